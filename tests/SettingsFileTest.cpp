/*
 * Tests how settings pass from XML text to lists, volume and window, and back to XML. Parsing
 * yields one contents value, whose extras hold what the reader does not know; the writer takes the
 * lists, volume, window and extras and must lose none of them. A separate object holds the absent
 * entries while the shown list changes, and merges them back at their old places for saving.
 * Damaged text must still give the complete entries before the damage, and raises a flag. The path
 * tests change the working directory, which the whole process shares, and restore it at their end.
 */
#include "support/TestSupport.h"
#include "library/SettingsFile.h"

#include <gtest/gtest.h>

namespace
{
//==== Entries kept in their place ===============================================
// Stored entries in upper case are absent; those starting with "x" are there but refused
// (a file that does not open); the others are shown.
// Plain strings in the tables: JUCE's leak checker runs before gtest frees its parameters.
using Strings = std::vector<std::string>;

// The bytes are decoded explicitly as UTF-8 because a table entry can hold more than ASCII, such
// as the two bytes \xc3\xa9 for one accented letter.
juce::StringArray toArray(const Strings& strings)
{
    juce::StringArray array;
    for (auto& s : strings)
        array.add(juce::String::fromUTF8(s.c_str()));
    return array;
}

// `stored` is the list as the file has it, `shown` what the callback accepts, and `saved` what
// merging must give. `saved` differs from `stored` only by the refused entries.
struct KeptCase
{
    const char* name;
    Strings stored;
    Strings shown;
    Strings saved;
};

class KeptEntriesLoad : public ::testing::TestWithParam<KeptCase> {};

// Loads the stored list behind an entry that is already shown, then merges at once. An absent
// entry must come back between the same neighbours, and a refused one must be gone from both
// results.
TEST_P(KeptEntriesLoad, AbsentEntriesAreSavedWhereTheyStood)
{
    const auto& c = GetParam();
    KeptEntries kept;
    // Starting with one entry shifts each position by one, so a kept entry placed by its index in
    // the file instead of in the shown list would end up in the wrong place.
    juce::StringArray shown { "cmd" }; // a command-line song came first
    // The first callback decides what is absent. An empty string equals its own upper case, so
    // without the isNotEmpty test the "emptyIsNotAbsent" case would count it as absent.
    const int count = kept.load(toArray(c.stored), [](const juce::String& p) { return p.isNotEmpty() && p == p.toUpperCase(); },
                                [&shown](const juce::StringArray& run) {
                                    for (auto& p : run)
                                        if (! p.startsWith("x"))
                                            shown.add(p);
                                    // Returns the length of the whole shown list, "cmd" included,
                                    // and not the length of the run. With refused entries the list
                                    // grows by less than the run, so the caller cannot work out
                                    // the position from the run alone.
                                    return shown.size();
                                });
    juce::StringArray expectedShown { "cmd" };
    expectedShown.addArray(toArray(c.shown));
    EXPECT_EQ(shown, expectedShown);
    // What load returns must agree with the number of entries the object holds afterwards.
    EXPECT_EQ(count, kept.size());
    juce::StringArray expectedSaved { "cmd" };
    expectedSaved.addArray(toArray(c.saved));
    EXPECT_EQ(kept.mergedWith(shown), expectedSaved);
}

// In "refusedAreDropped", a and c are shown, xbad and xworse are refused and B is absent. The
// shown list is a, c, and the merge puts B back between them. In "duplicates" equal strings must
// stay separate entries, so places cannot be found by comparing text.
INSTANTIATE_TEST_SUITE_P(Table, KeptEntriesLoad, ::testing::Values(
    KeptCase { "allThere", { "a", "b" }, { "a", "b" }, { "a", "b" } },
    KeptCase { "allAbsent", { "A", "B", "C" }, {}, { "A", "B", "C" } },
    KeptCase { "interleaved", { "A", "b", "C", "D", "e", "F" }, { "b", "e" }, { "A", "b", "C", "D", "e", "F" } },
    KeptCase { "refusedAreDropped", { "a", "xbad", "B", "xworse", "c" }, { "a", "c" }, { "a", "B", "c" } },
    KeptCase { "refusedBeforeAbsent", { "xbad", "A", "b" }, { "b" }, { "A", "b" } },
    KeptCase { "duplicates", { "A", "a", "A", "a" }, { "a", "a" }, { "A", "a", "A", "a" } },
    KeptCase { "emptyIsNotAbsent", { "", "A" }, { "" }, { "", "A" } }),
    [](const auto& info) { return std::string(info.param.name); });

// Kept entries hold their place relative to the shown ones, so each removal from the shown list
// has to be reported. The steps run on the same two objects, each starting from what the one
// before left.
TEST(KeptEntries, RemovingShownEntriesKeepsTheOthersInOrder)
{
    // Shown a b c d, kept P before b, Q before d, R at the end.
    KeptEntries kept;
    juce::StringArray shown;
    // This table has no empty entry, so the upper-case test alone is enough here. The callback
    // accepts each run whole, and nothing is refused.
    kept.load({ "a", "P", "b", "c", "Q", "d", "R" }, [](const juce::String& p) { return p == p.toUpperCase(); },
              [&shown](const juce::StringArray& run) { shown.addArray(run); return shown.size(); });
    ASSERT_EQ(shown, juce::StringArray("a", "b", "c", "d"));

    // `index` counts in the shown list as it stands when the step begins, not in the stored list
    // or the first shown one. The third step's 0 is a, and the fourth step's 0 is c, which has
    // moved up.
    struct Step { int index; juce::StringArray saved; };
    const Step steps[] = {
        { 1, { "a", "P", "c", "Q", "d", "R" } }, // b: P now stands before c
        { 2, { "a", "P", "c", "Q", "R" } },      // d, the last: Q and R at the end
        { 0, { "P", "c", "Q", "R" } },
        { 0, { "P", "Q", "R" } },
    };
    for (auto& step : steps)
    {
        shown.remove(step.index);
        // The same index goes to both lists. If only the shown list were changed, the kept entries
        // behind it would stay one place too far back: P, Q and R would no longer stand before the
        // right neighbours.
        kept.shownRemoved(step.index);
        EXPECT_EQ(kept.mergedWith(shown), step.saved) << "after removing " << step.index;
    }
    // Adding at the end needs no report to the kept entries. The shown list was empty, with P, Q
    // and R all at its start, so the new entry follows them.
    shown.add("new");
    EXPECT_EQ(kept.mergedWith(shown), juce::StringArray("P", "Q", "R", "new")) << "added songs come after";
}

//==== Reading the file ==========================================================
TEST(SettingsFile, UnknownElementsAndRootAttributesAreKeptAndWrittenAfterTheLists)
{
    // The root is matched in any case and is written back as "Vellomarch". The Window here has
    // only x, so it is no geometry and goes to the extras with its child and its text.
    const auto read = parseSettings("<vellomarch version=\"3\" b='2' version2=\"x\">"
                                    "<Window x=\"1\"><Size w=\"2\"/>text</Window>"
                                    "<Sandbox path=\"/s1\"/><!-- note --><Folder path=\"/f1\"/>"
                                    "<Playlist name=\"a\"/> loose text <Sandbox path=\"/s2\" rating=\"5\"/>"
                                    "<Window x=\"9\"/></vellomarch>");
    EXPECT_FALSE(read.unreadable);
    // Both songs are collected in file order although other elements stand between them. The
    // rating on the second is an attribute of a known element and is not carried over.
    EXPECT_EQ(read.sandbox, juce::StringArray("/s1", "/s2"));
    EXPECT_EQ(read.folders, juce::StringArray("/f1"));

    // The lists come from the arguments, so /s2 disappears and /new appears, while root attributes
    // and unknown elements come from the extras in their old order. The comment and the loose text
    // between elements are not written.
    const auto root = makeSettingsElement({ "/s1", "/new" }, { "/f1" }, read.extras);
    EXPECT_EQ(root->toString(juce::XmlElement::TextFormat().withoutHeader().singleLine()),
              "<Vellomarch version=\"3\" b=\"2\" version2=\"x\">"
              "<Sandbox path=\"/s1\"/><Sandbox path=\"/new\"/><Folder path=\"/f1\"/>"
              "<Window x=\"1\"><Size w=\"2\"/>text</Window><Playlist name=\"a\"/><Window x=\"9\"/></Vellomarch>");
}

TEST(SettingsFile, ProcessingInstructionsBeforeTextDoNotHangTheReader)
{
    // JUCE's own parser never returns from the first of these.
    const auto read = parseSettings("<?xml version=\"1.0\"?><Vellomarch><?pi x?>text<Sandbox path=\"/a&lt;?b?&gt;\"/>"
                                    "<Note><?pi?>n</Note><!-- <?c?> --></Vellomarch>");
    EXPECT_FALSE(read.unreadable);
    // The question marks in the path were written with escaped brackets. They are part of a value,
    // not an instruction, and must survive whatever is done to real instructions.
    EXPECT_EQ(read.sandbox, juce::StringArray("/a<?b?>"));
    EXPECT_EQ(read.extras.getNumChildElements(), 1);
    // Here an instruction is followed by text and then the end of the file. The reader has to
    // return and still give the entry before it.
    EXPECT_EQ(parseSettings("<Vellomarch><Sandbox path=\"/a\"/><?pi?>cut").sandbox, juce::StringArray("/a"));
    // An instruction inside a value of a tag with a malformed attribute name must also let the
    // reader return, here with no entries.
    EXPECT_EQ(parseSettings("<Vellomarch><S a`b=\"<?x?>t\"/>").sandbox, juce::StringArray());
}

// An ampersand that starts no reference reads as itself: an unclosed hexadecimal reference (once
// read past the end of the text, found by the settings fuzzer), an empty one, an unknown name.
TEST(SettingsFile, UnclosedCharacterReferencesAreReadAsText)
{
    EXPECT_EQ(parseSettings("<Vellomarch><Sandbox path=\"/a\"/>&#x").sandbox, juce::StringArray("/a"));
    // The unclosed reference stays as typed, while the complete &#x41; in the next element still
    // becomes A. One bad reference does not turn decoding off for the rest.
    EXPECT_EQ(parseSettings("<Vellomarch><Sandbox path=\"/a&#x;b\"/><Sandbox path=\"/&#x41;\"/></Vellomarch>").sandbox,
              juce::StringArray("/a&#x;b", "/A"));
    // Four forms that must stay text: no digits, a name XML does not define, a number one past the
    // last Unicode code point (0x10FFFF), and a number without its semicolon.
    const auto read = parseSettings("<Vellomarch><Sandbox path=\"/&#;&nbsp;&#x110000;&#65\"/></Vellomarch>");
    EXPECT_FALSE(read.unreadable);
    EXPECT_EQ(read.sandbox, juce::StringArray("/&#;&nbsp;&#x110000;&#65"));
}

// With empty lists, full volume and no window there is nothing to write, so defaults leave no
// elements behind.
TEST(SettingsFile, ANewFileHasAnEmptyRoot)
{
    const auto root = makeSettingsElement({}, {}, SettingsContents().extras);
    EXPECT_EQ(root->toString(juce::XmlElement::TextFormat().withoutHeader().singleLine()), "<Vellomarch/>");
}

//==== The volume ================================================================
TEST(SettingsVolume, AFileWithoutTheElementReadsAsFullVolume)
{
    EXPECT_EQ(parseSettings("<Vellomarch><Sandbox path=\"/a\"/><Window x=\"1\"/></Vellomarch>").volume, 1.0);
    // Contents made without any file have the same volume as a file that lacks the element. The
    // writer relies on this when it leaves full volume out.
    EXPECT_EQ(SettingsContents().volume, 1.0);
}

TEST(SettingsVolume, ASavedVolumeReadsBackExactlyAndIsNoUnknownElement)
{
    const auto read = parseSettings("<Vellomarch><Window x=\"1\"/></Vellomarch>");
    // The comparison below is exact, so the text must carry enough digits for values such as 1/3
    // and 1e-9. 1.0 is the case where no element is written and the default gives the value back.
    for (const double volume : { 0.0, 0.5, 1.0 / 3.0, 0.25, 0.999, 1e-9, 1.0 })
    {
        const auto root = makeSettingsElement({ "/s" }, { "/f" }, read.extras, volume);
        const auto text = root->toString(juce::XmlElement::TextFormat().withoutHeader().singleLine());
        const auto again = parseSettings(text);
        EXPECT_EQ(again.volume, volume) << text;
        EXPECT_EQ(again.sandbox, juce::StringArray("/s"));
        // Volume is read, not kept aside and written a second time.
        EXPECT_EQ(again.extras.toString(juce::XmlElement::TextFormat().withoutHeader().singleLine()),
                  "<Vellomarch><Window x=\"1\"/></Vellomarch>");
        // Writing what was just read must give the same text, so repeated runs neither change the
        // file nor make it grow.
        EXPECT_EQ(makeSettingsElement({ "/s" }, { "/f" }, again.extras, again.volume)->toString(
                      juce::XmlElement::TextFormat().withoutHeader().singleLine()),
                  text);
    }
    // Full volume writes the file as versions before the volume did; a lower one, after the lists.
    EXPECT_EQ(makeSettingsElement({ "/s" }, {}, read.extras, 1.0)->toString(juce::XmlElement::TextFormat().withoutHeader().singleLine()),
              "<Vellomarch><Sandbox path=\"/s\"/><Window x=\"1\"/></Vellomarch>");
    // The volume stands between the lists and the unknown elements.
    EXPECT_EQ(makeSettingsElement({ "/s" }, {}, read.extras, 0.5)->toString(juce::XmlElement::TextFormat().withoutHeader().singleLine()),
              "<Vellomarch><Sandbox path=\"/s\"/><Volume value=\"0.5\"/><Window x=\"1\"/></Vellomarch>");
}

struct VolumeCase
{
    const char* name;
    const char* element;
    double volume;
};

class SettingsVolumeValue : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(SettingsVolumeValue, ReadsAsAGainFromZeroToOne)
{
    const auto& c = GetParam();
    // The Folder after the element shows that an odd volume neither stops the reading nor affects
    // the entries behind it.
    const auto read = parseSettings(juce::String("<Vellomarch>") + c.element + "<Folder path=\"/f\"/></Vellomarch>");
    EXPECT_FALSE(read.unreadable);
    EXPECT_EQ(read.volume, c.volume);
    EXPECT_EQ(read.folders, juce::StringArray("/f"));
    EXPECT_EQ(read.extras.getNumChildElements(), 0) << "the Volume element is not kept as an unknown one";
}

// Finite numbers outside the range are clamped, so 2 gives 1.0 and -0.5 gives 0.0. Text that is
// not wholly a finite number gives the default 1.0 instead: "-inf" does not become 0.0, and
// "0.5dB" is not read as 0.5. 1e999 is too large for a double and falls in this second group.
INSTANTIATE_TEST_SUITE_P(Table, SettingsVolumeValue, ::testing::Values(
    VolumeCase { "half", "<Volume value=\"0.5\"/>", 0.5 },
    VolumeCase { "zero", "<Volume value=\"0\"/>", 0.0 },
    VolumeCase { "blanksAround", "<Volume value=\" 0.25 \"/>", 0.25 },
    VolumeCase { "exponent", "<Volume value=\"2.5e-1\"/>", 0.25 },
    VolumeCase { "namesInAnyCase", "<VOLUME Value=\"0.75\"/>", 0.75 },
    VolumeCase { "theLastOneCounts", "<Volume value=\"0.1\"/><Volume value=\"0.2\"/>", 0.2 },
    VolumeCase { "aboveOneIsClamped", "<Volume value=\"2\"/>", 1.0 },
    VolumeCase { "negativeIsClamped", "<Volume value=\"-0.5\"/>", 0.0 },
    VolumeCase { "empty", "<Volume value=\"\"/>", 1.0 },
    VolumeCase { "noValue", "<Volume/>", 1.0 },
    VolumeCase { "notANumber", "<Volume value=\"loud\"/>", 1.0 },
    VolumeCase { "trailingText", "<Volume value=\"0.5dB\"/>", 1.0 },
    VolumeCase { "decimalComma", "<Volume value=\"0,5\"/>", 1.0 },
    VolumeCase { "nan", "<Volume value=\"nan\"/>", 1.0 },
    VolumeCase { "infinity", "<Volume value=\"-inf\"/>", 1.0 },
    VolumeCase { "tooLargeToHold", "<Volume value=\"1e999\"/>", 1.0 }),
    [](const auto& info) { return std::string(info.param.name); });

// The volume is recovered like the lists when it is complete and stands before the cut.
TEST(SettingsVolume, IsReadFromAFileCutShort)
{
    const auto read = parseSettings("<Vellomarch><Volume value=\"0.3\"/><Sandbox path=\"/a\"/><Sandbox");
    EXPECT_TRUE(read.unreadable);
    EXPECT_EQ(read.volume, 0.3);
    EXPECT_EQ(read.sandbox, juce::StringArray("/a"));
}

// `extras` is the number of unknown elements that must be recovered whole. `text` is a std::string
// so that the table can join it from the shared pieces below.
struct DamageCase
{
    const char* name;
    std::string text;
    Strings sandbox;
    Strings folders;
    int extras;
};

class DamagedSettings : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedSettings, CompleteEntriesBeforeTheDamageAreRecovered)
{
    const auto& c = GetParam();
    const auto read = parseSettings(juce::String::fromUTF8(c.text.c_str()));
    // The flag is expected in each case, even where all entries were recovered, since the caller
    // needs it to know that the file held more or other than what was read.
    EXPECT_TRUE(read.unreadable);
    EXPECT_EQ(read.sandbox, toArray(c.sandbox));
    EXPECT_EQ(read.folders, toArray(c.folders));
    EXPECT_EQ(read.extras.getNumChildElements(), c.extras);
}

