#pragma once

// True when JUCE's window system holds an open X display. Without DISPLAY the answer is no,
// as for any X client (JUCE itself would guess ":0.0"). Call after JUCE's GUI start-up.
bool xDisplayIsOpen();
