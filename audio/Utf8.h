#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// UTF-8 in the strict sense (RFC 3629): no overlong form, no surrogate, nothing past U+10FFFF.
// Tags and file names may hold other bytes (the 8-bit text of older tags, a Latin-1 name), so
// the layers above ask here where the well-formed text is.
namespace utf8
{
// The length of the well-formed sequence at s (ending before end) and its code point in
// codePoint; 0 when none starts there.
int sequenceAt(const unsigned char* s, const unsigned char* end, uint32_t& codePoint);

bool isValid(const char* text, size_t bytes);
inline bool isValid(const std::string& text) { return isValid(text.data(), text.size()); }

// Appends a code point of at most U+10FFFF that is no surrogate.
void append(std::string& out, uint32_t codePoint);
} // namespace utf8
