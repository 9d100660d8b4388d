#include "player/MainWindow.h"
#include "library/FolderList.h"
#include "library/SongList.h"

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

// Attribute names are matched ignoring case; a missing attribute reads as "".
juce::String pathAttribute(const juce::XmlElement& element)
{
    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (element.getAttributeName(i).equalsIgnoreCase("path"))
            return element.getAttributeValue(i);
    return {};
}
}

juce::File MainWindow::getSettingsFile()
{
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".Vellomarch");
}

void MainWindow::loadSettings()
{
    const auto file = getSettingsFile();
    if (! file.existsAsFile())
        return;

    const auto root = juce::parseXML(file);
    if (root == nullptr)
        return;

    juce::StringArray sandbox, folders;
    if (root->getTagName().equalsIgnoreCase("Vellomarch"))
    {
        for (auto* child : root->getChildIterator())
        {
            if (child->isTextElement())
                continue;
            if (child->getTagName().equalsIgnoreCase("Sandbox"))
                sandbox.add(pathAttribute(*child));
            else if (child->getTagName().equalsIgnoreCase("Folder"))
                folders.add(pathAttribute(*child));
        }
    }

    if (! sandbox.isEmpty())
        songList->filesDropped(sandbox, 0, 0);
    if (! folders.isEmpty())
        sourceSelection->filesDropped(folders, 0, 0);
}

void MainWindow::saveSettings()
{
    const auto file = getSettingsFile();
    // A settings file the user made read-only is left alone, as a failed write would leave it.
    if (isMarkedReadOnly(file))
        return;

    juce::XmlElement root("Vellomarch");
    for (auto& path : sandboxPaths)
        root.createNewChildElement("Sandbox")->setAttribute("path", path);
    if (sourceSelection != nullptr)
        for (auto& path : sourceSelection->folderPaths)
            root.createNewChildElement("Folder")->setAttribute("path", path);

    // Written to a temporary file beside it, flushed to disk, then renamed over it: a failed
    // or interrupted save leaves the previous file whole.
    juce::XmlElement::TextFormat format;
    format.customEncoding = "UTF-8";
    root.writeTo(file, format);
}
