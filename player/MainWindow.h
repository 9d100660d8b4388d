#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <portaudio.h>

#include "audio/AudioReaderFactory.h"
#include "library/LibraryHost.h"
#include "library/SettingsFile.h"

#include <atomic>
#include <functional>
#include <vector>

class FolderList;
class SongList;
class AlbumCoverDisplay2;

// The player: owns every control, the playlist of the source on screen, the audio output
// with its transport, and the settings file. Its concerns live in separate files:
// MainWindow.cpp (controls and layout), PlaybackEngine.cpp (the controls of playback),
// AudioThread.cpp (the output stream and the audio thread), Playlist.cpp, Settings.cpp.
class MainWindow : public juce::Component,
                   public LibraryHost,
                   public juce::MessageListener,
                   public juce::DragAndDropContainer,
                   public juce::Button::Listener,
                   public juce::Slider::Listener
{
public:
    enum MessageId
    {
        playlistFinishedMessage = 10000,
        songChangedMessage = 10001,
        timeUpdateMessage = 10002
    };

    // What the audio thread posts to the player: a message carrying one id.
    struct PlayerMessage : public juce::Message
    {
        explicit PlayerMessage(int messageId) : id(messageId) {}
        const int id;
    };

    explicit MainWindow(const juce::String& commandLine);
    ~MainWindow() override;

    //==== Window (MainWindow.cpp) ============================================
    void paint(juce::Graphics& g) override;
    void resized() override;

    // Splits the command line at every U+0020; empty tokens and quotes are kept.
    static juce::StringArray tokenizeCommandLine(const juce::String& commandLine);

    //==== Playback engine (PlaybackEngine.cpp; the stream in AudioThread.cpp) ===
    void openAudioOutput();
    void closeAudioOutput();
    void buttonClicked(juce::Button* button) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void handleMessage(const juce::Message& message) override;
    void playSelectedSong() override;
    bool isPlaying() const override { return playing; }

    // Audio thread: fills one block of interleaved stereo floats.
    void renderNextBlock(float* output, unsigned long frameCount);

    //==== Playlist (Playlist.cpp) ============================================
    std::vector<int> addSongs(const juce::StringArray& files) override;
    void removeSongs(const juce::SparseSet<int>& selectedRows) override;
    juce::String getSongPath(int index) const override { return songPaths[index]; }
    void loadSource(const juce::String& name) override;
    void addToSandbox(const juce::StringArray& paths) override;
    juce::StringArray getSelectedSongPaths() const override;

    int getNumSongs() const;
    bool isSandboxSelected() const;

    // Loads stored Sandbox songs: those not on disk now are kept in unavailableSandbox
    // instead of being reported one by one. Returns how many were kept.
    int loadSandboxSongs(const juce::StringArray& paths);

    //==== Settings file (Settings.cpp) =======================================
    static juce::File getSettingsFile();
    void loadSettings();
    void saveSettings() override;

    // One alert for all the entries that were not there at a load (0 when none).
    static juce::String unavailableMessage(int songs, int folders);
    void reportUnavailable(int songs, int folders);

    //==== Children ===========================================================
    juce::TextButton* playButton = nullptr;
    juce::TextButton* stopButton = nullptr;
    juce::Label* songTitleLabel = nullptr;
    juce::Label* songTimeLabel = nullptr;
    juce::Slider* songPosition = nullptr;
    FolderList* sourceSelection = nullptr;
    SongList* songList = nullptr;
    AlbumCoverDisplay2* albumCover = nullptr;

    //==== Playlist state =====================================================
    // What a listed song's file told us when it was added. No song holds its file open:
    // a reader is opened only for the song now due and the next one.
    struct SongLength
    {
        juce::int64 frames = 0;
        double sampleRate = 0.0;
    };
    // Index-parallel to songLengths and to the song list's rows; message thread only.
    juce::StringArray songPaths;
    std::vector<SongLength> songLengths;
    // The count the audio thread reads at a song change: songs may be appended while one plays.
    std::atomic<int> numSongs { 0 };
    // Opens a song's reader, the caller owning it (null when the file does not open); tests
    // swap in readers of their own.
    std::function<juce::AudioFormatReader*(const juce::String& path)> openReader { createReaderForFile };
    juce::StringArray sandboxPaths;
    KeptEntries unavailableSandbox; // stored songs not on disk at the last Sandbox load
    juce::String currentSourceName;

    //==== Settings file state ================================================
    // The root's attributes and the elements a later version wrote, saved back unchanged.
    juce::XmlElement settingsExtras { "Vellomarch" };
    // The file did not parse: a copy of it is kept before the first save replaces it.
    bool settingsFileUnreadable = false;

    //==== Transport state ====================================================
    PaStream* stream = nullptr;
    bool portAudioInitialised = false;
    double outputSampleRate = 44100.0;
    juce::AudioTransportSource transportSource;
    // Each source owns its reader; both are made and freed on the message thread only.
    juce::AudioFormatReaderSource* readerSources[2] = { nullptr, nullptr };
    std::atomic<int> currentSource { 0 };
    std::unique_ptr<juce::AudioBuffer<float>> renderBuffer;
    std::atomic<int> currentSong { 0 };
    std::atomic<int> framesPlayed { 0 };
    std::atomic<int> framesSinceTimeUpdate { 0 };
    std::atomic<bool> paused { false };
    bool playing = false;
    std::atomic<int> pendingSeekFrame { -1 };
    juce::String totalTimeText;
    juce::String applicationName;

    // The song each reader slot was prepared for (-1: none); song i lives in slot
    // (i - startSong) & 1. The audio thread takes a slot only when it holds the song now
    // due, so a song change the message thread has not caught up with yet plays silence,
    // never a stale source, and the message thread refills only a slot the transport left.
    // A slot that holds its song with no source marks a song whose file did not open: the
    // audio thread passes over it.
    std::atomic<int> readerSourceSongs[2] { { -1 }, { -1 } };
    std::atomic<bool> sourcePending { false };  // song currentSong is due, its slot not taken yet
    std::atomic<bool> playlistEnded { false };  // silence until the finished message stops us
    std::atomic<int> playSession { 0 };         // tags posted messages; Start and Stop move it on
    std::atomic<unsigned int> blocksRendered { 0 };
    // After the last song, this much silence goes out before playlistFinishedMessage, so
    // that Stop, which drops whatever the device still holds, drops none of the song.
    int deviceBufferFrames = 0;
    std::atomic<int> silenceBeforeFinish { 0 };
    int startSong = 0;      // message thread: where the current Start began
    int displayedSong = 0;  // message thread: the song the labels show
    // Message thread: songs of this Start whose file did not open when their slot was
    // prepared, reported when the audio thread reaches them.
    juce::Array<int> unopenedSongs;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainWindow)
};

// PortAudio's stream callback; userData is the MainWindow.
int audioCallback(const void* input, void* output, unsigned long frameCount,
                  const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags,
                  void* userData);
