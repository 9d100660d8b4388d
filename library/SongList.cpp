#include "library/SongList.h"
#include "player/MainWindow.h"

// Placeholder: the table exists, takes drops and shows nothing yet.
SongList::SongList(MainWindow* owner) : mainWindow(owner)
{
    table = new juce::TableListBox("songs", this);
    addAndMakeVisible(table);
}

SongList::~SongList() { deleteAllChildren(); }

void SongList::resized() { table->setBounds(getLocalBounds()); }

bool SongList::filesDropped(const juce::StringArray& files, int, int)
{
    if (mainWindow != nullptr)
        mainWindow->addSongs(files);
    return true;
}

int SongList::getNumRows() { return rows.size(); }
void SongList::paintRowBackground(juce::Graphics&, int, int, int, bool) {}
void SongList::paintCell(juce::Graphics&, int, int, int, int, bool) {}
void SongList::cellDoubleClicked(int, int, const juce::MouseEvent&) {}
int SongList::getColumnAutoSizeWidth(int) { return 8; }
void SongList::deleteKeyPressed(int) {}
juce::var SongList::getDragSourceDescription(const juce::SparseSet<int>&) { return {}; }
void SongList::clearRows() { rows.clear(); }
void SongList::selectSong(int row) { table->selectRow(row); }
int SongList::getSelectedSongIndex() const { return -1; }
juce::SparseSet<int> SongList::getSelectedSongs() const { return table->getSelectedRows(); }

const juce::String& SongList::getSelectedArtist() const
{
    static const juce::String empty;
    return empty;
}

const juce::String& SongList::getSelectedTitle() const
{
    static const juce::String empty;
    return empty;
}
