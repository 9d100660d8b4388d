#include "player/MainWindow.h"
#include "views/FolderList.h"
#include "views/Palette.h"
#include "views/SongList.h"

// The filter over the song table, shuffle and repeat, and the play order they make: the
// engine counts songs by their places in the order, the window by their rows.

namespace
{
const char* repeatText(RepeatMode mode)
{
    switch (mode)
    {
        case RepeatMode::all: return "Repeat: All";
        case RepeatMode::one: return "Repeat: One";
        case RepeatMode::off: break;
    }
    return "Repeat: Off";
}
}

void MainWindow::setUpFindAndPlay()
{
    filterField = new juce::TextEditor("filterField");
    addAndMakeVisible(filterField);
    // Light like the lists it filters, not JUCE's dark field.
    filterField->setColour(juce::TextEditor::backgroundColourId, palette::listBackground);
    filterField->setColour(juce::TextEditor::textColourId, juce::Colours::black);
    filterField->setColour(juce::TextEditor::outlineColourId, palette::emptyHint);
    filterField->setColour(juce::TextEditor::focusedOutlineColourId, palette::focusRing);
    filterField->setColour(juce::CaretComponent::caretColourId, juce::Colours::black);
    filterField->setTextToShowWhenEmpty("Filter songs (Ctrl+F)", palette::emptyHint);
    filterField->setSelectAllWhenFocused(false);
    filterField->onTextChange = [this] { filterChanged(); };
    filterField->onEscapeKey = [this] {
        filterField->clear();
        filterChanged();
        songList->table->grabKeyboardFocus();
    };
    filterField->onReturnKey = [this] { songList->table->grabKeyboardFocus(); };

    shuffleButton = new juce::TextButton("shuffleButton", "Play the songs in random order (Ctrl+S)");
    addAndMakeVisible(shuffleButton);
    shuffleButton->setButtonText("Shuffle");
    shuffleButton->setClickingTogglesState(true);
    shuffleButton->setColour(juce::TextButton::buttonOnColourId, palette::playGreen);
    shuffleButton->onClick = [this] { setShuffle(shuffleButton->getToggleState()); };

    repeatButton = new juce::TextButton("repeatButton", "What plays after the last song, or after each (Ctrl+R)");
    addAndMakeVisible(repeatButton);
    repeatButton->setColour(juce::TextButton::buttonOnColourId, palette::playGreen);
    repeatButton->onClick = [this] { setRepeat(followingRepeatMode(order.getRepeat())); };
    showPlayModes();
}

void MainWindow::showPlayModes()
{
    shuffleButton->setToggleState(order.isShuffled(), juce::dontSendNotification);
    repeatButton->setButtonText(repeatText(order.getRepeat()));
    repeatButton->setToggleState(order.getRepeat() != RepeatMode::off, juce::dontSendNotification);
    mediaStateChanged();
}

void MainWindow::setShuffle(bool on)
{
    if (on == order.isShuffled())
        return showPlayModes();
    order.setShuffle(on);
    showPlayModes();
    playOrderChanged(true);
}

void MainWindow::setRepeat(RepeatMode mode)
{
    if (mode == order.getRepeat())
        return showPlayModes();
    order.setRepeat(mode);
    showPlayModes();
    playOrderChanged(true);
}

void MainWindow::filterChanged()
{
    if (songList->filterBy(filterField->getText()))
        playOrderChanged(false);
}

// The songs after the one playing follow the order's new rules. When the song opened ahead
// stays the same, the places after it are made again at once; otherwise the engine holds the
// songs it has not begun until the new ones are in place. A change of mode always reaches
// the next song.
void MainWindow::playOrderChanged(bool modeChanged)
{
    takeShownRows();
    mediaStateChanged();
    if (! engine->isPlaying())
        return;
    const int place = engine->getCurrentSong();
    if (place + 1 >= order.count())
        order.reviseFrom(place + 1);
    else if (! modeChanged && order.keepsRowAt(place + 1))
        order.reviseFrom(place + 2);
    else
        engine->reviseUpcoming();
}

