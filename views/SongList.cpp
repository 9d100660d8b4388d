/*
 * Shows the playlist as a table, optionally through a filter, and passes playing, adding and
 * removing on to the window. Two numberings meet here: the table counts shown rows, while the
 * playlist and the window count songs. songAt, songsAt and shownRowOf translate between them, and
 * the numbers are equal when no filter is set. A selection is turned into songs before the filter
 * changes and back into rows afterwards, so it follows the songs. Row counts also drive the hint
 * shown over an empty table.
 */
#include "views/SongList.h"
#include "views/LibraryHost.h"
#include "views/Palette.h"
#include "library/SongFilter.h"
#include "text/TextDrawing.h"

namespace
{
// JUCE does not allow a column id of 0. Title, artist and album must stay neighbours, because
// getColumnAutoSizeWidth tests them as a range.
enum ColumnId { trackColumn = 1, titleColumn, artistColumn, albumColumn, lengthColumn };

const juce::String& emptyText()
{
    // Static, so the getters that return a reference have something lasting to refer to when no
    // song is selected.
    static const juce::String empty;
    return empty;
}

// Ascending rows as ranges, each run of neighbours one range: SparseSet sorts all its
// ranges on every range added.
template <typename Rows>
juce::SparseSet<int> rangesOf(const Rows& ascending)
{
    // Each range is added once its run has ended, with end one past its last row: 2, 3, 4, 7 gives
    // [2, 5) when 7 arrives and [7, 8) after the loop. A negative row, meaning a song the filter
    // hides, is passed over without ending the run, so 2, -1, 3 gives [2, 4).
    juce::SparseSet<int> set;
    int start = -1, end = -1;
    for (const int row : ascending)
    {
        if (row < 0)
            continue;
        if (row != end)
        {
            if (start >= 0)
                set.addRange({ start, end });
            start = row;
        }
        end = row + 1;
    }
    if (start >= 0)
        set.addRange({ start, end });
    return set;
}

std::vector<int> rowsOf(const juce::SparseSet<int>& set)
{
    std::vector<int> rows;
    for (int k = 0; k < set.getNumRanges(); ++k)
        for (int row = set.getRange(k).getStart(); row < set.getRange(k).getEnd(); ++row)
            rows.push_back(row);
    return rows;
}
}

juce::String SongList::formatLength(int seconds)
{
    // 185 seconds give "3:05". Minutes are not carried into hours, so 3600 gives "60:00".
    const int s = seconds % 60;
    return juce::String(seconds / 60) + ":" + (s < 10 ? "0" : "") + juce::String(s);
}

void SongList::paintSelectedRowBackground(juce::Graphics& g, int width, int height)
{
    g.setGradientFill(juce::ColourGradient(palette::selectedRowTop, 0.0f, 0.0f, palette::selectedRowBottom, 0.0f, (float) height, false));
    g.fillRect(0, 0, width, height);
}

SongList::SongList(LibraryHost* owner, Playlist& songs) : mainWindow(owner), playlist(songs)
{
    table = new juce::TableListBox("songs", this);
    addAndMakeVisible(table);

    // No sortable flag: the table always shows the playlist's order.
    const int flags = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable
                      | juce::TableHeaderComponent::draggable | juce::TableHeaderComponent::appearsOnColumnMenu;
    auto& header = table->getHeader();
    // The numbers are the starting, smallest and largest width; -1 sets no upper limit, so the
    // text columns can take up the spare width when the header stretches to fit.
    header.addColumn("#", trackColumn, 30, 30, 100, flags);
    header.addColumn("Title", titleColumn, 200, 200, -1, flags);
    header.addColumn("Artist", artistColumn, 150, 150, -1, flags);
    header.addColumn("Album", albumColumn, 190, 190, -1, flags);
    header.addColumn("Length", lengthColumn, 48, 48, 150, flags);
    header.setStretchToFitActive(true);

    table->setMultipleSelectionEnabled(true);
    table->setOutlineThickness(1);
    // JUCE 7's default scheme is dark; the rows' black text needs the light list background.
    table->setColour(juce::ListBox::backgroundColourId, palette::listBackground);
    table->updateContent();

    addChildComponent(loadingLabel);
    loadingLabel.setFont(juce::Font(13.0f));
    loadingLabel.setJustificationType(juce::Justification::centredLeft);
    loadingLabel.setColour(juce::Label::textColourId, juce::Colours::black);
    loadingLabel.setColour(juce::Label::backgroundColourId, palette::windowBackground.withAlpha(0.9f));
    // Clicks on the strip reach the rows underneath it.
    loadingLabel.setInterceptsMouseClicks(false, false);
}

