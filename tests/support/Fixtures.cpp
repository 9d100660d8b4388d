/*
 * Gives tests temporary folders, small audio files, commands with a time limit, and a view of the
 * process's own state, such as its descriptors and stderr. Files are placed in a TempDir, whose
 * destructor deletes them along with the folder. Audio comes from one sine signal through JUCE's
 * writers, and an MP3 is made from such a WAV by lame through runCommand(). Messages for JUCE's
 * message thread are delivered while a test waits in pumpUntil() or pumpFor().
 */
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <stdlib.h>

namespace vmtest
{
TempDir::TempDir()
{
    // mkdtemp, because test processes run in parallel: a name merely found free could be
    // taken by another process before this one creates it, and the two would share it.
    auto pattern = juce::File::getSpecialLocation(juce::File::tempDirectory)
                       .getChildFile("vm-test-XXXXXX").getFullPathName().toStdString();
    // mkdtemp() writes the chosen name over the X's in this buffer, so the folder's name can be
    // read only afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder");
    folder = juce::File(juce::String::fromUTF8(pattern.c_str()));
}

TempDir::~TempDir() { folder.deleteRecursively(); }

juce::File testHome() { return juce::File::getSpecialLocation(juce::File::userHomeDirectory); }

// Checks before it pumps, so a condition that already holds returns without running any messages.
// Call it on the message thread, whose loop it runs in slices of 5 ms.
bool pumpUntil(const std::function<bool()>& condition, int limitMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return condition();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}

void pumpFor(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

float testSignal(int channel, juce::int64 frame, double sampleRate)
{
    // At 44100 Hz the left tone repeats every 100 frames and the other channels' every 66 2/3, so
    // all line up again after 200. Unlike songSignal() this signal passes through zero, and frame
    // 0 is zero.
    const double freq = channel == 0 ? 441.0 : 661.5;
    return (float) (0.5 * std::sin(2.0 * juce::MathConstants<double>::pi * freq * (double) frame / sampleRate));
}

static std::unique_ptr<juce::AudioFormat> formatFor(AudioKind kind)
{
    switch (kind)
    {
        case AudioKind::wav: return std::make_unique<juce::WavAudioFormat>();
        case AudioKind::aiff: return std::make_unique<juce::AiffAudioFormat>();
        case AudioKind::flac: return std::make_unique<juce::FlacAudioFormat>();
        case AudioKind::ogg: return std::make_unique<juce::OggVorbisAudioFormat>();
    }
    return {};
}

bool writeAudioFile(const juce::File& file, AudioKind kind, double sampleRate, int numChannels,
                    juce::int64 numFrames)
{
    auto format = formatFor(kind);
    file.deleteFile();
    auto out = file.createOutputStream();
    if (out == nullptr)
        return false;
    const int quality = kind == AudioKind::ogg ? 5 : 0;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format->createWriterFor(out.get(), sampleRate, (unsigned int) numChannels, 16, {}, quality));
    if (writer == nullptr)
        return false;
    // The writer deletes the stream from here on; at the return above it was still `out` that did.
    out.release();

    const int block = 4096;
    juce::AudioBuffer<float> buffer(numChannels, block);
    for (juce::int64 pos = 0; pos < numFrames; pos += block)
    {
        const int n = (int) juce::jmin((juce::int64) block, numFrames - pos);
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample(c, i, testSignal(c, pos + i, sampleRate));
        if (! writer->writeFromAudioSampleBuffer(buffer, 0, n))
            return false;
    }
    return true;
}

bool writeMp3(const juce::File& file, double sampleRate, int numChannels, juce::int64 numFrames,
              const juce::StringArray& extraArgs)
{
    // For "a.mp3" this is "a-source.wav" in the same folder; a file of that name is overwritten
    // and then deleted.
    auto wav = file.getSiblingFile(file.getFileNameWithoutExtension() + "-source.wav");
    if (! writeAudioFile(wav, AudioKind::wav, sampleRate, numChannels, numFrames))
        return false;
    // lame takes the rate in kHz, so 44100 becomes 44.1.
    juce::StringArray args { "lame", "--quiet", "--resample", juce::String(sampleRate / 1000.0) };
    args.addArray(extraArgs);
    args.add(wav.getFullPathName());
    args.add(file.getFullPathName());
    const int rc = runCommand(args);
    // Deleted before the result is looked at, so a failed encoding leaves no source behind.
    wav.deleteFile();
    return rc == 0 && file.existsAsFile();
}

juce::AudioBuffer<float> readAll(juce::AudioFormatReader& reader)
{
    juce::AudioBuffer<float> buffer((int) reader.numChannels, (int) reader.lengthInSamples);
    reader.read(&buffer, 0, (int) reader.lengthInSamples, 0, true, true);
    return buffer;
}

int runCommand(const juce::StringArray& args, juce::String* output, int timeoutMs)
{
    // The output goes to a file rather than a pipe: reading a pipe to its end would wait for
    // a hung command forever, and the time limit would never apply.
    TempDir temp;
    const auto outFile = temp.file("output");
    // The script takes the output path as $1 and shifts it away; "$@" then passes the arguments on
    // unsplit, so spaces and quotes in file names survive. Through exec the command replaces the
    // shell, so kill() below reaches the command itself.
    juce::StringArray command { "/bin/sh", "-c", "out=$1; shift; exec \"$@\" > \"$out\" 2>&1", "sh",
                                outFile.getFullPathName() };
    command.addArray(args);
    juce::ChildProcess process;
    if (! process.start(command, 0))
        return -1;
    // After the time limit the command is killed and waited for, `output` stays untouched and the
    // result is -1. A command that the shell cannot find ends with 127 instead.
    if (! process.waitForProcessToFinish(timeoutMs))
    {
        process.kill();
        process.waitForProcessToFinish(5000);
        return -1;
    }
    if (output != nullptr)
        *output = outFile.loadFileAsString();
    return (int) process.getExitCode();
}

// Reads Linux's /proc, and gives 0 where that cannot be opened.
int countOpenFileDescriptors()
{
    int n = 0;
    if (DIR* dir = opendir("/proc/self/fd"))
    {
        while (auto* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                ++n;
        closedir(dir);
        --n;  // the listing's own descriptor
    }
    return n;
}

std::string captureStderr(const std::function<void()>& fn)
{
    // Text buffered earlier goes to the real stderr, not into the capture.
    std::fflush(stderr);
    std::FILE* sink = std::tmpfile();
    if (sink == nullptr)
    {
        fn();
        return "(stderr could not be captured)";
    }
    const int saved = dup(STDERR_FILENO);
    // Redirects the descriptor itself, so text that C libraries write to stderr is caught as well.
    dup2(fileno(sink), STDERR_FILENO);
    fn();
    // Must come before stderr is put back, or text still buffered would miss the sink.
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);

    std::string text;
    // The writes left the file's position at its end.
    std::rewind(sink);
    char buffer[512];
    for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), sink)) > 0;)
        text.append(buffer, n);
    std::fclose(sink);
    return text;
}

