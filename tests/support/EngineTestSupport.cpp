/*
 * Makes songs whose samples can be computed again from a formula, plays the engine on a device the
 * test drives by hand, and measures what came out. songSignal is the common root: writeSong puts
 * it into files and SyntheticReader hands it out without one, so captured audio can be tied to a
 * song and a frame. EngineHarness builds the engine on a FakeOutput and logs its reports, while
 * the test pulls blocks through render(). The measuring functions take interleaved stereo floats,
 * so frame i sits at indices 2i and 2i + 1. PacedCapture gathers the same kind of data from a real
 * output through a pipe.
 */
#include "EngineTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace vmtest
{
float songSignal(int song, int channel, juce::int64 frame, double sampleRate)
{
    // Song 0 has 220 Hz on the left and 330 Hz on the right; song 2 has 294 Hz and 436 Hz.
    const double freq = channel == 0 ? 220.0 + 37.0 * song : 330.0 + 53.0 * song;
    // With a swing of 0.15 around 0.3, the left stays within 0.15 to 0.45 and the right mirrors it
    // below zero, far enough from 0 to survive rounding to 16 bits.
    const double offset = channel == 0 ? 0.3 : -0.3;
    return (float) (offset + 0.15 * std::sin(2.0 * juce::MathConstants<double>::pi * freq * (double) frame / sampleRate));
}

bool writeSong(const juce::File& file, AudioKind kind, double sampleRate, juce::int64 numFrames, int song,
               juce::int64 firstFrame)
{
    std::unique_ptr<juce::AudioFormat> format;
    switch (kind)
    {
        case AudioKind::wav: format = std::make_unique<juce::WavAudioFormat>(); break;
        case AudioKind::aiff: format = std::make_unique<juce::AiffAudioFormat>(); break;
        case AudioKind::flac: format = std::make_unique<juce::FlacAudioFormat>(); break;
        case AudioKind::ogg: format = std::make_unique<juce::OggVorbisAudioFormat>(); break;
    }
    // JUCE's file output stream appends to an existing file, so an old one has to go first.
    file.deleteFile();
    auto out = file.createOutputStream();
    if (out == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format->createWriterFor(out.get(), sampleRate, 2, 16, {}, kind == AudioKind::ogg ? 5 : 0));
    if (writer == nullptr)
        return false;
    // The writer owns the stream from here on and deletes it. Until creation has succeeded the
    // stream stays with out, which frees it on the early return.
    out.release();

    const int block = 4096;
    juce::AudioBuffer<float> buffer(2, block);
    for (juce::int64 pos = 0; pos < numFrames; pos += block)
    {
        // The last block may be shorter: 10000 frames are written as 4096, 4096 and 1808.
        const int n = (int) juce::jmin((juce::int64) block, numFrames - pos);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample(c, i, songSignal(song, c, firstFrame + pos + i, sampleRate));
        if (! writer->writeFromAudioSampleBuffer(buffer, 0, n))
            return false;
    }
    return true;
}

juce::StringArray writeNumberedSongs(const TempDir& temp, const std::vector<juce::int64>& lengths, double sampleRate)
{
    juce::StringArray paths;
    for (size_t i = 0; i < lengths.size(); ++i)
    {
        const auto file = temp.file(juce::String((int) i + 1) + " - song" + juce::String((int) i) + ".wav");
        // A failed write is recorded as a test failure, but the path is still added, so that index
        // i keeps meaning song i.
        EXPECT_TRUE(writeSong(file, AudioKind::wav, sampleRate, lengths[i], (int) i));
        paths.add(file.getFullPathName());
    }
    return paths;
}

SyntheticReader::SyntheticReader(double rate, juce::int64 length, int songNumber)
    : juce::AudioFormatReader(nullptr, "synthetic"), song(songNumber)
{
    sampleRate = rate;
    lengthInSamples = length;
    numChannels = 2;
    bitsPerSample = 32;
    // Tells JUCE that the int buffers given to readSamples hold floats, which is what the cast
    // there relies on.
    usesFloatingPointData = true;
}

bool SyntheticReader::readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                  juce::int64 startSampleInFile, int numSamples)
{
    readCount.fetch_add(1);
    for (int c = 0; c < numDestChannels; ++c)
    {
        // JUCE passes a null pointer for a channel the caller does not want.
        if (destChannels[c] == nullptr)
            continue;
        auto* dest = reinterpret_cast<float*>(destChannels[c]) + startOffsetInDestBuffer;
        for (int i = 0; i < numSamples; ++i)
        {
            const auto frame = startSampleInFile + i;
            // Reads past the end give silence, and any channel after the second repeats the right
            // one.
            dest[i] = frame < lengthInSamples ? songSignal(song, juce::jmin(c, 1), frame, sampleRate) : 0.0f;
        }
    }
    return true;
}

