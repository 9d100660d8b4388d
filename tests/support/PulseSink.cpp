/*
 * Runs a private PulseAudio server as a child process and captures its null sink's output as raw
 * floats. The environment variable is set before the server starts, because server, pactl and
 * parec inherit it and meet there. Waiting polls pactl while the message loop runs, so callbacks
 * can fire meanwhile.
 */
#include "PulseSink.h"
#include "PlaybackTestSupport.h"
#include "TestSupport.h"

#include <sys/stat.h>

namespace vmtest
{
namespace
{
// The sink's configured latency in microseconds ("configured N usec").
int sinkLatencyUs()
{
    juce::String out;
    runCommand({ "pactl", "list", "sinks" }, &out, 5000);
    const auto text = out.fromFirstOccurrenceOf("configured ", false, false);
    // No sink listed counts as a huge latency, so startRecording's wait goes on instead of passing
    // on 0.
    return text.isEmpty() ? 1 << 30 : text.getIntValue();
}
}

PulseSink::PulseSink()
{
    runtimeDir = testHome().getChildFile("run");
    runtimeDir.createDirectory();
    chmod(runtimeDir.getFullPathName().toRawUTF8(), 0700);
    setenv("XDG_RUNTIME_DIR", runtimeDir.getFullPathName().toRawUTF8(), 1);
    ready = startServer();
}

PulseSink::~PulseSink()
{
    if (recorder.isRunning())
        recorder.kill();
    killServer();
    unsetenv("XDG_RUNTIME_DIR");
}

bool PulseSink::startServer()
{
    server.start({ "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                   "--log-level=error", "-L", "module-native-protocol-unix",
                   "-L", "module-null-sink sink_name=vmsink rate=44100 norewinds=1" }, 0);
    return pumpUntil([] { return runCommand({ "pactl", "info" }, nullptr, 5000) == 0; }, 20000);
}

void PulseSink::killServer()
{
    if (server.isRunning())
    {
        server.kill();
        server.waitForProcessToFinish(5000);
    }
}

bool PulseSink::startRecording(const juce::File& file)
{
    recording = file;
    // exec puts parec in the shell's place, so that recorder.kill() hits parec itself.
    recorder.start({ "sh", "-c", "exec parec -d vmsink.monitor --format=float32le --rate=44100 --channels=2 "
                                 "--latency-msec=20 > '" + file.getFullPathName() + "'" }, 0);
    // The drop shows the recorder has joined: 20 ms reads as about 20000, two seconds as 2000000.
    return pumpUntil([] { return sinkLatencyUs() < 100000; }, 10000);
}

std::vector<float> PulseSink::stopRecording()
{
    recorder.kill();
    recorder.waitForProcessToFinish(5000);
    return readFloats(recording);
}

void PulseSink::writeAsoundrc()
{
    testHome().getChildFile(".asoundrc").replaceWithText(
        juce::String("pcm.!default { type pulse }\nctl.!default { type pulse }\n") + unusedAlsaPlugins);
}
}
