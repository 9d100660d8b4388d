/*
 * Blanks the no-artist marker before a heading is joined from artist and title.
 */
#include "player/SongHeading.h"
#include "tags/NoMetadataTag.h"

juce::String namedArtist(const juce::String& artist)
{
    return artist == NoMetadataTag::noArtist ? juce::String() : artist;
}

juce::String songHeading(const juce::String& artist, const juce::String& title)
{
    const auto named = namedArtist(artist);
    // An artist passed in empty gets the bare title too.
    return named.isEmpty() ? title : named + ": " + title;
}
