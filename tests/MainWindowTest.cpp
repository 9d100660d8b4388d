/*
 * Checks a player window from outside: where its children lie at several sizes, how they are
 * named, worded and coloured, what the window paints behind them, and how a command line is split.
 * Tests that need a window take it from makePlayer in the shared fixture and read the child
 * components directly. The command line tests call a static function and build no window. Expected
 * values are literals, so a deliberate change of layout, text or colour has to be made here as
 * well.
 */
#include "support/TestSupport.h"
#include "player/MainWindow.h"
#include "views/FolderList.h"
#include "views/SongList.h"
#include "cover/AlbumCoverDisplay2.h"

#include <gtest/gtest.h>

namespace
{
// The constructor runs before the test body, so the ALSA settings are written before a test can
// build its window.
struct PlayerFixture : public ::testing::Test
{
    PlayerFixture() { vmtest::writeAsoundrcNull(); }
    std::unique_ptr<MainWindow> makePlayer(const juce::String& commandLine = {})
    {
        return std::make_unique<MainWindow>(commandLine);
    }
};

// A window size and the bounds expected of the children, relative to the window. The rows fill the
// fields by position, so a field added or moved here shifts the meaning of the values in the
// table.
struct LayoutCase
{
    int width, height;
    juce::Rectangle<int> play, stop, title, time, slider, folders, songs, cover, volume, loudness, filter, shuffle, repeat;
};

// PlayerFixture is already a Test, so the parameter comes through WithParamInterface;
// TestWithParam would bring in a second Test base.
class MainWindowLayoutTest : public PlayerFixture, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(MainWindowLayoutTest, ChildrenFollowTheLayoutTable)
{
    const auto& c = GetParam();
    auto player = makePlayer();
    // JUCE lays the children out within this call when the size changes, so the bounds can be read
    // at once. At 800 x 600 nothing changes, and that row checks the layout made during
    // construction.
    player->setSize(c.width, c.height);

