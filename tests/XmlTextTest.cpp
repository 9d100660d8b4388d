#include "library/XmlText.h"

#include <gtest/gtest.h>

namespace
{
struct XmlCase
{
    const char* name;
    std::string text;
    const char* written; // the element as JUCE writes it on one line; null: not read
};

void PrintTo(const XmlCase& c, std::ostream* os) { *os << c.name; }

class XmlTextTest : public ::testing::TestWithParam<XmlCase> {};

TEST_P(XmlTextTest, ReadsWhatIsWholeAndNothingElse)
{
    const auto& c = GetParam();
    const auto e = parseXmlText(juce::String::fromUTF8(c.text.data(), (int) c.text.size()));
    if (c.written == nullptr)
    {
        EXPECT_EQ(e, nullptr) << e->toString();
        return;
    }
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->toString(juce::XmlElement::TextFormat().withoutHeader().singleLine()), juce::String::fromUTF8(c.written));
}

const std::string deep = [] {
    std::string s;
    for (int i = 0; i < 100000; ++i)
        s += "<a>";
    return s;
}();

INSTANTIATE_TEST_SUITE_P(Table, XmlTextTest, ::testing::Values(
    XmlCase { "DeclarationCommentsAndInstructionsAround",
              "<?xml version=\"1.0\"?>\n<!-- c --><r a='1' b = \"x&amp;y\"/><?pi?>\n", "<r a=\"1\" b=\"x&amp;y\"/>" },
    XmlCase { "TextCdataAndChildrenInOrder",
              "<r>one<!-- c --> two<![CDATA[<raw>]]><c k=\"v\"><?p?>t</c>\n  </r>",
              "<r>one two&lt;raw&gt;<c k=\"v\">t</c></r>" },
    XmlCase { "BlankTextIsDropped", "<r>\n  <c/>\n</r>", "<r><c/></r>" },
    XmlCase { "LineEndsAsXmlReadsThem", "<r>a\r\nb\rc&#13;</r>", "<r>a\nb\nc\r</r>" },
    XmlCase { "ReferencesOfEveryKind", "<r v=\"&LT;&#x41;&#66;&#x1F3B5;&quot;&apos;&gt;\"/>",
              "<r v=\"&lt;AB&#127925;&quot;'&gt;\"/>" },
    XmlCase { "TheFirstOfARepeatedAttributeCounts", "<r a=\"1\" a=\"2\"/>", "<r a=\"1\"/>" },
    XmlCase { "ADoctype", "<!DOCTYPE r [<!ENTITY e \"<c/>\">]><r>&e;</r>", nullptr },
    XmlCase { "AClosingTagOfAnotherName", "<r><c></d></r>", nullptr },
    XmlCase { "CutInAnAttribute", "<r a=\"1", nullptr },
    XmlCase { "CutInACdata", "<r><![CDATA[x", nullptr },
    XmlCase { "CutInAComment", "<r><!-- x", nullptr },
    XmlCase { "AttributesWithoutBlanksBetween", "<r a=\"1\"b=\"2\"/>", nullptr },
    XmlCase { "AnAttributeWithoutQuotes", "<r a=1/>", nullptr },
    XmlCase { "TwoRoots", "<r/><s/>", nullptr },
    XmlCase { "TextAfterTheRoot", "<r/>x", nullptr },
    XmlCase { "NestedDeeperThanTheStackShouldGo", deep, nullptr },
    XmlCase { "Nothing", "", nullptr }),
    [](const auto& info) { return std::string(info.param.name); });
}
