#include "support/PlaybackTestSupport.h"
#include "support/TestSupport.h"
#include "views/SongList.h"
#include "player/MainWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

// What the window shows of playback: its buttons, labels, slider and selection, with a fake
// output in place of the sound device, so the test plays the audio thread block by block.
namespace
{
constexpr int block = 512;

enum class State { stopped, playing, paused };

const char* name(State s) { return s == State::stopped ? "Stopped" : s == State::playing ? "Playing" : "Paused"; }

class PlaybackWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MainWindow::getSettingsFile().deleteFile();  // no Sandbox songs from an earlier test
        player = vmtest::makeWindowWithFakeOutput(output);
    }

    // Song files of the given lengths (44100 Hz WAV, song number = index), added through
    // the song list as a drop would add them.
    void addSongs(const std::vector<juce::int64>& lengths)
    {
        player->songList->filesDropped(vmtest::writeNumberedSongs(temp, lengths), 0, 0);
        ASSERT_EQ(player->getNumSongs(), (int) lengths.size());
    }

    // A long song made up while it is read, listed as a file that opens would be.
    void addSyntheticSong(double rate, juce::int64 length)
    {
        auto& playlist = player->getPlaylist();
        const int song = playlist.size();
        const auto name = "synthetic" + juce::String(song) + ".wav";
        playlist.readers = { [name, rate, length, song, others = playlist.readers.open](const juce::String& path) {
            return juce::File(path).getFileName() == name ? new vmtest::SyntheticReader(rate, length, song)
                                                           : others(path);
        }, false };
        player->addSongs({ name });
        ASSERT_EQ(player->getNumSongs(), song + 1);
    }

    void click(juce::Button* button) { player->buttonClicked(button); }

    void expectState(State state)
    {
        SCOPED_TRACE(name(state));
        EXPECT_EQ(player->isPlaying(), state != State::stopped);
        EXPECT_EQ(player->isPaused(), state == State::paused);
        EXPECT_EQ(output->isActive(), state != State::stopped);
        const bool showsPause = state == State::playing;
        EXPECT_EQ(player->playButton->getButtonText(), showsPause ? "Pause" : "Play");
        const auto colour = showsPause ? 0xFFE79500u : 0xFF008000u;
        EXPECT_EQ(player->playButton->findColour(juce::TextButton::buttonColourId).getARGB(), colour);
        EXPECT_EQ(player->playButton->findColour(juce::TextButton::buttonOnColourId).getARGB(), colour);
        EXPECT_EQ(player->stopButton->findColour(juce::TextButton::buttonColourId).getARGB(), 0xFF6363C6u);
        if (state == State::stopped)
        {
            EXPECT_EQ(player->getEngine().getNumOpenReaders(), 0);
            EXPECT_EQ(player->songTitleLabel->getText(), "<No Song>");
            EXPECT_EQ(player->songTimeLabel->getText(), "0:00/0:00");
        }
    }

    // The heading of a row: these songs have no tags, so their title alone.
    juce::String rowTitle(int row) const
    {
        return player->songList->getRow(row).title;
    }

    // Plays blocks, letting the message thread run after each, until the player has stopped.
    void playThrough(int limitBlocks = 2000)
    {
        for (int b = 0; b < limitBlocks && player->isPlaying(); ++b)
        {
            output->render(block);
            vmtest::pumpFor(1);
        }
    }

    vmtest::TempDir temp;
    vmtest::FakeOutput* output = nullptr;
    std::unique_ptr<MainWindow> player;
};

TEST_F(PlaybackWindowTest, ButtonsMoveThroughTheStateTable)
{
    addSongs({ 44100 });
    auto* play = player->playButton;
    auto* stop = player->stopButton;

    const struct { juce::Button* button; State after; } steps[] = {
        { stop, State::stopped },  // Stop while stopped does nothing
        { play, State::playing }, { play, State::paused }, { play, State::playing },
        { play, State::paused },  { stop, State::stopped }, { play, State::playing },
        { stop, State::stopped },
    };
    for (size_t i = 0; i < std::size(steps); ++i)
    {
        SCOPED_TRACE("step " + std::to_string(i));
        click(steps[i].button);
        expectState(steps[i].after);
    }
}

