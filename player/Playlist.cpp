#include "player/MainWindow.h"
#include "audio/AudioReaderFactory.h"
#include "audio/SongKind.h"
#include "library/FolderList.h"
#include "library/SongList.h"
#include "player/Alert.h"

#include <climits>

namespace
{
// Whole seconds, truncated; a broken rate or length counts as empty rather than
// overflowing the int.
int lengthInSeconds(const MainWindow::SongLength& length)
{
    if (! (length.sampleRate > 0.0) || length.frames <= 0)
        return 0;
    const double seconds = (double) length.frames / length.sampleRate;
    return seconds >= (double) INT_MAX ? INT_MAX : (int) seconds;
}

// Relative paths (a hand-edited settings file) name nothing we can list.
juce::File folderFromPath(const juce::String& path)
{
    return juce::File::isAbsolutePath(path) ? juce::File(path) : juce::File();
}
}

std::vector<int> MainWindow::addSongs(const juce::StringArray& files)
{
    std::vector<int> lengths;
    lengths.reserve((size_t) files.size());

    for (auto& given : files)
    {
        // Kept absolute, so that the Sandbox still finds the song from another working folder.
        const auto file = absolutePath(given);
        // Opened to learn whether it opens and how long it is, then closed again: a listed
        // song holds no descriptor and no decoder.
        if (std::unique_ptr<juce::AudioFormatReader> reader { openReader(file) })
        {
            const SongLength length { reader->lengthInSamples, reader->sampleRate };
            reader.reset();
            songPaths.add(file);
            songLengths.push_back(length);
            numSongs.store(songPaths.size(), std::memory_order_release);
            if (isSandboxSelected())
                sandboxPaths.add(file);
            lengths.push_back(lengthInSeconds(length));
        }
        else
        {
            showAlert("Song Error", "Could not load this file type:" + file);
            lengths.push_back(notOpened);
        }
    }
    return lengths;
}

void MainWindow::removeSongs(const juce::SparseSet<int>& selectedRows)
{
    for (int k = selectedRows.size(); --k >= 0;)
    {
        const int index = selectedRows[k];
        songPaths.remove(index);
        songLengths.erase(songLengths.begin() + index);
        numSongs.store(songPaths.size(), std::memory_order_release);
        if (isSandboxSelected())
        {
            sandboxPaths.remove(index);
            unavailableSandbox.shownRemoved(index);
        }
    }
}

void MainWindow::loadSource(const juce::String& name)
{
    songList->clearRows();
    songLengths.clear();
    numSongs.store(0, std::memory_order_release);

    if (name == FolderList::sandboxName())
    {
        // Songs kept while they were missing are tried again; one that went missing since
        // is kept in its turn, and told about only when more are missing than before.
        songPaths.clear();
        const auto songs = unavailableSandbox.mergedWith(sandboxPaths);
        const int keptBefore = unavailableSandbox.size();
        unavailableSandbox.clear();
        sandboxPaths.clear();
        const int kept = loadSandboxSongs(songs);
        if (kept > keptBefore)
            reportUnavailable(kept, 0);
    }
    else
    {
        if (currentSourceName == FolderList::sandboxName())
            sandboxPaths = songPaths;
        songPaths.clear();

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

    currentSourceName = sourceSelection->getSelectedSourceName();
}

void MainWindow::addToSandbox(const juce::StringArray& paths)
{
    sandboxPaths.addArray(paths);
}

juce::StringArray MainWindow::getSelectedSongPaths() const
{
    juce::StringArray paths;
    const auto selected = songList->getSelectedSongs();
    for (int k = 0; k < selected.size(); ++k)
        paths.add(songPaths[selected[k]]);
    return paths;
}

int MainWindow::getNumSongs() const
{
    return numSongs.load(std::memory_order_acquire);
}

int MainWindow::loadSandboxSongs(const juce::StringArray& paths)
{
    return unavailableSandbox.load(paths, isAbsentPath, [this](const juce::StringArray& run) {
        songList->filesDropped(run, 0, 0); // also refreshes the table when run is empty
        return sandboxPaths.size();
    });
}

bool MainWindow::isSandboxSelected() const
{
    return sourceSelection != nullptr && sourceSelection->getSelectedSourceName() == FolderList::sandboxName();
}
