#include "player/MainWindow.h"
#include "audio/SongKind.h"
#include "library/FolderList.h"
#include "library/SongList.h"
#include "player/Alert.h"

namespace
{
// Relative paths (a hand-edited settings file) name nothing we can list.
juce::File folderFromPath(const juce::String& path)
{
    return juce::File::isAbsolutePath(path) ? juce::File(path) : juce::File();
}
}

void MainWindow::addSongs(const juce::StringArray& files)
{
    // Kept absolute, so that the Sandbox still finds the song from another working folder.
    juce::StringArray paths;
    for (const auto& given : files)
        paths.add(absolutePath(given));

    const int before = playlist.size();
    playlist.add(paths, [](const juce::String& path) {
        showAlert("Song Error", "Could not load this file type:" + path);
    });
    if (isSandboxSelected())
        for (int i = before; i < playlist.size(); ++i)
            sandboxSongs.add(playlist.getPath(i));
}

void MainWindow::removeSongs(const juce::SparseSet<int>& selectedRows)
{
    playlist.remove(selectedRows);
    if (! isSandboxSelected())
        return;
    for (int k = selectedRows.size(); --k >= 0;)
    {
        sandboxSongs.remove(selectedRows[k]);
        unavailableSandbox.shownRemoved(selectedRows[k]);
    }
}

void MainWindow::loadSource(const juce::String& name)
{
    if (name != FolderList::sandboxName() && sourceName == FolderList::sandboxName())
        sandboxSongs = playlist.getPaths();
    playlist.clear();

    if (name == FolderList::sandboxName())
    {
        // Songs kept while they were missing are tried again; one that went missing since
        // is kept in its turn, and told about only when more are missing than before.
        const auto songs = storedSandbox();
        const int keptBefore = unavailableSandbox.size();
        unavailableSandbox.clear();
        sandboxSongs.clear();
        const int kept = loadSandboxSongs(songs);
        if (kept > keptBefore)
            reportUnavailable(kept, 0);
    }
    else
    {
        // Linux lists a folder in no particular order; show it sorted by name, as a
        // file manager would.
        juce::Array<juce::File> found;
        const auto folder = folderFromPath(name);
        if (folder.isDirectory())
            for (const auto& entry : juce::RangedDirectoryIterator(folder, false, "*", juce::File::findFiles))
                if (entry.getFile().existsAsFile() && songKindOfPath(entry.getFile().getFileName()) != SongKind::none)
                    found.add(entry.getFile());

        std::sort(found.begin(), found.end(), [](const juce::File& a, const juce::File& b) {
            return a.getFileName().compareNatural(b.getFileName()) < 0;
        });

        juce::StringArray songs;
        for (auto& file : found)
            songs.add(file.getFullPathName());
        songList->filesDropped(songs, 0, 0);
    }

    sourceName = sourceSelection->getSelectedSourceName();
}

void MainWindow::addToSandbox(const juce::StringArray& paths)
{
    sandboxSongs.addArray(paths);
}

juce::StringArray MainWindow::getSelectedSongPaths() const
{
    juce::StringArray paths;
    const auto selected = songList->getSelectedSongs();
    for (int k = 0; k < selected.size(); ++k)
        paths.add(playlist.getPath(selected[k]));
    return paths;
}

int MainWindow::loadSandboxSongs(const juce::StringArray& paths)
{
    return unavailableSandbox.load(paths, isAbsentPath, [this](const juce::StringArray& run) {
        songList->filesDropped(run, 0, 0); // also refreshes the table when run is empty
        return sandboxSongs.size();
    });
}

bool MainWindow::isSandboxSelected() const
{
    return sourceSelection != nullptr && sourceSelection->getSelectedSourceName() == FolderList::sandboxName();
}
