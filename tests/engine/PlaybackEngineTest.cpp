#include "support/EngineTestSupport.h"
#include "support/Fixtures.h"
#include "engine/PlaybackEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

// The engine alone: no window, no sound device. The test plays the audio thread through a
// fake output, block by block, and decides when the message thread gets to run.
namespace
{
using vmtest::EngineEvent;
constexpr int block = 512;

EngineEvent started(int song) { return { EngineEvent::started, song }; }
EngineEvent notOpened(int song) { return { EngineEvent::notOpened, song }; }
const EngineEvent stopped { EngineEvent::stopped };

bool allSilent(const std::vector<float>& samples)
{
    return std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.0f; });
}

class PlaybackEngineTest : public ::testing::Test
{
protected:
    PlaybackEngine& engine() { return *harness.engine; }
    vmtest::FakeOutput& output() { return *harness.output; }

    // Song files of the given lengths (44100 Hz WAV, song number = index) in the playlist.
    void addSongs(const std::vector<juce::int64>& lengths)
    {
        harness.files.add(vmtest::writeNumberedSongs(temp, lengths));
        ASSERT_EQ(harness.files.size(), (int) lengths.size());
        for (int i = 0; i < harness.files.size(); ++i)
        {
            std::unique_ptr<juce::AudioFormatReader> reader(createReaderForFile(harness.files.getPath(i)));
            songs.push_back(vmtest::decodeInterleaved(*reader));
        }
    }

    // Plays blocks, letting the message thread run every pumpEvery blocks (0: only while
    // the engine waits for it, which it shows by playing silence), until the engine has
    // stopped; returns the output.
    std::vector<float> playThrough(int pumpEvery, int limitBlocks = 2000)
    {
        std::vector<float> result;
        for (int b = 0; b < limitBlocks && engine().isPlaying(); ++b)
        {
            const auto chunk = output().render(block);
            result.insert(result.end(), chunk.begin(), chunk.end());
            if (pumpEvery == 0 ? allSilent(chunk) : (b + 1) % pumpEvery == 0)
                vmtest::pumpFor(1);
        }
        return result;
    }

    // The output holds the songs in order, each once and complete: with the silence taken
    // out (where the audio thread waited for the message thread), it is the songs back to
    // back. The signals are never silent.
    void expectSongsInOrder(const std::vector<float>& result, const std::vector<int>& order)
    {
        const auto heard = vmtest::withoutSilence(result);
        std::vector<float> expected;
        for (int song : order)
            expected.insert(expected.end(), songs[(size_t) song].begin(), songs[(size_t) song].end());
        ASSERT_EQ(heard.size(), expected.size());
        EXPECT_TRUE(heard == expected);
    }

    // The songs after the first are opened on the engine's own thread: a wait for it.
    bool readersBecome(int count)
    {
        return vmtest::pumpUntil([&] { return engine().getNumOpenReaders() == count; }, 5000);
    }

    void expectStopped()
    {
        EXPECT_FALSE(engine().isPlaying());
        EXPECT_FALSE(engine().isPaused());
        EXPECT_FALSE(output().isActive());
        EXPECT_EQ(engine().getNumOpenReaders(), 0);
    }

    vmtest::TempDir temp;
    vmtest::EngineHarness harness;
    std::vector<std::vector<float>> songs;
};

