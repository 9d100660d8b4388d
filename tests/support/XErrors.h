#pragma once

namespace vmtest
{
// With no window manager JUCE's first window raises X errors (BadAtom, BadWindow) and
// Xlib's default handler would exit the process; the tests ignore them instead.
// Kept apart from JUCE's headers: <X11/Xlib.h> clashes with JUCE's names.
void installTolerantXErrorHandler();
}
