// Opens arbitrary bytes as a song of one of the first kinds (JUCE's and libmpg123's) and plays
// what opens (ReaderPlayback.h).
#include "ReaderPlayback.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzzplay::run(data, size, fuzzendings::audioKinds); }
