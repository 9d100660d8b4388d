#include "library/SettingsFile.h"
#include "library/PlayStateElements.h"
#include "library/SettingsAttribute.h"
#include "library/WindowElement.h"
#include "library/XmlText.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

juce::String absolutePath(const juce::String& path)
{
    if (path.isEmpty() || path.startsWithChar('/'))
        return path;
    // Resolved as opening the path resolves it (getChildFile also expands "~/" and "~user/").
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto resolved = cwd.getChildFile(path).getFullPathName();
    // "~name" for a user who does not exist stays as it was: a file of that name here.
    return resolved.startsWithChar('/') ? resolved : cwd.getFullPathName() + "/" + path;
}

bool isAbsentPath(const juce::String& path)
{
    return path.isNotEmpty() && ! juce::File(absolutePath(path)).exists();
}

//==============================================================================
int KeptEntries::load(const juce::StringArray& stored, const std::function<bool(const juce::String&)>& isAbsent,
                      const std::function<int(const juce::StringArray&)>& add)
{
    // Runs rather than single entries: one table update per run, and each kept entry learns
    // the shown list's length only after what came before it has been taken or refused.
    int kept = 0;
    juce::StringArray run;
    int shown = add(run);
    for (auto& path : stored)
    {
        if (! isAbsent(path))
        {
            run.add(path);
            continue;
        }
        if (! run.isEmpty())
        {
            shown = add(run);
            run.clear();
        }
        entries.push_back({ shown, path });
        ++kept;
    }
    if (! run.isEmpty())
        add(run);
    return kept;
}

void KeptEntries::shownRemoved(int index)
{
    for (auto& entry : entries)
        if (entry.before > index)
            --entry.before;
}

juce::StringArray KeptEntries::mergedWith(const juce::StringArray& shown) const
{
    juce::StringArray all;
    all.ensureStorageAllocated(shown.size() + (int) entries.size());
    auto next = entries.begin();
    for (int i = 0; i < shown.size(); ++i)
    {
        for (; next != entries.end() && next->before <= i; ++next)
            all.add(next->path);
        all.add(shown[i]);
    }
    for (; next != entries.end(); ++next)
        all.add(next->path);
    return all;
}

//==============================================================================
namespace
{
juce::String pathAttribute(const juce::XmlElement& element) { return settingsAttribute(element, "path"); }

// Anything but a number is full volume.
double volumeValue(const juce::String& text)
{
    const auto value = settingsNumber(text);
    return value ? std::clamp(*value, 0.0, 1.0) : 1.0;
}

void takeChild(const juce::XmlElement& child, SettingsContents& contents)
{
    if (child.isTextElement())
        return;
    if (child.getTagName().equalsIgnoreCase("Sandbox"))
        contents.sandbox.add(pathAttribute(child));
    else if (child.getTagName().equalsIgnoreCase("Folder"))
        contents.folders.add(pathAttribute(child));
    else if (child.getTagName().equalsIgnoreCase("Volume"))
        contents.volume = volumeValue(settingsAttribute(child, "value"));
    else if (const auto mode = child.getTagName().equalsIgnoreCase("Loudness")
                                   ? loudnessModeNamed(settingsAttribute(child, "mode"))
                                   : std::nullopt)
        contents.loudness = *mode;
    else if (const auto modes = readPlayModesElement(child))
    {
        contents.shuffle = modes->shuffle;
        contents.repeat = modes->repeat;
    }
    else if (auto resume = readResumeElement(child))
        contents.resume = std::move(resume);
    else if (const auto window = readWindowElement(child))
        contents.window = window;
    else
        contents.extras.addChildElement(new juce::XmlElement(child));
}

void takeRootAttributes(const juce::XmlElement& root, SettingsContents& contents)
{
    for (int i = 0; i < root.getNumAttributes(); ++i)
        contents.extras.setAttribute(root.getAttributeName(i), root.getAttributeValue(i));
}
}

