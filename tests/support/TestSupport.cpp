#include "TestSupport.h"
#include "player/Alert.h"

#include <gtest/gtest.h>

namespace vmtest
{
// PortAudio opens every PCM that ALSA's configuration names, to see what it can do. No test
// plays through these two:
// - the a52 encoder's plugin brings libavcodec in, and ALSA unloads it again at Pa_Terminate
//   with allocations still held, which LeakSanitizer then reports from an unknown module;
// - the JACK plugin opens JACK's metadata database, shared by every process of the user
//   (/dev/shm/jack_db-UID) under a lock that a process killed inside it never lets go, after
//   which every opening of an output on the machine waits for ever. Tests kill players left
//   running, and the output now opens after the window shows. (PortAudio's own JACK host
//   opens the database too, once; this halves the time a kill can land there.)
const char* const unusedAlsaPlugins = "pcm.!a52 { type null }\npcm.!jack { type null }\n";

void writeAsoundrcNull()
{
    testHome().getChildFile(".asoundrc").replaceWithText(juce::String("pcm.!default { type null }\n")
                                                         + unusedAlsaPlugins);
}

void writeAsoundrcFile(const juce::File& captureFile)
{
    testHome().getChildFile(".asoundrc").replaceWithText(
        "pcm.!default { type file; slave.pcm \"null\"; file \"" + captureFile.getFullPathName()
        + "\"; format \"raw\" }\n" + unusedAlsaPlugins);
}

void removeAsoundrc() { testHome().getChildFile(".asoundrc").deleteFile(); }

AlertRecorder::AlertRecorder()
{
    // The handler captures this, so the recorder must stay at the same address until its
    // destructor has put the previous handler back.
    previous = setAlertHandler([this](const juce::String& title, const juce::String& message) {
        alerts.push_back({ title, message });
    });
}

AlertRecorder::~AlertRecorder() { setAlertHandler(std::move(previous)); }

int AlertRecorder::countAfterPosted(int expected)
{
    // With expected 0 this condition holds at once, and the second pump alone gives unwanted
    // alerts time to show up. The count is read afresh afterwards, so it can be below or above
    // expected.
    pumpUntil([&] { return count() >= expected; }, 5000);
    pumpFor(100);
    return count();
}

bool AlertRecorder::contains(const juce::String& title, const juce::String& message) const
{
    for (auto& a : alerts)
        if (a.title == title && a.message == message)
            return true;
    return false;
}

juce::Image makeQuadrantImage(int size, bool withAlpha)
{
    // withAlpha changes only the pixel format; every pixel is then given an opaque colour.
    juce::Image image(withAlpha ? juce::Image::ARGB : juce::Image::RGB, size, size, true);
    const int half = size / 2;
    const juce::Colour colours[4] = { juce::Colours::red, juce::Colour(0xFF00FF00), juce::Colours::blue,
                                      juce::Colours::yellow };
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            // Row counts two and column one: at size 4, pixel (3, 1) gives 0 + 1 = 1, green. An
            // odd size gives the right and bottom quadrants the extra pixel.
            const int q = (y >= half ? 2 : 0) + (x >= half ? 1 : 0);
            image.setPixelAt(x, y, colours[q]);
        }
    return image;
}

bool writeImage(const juce::File& file, const juce::Image& image)
{
    std::unique_ptr<juce::ImageFileFormat> format;
    if (file.hasFileExtension("png"))
        format = std::make_unique<juce::PNGImageFormat>();
    else
        format = std::make_unique<juce::JPEGImageFormat>();
    // FileOutputStream writes on at the end of an existing file, so an old picture has to go
    // first.
    file.deleteFile();
    juce::FileOutputStream out(file);
    return out.openedOk() && format->writeImageToStream(image, out);
}

bool samePixels(const juce::Image& a, const juce::Image& b)
{
    if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y).getARGB() != b.getPixelAt(x, y).getARGB())
                return false;
    return true;
}
}
