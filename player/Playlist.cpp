#include "player/MainWindow.h"
#include "library/FolderList.h"

// Placeholder: nothing opens yet.
std::vector<int> MainWindow::addSongs(const juce::StringArray& files)
{
    return std::vector<int>((size_t) files.size(), 0);
}

void MainWindow::removeSongs(const juce::SparseSet<int>&) {}
void MainWindow::loadSource(const juce::String&) {}
void MainWindow::addToSandbox(const juce::StringArray& paths) { sandboxPaths.addArray(paths); }
juce::StringArray MainWindow::getSelectedSongPaths() const { return {}; }

int MainWindow::getNumSongs() const
{
    const juce::SpinLock::ScopedLockType lock(readersLock);
    return readers.size();
}

bool MainWindow::isSandboxSelected() const
{
    return sourceSelection != nullptr && sourceSelection->getSelectedSourceName() == "Sandbox";
}