void MainWindow::reviseFrom(int first)
{
    order.reviseFrom(first);
    if (skipAfterPlace >= 0 && first == skipAfterPlace + 1)
        order.skipAfter(skipAfterPlace);
}

// The order goes through the rows the filter shows; all of them while it is off.
void MainWindow::takeShownRows()
{
    order.setPool(filter.isActive() ? &filter.shownRows() : nullptr);
}

// A new order from row, and playback from its place.
int MainWindow::startAtRow(int row, bool paused, double fromSeconds)
{
    takeShownRows();
    return engine->start(order.startAt(row), paused, fromSeconds);
}

int MainWindow::rowOfPlace(int place) const
{
    return order.rowAt(place);
}

std::function<juce::AudioFormatReader*()> MainWindow::readerFor(int place)
{
    const int row = order.rowAt(place);
    if (row < 0)
        return [] { return static_cast<juce::AudioFormatReader*>(nullptr); };
    return playlist.readerFor(row);
}

float MainWindow::gainFor(int place) const
{
    const int row = order.rowAt(place);
    return row >= 0 ? loudnessGain(playlist, row, loudness) : 1.0f;
}

// The shown row after (or before) row, for Next and Previous while stopped; -1 for none.
int MainWindow::shownRowBeside(int row, bool after) const
{
    if (! filter.isActive())
    {
        const int beside = row + (after ? 1 : -1);
        return juce::isPositiveAndBelow(beside, playlist.size()) ? beside : -1;
    }
    const auto& shown = filter.shownRows();
    if (after)
    {
        const auto it = std::upper_bound(shown.begin(), shown.end(), row);
        return it != shown.end() ? *it : -1;
    }
    const auto it = std::lower_bound(shown.begin(), shown.end(), row);
    return it != shown.begin() ? *(it - 1) : -1;
}

//==== Resume ====================================================================

// The song of the last session, loaded paused at its place once its row is there; the
// user's own choice of a song first, or its absence at the end of the load, drops it. A song
// not in the Sandbox is looked for once in the listed folder that holds it.
void MainWindow::resumeWhenArrived(bool loadOver)
{
    if (! resumePoint)
        return;
    if (engine->isPlaying())
    {
        resumePoint.reset();
        return;
    }
    for (; resumeSearchedRows < playlist.size(); ++resumeSearchedRows)
    {
        if (playlist.getPath(resumeSearchedRows) != resumePoint->path)
            continue;
        const int row = resumeSearchedRows;
        const double seconds = resumePoint->seconds;
        resumePoint.reset();
        songList->selectSong(row);
        const int started = startAtRow(row, true, seconds);
        if (started >= 0)
        {
            showSongStart(row);
            positionChanged(started, engine->getPositionSeconds());
            setButtonLooks(false);
            tellSeeked();
        }
        return;
    }
    if (! loadOver)
        return;
    if (! resumeLookedInFolders)
    {
        resumeLookedInFolders = true;
        const juce::File song(resumePoint->path);
        const auto& folders = sourceSelection->folderPaths;
        for (int i = 0; i < folders.size(); ++i)
            if (juce::File::isAbsolutePath(folders[i]) && song.isAChildOf(juce::File(folders[i])))
            {
                // After the Sandbox's load has had its say; the folder's load comes back here.
                juce::MessageManager::callAsync([self = juce::Component::SafePointer<MainWindow>(this), row = i + 1] {
                    if (self != nullptr && self->resumePoint && ! self->engine->isPlaying())
                        self->sourceSelection->listBox->selectRow(row);
                });
                return;
            }
    }
    resumePoint.reset();
}

std::optional<ResumePoint> MainWindow::resumePointNow() const
{
    if (! engine->isPlaying())
        return resumePoint;
    const int row = currentSong();
    if (! juce::isPositiveAndBelow(row, playlist.size()))
        return std::nullopt;
    return ResumePoint { playlist.getPath(row), engine->getPositionSeconds() };
}
