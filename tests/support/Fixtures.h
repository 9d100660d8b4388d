#pragma once

// Files and fixtures every test binary shares, with no window: temporary folders, the songs
// written from a test signal, commands run, the message loop pumped.
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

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

// This thread's CPU time, in seconds: what a benchmark's own work costs, waits left out.
double threadCpuSeconds();
}
