#pragma once

// Small decisions of the transport, kept apart from the engine so that they read (and are
// tested) as the rules they are.

// Previous early in a song goes to the song before; later it restarts the song, as a CD
// player's back button does. The first song has none before it and restarts.
constexpr double previousGoesBackWithinSeconds = 3.0;

// The song Previous plays: an index into the list (current itself means "from the start").
// A negative current (no song) is returned as it is.
constexpr int previousSongIndex(int current, double secondsIntoSong)
{
    if (current <= 0)
        return current;
    return secondsIntoSong < previousGoesBackWithinSeconds ? current - 1 : current;
}
