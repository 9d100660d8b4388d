#include "player/EngineShared.h"
#include "player/Alert.h"

#if JUCE_LINUX
 #include <alsa/asoundlib.h>
 #include <dlfcn.h>
#endif

// The audio thread's side of playback and the output stream it runs in. The protocol between
// the threads is described with MainWindow's transport state.
using namespace engine;

namespace
{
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

// A suggested latency of 0 gives 16-frame periods through ALSA's PulseAudio plugin, which
// cannot keep up; the device's own default runs clean there.
double suggestedLatency(const PaDeviceInfo* device)
{
#if JUCE_WINDOWS
    juce::ignoreUnused(device);
    return 0.0;
#else
    return device != nullptr ? device->defaultHighOutputLatency : 0.0;
#endif
}

void post(MainWindow& player, int id, int song)
{
    player.postMessage(new EngineMessage(id, player.playSession.load(std::memory_order_acquire), song));
}

// Audio thread: makes the next song due, or ends the playlist (false).
bool advanceToNextSong(MainWindow& player)
{
    // The finished source leaves the transport before the new song is published, so the
    // message thread may free it as soon as it sees currentSong move.
    player.transportSource.setSource(nullptr);
    player.pendingSeekFrame.store(-1);
    player.framesPlayed.store(0);

    const int next = player.currentSong.load() + 1;
    if (next < player.getNumSongs())
    {
        player.currentSource.store(1 - player.currentSource.load());
        player.sourcePending.store(true);
        player.currentSong.store(next, std::memory_order_release);
        post(player, MainWindow::songChangedMessage, next);
        return true;
    }

    player.silenceBeforeFinish.store(player.deviceBufferFrames);
    player.playlistEnded.store(true);
    player.currentSong.store(0, std::memory_order_release);
    return false;
}

// Audio thread: hands the transport the slot of the song now due, if it is ready. A song
// whose file did not open is passed over (the message thread reports it at its change);
// false while nothing is ready to play.
bool takeDueSource(MainWindow& player)
{
    for (;;)
    {
        const int slot = player.currentSource.load();
        const int due = player.currentSong.load();
        if (player.readerSourceSongs[slot].load(std::memory_order_acquire) != due)
            return false;
        auto* source = player.readerSources[slot];
        if (source == nullptr)
        {
            if (! advanceToNextSong(player))
                return false;
            continue;
        }
        player.transportSource.setSource(source, 0, nullptr, source->getAudioFormatReader()->sampleRate);
        player.transportSource.prepareToPlay(blockSizeExpected, player.outputSampleRate);
        player.transportSource.start();
        player.sourcePending.store(false);
        return true;
    }
}

void writeSilence(float* output, unsigned long frameCount)
{
    std::fill(output, output + 2 * frameCount, 0.0f);
}

// Audio thread, at the end of a song.
void moveToNextSong(MainWindow& player)
{
    if (advanceToNextSong(player))
        takeDueSource(player);
}

// Audio thread, in the silence after the last song: the finished message goes out once
// the device has taken in everything the song left in its buffer.
void countDownToFinish(MainWindow& player, unsigned long frameCount)
{
    const int left = player.silenceBeforeFinish.load();
    if (left < 0)
        return;
    const int now = left - (int) frameCount;
    player.silenceBeforeFinish.store(now < 0 ? -1 : now);
    if (now < 0)
        post(player, MainWindow::playlistFinishedMessage, 0);
}
}

