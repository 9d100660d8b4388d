#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/MediaControls.h"
#include "engine/PlaybackEngine.h"
#include "library/LengthScanner.h"
#include "views/LibraryHost.h"
#include "library/Loudness.h"
#include "library/PlayOrder.h"
#include "library/Playlist.h"
#include "library/SettingsFile.h"
#include "library/SettingsLock.h"
#include "library/SongFilter.h"
#include "library/SongLoader.h"

#include <memory>
#include <optional>

class FolderList;
class SongList;
class AlbumCoverDisplay2;
class MprisService;

// The window's content: lays out the controls, hands what they ask for to the playback
// engine and the playlist, and shows what the engine reports. MainWindow.cpp (controls and
// layout), Playback.cpp (the transport's buttons and what the engine reports), Sources.cpp
// (the playlist of the source on screen), Settings.cpp (the settings file), Desktop.cpp (the
// keys, the volume and the desktop's media controls), Focus.cpp (the Tab order and the ring
// around the focused control), FindAndPlay.cpp (the filter, shuffle, repeat and the order
// they make).
class MainWindow : public juce::Component,
                   public LibraryHost,
                   public MediaControls,
                   public juce::DragAndDropContainer,
                   public juce::Button::Listener,
                   public juce::Slider::Listener,
                   private PlaybackEngine::Songs,
                   private PlaybackEngine::Listener,
                   private SongLoader::Listener,
                   private juce::KeyListener,
                   private juce::FocusChangeListener,
                   private juce::AsyncUpdater
{
public:
    // output: where the sound goes; the default device through PortAudio when null.
    explicit MainWindow(const juce::String& commandLine, std::unique_ptr<AudioOutput> output = nullptr);
    // files: the songs given on the command line, each one path.
    MainWindow(const juce::StringArray& files, std::unique_ptr<AudioOutput> output);
    ~MainWindow() override;

    //==== Window (MainWindow.cpp) ============================================
    void paint(juce::Graphics& g) override;
    void resized() override;

    // The smallest window in which every control keeps a usable size: the position slider
    // 180 px wide beside the whole volume, the filter row, a song table showing its header and
    // eight rows.
    static constexpr int minimumWidth = 600;
    static constexpr int minimumHeight = 320;

    //==== Keyboard focus (Focus.cpp) =========================================
    // Tab goes round the controls in reading order (Play, Stop, the position, the volume,
    // the sources, the songs); the song table is the one that takes the focus when the
    // window gets it.
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;
    void paintOverChildren(juce::Graphics& g) override;
    // Where the ring around the focused control is drawn; empty when the focus is elsewhere.
    juce::Rectangle<int> focusRingArea() const;

    // Splits the command line at every U+0020; empty tokens and quotes are kept.
    static juce::StringArray tokenizeCommandLine(const juce::String& commandLine);

    //==== Playback (Playback.cpp) ============================================
    void buttonClicked(juce::Button* button) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void playSelectedSong() override;
    bool isPlaying() const override { return engine->isPlaying(); }
    bool isPaused() const { return engine->isPaused(); }
    // The row of the song playing or due (the engine counts places in the play order).
    int currentSong() const { return rowOfPlace(engine->getCurrentSong()); }
    int framesPlayed() const { return engine->getFramesPlayed(); }
    PlaybackEngine& getEngine() { return *engine; }

    //==== Desktop and keyboard (Desktop.cpp) =================================
    // Puts the player on the session bus for the desktop's media keys and panels. False,
    // and the player goes on without it, when there is no bus or the name is taken.
    bool connectToDesktop();
    bool isOnDesktopBus() const { return mpris != nullptr; }

    void play() override;
    void pause() override;
    void playPause() override;
    void stop() override;
    void next() override;
    void previous() override;
    void seekBy(std::int64_t offsetUs) override;
    void setPosition(std::int64_t positionUs) override;
    void setVolume(double volume) override;
    void setShuffle(bool on) override;
    void setLoopStatus(LoopStatus status) override;
    bool openFile(const juce::String& path) override;
    void raise() override;
    void quit() override;

    double getVolume() const { return engine->getVolume(); }
    // What the desktop is shown now.
    MediaState getMediaState() const;

    static constexpr double keySeekSeconds = 5.0;
    static constexpr double keyVolumeStep = 0.05;

    //==== Find and play (FindAndPlay.cpp) ====================================
    void setRepeat(RepeatMode mode);
    bool isShuffled() const { return order.isShuffled(); }
    RepeatMode getRepeat() const { return order.getRepeat(); }
    const SongFilter& getFilter() const { return filter; }

    //==== Playlist (Sources.cpp) =============================================
    void addSongs(const juce::StringArray& files) override;
    void removeSongs(const juce::SparseSet<int>& selectedRows) override;
    void loadSource(const juce::String& name) override;
    void addToSandbox(const juce::StringArray& paths) override;
    juce::StringArray addSongsToSandbox(const juce::StringArray& files) override;
    juce::StringArray getSelectedSongPaths() const override;

    Playlist& getPlaylist() { return playlist; }
    int getNumSongs() const { return playlist.size(); }
    juce::String getSongPath(int index) const { return playlist.getPath(index); }
    juce::StringArray songPaths() const { return playlist.getPaths(); }
    bool isSandboxSelected() const;
    const juce::String& currentSourceName() const { return sourceName; }
    // The Sandbox's songs on disk: its rows while it is on screen, else those of its last
    // load and those added since.
    juce::StringArray sandboxPaths() const;
    // The playlist holds the Sandbox.
    bool sandboxOnScreen() const;
    // The whole Sandbox as the settings file keeps it: with the songs not on disk, and those
    // a load has not reached yet.
    juce::StringArray storedSandbox() const;

    // Starts loading stored Sandbox songs: those not on disk now are kept aside instead of
    // being reported one by one, in one alert at the end of the load.
    void loadSandboxSongs(const juce::StringArray& paths);
    // A folder or the Sandbox is being read; its songs join the table as they come.
    bool isLoading() const { return loader->isRunning(); }
    // Rows showing an estimated length (an MP3 without a frame count) are being corrected.
    bool isScanningLengths() const { return lengthScanner->isBusy(); }
    // The one alert's message for the files of a load that did not open.
    static juce::String notOpenedMessage(const juce::StringArray& paths);

    //==== Settings file (Settings.cpp) =======================================
    static juce::File getSettingsFile();
    void loadSettings();
    // A save that fails (a full disk, a folder that cannot be written) leaves the previous
    // file as it was and gives one "Settings Not Saved" alert, until a save succeeds again.
    void saveSettings() override;
    // The window's place and size as the settings file had them at start, if it had them.
    std::optional<juce::Rectangle<int>> storedWindowBounds() const { return windowBounds; }
    static juce::String saveFailedMessage(const juce::File& file);

    // One alert for all the entries that were not there at a load (0 when none).
    static juce::String unavailableMessage(int songs, int folders);
    void reportUnavailable(int songs, int folders);

    //==== Children ===========================================================
    juce::TextButton* playButton = nullptr;
    juce::TextButton* stopButton = nullptr;
    juce::Label* songTitleLabel = nullptr;
    juce::Label* songTimeLabel = nullptr;
    juce::Slider* songPosition = nullptr;
    juce::Slider* volumeSlider = nullptr;
    FolderList* sourceSelection = nullptr;
    // Under the source list: each click moves the loudness mode on (Playback.cpp).
    juce::TextButton* loudnessButton = nullptr;
    SongList* songList = nullptr;
    AlbumCoverDisplay2* albumCover = nullptr;
    // Above the song table: the filter, then the two play modes (FindAndPlay.cpp).
    juce::TextEditor* filterField = nullptr;
    juce::TextButton* shuffleButton = nullptr;
    juce::TextButton* repeatButton = nullptr;

private:
    // The songs the engine plays are the playlist's, by their places in the play order
    // (FindAndPlay.cpp).
    int count() const override { return order.count(); }
    std::function<juce::AudioFormatReader*()> readerFor(int place) override;
    float gainFor(int place) const override;
    void reviseFrom(int first) override;
    int rowOfPlace(int place) const;
    void takeShownRows();
    int startAtRow(int row, bool paused = false, double fromSeconds = 0.0);
    void setUpFindAndPlay();
    void showPlayModes();
    void filterChanged();
    void playOrderChanged(bool modeChanged);
    int shownRowBeside(int row, bool after) const;
    void resumeWhenArrived(bool loadOver);
    // Where the next start resumes: the song playing or paused and its place, or the one
    // read at start and not loaded yet.
    std::optional<ResumePoint> resumePointNow() const;
    void setLoudness(LoudnessMode mode);

    // What the engine reports.
    void songStarted(int song) override;
    void positionChanged(int song, double seconds) override;
    void playbackStopped() override;
    void songNotOpened(int song) override;
    void audioError(const juce::String& message) override;

    // What the loader hands over (Sources.cpp).
    void songsArrived(std::vector<SongLoader::Outcome>& batch) override;
    void loadEnded() override;
    void cancelLoad();
    void showLoadProgress();
    void reportNotOpened(const juce::StringArray& paths);
    void reportSandboxKept(bool loadComplete);
    void scanEstimatedLengths(int fromRow);
    void removeRows(const juce::SparseSet<int>& rows);
    void rowsAppended();
    void playWhenArrived();
    void exactLengthsFound(const LengthScanner::Lengths& lengths);

    // Keys and focus (Desktop.cpp).
    using juce::Component::keyPressed;
    bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override;
    void globalFocusChanged(juce::Component* focused) override;
    void setUpKeyboardFocus();
    void showFocusRing();
    void parentHierarchyChanged() override;
    // The desktop is told of the state once the message thread is done with a change.
    void mediaStateChanged() { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override;
    void tellSeeked();
    void applyVolume(double volume);

    // From chosenRow, shown or not; -1: the selected row, else the first shown.
    void startPlayback(int chosenRow = -1);
    void showSongChange(int started);
    void showSongStart(int song);
    void showSongLength(int song);
    void setButtonLooks(bool showPause);
    void setWindowTitle(const juce::String& title);

    Playlist playlist;
    SongFilter filter { playlist };
    // Lazily made as the engine asks for places further on.
    mutable PlayOrder order { [this] { return playlist.size(); } };
    // Songs that did not open one after the other: a repeat over songs none of which opens
    // stops instead of trying them for ever.
    int unopenedInARow = 0;
    // Next under repeat one, while its Start runs: the place it moves on from.
    int skipAfterPlace = -1;
    // Read from the settings file; loaded paused once the Sandbox's rows hold it.
    std::optional<ResumePoint> resumePoint;
    int resumeSearchedRows = 0;
    bool resumeLookedInFolders = false;
    LoudnessMode loudness = LoudnessMode::automatic;
    std::unique_ptr<PlaybackEngine> engine;
    juce::String totalTimeText;
    int displayedSong = 0;  // the song the labels show

    // One owner at a time for the Sandbox's songs on disk: while it is on screen the rows
    // are its songs and this is empty; while another source is, they wait here.
    juce::StringArray sandboxSongs;
    KeptEntries unavailableSandbox;  // stored songs not on disk at the last Sandbox load
    juce::String sourceName;         // the source the playlist holds
    juce::String songToPlay;         // opened from outside: plays once its row is there

    std::unique_ptr<SongLoader> loader;
    std::unique_ptr<LengthScanner> lengthScanner;
    std::unique_ptr<MprisService> mpris;
    // The components our keys are listened for on before they see them.
    juce::Component::SafePointer<juce::Component> keyTarget, keyWindow;
    bool loadingSandbox = false;       // the running load's paths are Sandbox entries
    int keptAtLastLoad = 0;            // songs kept aside by the last whole Sandbox load
    int keptThisLoad = 0;
    int foldersKeptAtStart = 0;        // told with the first Sandbox load's songs
    juce::StringArray notOpenedThisLoad;

    // The root's attributes and the elements a later version wrote, saved back unchanged.
    juce::XmlElement settingsExtras { "Vellomarch" };
    // The file did not parse: a copy of it is kept before the first save replaces it.
    bool settingsFileUnreadable = false;
    SettingsLock settingsLock;
    bool settingsWritable = true;  // false while another player holds the lock
    // Written back as read while the player sits in no window of its own.
    std::optional<juce::Rectangle<int>> windowBounds;

    juce::Rectangle<int> focusRingShown;
    // The last save failed and was told; cleared by the next save that works.
    bool saveFailureReported = false;
    void reportSaveFailed(const juce::File& file);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainWindow)
};
