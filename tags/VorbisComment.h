#pragma once

#include "tags/ReplayGain.h"
#include "tags/Tag.h"

#include <cstddef>

// Takes one Vorbis comment ("NAME=value", as Ogg Vorbis and FLAC files store them) into the
// tag when its name is TITLE, ARTIST, ALBUM or TRACKNUMBER in any ASCII case: the whole name
// up to the first "=" must match, so ARTISTSORT or ALBUMARTIST never count. The value is
// everything after that "=", up to the end of the comment or a NUL before it, unchanged.
// Where a name repeats, the first value is kept (an empty one counts as none): taggers show
// the first, and the MP3 route keeps it too. A gain field (REPLAYGAIN_*, R128_*) goes to gains,
// which chooses among them once the stream's comments are all in. Returns whether it was taken.
bool takeVorbisComment(Tag& tag, replaygain::GainFields& gains, const char* comment, size_t length);

// Whole seconds of a stream of totalSamples at sampleRate, truncated; nothing (-1) without a rate.
int secondsOfSamples(unsigned long long totalSamples, unsigned long sampleRate);
