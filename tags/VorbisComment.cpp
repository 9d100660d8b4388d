/*
 * Splits a comment at its first "=" and offers the name to the gain fields, then to the tag's
 * texts. What earlier calls took is held just in the caller's tag and gains, so a stream's
 * comments need the same pair throughout, in stream order. The length conversion is independent of
 * this.
 */
#include "tags/VorbisComment.h"

#include <climits>
#include <cstring>
#include <string_view>

namespace
{
// Only text is folded, so upperName must already be in capitals; bytes outside a-z compare
// unchanged, whatever the locale.
bool equalsIgnoringAsciiCase(std::string_view text, std::string_view upperName)
{
    if (text.size() != upperName.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        const char upper = c >= 'a' && c <= 'z' ? (char) (c - ('a' - 'A')) : c;
        if (upper != upperName[i])
            return false;
    }
    return true;
}
} // namespace

bool takeVorbisComment(Tag& tag, replaygain::GainFields& gains, const char* comment, size_t length)
{
    if (comment == nullptr)
        return false;
    std::string_view text(comment, length);
    // Without a NUL, find gives npos and substr keeps the whole text.
    text = text.substr(0, text.find('\0'));

    const auto equals = text.find('=');
    if (equals == std::string_view::npos)
        return false;
    const auto name = text.substr(0, equals);
    // True for a repeated or unreadable gain too, since take answers for the name alone.
    if (gains.take(name, text.substr(equals + 1)))
        return true;
    const std::string value(text.substr(equals + 1));

    // The first of a repeated name is the one taggers show: a later one is not taken.
    const auto takeFirst = [&value](const std::string& held, void (Tag::*set)(const std::string&), Tag& into) {
        if (! held.empty())
            return false;
        (into.*set)(value);
        return true;
    };
    if (equalsIgnoringAsciiCase(name, "TITLE"))
        return takeFirst(tag.getTitle(), &Tag::setTitle, tag);
    if (equalsIgnoringAsciiCase(name, "ARTIST"))
        return takeFirst(tag.getArtist(), &Tag::setArtist, tag);
    if (equalsIgnoringAsciiCase(name, "ALBUM"))
        return takeFirst(tag.getAlbum(), &Tag::setAlbum, tag);
    if (equalsIgnoringAsciiCase(name, "TRACKNUMBER"))
        return takeFirst(tag.getTrack(), &Tag::setTrack, tag);
    return false;
}

int secondsOfSamples(unsigned long long totalSamples, unsigned long sampleRate)
{
    if (sampleRate == 0)
        return -1;
    const unsigned long long seconds = totalSamples / sampleRate;
    // Compared before narrowing, so a huge count gives INT_MAX, not a wrapped value; 100000
    // samples at 44100 give 2.
    return seconds > (unsigned long long) INT_MAX ? INT_MAX : (int) seconds;
}
