#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "library/Playlist.h"

class LibraryHost;

// The table of the songs of the current source: a view of the playlist, in its order (it
// never sorts).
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
    juce::Label loadingLabel { "loadingLabel" };
    bool fileDragHovering = false;
    bool hintShown = false;
    void updateEmptyHint();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SongList)
};