    EXPECT_EQ(player->playButton->getBounds(), c.play);
    EXPECT_EQ(player->stopButton->getBounds(), c.stop);
    EXPECT_EQ(player->songTitleLabel->getBounds(), c.title);
    EXPECT_EQ(player->songTimeLabel->getBounds(), c.time);
    EXPECT_EQ(player->songPosition->getBounds(), c.slider);
    EXPECT_EQ(player->sourceSelection->getBounds(), c.folders);
    EXPECT_EQ(player->songList->getBounds(), c.songs);
    EXPECT_EQ(player->albumCover->getBounds(), c.cover);
    EXPECT_EQ(player->volumeSlider->getBounds(), c.volume);
    EXPECT_EQ(player->loudnessButton->getBounds(), c.loudness);
    EXPECT_EQ(player->filterField->getBounds(), c.filter);
    EXPECT_EQ(player->shuffleButton->getBounds(), c.shuffle);
    EXPECT_EQ(player->repeatButton->getBounds(), c.repeat);
}

using R = juce::Rectangle<int>;
// Widths shrink with the window and stop at 0, while positions counted from the right edge do not
// stop. The title is the window's width less 220: 580 at 800, 80 at 300, 0 at 170. The filter is
// the width less 364: 16 at 380, 0 at 300. The shuffle button's x is the width less 190, so 170
// gives -20. The loudness button's y is the height less 31 but at least 72: 569 at 600, 72 at 70.
INSTANTIATE_TEST_SUITE_P(Sizes, MainWindowLayoutTest, ::testing::Values(
    // The initial size.
    LayoutCase { 800, 600, R(2, 2, 62, 62), R(72, 9, 48, 48), R(136, 10, 580, 24), R(138, 32, 102, 24),
                 R(248, 32, 380, 24), R(8, 72, 150, 491), R(168, 102, 624, 491), R(736, 8, 56, 56), R(634, 36, 94, 16), R(8, 569, 150, 24),
                 R(168, 72, 436, 24), R(610, 72, 76, 24), R(692, 72, 100, 24) },
    // The volume takes at most the last 100 px of the position slider's row.
    LayoutCase { 380, 600, R(2, 2, 62, 62), R(72, 9, 48, 48), R(136, 10, 160, 24), R(138, 32, 102, 24),
                 R(248, 32, 0, 24), R(8, 72, 150, 491), R(168, 102, 204, 491), R(316, 8, 56, 56), R(254, 36, 54, 16), R(8, 569, 150, 24),
                 R(168, 72, 16, 24), R(190, 72, 76, 24), R(272, 72, 100, 24) },
    // Narrower than 320: the slider has no width left.
    LayoutCase { 300, 600, R(2, 2, 62, 62), R(72, 9, 48, 48), R(136, 10, 80, 24), R(138, 32, 102, 24),
                 R(248, 32, 0, 24), R(8, 72, 150, 491), R(168, 102, 124, 491), R(236, 8, 56, 56), R(254, 36, 0, 16), R(8, 569, 150, 24),
                 R(168, 72, 0, 24), R(110, 72, 76, 24), R(192, 72, 100, 24) },
    // Narrower than 176 and shorter than 109: every computed size reaches 0; the loudness button
    // stays below the source list's top.
    LayoutCase { 170, 70, R(2, 2, 62, 62), R(72, 9, 48, 48), R(136, 10, 0, 24), R(138, 32, 102, 24),
                 R(248, 32, 0, 24), R(8, 72, 150, 0), R(168, 102, 0, 0), R(106, 8, 56, 56), R(254, 36, 0, 16), R(8, 72, 150, 24),
                 R(168, 72, 0, 24), R(-20, 72, 76, 24), R(62, 72, 100, 24) },
    // Below 64 wide the cover's x goes negative.
    LayoutCase { 40, 79, R(2, 2, 62, 62), R(72, 9, 48, 48), R(136, 10, 0, 24), R(138, 32, 102, 24),
                 R(248, 32, 0, 24), R(8, 72, 150, 0), R(168, 102, 0, 0), R(-24, 8, 56, 56), R(254, 36, 0, 16), R(8, 72, 150, 24),
                 R(168, 72, 0, 24), R(-150, 72, 76, 24), R(-68, 72, 100, 24) }),
    [](const auto& info) { return std::to_string(info.param.width) + "x" + std::to_string(info.param.height); });

struct TokenCase
{
    const char* commandLine;
    std::vector<juce::String> tokens;
};

// Needs no fixture: the tokenizer is static, so neither a window nor an audio setup is involved.
class CommandLineTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(CommandLineTest, SplitsOnlyAtSpaces)
{
    const auto& c = GetParam();
    const auto tokens = MainWindow::tokenizeCommandLine(juce::String::fromUTF8(c.commandLine));
    // Stops the test on a wrong count, since the loop below indexes the expected list by the size
    // of the actual one.
    ASSERT_EQ(tokens.size(), (int) c.tokens.size());
    for (int i = 0; i < tokens.size(); ++i)
        EXPECT_EQ(tokens[i], c.tokens[(size_t) i]) << "token " << i;
}

// Quotes and tabs do not affect the split, so a quoted name with a space becomes two tokens that
// keep their quotes. A leading or doubled space yields an empty token, but a trailing one does
// not: " a.mp3" gives two tokens and "a.mp3 " one. Cases are named by index because the command
// lines hold characters that a test name may not.
INSTANTIATE_TEST_SUITE_P(Table, CommandLineTest, ::testing::Values(
    TokenCase { "", {} },
    TokenCase { "a.mp3", { "a.mp3" } },
    TokenCase { "a.mp3 b.wav", { "a.mp3", "b.wav" } },
    TokenCase { "a.mp3  b.wav", { "a.mp3", "", "b.wav" } },
    TokenCase { "\"My Song.mp3\"", { "\"My", "Song.mp3\"" } },
    TokenCase { "a.mp3 ", { "a.mp3" } },
    TokenCase { " a.mp3", { "", "a.mp3" } },
    TokenCase { "a\tb", { "a\tb" } }),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(PlayerFixture, ChildrenHaveTheirNamesTextsAndColours)
{
    auto player = makePlayer();
    EXPECT_EQ(player->getWidth(), 800);
    EXPECT_EQ(player->getHeight(), 600);

    const std::pair<juce::Component*, const char*> names[] = {
        { player->playButton, "playButton" },         { player->stopButton, "stopButton" },
        { player->songTitleLabel, "songTitleLabel" }, { player->songTimeLabel, "songTimeLabel" },
        { player->songPosition, "songPosition" },     { player->sourceSelection, "sourceSelection" },
        { player->songList, "songList" },             { player->albumCover, "albumCover" },
        { player->volumeSlider, "volumeSlider" },     { player->loudnessButton, "loudnessButton" } };
    for (auto& [component, name] : names)
    {
        // A null child ends the test here, before the lines below use the pointer.
        ASSERT_NE(component, nullptr) << name;
        EXPECT_EQ(component->getName(), name);
        EXPECT_TRUE(component->isVisible()) << name;
        EXPECT_EQ(component->getParentComponent(), player.get()) << name;
    }

    EXPECT_EQ(player->playButton->getButtonText(), "Play");
    EXPECT_EQ(player->loudnessButton->getButtonText(), "Loudness: Automatic");
    // Both colour ids are checked, so the button looks the same whether its toggle state is on or
    // off.
    EXPECT_EQ(player->playButton->findColour(juce::TextButton::buttonColourId).getARGB(), 0xFF008000u);
    EXPECT_EQ(player->playButton->findColour(juce::TextButton::buttonOnColourId).getARGB(), 0xFF008000u);
    EXPECT_EQ(player->stopButton->getButtonText(), "Stop");
    EXPECT_EQ(player->stopButton->findColour(juce::TextButton::buttonColourId).getARGB(), 0xFF6363C6u);
    EXPECT_EQ(player->stopButton->findColour(juce::TextButton::buttonOnColourId).getARGB(), 0xFF6363C6u);

    EXPECT_EQ(player->songTitleLabel->getText(), "<No Song>");
    EXPECT_TRUE(player->songTitleLabel->getFont().isBold());
    EXPECT_FLOAT_EQ(player->songTitleLabel->getFont().getHeight(), 15.0f);
    EXPECT_EQ(player->songTimeLabel->getText(), "0:00/0:00");
    EXPECT_FALSE(player->songTimeLabel->getFont().isBold());
    EXPECT_FLOAT_EQ(player->songTimeLabel->getFont().getHeight(), 15.0f);
    for (auto* label : { player->songTitleLabel, player->songTimeLabel })
    {
        EXPECT_EQ(label->getJustificationType(), juce::Justification::centredLeft);
        EXPECT_FALSE(label->isEditableOnSingleClick());
        EXPECT_FALSE(label->isEditableOnDoubleClick());
        EXPECT_EQ(label->findColour(juce::Label::textColourId), juce::Colours::black);
        // Only the alpha counts here; the colour beneath a fully transparent background may be
        // anything.
        EXPECT_TRUE(label->findColour(juce::Label::backgroundColourId).isTransparent());
    }

    EXPECT_EQ(player->songPosition->getMinimum(), 0.0);
    EXPECT_EQ(player->songPosition->getMaximum(), 1.0);
    // An interval of 0 leaves the slider continuous, without steps between 0 and 1.
    EXPECT_EQ(player->songPosition->getInterval(), 0.0);
    EXPECT_EQ(player->songPosition->getSliderStyle(), juce::Slider::LinearHorizontal);
    EXPECT_EQ(player->songPosition->getTextBoxPosition(), juce::Slider::NoTextBox);
}

TEST_F(PlayerFixture, PaintsTheBackgroundColour)
{
    auto player = makePlayer();
    // The image starts cleared to black, so the colour found later must come from paint.
    juce::Image image(juce::Image::RGB, 800, 600, true);
    {
        juce::Graphics g(image);
        // Calling paint directly draws the window's own background without its children, so the
        // pixel in the middle is not covered by a list. The graphics context ends with its block,
        // before the pixels are read.
        player->paint(g);
    }
    EXPECT_EQ(image.getPixelAt(400, 300).getARGB(), 0xFFEAE2D4u);
    EXPECT_EQ(image.getPixelAt(0, 0).getARGB(), 0xFFEAE2D4u);
}
}
