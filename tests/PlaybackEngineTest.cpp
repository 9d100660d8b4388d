/*
 * Checks playback logic at the granularity of single audio blocks. A test builds a player, adds
 * songs, clicks buttons through their handlers, pulls audio with renderBlocks and lets queued
 * messages run with pumpFor; alternating the last two sets how far the message thread lags. The
 * fixture keeps the decoded samples of the songs it added, and output is compared with them frame
 * for frame. Player first, then songs, then Play is the usual order, because Start fills the
 * reader slots from the rows present at that moment. The final test stands apart and uses a real
 * stream on a device that cannot open.
 */
#include "support/AllocationCounter.h"
#include "support/PlaybackTestSupport.h"
#include "support/TestSupport.h"
#include "cover/AlbumCoverDisplay2.h"
#include "library/SongList.h"
#include "player/MainWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>

// The engine driven block by block: the player's stream is swapped for one without a
// callback, so the test itself plays the audio thread and decides when the message
// thread gets to run.
namespace
{
using vmtest::RecordingPlayer;
// Frames per rendered block; a frame is two interleaved samples. Numbers in the tests depend on
// it, such as the 87 blocks between time updates, so changing it means working those out again.
constexpr int block = 512;

// Paused is a form of playing: expectState wants the playing flag and the paused flag both set,
// and the stream still active.
enum class State { stopped, playing, paused };

const char* name(State s) { return s == State::stopped ? "Stopped" : s == State::playing ? "Playing" : "Paused"; }

// Holds what the engine tests share: the temporary directory the songs live in and their decoded
// samples. Helpers that use ASSERT return void, and a failed ASSERT leaves only the helper, so the
// calling test carries on.
class PlaybackEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to happen before a player exists, because the MainWindow constructor already tries
        // to open the audio stream.
        vmtest::writeAsoundrcNull();
        MainWindow::getSettingsFile().deleteFile();  // no Sandbox songs from an earlier test
    }

    std::unique_ptr<RecordingPlayer> makePlayer()
    {
        auto player = std::make_unique<RecordingPlayer>();
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value. The caller owns the player and gets it even when this check fails.
        EXPECT_TRUE(vmtest::useManualStream(*player));
        return player;
    }

    // Song files of the given lengths (44100 Hz WAV, song number = index), added through
    // the song list as a drop would add them.
    void addSongs(MainWindow& player, const std::vector<juce::int64>& lengths)
    {
        // Expects a player with no songs yet: the row count is compared with this call's lengths
        // alone, and the samples are appended to the songs member without clearing it.
        juce::StringArray paths;
        for (size_t i = 0; i < lengths.size(); ++i)
        {
            // Index 0 gives "1 - song0.wav", index 1 gives "2 - song1.wav": the leading number
            // counts from one, the name from zero.
            const auto file = temp.file(juce::String((int) i + 1) + " - song" + juce::String((int) i) + ".wav");
            EXPECT_TRUE(vmtest::writeSong(file, vmtest::AudioKind::wav, 44100.0, lengths[i], (int) i));
            paths.add(file.getFullPathName());
        }
        player.songList->filesDropped(paths, 0, 0);
        ASSERT_EQ(player.getNumSongs(), (int) lengths.size());
        for (int i = 0; i < player.getNumSongs(); ++i)
        {
            // Decoded in the order of the player's own rows, so that songs[i] belongs to row i
            // even if the list ordered the files differently from the dropped paths.
            std::unique_ptr<juce::AudioFormatReader> reader(createReaderForFile(player.songPaths[i]));
            songs.push_back(vmtest::decodeInterleaved(*reader));
        }
    }

    // A long song made up while it is read, listed as a file that opens would be.
    static void addSyntheticSong(MainWindow& player, double rate, juce::int64 length)
    {
        // The row the song will get serves as its signal number and makes its name unique within
        // the player.
        const int song = player.getNumSongs();
        const auto name = "synthetic" + juce::String(song) + ".wav";
        // Wraps the current opener instead of replacing it: this one name yields a generated
        // reader, and other paths go on to the opener captured before, so several synthetic songs
        // and real files can share a player. It is installed before addSongs so that the name can
        // already be opened when the row is added. No samples go into the songs member, so
        // expectSongsInOrder cannot check such a song.
        player.openReader = [name, rate, length, song, others = player.openReader](const juce::String& path) {
            return juce::File(path).getFileName() == name ? new vmtest::SyntheticReader(rate, length, song)
                                                           : others(path);
        };
        player.addSongs({ name });
        ASSERT_EQ(player.getNumSongs(), song + 1);
    }

    // Calls the handler directly, so its effects are complete on return and can be checked without
    // pumping messages.
    static void click(MainWindow& player, juce::Button* button) { player.buttonClicked(button); }

    // Compares the flags, the PortAudio stream, the buttons and, when stopped, the slots and
    // labels with one state, so that a transition which updates only some of them fails.
    static void expectState(MainWindow& player, State state)
    {
        SCOPED_TRACE(name(state));
        EXPECT_EQ(player.playing, state != State::stopped);
        EXPECT_EQ(player.paused.load(), state == State::paused);
        // A pause leaves the stream running and the engine fills it with silence; only Stop ends
        // it. PortAudio reports errors as negative values, so these fail the comparison as well.
        EXPECT_EQ(Pa_IsStreamActive(player.stream), state == State::stopped ? 0 : 1);
        // The button names what the next click will do, so it reads "Play" both when stopped and
        // when paused.
        const bool showsPause = state == State::playing;
        EXPECT_EQ(player.playButton->getButtonText(), showsPause ? "Pause" : "Play");
        const auto colour = showsPause ? 0xFFE79500u : 0xFF008000u;
        EXPECT_EQ(player.playButton->findColour(juce::TextButton::buttonColourId).getARGB(), colour);
        EXPECT_EQ(player.playButton->findColour(juce::TextButton::buttonOnColourId).getARGB(), colour);
        EXPECT_EQ(player.stopButton->findColour(juce::TextButton::buttonColourId).getARGB(), 0xFF6363C6u);
        // Slots are checked only here because outside this state either content can be right:
        // while the last song plays, the slot for the next one is empty.
        if (state == State::stopped)
        {
            EXPECT_EQ(player.readerSources[0], nullptr);
            EXPECT_EQ(player.readerSources[1], nullptr);
            EXPECT_EQ(player.songTitleLabel->getText(), "<No Song>");
            EXPECT_EQ(player.songTimeLabel->getText(), "0:00/0:00");
        }
    }

    // The song list's text for a row, as the title label shows it.
    static juce::String rowTitle(MainWindow& player, int row)
    {
        return player.songList->rows[row].artist + ": " + player.songList->rows[row].title;
    }

    // Plays blocks, letting the message thread run every pumpEvery blocks (never, if 0),
    // until the player has stopped; returns the output.
    static std::vector<float> playThrough(MainWindow& player, int pumpEvery, int limitBlocks = 2000)
    {
        // The block limit keeps a player that fails to stop from hanging the test: 2000 blocks of
        // 512 are 1,024,000 frames, about 23 seconds at 44100 Hz. Added song lengths have to stay
        // well below that.
        std::vector<float> output;
        for (int b = 0; b < limitBlocks && player.playing; ++b)
        {
            const auto chunk = vmtest::renderBlocks(player, 1, block);
            output.insert(output.end(), chunk.begin(), chunk.end());
            if (pumpEvery > 0 && (b + 1) % pumpEvery == 0)
                vmtest::pumpFor(1);
        }
        return output;
    }

    // The output holds the songs in order, each once and complete, with only silence between.
    void expectSongsInOrder(const std::vector<float>& output, const std::vector<int>& order)
    {
        const auto runs = vmtest::nonSilentRuns(output);
        // Fatal, because the loop below indexes the runs by position in the expected order. A song
        // that is dropped or played twice already shows up here as a wrong count.
        ASSERT_EQ(runs.size(), order.size());
        for (size_t k = 0; k < order.size(); ++k)
        {
            const auto& song = songs[(size_t) order[k]];
            const auto length = (juce::int64) song.size() / 2;
            EXPECT_EQ(runs[k].length(), length) << "song " << order[k];
            EXPECT_TRUE(vmtest::framesEqual(output, runs[k].begin, song, 0, length)) << "song " << order[k];
        }
    }

    vmtest::TempDir temp;
    // Interleaved stereo samples by row, filled by addSongs; a song's frame count is half its
    // vector's size.
    std::vector<std::vector<float>> songs;
};