TEST_F(PlaybackEngineTest, StartPauseResumeAndStopMoveTheOutputAndTheReaders)
{
    addSongs({ 44100, 44100 });
    enum Action { start, pause, resume, stop };
    const struct { Action action; bool playing, paused; int readers; } steps[] = {
        { stop, false, false, 0 },  // Stop while stopped does nothing
        { start, true, false, 2 }, { pause, true, true, 2 }, { resume, true, false, 2 },
        { pause, true, true, 2 },  { stop, false, false, 0 }, { start, true, false, 2 },
        { stop, false, false, 0 },
    };
    for (size_t i = 0; i < std::size(steps); ++i)
    {
        SCOPED_TRACE("step " + std::to_string(i));
        switch (steps[i].action)
        {
            case start: EXPECT_EQ(engine().start(0), 0); break;
            case pause: engine().pause(); break;
            case resume: engine().resume(); break;
            case stop: engine().stop(); break;
        }
        EXPECT_EQ(engine().isPlaying(), steps[i].playing);
        EXPECT_EQ(engine().isPaused(), steps[i].paused);
        EXPECT_EQ(output().isActive(), steps[i].playing);
        EXPECT_TRUE(readersBecome(steps[i].readers)) << engine().getNumOpenReaders();
    }
    EXPECT_EQ(harness.reported(), std::vector<EngineEvent>({ stopped, stopped })) << "one report per Stop that stopped";
}

TEST_F(PlaybackEngineTest, PauseHoldsTheSongAndResumeContinuesAtTheSameFrame)
{
    addSongs({ 20000 });
    engine().start(0);
    auto result = output().renderBlocks(3, block);
    vmtest::pumpFor(5);
    const auto eventsBefore = harness.events.size();

    engine().pause();
    EXPECT_TRUE(allSilent(output().renderBlocks(100, block)));
    EXPECT_EQ(engine().getFramesPlayed(), 3 * block);
    vmtest::pumpFor(5);
    EXPECT_EQ(harness.events.size(), eventsBefore) << "no position reports while paused";

    engine().resume();
    const auto resumed = output().renderBlocks(3, block);
    result.insert(result.end(), resumed.begin(), resumed.end());
    EXPECT_TRUE(vmtest::framesEqual(result, 0, songs[0], 0, 6 * block));
}

// Start opens the song asked for and the next one, no more.
TEST_F(PlaybackEngineTest, StartsAtTheSongAskedForWithItsReaderAndTheNext)
{
    addSongs({ 3000, 44100 * 2 + 300, 70000 });
    for (int song = 0; song < 3; ++song)
    {
        SCOPED_TRACE("song " + std::to_string(song));
        EXPECT_EQ(engine().start(song), song);
        EXPECT_EQ(engine().getCurrentSong(), song);
        EXPECT_TRUE(readersBecome(song + 1 < 3 ? 2 : 1)) << engine().getNumOpenReaders();
        const auto first = output().render(block);
        EXPECT_TRUE(vmtest::framesEqual(first, 0, songs[(size_t) song], 0, block));
        engine().stop();
    }
}

// Neither a Start nor a song change costs the message thread disk work: every song is opened
// on the engine's opening thread, and Next plays the song opened ahead without opening it
// again.
TEST_F(PlaybackEngineTest, SongsOpenOffTheMessageThreadAndNextTakesOneOver)
{
    addSongs({ 3000, 3000, 44100, 44100 });
    std::mutex lock;
    std::vector<std::pair<juce::String, bool>> opens;  // path, on the message thread
    harness.files.open = [&, open = harness.files.open](const juce::String& path) {
        {
            std::lock_guard<std::mutex> hold(lock);
            opens.emplace_back(juce::File(path).getFileName(), juce::MessageManager::existsAndIsCurrentThread());
        }
        return open(path);
    };

    ASSERT_EQ(engine().start(0), 0);
    for (int b = 0; b < 200 && engine().getCurrentSong() < 2; ++b)
    {
        output().render(block);
        vmtest::pumpFor(1);
    }
    ASSERT_EQ(engine().getCurrentSong(), 2);
    ASSERT_TRUE(readersBecome(2));
    EXPECT_EQ(engine().next(), 3);
    EXPECT_TRUE(vmtest::framesEqual(output().render(block), 0, songs[3], 0, block));

    std::lock_guard<std::mutex> hold(lock);
    const std::vector<std::pair<juce::String, bool>> expected {
        { "1 - song0.wav", false }, { "2 - song1.wav", false }, { "3 - song2.wav", false }, { "4 - song3.wav", false } };
    EXPECT_EQ(opens, expected);
}

