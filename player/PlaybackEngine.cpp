#include "player/MainWindow.h"
#include "player/Alert.h"
#include "cover/AlbumCoverDisplay2.h"
#include "library/SongList.h"

#if JUCE_LINUX
 #include <alsa/asoundlib.h>
 #include <dlfcn.h>
#endif

namespace
{
const juce::Colour playGreen(0xFF008000);
const juce::Colour pauseOrange(0xFFE79500);
constexpr int blockSizeExpected = 2048;
constexpr int framesPerTimeUpdate = 44100;

// What the audio thread posts: the id, plus the Start it belongs to and the song it is
// about, so that a message still queued from an earlier Start, or one that lags behind
// the audio thread, cannot drive the display.
struct EngineMessage : public MainWindow::PlayerMessage
{
    EngineMessage(int messageId, int sessionId, int songIndex)
        : PlayerMessage(messageId), session(sessionId), song(songIndex) {}
    const int session;
    const int song;
};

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

// The song table's M:SS, whole seconds cut, as the position; "/M:SS" as the total.
juce::String minutesAndSeconds(double seconds, bool asTotal)
{
    return (asTotal ? "/" : "") + SongList::formatLength((int) juce::jmax(0.0, seconds));
}

// The length the song's file gave when it was listed.
double songLengthInSeconds(const MainWindow& player, int song)
{
    if (! juce::isPositiveAndBelow(song, (int) player.songLengths.size()))
        return 0.0;
    const auto& length = player.songLengths[(size_t) song];
    return length.sampleRate > 0.0 ? (double) length.frames / length.sampleRate : 0.0;
}

// Message thread: a source owning a reader opened now; null when the file no longer opens
// (deleted, unreadable or damaged since it was listed).
juce::AudioFormatReaderSource* openSource(MainWindow& player, int song)
{
    if (auto* reader = player.openReader(player.songPaths[song]))
        return new juce::AudioFormatReaderSource(reader, true);
    return nullptr;
}

// The playlist's own words for a song that does not open.
void reportUnopened(const MainWindow& player, int song)
{
    showAlert("Song Error", "Could not load this file type:" + player.songPaths[song]);
}

int slotForSong(const MainWindow& player, int song)
{
    return (song - player.startSong) & 1;
}

void setButtonLooks(MainWindow& player, bool showPause)
{
    player.playButton->setButtonText(showPause ? "Pause" : "Play");
    const auto colour = showPause ? pauseOrange : playGreen;
    player.playButton->setColour(juce::TextButton::buttonColourId, colour);
    player.playButton->setColour(juce::TextButton::buttonOnColourId, colour);
}

// The title of the window the player sits in, whichever window that is.
void setWindowTitle(MainWindow& player, const juce::String& title)
{
    if (auto* window = player.getTopLevelComponent(); window != nullptr && window != &player)
        window->setName(title);
}

void showSelectedSongTitle(MainWindow& player)
{
    const auto text = player.songList->getSelectedArtist() + ": " + player.songList->getSelectedTitle();
    player.songTitleLabel->setText(text, juce::dontSendNotification);
    setWindowTitle(player, text + " - " + player.applicationName);
}

void showSongStart(MainWindow& player, int song)
{
    player.displayedSong = song;
    showSelectedSongTitle(player);
    player.totalTimeText = minutesAndSeconds(songLengthInSeconds(player, song), true);
    player.songTimeLabel->setText("0:00" + player.totalTimeText, juce::dontSendNotification);
    player.songPosition->setValue(0.0, juce::dontSendNotification);
    player.albumCover->loadCoverForSong(player.songPaths[song]);
    player.albumCover->repaint();
}

// Only with the stream stopped, or before it starts. Both slots are emptied before their
// readers go.
void deleteReaderSources(MainWindow& player)
{
    std::unique_ptr<juce::AudioFormatReaderSource> gone[2];
    for (int slot = 0; slot < 2; ++slot)
    {
        player.readerSourceSongs[slot].store(-1);
        gone[slot].reset(player.readerSources[slot]);
        player.readerSources[slot] = nullptr;
    }
}

// Detaching first also clears the transport's playing flag, so that stop() does not wait
// for a callback that will not come again.
void releaseTransport(MainWindow& player)
{
    player.transportSource.setSource(nullptr);
    player.transportSource.stop();
    deleteReaderSources(player);
}

// Message thread: puts song into its slot unless it is there already. The slot is never
// the one the transport plays from: that slot holds the song now due, and a slot that does
// not hold it is one the audio thread only looks at, through readerSourceSongs. A song that
// does not open gets its slot with no source, so that the audio thread passes over it.
void prepareSlot(MainWindow& player, int song)
{
    const int slot = slotForSong(player, song);
    if (player.readerSourceSongs[slot].load() == song)
        return;
    player.readerSourceSongs[slot].store(-1);
    delete player.readerSources[slot];
    player.readerSources[slot] = openSource(player, song);
    if (player.readerSources[slot] == nullptr)
        player.unopenedSongs.addIfNotAlreadyThere(song);
    player.readerSourceSongs[slot].store(song, std::memory_order_release);
}

// Message thread: frees the songs the audio thread has left, and readies the song it plays
// or waits for and the one after it.
void prepareUpcomingSources(MainWindow& player)
{
    if (! player.playing || player.playlistEnded.load())
        return;
    const int due = player.currentSong.load(std::memory_order_acquire);
    for (int slot = 0; slot < 2; ++slot)
    {
        const int song = player.readerSourceSongs[slot].load();
        if (song >= 0 && song < due)
        {
            player.readerSourceSongs[slot].store(-1);
            delete player.readerSources[slot];
            player.readerSources[slot] = nullptr;
        }
    }
    for (int song = due; song <= due + 1; ++song)
        if (song < player.songPaths.size())
            prepareSlot(player, song);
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

void stopPlayback(MainWindow& player)
{
    if (Pa_IsStreamActive(player.stream) == 0)
        return;
    if (Pa_StopStream(player.stream) != paNoError)
    {
        showAlert("Audio Error", "Could not stop PortAudio stream.");
        return;
    }
    player.blocksRendered.load(std::memory_order_acquire);  // the last callback is over
    releaseTransport(player);

    player.paused.store(false);
    setButtonLooks(player, false);
    player.playing = false;
    player.playSession.fetch_add(1);

    player.songTitleLabel->setText("<No Song>", juce::dontSendNotification);
    setWindowTitle(player, player.applicationName);
    player.songTimeLabel->setText("0:00/0:00", juce::dontSendNotification);
    player.songPosition->setValue(0.0, juce::dontSendNotification);
    player.albumCover->loadCoverForSong({});
    player.albumCover->repaint();
}

void startPlayback(MainWindow& player)
{
    const int numSongs = player.songPaths.size();
    player.paused.store(false);
    deleteReaderSources(player);
    player.unopenedSongs.clear();

    if (player.currentSong.load() >= numSongs)
        player.currentSong.store(0);
    const int selected = player.songList->getSelectedSongIndex();
    if (selected == -1)
        player.songList->selectSong(player.currentSong.load());
    else if (selected != player.currentSong.load())
        player.currentSong.store(selected);

    // A song that no longer opens is reported and passed over, as when its turn comes later;
    // with none left to play, Play leaves the player stopped.
    int song = player.currentSong.load();
    std::unique_ptr<juce::AudioFormatReaderSource> first;
    for (; song < numSongs; ++song)
    {
        first.reset(openSource(player, song));
        if (first != nullptr)
            break;
        reportUnopened(player, song);
    }
    if (first == nullptr)
        return;
    if (song != player.currentSong.load())
    {
        player.currentSong.store(song);
        player.songList->selectSong(song);
    }

    player.startSong = song;
    player.readerSources[0] = first.release();
    player.readerSourceSongs[0].store(song);
    player.currentSource.store(0);
    if (song + 1 < numSongs)
        prepareSlot(player, song + 1);

    const double rate = player.readerSources[0]->getAudioFormatReader()->sampleRate;
    player.transportSource.setSource(player.readerSources[0], 0, nullptr, rate);
    player.transportSource.prepareToPlay(blockSizeExpected, player.outputSampleRate);
    player.transportSource.start();

    player.renderBuffer->clear();
    player.framesPlayed.store(0);
    player.framesSinceTimeUpdate.store(0);
    player.pendingSeekFrame.store(-1);  // a slider move while stopped leaves nothing behind
    player.sourcePending.store(false);
    player.playlistEnded.store(false);
    player.playSession.fetch_add(1, std::memory_order_release);

    if (Pa_StartStream(player.stream) != paNoError)
    {
        releaseTransport(player);
        showAlert("Audio Error", "Could not start PortAudio stream.");
        return;
    }

    // The audio thread may already be past this song; the display starts where we did.
    showSongStart(player, song);
    setButtonLooks(player, true);
    player.playing = true;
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

void MainWindow::buttonClicked(juce::Button* button)
{
    if (button == stopButton)
    {
        stopPlayback(*this);
        return;
    }
    if (button != playButton)
        return;

    if (playButton->getButtonText() != "Play")
    {
        paused.store(true);
        setButtonLooks(*this, false);
    }
    else if (paused.load())
    {
        paused.store(false);
        setButtonLooks(*this, true);
    }
    else if (songPaths.isEmpty())
    {
        showAlert("Song Error", "No songs to play.");
    }
    else
    {
        startPlayback(*this);
    }
}

void MainWindow::sliderValueChanged(juce::Slider* slider)
{
    // Stopped, there is no song to seek in and nothing may be left for the next Start.
    if (slider != songPosition || ! playing)
        return;
    // The audio thread moves the transport itself, at its next block: the reader source's
    // position is not ours to change while it renders.
    pendingSeekFrame.store((int) (slider->getValue() * (double) transportSource.getTotalLength()));
}

void MainWindow::handleMessage(const juce::Message& message)
{
    const auto* playerMessage = dynamic_cast<const PlayerMessage*>(&message);
    if (playerMessage == nullptr)
        return;

    int song = currentSong.load();
    if (const auto* engineMessage = dynamic_cast<const EngineMessage*>(playerMessage))
    {
        if (engineMessage->session != playSession.load())
            return;
        song = engineMessage->song;
    }

    switch (playerMessage->id)
    {
        case playlistFinishedMessage:
            buttonClicked(stopButton);
            break;

        case songChangedMessage:
            prepareUpcomingSources(*this);
            // A song whose file did not open: told now that its turn came; the audio thread
            // has passed over it, and the next song's change follows.
            if (unopenedSongs.contains(song))
            {
                unopenedSongs.removeFirstMatchingValue(song);
                reportUnopened(*this, song);
                break;
            }
            songList->selectSong(song);
            framesSinceTimeUpdate.store(0);
            showSongStart(*this, song);
            break;

        case timeUpdateMessage:
        {
            // A song the audio thread has left: its songChangedMessage resets the display.
            if (song != currentSong.load())
                break;
            const double seconds = framesPlayed.load() / outputSampleRate;
            songTimeLabel->setText(minutesAndSeconds(seconds, false) + totalTimeText, juce::dontSendNotification);
            const double length = songLengthInSeconds(*this, displayedSong);
            if (length > 0.0)
                songPosition->setValue(seconds / length, juce::dontSendNotification);
            break;
        }

        default:
            break;
    }
}

void MainWindow::playSelectedSong()
{
    if (paused.load())
        buttonClicked(playButton);
    if (playing)
        buttonClicked(stopButton);
    buttonClicked(playButton);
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
