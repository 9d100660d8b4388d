#include "player/MainWindow.h"
#include "audio/SongKind.h"
#include "cover/AlbumCoverDisplay2.h"
#include "cover/EmbeddedCoverCache.h"
#include "desktop/MprisService.h"
#include "views/SongList.h"
#include "player/SongHeading.h"

#include <cmath>

//==== The desktop's media controls ============================================
namespace
{
RepeatMode repeatModeOf(LoopStatus status)
{
    switch (status)
    {
        case LoopStatus::track: return RepeatMode::one;
        case LoopStatus::playlist: return RepeatMode::all;
        case LoopStatus::none: break;
    }
    return RepeatMode::off;
}

LoopStatus loopStatusOf(RepeatMode mode)
{
    switch (mode)
    {
        case RepeatMode::one: return LoopStatus::track;
        case RepeatMode::all: return LoopStatus::playlist;
        case RepeatMode::off: break;
    }
    return LoopStatus::none;
}

std::vector<std::string> mimeTypesOfSongs()
{
    std::vector<std::string> types;
    for (const auto& type : songMimeTypes())
        types.push_back(type.toStdString());
    return types;
}
}

bool MainWindow::connectToDesktop()
{
    if (mpris != nullptr)
        return true;
    // Position is asked on the bus thread: the engine's frame count is an atomic. So is
    // whether a file opens: reading a song's headers touches no playlist.
    auto service = std::make_unique<MprisService>(*this, [engine = engine.get()] {
        return toMicroseconds(engine->getPositionSeconds());
    }, [readers = playlist.readers](const juce::String& path) {
        Playlist::Song song;
        return Playlist::readSong(path, readers, song);
    }, mimeTypesOfSongs());
    if (! service->start())
        return false;
    mpris = std::move(service);
    // The desktop shows a cover only as a file: those inside songs are copied out for it.
    albumCover->keepEmbeddedCoversIn(std::make_shared<EmbeddedCoverCache>(EmbeddedCoverCache::userFolder()));
    mpris->update(getMediaState());
    return true;
}

void MainWindow::play()
{
    if (! engine->isPlaying() || engine->isPaused())
        buttonClicked(playButton);
}

void MainWindow::pause()
{
    if (engine->isPlaying() && ! engine->isPaused())
        buttonClicked(playButton);
}

void MainWindow::playPause()
{
    buttonClicked(playButton);
}

void MainWindow::stop()
{
    buttonClicked(stopButton);
}

void MainWindow::next()
{
    if (engine->isPlaying())
    {
        // Repeating one song, Next still moves on.
        if (order.getRepeat() == RepeatMode::one)
        {
            const int place = engine->getCurrentSong();
            order.skipAfter(place);
            if (place + 1 >= order.count())
                return stop();
            // A revision the Start takes up on its way remakes the places after this one:
            // the skip is made again after it (reviseFrom).
            skipAfterPlace = place;
            const int started = engine->start(place + 1, engine->isPaused());
            skipAfterPlace = -1;
            showSongChange(started);
            return;
        }
        showSongChange(engine->next());
        return;
    }
    // Stopped: the choice moves on among the rows shown, for the next Play.
    const int after = shownRowBeside(songList->getSelectedSongIndex(), true);
    if (after >= 0)
        songList->selectSong(after);
    mediaStateChanged();
}

void MainWindow::previous()
{
    if (engine->isPlaying())
    {
        showSongChange(engine->previous());
        return;
    }
    const int selected = songList->getSelectedSongIndex();
    const int before = selected < 0 ? -1 : shownRowBeside(selected, false);
    if (before >= 0)
        songList->selectSong(before);
    mediaStateChanged();
}

// After Next or Previous: the place now due, or -1 when playback stopped (the engine has
// already said so).
void MainWindow::showSongChange(int started)
{
    if (started < 0)
        return;
    const int row = rowOfPlace(started);
    songList->selectSong(row);
    showSongStart(row);
    setButtonLooks(! engine->isPaused());
    tellSeeked();
}

void MainWindow::seekBy(std::int64_t offsetUs)
{
    if (engine->isPlaying())
        setPosition(toMicroseconds(engine->getPositionSeconds()) + offsetUs);
}

void MainWindow::setPosition(std::int64_t positionUs)
{
    if (! engine->isPlaying())
        return;
    // Past the end is the end: the song finishes and the next one starts.
    const double seconds = juce::jlimit(0.0, engine->getSongLengthSeconds(), (double) positionUs / 1.0e6);
    engine->seekToSeconds(seconds);
    if (mpris != nullptr)
        mpris->seeked(toMicroseconds(seconds));
}

