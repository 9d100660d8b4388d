#pragma once

// The fixtures and helpers of the tests that show a window or record alerts, beside the files.
#include "Fixtures.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vmtest
{
// The PCMs every test's ALSA configuration turns off, as lines of an .asoundrc.
extern const char* const unusedAlsaPlugins;

// ALSA configs in $HOME/.asoundrc for PortAudio's ALSA host. With writeAsoundrcFile the
// raw float output lands in captureFile, after the 1,024 silent frames PortAudio writes first.
void writeAsoundrcNull();
void writeAsoundrcFile(const juce::File& captureFile);
void removeAsoundrc();
constexpr int portAudioLeadInFrames = 1024;

// Records every alert instead of showing a modal box, while it lives.
class AlertRecorder
{
public:
    AlertRecorder();
    ~AlertRecorder();
    struct Alert { juce::String title, message; };
    std::vector<Alert> alerts;
    int count() const { return (int) alerts.size(); }
    // The count once at least `expected` alerts have come and a moment more has passed: the
    // "Not Available" alert of a load is posted to come after the window is up.
    int countAfterPosted(int expected);
    bool contains(const juce::String& title, const juce::String& message) const;

private:
    std::function<void(const juce::String&, const juce::String&)> previous;
};

// A picture with a distinct colour in each quadrant: red, green, blue, yellow
// (top-left, top-right, bottom-left, bottom-right); optionally transparent outside them.
juce::Image makeQuadrantImage(int size, bool withAlpha = false);
bool writeImage(const juce::File& file, const juce::Image& image); // by extension: .png or .jpg

// Pixel for pixel the same; false when either is not an image.
bool samePixels(const juce::Image& a, const juce::Image& b);
}
