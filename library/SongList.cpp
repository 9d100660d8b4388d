/*
 * Shows the songs in a table and passes the user's actions on to the host. It keeps its own rows
 * of display text, while paths and playback are asked of the host by row number, so both sides
 * must add and remove the same songs in the same order. Dropped files become rows from their tags
 * first, then the host's answer corrects their lengths and takes out those it could not open.
 * Without a host the table still fills and paints, but nothing can be played, deleted or dragged.
 */
#include "library/SongList.h"
#include "library/LibraryHost.h"
#include "tags/Tag.h"
#include "text/TextDrawing.h"

namespace
{
// The order counts: the auto-size code treats title to album as one range, and paintCell() draws
// text only for ids below 6.
enum ColumnId { trackColumn = 1, titleColumn, artistColumn, albumColumn, lengthColumn };

const juce::Colour selectedTop(111, 113, 214);
const juce::Colour selectedBottom(45, 47, 134);
const juce::Colour oddRow(240, 240, 240);

// The getters return references, so "nothing selected" needs a string that outlives the call.
const juce::String& emptyText()
{
    static const juce::String empty;
    return empty;
}
}

// Minutes are not split into hours: 185 gives "3:05" and 3725 gives "62:05".
juce::String SongList::formatLength(int seconds)
{
    const int s = seconds % 60;
    return juce::String(seconds / 60) + ":" + (s < 10 ? "0" : "") + juce::String(s);
}

void SongList::paintSelectedRowBackground(juce::Graphics& g, int width, int height)
{
    g.setGradientFill(juce::ColourGradient(selectedTop, 0.0f, 0.0f, selectedBottom, 0.0f, (float) height, false));
    g.fillRect(0, 0, width, height);
}

SongList::SongList(LibraryHost* owner) : mainWindow(owner)
{
    // The table calls back into this object as its model. Adding it as a child does not pass
    // ownership; the destructor deletes it.
    table = new juce::TableListBox("songs", this);
    addAndMakeVisible(table);

    // No sortable flag: the table always shows the playlist's order.
    const int flags = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable
                      | juce::TableHeaderComponent::draggable | juce::TableHeaderComponent::appearsOnColumnMenu;
    auto& header = table->getHeader();
    // The numbers are the starting, smallest and largest width; -1 sets no upper limit.
    header.addColumn("#", trackColumn, 30, 30, 100, flags);
    header.addColumn("Title", titleColumn, 200, 200, -1, flags);
    header.addColumn("Artist", artistColumn, 150, 150, -1, flags);
    header.addColumn("Album", albumColumn, 190, 190, -1, flags);
    header.addColumn("Length", lengthColumn, 48, 48, 150, flags);
    header.setStretchToFitActive(true);

    table->setMultipleSelectionEnabled(true);
    table->setOutlineThickness(1);
    // JUCE 7's default scheme is dark; the rows' black text needs the light list background.
    table->setColour(juce::ListBox::backgroundColourId, juce::Colours::white);
    table->updateContent();
}

SongList::~SongList()
{
    // Deleted here, while the rows its model calls read still exist.
    delete table;
    table = nullptr;
}

void SongList::resized()
{
    table->setBounds(getLocalBounds());
    table->updateContent();
}

// New songs join the end wherever they are dropped; the position is ignored.
bool SongList::filesDropped(const juce::StringArray& files, int, int)
{
    const int firstNewRow = rows.size();
    for (auto& file : files)
    {
        const Tag tag = readTagForFile(file);
        rows.add({ tagTextToDisplay(tag.getTitle()), tagTextToDisplay(tag.getArtist()),
                   tagTextToDisplay(tag.getAlbum()), tagTextToDisplay(tag.getTrack()), tag.getLength() });
    }

    if (mainWindow != nullptr)
    {
        const auto lengths = mainWindow->addSongs(files);
        // lengths[i] belongs to the row firstNewRow + i, so all lengths are set before any row
        // goes and shifts the others.
        for (size_t i = 0; i < lengths.size(); ++i)
            if (lengths[i] != LibraryHost::notOpened)
                rows.getReference(firstNewRow + (int) i).length = lengths[i];
        // Last to first, so the numbers still to come stay valid. With firstNewRow 10 and the
        // second of three files not opened, row 11 goes and row 12 becomes 11.
        for (size_t i = lengths.size(); i-- > 0;)
            if (lengths[i] == LibraryHost::notOpened)
                rows.remove(firstNewRow + (int) i);
    }

    table->updateContent();
    return true;
}

