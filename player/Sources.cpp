#include "player/MainWindow.h"
#include "views/FolderList.h"
#include "views/SongList.h"
#include "player/Alert.h"

namespace
{
// Relative paths (a hand-edited settings file) name nothing we can list.
juce::File folderFromPath(const juce::String& path)
{
    return juce::File::isAbsolutePath(path) ? juce::File(path) : juce::File();
}

// 12345 as "12,345".
juce::String withThousands(int n)
{
    auto digits = juce::String(n);
    for (int at = digits.length() - 3; at > 0; at -= 3)
        digits = digits.substring(0, at) + "," + digits.substring(at);
    return digits;
}

// The paths an alert names before it only counts the rest.
constexpr int pathsNamed = 5;
}

juce::String MainWindow::notOpenedMessage(const juce::StringArray& paths)
{
    const juce::String start("Could not load this file type:");
    if (paths.size() <= 1)
        return start + paths.joinIntoString({});
    auto message = start + " " + withThousands(paths.size()) + " files";
    for (int i = 0; i < juce::jmin(pathsNamed, paths.size()); ++i)
        message << "\n" << paths[i];
    if (paths.size() > pathsNamed)
        message << "\n(and " << withThousands(paths.size() - pathsNamed) << " more)";
    return message;
}

void MainWindow::reportNotOpened(const juce::StringArray& paths)
{
    if (paths.isEmpty())
        return;
    // Posted: the alert comes over the finished table, not in the middle of a load's tick.
    juce::Component::SafePointer<MainWindow> self(this);
    const auto message = notOpenedMessage(paths);
    juce::MessageManager::callAsync([self, message] {
        if (self != nullptr)
            showAlert("Song Error", message);
    });
}

void MainWindow::addSongs(const juce::StringArray& files)
{
    // Kept absolute, so that the Sandbox still finds the song from another working folder.
    juce::StringArray paths;
    for (const auto& given : files)
        paths.add(absolutePath(given));

    // While a load runs, the files join it after its songs: rows only ever append.
    if (loader->append(paths))
        return;

    mediaStateChanged();  // what Next and Play can do
    const int before = playlist.size();
    juce::StringArray failed;
    playlist.add(paths, [&failed](const juce::String& path) { failed.add(path); });
    rowsAppended();
    scanEstimatedLengths(before);
    playWhenArrived();
    if (! failed.isEmpty())
        showAlert("Song Error", notOpenedMessage(failed));
}

void MainWindow::removeSongs(const juce::SparseSet<int>& selectedRows)
{
    mediaStateChanged();  // what Next and Play can do
    const int place = engine->isPlaying() ? engine->getCurrentSong() : -1;
    const int playing = rowOfPlace(place);
    const int upcoming = place >= 0 ? rowOfPlace(place + 1) : -1;
    // The engine holds the song due and the one after it by their places in the order. In
    // the list's own order a place is a row: rows past those two go at once. In any other
    // the places stay and the rows follow their songs, so only those two songs matter.
    const bool inListOrder = order.isPlaylistOrder();
    if (playing < 0 || selectedRows.isEmpty()
        || (inListOrder ? selectedRows[0] > place + 1
                        : ! selectedRows.contains(playing) && (upcoming < 0 || ! selectedRows.contains(upcoming))))
    {
        removeRows(selectedRows);
        if (playing >= 0 && ! inListOrder)
            order.reviseFrom(place + 2);
        return;
    }

    // Otherwise the engine starts again with the order as it is now: the song playing goes
    // on from its place; removed, the song after it (or after the removed ones) plays.
    const bool wasPaused = engine->isPaused();
    const bool playingRemoved = selectedRows.contains(playing);
    const double position = engine->getPositionSeconds();
    int from = playing;
    if (playingRemoved && ! inListOrder && upcoming >= 0 && ! selectedRows.contains(upcoming))
        from = upcoming;
    while (selectedRows.contains(from))
        ++from;
    int removedBefore = 0;
    for (int k = 0; k < selectedRows.size() && selectedRows[k] < from; ++k)
        ++removedBefore;
    const int next = from - removedBefore;

    engine->stop();
    removeRows(selectedRows);
    if (next >= playlist.size())
        return;  // the last songs went: stopped, as at the end of the list
    showSongChange(startAtRow(next, wasPaused, playingRemoved ? 0.0 : position));
}

