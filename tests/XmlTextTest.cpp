#include "library/XmlText.h"

#include <gtest/gtest.h>

namespace
{
struct XmlCase
{
    const char* name;
    std::string text;
    const char* written; // the root as JUCE writes it on one line, with what was whole of it; null: none
    bool whole;
};

void PrintTo(const XmlCase& c, std::ostream* os) { *os << c.name; }

class XmlTextTest : public ::testing::TestWithParam<XmlCase> {};

TEST_P(XmlTextTest, ReadsWhatIsWholeAndNothingElse)
{
    const auto& c = GetParam();
    const auto reading = readXmlText(juce::String::fromUTF8(c.text.data(), (int) c.text.size()));
    EXPECT_EQ(reading.whole, c.whole);
    if (c.written == nullptr)
    {
        EXPECT_EQ(reading.root, nullptr) << reading.root->toString();
        return;
    }
    ASSERT_NE(reading.root, nullptr);
    EXPECT_EQ(reading.root->toString(juce::XmlElement::TextFormat().withoutHeader().singleLine()),
              juce::String::fromUTF8(c.written));
}

const std::string deep = [] {
    std::string s;
    for (int i = 0; i < 100000; ++i)
        s += "<a>";
    return s;
}();

INSTANTIATE_TEST_SUITE_P(Table, XmlTextTest, ::testing::Values(
    XmlCase { "DeclarationCommentsAndInstructionsAround",
              "<?xml version=\"1.0\"?>\n<!-- c --><r a='1' b = \"x&amp;y\"/><?pi?>\n", "<r a=\"1\" b=\"x&amp;y\"/>", true },
    XmlCase { "TextCdataAndChildrenInOrder",
              "<r>one<!-- c --> two<![CDATA[<raw>]]><c k=\"v\"><?p?>t</c>\n  </r>",
              "<r>one two&lt;raw&gt;<c k=\"v\">t</c></r>", true },
    XmlCase { "BlankTextIsDropped", "<r>\n  <c/>\n</r>", "<r><c/></r>", true },
    XmlCase { "LineEndsAsXmlReadsThem", "<r>a\r\nb\rc&#13;</r>", "<r>a\nb\nc\r</r>", true },
    XmlCase { "ReferencesOfEveryKind", "<r v=\"&lt;&#x41;&#66;&#x1F3B5;&quot;&apos;&gt;\"/>",
              "<r v=\"&lt;AB&#127925;&quot;'&gt;\"/>", true },
    XmlCase { "ADeclarationOfAnotherEncodingReadsTheTextAsItIs",
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r v=\"\xC3\xA9\"/>", "<r v=\"&#233;\"/>", true },
    // A DOCTYPE that only names the root is passed over; one that declares or loads anything
    // stops the reading before the root.
    XmlCase { "ADoctypeNamingTheRoot", "<!DOCTYPE r><r><c/></r>", "<r><c/></r>", false },
    XmlCase { "ADoctypeDeclaringAnEntity", "<!DOCTYPE r [<!ENTITY e \"<c/>\">]><r>&e;</r>", nullptr, false },
    XmlCase { "ADoctypeNamingAFile", "<!DOCTYPE r SYSTEM \"file:///etc/passwd\"><r><c/>&x;</r>", "<r><c/>&amp;x;</r>", false },
    // Damage keeps the children whole before it.
    XmlCase { "AClosingTagOfAnotherName", "<r><c/><d></e></r>", "<r><c/></r>", false },
    XmlCase { "CutAfterAChild", "<r><c/><d k=\"1\"/><e>", "<r><c/><d k=\"1\"/></r>", false },
    XmlCase { "CutInACdata", "<r><c/><![CDATA[x", "<r><c/></r>", false },
    XmlCase { "CutInAComment", "<r><!-- x", "<r/>", false },
    // What files edited by hand hold: an ampersand that starts no reference reads as itself,
    // a named one in any case as the character; controls come back from JUCE's references.
    XmlCase { "AmpersandsThatStartNoReference", "<r p=\"a & b &#x; &#; &nbsp; &#x110000; &#x100000041; &#65\">&<![CDATA[&amp;]]></r>",
              "<r p=\"a &amp; b &amp;#x; &amp;#; &amp;nbsp; &amp;#x110000; &amp;#x100000041; &amp;#65\">&amp;&amp;amp;</r>",
              true },
    XmlCase { "NamedReferencesInAnyCase", "<r v=\"&LT;&Amp;&QUOT;\"/>", "<r v=\"&lt;&amp;&quot;\"/>", true },
    XmlCase { "ControlCharacterReferences", "<r v=\"a&#7;b&#x1b;c&#13;\"/>", "<r v=\"a&#7;b&#27;c&#13;\"/>", true },
    XmlCase { "TwoRoots", "<r/><s/>", "<r/>", false },
    XmlCase { "TextAfterTheRoot", "<r/>x", "<r/>", false },
    XmlCase { "NestedDeeperThanTheStackShouldGo", deep, "<a/>", false },
    // Nothing of a root.
    XmlCase { "CutInTheRootsAttribute", "<r a=\"1", nullptr, false },
    XmlCase { "ARepeatedAttribute", "<r a=\"1\" a=\"2\"/>", nullptr, false },
    XmlCase { "AttributesWithoutBlanksBetween", "<r a=\"1\"b=\"2\"/>", nullptr, false },
    XmlCase { "AnAttributeWithoutQuotes", "<r a=1/>", nullptr, false },
    XmlCase { "Nothing", "", nullptr, false }),
    [](const auto& info) { return std::string(info.param.name); });
}