SongList::~SongList()
{
    // The table is owned through a raw pointer and goes while this object, the model it calls,
    // still exists. The filter given to setFilter is not deleted here.
    delete table;
    table = nullptr;
}

void SongList::resized()
{
    table->setBounds(getLocalBounds());
    table->updateContent();
    // A strip 20 high along the bottom, inside the table's one pixel outline.
    loadingLabel.setBounds(getLocalBounds().reduced(1).removeFromBottom(20));
}

void SongList::showLoading(const juce::String& text)
{
    // Empty text means that loading is over. On both paths the hint is checked after the label's
    // visibility has changed.
    if (text.isEmpty())
    {
        loadingLabel.setVisible(false);
        updateEmptyHint();
        return;
    }
    loadingLabel.setText(text, juce::dontSendNotification);
    loadingLabel.setVisible(true);
    loadingLabel.toFront(false);
    updateEmptyHint();
}

void SongList::filesDropped(const juce::StringArray& files, int, int)
{
    fileDragHovering = false;
    repaint();
    // With a window, adding is its job. Without one the songs go straight into the playlist, and
    // the filter has to hear of them before updateContent asks it for the number of rows.
    if (mainWindow != nullptr)
        mainWindow->addSongs(files);
    else
        playlist.add(files, {});
    if (mainWindow == nullptr && filter != nullptr)
        filter->songsAppended();
    table->updateContent();
}

// Folders belong on the source list; a drag of folders alone is not taken here.
bool SongList::isInterestedInFileDrag(const juce::StringArray& files)
{
    // One entry that is not a folder is enough to take the drag. A relative path counts as such,
    // and is tested first so that no juce::File is made from it. An empty list is refused.
    for (const auto& path : files)
        if (! juce::File::isAbsolutePath(path) || ! juce::File(path).isDirectory())
            return true;
    return false;
}

void SongList::fileDragEnter(const juce::StringArray&, int, int)
{
    fileDragHovering = true;
    repaint();
}

void SongList::fileDragExit(const juce::StringArray&)
{
    fileDragHovering = false;
    repaint();
}


int SongList::getNumRows()
{
    // Every change of the rows reaches the table through here (updateContent).
    updateEmptyHint();
    return filter != nullptr ? filter->numShown() : playlist.size();
}

void SongList::paintRowBackground(juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected)
{
    if (rowIsSelected)
        paintSelectedRowBackground(g, width, height);
    else if (rowNumber % 2 == 1)
        g.fillAll(palette::oddRow);
}

