/*
 * Translates a MediaState into the words and typed values of the bus. MprisService answers
 * property reads from the state it last published, and compares that with a new one through
 * changedProperties before replacing it. Nothing is stored here, so the order of those two steps
 * is the caller's to keep.
 */
#include "desktop/MprisProperties.h"
#include "desktop/BusText.h"

const char* playbackStatusName(PlaybackStatus status)
{
    switch (status)
    {
        case PlaybackStatus::playing: return "Playing";
        case PlaybackStatus::paused: return "Paused";
        case PlaybackStatus::stopped: break;
    }
    return "Stopped";
}

const char* loopStatusName(LoopStatus status)
{
    switch (status)
    {
        case LoopStatus::track: return "Track";
        case LoopStatus::playlist: return "Playlist";
        case LoopStatus::none: break;
    }
    return "None";
}

std::optional<LoopStatus> loopStatusNamed(const std::string& name)
{
    // Searches through loopStatusName so that both directions share one spelling. A new mode must
    // join this list, or clients cannot set it.
    for (auto status : { LoopStatus::none, LoopStatus::track, LoopStatus::playlist })
        if (name == loopStatusName(status))
            return status;
    return std::nullopt;
}

std::map<std::string, sdbus::Variant> metadataOf(const MediaState& state, const std::string& trackId)
{
    std::map<std::string, sdbus::Variant> m;
    // Wrapped as an ObjectPath because D-Bus gives paths a type of their own, distinct from
    // strings.
    m["mpris:trackid"] = sdbus::ObjectPath(trackId);
    if (state.path.isEmpty())
        return m;
    m["xesam:url"] = fileUri(state.path);
    // Unknown values are left out rather than sent as 0 or empty text, here and below.
    if (state.lengthUs > 0)
        m["mpris:length"] = state.lengthUs;
    if (state.title.isNotEmpty())
        m["xesam:title"] = busText(state.title);
    // MPRIS defines the artist as a list, so even one name travels as an array.
    if (state.artist.isNotEmpty())
        m["xesam:artist"] = std::vector<std::string> { busText(state.artist) };
    if (state.album.isNotEmpty())
        m["xesam:album"] = busText(state.album);
    // "7/12" is sent as 7, while "A1" leaves the key out.
    if (const auto number = trackNumberOf(state.track))
        m["xesam:trackNumber"] = (std::int32_t) *number;
    if (state.coverFile.isNotEmpty())
        m["mpris:artUrl"] = fileUri(state.coverFile);
    return m;
}

namespace
{
// Compares the very fields that metadataOf reads. A field added there must be added here, or its
// change is not announced.
bool sameSong(const MediaState& a, const MediaState& b)
{
    return a.path == b.path && a.title == b.title && a.artist == b.artist && a.album == b.album && a.track == b.track
           && a.lengthUs == b.lengthUs && a.coverFile == b.coverFile;
}
}

std::vector<std::string> changedProperties(const MediaState& was, const MediaState& now, bool newTrack)
{
    std::vector<std::string> names;
    // The names must match those MprisService registers.
    const auto add = [&names](bool changed, const char* name) {
        if (changed)
            names.emplace_back(name);
    };
    add(was.status != now.status, "PlaybackStatus");
    // Metadata is announced as a whole, even when just the cover has changed.
    add(newTrack || ! sameSong(was, now), "Metadata");
    add(was.volume != now.volume, "Volume");
    add(was.shuffle != now.shuffle, "Shuffle");
    add(was.loopStatus != now.loopStatus, "LoopStatus");
    add(was.canPlay != now.canPlay, "CanPlay");
    add(was.canPause != now.canPause, "CanPause");
    add(was.canSeek != now.canSeek, "CanSeek");
    add(was.canGoNext != now.canGoNext, "CanGoNext");
    add(was.canGoPrevious != now.canGoPrevious, "CanGoPrevious");
    return names;
}