void MainWindow::removeRows(const juce::SparseSet<int>& rows)
{
    playlist.remove(rows);
    order.rowsRemoved(rows);
    filter.songsRemoved(rows);
    songList->shownRowsChanged({});
    takeShownRows();
    if (displayedSong >= 0)
        for (int k = rows.size(); --k >= 0;)
            if (rows[k] < displayedSong)
                --displayedSong;
    if (! sandboxOnScreen())
        return;
    for (int k = rows.size(); --k >= 0;)
        unavailableSandbox.shownRemoved(rows[k]);
}

// Rows joined the playlist: the filter shows those it matches, and the order after the song
// opened ahead takes them in.
void MainWindow::rowsAppended()
{
    filter.songsAppended();
    songList->table->updateContent();
    if (! order.isPlaylistOrder())
        playOrderChanged(false);
}

void MainWindow::loadSource(const juce::String& name)
{
    mediaStateChanged();  // what Next and Play can do
    // What a Sandbox load in progress has not reached stays in the Sandbox, after its songs.
    const auto notArrived = loadingSandbox ? loader->pathsNotArrived() : juce::StringArray();
    cancelLoad();
    lengthScanner->cancel();
    if (name != FolderList::sandboxName())
        songToPlay.clear();
    if (sandboxOnScreen())
    {
        // The rows were the Sandbox's songs (with those its load had not reached); off screen,
        // or until they are read again, they wait here.
        sandboxSongs = playlist.getPaths();
        sandboxSongs.addArray(notArrived);
    }
    playlist.clear();
    resumeSearchedRows = 0;
    filter.playlistReset();
    songList->shownRowsChanged({});
    sourceName = name;

    if (name == FolderList::sandboxName())
    {
        // Songs kept while they were missing are tried again; one that went missing since
        // is kept in its turn, and told about only when more are missing than before.
        auto songs = unavailableSandbox.mergedWith(sandboxSongs);
        unavailableSandbox.clear();
        sandboxSongs.clear();
        loadSandboxSongs(songs);
    }
    else
    {
        const auto folder = folderFromPath(name);
        if (folder.isDirectory())
        {
            loader->startFolder(folder);
            showLoadProgress();
        }
    }
    songList->table->updateContent();
}

void MainWindow::loadSandboxSongs(const juce::StringArray& paths)
{
    keptThisLoad = 0;
    notOpenedThisLoad.clear();
    loadingSandbox = true;
    if (paths.isEmpty())
    {
        // Nothing to read: no load runs, and files dropped now are added at once.
        loader->cancel();
        loadEnded();
        return;
    }
    loader->startPaths(paths, true);
    showLoadProgress();
}

void MainWindow::songsArrived(std::vector<SongLoader::Outcome>& batch)
{
    mediaStateChanged();  // what Next and Play can do
    for (auto& outcome : batch)
    {
        switch (outcome.kind)
        {
            case SongLoader::Outcome::loaded:
                playlist.append(std::move(outcome.song));
                break;
            case SongLoader::Outcome::absent:
                unavailableSandbox.keep(outcome.song.path, playlist.size());
                ++keptThisLoad;
                break;
            case SongLoader::Outcome::notOpened:
                notOpenedThisLoad.add(outcome.song.path);
                break;
        }
    }
    rowsAppended();
    showLoadProgress();
    playWhenArrived();
    resumeWhenArrived(false);
}

void MainWindow::loadEnded()
{
    // An opened song that never arrived (it no longer opens) is not waited for, nor the
    // song of the last session.
    playWhenArrived();
    resumeWhenArrived(true);
    songToPlay.clear();
    songList->showLoading({});
    // After the load, not beside it: the rows come first, the corrections after.
    scanEstimatedLengths(0);
    reportNotOpened(notOpenedThisLoad);
    notOpenedThisLoad.clear();
    if (loadingSandbox)
        reportSandboxKept(true);
    loadingSandbox = false;
}

void MainWindow::cancelLoad()
{
    if (loader->isRunning())
    {
        loader->cancel();
        if (loadingSandbox)
            reportSandboxKept(false);
    }
    loadingSandbox = false;
    notOpenedThisLoad.clear();
    songList->showLoading({});
}

void MainWindow::scanEstimatedLengths(int fromRow)
{
    juce::StringArray paths;
    for (int i = fromRow; i < playlist.size(); ++i)
        if (playlist[i].lengthEstimated)
            paths.add(playlist.getPath(i));
    lengthScanner->scan(paths, playlist.readers.open);
}

