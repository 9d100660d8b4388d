/*
 * Times MP3 decoding through MP3Reader against bare libmpg123, times opening files of six kinds,
 * and measures the heap that open readers hold. The songs are written on first use into one shared
 * temp folder and found again by path or from a static, so later runs reuse them. Each benchmark
 * asks for its songs before its timed loop, which keeps encoding and copying out of the results.
 * The decode loops share one block size, so their difference lies in the reader and not in how
 * often it is called.
 */
#include "audio/AudioReaderFactory.h"
#include "audio/MP3AudioFormat.h"
#include "support/AllocationCounter.h"
#include "support/TestSupport.h"

#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <map>
#include <memory>
#include <vector>

namespace
{
constexpr int blockFrames = 2048;

using vmtest::threadCpuSeconds;

// Fixtures live for the whole run, made once on first use.
const vmtest::TempDir& benchDir()
{
    static vmtest::TempDir dir;
    return dir;
}

// A 3-minute 192 kbps stereo MP3 made with lame.
const juce::File& longMp3()
{
    // The lambda runs once, on the first call, and writes 180 * 44100 = 7,938,000 frames; later
    // callers get the same file.
    static const juce::File file = [] {
        auto f = benchDir().file("long-192k.mp3");
        vmtest::writeMp3(f, 44100, 2, 180 * 44100, { "-b", "192" });
        return f;
    }();
    return file;
}

// Decodes the whole file with libmpg123 straight into 16-bit PCM; returns the frame count.
juce::int64 decodeRaw(const juce::File& file)
{
    int error = 0;
    mpg123_handle* mh = mpg123_new(nullptr, &error);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Clears the accepted output formats, so that the next call leaves exactly one: 44.1 kHz
    // stereo in 16 bits. The 4 bytes per frame assumed below depend on that.
    mpg123_format_none(mh);
    mpg123_format(mh, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    juce::int64 frames = 0;
    if (mpg123_open(mh, file.getFullPathName().toRawUTF8()) == MPG123_OK)
    {
        // 2048 frames * 2 channels * 2 bytes = 8192 bytes for each read.
        std::vector<unsigned char> block(blockFrames * 4);
        for (;;)
        {
            size_t done = 0;
            const int rc = mpg123_read(mh, block.data(), block.size(), &done);
            // Counted before the return code is looked at, because a read that ends the stream can
            // still deliver bytes.
            frames += (juce::int64) done / 4;
            // MPG123_NEW_FORMAT announces the output format and is no end of stream. Other codes,
            // the normal MPG123_DONE among them, end the loop.
            if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT)
                break;
        }
        benchmark::DoNotOptimize(block.data());
    }
    mpg123_close(mh);
    mpg123_delete(mh);
    return frames;
}

// Decodes the whole file through MP3Reader's read in 2048-frame blocks.
juce::int64 decodeWithReader(const juce::File& file)
{
    MP3AudioFormat format;
    // The reader takes over the stream; the true has it deleted as well when no reader can be
    // made.
    std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(new juce::FileInputStream(file), true));
    if (reader == nullptr)
        return 0;
    juce::AudioBuffer<float> buffer(2, blockFrames);
    float* channels[2] = { buffer.getWritePointer(0), buffer.getWritePointer(1) };
    juce::int64 pos = 0;
    // Steps in whole blocks, so the last call may ask past the end: with 7,938,000 frames, call
    // 3,876 starts at 7,936,000, where 2,000 are left. The buffer has room for the full block
    // either way.
    for (; pos < reader->lengthInSamples; pos += blockFrames)
    {
        // JUCE passes sample buffers as int pointers even when they hold floats; both are 32 bits
        // wide, hence the cast.
        reader->readSamples(reinterpret_cast<int* const*>(channels), 2, 0, pos, blockFrames);
        benchmark::DoNotOptimize(channels[0][0]);
    }
    return reader->lengthInSamples;
}

void BM_Mp3DecodeRawLibmpg123(benchmark::State& state)
{
    const auto& file = longMp3();
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeRaw(file));
    // Each iteration decodes 180 seconds of audio, and the counter divides that by the time taken:
    // a decode of 0.5 s shows as 360.
    state.counters["x_realtime"] = benchmark::Counter(180.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Mp3DecodeRawLibmpg123)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_Mp3DecodeMP3Reader(benchmark::State& state)
{
    const auto& file = longMp3();
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeWithReader(file));
    state.counters["x_realtime"] = benchmark::Counter(180.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Mp3DecodeMP3Reader)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Both decodes in every iteration, alternating, each timed by this thread's CPU clock: the