std::vector<float> decodeInterleaved(juce::AudioFormatReader& reader)
{
    juce::AudioBuffer<float> buffer(2, (int) reader.lengthInSamples);
    reader.read(&buffer, 0, (int) reader.lengthInSamples, 0, true, true);
    std::vector<float> result((size_t) buffer.getNumSamples() * 2);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        result[(size_t) i * 2] = buffer.getSample(0, i);
        result[(size_t) i * 2 + 1] = buffer.getSample(1, i);
    }
    return result;
}

std::vector<float> decodeWithOtherProgram(const juce::File& song)
{
    TempDir temp;
    const auto raw = temp.path("decoded.raw");
    const auto in = song.getFullPathName();
    // Whichever program is chosen, its options ask for the same thing: headerless, signed,
    // little-endian 16-bit samples, which the loop at the end unpacks.
    juce::StringArray command;
    if (song.hasFileExtension("flac"))
        command = { "flac", "-d", "-s", "-f", "--force-raw-format", "--endian=little", "--sign=signed", "-o", raw, in };
    else if (song.hasFileExtension("ogg"))
        command = { "oggdec", "-Q", "-R", "-b", "16", "-e", "0", "-s", "1", "-o", raw, in };
    else if (song.hasFileExtension("mp3"))
        command = { "lame", "--quiet", "--decode", "-t", in, raw };
    else
        command = { "sox", in, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", raw };
    juce::String output;
    if (runCommand(command, &output) != 0)
    {
        ADD_FAILURE() << command[0] << " could not decode " << in << ": " << output;
        return {};
    }
    juce::MemoryBlock block;
    temp.file("decoded.raw").loadFileAsData(block);
    std::vector<float> result(block.getSize() / 2);
    const auto* bytes = static_cast<const uint8_t*>(block.getData());
    // The cast to int16_t brings the sign back: bytes 00 80 make 0x8000, which becomes -32768 and
    // then -1.0, while FF 7F gives 32767 / 32768.
    for (size_t i = 0; i < result.size(); ++i)
        result[i] = (float) (int16_t) (bytes[2 * i] | bytes[2 * i + 1] << 8) / 32768.0f;
    return result;
}

juce::String FakeOutput::open(AudioRenderer& target)
{
    renderer = &target;
    ++opens;
    return {};
}

// Clearing active first makes a loss count once: a second call, or one while stopped, reports
// nothing. The lock is held during outputLost(), and it is not recursive, so that call must not
// come back into stop(), close() or render() on this thread.
void FakeOutput::loseDevice()
{
    std::lock_guard<std::mutex> hold(lock);
    if (! active.exchange(false) || renderer == nullptr)
        return;
    renderer->outputLost();
}

void FakeOutput::close()
{
    // Waits for a block being rendered, so that no render call still uses the renderer once
    // close() has returned.
    std::lock_guard<std::mutex> hold(lock);
    active = false;
    renderer = nullptr;
}

juce::String FakeOutput::start()
{
    if (startError.isNotEmpty())
        return startError;
    active = true;
    return {};
}

juce::String FakeOutput::stop()
{
    std::lock_guard<std::mutex> hold(lock);
    active = false;
    return {};
}

// The lock is held through the wait and the rendering, so a stop() from another thread returns
// only when the block is done. A wait that times out fails the test but still renders.
std::vector<float> FakeOutput::render(int frames)
{
    std::vector<float> block((size_t) frames * 2, 0.0f);
    std::lock_guard<std::mutex> hold(lock);
    if (active.load() && renderer != nullptr)
    {
        if (! keepsTime)
            EXPECT_TRUE(renderer->waitUntilReady(frames, 10000)) << "the read-ahead did not catch up";
        renderer->renderNextBlock(block.data(), frames);
    }
    return block;
}

// The result has numBlocks * blockSize frames even if the output stops on the way, since stopped
// blocks come back as zeros. The lock is taken anew for each block, so a stop can fall between
// two.
std::vector<float> FakeOutput::renderBlocks(int numBlocks, int blockSize)
{
    std::vector<float> result;
    result.reserve((size_t) numBlocks * (size_t) blockSize * 2);
    for (int b = 0; b < numBlocks; ++b)
    {
        const auto block = render(blockSize);
        result.insert(result.end(), block.begin(), block.end());
    }
    return result;
}

void PrintTo(const EngineEvent& e, std::ostream* os)
{
    // Indexed by EngineEvent::Kind, so the names must keep the order of that enum. An event
    // without a song prints its default, as in "stopped(-1)".
    const char* names[] = { "started", "position", "stopped", "notOpened", "error" };
    *os << names[e.kind] << "(" << e.song << ")";
}

void SongFiles::add(const juce::StringArray& newPaths)
{
    for (const auto& path : newPaths)
        paths.push_back(path);
    // Stored after the paths are in, with release to match the acquire in size(): a thread that
    // sees the new count also sees the paths behind it.
    count.store((int) paths.size(), std::memory_order_release);
}

EngineHarness::EngineHarness(double outputRate, int outputLatencyFrames)
{
    auto fake = std::make_unique<FakeOutput>(outputRate, outputLatencyFrames);
    // Taken before the move, as the engine owns the output afterwards; the pointer is good only
    // while the engine lives.
    output = fake.get();
    engine = std::make_unique<PlaybackEngine>(*this, std::move(fake));
    engine->setListener(this);
    engine->openOutput();
}

EngineHarness::~EngineHarness()
{
    // The event and order vectors are declared after the engine and would be destroyed before it.
    // Ending it here keeps them, and the harness's overrides, valid for anything it calls while
    // shutting down.
    engine.reset();
}

std::vector<EngineEvent> EngineHarness::reported(bool withPositions) const
{
    std::vector<EngineEvent> result;
    for (const auto& e : events)
        if (withPositions || e.kind != EngineEvent::position)
            result.push_back(e);
    return result;
}

std::vector<float> readFloats(const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    std::vector<float> result(block.getSize() / sizeof(float));
    if (! result.empty())
        std::memcpy(result.data(), block.getData(), result.size() * sizeof(float));
    return result;
}

std::vector<float> decodeFile(const juce::File& song)
{
    std::unique_ptr<juce::AudioFormatReader> reader(createReaderForFile(song.getFullPathName()));
    return reader != nullptr ? decodeInterleaved(*reader) : std::vector<float>();
}

float largestStep(const std::vector<float>& interleaved, juce::int64 from, juce::int64 to)
{
    float largest = 0.0f;
    // Frame 0 has no predecessor. For a later start, the step into from is included: from = 100
    // compares frame 100 with frame 99.
    for (auto i = juce::jmax<juce::int64>(from, 1); i < to; ++i)
        for (int c = 0; c < 2; ++c)
            largest = juce::jmax(largest, std::abs(interleaved[(size_t) (2 * i + c)] - interleaved[(size_t) (2 * (i - 1) + c)]));
    return largest;
}

juce::int64 longestSilence(const std::vector<float>& interleaved, juce::int64 from, juce::int64 to)
{
    juce::int64 longest = 0, run = 0;
    for (auto i = from; i < to; ++i)
    {
        // The comparison with 0 is exact, so a very quiet frame ends the run.
        run = interleaved[(size_t) (2 * i)] == 0.0f && interleaved[(size_t) (2 * i + 1)] == 0.0f ? run + 1 : 0;
        longest = juce::jmax(longest, run);
    }
    return longest;
}

std::vector<float> withoutSilence(const std::vector<float>& interleaved)
{
    std::vector<float> heard;
    heard.reserve(interleaved.size());
    for (size_t i = 0; i + 1 < interleaved.size(); i += 2)
        if (interleaved[i] != 0.0f || interleaved[i + 1] != 0.0f)
            heard.insert(heard.end(), { interleaved[i], interleaved[i + 1] });
    return heard;
}

void PrintTo(const Run& r, std::ostream* os) { *os << "[" << r.begin << ", " << r.end << ")"; }

// With frames 2, 3 and 5 sounding out of six, the runs are [2, 4) and [5, 6). A start of -1 means
// that no run is open.
std::vector<Run> nonSilentRuns(const std::vector<float>& interleaved, juce::int64 fromFrame)
{
    std::vector<Run> runs;
    const auto frames = (juce::int64) interleaved.size() / 2;
    juce::int64 start = -1;
    for (auto i = fromFrame; i < frames; ++i)
    {
        const bool silent = interleaved[(size_t) (2 * i)] == 0.0f && interleaved[(size_t) (2 * i + 1)] == 0.0f;
        if (! silent && start < 0)
            start = i;
        if (silent && start >= 0)
        {
            runs.push_back({ start, i });
            start = -1;
        }
    }
    // A run that lasts to the end of the capture meets no silent frame to close it.
    if (start >= 0)
        runs.push_back({ start, frames });
    return runs;
}

bool framesEqual(const std::vector<float>& captured, juce::int64 at, const std::vector<float>& song,
                 juce::int64 songFrom, juce::int64 length)
{
    // A range outside either vector counts as unequal instead of being read. Frames are doubled to
    // floats: 100 frames from frame 50 need 300 floats.
    if (at < 0 || songFrom < 0 || (size_t) (2 * (at + length)) > captured.size()
        || (size_t) (2 * (songFrom + length)) > song.size())
        return false;
    return std::equal(captured.begin() + 2 * at, captured.begin() + 2 * (at + length), song.begin() + 2 * songFrom);
}

double correlation(const std::vector<float>& a, juce::int64 aFrom, const std::vector<float>& b,
                   juce::int64 bFrom, juce::int64 length, int channel)
{
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    for (juce::int64 i = 0; i < length; ++i)
    {
        const double x = a[(size_t) (2 * (aFrom + i) + channel)];
        const double y = b[(size_t) (2 * (bFrom + i) + channel)];
        sa += x; sb += y; saa += x * x; sbb += y * y; sab += x * y;
    }
    const double n = (double) length;
    // Taking the means out keeps the constant offset of songSignal from making two different songs
    // look alike.
    const double cov = sab - sa * sb / n;
    const double va = saa - sa * sa / n;
    const double vb = sbb - sb * sb / n;
    // A channel that never changes has no variance, and gives 0 instead of a division by zero.
    return va > 0 && vb > 0 ? cov / std::sqrt(va * vb) : 0.0;
}

PacedCapture::PacedCapture(const juce::File& fifoFile, double timesRealTime)
    : fifo(fifoFile), bytesPerSecond(44100.0 * 8.0 * timesRealTime)
{
    fifo.deleteFile();
    mkfifo(fifo.getFullPathName().toRawUTF8(), 0600);
    reader = std::thread([this] { readLoop(); });
}

PacedCapture::~PacedCapture() { finish(); }

void PacedCapture::readLoop()
{
    std::vector<char> chunk(16384);
    while (! stopping.load())
    {
        // Every opening of the pipe by the device is one stretch of output.
        const int fd = open(fifo.getFullPathName().toRawUTF8(), O_RDONLY);
        if (fd < 0)
            break;
        for (;;)
        {
            const auto n = read(fd, chunk.data(), chunk.size());
            if (n <= 0)
                break;
            data.insert(data.end(), chunk.data(), chunk.data() + n);
            bytes.store((juce::int64) data.size());
            // Sleeping between reads lets the pipe fill up, which blocks the writer and so sets
            // its pace.
            std::this_thread::sleep_for(std::chrono::duration<double>((double) n / bytesPerSecond));
        }
        close(fd);
    }
    // Also reached when the pipe cannot be opened; finish() would otherwise wait forever.
    finished.store(true);
}

// The writer must have closed the pipe, since the reader looks at stopping only after an end of
// file. A second call, such as the destructor's, finds the thread joined and just copies the data
// again.
std::vector<float> PacedCapture::finish()
{
    if (reader.joinable())
    {
        stopping.store(true);
        // Wakes the reader whenever it waits in open() for a writer that will not come.
        while (! finished.load())
        {
            // Without O_NONBLOCK this open would itself hang when the reader is not at the pipe.
            // It fails at once instead, and the loop tries again.
            const int fd = open(fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The reader thread alone touches data until this join; before it, only the atomic byte
        // count may be read.
        reader.join();
    }
    std::vector<float> result(data.size() / sizeof(float));
    // Nothing captured leaves both vectors without storage: no copy from a null pointer.
    if (! result.empty())
        std::memcpy(result.data(), data.data(), result.size() * sizeof(float));
    return result;
}
}
