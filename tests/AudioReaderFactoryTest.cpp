/*
 * Tests which audio reader createReaderForFile hands back for a path, and what it leaves open.
 * writeData fills a file with one of five kinds of sound, chosen apart from the file's name, so a
 * test can make name and contents disagree. The factory's answer is then compared with the
 * expected format, or with null. Other tests count the process's open file descriptors around the
 * call, or let OpenWatch ask the kernel whether the file was opened at all.
 */
#include "audio/AudioReaderFactory.h"
#include "support/AudioTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <memory>

using namespace vmtest;

namespace
{
using ReaderPtr = std::unique_ptr<juce::AudioFormatReader>;

// What a fixture holds, whatever its name says.
enum class Data { wav, aiff, flac, ogg, mp3 };

constexpr int fixtureRate = 44100;
constexpr int fixtureChannels = 2;
// Not a whole number of 1152-sample MP3 frames: ten give 11520 and eleven 12672, so a length
// counted in whole frames would fail the exact comparison.
constexpr juce::int64 fixtureFrames = 12345;

// Gives false when the fixture could not be written. Callers assert on it, so a failed write is
// not mistaken for a refusal by the factory.
bool writeData(const juce::File& file, Data data)
{
    switch (data)
    {
        case Data::wav: return writeAudioFile(file, AudioKind::wav, fixtureRate, fixtureChannels, fixtureFrames);
        case Data::aiff: return writeAudioFile(file, AudioKind::aiff, fixtureRate, fixtureChannels, fixtureFrames);
        case Data::flac: return writeAudioFile(file, AudioKind::flac, fixtureRate, fixtureChannels, fixtureFrames);
        case Data::ogg: return writeAudioFile(file, AudioKind::ogg, fixtureRate, fixtureChannels, fixtureFrames);
        case Data::mp3: return writeMp3(file, fixtureRate, fixtureChannels, fixtureFrames);
    }
    // Reached only by a value outside the enumerators, since each case returns.
    return false;
}

struct EndingCase
{
    // Becomes the suffix of the generated test's name, so it must be unique among the cases and
    // use only ASCII letters and digits.
    const char* name;
    // Appended to "song" as it stands, dot included: "wav" gives "songwav", which has no ending.
    const char* ending;
    Data data;
    const char* formatName;  // null: no reader
};

class ReaderFactoryEndingTest : public ::testing::TestWithParam<EndingCase>
{
protected:
    TempDir temp;
};

TEST_P(ReaderFactoryEndingTest, TheEndingChoosesTheFormat)
{
    const auto& c = GetParam();
    // Decoded as UTF-8 because the dotless i case holds bytes beyond ASCII.
    const auto file = temp.file(juce::String("song") + juce::String::fromUTF8(c.ending));
    ASSERT_TRUE(writeData(file, c.data));

    ReaderPtr reader(createReaderForFile(file.getFullPathName()));
    // A refused case ends here, before the checks below dereference the reader.
    if (c.formatName == nullptr)
    {
        EXPECT_EQ(reader, nullptr);
        return;
    }
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->getFormatName(), c.formatName);
    EXPECT_EQ(reader->sampleRate, (double) fixtureRate);
    EXPECT_EQ(reader->numChannels, (unsigned) fixtureChannels);
    EXPECT_EQ(reader->lengthInSamples, fixtureFrames);
}