TEST_F(PlaybackEngineTest, OneSongPlaylistEndsInStop)
{
    addSongs({ 5000 });
    engine().start(0);
    EXPECT_TRUE(readersBecome(1));

    const auto result = playThrough(1);
    expectStopped();
    EXPECT_EQ(harness.reported(), std::vector<EngineEvent>({ stopped }));
    expectSongsInOrder(result, { 0 });
}

// However far the message thread lags behind the audio thread, the songs play in order,
// each complete and once, and each change is reported once.
class PlaybackEngineLagTest : public PlaybackEngineTest, public ::testing::WithParamInterface<int> {};

TEST_P(PlaybackEngineLagTest, ThreeSongsPlayInOrderThenStop)
{
    addSongs({ 3000, 1100, 4500 });
    engine().start(0);

    std::vector<float> result;
    if (GetParam() == 0)
    {
        // Never pumped: the audio thread plays songs 0 and 1 from the slots Start prepared,
        // then waits in silence for song 2, which only the message thread can prepare.
        result = output().renderBlocks(40, block);
        EXPECT_EQ(engine().getCurrentSong(), 2);
        EXPECT_TRUE(allSilent(output().renderBlocks(10, block)));
        vmtest::pumpFor(5);
    }
    const auto rest = playThrough(juce::jmax(1, GetParam()));
    result.insert(result.end(), rest.begin(), rest.end());

    expectStopped();
    EXPECT_EQ(harness.reported(), std::vector<EngineEvent>({ started(1), started(2), stopped }));
    EXPECT_EQ(engine().getCurrentSong(), 0) << "the next Start with nothing chosen begins at the top";
    expectSongsInOrder(result, { 0, 1, 2 });
}

INSTANTIATE_TEST_SUITE_P(PumpEvery, PlaybackEngineLagTest, ::testing::Values(1, 3, 0),
    [](const auto& info) { return info.param == 0 ? std::string("Never") : "Blocks" + std::to_string(info.param); });

// Songs whose files went away or were damaged after they were listed: each is reported
// once when its turn comes and passed over, and the others play in order. The slots of Start's
// song and the next are asked for by Start; the later ones by the message thread, early or late.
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
    addSongs({ 3000, 1100, 2600, 1700 });
    std::vector<int> played;
    std::vector<EngineEvent> expected;
    for (int i = 0; i < 4; ++i)
    {
        const juce::File file(harness.files.getPath(i));
        const bool gone = std::find(c.gone.begin(), c.gone.end(), i) != c.gone.end();
        if (! gone)
            played.push_back(i);
        else if (c.damaged)
            ASSERT_TRUE(file.replaceWithText("no longer a song"));
        else
            ASSERT_TRUE(file.deleteFile());
        if (i > 0 || gone)
            expected.push_back(gone ? notOpened(i) : started(i));
    }
    expected.push_back(stopped);

    // Start answers at once with the song asked for; one that does not open is reported when
    // the audio thread passes over it, like any other.
    EXPECT_EQ(engine().start(0), 0);
    const auto result = playThrough(c.pumpEvery);

    expectStopped();
    EXPECT_EQ(harness.reported(), expected);
    expectSongsInOrder(result, played);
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

TEST_F(PlaybackEngineTest, StartWhenNoSongOpensAnyMoreReportsEachAndStops)
{
    addSongs({ 3000, 1100, 2600 });
    juce::File(harness.files.getPath(1)).deleteFile();
    juce::File(harness.files.getPath(2)).deleteFile();

    EXPECT_EQ(engine().start(1), 1);
    EXPECT_TRUE(allSilent(playThrough(1)));
    EXPECT_EQ(harness.reported(), std::vector<EngineEvent>({ notOpened(1), notOpened(2), stopped }));
    expectStopped();

    // Song 0 still opens: asked for, it plays.
    EXPECT_EQ(engine().start(0), 0);
    EXPECT_TRUE(vmtest::framesEqual(output().render(block), 0, songs[0], 0, block));
}