void MainWindow::setVolume(double volume)
{
    if (std::isnan(volume))
        return;
    volumeSlider->setValue(juce::jlimit(0.0, 1.0, volume), juce::sendNotificationSync);
}

void MainWindow::setLoopStatus(LoopStatus status)
{
    setRepeat(repeatModeOf(status));
}

void MainWindow::applyVolume(double volume)
{
    engine->setVolume(volume);
    mediaStateChanged();
}


void MainWindow::raise()
{
    if (auto* window = getTopLevelComponent())
    {
        window->setVisible(true);
        window->toFront(true);
    }
}

void MainWindow::quit()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

void MainWindow::tellSeeked()
{
    if (mpris != nullptr)
        mpris->seeked(toMicroseconds(engine->getPositionSeconds()));
}

MediaState MainWindow::getMediaState() const
{
    MediaState state;
    const bool playing = engine->isPlaying();
    state.status = ! playing ? PlaybackStatus::stopped
                 : engine->isPaused() ? PlaybackStatus::paused : PlaybackStatus::playing;
    state.volume = engine->getVolume();
    const int count = playlist.size();
    const int song = playing ? displayedSong : songList->getSelectedSongIndex();
    if (playing && juce::isPositiveAndBelow(song, count))
    {
        const auto& row = playlist[song].row;
        state.path = playlist.getPath(song);
        state.title = row.title;
        state.artist = namedArtist(row.artist);
        state.album = row.album;
        state.track = row.track;
        state.lengthUs = toMicroseconds(playlist.getLengthInSeconds(song));
        if (const auto& cover = albumCover->getCoverFile(); cover != juce::File())
            state.coverFile = cover.getFullPathName();
    }
    state.canPlay = count > 0;
    state.canPause = playing;
    state.canSeek = playing;
    state.canGoNext = playing ? engine->getCurrentSong() + 1 < order.count() : shownRowBeside(song, true) >= 0;
    state.canGoPrevious = playing || (song >= 0 && shownRowBeside(song, false) >= 0);
    state.shuffle = order.isShuffled();
    state.loopStatus = loopStatusOf(order.getRepeat());
    return state;
}

void MainWindow::handleAsyncUpdate()
{
    if (mpris != nullptr)
        mpris->update(getMediaState());
}

//==== Keyboard ==================================================================

// Our keys are heard before the focused component sees them (a list would take the arrows),
// so the focused component and the window each get this listener.
void MainWindow::globalFocusChanged(juce::Component* focused)
{
    showFocusRing();
    if (keyTarget != nullptr)
        keyTarget->removeKeyListener(this);
    keyTarget = nullptr;
    if (focused != nullptr && isParentOf(focused))
    {
        keyTarget = focused;
        focused->addKeyListener(this);
    }
}

// With nothing focused, keys go to the window itself.
void MainWindow::parentHierarchyChanged()
{
    auto* window = getTopLevelComponent();
    if (window == keyWindow.getComponent())
        return;
    if (keyWindow != nullptr)
        keyWindow->removeKeyListener(this);
    keyWindow = window != this ? window : nullptr;
    if (keyWindow != nullptr)
        keyWindow->addKeyListener(this);
}

bool MainWindow::keyPressed(const juce::KeyPress& key, juce::Component*)
{
    const auto mods = key.getModifiers().withoutMouseButtons();
    const bool plain = mods == juce::ModifierKeys();
    const bool ctrl = mods == juce::ModifierKeys(juce::ModifierKeys::ctrlModifier);
    const int code = key.getKeyCode();

    // Heard even in the filter field: they type nothing.
    if (ctrl && (code == 'F' || code == 'f'))
    {
        filterField->grabKeyboardFocus();
        filterField->selectAll();
        return true;
    }
    if (ctrl && (code == 'S' || code == 's'))
    {
        setShuffle(! order.isShuffled());
        return true;
    }
    if (ctrl && (code == 'R' || code == 'r'))
    {
        setRepeat(followingRepeatMode(order.getRepeat()));
        return true;
    }
    // A text field keeps every other key.
    if (dynamic_cast<juce::TextEditor*>(juce::Component::getCurrentlyFocusedComponent()) != nullptr)
        return false;

    if (plain && code == juce::KeyPress::spaceKey)
        playPause();
    else if (plain && (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey))
        seekBy(toMicroseconds(code == juce::KeyPress::leftKey ? -keySeekSeconds : keySeekSeconds));
    else if (ctrl && code == juce::KeyPress::leftKey)
        previous();
    else if (ctrl && code == juce::KeyPress::rightKey)
        next();
    else if (ctrl && (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey))
        setVolume(volumeSlider->getValue() + (code == juce::KeyPress::upKey ? keyVolumeStep : -keyVolumeStep));
    else
        return false;
    return true;
}
