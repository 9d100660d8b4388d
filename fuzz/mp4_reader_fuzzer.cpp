// Opens arbitrary bytes as a song of a kind FFmpeg reads (MP4 with AAC or ALAC; and by the
// other endings FLAC in Ogg and the rarer WAV and AIFF codings) and plays what opens
// (ReaderPlayback.h).
#include "ReaderPlayback.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzzplay::run(data, size, fuzzendings::mp4Kinds); }
