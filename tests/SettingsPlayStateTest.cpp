/*
 * Checks the exact text makeSettingsElement writes for the play modes and the resume point, and
 * what parseSettings takes back from such text. Both are called directly on strings and XML
 * elements, so no settings file is involved. The round-trip table goes from values to text, back
 * to values and to the same text again, while the read table starts from hand-written elements.
 * Elements the parser does not take travel through SettingsContents::extras into the next write,
 * so both tables also compare what ended up there.
 */
#include "library/SettingsFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// The play modes and the resume point in the settings file: <PlayModes/> and <Resume/>.
namespace
{
// Leaves out the XML declaration and the line breaks, so that a whole document can be compared
// with one string literal.
juce::String singleLine(const juce::XmlElement& element)
{
    return element.toString(juce::XmlElement::TextFormat().withoutHeader().singleLine());
}

// The unknown elements as they will be written back, one after another.
juce::String keptElements(const SettingsContents& read)
{
    // Shows the children of extras but not its root tag or attributes. An empty result therefore
    // means that the parser took every element it was given.
    juce::String text;
    for (auto* element : read.extras.getChildIterator())
        text << singleLine(*element);
    return text;
}

//==== Written and read back =====================================================
// Plain strings in the tables: JUCE's leak checker runs before gtest frees its parameters.
struct RoundTripCase
{
    // Becomes the last part of the test's name, so it has to be unique within the table and made
    // of letters, digits and underscores, as gtest demands.
    const char* name;
    bool shuffle;
    RepeatMode repeat;
    const char* resumePath; // none when null
    // Without a resume path this value is neither written nor compared, so those rows simply carry
    // 0.
    double seconds;
    const char* written;    // what comes after the Sandbox's one song
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of the struct.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class SettingsPlayStateRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(SettingsPlayStateRoundTrip, IsWrittenAfterTheLoudnessAndReadBackExactly)
{
    const auto& c = GetParam();
    SavedPlayState play { c.shuffle, c.repeat, std::nullopt };
    // The path goes through fromUTF8 because one row holds the two bytes C3 A9, which the plain
    // const char* constructor of juce::String is not meant to take.
    if (c.resumePath != nullptr)
        play.resume = ResumePoint { juce::String::fromUTF8(c.resumePath), c.seconds };
    // A real parse supplies the extras, here the unknown element Later. It shows that the play
    // state is written before the elements carried over.
    const auto read = parseSettings("<Vellomarch><Later/></Vellomarch>");
    // Volume 1.0, automatic loudness, no folders and no window add nothing to the text, so what
    // stands between Sandbox and Later comes from the play state alone.
    const auto text = singleLine(*makeSettingsElement({ "/s" }, {}, read.extras, 1.0, {}, LoudnessMode::automatic, play));
    EXPECT_EQ(text, "<Vellomarch><Sandbox path=\"/s\"/>" + juce::String::fromUTF8(c.written) + "<Later/></Vellomarch>");

    const auto again = parseSettings(text);
    EXPECT_FALSE(again.unreadable);
    EXPECT_EQ(again.shuffle, c.shuffle);
    EXPECT_EQ(again.repeat, c.repeat);
    // A fatal check, so that a point read where none was written does not go on to build a string
    // from the null resumePath below.
    ASSERT_EQ(again.resume.has_value(), c.resumePath != nullptr);
    if (again.resume)
    {
        EXPECT_EQ(again.resume->path, juce::String::fromUTF8(c.resumePath));
        // Compared exactly, not nearly: one third is written as 0.3333333333333333, and those
        // digits have to give back the very same double.
        EXPECT_EQ(again.resume->seconds, c.seconds);
    }
    EXPECT_EQ(keptElements(again), "<Later/>") << "read, not kept aside to be written twice";
    // Writing what was just read has to give the same text. A mode lost on the way, or an element
    // both taken and kept in extras, would show here as a difference.
    EXPECT_EQ(singleLine(*makeSettingsElement(again.sandbox, {}, again.extras, 1.0, {}, LoudnessMode::automatic,
                                              { again.shuffle, again.repeat, again.resume })),
              text);
}

// With both modes at their defaults no PlayModes element appears, but as soon as one differs both
// attributes are written: shuffle alone still gives repeat="off". A resume point at 0 seconds is
// written too, since it still names a song. In the row to escape, the ampersand and the quotes
// become entities and the two UTF-8 bytes become the one character reference &#233;.
INSTANTIATE_TEST_SUITE_P(Table, SettingsPlayStateRoundTrip, ::testing::Values(
    RoundTripCase { "defaultsWriteNothing", false, RepeatMode::off, nullptr, 0, "" },
    RoundTripCase { "shuffle", true, RepeatMode::off, nullptr, 0, "<PlayModes shuffle=\"on\" repeat=\"off\"/>" },
    RoundTripCase { "repeatAll", false, RepeatMode::all, nullptr, 0, "<PlayModes shuffle=\"off\" repeat=\"all\"/>" },
    RoundTripCase { "repeatOne", false, RepeatMode::one, nullptr, 0, "<PlayModes shuffle=\"off\" repeat=\"one\"/>" },
    RoundTripCase { "shuffleAndRepeat", true, RepeatMode::all, nullptr, 0, "<PlayModes shuffle=\"on\" repeat=\"all\"/>" },
    RoundTripCase { "resume", false, RepeatMode::off, "/m/song.mp3", 83.5, "<Resume path=\"/m/song.mp3\" seconds=\"83.5\"/>" },
    RoundTripCase { "resumeAtTheStart", false, RepeatMode::off, "/m/song.mp3", 0.0, "<Resume path=\"/m/song.mp3\" seconds=\"0\"/>" },
    RoundTripCase { "resumeAtAThird", false, RepeatMode::off, "/m/song.mp3", 1.0 / 3.0,
                    "<Resume path=\"/m/song.mp3\" seconds=\"0.3333333333333333\"/>" },
    RoundTripCase { "resumeAPathToEscape", false, RepeatMode::off, "/m/a & b \"\xC3\xA9\".mp3", 7200.25,
                    "<Resume path=\"/m/a &amp; b &quot;&#233;&quot;.mp3\" seconds=\"7200.25\"/>" },
    RoundTripCase { "modesThenResume", true, RepeatMode::one, "/m/song.mp3", 1.5,
                    "<PlayModes shuffle=\"on\" repeat=\"one\"/><Resume path=\"/m/song.mp3\" seconds=\"1.5\"/>" }),
    [](const auto& info) { return std::string(info.param.name); });

// Here volume, loudness, modes, resume point and window all have something to write, which fixes
// their order in full. The empty first list leaves no Sandbox element, so the text begins with the
// Folder.
TEST(SettingsPlayState, StandBetweenTheLoudnessAndTheWindow)
{
    const auto text = singleLine(*makeSettingsElement({}, { "/f" }, juce::XmlElement("Vellomarch"), 0.5,
                                                      juce::Rectangle<int>(1, 2, 3, 4), LoudnessMode::album,
                                                      { true, RepeatMode::all, ResumePoint { "/m/a.mp3", 2.0 } }));
    EXPECT_EQ(text, "<Vellomarch><Folder path=\"/f\"/><Volume value=\"0.5\"/><Loudness mode=\"album\"/>"
                    "<PlayModes shuffle=\"on\" repeat=\"all\"/><Resume path=\"/m/a.mp3\" seconds=\"2\"/>"
                    "<Window x=\"1\" y=\"2\" width=\"3\" height=\"4\"/></Vellomarch>");
}

// What the player hands over is written as a point that reads back: never a time it would
// refuse, never a point without a song.
TEST(SettingsPlayState, AResumePointIsWrittenOnlyAsOneThatReadsBack)
{
    // Everything but the resume point is left at values that write nothing, so the result is the
    // root with at most one Resume element in it.
    const auto written = [](ResumePoint resume) {
        const SavedPlayState play { false, RepeatMode::off, resume };
        return singleLine(*makeSettingsElement({}, {}, juce::XmlElement("Vellomarch"), 1.0, {}, LoudnessMode::automatic, play));
    };
    // All five come out as seconds="0" with the path kept. NaN needs care because every ordered
    // comparison with it is false, so a test for "less than zero" alone would let it through.
    // Negative zero equals zero but must not be written as "-0".
    for (const double seconds : { -5.0, -0.0, std::nan(""), std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity() })
        EXPECT_EQ(written({ "/m/a.mp3", seconds }), "<Vellomarch><Resume path=\"/m/a.mp3\" seconds=\"0\"/></Vellomarch>")
            << seconds;
    // Twelve seconds is a good time, but without a path there is no song to resume, so the whole
    // element is left out and the root closes itself.
    EXPECT_EQ(written({ "", 12.0 }), "<Vellomarch/>");
}

//==== Read from a file ==========================================================
TEST(SettingsPlayState, FilesWithoutThemReadAsBefore)
{
    // Holds other known elements but neither PlayModes nor Resume. Their absence is no error and
    // must not disturb the reading of their neighbours.
    const auto read = parseSettings("<Vellomarch><Sandbox path=\"/a\"/><Volume value=\"0.5\"/><Loudness mode=\"track\"/>"
                                    "<Window x=\"1\" y=\"2\" width=\"3\" height=\"4\"/></Vellomarch>");
    EXPECT_FALSE(read.unreadable);
    EXPECT_FALSE(read.shuffle);
    EXPECT_EQ(read.repeat, RepeatMode::off);
    EXPECT_FALSE(read.resume.has_value());
    EXPECT_EQ(read.sandbox, juce::StringArray("/a"));
    EXPECT_EQ(read.volume, 0.5);
    EXPECT_EQ(read.loudness, LoudnessMode::track);
    EXPECT_TRUE(read.window.has_value());
    // The elements that were read are not also put in extras; if they were, the next save would
    // write them twice.
    EXPECT_EQ(read.extras.getNumChildElements(), 0);

    // A SettingsContents that no parser has filled has to agree with a file that lacks the
    // elements, so both ways of having no play state mean the same.
    const SettingsContents none;
    EXPECT_FALSE(none.shuffle);
    EXPECT_EQ(none.repeat, RepeatMode::off);
    EXPECT_FALSE(none.resume.has_value());
}

struct ReadCase
{
    const char* name;
    const char* elements;
    bool shuffle;
    RepeatMode repeat;
    const char* resumePath; // none when null
    double seconds;
    // Empty when the element was taken. In this table an element is either taken as a whole or
    // kept as a whole.
    const char* kept;       // the unknown elements, as they will be written back
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class SettingsPlayStateRead : public ::testing::TestWithParam<ReadCase> {};

// A value this version does not know leaves the element to a later version: kept whole and
// written back, while the modes stay as they were.
TEST_P(SettingsPlayStateRead, TakesKnownValuesAndKeepsTheRest)
{
    const auto& c = GetParam();
    // The Folder in front shows that a refused element neither marks the file unreadable nor costs
    // the entries around it.
    const auto read = parseSettings(juce::String("<Vellomarch><Folder path=\"/f\"/>") + c.elements + "</Vellomarch>");
    EXPECT_FALSE(read.unreadable);
    EXPECT_EQ(read.folders, juce::StringArray("/f"));
    EXPECT_EQ(read.shuffle, c.shuffle);
    EXPECT_EQ(read.repeat, c.repeat);
    ASSERT_EQ(read.resume.has_value(), c.resumePath != nullptr);
    if (read.resume)
    {
        EXPECT_EQ(read.resume->path, juce::String::fromUTF8(c.resumePath));
        EXPECT_EQ(read.resume->seconds, c.seconds);
    }
    EXPECT_EQ(keptElements(read), c.kept);
}

// Taking an element is all or nothing: in unknownRepeat the valid shuffle="on" is not used either,
// because repeat="forever" is refused. A later known element replaces an earlier one instead of
// merging with it: in theLastOneCounts the second has no shuffle, so shuffle ends up off. A later
// unknown one changes nothing, so the earlier shuffle stays on. Seconds may have blanks around
// them and an exponent (" 2.5e1 " is 25), but must be finite, not negative and free of trailing
// text such as a unit.
INSTANTIATE_TEST_SUITE_P(Table, SettingsPlayStateRead, ::testing::Values(
    ReadCase { "modes", "<PlayModes shuffle=\"on\" repeat=\"all\"/>", true, RepeatMode::all, nullptr, 0, "" },
    ReadCase { "namesAndWordsInAnyCase", "<PLAYMODES Shuffle=\" ON \" REPEAT=\"One\"/>", true, RepeatMode::one, nullptr, 0, "" },
    ReadCase { "onlyShuffle", "<PlayModes shuffle=\"on\"/>", true, RepeatMode::off, nullptr, 0, "" },
    ReadCase { "onlyRepeat", "<PlayModes repeat=\"one\"/>", false, RepeatMode::one, nullptr, 0, "" },
    ReadCase { "emptyValuesAreTheDefaults", "<PlayModes shuffle=\"\" repeat=\"\"/>", false, RepeatMode::off, nullptr, 0, "" },
    ReadCase { "theLastOneCounts", "<PlayModes shuffle=\"on\"/><PlayModes repeat=\"all\"/>", false, RepeatMode::all, nullptr, 0, "" },
    ReadCase { "unknownShuffle", "<PlayModes shuffle=\"yes\" repeat=\"all\"/>", false, RepeatMode::off, nullptr, 0,
               "<PlayModes shuffle=\"yes\" repeat=\"all\"/>" },
    ReadCase { "unknownRepeat", "<PlayModes shuffle=\"on\" repeat=\"forever\"/>", false, RepeatMode::off, nullptr, 0,
               "<PlayModes shuffle=\"on\" repeat=\"forever\"/>" },
    ReadCase { "modesWithChildren", "<PlayModes shuffle=\"on\"><Weights/></PlayModes>", false, RepeatMode::off, nullptr, 0,
               "<PlayModes shuffle=\"on\"><Weights/></PlayModes>" },
    ReadCase { "anUnknownOneAfterAKnownOne", "<PlayModes shuffle=\"on\"/><PlayModes repeat=\"two\"/>", true, RepeatMode::off,
               nullptr, 0, "<PlayModes repeat=\"two\"/>" },
    ReadCase { "resume", "<Resume path=\"/m/a.mp3\" seconds=\"83.5\"/>", false, RepeatMode::off, "/m/a.mp3", 83.5, "" },
    ReadCase { "resumeInAnyCaseWithBlanks", "<RESUME Path=\"/m/a.mp3\" SECONDS=\" 2.5e1 \"/>", false, RepeatMode::off,
               "/m/a.mp3", 25.0, "" },
    ReadCase { "resumeAtZero", "<Resume path=\"/m/a.mp3\" seconds=\"0\"/>", false, RepeatMode::off, "/m/a.mp3", 0.0, "" },
    ReadCase { "negativeSeconds", "<Resume path=\"/m/a.mp3\" seconds=\"-1\"/>", false, RepeatMode::off, nullptr, 0,
               "<Resume path=\"/m/a.mp3\" seconds=\"-1\"/>" },
    ReadCase { "nanSeconds", "<Resume path=\"/m/a.mp3\" seconds=\"nan\"/>", false, RepeatMode::off, nullptr, 0,
               "<Resume path=\"/m/a.mp3\" seconds=\"nan\"/>" },
    ReadCase { "infiniteSeconds", "<Resume path=\"/m/a.mp3\" seconds=\"inf\"/>", false, RepeatMode::off, nullptr, 0,
               "<Resume path=\"/m/a.mp3\" seconds=\"inf\"/>" },
    ReadCase { "secondsTooLargeToHold", "<Resume path=\"/m/a.mp3\" seconds=\"1e999\"/>", false, RepeatMode::off, nullptr, 0,
               "<Resume path=\"/m/a.mp3\" seconds=\"1e999\"/>" },
    ReadCase { "secondsWithAUnit", "<Resume path=\"/m/a.mp3\" seconds=\"12s\"/>", false, RepeatMode::off, nullptr, 0,
               "<Resume path=\"/m/a.mp3\" seconds=\"12s\"/>" },
    ReadCase { "decimalComma", "<Resume path=\"/m/a.mp3\" seconds=\"1,5\"/>", false, RepeatMode::off, nullptr, 0,
               "<Resume path=\"/m/a.mp3\" seconds=\"1,5\"/>" },
    ReadCase { "noSeconds", "<Resume path=\"/m/a.mp3\"/>", false, RepeatMode::off, nullptr, 0, "<Resume path=\"/m/a.mp3\"/>" },
    ReadCase { "noPath", "<Resume seconds=\"3\"/>", false, RepeatMode::off, nullptr, 0, "<Resume seconds=\"3\"/>" },
    ReadCase { "resumeWithChildren", "<Resume path=\"/m/a.mp3\" seconds=\"3\"><Song/></Resume>", false, RepeatMode::off,
               nullptr, 0, "<Resume path=\"/m/a.mp3\" seconds=\"3\"><Song/></Resume>" }),
    [](const auto& info) { return std::string(info.param.name); });

// The save writes its own element and the unknown one after it; the file then reads the same
// again and again.
TEST(SettingsPlayState, AnUnknownElementStaysBesideTheOneTheSaveWrites)
{
    // Both elements are refused, one for its word and one for its negative time, so both go into
    // extras and none of their values into the play state.
    const auto read = parseSettings("<Vellomarch><PlayModes shuffle=\"maybe\"/><Resume path=\"/m/a.mp3\" seconds=\"-2\"/></Vellomarch>");
    const SavedPlayState play { true, RepeatMode::one, ResumePoint { "/m/b.mp3", 4.0 } };
    const auto text = singleLine(*makeSettingsElement({}, {}, read.extras, 1.0, {}, LoudnessMode::automatic, play));
    EXPECT_EQ(text, "<Vellomarch><PlayModes shuffle=\"on\" repeat=\"one\"/><Resume path=\"/m/b.mp3\" seconds=\"4\"/>"
                    "<PlayModes shuffle=\"maybe\"/><Resume path=\"/m/a.mp3\" seconds=\"-2\"/></Vellomarch>");
    // Reading meets the saved pair first and the refused pair after it. As refused elements change
    // no values, the saved ones stand.
    const auto again = parseSettings(text);
    EXPECT_TRUE(again.shuffle);
    EXPECT_EQ(again.repeat, RepeatMode::one);
    ASSERT_TRUE(again.resume.has_value());
    EXPECT_EQ(again.resume->path, "/m/b.mp3");
    EXPECT_EQ(singleLine(*makeSettingsElement({}, {}, again.extras, 1.0, {}, LoudnessMode::automatic,
                                              { again.shuffle, again.repeat, again.resume })),
              text);
}

TEST(SettingsPlayState, AreReadFromAFileCutShort)
{
    // The text breaks off inside a tag. The unreadable flag and the values are independent: the
    // flag is set, yet each element that was complete before the break has been read, so a caller
    // has to look at both.
    const auto read = parseSettings("<Vellomarch><PlayModes shuffle=\"on\" repeat=\"one\"/><Resume path=\"/a\" seconds=\"9\"/>"
                                    "<Sandbox path=\"/a\"/><Sand");
    EXPECT_TRUE(read.unreadable);
    EXPECT_TRUE(read.shuffle);
    EXPECT_EQ(read.repeat, RepeatMode::one);
    ASSERT_TRUE(read.resume.has_value());
    EXPECT_EQ(read.resume->path, "/a");
    EXPECT_EQ(read.resume->seconds, 9.0);
    EXPECT_EQ(read.sandbox, juce::StringArray("/a"));
}
}
