/*
 * Presents the sources as a child juce::ListBox that asks this object, its model, for the row
 * count and for painting. Row 0, the Sandbox, is selected as soon as the list is built.
 */
#include "library/FolderList.h"
#include "player/MainWindow.h"

// Placeholder: the Sandbox row only.
FolderList::FolderList(MainWindow* owner) : mainWindow(owner)
{
    listBox = new juce::ListBox("folders", this);
    addAndMakeVisible(listBox);
    listBox->setOutlineThickness(1);
    listBox->updateContent();
    listBox->selectRow(0);
}

// Deletes listBox, which the constructor makes with new and keeps only as a raw pointer.
FolderList::~FolderList() { deleteAllChildren(); }

void FolderList::resized() { listBox->setBounds(getLocalBounds()); listBox->updateContent(); }
bool FolderList::filesDropped(const juce::StringArray&, int, int) { return true; }
// One more than the folders, so an empty folderPaths still gives one row.
int FolderList::getNumRows() { return folderPaths.size() + 1; }

void FolderList::paintListBoxItem(int rowNumber, juce::Graphics& g, int width, int height, bool)
{
    g.setColour(juce::Colours::black);
    if (rowNumber == 0)
        g.drawText("Sandbox", 3, 0, width - 6, height, juce::Justification::centredLeft, true);
}

void FolderList::selectedRowsChanged(int) {}
void FolderList::deleteKeyPressed(int) {}
bool FolderList::isInterestedInDragSource(const SourceDetails&) { return false; }
void FolderList::itemDragEnter(const SourceDetails&) {}
void FolderList::itemDragExit(const SourceDetails&) {}
void FolderList::itemDropped(const SourceDetails&) {}

const juce::String& FolderList::getSelectedSourceName() const
{
    static const juce::String sandbox("Sandbox");
    return sandbox;
}
