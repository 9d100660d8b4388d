#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

// FFmpeg's libraries, opened when the first song that needs them opens rather than when the
// player starts: libavformat and libavcodec bring some 130 other libraries with them (network
// protocols, video and subtitle codecs), whose loading took a tenth of a second before the
// window could show, in every start, for libraries most sessions never use.
namespace decoder
{
#define VM_LIBAV_FUNCTIONS(X)                                                                         \
    X(av_dict_free) X(av_dict_set) X(av_find_input_format) X(av_frame_alloc) X(av_frame_free)        \
    X(av_free) X(av_freep) X(av_get_packed_sample_fmt) X(av_log_set_level) X(av_malloc)              \
    X(av_packet_alloc) X(av_packet_free) X(av_packet_unref) X(av_read_frame) X(av_rescale_q)         \
    X(av_sample_fmt_is_planar) X(av_seek_frame) X(av_strdup) X(avcodec_alloc_context3)               \
    X(avcodec_find_decoder) X(avcodec_flush_buffers) X(avcodec_free_context) X(avcodec_open2)        \
    X(avcodec_parameters_to_context) X(avcodec_receive_frame) X(avcodec_send_packet)                 \
    X(avformat_alloc_context) X(avformat_close_input) X(avformat_open_input) X(avio_alloc_context)   \
    X(avio_context_free)

struct LibavLibrary
{
#define VM_LIBAV_POINTER(name) decltype(&::name) name = nullptr;
    VM_LIBAV_FUNCTIONS(VM_LIBAV_POINTER)
#undef VM_LIBAV_POINTER
};

// Any thread: the libraries, loaded on the first call (with FFmpeg's log silenced); nullptr
// when they cannot be loaded, and then FFmpeg's formats do not open.
const LibavLibrary* loadLibav();

// The loaded libraries, for code that runs only once loadLibav has given them.
inline const LibavLibrary& av() { return *loadLibav(); }
}
