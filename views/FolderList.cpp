/*
 * Shows the Sandbox and the user's folders as rows and asks the window to load whichever source is
 * selected. Row r above 0 stands for folderPaths[r - 1], and the painting, selecting and deleting
 * code all rely on that offset. currentRow remembers the last accepted selection, so a refused
 * change can be undone. Drops are split by kind: folders become rows here, songs are handed to the
 * window, and two hover flags choose which frame is painted meanwhile.
 */
#include "views/FolderList.h"
#include "views/SongList.h"
#include "views/LibraryHost.h"
#include "views/Palette.h"
#include "text/TextDrawing.h"

namespace
{
// juce::File asserts on relative paths; a hand-edited settings file may hold one.
juce::File fileFromPath(const juce::String& path)
{
    return juce::File::isAbsolutePath(path) ? juce::File(path) : juce::File();
}
}

FolderList::FolderList(LibraryHost* owner) : mainWindow(owner)
{
    listBox = new juce::ListBox("folders", this);
    addAndMakeVisible(listBox);
    listBox->setOutlineThickness(1);
    // JUCE 7's default scheme is dark; the rows' black text needs the light list background.
    listBox->setColour(juce::ListBox::backgroundColourId, palette::listBackground);
    listBox->updateContent();
    // Row 0 is also currentRow's initial value, so selectedRowsChanged returns at once and
    // constructing the list loads nothing.
    listBox->selectRow(0, false, true);
}

FolderList::~FolderList()
{
    delete listBox;
    listBox = nullptr;
}

void FolderList::resized()
{
    listBox->setBounds(getLocalBounds());
    listBox->updateContent();
}

void FolderList::addFolders(const juce::StringArray& paths)
{
    for (auto& given : paths)
    {
        // Nothing compares the path with those already listed, so a folder given twice gets two
        // rows.
        const auto path = absolutePath(given);
        if (fileFromPath(path).isDirectory())
            folderPaths.add(path);
    }
    listBox->updateContent();
}

void FolderList::filesDropped(const juce::StringArray& files, int, int)
{
    // Clears both hover flags first, or the frames would stay on screen after the drop.
    fileDragExit(files);
    addFolders(files);
    juce::StringArray songs;
    for (auto& given : files)
        if (fileFromPath(absolutePath(given)).existsAsFile())
            songs.add(absolutePath(given));
    if (! songs.isEmpty() && mainWindow != nullptr)
        mainWindow->addSongsToSandbox(songs);
}

bool FolderList::isInterestedInFileDrag(const juce::StringArray& files)
{
    for (auto& path : files)
        if (fileFromPath(path).exists())
            return true;
    return false;
}

void FolderList::fileDragEnter(const juce::StringArray& files, int, int)
{
    for (auto& path : files)
    {
        const auto file = fileFromPath(path);
        // The flags are gathered over all the files, so a mixed drag lights both the list's frame
        // and the Sandbox row's.
        folderDragHovering = folderDragHovering || file.isDirectory();
        dragHovering = dragHovering || file.existsAsFile();
    }
    repaint();
    listBox->repaint();
}

void FolderList::fileDragExit(const juce::StringArray&)
{
    dragHovering = folderDragHovering = false;
    repaint();
    listBox->repaint();
}

void FolderList::paintOverChildren(juce::Graphics& g)
{
    if (! folderDragHovering)
        return;
    g.setColour(juce::Colours::black.withAlpha(0.5f));
    g.drawRect(getLocalBounds(), 2);
}

int FolderList::getNumRows()
{
    // One more than the folders, for the Sandbox row.
    return folderPaths.size() + 1;
}

void FolderList::paintListBoxItem(int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    if (rowIsSelected)
        SongList::paintSelectedRowBackground(g, width, height);
    else if (rowNumber % 2 == 1)
        g.fillAll(palette::oddRow);

    g.setColour(rowIsSelected ? juce::Colours::white : juce::Colours::black);
    juce::String text;
    if (rowNumber == 0)
        text = FolderList::sandboxName();
    else if (juce::isPositiveAndBelow(rowNumber - 1, folderPaths.size()))
        text = fileFromPath(folderPaths[rowNumber - 1]).getFileName();
    drawTextWithFallback(g, text, { 3, 0, width - 6, height }, juce::Justification::centredLeft, true);

    if (dragHovering && rowNumber == 0)
    {
        g.setColour(juce::Colours::black.withAlpha(0.5f));
        g.drawRect(0, 0, width, height, 1);
        g.setColour(juce::Colours::black.withAlpha(0.25f));
        g.drawRect(1, 1, width - 2, height - 2, 1);
    }
}

void FolderList::selectedRowsChanged(int lastRowSelected)
{
    // Also ends the nested call made by the snap back below. With row 0 current and a song
    // playing, a click on row 2 selects row 0 again, which calls this method with 0 and stops
    // here.
    if (lastRowSelected == currentRow)
        return;

    // The playlist must not change under the audio thread: the selection snaps back.
    if (mainWindow != nullptr && mainWindow->isPlaying())
    {
        listBox->selectRow(currentRow, false, true);
        return;
    }

    // Leaving the Sandbox saves first, before loadSource brings in another source.
    if (currentRow == 0 && mainWindow != nullptr)
        mainWindow->saveSettings();

    currentRow = lastRowSelected;
    if (mainWindow == nullptr)
        return;
    // A row that is no folder, such as -1 for an empty selection, loads the Sandbox.
    if (lastRowSelected > 0 && lastRowSelected - 1 < folderPaths.size())
        mainWindow->loadSource(folderPaths[lastRowSelected - 1]);
    else
        mainWindow->loadSource(FolderList::sandboxName());
}

void FolderList::deleteKeyPressed(int lastRowSelected)
{
    // The Sandbox row cannot be deleted.
    if (lastRowSelected <= 0)
        return;
    // The selection moves up before the indexes shift. Deleting row 3 selects row 2, then removes
    // entry 2 from folderPaths and reports the same place to unavailableFolders, so the two stay
    // in step.
    listBox->selectRow(lastRowSelected - 1, false, true);
    folderPaths.remove(lastRowSelected - 1);
    unavailableFolders.shownRemoved(lastRowSelected - 1);
    listBox->updateContent();
}

bool FolderList::isInterestedInDragSource(const SourceDetails& dragSourceDetails)
{
    // Matches the text SongList::getDragSourceDescription builds; an empty description is refused.
    return dragSourceDetails.description.toString().startsWith("Song ");
}

void FolderList::itemDragEnter(const SourceDetails&)
{
    dragHovering = true;
    listBox->repaint();
}

void FolderList::itemDragExit(const SourceDetails&)
{
    dragHovering = false;
    listBox->repaint();
}

void FolderList::itemDropped(const SourceDetails&)
{
    // Wherever the songs land, they join the Sandbox.
    if (mainWindow != nullptr)
        mainWindow->addToSandbox(mainWindow->getSelectedSongPaths());
    dragHovering = false;
    listBox->repaint();
}

const juce::String& FolderList::getSelectedSourceName() const
{
    // Asks the list box, not currentRow. The returned reference points into folderPaths or at the
    // static name, so it should not be held across a change of the folders.
    const int row = listBox->getNumSelectedRows() > 0 ? listBox->getSelectedRows()[0] : -1;
    if (row > 0 && row - 1 < folderPaths.size())
        return folderPaths.getReference(row - 1);
    return FolderList::sandboxName();
}
