/*
 * Converts text between the player and the bus with functions that keep no state. Text meant for
 * reading is repaired by busText, which may change its bytes. Paths take the other way: fileUri
 * and pathOfFileUri keep each byte, because a repaired name would no longer find its file.
 */
#include "desktop/BusText.h"
#include "audio/Utf8.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
// Well-formed, yet refused by sd-bus.
bool isNoncharacter(uint32_t c) { return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE; }

// Spelled out in ASCII ranges so that no locale matters; bytes from 0x80 up are outside them and
// get escaped.
bool isUnreserved(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
           || c == '_' || c == '~';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
}

std::string busText(const juce::String& text)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.toRawUTF8());
    const auto* const end = s + std::strlen(reinterpret_cast<const char*>(s));
    std::string out;
    // Only a first estimate: a stray byte 0xE9 becomes two bytes of UTF-8, so the text can outgrow
    // it.
    out.reserve((size_t) (end - s));
    while (s < end)
    {
        uint32_t c = 0;
        // A length above 0 is a well-formed sequence and is passed over whole; otherwise one byte
        // is used up, so the loop always advances.
        if (const int length = utf8::sequenceAt(s, end, c); length > 0)
        {
            if (isNoncharacter(c))
                utf8::append(out, 0xFFFD);
            else
                out.append(reinterpret_cast<const char*>(s), (size_t) length);
            s += length;
        }
        else
            utf8::append(out, *s++); // a stray byte as its Latin-1 character
    }
    return out;
}

std::optional<int> trackNumberOf(const juce::String& track)
{
    const auto t = track.trim();
    int i = 0;
    long long n = 0;
    // The 0x80 test keeps out other scripts' digits, for which subtracting '0' gives a wrong
    // value. The cap is 2147483648, one above the largest int: "99999999999" sticks there, cannot
    // overflow, and is refused below.
    for (; i < t.length() && juce::CharacterFunctions::isDigit(t[i]) && t[i] < 0x80; ++i)
        n = std::min(n * 10 + (t[i] - '0'), (long long) 1 << 31);
    if (i == 0 || n == 0 || n > std::numeric_limits<int>::max())
        return std::nullopt;
    // Only "7" or "7/12": "7a" and "7 8" are not track numbers.
    if (i < t.length() && t[i] != '/')
        return std::nullopt;
    return (int) n;
}

std::string fileUri(const juce::String& path)
{
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const auto* s = reinterpret_cast<const unsigned char*>(path.toRawUTF8()); *s != 0; ++s)
    {
        if (isUnreserved(*s) || *s == '/')
            uri += (char) *s;
        else
        {
            uri += '%';
            uri += hex[*s >> 4];
            uri += hex[*s & 0x0F];
        }
    }
    return uri;
}

std::optional<juce::String> pathOfFileUri(const std::string& uri)
{
    const std::string scheme = "file://";
    if (uri.size() < scheme.size() || ! juce::String(uri.substr(0, scheme.size())).equalsIgnoreCase(scheme.c_str()))
        return std::nullopt;
    // The host lies between the scheme and this slash; the slash itself is the path's first
    // character.
    const auto slash = uri.find('/', scheme.size());
    if (slash == std::string::npos)
        return std::nullopt;
    const auto host = juce::String(uri.substr(scheme.size(), slash - scheme.size()));
    if (host.isNotEmpty() && ! host.equalsIgnoreCase("localhost"))
        return std::nullopt;

    std::string bytes;
    for (size_t i = slash; i < uri.size(); ++i)
    {
        if (uri[i] != '%')
        {
            bytes += uri[i];
            continue;
        }
        // Both digits must lie inside the text, so a URI ending in "%4" is refused.
        const int high = i + 2 < uri.size() ? hexValue(uri[i + 1]) : -1;
        const int low = i + 2 < uri.size() ? hexValue(uri[i + 2]) : -1;
        // %00 is refused too, since a zero byte would end the path early.
        if (high < 0 || low < 0 || (high == 0 && low == 0))
            return std::nullopt;
        bytes += (char) (high * 16 + low);
        // Skips the two digits; the loop's own step passes the '%'.
        i += 2;
    }
    // Kept byte for byte even when the name is not UTF-8, as JUCE keeps the names it lists.
    return juce::String(juce::CharPointer_UTF8(bytes.data()), juce::CharPointer_UTF8(bytes.data() + bytes.size()));
}