// A song change frees the song left behind and opens the one after the next, if any.
TEST_F(PlaybackEngineTest, EachSongChangeMovesTheReadersOnByOne)
{
    addSongs({ 1000, 1000, 44100 });
    engine().start(0);
    output().renderBlocks(2, block);
    vmtest::pumpFor(5);
    EXPECT_EQ(harness.reported(), std::vector<EngineEvent>({ started(1) }));
    EXPECT_EQ(engine().getNumOpenReaders(), 2);
    output().renderBlocks(2, block);
    vmtest::pumpFor(5);
    EXPECT_EQ(harness.reported(), std::vector<EngineEvent>({ started(1), started(2) }));
    EXPECT_EQ(engine().getNumOpenReaders(), 1) << "nothing after the last song";
}

// A position report comes once more than 44100 output frames have played since the last,
// and gives the position when it is handled.
TEST_F(PlaybackEngineTest, PositionIsReportedAboutOnceASecond)
{
    addSongs({ 44100 * 4 });
    engine().start(0);

    std::vector<int> reportedAfter;
    for (int b = 1; b <= 3 * 87; ++b)
    {
        output().render(block);
        const auto before = harness.events.size();
        vmtest::pumpFor(1);
        if (harness.events.size() > before)
        {
            reportedAfter.push_back(b);
            EXPECT_EQ(harness.events.back().kind, EngineEvent::position);
            EXPECT_DOUBLE_EQ(harness.events.back().seconds, b * block / 44100.0);
        }
    }
    EXPECT_EQ(reportedAfter, std::vector<int>({ 87, 174, 261 }));
}

TEST_F(PlaybackEngineTest, SeekMovesAudioAndClockAtTheNextBlock)
{
    addSongs({ 44100 * 4 });
    engine().start(0);
    output().renderBlocks(2, block);

    engine().seekToFraction(0.5);
    const auto after = output().render(block);
    EXPECT_EQ(engine().getFramesPlayed(), 2 * 44100 + block);
    EXPECT_TRUE(vmtest::framesEqual(after, 0, songs[0], 2 * 44100, block));
}

TEST_F(PlaybackEngineTest, SeekWhileStoppedLeavesNothingBehind)
{
    engine().seekToFraction(0.7);  // empty playlist
    addSongs({ 20000 });
    engine().seekToFraction(0.3);
    engine().start(0);
    const auto first = output().render(block);
    EXPECT_EQ(engine().getFramesPlayed(), block);
    EXPECT_TRUE(vmtest::framesEqual(first, 0, songs[0], 0, block));
}

TEST(PlaybackEngineRate, ClockCountsTrueSecondsAt48000)
{
    vmtest::TempDir temp;
    vmtest::EngineHarness harness(48000.0);
    const auto file = temp.file("1 - a.wav");
    ASSERT_TRUE(vmtest::writeSong(file, vmtest::AudioKind::wav, 44100.0, 44100 * 3, 0));
    harness.files.add({ file.getFullPathName() });
    ASSERT_EQ(harness.engine->start(0), 0);
    EXPECT_EQ(harness.engine->getOutputSampleRate(), 48000.0);
    EXPECT_TRUE(vmtest::pumpUntil([&] { return harness.engine->getTotalLength() == 48000 * 3; }));

    harness.output->renderBlocks(2 * 48000 / 480, 480);  // two seconds of output
    vmtest::pumpFor(5);
    ASSERT_FALSE(harness.reported(true).empty());
    EXPECT_DOUBLE_EQ(harness.events.back().seconds, 2.0);
}

// Start while a song plays or is paused begins afresh at the song asked for.
class PlaybackEngineRestartTest : public PlaybackEngineTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PlaybackEngineRestartTest, BeginsAtTheNewSong)
{
    addSongs({ 30000, 30000, 30000 });
    engine().start(0);
    output().renderBlocks(3, block);
    if (GetParam())
        engine().pause();

    EXPECT_EQ(engine().start(2), 2);
    EXPECT_FALSE(engine().isPaused());
    EXPECT_EQ(engine().getFramesPlayed(), 0);
    EXPECT_TRUE(vmtest::framesEqual(output().render(block), 0, songs[2], 0, block));
}

