#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "library/Playlist.h"

class LibraryHost;
class SongFilter;

// The table of the songs of the current source: a view of the playlist, in its order (it
// never sorts), showing the rows its filter lets through. Every method here takes and gives
// the playlist's rows; only the table and the TableListBoxModel calls count the rows shown.
class SongList : public juce::Component,
                 public juce::TableListBoxModel,
                 public juce::FileDragAndDropTarget
{
public:
    SongList(LibraryHost* mainWindow, Playlist& songs);
    ~SongList() override;

    void resized() override;
    void paintOverChildren(juce::Graphics& g) override;

    // Files dropped from the desktop, and every other way songs come in: each is tried as a
    // song; the ones that open join the playlist on screen.
    void filesDropped(const juce::StringArray& files, int x, int y) override;
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;

    int getNumRows() override;
    void paintRowBackground(juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell(juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    void cellDoubleClicked(int rowNumber, int columnId, const juce::MouseEvent& event) override;
    // Return on a row plays it, as a double-click does.
    void returnKeyPressed(int lastRowSelected) override;
    int getColumnAutoSizeWidth(int columnId) override;
    void deleteKeyPressed(int lastRowSelected) override;
    juce::var getDragSourceDescription(const juce::SparseSet<int>& selectedRows) override;

    // Selects the song's row, or nothing when the filter hides it.
    void selectSong(int row);
    int getSelectedSongIndex() const;
    juce::SparseSet<int> getSelectedSongs() const;
    const juce::String& getSelectedArtist() const;
    const juce::String& getSelectedTitle() const;

    // M:SS with minutes unpadded: 75:03, 0:09.
    static juce::String formatLength(int seconds);
    // The selected-row gradient both lists share.
    static void paintSelectedRowBackground(juce::Graphics& g, int width, int height);

    const SongRow& getRow(int row) const { return playlist[row].row; }

    // The filter of the rows shown, none to show them all; it must outlive the list.
    void setFilter(SongFilter* rowsShown);
    SongFilter* getFilter() const { return filter; }
    // Shows the rows of the query's words, keeping the selected songs that stay shown; true
    // when the rows shown changed.
    bool filterBy(const juce::String& query);
    // After the filter's rows changed (a query, songs removed): the table shows the new rows
    // and selects those of selectedSongs, taken before the change, that are still shown.
    // Appended songs need only the table's updateContent: the rows shown keep their places.
    void shownRowsChanged(const juce::SparseSet<int>& selectedSongs);
    void repaintSong(int row);

    // A line over the foot of the table while a load runs ("Loading 1,234 songs…"); hidden
    // when the text is empty.
    void showLoading(const juce::String& text);
    juce::String getLoadingText() const { return loadingLabel.isVisible() ? loadingLabel.getText() : juce::String(); }

    // What an empty table says, in its middle, while no load runs.
    static constexpr const char* emptyHint = "Drop music files here, or folders on the left";
    bool showsEmptyHint() const { return playlist.isEmpty() && ! loadingLabel.isVisible(); }

    juce::TableListBox* table = nullptr;
    LibraryHost* mainWindow = nullptr;

private:
    Playlist& playlist;
    SongFilter* filter = nullptr;
    juce::Label loadingLabel { "loadingLabel" };
    bool fileDragHovering = false;
    bool hintShown = false;
    void updateEmptyHint();
    // -1 for a row not shown.
    int songAt(int shownRow) const;
    int shownRowOf(int song) const;
    juce::SparseSet<int> songsAt(const juce::SparseSet<int>& shownRows) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SongList)
};