// The dotless i literal is split before "ff" because those letters are hex digits too, and would
// otherwise be read as part of the escape \xB1.
INSTANTIATE_TEST_SUITE_P(
    Endings, ReaderFactoryEndingTest,
    ::testing::Values(EndingCase { "Wav", ".wav", Data::wav, "WAV file" },
                      EndingCase { "Aif", ".aif", Data::aiff, "AIFF file" },
                      EndingCase { "Aiff", ".aiff", Data::aiff, "AIFF file" },
                      EndingCase { "Flac", ".flac", Data::flac, "FLAC file" },
                      EndingCase { "Ogg", ".ogg", Data::ogg, "Ogg-Vorbis file" },
                      EndingCase { "Mp3", ".mp3", Data::mp3, "MP3 file" },
                      // The MP3 format finds out by itself what the data is.
                      EndingCase { "FlacDataNamedMp3", ".mp3", Data::flac, "MP3 file" },
                      EndingCase { "WavDataNamedMp3", ".mp3", Data::wav, "MP3 file" },
                      EndingCase { "Mp3DataNamedWav", ".wav", Data::mp3, nullptr },
                      EndingCase { "OggDataNamedFlac", ".flac", Data::ogg, nullptr },
                      EndingCase { "Aifc", ".aifc", Data::aiff, nullptr },
                      // Endings in any case are the same songs.
                      EndingCase { "UpperCaseMp3", ".MP3", Data::mp3, "MP3 file" },
                      EndingCase { "MixedCaseMp3", ".Mp3", Data::mp3, "MP3 file" },
                      EndingCase { "MixedCaseWav", ".Wav", Data::wav, "WAV file" },
                      EndingCase { "UpperCaseWav", ".WAV", Data::wav, "WAV file" },
                      EndingCase { "MixedCaseOgg", ".Ogg", Data::ogg, "Ogg-Vorbis file" },
                      EndingCase { "UpperCaseOgg", ".OGG", Data::ogg, "Ogg-Vorbis file" },
                      EndingCase { "UpperCaseFlac", ".FLAC", Data::flac, "FLAC file" },
                      EndingCase { "UpperCaseAif", ".AIF", Data::aiff, "AIFF file" },
                      EndingCase { "MixedCaseAiff", ".AiFf", Data::aiff, "AIFF file" },
                      EndingCase { "UpperCaseAifc", ".AIFC", Data::aiff, nullptr },
                      // Only ASCII letters fold: a dotless i is no i.
                      EndingCase { "DotlessI", ".a\xC4\xB1" "ff", Data::aiff, nullptr },
                      EndingCase { "NoEnding", "", Data::wav, nullptr },
                      EndingCase { "EndingWithoutDot", "wav", Data::wav, nullptr },
                      EndingCase { "TrailingSpace", ".mp3 ", Data::mp3, nullptr }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReaderFactoryTest, AMissingFileGivesNullAndLeavesNothingOpen)
{
    TempDir temp;
    // Counted after the folder is made, so that whatever TempDir may hold open belongs to the
    // baseline.
    const int before = countOpenFileDescriptors();
    for (const auto* ending : { ".wav", ".aif", ".aiff", ".flac", ".ogg", ".mp3" })
    {
        EXPECT_EQ(createReaderForFile(temp.path(juce::String("missing") + ending)), nullptr) << ending;
        EXPECT_EQ(countOpenFileDescriptors(), before) << ending;
    }
}

// Here the file exists and can be opened, so a refusal also has to close what was opened on the
// way to it.
TEST(ReaderFactoryTest, DataTheFormatRejectsLeavesNothingOpen)
{
    TempDir temp;
    const int before = countOpenFileDescriptors();
    for (const auto* ending : { ".wav", ".aif", ".flac", ".ogg", ".mp3" })
    {
        const auto file = temp.file(juce::String("words") + ending);
        ASSERT_TRUE(file.replaceWithText("not a song\n"));
        EXPECT_EQ(createReaderForFile(file.getFullPathName()), nullptr) << ending;
        EXPECT_EQ(countOpenFileDescriptors(), before) << ending;
    }
}

TEST(ReaderFactoryTest, TheReaderHoldsItsFileUntilDeleted)
{
    TempDir temp;
    for (const auto data : { Data::wav, Data::mp3 })
    {
        const auto file = temp.file(data == Data::wav ? "song.wav" : "song.mp3");
        ASSERT_TRUE(writeData(file, data));
        // Taken anew each round, after the fixture is written, so the difference is the reader's
        // alone.
        const int before = countOpenFileDescriptors();
        ReaderPtr reader(createReaderForFile(file.getFullPathName()));
        ASSERT_NE(reader, nullptr);
        EXPECT_GT(countOpenFileDescriptors(), before);
        juce::AudioBuffer<float> buffer(2, 1000);
        EXPECT_TRUE(reader->read(&buffer, 0, 1000, 5000, true, true));
        // The read starts at frame 5000, so sample 10 of the buffer is frame 5010 of the signal.
        // MP3 is lossy and gets the wider tolerance.
        EXPECT_NEAR(buffer.getSample(0, 10), testSignal(0, 5010, fixtureRate), data == Data::wav ? 1e-4 : 0.05);
        // Deleted by hand, as the count below must see the file released before the scope ends.
        reader.reset();
        EXPECT_EQ(countOpenFileDescriptors(), before);
    }
}

// Watches one file for being opened.
class OpenWatch
{
public:
    explicit OpenWatch(const juce::File& file)
    {
        // Without IN_NONBLOCK, sawOpen would wait forever on a file nobody opened.
        fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd >= 0)
            inotify_add_watch(fd, file.getFullPathName().toRawUTF8(), IN_OPEN);
    }
    ~OpenWatch()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool valid() const { return fd >= 0; }
    // Reading takes the events off the queue, so a second call tells only of later opens. With
    // nothing queued, read gives -1 and the answer is false.
    bool sawOpen()
    {
        char events[4096];
        return ::read(fd, events, sizeof(events)) > 0;
    }

private:
    int fd = -1;
};

TEST(ReaderFactoryTest, AnUnknownEndingTouchesNoFile)
{
    TempDir temp;
    // song.flac is the control: it must be seen to open, or a watch that never reports would pass
    // for the other names.
    for (const auto* name : { "song.MP4A", "song.Aifc", "song.aifc", "song.aac", "song.flac" })
    {
        SCOPED_TRACE(name);
        const auto file = temp.file(name);
        ASSERT_TRUE(writeData(file, Data::wav));
        // Set up after writeData, whose own opening of the file would otherwise be reported.
        OpenWatch watch(file);
        ASSERT_TRUE(watch.valid());
        ReaderPtr reader(createReaderForFile(file.getFullPathName()));
        EXPECT_EQ(reader, nullptr);
        // A known ending (here .flac holding WAV data) is opened, and then refused.
        EXPECT_EQ(watch.sawOpen(), file.hasFileExtension("flac"));
    }
}

TEST(ReaderFactoryTest, ARelativePathNamesAFileInTheWorkingFolder)
{
    TempDir temp;
    ASSERT_TRUE(writeData(temp.file("song.wav"), Data::wav));
    const auto previous = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE(temp.dir().setAsCurrentWorkingDirectory());
    ReaderPtr reader(createReaderForFile("song.wav"));
    // Restored before the assertions: a failing ASSERT_NE returns at once and would leave later
    // tests in the temporary folder.
    previous.setAsCurrentWorkingDirectory();
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->lengthInSamples, fixtureFrames);
}
}