INSTANTIATE_TEST_SUITE_P(WhilePaused, PlaybackEngineRestartTest, ::testing::Bool(),
    [](const auto& info) { return info.param ? std::string("Paused") : std::string("Playing"); });

// Next and Previous from where a song has got to: the song they lead to, heard from its
// first frame (or silence while paused), and the stop after the last song.
struct SkipCase
{
    const char* name;
    int from;
    double seconds;  // played before the key
    bool next, paused;
    int expected;    // -1: stopped
};

class PlaybackEngineSkipTest : public PlaybackEngineTest, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(PlaybackEngineSkipTest, LandsOnTheRightSongAtItsStart)
{
    const auto& c = GetParam();
    addSongs({ 44100 * 5, 44100 * 5, 44100 * 5 });
    ASSERT_EQ(engine().start(c.from), c.from);
    output().renderBlocks((int) (c.seconds * 44100.0 / block), block);
    if (c.paused)
        engine().pause();

    const int got = c.next ? engine().next() : engine().previous();
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(engine().isPlaying(), c.expected >= 0);
    if (c.expected < 0)
        return expectStopped();
    EXPECT_EQ(engine().getCurrentSong(), c.expected);
    EXPECT_EQ(engine().isPaused(), c.paused);
    EXPECT_EQ(engine().getFramesPlayed(), 0);
    const auto heard = output().render(block);
    if (c.paused)
        EXPECT_TRUE(allSilent(heard));
    else
        EXPECT_TRUE(vmtest::framesEqual(heard, 0, songs[(size_t) c.expected], 0, block));
}

