#include "player/MainWindow.h"
#include "player/Alert.h"
#include "player/EngineShared.h"
#include "cover/AlbumCoverDisplay2.h"
#include "library/SongList.h"

using namespace engine;

// Only with the stream stopped, or before it starts. Both slots are emptied before their
// readers go.
void engine::deleteReaderSources(MainWindow& player)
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
void engine::releaseTransport(MainWindow& player)
{
    player.transportSource.setSource(nullptr);
    player.transportSource.stop();
    deleteReaderSources(player);
}

namespace
{
const juce::Colour playGreen(0xFF008000);
const juce::Colour pauseOrange(0xFFE79500);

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