int SongList::getNumRows()
{
    return rows.size();
}

void SongList::paintRowBackground(juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected)
{
    if (rowIsSelected)
        paintSelectedRowBackground(g, width, height);
    else if (rowNumber % 2 == 1)
        g.fillAll(oddRow);
}

void SongList::paintCell(juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool rowIsSelected)
{
    g.setColour(rowIsSelected ? juce::Colours::white : juce::Colours::black);

    // A row number outside the list draws no text, only the column line below.
    if (juce::isPositiveAndBelow(rowNumber, rows.size()) && columnId < 6)
    {
        const auto& row = rows.getReference(rowNumber);
        juce::String text;
        switch (columnId)
        {
            case trackColumn: text = row.track; break;
            case titleColumn: text = row.title; break;
            case artistColumn: text = row.artist; break;
            case albumColumn: text = row.album; break;
            case lengthColumn: text = formatLength(row.length); break;
            default: break;
        }
        const int x = columnId == trackColumn ? 3 : 2;
        drawTextWithFallback(g, text, { x, 0, width - 4, height }, juce::Justification::centredLeft, true);
    }

    if (columnId != lengthColumn)
    {
        g.setColour(juce::Colours::black.withAlpha(0.2f));
        g.fillRect(width - 1, 0, 1, height);
    }
}

// The clicked row is not passed on: the host is asked to play the selection.
void SongList::cellDoubleClicked(int, int, const juce::MouseEvent&)
{
    if (mainWindow != nullptr)
        mainWindow->playSelectedSong();
}

// The widest text of the column plus 8 pixels of room; with no rows just the 8. Track and length
// have fixed widths, as their texts are short.
int SongList::getColumnAutoSizeWidth(int columnId)
{
    if (columnId == trackColumn)
        return 30;
    if (columnId == lengthColumn)
        return 50;
    if (columnId < titleColumn || columnId > albumColumn)
        return 8;

    const juce::Font font(12.0f);
    int widest = 0;
    for (auto& row : rows)
    {
        const auto& text = columnId == titleColumn ? row.title : columnId == artistColumn ? row.artist : row.album;
        widest = juce::jmax(widest, textWidthWithFallback(font, text));
    }
    return widest + 8;
}

void SongList::deleteKeyPressed(int)
{
    // The playlist must not shrink under the audio thread while a song plays or is paused.
    if (mainWindow == nullptr || mainWindow->isPlaying())
        return;

    // A copy, needed because the table's selection is cleared before the host gets the same row
    // numbers.
    const auto selected = table->getSelectedRows();
    // Highest row first: with 2 and 5 selected, removing 2 first would make 5 name the song that
    // stood at 6.
    for (int k = selected.size(); --k >= 0;)
        rows.remove(selected[k]);
    table->deselectAllRows();
    mainWindow->removeSongs(selected);
    table->updateContent();
}

// Gives "Song " and the path for each selected row, joined by spaces, as in "Song /a.mp3 Song
// /b.mp3". The text is empty without a host or a selection.
juce::var SongList::getDragSourceDescription(const juce::SparseSet<int>& selectedRows)
{
    juce::String description;
    if (mainWindow == nullptr)
        return description;
    for (int k = 0; k < selectedRows.size(); ++k)
    {
        if (k > 0)
            description << " ";
        description << "Song " << mainWindow->getSongPath(selectedRows[k]);
    }
    return description;
}

// Empties only the rows held here; neither the host nor the table is told.
void SongList::clearRows()
{
    rows.clear();
}

void SongList::selectSong(int row)
{
    // Scrolls the row into view and replaces any earlier selection.
    table->selectRow(row, false, true);
    table->updateContent();
}

// The topmost row when several are selected, -1 when none is.
int SongList::getSelectedSongIndex() const
{
    return table->getNumSelectedRows() == 0 ? -1 : table->getSelectedRows()[0];
}

juce::SparseSet<int> SongList::getSelectedSongs() const
{
    return table->getSelectedRows();
}

// The reference points into the rows, so it must not be kept across a change to them. With no
// selection the row is -1, which fails the range check and gives the empty text.
const juce::String& SongList::getSelectedArtist() const
{
    const int row = getSelectedSongIndex();
    return juce::isPositiveAndBelow(row, rows.size()) ? rows.getReference(row).artist : emptyText();
}

const juce::String& SongList::getSelectedTitle() const
{
    const int row = getSelectedSongIndex();
    return juce::isPositiveAndBelow(row, rows.size()) ? rows.getReference(row).title : emptyText();
}
