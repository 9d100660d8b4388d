#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "library/SettingsFile.h"

class LibraryHost;

// The list of sources: row 0 is always the Sandbox, rows 1..n the user's folders.
class FolderList : public juce::Component,
                   public juce::ListBoxModel,
                   public juce::DragAndDropTarget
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
    bool filesDropped(const juce::StringArray& files, int x, int y);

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
    bool dragHovering = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FolderList)
};