// ratio is measured in the same run under the same load.
void BM_Mp3ReaderCpuOverRaw(benchmark::State& state)
{
    const auto& file = longMp3();
    double raw = 0, viaReader = 0;
    for (auto _ : state)
    {
        const double t0 = threadCpuSeconds();
        benchmark::DoNotOptimize(decodeRaw(file));
        // One reading ends the raw decode and starts the reader's, so no time falls between the
        // two.
        const double t1 = threadCpuSeconds();
        benchmark::DoNotOptimize(decodeWithReader(file));
        const double t2 = threadCpuSeconds();
        raw += t1 - t0;
        viaReader += t2 - t1;
    }
    state.counters["raw_cpu_s"] = raw / (double) state.iterations();
    state.counters["reader_cpu_s"] = viaReader / (double) state.iterations();
    // Taken from the totals, since the iteration count cancels out: 1.25 means the reader used a
    // quarter more CPU than libmpg123 alone.
    state.counters["ratio"] = viaReader / raw;
}
BENCHMARK(BM_Mp3ReaderCpuOverRaw)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

//==== Opening ===================================================================================

enum Kind { wav, aiff, flac, ogg, mp3, mp3NoHeader, kindCount };
const char* const kindNames[kindCount] = { "wav", "aiff", "flac", "ogg", "mp3", "mp3-noheader" };
// Both MP3 kinds share an ending, so paths need the kind's name to keep them apart.
const char* const kindEndings[kindCount] = { ".wav", ".aiff", ".flac", ".ogg", ".mp3", ".mp3" };

bool writeSong(const juce::File& file, Kind kind, double seconds)
{
    const auto frames = (juce::int64) (seconds * 44100);
    switch (kind)
    {
        case wav: return vmtest::writeAudioFile(file, vmtest::AudioKind::wav, 44100, 2, frames);
        case aiff: return vmtest::writeAudioFile(file, vmtest::AudioKind::aiff, 44100, 2, frames);
        case flac: return vmtest::writeAudioFile(file, vmtest::AudioKind::flac, 44100, 2, frames);
        case ogg: return vmtest::writeAudioFile(file, vmtest::AudioKind::ogg, 44100, 2, frames);
        case mp3: return vmtest::writeMp3(file, 44100, 2, frames);
        // lame's -t leaves out the Xing/Info header, so the length cannot be read from there.
        case mp3NoHeader: return vmtest::writeMp3(file, 44100, 2, frames, { "-t" });
        default: return false;
    }
}

// 1,000 separate copies of a 2-second song of one kind.
const juce::StringArray& thousandSongs(Kind kind)
{
    static std::map<int, juce::StringArray> sets;
    // References into a std::map survive later insertions, so a list handed out stays valid while
    // other kinds are added.
    auto& paths = sets[kind];
    if (paths.isEmpty())
    {
        const auto folder = benchDir().file(juce::String("set-") + kindNames[kind]);
        folder.createDirectory();
        const auto first = folder.getChildFile(juce::String("song0000") + kindEndings[kind]);
        // On failure the list stays empty: the caller sees a size other than 1000, and the next
        // call tries again.
        if (! writeSong(first, kind, 2.0))
            return paths;
        paths.add(first.getFullPathName());
        // Starts at 1 because song0000 is already listed; only that one is encoded, the rest are
        // copies.
        for (int i = 1; i < 1000; ++i)
        {
            const auto copy = folder.getChildFile(juce::String("song") + juce::String(i).paddedLeft('0', 4)
                                                  + kindEndings[kind]);
            first.copyFileTo(copy);
            paths.add(copy.getFullPathName());
        }
    }
    return paths;
}