// The second song's value holds an escaped "/>" and a quote, so it looks like the end of a tag
// once decoded. Recovery has to find the tag's end in the raw text and decode afterwards.
const std::string entries = "  <Sandbox path=\"/m/one.mp3\"/>\n  <Folder path=\"/m/Jazz\"/>\n"
                            "  <Sandbox path=\"/m/a &amp; b &lt;c&gt; &#233; /&gt; &quot;.mp3\"/>\n";
const Strings recovered { "/m/one.mp3", "/m/a & b <c> \xc3\xa9 /> \".mp3" };

const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<Vellomarch>\n";

// Recovery stops at the first damage: in "garbageInTheMiddle" /b is complete but is not taken. In
// "cutInAnUnknownElement" the closed Window counts as one extra, while the unclosed Playlist is
// dropped with its complete child. In "commentsAndCdataBetween" the "</Note>" inside the CDATA
// does not close the Note, and /s2 is lost because its tag has no end. A DOCTYPE with declarations
// in brackets yields no entries at all, and one without them is passed over.
INSTANTIATE_TEST_SUITE_P(Table, DamagedSettings, ::testing::Values(
    DamageCase { "rootNotClosed", head + entries, recovered, { "/m/Jazz" }, 0 },
    DamageCase { "cutInAValue", head + entries + "  <Sandbox path=\"/m/thr", recovered, { "/m/Jazz" }, 0 },
    DamageCase { "cutInATag", head + entries + "  <Fold", recovered, { "/m/Jazz" }, 0 },
    DamageCase { "cutInAComment", head + entries + "<!-- a no", recovered, { "/m/Jazz" }, 0 },
    DamageCase { "cutAfterTheDeclaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<Vell", {}, {}, 0 },
    DamageCase { "cutInAnUnknownElement",
                 "<Vellomarch><Window x=\"1\"><Size/></Window>" + entries + "<Playlist><Song path=\"/x\"/>",
                 recovered, { "/m/Jazz" }, 1 },
    DamageCase { "aQuotedBracketDoesNotEndATag",
                 "<Vellomarch><Sandbox path='/a>b'/><Sandbox path=\"/c\"/><Sandbox", { "/a>b", "/c" }, {}, 0 },
    DamageCase { "commentsAndCdataBetween",
                 "<!-- hi --><Vellomarch a=\"1\"><!-- <Sandbox path=\"/no\"/> --><Sandbox path=\"/s\"/>"
                 "<Note><![CDATA[</Note>]]></Note><Folder path=\"/f\"/><Sandbox path=\"/s2\"",
                 { "/s" }, { "/f" }, 1 },
    DamageCase { "garbageInTheMiddle", "<Vellomarch><Sandbox path=\"/a\"/><<<>>><Sandbox path=\"/b\"/></Vellomarch>",
                 { "/a" }, {}, 0 },
    DamageCase { "anotherRootTag", "<Settings><Sandbox path=\"/a\"/>", {}, {}, 0 },
    DamageCase { "aDoctypeWithDeclarations", "<!DOCTYPE v [<!ENTITY e \"x\">]><Vellomarch><Sandbox path=\"/a\"/>", {}, {}, 0 },
    // A DOCTYPE is never ours: it could make the parser read another file, or expand an
    // entity into elements. Only the complete entries are taken, none from the DTD.
    DamageCase { "aWholeFileWithADoctype",
                 "<!DOCTYPE Vellomarch SYSTEM \"/etc/passwd\"><Vellomarch><Sandbox path=\"/a\"/>&x;<Folder path=\"/f\"/>"
                 "</Vellomarch>",
                 { "/a" }, { "/f" }, 0 },
    DamageCase { "anEntityThatExpandsToElements",
                 "<!DOCTYPE v [<!ENTITY e \"<Sandbox path='/dtd'/><Folder\">]><Vellomarch><Sandbox path=\"/a\"/>&e;"
                 "</Vellomarch>",
                 {}, {}, 0 },
    DamageCase { "notXmlAtAll", "not xml at all", {}, {}, 0 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsFile, ANulByteCutsTheFileShort)
{
    vmtest::TempDir temp;
    const auto file = temp.file(".Vellomarch");
    const char bytes[] = "<Vellomarch><Sandbox path=\"/a\"/><Folder path=\"/f\"/>\0<Sandbox path=\"/b\"/></Vellomarch>";
    // The explicit size writes the bytes behind the inner NUL too and leaves out only the
    // literal's own terminator. The file on disk therefore holds /b, and reading must stop before
    // it.
    ASSERT_TRUE(file.replaceWithData(bytes, sizeof(bytes) - 1));
    const auto read = readSettings(file);
    EXPECT_TRUE(read.unreadable);
    EXPECT_EQ(read.sandbox, juce::StringArray("/a"));
    EXPECT_EQ(read.folders, juce::StringArray("/f"));
}

TEST(SettingsFile, MissingAndEmptyFilesAreNotUnreadable)
{
    vmtest::TempDir temp;
    const auto file = temp.file(".Vellomarch");
    // The file has not been created yet, as on a first start. That is no damage, so there is
    // nothing to set aside.
    EXPECT_FALSE(readSettings(file).unreadable);
    ASSERT_TRUE(file.create());
    EXPECT_FALSE(readSettings(file).unreadable);
    // Only a byte order mark (JUCE's text decoding read past its end: found by the settings fuzzer).
    ASSERT_TRUE(file.replaceWithData("\xEF\xBB\xBF", 3));
    EXPECT_FALSE(readSettings(file).unreadable);
    // A single blank is content without a root element, so it counts as unreadable, unlike zero
    // bytes or a lone byte order mark.
    ASSERT_TRUE(file.replaceWithText(" "));
    EXPECT_TRUE(readSettings(file).unreadable);
}

// Each round puts different bytes in the same file and sets them aside again, so a copy written
// over an earlier one would show by its content as well as by its name.
TEST(SettingsFile, UnreadableFilesAreCopiedUnderNamesThatAreNeverReused)
{
    vmtest::TempDir temp;
    const auto file = temp.file(".Vellomarch");
    juce::StringArray contents;
    juce::Array<juce::File> copies;
    for (int i = 0; i < 3; ++i)
    {
        // Bytes that are not valid UTF-8 are copied as they are.
        const juce::String text = "<Vellomarch><Sandbox path=\"/m/" + juce::String(i) + "\"/>";
        juce::MemoryBlock bytes(text.toRawUTF8(), text.getNumBytesAsUTF8());
        // The length is given because the third byte is a NUL, at which a length taken from the
        // string would stop.
        bytes.append("\xff\xfe\x00", 3);
        ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
        const auto copy = keepUnreadableFile(file);
        ASSERT_TRUE(copy.existsAsFile());
        EXPECT_EQ(copy.getParentDirectory(), file.getParentDirectory());
        EXPECT_TRUE(copy.getFileName().startsWith(".Vellomarch.unreadable-")) << copy.getFileName();
        EXPECT_FALSE(copies.contains(copy));
        copies.add(copy);

        // All copies so far are read again after each new one. After the third round, copies 0, 1
        // and 2 must still hold their own number.
        for (int k = 0; k <= i; ++k)
        {
            juce::MemoryBlock kept;
            ASSERT_TRUE(copies[k].loadFileAsData(kept));
            const juce::String expected = "<Vellomarch><Sandbox path=\"/m/" + juce::String(k) + "\"/>";
            juce::MemoryBlock expectedBytes(expected.toRawUTF8(), expected.getNumBytesAsUTF8());
            expectedBytes.append("\xff\xfe\x00", 3);
            EXPECT_EQ(kept, expectedBytes) << "copy " << k << " after " << i;
        }
    }
    // With no file to copy, the result is a File that does not exist, which callers can test for.
    EXPECT_FALSE(keepUnreadableFile(temp.file("missing")).exists());
}

//==== Paths =====================================================================
TEST(AbsolutePath, RelativePathsAreResolvedOnceAndOthersKeptExactly)
{
    vmtest::TempDir temp;
    // Relative paths resolve against the working directory, so the test moves into its own folder
    // and keeps the old one to go back to.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE(temp.dir().setAsCurrentWorkingDirectory());
    const auto here = temp.dir().getFullPathName();
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName();

    // A leading "~/" becomes the home folder, but "~nosuchuser-vm" names no user, so it is taken
    // as an ordinary folder name under the working directory.
    const std::pair<juce::String, juce::String> cases[] = {
        { "", "" },
        { "/music/a.mp3", "/music/a.mp3" },
        { "/music/../x/./a b.mp3", "/music/../x/./a b.mp3" }, // absolute: not even normalised
        { "a.mp3", here + "/a.mp3" },
        { "sub/a b.mp3", here + "/sub/a b.mp3" },
        { "./a.mp3", here + "/a.mp3" },
        { "../a.mp3", temp.dir().getParentDirectory().getFullPathName() + "/a.mp3" },
        { "~/a.mp3", home + "/a.mp3" },
        { "~nosuchuser-vm/a.mp3", here + "/~nosuchuser-vm/a.mp3" },
    };
    for (auto& [given, expected] : cases)
    {
        EXPECT_EQ(absolutePath(given), expected) << given;
        // A second pass must change nothing, so a path that has been made absolute keeps its
        // meaning when a later run starts in another folder.
        EXPECT_EQ(absolutePath(absolutePath(given)), expected) << given;
    }

    ASSERT_TRUE(temp.file("there.mp3").create());
    // A bare name is looked up in the working directory, just like the full path on the next line.
    EXPECT_FALSE(isAbsentPath("there.mp3"));
    EXPECT_FALSE(isAbsentPath(temp.path("there.mp3")));
    EXPECT_FALSE(isAbsentPath("")) << "the empty path is not a missing file";
    EXPECT_TRUE(isAbsentPath("gone.mp3"));
    // A missing parent folder makes a path absent too, as with a drive that is not mounted.
    EXPECT_TRUE(isAbsentPath(temp.path("no parent/gone.mp3")));
    previous.setAsCurrentWorkingDirectory();
}
}

//==== The window ================================================================
namespace
{
// `window` without a value means that the element is not accepted as geometry and must come back
// among the unknown elements.
struct WindowCase
{
    const char* name;
    const char* element;
    std::optional<juce::Rectangle<int>> window;
};

// GoogleTest calls this to print a parameter. Without it a struct like this one is shown as raw
// bytes.
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class SettingsWindow : public ::testing::TestWithParam<WindowCase> {};

// A Window element with all four whole numbers is the window's place and size; any other one
// is no geometry, and is kept and written back as an element this version does not know.
TEST_P(SettingsWindow, IsReadOnlyWhenWhole)
{
    const auto& c = GetParam();
    const auto text = juce::String("<Vellomarch><Sandbox path=\"/s\"/>") + c.element + "<Other/></Vellomarch>";
    const auto read = parseSettings(text);
    EXPECT_FALSE(read.unreadable);
    EXPECT_EQ(read.sandbox, juce::StringArray("/s"));
    // This has to be an ASSERT, because the value is dereferenced below when the case expects one.
    ASSERT_EQ(read.window.has_value(), c.window.has_value());
    if (c.window)
        EXPECT_EQ(*read.window, *c.window);
    // All that was read goes back to the writer, so a window that was neither understood nor kept
    // would be missing from the text.
    const auto written = makeSettingsElement(read.sandbox, read.folders, read.extras, read.volume, read.window)
                             ->toString(juce::XmlElement::TextFormat().withoutHeader().singleLine());
    // An accepted window is written from its numbers, so " +5 " comes back as "5" and odd-case
    // names in the usual case. A rejected one must come back just as it was given. "Other" shows
    // that both stand before the next unknown element.
    if (c.window)
        EXPECT_EQ(written, "<Vellomarch><Sandbox path=\"/s\"/><Window x=\"" + juce::String(c.window->getX()) + "\" y=\""
                               + juce::String(c.window->getY()) + "\" width=\"" + juce::String(c.window->getWidth())
                               + "\" height=\"" + juce::String(c.window->getHeight()) + "\"/><Other/></Vellomarch>");
    else
        EXPECT_EQ(written, "<Vellomarch><Sandbox path=\"/s\"/>" + juce::String(c.element) + "<Other/></Vellomarch>");
}

using R = juce::Rectangle<int>;
// x and y may be negative, but width and height must be above zero. 3000000000 does not fit a
// 32-bit int, whose largest value is 2147483647. "withChildren" has four good numbers, yet is kept
// as unknown, since four numbers alone could not give the child back.
INSTANTIATE_TEST_SUITE_P(Table, SettingsWindow, ::testing::Values(
    WindowCase { "whole", "<Window x=\"100\" y=\"80\" width=\"900\" height=\"700\"/>", R(100, 80, 900, 700) },
    WindowCase { "leftOfTheMainScreen", "<Window x=\"-1920\" y=\"-20\" width=\"800\" height=\"600\"/>",
                 R(-1920, -20, 800, 600) },
    WindowCase { "blanksAndPlus", "<Window x=\" +5 \" y=\"6\" width=\"700 \" height=\"500\"/>", R(5, 6, 700, 500) },
    WindowCase { "namesInAnyCase", "<WINDOW X=\"1\" Y=\"2\" Width=\"3\" HEIGHT=\"4\"/>", R(1, 2, 3, 4) },
    WindowCase { "missingHeight", "<Window x=\"1\" y=\"2\" width=\"3\"/>", std::nullopt },
    WindowCase { "zeroWidth", "<Window x=\"1\" y=\"2\" width=\"0\" height=\"4\"/>", std::nullopt },
    WindowCase { "negativeHeight", "<Window x=\"1\" y=\"2\" width=\"3\" height=\"-4\"/>", std::nullopt },
    WindowCase { "fraction", "<Window x=\"1.5\" y=\"2\" width=\"3\" height=\"4\"/>", std::nullopt },
    WindowCase { "trailingText", "<Window x=\"1px\" y=\"2\" width=\"3\" height=\"4\"/>", std::nullopt },
    WindowCase { "signsTwice", "<Window x=\"+-1\" y=\"2\" width=\"3\" height=\"4\"/>", std::nullopt },
    WindowCase { "pastAnyScreen", "<Window x=\"1\" y=\"2\" width=\"3000000000\" height=\"4\"/>", std::nullopt },
    WindowCase { "withChildren", "<Window x=\"1\" y=\"2\" width=\"3\" height=\"4\"><Maximised/></Window>", std::nullopt }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsWindow, TheLastWholeOneCountsAndTheFileWithoutOneHasNone)
{
    EXPECT_FALSE(parseSettings("<Vellomarch><Sandbox path=\"/a\"/></Vellomarch>").window.has_value());
    const auto read = parseSettings("<Vellomarch><Window x=\"1\" y=\"2\" width=\"3\" height=\"4\"/>"
                                    "<Window x=\"5\" y=\"6\" width=\"7\" height=\"8\"/><Window x=\"9\"/></Vellomarch>");
    ASSERT_TRUE(read.window.has_value());
    // The second whole element replaces the first, and the incomplete third does not reset it.
    EXPECT_EQ(*read.window, R(5, 6, 7, 8));
    // Only the third Window is an extra. The first was understood, so it is dropped and not
    // written back beside the newer one.
    EXPECT_EQ(read.extras.getNumChildElements(), 1);
    // Read from a file cut short, as the other entries are.
    const auto cut = parseSettings("<Vellomarch><Window x=\"1\" y=\"2\" width=\"3\" height=\"4\"/><Sandbox path=\"/a\"/><Sand");
    EXPECT_TRUE(cut.unreadable);
    ASSERT_TRUE(cut.window.has_value());
    EXPECT_EQ(*cut.window, R(1, 2, 3, 4));
}

// Written after the volume, before the elements a later version wrote.
TEST(SettingsWindow, IsWrittenAfterTheVolume)
{
    const auto read = parseSettings("<Vellomarch v=\"2\"><Later/></Vellomarch>");
    // Fixes the full order: songs, folders, volume, window, then the extras, with the root's own
    // attribute kept. The negative x must be written with its sign.
    EXPECT_EQ(makeSettingsElement({ "/s" }, { "/f" }, read.extras, 0.5, R(-3, 4, 800, 600))
                  ->toString(juce::XmlElement::TextFormat().withoutHeader().singleLine()),
              "<Vellomarch v=\"2\"><Sandbox path=\"/s\"/><Folder path=\"/f\"/><Volume value=\"0.5\"/>"
              "<Window x=\"-3\" y=\"4\" width=\"800\" height=\"600\"/><Later/></Vellomarch>");
}
}