// setfsuid() returns the previous ID whether or not it succeeds, and the destructor puts that
// back. It changes the calling thread's file access alone, so create and destroy the object on the
// same thread.
AsNobody::AsNobody() : previous(::setfsuid(65534)) {}
AsNobody::~AsNobody() { ::setfsuid((uid_t) previous); }

std::string contentOf(const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}

// An equal number before and after a save means the file was written in place; a replaced file
// usually has another. 0 stands for a file that cannot be examined.
unsigned long inodeOf(const juce::File& file)
{
    struct stat info {};
    return ::stat(file.getFullPathName().toRawUTF8(), &info) == 0 ? (unsigned long) info.st_ino : 0;
}

juce::String writeShortSong(const TempDir& temp, const juce::String& name)
{
    const auto file = temp.file(name);
    // 800 frames at 8000 Hz make a tenth of a second in mono.
    if (! writeAudioFile(file, AudioKind::wav, 8000.0, 1, 800))
        ADD_FAILURE() << "could not write " << file.getFullPathName();
    return file.getFullPathName();
}

juce::String makeFolder(const TempDir& temp, const juce::String& name)
{
    const auto dir = temp.file(name);
    // Missing parent folders are made too, and a folder that already exists counts as success.
    if (! dir.createDirectory())
        ADD_FAILURE() << "could not make " << dir.getFullPathName();
    return dir.getFullPathName();
}

// Counts only the time the calling thread spends running, not sleeping, so subtract two readings
// taken on the same thread.
double threadCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}
}
