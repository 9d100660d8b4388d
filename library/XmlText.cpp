#include "library/XmlText.h"

#include <expat.h>

#include <cstring>
#include <strings.h>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace
{
// Deeper than any file we write by far, and shallow enough for the stack of the recursive
// copies and deletions of XmlElement.
constexpr int deepestNesting = 200;

// One element being read: its own element, the children completed so far and the text
// since the last child.
struct Open
{
    std::unique_ptr<juce::XmlElement> element;
    std::vector<std::unique_ptr<juce::XmlElement>> children;
    std::string text;
};

// Control characters stand for themselves in paths, and JUCE writes them as references
// ("&#7;") that XML 1.0 forbids and expat refuses. They are read as these private
// characters instead and put back afterwards.
constexpr uint32_t controlStandIn = 0x10FF00;

bool isControlReference(uint32_t c) { return c > 0 && c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D; }

bool isXmlCharacter(uint32_t c)
{
    return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
           || (c >= 0x10000 && c <= 0x10FFFF);
}

// The reference that starts at text[at] ('&'): its length and the text expat gets for it, or
// a length of 0 for an ampersand that starts no reference expat reads.
std::pair<size_t, std::string> referenceAt(const std::string& text, size_t at)
{
    // What files written by JUCE hold, as they are.
    for (const char* plain : { "&amp;", "&quot;", "&lt;", "&gt;", "&apos;" })
        if (text.compare(at, std::strlen(plain), plain) == 0)
            return { std::strlen(plain), plain };
    size_t end = at + 1;
    while (end < text.size() && end - at <= 12 && text[end] != ';' && text[end] != '&' && text[end] != '<')
        ++end;
    if (end >= text.size() || text[end] != ';')
        return { 0, {} };
    const auto name = text.substr(at + 1, end - at - 1);
    if (name.size() > 1 && name[0] == '#')
    {
        const bool hex = name[1] == 'x';
        const auto digits = name.substr(hex ? 2 : 1);
        if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
            return { 0, {} };
        const auto value = std::stoul(digits, nullptr, hex ? 16 : 10);
        if (value > 0x10FFFF)
            return { 0, {} };
        if (isControlReference((uint32_t) value))
            return { end - at + 1, "&#" + std::to_string(controlStandIn + value) + ";" };
        return { isXmlCharacter((uint32_t) value) ? end - at + 1 : 0, text.substr(at, end - at + 1) };
    }
    // The five named ones in any other case, as files written by hand may have them.
    for (const char* known : { "lt", "gt", "amp", "quot", "apos" })
        if (name.size() == std::strlen(known) && strncasecmp(name.c_str(), known, name.size()) == 0)
            return { end - at + 1, "&" + std::string(known) + ";" };
    return { 0, {} };
}

// The text with every ampersand that starts no reference expat reads written as "&amp;", so
// that it reads as itself ("Simon & Garfunkel" in a file edited by hand), and control
// references replaced by their stand-ins. Comments, CDATA and processing instructions are
// copied as they are: an ampersand means nothing there.
std::string withLenientReferences(std::string text)
{
    // Files written by JUCE hold only references expat reads as they are: nothing to rewrite.
    bool rewrite = false;
    for (auto at = text.find('&'); at != std::string::npos && ! rewrite; at = text.find('&', at + 1))
    {
        const auto [length, replacement] = referenceAt(text, at);
        rewrite = length == 0 || text.compare(at, length, replacement) != 0;
    }
    if (! rewrite)
        return text;
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t p = 0; p < text.size();)
    {
        const auto next = text.find_first_of("&<", p);
        if (next == std::string::npos)
        {
            out.append(text, p, std::string::npos);
            break;
        }
        out.append(text, p, next - p);
        p = next;
        if (text[p] == '<')
        {
            size_t stop = p + 1;
            for (const auto& [open, close] : { std::pair<const char*, const char*> { "<!--", "-->" },
                                               { "<![CDATA[", "]]>" }, { "<?", "?>" } })
                if (text.compare(p, std::strlen(open), open) == 0)
                {
                    const auto end = text.find(close, p + std::strlen(open));
                    stop = end == std::string::npos ? text.size() : end + std::strlen(close);
                    break;
                }
            out.append(text, p, stop - p);
            p = stop;
            continue;
        }
        const auto [length, replacement] = referenceAt(text, p);
        out += length == 0 ? std::string("&amp;") : replacement;
        p += length == 0 ? 1 : length;
    }
    return out;
}

