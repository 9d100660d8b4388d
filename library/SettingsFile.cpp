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
    juce::XmlElement attributesOnly(root);
    attributesOnly.deleteAllChildElements();
    attributesOnly.setTagName("Vellomarch");
    contents.extras = attributesOnly;
}

//==== Reading a file that is cut short ========================================
// A byte scan of the text (UTF-8: all markup is ASCII) that finds where each top-level
// element ends; each one found is then parsed on its own, and the first that does not parse
// is where the damage begins.
using Text = std::string;
constexpr auto npos = Text::npos;

bool startsAt(const Text& s, size_t p, const char* prefix)
{
    return s.compare(p, std::char_traits<char>::length(prefix), prefix) == 0;
}

size_t skipPast(const Text& s, size_t p, const char* terminator)
{
    const size_t found = s.find(terminator, p);
    return found == npos ? npos : found + std::char_traits<char>::length(terminator);
}

// Past the '>' that closes the tag starting at p, or npos. '>' inside a quoted value does not close it.
size_t endOfTag(const Text& s, size_t p)
{
    char quote = 0;
    for (size_t i = p + 1; i < s.size(); ++i)
    {
        const char c = s[i];
        if (quote != 0)
        {
            if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
            quote = c;
        else if (c == '>')
            return i + 1;
    }
    return npos;
}

// Past a comment, processing instruction or CDATA section starting at p; p itself when there
// is none there; npos when it is not closed.
size_t skipMarkup(const Text& s, size_t p)
{
    if (startsAt(s, p, "<!--"))
        return skipPast(s, p + 4, "-->");
    if (startsAt(s, p, "<![CDATA["))
        return skipPast(s, p + 9, "]]>");
    if (startsAt(s, p, "<?"))
        return skipPast(s, p + 2, "?>");
    return p;
}

// Past the end of the complete element whose start tag is at p, or npos.
size_t endOfElement(const Text& s, size_t p)
{
    int depth = 0;
    while (p < s.size())
    {
        if (s[p] != '<')
        {
            p = s.find('<', p);
            if (p == npos)
                return npos;
            continue;
        }
        const size_t past = skipMarkup(s, p);
        if (past != p)
        {
            p = past;
            if (p == npos)
                return npos;
            continue;
        }
        if (startsAt(s, p, "<!"))
            return npos;
        const size_t end = endOfTag(s, p);
        if (end == npos)
            return npos;
        if (s[p + 1] == '/')
        {
            if (--depth <= 0)
                return depth == 0 ? end : npos;
        }
        else if (s[end - 2] != '/')
            ++depth;
        else if (depth == 0)
            return end;
        p = end;
    }
    return npos;
}

std::unique_ptr<juce::XmlElement> parseText(const Text& s, size_t from, size_t to, const Text& suffix = {})
{
    return parseXmlText(juce::String::fromUTF8(s.data() + from, (int) (to - from)) + juce::String::fromUTF8(suffix.c_str()));
}

void recoverCutShort(const juce::String& text, SettingsContents& contents)
{
    const Text s = text.toStdString();
    size_t p = 0;

    // Before the root: blanks, the declaration, comments, a DOCTYPE without internal subset.
    for (;;)
    {
        while (p < s.size() && juce::CharacterFunctions::isWhitespace((juce::juce_wchar) (unsigned char) s[p]))
            ++p;
        const size_t past = skipMarkup(s, p);
        if (past == npos)
            return;
        if (past != p)
        {
            p = past;
            continue;
        }
        if (! startsAt(s, p, "<!"))
            break;
        const size_t end = endOfTag(s, p);
        if (end == npos || s.find('[', p) < end)
            return;
        p = end;
    }

    if (! startsAt(s, p, "<"))
        return;
    size_t nameEnd = p + 1;
    while (nameEnd < s.size() && ! juce::CharacterFunctions::isWhitespace((juce::juce_wchar) (unsigned char) s[nameEnd])
           && s[nameEnd] != '/' && s[nameEnd] != '>')
        ++nameEnd;
    const Text rootName = s.substr(p + 1, nameEnd - p - 1);
    if (! juce::String::fromUTF8(rootName.c_str()).equalsIgnoreCase("Vellomarch"))
        return;
    const size_t rootEnd = endOfTag(s, p);
    if (rootEnd == npos || s[rootEnd - 2] == '/')
        return;
    const auto root = parseText(s, p, rootEnd, "</" + rootName + ">");
    if (root == nullptr)
        return;
    takeRootAttributes(*root, contents);

    for (p = rootEnd; p < s.size();)
    {
        if (s[p] != '<')
        {
            p = s.find('<', p); // text between elements is not read
            continue;
        }
        const size_t past = skipMarkup(s, p);
        if (past != p)
        {
            p = past;
            continue;
        }
        if (startsAt(s, p, "</") || startsAt(s, p, "<!"))
            return;
        const size_t end = endOfElement(s, p);
        if (end == npos)
            return;
        const auto element = parseText(s, p, end);
        if (element == nullptr)
            return;
        takeChild(*element, contents);
        p = end;
    }
}
}

SettingsContents parseSettings(const juce::String& given)
{
    SettingsContents contents;
    // We never write a DOCTYPE, so a file with one is not parsed whole: only its complete
    // entries are recovered, and the file is kept.
    if (auto root = parseXmlText(given))
    {
        if (root->getTagName().equalsIgnoreCase("Vellomarch"))
        {
            takeRootAttributes(*root, contents);
            for (auto* child : root->getChildIterator())
                takeChild(*child, contents);
        }
        else
            contents.unreadable = true; // another program's file: not ours to replace
        return contents;
    }
    contents.unreadable = true;
    recoverCutShort(given, contents);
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
