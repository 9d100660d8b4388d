#include "player/MainWindow.h"
#include "views/FolderList.h"
#include "views/SongList.h"
#include "player/Alert.h"

#include <cstdio>
#include <sys/stat.h>

namespace
{
// Marked read-only by its owner. Judged by the mode bits rather than access(), which
// answers yes to root whatever the bits say.
bool isMarkedReadOnly(const juce::File& file)
{
    struct stat info {};
    return stat(file.getFullPathName().toRawUTF8(), &info) == 0 && (info.st_mode & 0222) == 0;
}
}

juce::File MainWindow::getSettingsFile()
{
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".Vellomarch");
}

void MainWindow::loadSettings()
{
    // Another player of this user (started without a session bus to hand its files over)
    // writes the file: this one reads it but never writes over it.
    settingsWritable = settingsLock.acquire(getSettingsFile());
    if (! settingsWritable)
        std::fprintf(stderr, "vellomarch: another player is using %s; this one will not change it\n",
                     getSettingsFile().getFullPathName().toRawUTF8());

    auto stored = readSettings(getSettingsFile());
    settingsFileUnreadable = stored.unreadable;
    settingsExtras = stored.extras;
    windowBounds = stored.window;
    volumeSlider->setValue(stored.volume, juce::sendNotificationSync);
    setLoudness(stored.loudness);
    order.setShuffle(stored.shuffle);
    order.setRepeat(stored.repeat);
    showPlayModes();
    resumePoint = stored.resume;

    // The folders are few and only looked at; the Sandbox's songs are read while the window
    // is up, and what was missing of both is told in one alert when they are all in.
    foldersKeptAtStart = sourceSelection->unavailableFolders.load(stored.folders, isAbsentPath,
        [this](const juce::StringArray& run) {
            if (! run.isEmpty())
                sourceSelection->addFolders(run);
            return sourceSelection->folderPaths.size();
        });
    loadSandboxSongs(stored.sandbox);
}

void MainWindow::saveSettings()
{
    const auto file = getSettingsFile();
    // A settings file the user made read-only is left alone, as a failed write would leave it.
    if (! settingsWritable || isMarkedReadOnly(file))
        return;

    // What did not parse may still be the user's only copy of the lists: it is kept beside
    // the file first, and while no copy can be made it is not replaced.
    if (settingsFileUnreadable && file.existsAsFile() && file.getSize() > 0
        && keepUnreadableFile(file) == juce::File())
    {
        reportSaveFailed(file);
        return;
    }
    settingsFileUnreadable = false;

    juce::StringArray folders;
    if (sourceSelection != nullptr)
        folders = sourceSelection->unavailableFolders.mergedWith(sourceSelection->folderPaths);
    // The window the player sits in, as it is now.
    if (auto* window = getTopLevelComponent(); window != this && window->isOnDesktop())
        windowBounds = window->getBounds();
    const auto root = makeSettingsElement(storedSandbox(), folders, settingsExtras, volumeSlider->getValue(),
                                          windowBounds, loudness, { order.isShuffled(), order.getRepeat(), resumePointNow() });

    // Written to a temporary file beside it, flushed to disk, then renamed over it: a failed
    // or interrupted save leaves the previous file whole.
    juce::XmlElement::TextFormat format;
    format.customEncoding = "UTF-8";
    if (! root->writeTo(file, format))
    {
        reportSaveFailed(file);
        return;
    }
    saveFailureReported = false;
}

juce::String MainWindow::saveFailedMessage(const juce::File& file)
{
    return "The Sandbox and the folders could not be saved to " + file.getFullPathName()
           + " (the disk may be full, or the folder read-only). The file keeps what it held before.";
}

void MainWindow::reportSaveFailed(const juce::File& file)
{
    // Every source switch saves: a disk that stays full is told once, not at each switch.
    if (saveFailureReported)
        return;
    saveFailureReported = true;
    showAlert("Settings Not Saved", saveFailedMessage(file));
}

juce::String MainWindow::unavailableMessage(int songs, int folders)
{
    if (songs <= 0 && folders <= 0)
        return {};
    const auto count = [](int n, const char* one, const char* many) {
        return juce::String(n) + " " + (n == 1 ? one : many);
    };
    juce::String what;
    if (songs > 0)
        what = count(songs, "song", "songs") + " of the Sandbox";
    if (folders > 0)
        what << (what.isEmpty() ? "" : " and ") << count(folders, "folder", "folders");
    const bool one = songs + folders == 1;
    return what + (one ? " is" : " are") + " not available (not on disk, or on a drive that is not connected). "
           + (one ? "It stays in the list and comes back once it can be found."
                 : "They stay in the list and come back once they can be found.");
}

void MainWindow::reportUnavailable(int songs, int folders)
{
    if (songs == 0 && folders == 0)
        return;
    const auto message = unavailableMessage(songs, folders);
    // Posted: at start the window comes up first and the alert over it, so a big list on a
    // drive that is not there does not keep the player hidden behind a question; after a
    // load it comes after the load's other alert.
    juce::Component::SafePointer<MainWindow> self(this);
    juce::MessageManager::callAsync([self, message] {
        if (self != nullptr)
            showAlert("Not Available", message);
    });
}
