#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "library/SettingsFile.h"

class LibraryHost;

// The list of sources: row 0 is always the Sandbox, rows 1..n the user's folders.
class FolderList : public juce::Component,
                   public juce::ListBoxModel,
                   public juce::DragAndDropTarget,
                   public juce::FileDragAndDropTarget
{
public:
    // The first row's name, which is also the source name of the player's own collection.
    static const juce::String& sandboxName()
    {
        static const juce::String name("Sandbox");
        return name;
    }

    explicit FolderList(LibraryHost* mainWindow);
    ~FolderList() override;

    void resized() override;
    void paintOverChildren(juce::Graphics& g) override;

    // Files dropped from the desktop: folders join the list, song files the Sandbox (as songs
    // dragged from the table do); missing paths are skipped.
    void filesDropped(const juce::StringArray& files, int x, int y) override;
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    // Appends the paths that are folders; anything else is skipped without a message.
    void addFolders(const juce::StringArray& paths);

    int getNumRows() override;
    void paintListBoxItem(int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
    void selectedRowsChanged(int lastRowSelected) override;
    void deleteKeyPressed(int lastRowSelected) override;

    bool isInterestedInDragSource(const SourceDetails& dragSourceDetails) override;
    void itemDragEnter(const SourceDetails& dragSourceDetails) override;
    void itemDragExit(const SourceDetails& dragSourceDetails) override;
    void itemDropped(const SourceDetails& dragSourceDetails) override;

    const juce::String& getSelectedSourceName() const;

    juce::ListBox* listBox = nullptr;
    juce::StringArray folderPaths;
    KeptEntries unavailableFolders; // stored folders not on disk at start, not shown
    LibraryHost* mainWindow = nullptr;
    int currentRow = 0;
    bool dragHovering = false;      // songs hover: they will join the Sandbox
    bool folderDragHovering = false; // folders from the desktop hover: they will join the list

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FolderList)
};