void MainWindow::openAudioOutput()
{
    // The audio thread posts to us; make the listener's weak-reference holder now, on this
    // thread, rather than lazily inside the first post.
    juce::WeakReference<juce::MessageListener> warmUp(this);

    silenceAudioLibraries();
    if (Pa_Initialize() != paNoError)
    {
        showAlert("Audio Error", "Could not initialise PortAudio.");
        return;
    }
    portAudioInitialised = true;

    const PaHostApiIndex hostApi = Pa_HostApiTypeIdToHostApiIndex(outputHostApi());
    const PaHostApiInfo* hostApiInfo = hostApi >= 0 ? Pa_GetHostApiInfo(hostApi) : nullptr;
    const PaDeviceIndex device = hostApiInfo != nullptr ? hostApiInfo->defaultOutputDevice : paNoDevice;
    if (device == paNoDevice)
    {
        showAlert("Audio Error", "Could not open PortAudio stream.");
        return;
    }

    PaStreamParameters output {};
    output.device = device;
    output.channelCount = 2;
    output.sampleFormat = paFloat32;
    output.suggestedLatency = suggestedLatency(Pa_GetDeviceInfo(device));
    output.hostApiSpecificStreamInfo = nullptr;

    outputSampleRate = 44100.0;
    if (Pa_IsFormatSupported(nullptr, &output, 44100.0) == paInvalidSampleRate)
        outputSampleRate = 48000.0;

    if (Pa_OpenStream(&stream, nullptr, &output, outputSampleRate, paFramesPerBufferUnspecified, paNoFlag,
                      audioCallback, this) != paNoError)
    {
        stream = nullptr;
        showAlert("Audio Error", "Could not open PortAudio stream.");
        return;
    }
    // What the device may still hold when the callback has rendered the last block, plus
    // a callback's worth.
    if (const auto* info = Pa_GetStreamInfo(stream))
        deviceBufferFrames = (int) std::ceil(info->outputLatency * outputSampleRate) + blockSizeExpected;
}

void MainWindow::closeAudioOutput()
{
    // The stream is closed before the slots' readers go: no callback can run any more.
    if (stream != nullptr)
    {
        if (Pa_IsStreamActive(stream) != 0)
            Pa_StopStream(stream);
        Pa_CloseStream(stream);
        stream = nullptr;
        blocksRendered.load(std::memory_order_acquire);  // the last callback is over
    }
    if (portAudioInitialised)
    {
        Pa_Terminate();
        portAudioInitialised = false;
    }
    releaseTransport(*this);
}

void MainWindow::renderNextBlock(float* output, unsigned long frameCount)
{
    // Pairs with Start's release: what Start set up is seen here without relying on how
    // PortAudio hands the stream to its thread. blocksRendered does the same for Stop.
    playSession.load(std::memory_order_acquire);

    if (playlistEnded.load())
    {
        writeSilence(output, frameCount);
        countDownToFinish(*this, frameCount);
        blocksRendered.fetch_add(1, std::memory_order_release);
        return;
    }
    if (paused.load() || (sourcePending.load() && ! takeDueSource(*this)))
    {
        writeSilence(output, frameCount);
        blocksRendered.fetch_add(1, std::memory_order_release);
        return;
    }

    const int seekFrame = pendingSeekFrame.exchange(-1);
    if (seekFrame >= 0)
    {
        transportSource.setNextReadPosition(seekFrame);
        framesPlayed.store(seekFrame);
    }

    const int frames = (int) frameCount;
    if (frames > renderBuffer->getNumSamples())
        renderBuffer->setSize(2, frames);
    transportSource.getNextAudioBlock(juce::AudioSourceChannelInfo(renderBuffer.get(), 0, frames));

    const float* left = renderBuffer->getReadPointer(0);
    const float* right = renderBuffer->getReadPointer(1);
    for (int i = 0; i < frames; ++i)
    {
        output[2 * i] = left[i];
        output[2 * i + 1] = right[i];
    }

    const int played = framesPlayed.fetch_add(frames) + frames;
    if (played < transportSource.getTotalLength())
    {
        const int sinceUpdate = framesSinceTimeUpdate.fetch_add(frames) + frames;
        if (sinceUpdate > framesPerTimeUpdate)
        {
            framesSinceTimeUpdate.store(0);
            post(*this, timeUpdateMessage, currentSong.load());
        }
    }
    else
    {
        moveToNextSong(*this);
    }
    blocksRendered.fetch_add(1, std::memory_order_release);
}

int audioCallback(const void*, void* output, unsigned long frameCount,
                  const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* userData)
{
    if (userData != nullptr)
        static_cast<MainWindow*>(userData)->renderNextBlock(static_cast<float*>(output), frameCount);
    return paContinue;
}