TEST_F(PlaybackEngineTest, ButtonsMoveThroughTheStateTable)
{
    auto player = makePlayer();
    addSongs(*player, { 44100 });
    auto* play = player->playButton;
    auto* stop = player->stopButton;

    // No block is rendered between the clicks, so the song cannot end by itself and each change of
    // state comes from the click alone. Stop is tried from stopped, from paused and from playing.
    const struct { juce::Button* button; State after; } steps[] = {
        { stop, State::stopped },  // Stop while stopped does nothing
        { play, State::playing }, { play, State::paused }, { play, State::playing },
        { play, State::paused },  { stop, State::stopped }, { play, State::playing },
        { stop, State::stopped },
    };
    for (size_t i = 0; i < std::size(steps); ++i)
    {
        SCOPED_TRACE("step " + std::to_string(i));
        click(*player, steps[i].button);
        expectState(*player, steps[i].after);
    }
}

TEST_F(PlaybackEngineTest, PauseHoldsTheSongAndResumeContinuesAtTheSameFrame)
{
    auto player = makePlayer();
    addSongs(*player, { 20000 });
    click(*player, player->playButton);
    auto output = vmtest::renderBlocks(*player, 3, block);
    vmtest::pumpFor(5);
    const auto timeText = player->songTimeLabel->getText();

    click(*player, player->playButton);
    // 100 blocks are 51,200 frames, more than the 20,000 of the whole song, so a reader or clock
    // that kept running during the pause would be at the end by now.
    const auto whilePaused = vmtest::renderBlocks(*player, 100, block);
    EXPECT_TRUE(std::all_of(whilePaused.begin(), whilePaused.end(), [](float s) { return s == 0.0f; }));
    EXPECT_EQ(player->framesPlayed.load(), 3 * block);
    vmtest::pumpFor(5);
    EXPECT_EQ(player->songTimeLabel->getText(), timeText);

    click(*player, player->playButton);
    const auto resumed = vmtest::renderBlocks(*player, 3, block);
    output.insert(output.end(), resumed.begin(), resumed.end());
    // The three blocks before the pause and the three after it must together be the song's first
    // 3072 frames, with nothing skipped, repeated or faded at the seam.
    EXPECT_TRUE(vmtest::framesEqual(output, 0, songs[0], 0, 6 * block));
}

