/*
 * Turns clicks and slider moves into calls on the engine, and the engine's reports into what the
 * labels, the sliders and the cover show. The engine speaks of places in the play order while the
 * table and playlist use rows, so a reported place goes through rowOfPlace before it is used. The
 * play button's text doubles as state: buttonClicked reads it to choose between pausing and
 * starting. Reports set the position slider without notification, since a notified change would
 * come back through sliderValueChanged as a seek.
 */
#include "player/MainWindow.h"
#include "player/Alert.h"
#include "cover/AlbumCoverDisplay2.h"
#include "views/Palette.h"
#include "views/SongList.h"
#include "player/SongHeading.h"

#include "AppInfo.h"

#include <map>

namespace
{
// The song table's M:SS, whole seconds cut, as the position; "/M:SS" as the total.
juce::String minutesAndSeconds(double seconds, bool asTotal)
{
    // 65.9 s shows as 1:05, or as /1:05 for a total; a negative time counts as 0.
    return (asTotal ? "/" : "") + SongList::formatLength((int) juce::jmax(0.0, seconds));
}
}

void MainWindow::setButtonLooks(bool showPause)
{
    // The word Play is compared in buttonClicked, so changing it here alone would make each click
    // a pause.
    playButton->setButtonText(showPause ? "Pause" : "Play");
    const auto colour = showPause ? palette::pauseOrange : palette::playGreen;
    playButton->setColour(juce::TextButton::buttonColourId, colour);
    playButton->setColour(juce::TextButton::buttonOnColourId, colour);
    mediaStateChanged();
}

// The title of the window the player sits in, whichever window that is.
void MainWindow::setWindowTitle(const juce::String& title)
{
    // Without a parent, getTopLevelComponent returns this component itself, which must keep its
    // own name.
    if (auto* window = getTopLevelComponent(); window != nullptr && window != this)
        window->setName(title);
}

void MainWindow::startPlayback(int chosenRow)
{
    // Nothing chosen (or the choice hidden by the filter): the first row shown, or with all
    // shown the song the last playback ended on (the first after the last song).
    const int selected = songList->getSelectedSongIndex();
    // A row passed in wins over the selection. Only an active filter that shows no rows leaves row
    // at -1 below; with no filter the fallback is at least 0, and buttonClicked has already turned
    // away an empty playlist.
    int row = chosenRow >= 0 ? chosenRow : selected;
    if (row < 0 && filter.isActive())
        row = filter.shownRows().empty() ? -1 : filter.shownRows().front();
    else if (row < 0)
        row = juce::jmax(0, rowOfPlace(engine->getCurrentSong()));
    if (row < 0)
    {
        showAlert("Song Error", "No songs to play.");
        return;
    }
    if (row != selected)
        songList->selectSong(row);

    // Cleared before the start, so that failures from an earlier run do not count towards the
    // limit in songNotOpened.
    unopenedInARow = 0;
    const int started = startAtRow(row);
    if (started < 0)
        return;
    // startAtRow answers with a place, which may belong to another row than the one asked for. The
    // selection has to follow before showSongStart, which takes the heading from the selected row.
    if (rowOfPlace(started) != row)
        songList->selectSong(row = rowOfPlace(started));
    // The audio thread may already be past this song; the display starts where we did.
    showSongStart(row);
    setButtonLooks(true);
}

void MainWindow::setLoudness(LoudnessMode mode)
{
    loudness = mode;
    // Looked up with at, which throws for a mode without an entry: a new mode needs one here and
    // in the map of buttonClicked.
    static const std::map<LoudnessMode, const char*> shown { { LoudnessMode::off, "Loudness: Off" },
        { LoudnessMode::track, "Loudness: Track" }, { LoudnessMode::album, "Loudness: Album" },
        { LoudnessMode::automatic, "Loudness: Automatic" } };
    loudnessButton->setButtonText(shown.at(mode));
    engine->refreshGains();
}

void MainWindow::buttonClicked(juce::Button* button)
{
    if (button == loudnessButton)
    {
        static const std::map<LoudnessMode, LoudnessMode> after { { LoudnessMode::automatic, LoudnessMode::track },
            { LoudnessMode::track, LoudnessMode::album }, { LoudnessMode::album, LoudnessMode::off },
            { LoudnessMode::off, LoudnessMode::automatic } };
        setLoudness(after.at(loudness));
        return;
    }
    if (button == stopButton)
    {
        // The button and labels are not reset here but in playbackStopped.
        engine->stop();
        return;
    }
    if (button != playButton)
        return;

    if (playButton->getButtonText() != "Play")
    {
        engine->pause();
        setButtonLooks(false);
    }
    else if (engine->isPaused())
    {
        engine->resume();
        setButtonLooks(true);
    }
    else if (playlist.isEmpty())
    {
        showAlert("Song Error", "No songs to play.");
    }
    else
    {
        startPlayback();
    }
}