INSTANTIATE_TEST_SUITE_P(Skips, PlaybackEngineSkipTest, ::testing::Values(
    SkipCase { "nextFromTheFirst", 0, 0.5, true, false, 1 },
    SkipCase { "nextWhilePausedStaysPaused", 1, 1.0, true, true, 2 },
    SkipCase { "nextAfterTheLastStops", 2, 1.0, true, false, -1 },
    SkipCase { "previousEarlyGoesBack", 2, 2.5, false, false, 1 },
    SkipCase { "previousLaterRestarts", 2, 3.5, false, false, 2 },
    SkipCase { "previousOnTheFirstRestarts", 0, 1.0, false, false, 0 },
    SkipCase { "previousWhilePausedStaysPaused", 1, 0.5, false, true, 0 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlaybackEngineTest, NextAndPreviousWhileStoppedDoNothing)
{
    addSongs({ 3000, 3000 });
    EXPECT_EQ(engine().next(), -1);
    EXPECT_EQ(engine().previous(), -1);
    expectStopped();
    EXPECT_TRUE(harness.reported().empty());
}

// The volume scales what goes out once its short ramp is over, exactly; back at full volume
// the song goes out untouched.
TEST_F(PlaybackEngineTest, VolumeScalesTheOutputAfterItsRamp)
{
    addSongs({ 44100 * 2 });
    engine().start(0);
    output().renderBlocks(2, block);

    engine().setVolume(0.5);
    EXPECT_EQ(engine().getVolume(), 0.5);
    const int rampBlocks = (int) std::ceil(VolumeRamp::rampSeconds * 44100.0 / block);
    const auto ramp = output().renderBlocks(rampBlocks, block);
    const auto half = output().render(block);
    auto expected = std::vector<float>(songs[0].begin() + 2 * (2 + rampBlocks) * block,
                                       songs[0].begin() + 2 * (3 + rampBlocks) * block);
    for (auto& x : expected)
        x *= 0.5f;
    EXPECT_TRUE(half == expected);
    // On the way down no sample is louder than the song, or quieter than half of it.
    for (size_t i = 0; i < ramp.size(); ++i)
    {
        const float original = songs[0][(size_t) (2 * 2 * block) + i];
        EXPECT_LE(std::abs(ramp[i]), std::abs(original) + 1e-6f);
        EXPECT_GE(std::abs(ramp[i]), std::abs(original) * 0.5f - 1e-6f);
    }

    engine().setVolume(1.0);
    output().renderBlocks(rampBlocks, block);
    const int at = engine().getFramesPlayed();
    EXPECT_TRUE(vmtest::framesEqual(output().render(block), 0, songs[0], at, block));
}

// A message still queued from an earlier Start must not drive the new one.
TEST_F(PlaybackEngineTest, ReportsOfAnEarlierStartAreDropped)
{
    addSongs({ 1000, 30000, 30000 });
    engine().start(0);
    output().renderBlocks(20, block);  // song 0 ends: its change is queued, not handled
    engine().stop();
    engine().start(0);
    vmtest::pumpFor(5);

    EXPECT_EQ(harness.reported(), std::vector<EngineEvent>({ stopped }));
    EXPECT_TRUE(engine().isPlaying());
    EXPECT_EQ(engine().getCurrentSong(), 0);
    EXPECT_TRUE(vmtest::framesEqual(output().render(block), 0, songs[0], 0, block));
}

TEST_F(PlaybackEngineTest, AnOutputThatWillNotStartIsReportedAndLeavesNothingOpen)
{
    addSongs({ 3000, 3000 });
    output().startError = "Could not start PortAudio stream.";
    EXPECT_EQ(engine().start(0), -1);
    EXPECT_EQ(harness.errors, juce::StringArray("Could not start PortAudio stream."));
    expectStopped();
}
}

// The play order changes while a song plays: the song opened ahead is dropped and the new
// next song plays, joined to the sample, whether the change comes mid-song, while the
// message thread lags until the song's end, or just before Next.
struct RevisionCase
{
    const char* name;
    int blocksBefore;  // played before the change
    bool pumpLate;     // the message thread runs only once the audio thread waits for it
    bool nextAtOnce;   // Next right after the change, before the audio thread has seen it
};

class PlaybackEngineRevisionTest : public PlaybackEngineTest, public ::testing::WithParamInterface<RevisionCase> {};

TEST_P(PlaybackEngineRevisionTest, TheNewNextSongPlaysInPlaceOfTheOneOpenedAhead)
{
    const auto& c = GetParam();
    addSongs({ 20000, 3000, 3000, 5000 });
    harness.setOrder({ 0, 1, 2 });
    harness.revisedOrder = { 0, 3, 2 };
    ASSERT_EQ(engine().start(0), 0);
    ASSERT_TRUE(readersBecome(2));
    auto result = output().renderBlocks(c.blocksBefore, block);

    engine().reviseUpcoming();
    if (c.nextAtOnce)
    {
        EXPECT_EQ(engine().next(), 1);
        result.clear();  // song 0 was cut short: what follows is the point
    }
    if (c.pumpLate)
    {
        const auto untilWait = output().renderBlocks(60, block);
        result.insert(result.end(), untilWait.begin(), untilWait.end());
    }
    const auto rest = playThrough(1);
    result.insert(result.end(), rest.begin(), rest.end());

    expectStopped();
    EXPECT_EQ(harness.revisions, std::vector<int>({ 1 }));
    if (c.nextAtOnce)
    {
        // Next stops the output before it starts again.
        EXPECT_EQ(harness.reported(), std::vector<EngineEvent>({ stopped, started(2), stopped }));
        return expectSongsInOrder(result, { 3, 2 });
    }
    EXPECT_EQ(harness.reported(), std::vector<EngineEvent>({ started(1), started(2), stopped }));
    expectSongsInOrder(result, { 0, 3, 2 });
}

INSTANTIATE_TEST_SUITE_P(When, PlaybackEngineRevisionTest, ::testing::Values(
    RevisionCase { "midSong", 10, false, false },
    RevisionCase { "messageThreadLate", 10, true, false },
    RevisionCase { "nextBeforeTheAudioThreadSawIt", 3, false, true }),
    [](const auto& info) { return std::string(info.param.name); });