TEST_F(PlaybackEngineTest, PlayWithAnEmptyPlaylistOnlyAlerts)
{
    auto player = makePlayer();
    // Created before the click because the alert is raised inside the click handler, not by a
    // later message.
    vmtest::AlertRecorder alerts;
    click(*player, player->playButton);
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_TRUE(alerts.contains("Song Error", "No songs to play."));
    expectState(*player, State::stopped);
    EXPECT_EQ(player->currentSong.load(), 0);
}

// Where Play starts, given the selected row and the song index left by earlier playing. A selected
// row wins; without one the index is used, unless it lies past the end of the three songs, as 7
// does, and then song 0 plays.
struct StartCase
{
    const char* name;
    int selectedRow;      // -1: none
    int currentSongBefore;
    int expectedSong;
};

// GoogleTest finds this overload through the argument's type and shows the case's name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class PlaybackEngineStartTest : public PlaybackEngineTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(PlaybackEngineStartTest, StartsAtTheSelectedRow)
{
    const auto& c = GetParam();
    auto player = makePlayer();
    addSongs(*player, { 3000, 44100 * 2 + 300, 70000 });
    if (c.selectedRow >= 0)
        player->songList->selectSong(c.selectedRow);
    player->currentSong.store(c.currentSongBefore);

    click(*player, player->playButton);
    expectState(*player, State::playing);
    EXPECT_EQ(player->currentSong.load(), c.expectedSong);
    EXPECT_EQ(player->songList->getSelectedSongIndex(), c.expectedSong);
    EXPECT_EQ(player->songTitleLabel->getText(), rowTitle(*player, c.expectedSong));
    // Totals are cut to whole seconds, not rounded: 3000 frames are 0.07 s and show 0:00, 88,500
    // are 2.007 s and show 0:02, 70,000 are 1.59 s and show 0:01.
    const char* totals[] = { "0:00/0:00", "0:00/0:02", "0:00/0:01" };
    EXPECT_EQ(player->songTimeLabel->getText(), totals[c.expectedSong]);
    EXPECT_EQ(player->songPosition->getValue(), 0.0);
    EXPECT_NE(player->readerSources[0], nullptr);
    // Start also prepares the following song in the second slot, except when it starts on the last
    // row: from row 2 there is no row 3 to open.
    EXPECT_EQ(player->readerSources[1] != nullptr, c.expectedSong + 1 < 3);

    const auto first = vmtest::renderBlocks(*player, 1, block);
    EXPECT_TRUE(vmtest::framesEqual(first, 0, songs[(size_t) c.expectedSong], 0, block));
}

