#include "library/XmlText.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Deeper than any file we write by far, and shallow enough for the stack.
constexpr int deepestNesting = 200;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isNameStart(unsigned char c) { return c >= 0x80 || std::isalpha(c) || c == '_' || c == ':'; }

bool isNameChar(unsigned char c) { return isNameStart(c) || std::isdigit(c) || c == '-' || c == '.'; }

void appendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80)
        out += (char) c;
    else if (c < 0x800)
        out += { (char) (0xC0 | c >> 6), (char) (0x80 | (c & 0x3F)) };
    else if (c < 0x10000)
        out += { (char) (0xE0 | c >> 12), (char) (0x80 | ((c >> 6) & 0x3F)), (char) (0x80 | (c & 0x3F)) };
    else
        out += { (char) (0xF0 | c >> 18), (char) (0x80 | ((c >> 12) & 0x3F)), (char) (0x80 | ((c >> 6) & 0x3F)),
                 (char) (0x80 | (c & 0x3F)) };
}

class Reader
{
public:
    explicit Reader(const std::string& text) : s(text) {}

    std::unique_ptr<juce::XmlElement> document()
    {
        if (! skipMisc() || at("<!") || ! at("<"))
            return nullptr;
        auto root = element(0);
        if (root == nullptr || ! skipMisc() || p != s.size())
            return nullptr;
        return root;
    }

private:
    bool at(const char* literal) const { return s.compare(p, std::strlen(literal), literal) == 0; }

    bool skipPast(const char* end)
    {
        const auto found = s.find(end, p);
        if (found == std::string::npos)
            return false;
        p = found + std::strlen(end);
        return true;
    }

    // Blanks, comments and processing instructions; false for one that is not closed.
    bool skipMisc()
    {
        for (;;)
        {
            while (p < s.size() && isBlank(s[p]))
                ++p;
            if (at("<!--"))
            {
                if (! skipPast("-->"))
                    return false;
            }
            else if (at("<?"))
            {
                if (! skipPast("?>"))
                    return false;
            }
            else
                return true;
        }
    }

    bool name(std::string& out)
    {
        if (p >= s.size() || ! isNameStart((unsigned char) s[p]))
            return false;
        const auto start = p;
        while (p < s.size() && isNameChar((unsigned char) s[p]))
            ++p;
        out.assign(s, start, p - start);
        return true;
    }

    // At '&': appends what the reference stands for. An ampersand that starts no reference we
    // know is read as itself, which is what the text shows.
    void reference(std::string& out)
    {
        const auto start = p;
        if (! knownReference(out))
        {
            p = start + 1;
            out += '&';
        }
    }