void MainWindow::sliderValueChanged(juce::Slider* slider)
{
    if (slider == songPosition)
        setPosition(toMicroseconds(slider->getValue() * engine->getSongLengthSeconds()));
    else if (slider == volumeSlider)
        applyVolume(slider->getValue());
}

void MainWindow::playSelectedSong()
{
    // A click on Play while paused would resume the old song, so a paused song is resumed and then
    // stopped before the last click starts the selected one. That click starts a song only when
    // the button reads Play again.
    if (engine->isPaused())
        buttonClicked(playButton);
    if (engine->isPlaying())
        buttonClicked(stopButton);
    buttonClicked(playButton);
}

void MainWindow::songStarted(int place)
{
    unopenedInARow = 0;
    const int song = rowOfPlace(place);
    // Selected first, because showSongStart reads the artist and title from the selection, not
    // from its argument.
    songList->selectSong(song);
    showSongStart(song);
    tellSeeked();
}

void MainWindow::showSongStart(int song)
{
    displayedSong = song;
    const auto heading = songHeading(songList->getSelectedArtist(), songList->getSelectedTitle());
    songTitleLabel->setText(heading, juce::dontSendNotification);
    setWindowTitle(heading.isEmpty() ? juce::String(VM_APP_NAME) : heading + " - " + VM_APP_NAME);
    // Sets totalTimeText, which the next line appends to the time; positionChanged then reuses it
    // at each report.
    showSongLength(song);
    songTimeLabel->setText("0:00" + totalTimeText, juce::dontSendNotification);
    songPosition->setValue(0.0, juce::dontSendNotification);
    albumCover->findCoverForSong(playlist.getPath(song));
    mediaStateChanged();
}

void MainWindow::showSongLength(int song)
{
    totalTimeText = minutesAndSeconds(playlist.getLengthInSeconds(song), true);
    // An estimate is corrected before anything else the scanner has waiting.
    if (juce::isPositiveAndBelow(song, playlist.size()) && playlist[song].lengthEstimated)
        lengthScanner->scan(juce::StringArray(playlist.getPath(song)), playlist.readers.open, true);
}

void MainWindow::positionChanged(int, double seconds)
{
    songTimeLabel->setText(minutesAndSeconds(seconds, false) + totalTimeText, juce::dontSendNotification);
    // At 50 s of a 200 s song the slider goes to 0.25. Past an estimate that is too short the
    // fraction exceeds 1 and the slider holds it at its maximum. With a length of 0 it stays where
    // it is, which avoids dividing by zero.
    const double length = playlist.getLengthInSeconds(displayedSong);
    if (length > 0.0)
        songPosition->setValue(seconds / length, juce::dontSendNotification);
}

void MainWindow::playbackStopped()
{
    setButtonLooks(false);
    songTitleLabel->setText("<No Song>", juce::dontSendNotification);
    setWindowTitle(VM_APP_NAME);
    songTimeLabel->setText("0:00/0:00", juce::dontSendNotification);
    songPosition->setValue(0.0, juce::dontSendNotification);
    albumCover->loadCoverForSong({});
    albumCover->repaint();
    mediaStateChanged();
}

// The playlist's own words for a song that does not open.
void MainWindow::songNotOpened(int place)
{
    // The row can be negative, and then there is no path to name and no alert. The failure still
    // counts under a repeat mode: with a pool of 3 songs, the fourth in a row stops playback.
    const int song = rowOfPlace(place);
    if (song >= 0)
        postAlert("Song Error", "Could not load this file type:" + playlist.getPath(song));
    // Round and round over songs that do not open: once is enough.
    if (order.getRepeat() != RepeatMode::off && ++unopenedInARow > juce::jmax(1, order.poolSize()))
        juce::MessageManager::callAsync([self = juce::Component::SafePointer<MainWindow>(this)] {
            // Runs later on the message thread, after this report has returned to the engine; the
            // window may have been deleted by then, which leaves the SafePointer null.
            if (self != nullptr)
                self->stop();
        });
}

void MainWindow::audioError(const juce::String& message)
{
    postAlert("Audio Error", message);
}