INSTANTIATE_TEST_SUITE_P(Rows, PlaybackEngineStartTest, ::testing::Values(
    StartCase { "NoSelectionPlaysCurrentSong", -1, 0, 0 },
    StartCase { "NoSelectionAndCurrentSongPastTheEnd", -1, 7, 0 },
    StartCase { "NoSelectionKeepsCurrentSong", -1, 1, 1 },
    StartCase { "SelectedRowWins", 2, 0, 2 },
    StartCase { "SelectedFirstRowAfterLaterSong", 0, 2, 0 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlaybackEngineTest, OneSongPlaylistEndsInStop)
{
    auto player = makePlayer();
    addSongs(*player, { 5000 });
    click(*player, player->playButton);
    EXPECT_EQ(player->readerSources[1], nullptr);

    const auto output = playThrough(*player, 1);
    expectState(*player, State::stopped);
    // With no second song there is no song change to announce, only the end of the playlist.
    EXPECT_EQ(player->handledIds(), std::vector<int>({ MainWindow::playlistFinishedMessage }));
    expectSongsInOrder(output, { 0 });
}

// However far the message thread lags behind the audio thread, the songs play in order,
// each complete and once, and the display ends on the last one.
class PlaybackEngineLagTest : public PlaybackEngineTest, public ::testing::WithParamInterface<int> {};

TEST_P(PlaybackEngineLagTest, ThreeSongsPlayInOrderThenStop)
{
    auto player = makePlayer();
    addSongs(*player, { 3000, 1100, 4500 });
    click(*player, player->playButton);

    std::vector<float> output;
    // 40 blocks are 20,480 frames, far more than the 4100 of songs 0 and 1, so the audio thread is
    // certain to have run out of prepared songs.
    if (GetParam() == 0)
    {
        // Never pumped: the audio thread plays songs 0 and 1 from the slots Start prepared,
        // then waits in silence for song 2, which only the message thread can prepare.
        output = vmtest::renderBlocks(*player, 40, block);
        // The audio thread moves the index on by itself, even though song 2 has no reader yet; the
        // silence checked next is it waiting for one.
        EXPECT_EQ(player->currentSong.load(), 2);
        const auto waiting = vmtest::renderBlocks(*player, 10, block);
        EXPECT_TRUE(std::all_of(waiting.begin(), waiting.end(), [](float s) { return s == 0.0f; }));
        vmtest::pumpFor(5);
    }
    // In the starved case the parameter is 0, which playThrough takes as never pumping; it is
    // raised to 1 so that the last song can finish and the player can stop.
    const auto rest = playThrough(*player, juce::jmax(1, GetParam()));
    output.insert(output.end(), rest.begin(), rest.end());

    expectState(*player, State::stopped);
    EXPECT_EQ(player->handledIds(), std::vector<int>({ MainWindow::songChangedMessage, MainWindow::songChangedMessage,
                                                       MainWindow::playlistFinishedMessage }));
    // Stopping puts the song index back to 0 but leaves the selected row alone, so the two differ
    // from here on.
    EXPECT_EQ(player->currentSong.load(), 0);
    EXPECT_EQ(player->songList->getSelectedSongIndex(), 2);
    expectSongsInOrder(output, { 0, 1, 2 });

    // The selection stayed on the last row, so the next Play plays it again.
    click(*player, player->playButton);
    EXPECT_EQ(player->currentSong.load(), 2);
}

INSTANTIATE_TEST_SUITE_P(PumpEvery, PlaybackEngineLagTest, ::testing::Values(1, 3, 0),
    [](const auto& info) { return info.param == 0 ? std::string("Never") : "Blocks" + std::to_string(info.param); });

// Songs whose files went away or were damaged after they were listed: each is reported
// once when its turn comes and passed over, and the others play in order. The slot of a song
// next to Start is filled by Start; the later ones by the message thread, early or late.
struct UnopenedCase
{
    const char* name;
    std::vector<int> gone;  // of songs 0 to 3; Start is on song 0
    bool damaged;           // overwritten rather than deleted
    int pumpEvery;          // 0: the message thread waits until the audio thread does
};

void PrintTo(const UnopenedCase& c, std::ostream* os) { *os << c.name; }

class PlaybackEngineUnopenedTest : public PlaybackEngineTest, public ::testing::WithParamInterface<UnopenedCase> {};

TEST_P(PlaybackEngineUnopenedTest, IsReportedOnceAndTheNextSongPlays)
{
    const auto& c = GetParam();
    auto player = makePlayer();
    addSongs(*player, { 3000, 1100, 2600, 1700 });
    std::vector<int> played;
    // Files are spoiled only after addSongs has listed and decoded them, so rows and reference
    // samples keep their indices. The survivors are collected in order: with 1 and 2 gone, the
    // expected output is 0 and then 3.
    for (int i = 0; i < 4; ++i)
    {
        const juce::File file(player->songPaths[i]);
        if (std::find(c.gone.begin(), c.gone.end(), i) == c.gone.end())
            played.push_back(i);
        else if (c.damaged)
            ASSERT_TRUE(file.replaceWithText("no longer a song"));
        else
            ASSERT_TRUE(file.deleteFile());
    }

    vmtest::AlertRecorder alerts;
    click(*player, player->playButton);
    std::vector<float> output;
    for (int b = 0; b < 2000 && player->playing; ++b)
    {
        const auto chunk = vmtest::renderBlocks(*player, 1, block);
        output.insert(output.end(), chunk.begin(), chunk.end());
        // These flags mark the points where the audio thread can go no further without the message
        // thread: it needs a source or has reached the end. Pumping only then gives the latest
        // handling that still lets playback finish.
        const bool waiting = player->sourcePending.load() || player->playlistEnded.load();
        if (c.pumpEvery == 0 ? waiting : (b + 1) % c.pumpEvery == 0)
            vmtest::pumpFor(1);
    }

    expectState(*player, State::stopped);
    // An exact count catches a file reported twice, for instance once by Start and again when its
    // turn comes.
    ASSERT_EQ(alerts.count(), (int) c.gone.size());
    for (int i : c.gone)
        EXPECT_TRUE(alerts.contains("Song Error", "Could not load this file type:" + player->songPaths[i])) << i;
    expectSongsInOrder(output, played);
    EXPECT_EQ(player->songList->getSelectedSongIndex(), played.back());
    EXPECT_EQ(player->songTitleLabel->getText(), "<No Song>");
}

INSTANTIATE_TEST_SUITE_P(Songs, PlaybackEngineUnopenedTest, ::testing::Values(
    UnopenedCase { "FirstGone", { 0 }, false, 1 },
    UnopenedCase { "NextToStartGone", { 1 }, false, 1 },
    UnopenedCase { "LaterGonePumpedEachBlock", { 2 }, false, 1 },
    UnopenedCase { "LaterGoneMessageThreadLate", { 2 }, false, 0 },
    UnopenedCase { "LaterDamaged", { 2 }, true, 3 },
    UnopenedCase { "TwoInARowMessageThreadLate", { 1, 2 }, false, 0 },
    UnopenedCase { "LastGone", { 3 }, false, 1 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlaybackEngineTest, PlayWhenNoSongOpensAnyMoreReportsEachAndStaysStopped)
{
    auto player = makePlayer();
    addSongs(*player, { 3000, 1100, 2600 });
    player->songList->selectSong(1);
    juce::File(player->songPaths[1]).deleteFile();
    juce::File(player->songPaths[2]).deleteFile();

    vmtest::AlertRecorder alerts;
    click(*player, player->playButton);
    // Start looks forward from the selected row and does not wrap round: rows 1 and 2 are tried
    // and reported, and the player stays stopped although song 0 could still be opened.
    ASSERT_EQ(alerts.count(), 2);
    EXPECT_TRUE(alerts.contains("Song Error", "Could not load this file type:" + player->songPaths[1]));
    EXPECT_TRUE(alerts.contains("Song Error", "Could not load this file type:" + player->songPaths[2]));
    expectState(*player, State::stopped);

    // Song 0 still opens: chosen, it plays.
    player->songList->selectSong(0);
    click(*player, player->playButton);
    expectState(*player, State::playing);
    EXPECT_EQ(alerts.count(), 2);
    const auto first = vmtest::renderBlocks(*player, 1, block);
    EXPECT_TRUE(vmtest::framesEqual(first, 0, songs[0], 0, block));
}

TEST_F(PlaybackEngineTest, DisplayFollowsEachSongChange)
{
    auto player = makePlayer();
    // Song 0 ends inside the second block, at frame 1000 of 1024, so the two blocks rendered below
    // are just enough to bring on the change.
    addSongs(*player, { 1000, 44100 * 3 + 100 });
    click(*player, player->playButton);
    vmtest::renderBlocks(*player, 2, block);
    vmtest::pumpFor(5);

    EXPECT_EQ(player->songList->getSelectedSongIndex(), 1);
    EXPECT_EQ(player->songTitleLabel->getText(), rowTitle(*player, 1));
    EXPECT_EQ(player->songTimeLabel->getText(), "0:00/0:03");
    // A song change starts the count towards the next time update afresh.
    EXPECT_EQ(player->framesSinceTimeUpdate.load(), 0);
    // Song 0's slot now holds nothing: there is no song after song 1.
    EXPECT_EQ(player->readerSources[1 - player->currentSource.load()], nullptr);
}

TEST_F(PlaybackEngineTest, TimeLabelShowsElapsedAndTotal)
{
    auto player = makePlayer();
    // 187 seconds are 3:07. The generated reader spares writing and decoding a file of that
    // length.
    addSyntheticSong(*player, 44100.0, 187 * 44100);
    click(*player, player->playButton);
    EXPECT_EQ(player->totalTimeText, "/3:07");
    EXPECT_EQ(player->songTimeLabel->getText(), "0:00/3:07");

    // Stops after 1400 blocks of 2048, at 2,867,200 frames or 65.02 s, which shows as 1:05.
    while (player->framesPlayed.load() < 65 * 44100)
        vmtest::renderBlocks(*player, 1, 2048);
    vmtest::pumpFor(20);
    EXPECT_EQ(player->songTimeLabel->getText(), "1:05/3:07");
    // Holds because a time update reads the clock when it is handled, not when it is posted: the
    // message thread did not run during the loop, so updates queued earlier show the final
    // position too. The slider's value is the played fraction of the song.
    EXPECT_NEAR(player->songPosition->getValue(), player->framesPlayed.load() / 44100.0 / 187.0, 1e-9);
}

struct TotalCase { double seconds; const char* text; };

void PrintTo(const TotalCase& c, std::ostream* os) { *os << c.seconds << " s"; }

class PlaybackEngineTotalTimeTest : public PlaybackEngineTest, public ::testing::WithParamInterface<TotalCase> {};

TEST_P(PlaybackEngineTotalTimeTest, TotalIsMinutesAndTwoDigitSeconds)
{
    auto player = makePlayer();
    // Whole frames at a low rate keep the lengths simple: 59.99 s are 479,920 frames and must show
    // 0:59, not 1:00. Minutes run on past an hour, so 3725 s show as 62:05.
    addSyntheticSong(*player, 8000.0, (juce::int64) (GetParam().seconds * 8000.0));
    click(*player, player->playButton);
    EXPECT_EQ(player->totalTimeText, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Lengths, PlaybackEngineTotalTimeTest, ::testing::Values(
    TotalCase { 0.5, "/0:00" }, TotalCase { 9.0, "/0:09" }, TotalCase { 59.99, "/0:59" },
    TotalCase { 60.0, "/1:00" }, TotalCase { 600.0, "/10:00" }, TotalCase { 3725.0, "/62:05" }),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(PlaybackEngineTest, TimeUpdateEvery87BlocksOf512)
{
    auto player = makePlayer();
    addSongs(*player, { 44100 * 4 });
    click(*player, player->playButton);

    std::vector<int> resets;
    for (int b = 1; b <= 3 * 87; ++b)
    {
        vmtest::renderBlocks(*player, 1, block);
        if (player->framesSinceTimeUpdate.load() == 0)
            resets.push_back(b);
    }
    // An update falls due once a second's worth of frames has gone by: 86 blocks are 44,032
    // frames, just short of 44,100, and 87 are 44,544. The count then restarts at zero without
    // carrying over the extra 444, so the spacing stays at 87 blocks.
    EXPECT_EQ(resets, std::vector<int>({ 87, 174, 261 }));
    vmtest::pumpFor(20);
    const auto ids = player->handledIds(true);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), (int) MainWindow::timeUpdateMessage), 3);
    EXPECT_EQ(player->songTimeLabel->getText(), "0:03/0:04");
}

TEST_F(PlaybackEngineTest, SeekMovesAudioAndClock)
{
    auto player = makePlayer();
    addSongs(*player, { 44100 * 4 });
    click(*player, player->playButton);
    vmtest::renderBlocks(*player, 2, block);

    // The synchronous notification runs the slider's handler before setValue returns, so the seek
    // is already waiting when the next block is rendered.
    player->songPosition->setValue(0.5, juce::sendNotificationSync);
    const auto after = vmtest::renderBlocks(*player, 1, block);
    // Half of 176,400 frames is 88,200, and the clock then counts the block just rendered; the two
    // blocks played before the seek no longer matter.
    EXPECT_EQ(player->framesPlayed.load(), 2 * 44100 + block);
    EXPECT_TRUE(vmtest::framesEqual(after, 0, songs[0], 2 * 44100, block));

    // The next time update reads the clock at its new place.
    player->postMessage(new MainWindow::PlayerMessage(MainWindow::timeUpdateMessage));
    vmtest::pumpFor(5);
    EXPECT_EQ(player->songTimeLabel->getText(), "0:02/0:04");
    EXPECT_NEAR(player->songPosition->getValue(), (2.0 * 44100 + block) / (4.0 * 44100), 1e-9);
}

TEST_F(PlaybackEngineTest, SliderWhileStoppedLeavesNothingBehind)
{
    auto player = makePlayer();
    player->songPosition->setValue(0.7, juce::sendNotificationSync);  // empty playlist
    // -1 means no seek is waiting. A request left over from the stopped state would make the next
    // Play begin partway in, at 0.3 of the song, frame 6000 of 20,000.
    EXPECT_EQ(player->pendingSeekFrame.load(), -1);

    addSongs(*player, { 20000 });
    player->songPosition->setValue(0.3, juce::sendNotificationSync);
    EXPECT_EQ(player->pendingSeekFrame.load(), -1);
    click(*player, player->playButton);
    const auto first = vmtest::renderBlocks(*player, 1, block);
    EXPECT_EQ(player->framesPlayed.load(), block);
    EXPECT_TRUE(vmtest::framesEqual(first, 0, songs[0], 0, block));
}

TEST_F(PlaybackEngineTest, ClockShowsTrueSecondsAt48000)
{
    vmtest::writeAsoundrcNull();
    auto player = std::make_unique<RecordingPlayer>();
    // Set between construction and the manual stream, which is why makePlayer is not used here.
    player->outputSampleRate = 48000.0;
    ASSERT_TRUE(vmtest::useManualStream(*player));
    addSongs(*player, { 44100 * 3 });
    click(*player, player->playButton);
    // The transport counts frames at the output rate, after resampling: three seconds are 144,000
    // frames here, not the file's 132,300. The clock has to divide by the same rate.
    EXPECT_EQ(player->transportSource.getTotalLength(), 48000 * 3);

    // Two seconds of output at 48000 Hz.
    vmtest::renderBlocks(*player, 2 * 48000 / 480, 480);
    vmtest::pumpFor(5);
    EXPECT_EQ(player->songTimeLabel->getText(), "0:02/0:03");
}

class PlaybackEngineDoubleClickTest : public PlaybackEngineTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PlaybackEngineDoubleClickTest, RestartsAtTheClickedRow)
{
    auto player = makePlayer();
    addSongs(*player, { 30000, 30000, 30000 });
    click(*player, player->playButton);
    vmtest::renderBlocks(*player, 3, block);
    if (GetParam())
        click(*player, player->playButton);

    player->songList->selectSong(2);
    // Must act as a full restart from either state: the old song is dropped, a pause is lifted and
    // the clock returns to zero.
    player->playSelectedSong();
    expectState(*player, State::playing);
    EXPECT_EQ(player->currentSong.load(), 2);
    EXPECT_EQ(player->framesPlayed.load(), 0);
    EXPECT_EQ(player->songTitleLabel->getText(), rowTitle(*player, 2));
    const auto first = vmtest::renderBlocks(*player, 1, block);
    EXPECT_TRUE(vmtest::framesEqual(first, 0, songs[2], 0, block));
}

INSTANTIATE_TEST_SUITE_P(WhilePaused, PlaybackEngineDoubleClickTest, ::testing::Bool(),
    [](const auto& info) { return info.param ? std::string("Paused") : std::string("Playing"); });

// Once the decoders are warm, a block that posts nothing allocates nothing, whatever the
// format and whether the song is resampled.
struct FormatCase
{
    const char* name;
    const char* extension;
    vmtest::AudioKind kind;
    double rate;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class PlaybackEngineAllocationTest : public PlaybackEngineTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(PlaybackEngineAllocationTest, SteadyStateBlocksAllocateNothing)
{
    const auto& c = GetParam();
    auto player = makePlayer();
    const auto file = temp.file(juce::String("1 - steady") + c.extension);
    const juce::int64 frames = (juce::int64) c.rate * 5;
    // The extension picks the writer for MP3, so the kind given in the Mp3 case is not used.
    const bool written = juce::String(c.extension) == ".mp3" ? vmtest::writeMp3(file, c.rate, 2, frames)
                                                             : vmtest::writeSong(file, c.kind, c.rate, frames, 0);
    ASSERT_TRUE(written);
    player->songList->filesDropped({ file.getFullPathName() }, 0, 0);
    ASSERT_EQ(player->getNumSongs(), 1);
    click(*player, player->playButton);

    // Warms up the decoder and resampler, which may allocate on first use. These 4 blocks and the
    // 16 measured ones make 40,960 frames, less than the second after which a time update is
    // posted; 22 blocks would reach it, and posting a message allocates.
    vmtest::renderBlocks(*player, 4, 2048);
    std::vector<float> output(2 * 2048);
    long control = 0, allocations = 0;
    {
        // The output buffer exists before counting starts, and the loop calls renderNextBlock
        // directly because renderBlocks returns a new vector and would be counted. The totals are
        // read before the scope closes, so the assertions' own allocations stay out.
        vmtest::AllocationScope scope;
        vmtest::allocateOnce();
        control = scope.count();
        for (int b = 0; b < 16; ++b)
            player->renderNextBlock(output.data(), 2048);
        allocations = scope.count() - control;
    }
    ASSERT_EQ(control, 1) << "the counter missed a known allocation, so its zero means nothing";
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(player->framesPlayed.load(), 20 * 2048);
    // Guards against an empty success: a player that rendered only silence might allocate nothing
    // either.
    EXPECT_TRUE(std::any_of(output.begin(), output.end(), [](float s) { return s != 0.0f; }));
}

INSTANTIATE_TEST_SUITE_P(Formats, PlaybackEngineAllocationTest, ::testing::Values(
    FormatCase { "Wav", ".wav", vmtest::AudioKind::wav, 44100.0 },
    FormatCase { "Flac", ".flac", vmtest::AudioKind::flac, 44100.0 },
    FormatCase { "Ogg", ".ogg", vmtest::AudioKind::ogg, 44100.0 },
    FormatCase { "Mp3", ".mp3", vmtest::AudioKind::wav, 44100.0 },
    FormatCase { "Wav48000Resampled", ".wav", vmtest::AudioKind::wav, 48000.0 }),
    [](const auto& info) { return std::string(info.param.name); });

// A message still queued from an earlier Start must not drive the new one.
TEST_F(PlaybackEngineTest, MessagesOfAnEarlierStartAreIgnored)
{
    auto player = makePlayer();
    addSongs(*player, { 1000, 30000, 30000 });
    click(*player, player->playButton);
    vmtest::renderBlocks(*player, 20, block);  // song 0 ends: songChanged queued, not handled
    click(*player, player->stopButton);
    player->songList->selectSong(0);
    click(*player, player->playButton);
    // The song change queued by the first Start is delivered only now, with the second Start
    // already playing. Acted on, it would move the selection and title to song 1.
    vmtest::pumpFor(5);

    expectState(*player, State::playing);
    EXPECT_EQ(player->currentSong.load(), 0);
    EXPECT_EQ(player->songList->getSelectedSongIndex(), 0);
    EXPECT_EQ(player->songTitleLabel->getText(), rowTitle(*player, 0));
}

// Without a usable ALSA device there is no stream: the player says so once at start, and
// Play and Stop report that the stream will not start or stop.
TEST(PlaybackEngineNoDevice, AlertsOnOpenStartAndStop)
{
    // A plain TEST, because the fixture's SetUp would configure the null device, which opens.
    vmtest::TempDir temp;
    // ALSA's whole configuration: a default that names a card nobody has, and nothing else,
    // so that machines with sound cards see no device either.
    const auto config = temp.file("alsa.conf");
    config.replaceWithText("pcm.!default { type hw; card 99 }\nctl.!default { type hw; card 99 }\n");
    MainWindow::getSettingsFile().deleteFile();
    setenv("ALSA_CONFIG_PATH", config.getFullPathName().toRawUTF8(), 1);
    vmtest::removeAsoundrc();

    // Installed before the window is built, since the first alert comes from its constructor. The
    // inner scope then destroys the player while the recorder and the ALSA setting are still in
    // place.
    vmtest::AlertRecorder alerts;
    {
        MainWindow player({});
        ASSERT_EQ(alerts.count(), 1);
        EXPECT_TRUE(alerts.contains("Audio Error", "Could not open PortAudio stream."));
        EXPECT_EQ(player.stream, nullptr);

        const auto song = temp.file("1 - a.wav");
        ASSERT_TRUE(vmtest::writeSong(song, vmtest::AudioKind::wav, 44100.0, 4000, 0));
        player.songList->filesDropped({ song.getFullPathName() }, 0, 0);
        ASSERT_EQ(player.getNumSongs(), 1);

        player.buttonClicked(player.playButton);
        ASSERT_EQ(alerts.count(), 2);
        EXPECT_TRUE(alerts.contains("Audio Error", "Could not start PortAudio stream."));
        EXPECT_FALSE(player.playing);
        EXPECT_EQ(player.playButton->getButtonText(), "Play");
        // A failed start must also give back the readers it prepared, leaving the player as if
        // Play had not been pressed.
        EXPECT_EQ(player.readerSources[0], nullptr);
        EXPECT_EQ(player.readerSources[1], nullptr);

        player.buttonClicked(player.stopButton);
        ASSERT_EQ(alerts.count(), 3);
        EXPECT_TRUE(alerts.contains("Audio Error", "Could not stop PortAudio stream."));
    }
    // The variable belongs to the whole process, so it is cleared for tests that run after this
    // one and need their own ALSA configuration.
    unsetenv("ALSA_CONFIG_PATH");
}
}
