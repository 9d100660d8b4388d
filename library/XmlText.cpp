#include "library/XmlText.h"

#include <expat.h>

#include <string>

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

struct Builder
{
    XML_Parser parser;
    std::vector<Open> open;
    std::unique_ptr<juce::XmlElement> done;
    bool sawDoctype = false;

    void stop() { XML_StopParser(parser, XML_FALSE); }

    // Text between tags goes in as one text element, unless it is only blanks.
    void flushText()
    {
        auto& top = open.back();
        if (top.text.find_first_not_of(" \t\r\n") != std::string::npos)
            top.children.push_back(std::unique_ptr<juce::XmlElement>(
                juce::XmlElement::createTextElement(juce::String::fromUTF8(top.text.data(), (int) top.text.size()))));
        top.text.clear();
    }

    static void start(void* user, const XML_Char* name, const XML_Char** attributes)
    {
        auto& self = *static_cast<Builder*>(user);
        if ((int) self.open.size() >= deepestNesting)
            return self.stop();
        if (! self.open.empty())
            self.flushText();
        auto element = std::make_unique<juce::XmlElement>(juce::String::fromUTF8(name));
        for (auto* a = attributes; a[0] != nullptr; a += 2)
            element->setAttribute(juce::String::fromUTF8(a[0]), juce::String::fromUTF8(a[1]));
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

    // A DOCTYPE that only names the root is passed over (the reading is then not whole);
    // one that declares entities or points at a file is not read at all.
    static void doctype(void* user, const XML_Char*, const XML_Char* systemId, const XML_Char* publicId,
                        int hasInternalSubset)
    {
        auto& self = *static_cast<Builder*>(user);
        self.sawDoctype = true;
        if (hasInternalSubset != 0 || systemId != nullptr || publicId != nullptr)
            self.stop();
    }
};
}

XmlReading readXmlText(const juce::String& text)
{
    const auto utf8 = text.toStdString();
    // The text is already decoded: whatever encoding its declaration names, it is UTF-8 now.
    XML_Parser parser = XML_ParserCreate("UTF-8");
    if (parser == nullptr)
        return {};
    Builder builder { parser, {}, {}, false };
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
