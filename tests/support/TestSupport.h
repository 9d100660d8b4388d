#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vmtest
{
// A fresh folder under the system's temporary folder, deleted with everything in it.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    const juce::File& dir() const { return folder; }
    juce::File file(const juce::String& relativePath) const { return folder.getChildFile(relativePath); }
    juce::String path(const juce::String& relativePath) const { return file(relativePath).getFullPathName(); }

private:
    juce::File folder;
};

// The HOME the test process runs in (set by the test main, fresh for every process).
juce::File testHome();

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

// Opens files as another user on this thread alone (the file system's user id is per thread):
// as root, a file without read permission would still open. Unprivileged, it stays as it is.
class AsNobody
{
public:
    AsNobody();
    ~AsNobody();

private:
    int previous;
};

// Runs the message loop until the condition holds or the limit passes; true if it held.
bool pumpUntil(const std::function<bool()>& condition, int limitMs = 10000);
void pumpFor(int ms);

//==== Fixtures ==================================================================
enum class AudioKind { wav, aiff, flac, ogg };

// A deterministic test signal: channel c of frame i (a different tone per channel).
float testSignal(int channel, juce::int64 frame, double sampleRate);

// Writes numFrames of testSignal with JUCE's writers (16-bit where the format allows).
bool writeAudioFile(const juce::File& file, AudioKind kind, double sampleRate, int numChannels,
                    juce::int64 numFrames);

// Encodes a WAV of testSignal to MP3 with lame; extraArgs such as "-t" (no LAME header).
bool writeMp3(const juce::File& file, double sampleRate, int numChannels, juce::int64 numFrames,
              const juce::StringArray& extraArgs = {});

// Decodes a whole file through a reader into float channels.
juce::AudioBuffer<float> readAll(juce::AudioFormatReader& reader);

// A picture with a distinct colour in each quadrant: red, green, blue, yellow
// (top-left, top-right, bottom-left, bottom-right); optionally transparent outside them.
juce::Image makeQuadrantImage(int size, bool withAlpha = false);
bool writeImage(const juce::File& file, const juce::Image& image); // by extension: .png or .jpg

// Runs a command, returns its exit code (-1 if it could not start); output in *output.
int runCommand(const juce::StringArray& args, juce::String* output = nullptr, int timeoutMs = 60000);
// The number of file descriptors this process has open.
int countOpenFileDescriptors();

// Runs fn with stderr (fd 2) sent to a file and returns what was written to it.
std::string captureStderr(const std::function<void()>& fn);

// A file's bytes, and its inode (0 when it is not there).
std::string contentOf(const juce::File& file);
unsigned long inodeOf(const juce::File& file);

// A tenth of a second of mono WAV, or an empty folder, under temp; the full path.
juce::String writeShortSong(const TempDir& temp, const juce::String& name);
juce::String makeFolder(const TempDir& temp, const juce::String& name);

// Pixel for pixel the same; false when either is not an image.
bool samePixels(const juce::Image& a, const juce::Image& b);

// This thread's CPU time, in seconds: what a benchmark's own work costs, waits left out.
double threadCpuSeconds();
}