SettingsContents parseSettings(const juce::String& given)
{
    SettingsContents contents;
    // A file cut short or damaged (or with a DOCTYPE, which we never write) is not read
    // whole: the entries complete before the damage are taken, and the file is kept.
    const auto reading = readXmlText(given);
    contents.unreadable = ! reading.whole;
    if (reading.root == nullptr)
        return contents;
    if (! reading.root->getTagName().equalsIgnoreCase("Vellomarch"))
    {
        contents.unreadable = true; // another program's file: not ours to replace
        return contents;
    }
    takeRootAttributes(*reading.root, contents);
    for (auto* child : reading.root->getChildIterator())
        takeChild(*child, contents);
    return contents;
}

SettingsContents readSettings(const juce::File& file)
{
    if (! file.existsAsFile())
        return {};
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData(bytes))
    {
        SettingsContents contents;
        contents.unreadable = true;
        return contents;
    }
    // Nothing in it to lose. (JUCE reads past the end of a text that is only a UTF-8 byte
    // order mark, so that one is not handed to it.)
    if (bytes.isEmpty() || (bytes.getSize() == 3 && std::memcmp(bytes.getData(), "\xEF\xBB\xBF", 3) == 0))
        return {};
    return parseSettings(juce::String::createStringFromData(bytes.getData(), (int) bytes.getSize()));
}

std::unique_ptr<juce::XmlElement> makeSettingsElement(const juce::StringArray& sandbox, const juce::StringArray& folders,
                                                      const juce::XmlElement& extras, double volume,
                                                      std::optional<juce::Rectangle<int>> window,
                                                      LoudnessMode loudness, const SavedPlayState& play)
{
    // The root's attributes copied whole, as they were read: none merged or reordered.
    auto root = std::make_unique<juce::XmlElement>(extras);
    root->deleteAllChildElements();
    root->setTagName("Vellomarch");
    std::vector<std::unique_ptr<juce::XmlElement>> children;
    const auto add = [&children](const char* tag, const char* attribute, const juce::String& value) {
        children.push_back(std::make_unique<juce::XmlElement>(tag));
        children.back()->setAttribute(attribute, value);
    };
    for (auto& path : sandbox)
        add("Sandbox", "path", path);
    for (auto& path : folders)
        add("Folder", "path", path);
    volume = std::isnan(volume) ? 1.0 : std::clamp(volume, 0.0, 1.0);
    if (volume < 1.0)
        add("Volume", "value", settingsNumberText(volume));
    if (loudness != LoudnessMode::automatic)
        add("Loudness", "mode", loudnessModeName(loudness));
    if (auto modes = makePlayModesElement(play.shuffle, play.repeat))
        children.push_back(std::move(modes));
    if (auto resume = play.resume ? makeResumeElement(*play.resume) : nullptr)
        children.push_back(std::move(resume));
    if (window)
        children.push_back(makeWindowElement(*window));
    for (auto* element : extras.getChildIterator())
        children.push_back(std::make_unique<juce::XmlElement>(*element));
    setChildren(*root, children);
    return root;
}

juce::File keepUnreadableFile(const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData(bytes))
        return {};

    const auto stamp = juce::Time::getCurrentTime().formatted("%Y%m%d-%H%M%S");
    for (int n = 1; n <= 1000; ++n)
    {
        const auto copy = file.getSiblingFile(file.getFileName() + ".unreadable-" + stamp
                                              + (n > 1 ? "-" + juce::String(n) : juce::String()));
        // O_EXCL: a copy kept by an earlier run is never written over.
        const int fd = ::open(copy.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;
            return {};
        }
        auto* data = static_cast<const char*>(bytes.getData());
        size_t left = bytes.getSize();
        bool ok = true;
        while (ok && left > 0)
        {
            const ssize_t written = ::write(fd, data, left);
            if (written < 0 && errno == EINTR)
                continue;
            ok = written > 0;
            if (ok)
            {
                data += written;
                left -= (size_t) written;
            }
        }
        ok = ::fsync(fd) == 0 && ok;
        ok = ::close(fd) == 0 && ok;
        if (ok)
            return copy;
        ::unlink(copy.getFullPathName().toRawUTF8());
        return {};
    }
    return {};
}
