#include "desktop/BusText.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
void appendUtf8(std::string& out, juce::juce_wchar c)
{
    const auto u = (juce::uint32) c;
    if (u < 0x80)
        out += (char) u;
    else if (u < 0x800)
    {
        out += (char) (0xC0 | (u >> 6));
        out += (char) (0x80 | (u & 0x3F));
    }
    else if (u < 0x10000)
    {
        out += (char) (0xE0 | (u >> 12));
        out += (char) (0x80 | ((u >> 6) & 0x3F));
        out += (char) (0x80 | (u & 0x3F));
    }
    else
    {
        out += (char) (0xF0 | (u >> 18));
        out += (char) (0x80 | ((u >> 12) & 0x3F));
        out += (char) (0x80 | ((u >> 6) & 0x3F));
        out += (char) (0x80 | (u & 0x3F));
    }
}

// The length of the well-formed UTF-8 sequence at s (no overlong form, no surrogate, nothing
// past U+10FFFF) and its character; 0 when there is none there.
int readSequence(const unsigned char* s, juce::juce_wchar& c)
{
    const unsigned char lead = s[0];
    int length = 0;
    juce::uint32 value = 0, least = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, value = lead & 0x1Fu, least = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, value = lead & 0x0Fu, least = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, value = lead & 0x07u, least = 0x10000;
    else
        return 0;
    // The terminating NUL is not a continuation byte, so this never reads past the end.
    for (int i = 1; i < length; ++i)
    {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (s[i] & 0x3Fu);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    c = (juce::juce_wchar) value;
    return length;
}

// Well-formed, yet refused by sd-bus.
bool isNoncharacter(juce::uint32 c) { return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE; }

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
    std::string out;
    out.reserve(std::strlen(reinterpret_cast<const char*>(s)));
    while (*s != 0)
    {
        juce::juce_wchar c = 0;
        if (const int length = readSequence(s, c); length > 0)
        {
            if (isNoncharacter((juce::uint32) c))
                appendUtf8(out, 0xFFFD);
            else
                out.append(reinterpret_cast<const char*>(s), (size_t) length);
            s += length;
        }
        else
            appendUtf8(out, *s++); // ASCII itself, or a stray byte as its Latin-1 character
    }
    return out;
}

std::optional<int> trackNumberOf(const juce::String& track)
{
    const auto t = track.trim();
    int i = 0;
    long long n = 0;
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
        const int high = i + 2 < uri.size() ? hexValue(uri[i + 1]) : -1;
        const int low = i + 2 < uri.size() ? hexValue(uri[i + 2]) : -1;
        if (high < 0 || low < 0 || (high == 0 && low == 0))
            return std::nullopt;
        bytes += (char) (high * 16 + low);
        i += 2;
    }
    // Kept byte for byte even when the name is not UTF-8, as JUCE keeps the names it lists.
    return juce::String(juce::CharPointer_UTF8(bytes.data()), juce::CharPointer_UTF8(bytes.data() + bytes.size()));
}