// The text expat read, its stand-ins back to the control characters they stand for.
juce::String fromExpat(const char* utf8, size_t size)
{
    auto text = juce::String::fromUTF8(utf8, (int) size);
    // U+10FF00 to U+10FF1F begin F4 8F BC in UTF-8.
    if (std::string_view(utf8, size).find("\xF4\x8F\xBC") == std::string_view::npos)
        return text;
    juce::String restored;
    for (auto c = text.getCharPointer(); ! c.isEmpty();)
    {
        const auto ch = (uint32_t) c.getAndAdvance();
        restored += (juce::juce_wchar) (ch >= controlStandIn && ch < controlStandIn + 0x20 ? ch - controlStandIn : ch);
    }
    return restored;
}

struct Builder
{
    XML_Parser parser = nullptr;
    std::vector<Open> open;
    std::unique_ptr<juce::XmlElement> done;
    bool sawDoctype = false;

    void stop() { XML_StopParser(parser, XML_FALSE); }

    // Tag and attribute names, made once each: a settings file repeats a handful of them.
    std::unordered_map<std::string, juce::String> names;
    const juce::String& nameOf(const char* utf8)
    {
        auto found = names.find(utf8);
        if (found == names.end())
            found = names.emplace(utf8, juce::String::fromUTF8(utf8)).first;
        return found->second;
    }

    // Text between tags goes in as one text element, unless it is only blanks.
    void flushText()
    {
        auto& top = open.back();
        if (top.text.find_first_not_of(" \t\r\n") != std::string::npos)
            top.children.push_back(std::unique_ptr<juce::XmlElement>(
                juce::XmlElement::createTextElement(fromExpat(top.text.data(), top.text.size()))));
        top.text.clear();
    }

    static void start(void* user, const XML_Char* name, const XML_Char** attributes)
    {
        auto& self = *static_cast<Builder*>(user);
        if ((int) self.open.size() >= deepestNesting)
            return self.stop();
        if (! self.open.empty())
            self.flushText();
        auto element = std::make_unique<juce::XmlElement>(self.nameOf(name));
        for (auto* a = attributes; a[0] != nullptr; a += 2)
            element->setAttribute(juce::Identifier(self.nameOf(a[0])), fromExpat(a[1], std::strlen(a[1])));
        self.open.push_back({ std::move(element), {}, {} });
    }

    static void end(void* user, const XML_Char*)
    {
        auto& self = *static_cast<Builder*>(user);
        self.flushText();
        auto closing = std::move(self.open.back());
        self.open.pop_back();
        setChildren(*closing.element, closing.children);
        if (self.open.empty())
            self.done = std::move(closing.element);
        else
            self.open.back().children.push_back(std::move(closing.element));
    }

    static void text(void* user, const XML_Char* s, int length)
    {
        auto& self = *static_cast<Builder*>(user);
        if (! self.open.empty())
            self.open.back().text.append(s, (size_t) length);
    }

    // A DOCTYPE is passed over (the reading is then not whole), the file it names never
    // loaded; one that declares anything of its own is not read past.
    static void doctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int hasInternalSubset)
    {
        auto& self = *static_cast<Builder*>(user);
        self.sawDoctype = true;
        if (hasInternalSubset != 0)
            self.stop();
    }
};
}

XmlReading readXmlText(const juce::String& text)
{
    const auto utf8 = withLenientReferences(text.toStdString());
    // The text is already decoded: whatever encoding its declaration names, it is UTF-8 now.
    XML_Parser parser = XML_ParserCreate("UTF-8");
    if (parser == nullptr)
        return {};
    Builder builder;
    builder.parser = parser;
    XML_SetUserData(parser, &builder);
    XML_SetElementHandler(parser, Builder::start, Builder::end);
    XML_SetCharacterDataHandler(parser, Builder::text);
    XML_SetStartDoctypeDeclHandler(parser, Builder::doctype);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    const bool parsed = XML_Parse(parser, utf8.data(), (int) utf8.size(), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);

    XmlReading reading;
    if (builder.done != nullptr)
    {
        reading.root = std::move(builder.done);
        reading.whole = parsed && ! builder.sawDoctype;
        return reading;
    }
    // Cut short or damaged: the root with the children that were whole.
    if (! builder.open.empty())
    {
        auto& root = builder.open.front();
        setChildren(*root.element, root.children);
        reading.root = std::move(root.element);
    }
    return reading;
}

void setChildren(juce::XmlElement& parent, std::vector<std::unique_ptr<juce::XmlElement>>& children)
{
    jassert(parent.getFirstChildElement() == nullptr);
    for (auto child = children.rbegin(); child != children.rend(); ++child)
        parent.prependChildElement(child->release());
    children.clear();
}
