#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

// Decoding a cover picture and preparing its texture, apart from the display so that the
// tests, the benchmarks and the fuzzer can reach them.

enum class CoverFormat { jpeg, png };

// Larger pictures are not covers; decoding one would take gigabytes.
constexpr int maxCoverSide = 8192;

// The picture decoded once by libjpeg or libpng, or a null image. The framework's own
// decoders carry on after a fatal libjpeg or libpng error (with Debian's system libraries
// that ends in a crash), so the libraries are called here with the same transformations and
// the framework's pixel layout, and a fatal error gives no image. Of a PNG only the chunks
// that make the picture are read.
juce::Image decodeCoverPicture(const void* data, size_t size, CoverFormat format);

// The same for a file: a null image unless it exists as a file and decodes.
juce::Image loadCoverPicture(const juce::File& file, CoverFormat format);

// The cover scaled to side x side in three-byte RGB (blue, green, red in memory). Pictures
// with alpha are laid over white, the colour of the empty square.
juce::Image makeCoverTexturePixels(const juce::Image& cover, int side);
