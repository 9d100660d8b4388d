/*
 * Decodes, checks and writes UTF-8 one sequence at a time. sequenceAt does the strict decoding and
 * isValid steps through a buffer with it, so the two agree on what is well formed. append goes the
 * other way and checks nothing, so its caller must hand it a valid code point.
 */
#include "audio/Utf8.h"

namespace utf8
{
int sequenceAt(const unsigned char* s, const unsigned char* end, uint32_t& codePoint)
{
    if (s >= end)
        return 0;
    const unsigned char lead = *s;
    if (lead < 0x80)
    {
        codePoint = lead;
        return 1;
    }
    int length = 0;
    uint32_t value = 0, least = 0;
    // C0 and C1 could begin only overlong forms, and F5 upward only values past U+10FFFF, so
    // neither is taken as a lead.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, value = lead & 0x1Fu, least = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, value = lead & 0x0Fu, least = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, value = lead & 0x07u, least = 0x10000;
    else
        return 0;
    if (end - s < length)
        return 0;
    for (int i = 1; i < length; ++i)
    {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (s[i] & 0x3Fu);
    }
    // The lead alone cannot rule these out: E0 80 80 decodes to 0, below its least of 0x800, and
    // ED A0 80 to the surrogate D800.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    codePoint = value;
    return length;
}

bool isValid(const char* text, size_t bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const auto* const end = p + bytes;
    uint32_t c = 0;
    while (p < end)
    {
        if (*p < 0x80)
        {
            ++p;
            continue;
        }
        const int length = sequenceAt(p, end, c);
        if (length == 0)
            return false;
        p += length;
    }
    return true;
}

void append(std::string& out, uint32_t c)
{
    if (c < 0x80)
        out += (char) c;
    else if (c < 0x800)
    {
        out += (char) (0xC0 | (c >> 6));
        out += (char) (0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += (char) (0xE0 | (c >> 12));
        out += (char) (0x80 | ((c >> 6) & 0x3F));
        out += (char) (0x80 | (c & 0x3F));
    }
    else
    {
        out += (char) (0xF0 | (c >> 18));
        out += (char) (0x80 | ((c >> 12) & 0x3F));
        out += (char) (0x80 | ((c >> 6) & 0x3F));
        out += (char) (0x80 | (c & 0x3F));
    }
}
} // namespace utf8