void SongList::paintCell(juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool rowIsSelected)
{
    g.setColour(rowIsSelected ? juce::Colours::white : juce::Colours::black);

    // A row without a song gives -1, and then just the column's separator is drawn.
    const int song = songAt(rowNumber);
    if (song >= 0 && columnId < 6)
    {
        const auto& row = getRow(song);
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

void SongList::cellDoubleClicked(int, int, const juce::MouseEvent&)
{
    if (mainWindow != nullptr)
        mainWindow->playSelectedSong();
}

void SongList::returnKeyPressed(int)
{
    if (mainWindow != nullptr)
        mainWindow->playSelectedSong();
}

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
    // Measures every song of the playlist, hidden ones included, so the width does not depend on
    // the current filter. The extra 8 leaves room around the text.
    for (int i = 0; i < playlist.size(); ++i)
    {
        const auto& row = getRow(i);
        const auto& text = columnId == titleColumn ? row.title : columnId == artistColumn ? row.artist : row.album;
        widest = juce::jmax(widest, textWidthWithFallback(font, text));
    }
    return widest + 8;
}

void SongList::deleteKeyPressed(int)
{
    // Also while a song plays: the window keeps the engine's places right.
    if (mainWindow == nullptr)
        return;

    // The songs are read before the selection is cleared, and it is cleared before the removal.
    // Otherwise, after deleting rows 3 and 4, the songs that move up into those places would
    // appear selected.
    const auto selected = getSelectedSongs();
    table->deselectAllRows();
    mainWindow->removeSongs(selected);
    table->updateContent();
}

juce::var SongList::getDragSourceDescription(const juce::SparseSet<int>& selectedRows)
{
    juce::String description;
    for (int k = 0; k < selectedRows.size(); ++k)
    {
        const int song = songAt(selectedRows[k]);
        if (song < 0)
            continue;
        // Two songs give "Song /a/x Song /a/y". The leading "Song " is what FolderList looks for;
        // rows without a song add nothing.
        if (description.isNotEmpty())
            description << " ";
        description << "Song " << playlist.getPath(song);
    }
    return description;
}

void SongList::selectSong(int row)
{
    // row counts in the playlist. When the filter hides that song the selection is cleared, so no
    // other song passes for it.
    const int shown = shownRowOf(row);
    if (shown >= 0)
        table->selectRow(shown, false, true);
    else
        table->deselectAllRows();
    table->updateContent();
}

int SongList::getSelectedSongIndex() const
{
    // With several rows selected this is the topmost one; with none it is -1.
    return table->getNumSelectedRows() == 0 ? -1 : songAt(table->getSelectedRows()[0]);
}

juce::SparseSet<int> SongList::getSelectedSongs() const
{
    return songsAt(table->getSelectedRows());
}

//==== The rows the filter shows ================================================

void SongList::setFilter(SongFilter* rowsShown)
{
    // Read through the old filter, as the selected row numbers have no meaning under the new one.
    const auto selected = getSelectedSongs();
    filter = rowsShown;
    shownRowsChanged(selected);
}

bool SongList::filterBy(const juce::String& query)
{
    if (filter == nullptr)
        return false;
    // Taken before setQuery changes which rows are shown. When that returns false, the table and
    // its selection are left as they are.
    const auto selected = getSelectedSongs();
    if (! filter->setQuery(query))
        return false;
    shownRowsChanged(selected);
    return true;
}

void SongList::shownRowsChanged(const juce::SparseSet<int>& selectedSongs)
{
    // The table must learn its new row count first, because ListBox drops selected rows beyond the
    // count it knows. If songs 4, 9 and 12 were selected and the query leaves 9 in row 1 and 12 in
    // row 2, shown becomes -1, 1, 2 and rows 1 to 2 are selected; song 4 loses its selection.
    table->updateContent();
    std::vector<int> shown;
    for (const int song : rowsOf(selectedSongs))
        shown.push_back(shownRowOf(song));
    const auto selection = rangesOf(shown);
    table->setSelectedRows(selection);
    if (! selection.isEmpty())
        table->scrollToEnsureRowIsOnscreen(selection[0]);
    repaint();
}

void SongList::repaintSong(int row)
{
    // A song the filter hides has no row to repaint.
    const int shown = shownRowOf(row);
    if (shown >= 0)
        table->repaintRow(shown);
}

int SongList::songAt(int shownRow) const
{
    if (filter != nullptr)
        return filter->playlistRowAt(shownRow);
    return juce::isPositiveAndBelow(shownRow, playlist.size()) ? shownRow : -1;
}

int SongList::shownRowOf(int song) const
{
    if (filter != nullptr)
        return filter->viewRowOf(song);
    return juce::isPositiveAndBelow(song, playlist.size()) ? song : -1;
}

juce::SparseSet<int> SongList::songsAt(const juce::SparseSet<int>& shownRows) const
{
    // Without an active filter, rows and songs have the same numbers, so the set is returned as it
    // is.
    if (filter == nullptr || ! filter->isActive())
        return shownRows;
    std::vector<int> songs;
    for (const int row : rowsOf(shownRows))
        songs.push_back(songAt(row));
    return rangesOf(songs);
}

const juce::String& SongList::getSelectedArtist() const
{
    const int row = getSelectedSongIndex();
    // The range check also covers the -1 of an empty selection.
    return juce::isPositiveAndBelow(row, playlist.size()) ? getRow(row).artist : emptyText();
}

const juce::String& SongList::getSelectedTitle() const
{
    const int row = getSelectedSongIndex();
    return juce::isPositiveAndBelow(row, playlist.size()) ? getRow(row).title : emptyText();
}

//==== The hint in an empty table ===============================================

void SongList::updateEmptyHint()
{
    // Repaints just when the answer changes. getNumRows calls this on each row count, so an
    // unconditional repaint would redraw the whole list each time.
    if (hintShown != showsEmptyHint())
    {
        hintShown = ! hintShown;
        repaint();
    }
}

// Painted over the children because the table fills the whole component and would cover anything
// drawn beneath it.
void SongList::paintOverChildren(juce::Graphics& g)
{
    // The frame says where a drop will land, as the Sandbox row's does for songs dragged there.
    if (fileDragHovering)
    {
        g.setColour(juce::Colours::black.withAlpha(0.5f));
        g.drawRect(getLocalBounds(), 2);
    }
    if (! showsEmptyHint())
        return;
    // Centred in the rows' part of the table, below its header.
    const auto area = table->getBounds().withTrimmedTop(table->getHeaderHeight()).reduced(8);
    g.setColour(palette::emptyHint);
    g.setFont(juce::Font(15.0f));
    g.drawFittedText(emptyHint, area, juce::Justification::centred, 3);
}