    bool knownReference(std::string& out)
    {
        const auto semicolon = s.find(';', p);
        if (semicolon == std::string::npos || semicolon - p > 12)
            return false;
        const auto ref = juce::String::fromUTF8(s.data() + p + 1, (int) (semicolon - p - 1)).toLowerCase();
        static const struct { const char* name; char c; } named[] = {
            { "amp", '&' }, { "lt", '<' }, { "gt", '>' }, { "quot", '"' }, { "apos", '\'' }
        };
        for (const auto& n : named)
            if (ref == n.name)
            {
                out += n.c;
                p = semicolon + 1;
                return true;
            }
        if (! ref.startsWithChar('#') || ref.length() < 2)
            return false;
        const bool hex = ref[1] == 'x';
        const auto digits = ref.substring(hex ? 2 : 1);
        if (digits.isEmpty() || digits.length() > 8
            || ! digits.containsOnly(hex ? "0123456789abcdef" : "0123456789"))
            return false;
        const auto code = hex ? (uint32_t) digits.getHexValue64() : (uint32_t) digits.getLargeIntValue();
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))
            return false;
        appendUtf8(out, code);
        p = semicolon + 1;
        return true;
    }

    bool quoted(std::string& out)
    {
        const char quote = p < s.size() ? s[p] : 0;
        if (quote != '"' && quote != '\'')
            return false;
        for (++p; p < s.size() && s[p] != quote;)
        {
            if (s[p] == '&')
                reference(out);
            else
                out += s[p++];
        }
        if (p >= s.size())
            return false;
        ++p;
        return true;
    }

    // An element's children are kept here until it closes, then given to it at once.
    using Children = std::vector<std::unique_ptr<juce::XmlElement>>;

    static void addText(Children& children, std::string& text, bool evenIfBlank)
    {
        const bool blank = text.find_first_not_of(" \t\r\n") == std::string::npos;
        if (evenIfBlank || ! blank)
            children.emplace_back(juce::XmlElement::createTextElement(juce::String::fromUTF8(text.data(), (int) text.size())));
        text.clear();
    }

    // At '<' of a start tag.
    std::unique_ptr<juce::XmlElement> element(int depth)
    {
        if (depth > deepestNesting)
            return nullptr;
        ++p;
        std::string tag;
        if (! name(tag))
            return nullptr;
        auto e = std::make_unique<juce::XmlElement>(juce::String::fromUTF8(tag.data(), (int) tag.size()));

        for (;;)
        {
            const auto before = p;
            while (p < s.size() && isBlank(s[p]))
                ++p;
            if (at("/>"))
            {
                p += 2;
                return e;
            }
            if (at(">"))
            {
                ++p;
                break;
            }
            std::string attribute, value;
            if (p == before || ! name(attribute))
                return nullptr;
            while (p < s.size() && isBlank(s[p]))
                ++p;
            if (! at("="))
                return nullptr;
            ++p;
            while (p < s.size() && isBlank(s[p]))
                ++p;
            if (! quoted(value))
                return nullptr;
            // A repeated attribute: the first one is what a lookup would have found.
            const juce::Identifier id(juce::String::fromUTF8(attribute.data(), (int) attribute.size()));
            if (! e->hasAttribute(id.toString()))
                e->setAttribute(id, juce::String::fromUTF8(value.data(), (int) value.size()));
        }

        std::string text;
        Children children;
        while (p < s.size())
        {
            const char c = s[p];
            if (c == '&')
                reference(text);
            else if (c != '<')
            {
                // Line ends are read as XML reads them: CR LF and a lone CR both become LF.
                ++p;
                text += c == '\r' ? '\n' : c;
                if (c == '\r' && at("\n"))
                    ++p;
            }
            else if (at("</"))
            {
                addText(children, text, false);
                setChildren(*e, children);
                p += 2;
                std::string closing;
                if (! name(closing) || closing != tag)
                    return nullptr;
                while (p < s.size() && isBlank(s[p]))
                    ++p;
                if (! at(">"))
                    return nullptr;
                ++p;
                return e;
            }
            else if (at("<!--") || at("<?"))
            {
                if (! skipPast(at("<!--") ? "-->" : "?>"))
                    return nullptr;
            }
            else if (at("<![CDATA["))
            {
                addText(children, text, false);
                p += 9;
                const auto end = s.find("]]>", p);
                if (end == std::string::npos)
                    return nullptr;
                text.assign(s, p, end - p);
                addText(children, text, true);
                p = end + 3;
            }
            else if (at("<!"))
                return nullptr;
            else
            {
                addText(children, text, false);
                auto child = element(depth + 1);
                if (child == nullptr)
                    return nullptr;
                children.push_back(std::move(child));
            }
        }
        return nullptr;
    }

    const std::string& s;
    size_t p = 0;
};
}

void setChildren(juce::XmlElement& parent, std::vector<std::unique_ptr<juce::XmlElement>>& children)
{
    jassert(parent.getFirstChildElement() == nullptr);
    for (auto child = children.rbegin(); child != children.rend(); ++child)
        parent.prependChildElement(child->release());
    children.clear();
}

std::unique_ptr<juce::XmlElement> parseXmlText(const juce::String& text)
{
    const auto utf8 = text.toStdString();
    return Reader(utf8).document();
}