TEST_F(PlaybackWindowTest, PauseHoldsTheTimeLabel)
{
    addSongs({ 44100 * 3 });
    click(player->playButton);
    output->renderBlocks(90, block);
    vmtest::pumpFor(5);
    const auto timeText = player->songTimeLabel->getText();
    EXPECT_EQ(timeText, "0:01/0:03");

    click(player->playButton);
    output->renderBlocks(100, block);
    vmtest::pumpFor(5);
    EXPECT_EQ(player->songTimeLabel->getText(), timeText);
    EXPECT_EQ(player->framesPlayed(), 90 * block);
}

TEST_F(PlaybackWindowTest, PlayWithAnEmptyPlaylistOnlyAlerts)
{
    vmtest::AlertRecorder alerts;
    click(player->playButton);
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_TRUE(alerts.contains("Song Error", "No songs to play."));
    expectState(State::stopped);
}

// Play starts at the selected row; with none, where the last playback left off (the top
// after the playlist played to its end, or when that song is gone).
struct StartCase
{
    const char* name;
    int selectedRow;   // -1: none
    int leftOffAt;     // -1: nothing played before
    bool removeLater;  // rows 3 and on removed after the earlier playback
    int expectedSong;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class PlaybackWindowStartTest : public PlaybackWindowTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(PlaybackWindowStartTest, StartsAtTheSelectedRow)
{
    const auto& c = GetParam();
    addSongs({ 3000, 44100 * 2 + 300, 70000, 5000, 5000 });
    if (c.leftOffAt >= 0)
    {
        player->songList->selectSong(c.leftOffAt);
        click(player->playButton);
        click(player->stopButton);
    }
    player->songList->table->deselectAllRows();
    if (c.removeLater)
    {
        juce::SparseSet<int> later;
        later.addRange({ 3, 5 });
        player->removeSongs(later);
        player->songList->table->updateContent();
    }
    if (c.selectedRow >= 0)
        player->songList->selectSong(c.selectedRow);

    click(player->playButton);
    expectState(State::playing);
    EXPECT_EQ(player->currentSong(), c.expectedSong);
    EXPECT_EQ(player->songList->getSelectedSongIndex(), c.expectedSong);
    EXPECT_EQ(player->songTitleLabel->getText(), rowTitle(c.expectedSong));
    const char* totals[] = { "0:00/0:00", "0:00/0:02", "0:00/0:01" };
    EXPECT_EQ(player->songTimeLabel->getText(), totals[c.expectedSong]);
    EXPECT_EQ(player->songPosition->getValue(), 0.0);
    EXPECT_EQ(juce::File(player->getSongPath(c.expectedSong)).getFileName(),
              juce::String(c.expectedSong + 1) + " - song" + juce::String(c.expectedSong) + ".wav");
}

INSTANTIATE_TEST_SUITE_P(Rows, PlaybackWindowStartTest, ::testing::Values(
    StartCase { "NoSelectionPlaysTheFirstSong", -1, -1, false, 0 },
    StartCase { "NoSelectionAndLastSongGone", -1, 4, true, 0 },
    StartCase { "NoSelectionKeepsWhereItLeftOff", -1, 1, false, 1 },
    StartCase { "SelectedRowWins", 2, 0, false, 2 },
    StartCase { "SelectedFirstRowAfterLaterSong", 0, 2, false, 0 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlaybackWindowTest, DisplayFollowsEachSongChangeAndClearsAtTheEnd)
{
    addSongs({ 1000, 44100 * 3 + 100 });
    click(player->playButton);
    output->renderBlocks(2, block);
    vmtest::pumpFor(5);

    EXPECT_EQ(player->songList->getSelectedSongIndex(), 1);
    EXPECT_EQ(player->songTitleLabel->getText(), rowTitle(1));
    EXPECT_EQ(player->songTimeLabel->getText(), "0:00/0:03");

    playThrough();
    expectState(State::stopped);
    EXPECT_EQ(player->songList->getSelectedSongIndex(), 1) << "the selection stays on the last song";
}

TEST_F(PlaybackWindowTest, TimeLabelAndSliderShowElapsedAndTotal)
{
    addSyntheticSong(44100.0, 187 * 44100);
    click(player->playButton);
    EXPECT_EQ(player->songTimeLabel->getText(), "0:00/3:07");

    while (player->framesPlayed() < 65 * 44100)
        output->render(2048);
    vmtest::pumpFor(20);
    EXPECT_EQ(player->songTimeLabel->getText(), "1:05/3:07");
    EXPECT_NEAR(player->songPosition->getValue(), player->framesPlayed() / 44100.0 / 187.0, 1e-9);
}

struct TotalCase { double seconds; const char* text; };

void PrintTo(const TotalCase& c, std::ostream* os) { *os << c.seconds << " s"; }

class PlaybackWindowTotalTimeTest : public PlaybackWindowTest, public ::testing::WithParamInterface<TotalCase> {};

TEST_P(PlaybackWindowTotalTimeTest, TotalIsMinutesAndTwoDigitSeconds)
{
    addSyntheticSong(8000.0, (juce::int64) (GetParam().seconds * 8000.0));
    click(player->playButton);
    EXPECT_EQ(player->songTimeLabel->getText(), juce::String("0:00") + GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Lengths, PlaybackWindowTotalTimeTest, ::testing::Values(
    TotalCase { 0.5, "/0:00" }, TotalCase { 9.0, "/0:09" }, TotalCase { 59.99, "/0:59" },
    TotalCase { 60.0, "/1:00" }, TotalCase { 600.0, "/10:00" }, TotalCase { 3725.0, "/62:05" }),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(PlaybackWindowTest, SliderSeeksAndTheClockFollows)
{
    addSongs({ 44100 * 4 });
    player->songPosition->setValue(0.7, juce::sendNotificationSync);  // stopped: nothing to seek
    click(player->playButton);
    output->renderBlocks(2, block);
    EXPECT_EQ(player->framesPlayed(), 2 * block);

    player->songPosition->setValue(0.5, juce::sendNotificationSync);
    output->renderBlocks(87, block);  // to the next position report
    vmtest::pumpFor(5);
    EXPECT_EQ(player->framesPlayed(), 2 * 44100 + 87 * block);
    EXPECT_EQ(player->songTimeLabel->getText(), "0:03/0:04");
    EXPECT_NEAR(player->songPosition->getValue(), (2.0 * 44100 + 87 * block) / (4.0 * 44100), 1e-9);
}

class PlaybackWindowDoubleClickTest : public PlaybackWindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PlaybackWindowDoubleClickTest, RestartsAtTheClickedRow)
{
    addSongs({ 30000, 30000, 30000 });
    click(player->playButton);
    output->renderBlocks(3, block);
    if (GetParam())
        click(player->playButton);

    player->songList->selectSong(2);
    player->playSelectedSong();
    expectState(State::playing);
    EXPECT_EQ(player->currentSong(), 2);
    EXPECT_EQ(player->framesPlayed(), 0);
    EXPECT_EQ(player->songTitleLabel->getText(), rowTitle(2));
}

INSTANTIATE_TEST_SUITE_P(WhilePaused, PlaybackWindowDoubleClickTest, ::testing::Bool(),
    [](const auto& info) { return info.param ? std::string("Paused") : std::string("Playing"); });

// A song gone since it was listed: the playlist's alert names it, the others play, and the
// display ends as after any playlist.
TEST_F(PlaybackWindowTest, SongGoneSinceListingIsReportedByName)
{
    addSongs({ 3000, 1100, 2600 });
    const auto gone = player->getSongPath(1);
    ASSERT_TRUE(juce::File(gone).deleteFile());

    vmtest::AlertRecorder alerts;
    click(player->playButton);
    playThrough();
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_TRUE(alerts.contains("Song Error", "Could not load this file type:" + gone));
    expectState(State::stopped);
    EXPECT_EQ(player->songList->getSelectedSongIndex(), 2);
}

// Without a usable ALSA device there is no stream: the player says so at start, once the
// window is up, and each Play tries the device again and says so again; Stop has nothing to
// stop.
TEST(PlaybackWindowNoDevice, AlertsOnOpenAndEachPlay)
{
    vmtest::TempDir temp;
    // ALSA's whole configuration: a default that names a card nobody has, and nothing else,
    // so that machines with sound cards see no device either.
    const auto config = temp.file("alsa.conf");
    config.replaceWithText("pcm.!default { type hw; card 99 }\nctl.!default { type hw; card 99 }\n");
    MainWindow::getSettingsFile().deleteFile();
    setenv("ALSA_CONFIG_PATH", config.getFullPathName().toRawUTF8(), 1);
    vmtest::removeAsoundrc();

    vmtest::AlertRecorder alerts;
    {
        MainWindow player({});
        EXPECT_EQ(alerts.count(), 0) << "shown from inside the window's making";
        ASSERT_EQ(alerts.countAfterPosted(1), 1);
        EXPECT_TRUE(alerts.contains("Audio Error", "Could not open PortAudio stream."));

        const auto song = temp.file("1 - a.wav");
        ASSERT_TRUE(vmtest::writeSong(song, vmtest::AudioKind::wav, 44100.0, 4000, 0));
        player.songList->filesDropped({ song.getFullPathName() }, 0, 0);
        ASSERT_EQ(player.getNumSongs(), 1);

        player.buttonClicked(player.playButton);
        ASSERT_EQ(alerts.countAfterPosted(2), 2);
        EXPECT_EQ(alerts.alerts[1].title, "Audio Error");
        EXPECT_EQ(alerts.alerts[1].message, "Could not open PortAudio stream.");
        EXPECT_FALSE(player.isPlaying());
        EXPECT_EQ(player.playButton->getButtonText(), "Play");
        EXPECT_EQ(player.getEngine().getNumOpenReaders(), 0);

        player.buttonClicked(player.stopButton);
        EXPECT_EQ(alerts.countAfterPosted(2), 2);
    }
    unsetenv("ALSA_CONFIG_PATH");
}
}

// What the desktop's media controls are told follows the window through Play, Next, Pause,
// Previous and the stop after the last song; the cover's file is the one the window shows.
TEST_F(PlaybackWindowTest, DesktopStateFollowsTheTransport)
{
    addSongs({ 44100 * 2, 44100, 44100 });
    juce::Image picture(juce::Image::RGB, 8, 8, true);
    ASSERT_TRUE(vmtest::writeImage(temp.file("Folder.jpg"), picture));

    auto state = player->getMediaState();
    EXPECT_EQ(state.status, PlaybackStatus::stopped);
    EXPECT_TRUE(state.title.isEmpty());
    EXPECT_TRUE(state.canPlay && state.canGoNext);
    EXPECT_FALSE(state.canPause || state.canSeek || state.canGoPrevious);

    player->play();
    state = player->getMediaState();
    EXPECT_EQ(state.status, PlaybackStatus::playing);
    EXPECT_EQ(state.title, rowTitle(0));
    EXPECT_TRUE(state.artist.isEmpty()) << "a file without tags names no artist";
    EXPECT_EQ(state.path, player->getSongPath(0));
    EXPECT_EQ(state.lengthUs, 2000000);
    EXPECT_TRUE(state.canPause && state.canSeek && state.canGoNext && state.canGoPrevious);
    // The cover is looked for off the message thread, and told when found.
    EXPECT_TRUE(vmtest::pumpUntil([&] { return player->getMediaState().coverFile == temp.file("Folder.jpg").getFullPathName(); }))
        << player->getMediaState().coverFile;

    const struct { void (MainWindow::*action)(); PlaybackStatus status; int song; } steps[] = {
        { &MainWindow::next, PlaybackStatus::playing, 1 },
        { &MainWindow::pause, PlaybackStatus::paused, 1 },
        { &MainWindow::next, PlaybackStatus::paused, 2 },
        { &MainWindow::previous, PlaybackStatus::paused, 1 },
        { &MainWindow::play, PlaybackStatus::playing, 1 },
        { &MainWindow::next, PlaybackStatus::playing, 2 },
        { &MainWindow::next, PlaybackStatus::stopped, -1 },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE("to song " + std::to_string(step.song));
        (player.get()->*step.action)();
        output->renderBlocks(2, block);
        vmtest::pumpFor(5);
        state = player->getMediaState();
        EXPECT_EQ(state.status, step.status);
        expectState(step.status == PlaybackStatus::stopped ? State::stopped
                    : step.status == PlaybackStatus::paused ? State::paused : State::playing);
        if (step.song < 0)
            continue;
        EXPECT_EQ(player->songList->getSelectedSongIndex(), step.song);
        EXPECT_EQ(player->songTitleLabel->getText(), rowTitle(step.song));
        EXPECT_EQ(state.title, rowTitle(step.song));
        EXPECT_TRUE(state.artist.isEmpty());
        EXPECT_EQ(state.canGoNext, step.song < 2);
    }
}

// Stopped, Next and Previous move the choice Play starts from.
TEST_F(PlaybackWindowTest, NextAndPreviousWhileStoppedMoveTheSelection)
{
    addSongs({ 1000, 1000, 1000 });
    player->songList->selectSong(0);
    const struct { void (MainWindow::*action)(); int selected; } steps[] = {
        { &MainWindow::previous, 0 }, { &MainWindow::next, 1 }, { &MainWindow::next, 2 },
        { &MainWindow::next, 2 },     { &MainWindow::previous, 1 },
    };
    for (const auto& step : steps)
    {
        (player.get()->*step.action)();
        EXPECT_EQ(player->songList->getSelectedSongIndex(), step.selected);
    }
    expectState(State::stopped);
    player->play();
    EXPECT_EQ(player->currentSong(), 1);
}

// The volume control, the engine and the settings file agree, and the value survives a
// restart; values out of range are held to it.
TEST_F(PlaybackWindowTest, VolumeReachesTheEngineAndSurvivesARestart)
{
    const struct { double asked, held; } cases[] = { { 0.3, 0.3 }, { 1.7, 1.0 }, { -2.0, 0.0 }, { std::nan(""), 0.0 } };
    for (const auto& c : cases)
    {
        player->setVolume(c.asked);
        EXPECT_DOUBLE_EQ(player->volumeSlider->getValue(), c.held) << c.asked;
        EXPECT_NEAR(player->getVolume(), c.held, 1e-6) << c.asked;
    }
    player->volumeSlider->setValue(0.25, juce::sendNotificationSync);
    EXPECT_EQ(player->getVolume(), 0.25);
    EXPECT_EQ(player->getMediaState().volume, 0.25);

    player.reset();
    EXPECT_TRUE(MainWindow::getSettingsFile().loadFileAsString().contains("<Volume value=\"0.25\"/>"));
    player = vmtest::makeWindowWithFakeOutput(output);
    EXPECT_EQ(player->volumeSlider->getValue(), 0.25);
    EXPECT_EQ(player->getVolume(), 0.25);
}
