// Decoding the kinds read through libopusfile and FFmpeg: the whole song through the player's
// reader against the bare library's own loop over the same file, each timed by this thread's
// CPU clock in the same iteration (the reader may cost at most 5 % more, as for MP3).
#include "audio/AudioReaderFactory.h"
#include "support/EncodedFixtures.h"
#include "support/PlaybackTestSupport.h"
#include "support/TestSupport.h"

#include <benchmark/benchmark.h>
#include <opus/opusfile.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <iterator>
#include <map>
#include <memory>
#include <vector>

namespace
{
constexpr int blockFrames = 2048;
constexpr double seconds = 60.0;
constexpr double rate = 48000.0;

using vmtest::threadCpuSeconds;

const vmtest::TempDir& benchDir()
{
    static vmtest::TempDir dir;
    return dir;
}

struct Kind
{
    vmtest::Encoding encoding;
    const char* ending;
    const char* label;
};
const Kind kinds[] = {
    { vmtest::Encoding::opus, ".opus", "opus" },       { vmtest::Encoding::aac, ".m4a", "aac" },
    { vmtest::Encoding::alac, ".m4a", "alac" },        { vmtest::Encoding::oggFlac, ".oga", "ogg_flac" },
    { vmtest::Encoding::wavAlaw, ".wav", "wav_alaw" }, { vmtest::Encoding::wavMulaw, ".wav", "wav_mulaw" },
    { vmtest::Encoding::wavFloat64, ".wav", "wav_f64" }, { vmtest::Encoding::wavImaAdpcm, ".wav", "wav_ima_adpcm" },
    { vmtest::Encoding::aiffImaAdpcm, ".aif", "aiff_ima4" },
};

// A minute of the test signal in each encoding, made once.
const juce::File& song(const Kind& kind)
{
    static std::map<vmtest::Encoding, juce::File> made;
    auto& file = made[kind.encoding];
    if (file == juce::File())
    {
        const auto source = benchDir().file("source.wav");
        if (! source.existsAsFile())
            vmtest::writeSong(source, vmtest::AudioKind::wav, rate, (juce::int64) (seconds * rate), 0);
        file = benchDir().file(juce::String(kind.label) + kind.ending);
        vmtest::encodeSong(source, file, kind.encoding);
    }
    return file;
}

juce::int64 decodeWithReader(const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader(createReaderForFile(file.getFullPathName()));
    if (reader == nullptr)
        return 0;
    juce::AudioBuffer<float> buffer(2, blockFrames);
    for (juce::int64 pos = 0; pos < reader->lengthInSamples; pos += blockFrames)
    {
        reader->read(&buffer, 0, blockFrames, pos, true, true);
        benchmark::DoNotOptimize(buffer.getReadPointer(0)[0]);
    }
    return reader->lengthInSamples;
}

// libopusfile's own loop: stereo floats, as the reader asks for them.
juce::int64 decodeBareOpus(const juce::File& file)
{
    int error = 0;
    OggOpusFile* opus = op_open_file(file.getFullPathName().toRawUTF8(), &error);
    if (opus == nullptr)
        return 0;
    std::vector<float> block(blockFrames * 2);
    juce::int64 frames = 0;
    for (int n; (n = op_read_float_stereo(opus, block.data(), (int) block.size())) > 0;)
        frames += n;
    benchmark::DoNotOptimize(block.data());
    op_free(opus);
    return frames;
}

// libavformat and libavcodec's own loop, the frames left as the decoder gives them.
juce::int64 decodeBareLibav(const juce::File& file)
{
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, file.getFullPathName().toRawUTF8(), nullptr, nullptr) < 0)
        return 0;
    // The first audio stream (av_find_best_stream passes over an Ogg FLAC stream whose rate
    // only the decoder learns, without a probe that decodes).
    int index = -1;
    for (unsigned i = 0; i < context->nb_streams && index < 0; ++i)
        if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            index = (int) i;
    juce::int64 frames = 0;
    if (index >= 0)
    {
        const auto* parameters = context->streams[index]->codecpar;
        const auto* decoder = avcodec_find_decoder(parameters->codec_id);
        AVCodecContext* codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(codec, parameters);
        codec->thread_count = 1;
        avcodec_open2(codec, decoder, nullptr);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        while (av_read_frame(context, packet) >= 0)
        {
            if (packet->stream_index == index && avcodec_send_packet(codec, packet) == 0)
                while (avcodec_receive_frame(codec, frame) == 0)
                    frames += frame->nb_samples;
            av_packet_unref(packet);
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
    }
    avformat_close_input(&context);
    return frames;
}

void BM_DecodeReaderCpuOverBareLibrary(benchmark::State& state)
{
    const auto& kind = kinds[state.range(0)];
    const auto& file = song(kind);
    const auto bare = kind.encoding == vmtest::Encoding::opus ? decodeBareOpus : decodeBareLibav;
    double raw = 0, viaReader = 0;
    for (auto _ : state)
    {
        const double t0 = threadCpuSeconds();
        benchmark::DoNotOptimize(bare(file));
        const double t1 = threadCpuSeconds();
        benchmark::DoNotOptimize(decodeWithReader(file));
        const double t2 = threadCpuSeconds();
        raw += t1 - t0;
        viaReader += t2 - t1;
    }
    state.SetLabel(kind.label);
    state.counters["raw_cpu_s"] = raw / (double) state.iterations();
    state.counters["reader_cpu_s"] = viaReader / (double) state.iterations();
    state.counters["ratio"] = viaReader / raw;
}
BENCHMARK(BM_DecodeReaderCpuOverBareLibrary)
    ->DenseRange(0, (int) std::size(kinds) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
}