void MainWindow::exactLengthsFound(const LengthScanner::Lengths& lengths)
{
    for (const int row : playlist.setExactLengths(lengths))
    {
        songList->repaintSong(row);
        if (row == displayedSong && engine->isPlaying())
        {
            showSongLength(row);
            positionChanged(row, engine->getPositionSeconds());
            mediaStateChanged();  // the length the desktop shows
        }
    }
}

void MainWindow::reportSandboxKept(bool loadComplete)
{
    // A load cut short has not seen every entry: its count is told by the next whole one.
    int songs = 0;
    if (loadComplete)
    {
        songs = keptThisLoad > keptAtLastLoad ? keptThisLoad : 0;
        keptAtLastLoad = keptThisLoad;
    }
    const int folders = foldersKeptAtStart;
    foldersKeptAtStart = 0;
    reportUnavailable(songs, folders);
}

void MainWindow::showLoadProgress()
{
    if (! loader->isRunning())
    {
        songList->showLoading({});
        return;
    }
    const auto arrived = withThousands(loader->arrivedCount());
    songList->showLoading(loader->listingComplete()
                              ? "Loading " + arrived + " of " + withThousands(loader->listedCount()) + " songs" + juce::String::charToString(0x2026)
                              : "Loading " + arrived + " songs" + juce::String::charToString(0x2026));
}

bool MainWindow::sandboxOnScreen() const
{
    return sourceName == FolderList::sandboxName();
}

juce::StringArray MainWindow::sandboxPaths() const
{
    return sandboxOnScreen() ? playlist.getPaths() : sandboxSongs;
}

juce::StringArray MainWindow::storedSandbox() const
{
    auto all = unavailableSandbox.mergedWith(sandboxPaths());
    if (loadingSandbox)
        all.addArray(loader->pathsNotArrived());
    return all;
}

void MainWindow::addToSandbox(const juce::StringArray& paths)
{
    if (sandboxOnScreen())
        addSongs(paths);
    else
        sandboxSongs.addArray(paths);
}

juce::StringArray MainWindow::addSongsToSandbox(const juce::StringArray& files)
{
    // On screen the rows are the Sandbox: the songs are read once, as any added song is, and
    // those of a load that runs are read when it reaches them.
    if (sandboxOnScreen())
    {
        const int before = playlist.size();
        const bool queued = isLoading();
        addSongs(files);
        juce::StringArray added;
        if (queued)
            for (const auto& given : files)
                added.add(absolutePath(given));
        else
            for (int row = before; row < playlist.size(); ++row)
                added.add(playlist.getPath(row));
        return added;
    }
    juce::StringArray songs, failed;
    for (const auto& given : files)
    {
        const auto path = absolutePath(given);
        Playlist::Song song;
        (Playlist::readSong(path, playlist.readers, song) ? songs : failed).add(path);
    }
    sandboxSongs.addArray(songs);
    if (! failed.isEmpty())
        showAlert("Song Error", notOpenedMessage(failed));
    return songs;
}

bool MainWindow::openFile(const juce::String& path)
{
    const auto added = addSongsToSandbox(juce::StringArray(path));
    if (added.isEmpty())
        return false;
    // Stopped, the song opened is played: from the Sandbox, brought on screen if it is not.
    if (! engine->isPlaying() && songToPlay.isEmpty())
    {
        songToPlay = added[0];
        if (! sandboxOnScreen())
            sourceSelection->listBox->selectRow(0);
        playWhenArrived();
    }
    return true;
}

// The song an Open asked for starts once its row is there (a load may still be reading it).
void MainWindow::playWhenArrived()
{
    if (songToPlay.isEmpty() || ! sandboxOnScreen())
        return;
    if (engine->isPlaying())
    {
        songToPlay.clear();
        return;
    }
    int row = playlist.size();
    while (--row >= 0 && playlist.getPath(row) != songToPlay)
    {
    }
    if (row < 0)
        return;
    songToPlay.clear();
    songList->selectSong(row);
    // Even where the filter hides it: the user asked for this song.
    startPlayback(row);
}

juce::StringArray MainWindow::getSelectedSongPaths() const
{
    juce::StringArray paths;
    const auto selected = songList->getSelectedSongs();
    for (int k = 0; k < selected.size(); ++k)
        paths.add(playlist.getPath(selected[k]));
    return paths;
}

bool MainWindow::isSandboxSelected() const
{
    return sourceSelection != nullptr && sourceSelection->getSelectedSourceName() == FolderList::sandboxName();
}
