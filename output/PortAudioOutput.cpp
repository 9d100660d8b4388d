#include "output/PortAudioOutput.h"

#include <mutex>

#if JUCE_LINUX
 #include <alsa/asoundlib.h>
 #include <dlfcn.h>
#endif

namespace
{
// PortAudio's setup and teardown are not thread-safe, and an output may now be opened on a
// thread of its own while another player's closes or opens.
std::mutex& portAudioLock()
{
    static std::mutex lock;
    return lock;
}

#if JUCE_LINUX
void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}
void ignoreJackMessage(const char*) {}
#endif

// ALSA and JACK report every device PortAudio probes and cannot open on stderr; the
// player has nothing to say there.
void silenceAudioLibraries()
{
#if JUCE_LINUX
    snd_lib_error_set_handler(ignoreAlsaError);

    // JACK comes in with PortAudio only when PortAudio was built with it, so look it up
    // instead of linking it.
    if (void* jack = dlopen("libjack.so.0", RTLD_LAZY | RTLD_NOLOAD))
    {
        using SetHandler = void (*)(void (*)(const char*));
        if (auto setError = reinterpret_cast<SetHandler>(dlsym(jack, "jack_set_error_function")))
            setError(ignoreJackMessage);
        if (auto setInfo = reinterpret_cast<SetHandler>(dlsym(jack, "jack_set_info_function")))
            setInfo(ignoreJackMessage);
        dlclose(jack);
    }
#endif
}

PaHostApiTypeId outputHostApi()
{
#if JUCE_WINDOWS
    return paDirectSound;
#else
    return paALSA;
#endif
}

// Music wants no low latency, and every period wakes our audio thread and, through ALSA's
// PulseAudio plugin, its client thread too: periods of about 90 ms in a buffer of at least
// 200 ms wake them some twenty times a second (the device's default, 46 ms in all, cost ten
// times that). Stop, a seek and a new song are heard within the buffer.
constexpr double leastBufferSeconds = 0.2;
constexpr unsigned long periodFrames = 4096;

double suggestedLatency(const PaDeviceInfo* device)
{
#if JUCE_WINDOWS
    juce::ignoreUnused(device);
    return 0.0;
#else
    return juce::jmax(leastBufferSeconds, device != nullptr ? device->defaultHighOutputLatency : 0.0);
#endif
}
}

juce::String PortAudioOutput::open(AudioRenderer& target)
{
    const std::lock_guard<std::mutex> hold(portAudioLock());
    silenceAudioLibraries();
    if (Pa_Initialize() != paNoError)
        return "Could not initialise PortAudio.";
    initialised = true;

    const PaHostApiIndex hostApi = Pa_HostApiTypeIdToHostApiIndex(outputHostApi());
    const PaHostApiInfo* hostApiInfo = hostApi >= 0 ? Pa_GetHostApiInfo(hostApi) : nullptr;
    const PaDeviceIndex device = hostApiInfo != nullptr ? hostApiInfo->defaultOutputDevice : paNoDevice;
    if (device == paNoDevice)
        return "Could not open PortAudio stream.";

    PaStreamParameters output {};
    output.device = device;
    output.channelCount = 2;
    output.sampleFormat = paFloat32;
    output.suggestedLatency = suggestedLatency(Pa_GetDeviceInfo(device));
    output.hostApiSpecificStreamInfo = nullptr;

    sampleRate = 44100.0;
    if (Pa_IsFormatSupported(nullptr, &output, 44100.0) == paInvalidSampleRate)
        sampleRate = 48000.0;

    if (Pa_OpenStream(&stream, nullptr, &output, sampleRate, periodFrames, paNoFlag, callback,
                      this) != paNoError)
    {
        stream = nullptr;
        return "Could not open PortAudio stream.";
    }
    renderer = &target;
    Pa_SetStreamFinishedCallback(stream, finished);
    if (const auto* info = Pa_GetStreamInfo(stream))
        latencyFrames = (int) std::ceil(info->outputLatency * sampleRate);
    return {};
}

void PortAudioOutput::close()
{
    const std::lock_guard<std::mutex> hold(portAudioLock());
    if (stream != nullptr)
    {
        if (Pa_IsStreamActive(stream) != 0)
            stop();
        stopping = true;
        Pa_CloseStream(stream);
        stream = nullptr;
        stopping = false;
    }
    renderer = nullptr;
    if (initialised)
    {
        Pa_Terminate();
        initialised = false;
    }
}

juce::String PortAudioOutput::start()
{
    return Pa_StartStream(stream) == paNoError ? juce::String() : juce::String("Could not start PortAudio stream.");
}

juce::String PortAudioOutput::stop()
{
    stopping = true;
    // The callback ends the stream at its next call, and ALSA drops what it buffered: Stop is
    // heard at once instead of after the buffer plays out, and does not wait for that
    // (Pa_AbortStream would cancel the audio thread in the middle of ALSA's code instead). A
    // device that no longer calls back is stopped the ordinary way after a while.
    abortRequested = true;
    const auto deadline = juce::Time::getMillisecondCounter() + 2000;
    while (Pa_IsStreamActive(stream) == 1 && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep(1);
    const auto error = Pa_StopStream(stream);
    abortRequested = false;
    stopping = false;
    return error == paNoError || error == paStreamIsStopped ? juce::String()
                                                             : juce::String("Could not stop PortAudio stream.");
}

// Without a stream PortAudio answers with an error code, which is not "stopped": Stop then
// tries, and says that the stream would not stop.
bool PortAudioOutput::isActive() const
{
    return Pa_IsStreamActive(stream) != 0;
}

int PortAudioOutput::callback(const void*, void* output, unsigned long frameCount, const PaStreamCallbackTimeInfo*,
                              PaStreamCallbackFlags statusFlags, void* userData)
{
    auto* self = static_cast<PortAudioOutput*>(userData);
    if (self->abortRequested.load())
    {
        std::fill_n(static_cast<float*>(output), 2 * frameCount, 0.0f);
        return paAbort;
    }
    auto* renderer = self->renderer;
    if ((statusFlags & paOutputUnderflow) != 0)
        renderer->deviceUnderflowed();
    renderer->renderNextBlock(static_cast<float*>(output), (int) frameCount);
    return paContinue;
}

// On PortAudio's side, once the stream has ended; after a stop of ours there is nothing to
// tell.
void PortAudioOutput::finished(void* userData)
{
    auto* self = static_cast<PortAudioOutput*>(userData);
    if (! self->stopping.load() && self->renderer != nullptr)
        self->renderer->outputLost();
}