void BM_OpenThousandFiles(benchmark::State& state)
{
    const auto kind = (Kind) state.range(0);
    state.SetLabel(kindNames[kind]);
    const auto& paths = thousandSongs(kind);
    if (paths.size() != 1000)
    {
        state.SkipWithError("could not make the files");
        return;
    }
    for (auto _ : state)
        for (const auto& path : paths)
        {
            // The reader is destroyed at the end of each pass, so the time per file includes
            // closing it.
            std::unique_ptr<juce::AudioFormatReader> reader(createReaderForFile(path));
            if (reader == nullptr)
            {
                state.SkipWithError("a file did not open");
                return;
            }
            benchmark::DoNotOptimize(reader->lengthInSamples);
        }
    // Inverting the rate gives time per file in microseconds: at 50 ms per iteration, 0.001 / 0.05
    // = 0.02, inverted 50.
    state.counters["us_per_file"] = benchmark::Counter(1000.0 * 1e-6, benchmark::Counter::kIsIterationInvariantRate
                                                                          | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OpenThousandFiles)->DenseRange(0, kindCount - 1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One song of 10 s and one of 180 s per kind, opened over and over: how opening grows with length.
void BM_OpenBySongLength(benchmark::State& state)
{
    const auto kind = (Kind) state.range(0);
    const int seconds = (int) state.range(1);
    state.SetLabel((juce::String(kindNames[kind]) + ", " + juce::String(seconds) + " s").toStdString());
    const auto file = benchDir().file(juce::String("len-") + kindNames[kind] + "-" + juce::String(seconds)
                                      + kindEndings[kind]);
    // The benchmark library may call this function several times while it settles the iteration
    // count; the song is written only if it is not there yet.
    if (! file.existsAsFile() && ! writeSong(file, kind, seconds))
    {
        state.SkipWithError("could not make the file");
        return;
    }
    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioFormatReader> reader(createReaderForFile(file.getFullPathName()));
        benchmark::DoNotOptimize(reader.get());
    }
}
BENCHMARK(BM_OpenBySongLength)
    ->ArgsProduct({ benchmark::CreateDenseRange(0, kindCount - 1, 1), { 10, 180 } })
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

//==== Memory held by an open reader ============================================================

// Heap bytes an open reader of a 30-second song holds, by kind, and for MPEG what of that is
// libmpg123's handle alone (opened and past its format query, as our source leaves it).
void BM_ReaderHeapBytes(benchmark::State& state)
{
    const int kind = (int) state.range(0);
    // kindCount is no kind of file here but one extra run, which opens bare libmpg123 handles on
    // the same song as the mp3 run.
    const bool handleAlone = kind == kindCount;
    const auto fileKind = handleAlone ? mp3 : (Kind) kind;
    state.SetLabel(handleAlone ? "libmpg123 handle alone" : kindNames[kind]);
    const auto file = benchDir().file(juce::String("heap-") + kindNames[fileKind] + kindEndings[fileKind]);
    if (! file.existsAsFile() && ! writeSong(file, fileKind, 30.0))
    {
        state.SkipWithError("could not make the file");
        return;
    }
    constexpr int count = 100;
    long perReader = 0;
    for (auto _ : state)
    {
        std::vector<std::unique_ptr<juce::AudioFormatReader>> readers;
        std::vector<mpg123_handle*> handles;
        // Reserved before the baseline is taken, so the vectors' own storage is not counted as the
        // readers'.
        readers.reserve(count);
        handles.reserve(count);
        const long before = vmtest::heapBytesInUse();
        for (int i = 0; i < count; ++i)
        {
            if (handleAlone)
            {
                int error = 0;
                auto* mh = mpg123_new(nullptr, &error);
                mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
                mpg123_open(mh, file.getFullPathName().toRawUTF8());
                long rate = 0;
                int channels = 0, encoding = 0;
                // Asking for the format makes libmpg123 read up to the first frame, so what it
                // allocates for that is counted too.
                mpg123_getformat(mh, &rate, &channels, &encoding);
                handles.push_back(mh);
            }
            else
            {
                readers.emplace_back(createReaderForFile(file.getFullPathName()));
            }
        }
        // Must be read while all 100 are still open. Each iteration overwrites the value, so the
        // last one is reported.
        perReader = (vmtest::heapBytesInUse() - before) / count;
        // The handles are raw pointers and need deleting by hand; the readers go with their vector
        // at the end of the iteration, before the next baseline.
        for (auto* mh : handles)
            mpg123_delete(mh);
    }
    state.counters["heap_bytes_per_reader"] = (double) perReader;
}
// The range includes kindCount, which adds the handle-alone run after the six kinds.
BENCHMARK(BM_ReaderHeapBytes)->DenseRange(0, kindCount)->Iterations(3)->Unit(benchmark::kMillisecond);
}
