// Opens arbitrary bytes as an Ogg Opus song (libopusfile's route) and plays what opens
// (ReaderPlayback.h). The Ogg pages' checksums are set right, so mutations reach the decoder.
#include "ReaderPlayback.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzzplay::run(data, size, fuzzendings::opusKinds); }
