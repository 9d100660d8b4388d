#include "desktop/BusText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>

// Texts as they go out on D-Bus, where sd-bus refuses a string that is not strict UTF-8.
namespace
{
struct TextCase
{
    const char* name;
    std::function<juce::String()> make; // built in the test: JUCE's leak checker runs before gtest frees parameters
    std::string expected;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class BusTextCases : public ::testing::TestWithParam<TextCase> {};

// The bytes kept as they are, UTF-8 or not, as JUCE keeps a file name or tag it was given as UTF-8.
juce::String raw(const char* bytes)
{
    return juce::String(juce::CharPointer_UTF8(bytes), juce::CharPointer_UTF8(bytes + std::strlen(bytes)));
}

TEST_P(BusTextCases, IsValidUtf8WithEveryCharacterKept)
{
    const auto& c = GetParam();
    const auto text = busText(c.make());
    EXPECT_EQ(text, c.expected);
    EXPECT_TRUE(juce::CharPointer_UTF8::isValidString(text.c_str(), (int) text.size()));
}

INSTANTIATE_TEST_SUITE_P(Table, BusTextCases, ::testing::Values(
    TextCase { "ascii", [] { return juce::String("plain"); }, "plain" },
    TextCase { "utf8", [] { return juce::String::fromUTF8("na\xC3\xAFve \xE2\x82\xAC \xF0\x9F\x8E\xB5"); },
               "na\xC3\xAFve \xE2\x82\xAC \xF0\x9F\x8E\xB5" },
    // A Latin-1 tag read as it stands: the same text whether JUCE was given its bytes as UTF-8
    // (kept as they are) or as Latin-1 characters.
    TextCase { "latin1BytesAsUtf8", [] { return raw("caf\xE9"); }, "caf\xC3\xA9" },
    TextCase { "latin1Characters", [] { return juce::String(juce::CharPointer_ASCII("caf\xE9")); }, "caf\xC3\xA9" },
    TextCase { "latin1BytesBeforeUtf8", [] { return raw("\xE9t\xE9 \xC3\xA9t\xC3\xA9"); }, "\xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9" },
    TextCase { "cutSequence", [] { return raw("a\xE2\x82"); }, "a\xC3\xA2\xC2\x82" },
    TextCase { "overlongSlash", [] { return raw("\xC0\xAF"); }, "\xC3\x80\xC2\xAF" },
    TextCase { "encodedSurrogate", [] { return raw("\xED\xA0\x80"); }, "\xC3\xAD\xC2\xA0\xC2\x80" },
    TextCase { "beyondUnicode", [] { return raw("\xF4\x90\x80\x80"); }, "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80" },
    TextCase { "noncharacters", [] { return juce::String::charToString(0xFFFE) + "x" + juce::String::charToString(0xFDD0); },
               "\xEF\xBF\xBDx\xEF\xBF\xBD" },
    TextCase { "empty", [] { return juce::String(); }, "" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TrackNumber, OnlyATextThatIsANumberGivesOne)
{
    const std::pair<const char*, std::optional<int>> cases[] = {
        { "7", 7 }, { " 07 ", 7 }, { "7/12", 7 }, { "12/", 12 }, { "2147483647", 2147483647 },
        { "", std::nullopt }, { "0", std::nullopt }, { "A1", std::nullopt }, { "7a", std::nullopt },
        { "7 8", std::nullopt }, { "-3", std::nullopt }, { "/12", std::nullopt }, { "99999999999", std::nullopt },
    };
    for (auto& [text, number] : cases)
        EXPECT_EQ(trackNumberOf(text), number) << text;
}

TEST(FileUri, PathsGoThereAndBackByteForByte)
{
    const std::pair<juce::String, std::string> cases[] = {
        { "/m/a.wav", "file:///m/a.wav" },
        { "/m/a b#1?%.wav", "file:///m/a%20b%231%3F%25.wav" },
        { juce::String::fromUTF8("/m/\xC3\xA9t\xC3\xA9.flac"), "file:///m/%C3%A9t%C3%A9.flac" },
        { raw("/m/caf\xE9.mp3"), "file:///m/caf%E9.mp3" }, // a file name that is not UTF-8
    };
    for (auto& [path, uri] : cases)
    {
        EXPECT_EQ(fileUri(path), uri);
        const auto back = pathOfFileUri(uri);
        ASSERT_TRUE(back.has_value()) << uri;
        EXPECT_STREQ(back->toRawUTF8(), path.toRawUTF8()) << uri;
    }
}

TEST(FileUri, OnlyLocalFileUrisNameAPath)
{
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        { "file:///m/a.wav", "/m/a.wav" },
        { "FILE:///m/a.wav", "/m/a.wav" },
        { "file://localhost/m/a%2Fb.wav", "/m/a/b.wav" },
        { "file://otherhost/m/a.wav", std::nullopt },
        { "http://host/a.wav", std::nullopt },
        { "/m/a.wav", std::nullopt },
        { "file://", std::nullopt },
        { "file:///m/a%2", std::nullopt },
        { "file:///m/a%zz.wav", std::nullopt },
        { "file:///m/a%00.wav", std::nullopt },
    };
    for (auto& [uri, path] : cases)
    {
        const auto got = pathOfFileUri(uri);
        ASSERT_EQ(got.has_value(), path.has_value()) << uri;
        if (path)
            EXPECT_EQ(got->toStdString(), *path) << uri;
    }
}
}
