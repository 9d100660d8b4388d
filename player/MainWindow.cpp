/*
 * Builds the player's controls, places them and takes them down again. The constructor makes the
 * engine, the loader and the length scanner over the shared playlist before any control exists,
 * then the controls, and only then brings in the given files and the stored settings. Its closing
 * setSize runs the layout, which uses every control and so needs them all made. The destructor
 * goes the other way: outside callers are cut off first, then the load, the save and the engine,
 * and the controls last.
 */
#include "player/MainWindow.h"
#include "cover/AlbumCoverDisplay2.h"
#include "views/FolderList.h"
#include "views/Palette.h"
#include "desktop/MprisService.h"
#include "views/SongList.h"
#include "output/PortAudioOutput.h"

namespace
{

// The transparent background lets the window's colour show through, and no click opens an editor
// on the text.
void setUpLabel(juce::Label& label, bool bold)
{
    label.setFont(juce::Font(15.0f, bold ? juce::Font::bold : juce::Font::plain));
    label.setJustificationType(juce::Justification::centredLeft);
    label.setEditable(false, false, false);
    label.setColour(juce::Label::textColourId, juce::Colours::black);
    label.setColour(juce::Label::backgroundColourId, juce::Colours::transparentBlack);
}
}

MainWindow::MainWindow(const juce::String& commandLine, std::unique_ptr<AudioOutput> output)
    : MainWindow(tokenizeCommandLine(commandLine), std::move(output))
{
}

MainWindow::MainWindow(const juce::StringArray& files, std::unique_ptr<AudioOutput> output)
    : sourceName(FolderList::sandboxName())
{
    if (output == nullptr)
        output = std::make_unique<PortAudioOutput>();
    // Songs is a private base, so the cast is made here, where it is accessible; make_unique could
    // not convert a MainWindow itself.
    engine = std::make_unique<PlaybackEngine>(static_cast<PlaybackEngine::Songs&>(*this), std::move(output));
    engine->setListener(this);
    loader = std::make_unique<SongLoader>(static_cast<SongLoader::Listener&>(*this), playlist);
    lengthScanner = std::make_unique<LengthScanner>([this](auto& lengths) { exactLengthsFound(lengths); });

    // addAndMakeVisible takes no ownership: each control made with new here is deleted by hand in
    // the destructor.
    playButton = new juce::TextButton("playButton", {});
    addAndMakeVisible(playButton);
    playButton->setButtonText("Play");
    playButton->addListener(this);
    setButtonLooks(false);

    stopButton = new juce::TextButton("stopButton", {});
    addAndMakeVisible(stopButton);
    stopButton->setButtonText("Stop");
    stopButton->addListener(this);
    stopButton->setColour(juce::TextButton::buttonColourId, palette::stopBlue);
    stopButton->setColour(juce::TextButton::buttonOnColourId, palette::stopBlue);

    songTitleLabel = new juce::Label("songTitleLabel", "<No Song>");
    addAndMakeVisible(songTitleLabel);
    setUpLabel(*songTitleLabel, true);

    songTimeLabel = new juce::Label("songTimeLabel", "0:00/0:00");
    addAndMakeVisible(songTimeLabel);
    setUpLabel(*songTimeLabel, false);

    songPosition = new juce::Slider("songPosition");
    addAndMakeVisible(songPosition);
    // The value is a share of the song, not seconds: 0.25 is a quarter of the way in. An interval
    // of 0 sets no steps.
    songPosition->setRange(0.0, 1.0, 0.0);
    songPosition->setSliderStyle(juce::Slider::LinearHorizontal);
    songPosition->setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    songPosition->addListener(this);

    volumeSlider = new juce::Slider("volumeSlider");
    addAndMakeVisible(volumeSlider);
    volumeSlider->setRange(0.0, 1.0, 0.0);
    // Set silently and before the listener is added, so that showing full volume does not count as
    // a move by the user.
    volumeSlider->setValue(1.0, juce::dontSendNotification);
    volumeSlider->setSliderStyle(juce::Slider::LinearBar);
    volumeSlider->setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    volumeSlider->setTooltip("Volume");
    volumeSlider->setColour(juce::Slider::trackColourId, palette::playGreen);
    volumeSlider->addListener(this);

    sourceSelection = new FolderList(this);
    addAndMakeVisible(sourceSelection);
    sourceSelection->setName("sourceSelection");

    loudnessButton = new juce::TextButton("loudnessButton", "How songs' loudness tags set their gain");
    addAndMakeVisible(loudnessButton);
    loudnessButton->addListener(this);
    setLoudness(LoudnessMode::automatic);

    songList = new SongList(this, playlist);
    // The table is given a pointer to our member, which stays valid because the destructor deletes
    // the table before members go.
    songList->setFilter(&filter);
    addAndMakeVisible(songList);
    songList->setName("songList");

    albumCover = new AlbumCoverDisplay2();
    addAndMakeVisible(albumCover);
    albumCover->setName("albumCover");
    // The desktop shows the cover by its file, known once the search has found it.
    albumCover->onCoverFound = [this] { mediaStateChanged(); };
    // Must come before setUpKeyboardFocus, which dereferences the filter field and the shuffle and
    // repeat buttons.
    setUpFindAndPlay();
    setUpKeyboardFocus();

    songList->filesDropped(files, 0, 0);
    loadSettings();
    engine->openOutputInBackground();
    // The desktop object keeps a bare pointer to us, so the destructor has to take it back.
    juce::Desktop::getInstance().addFocusChangeListener(this);

    setSize(800, 600);
}

MainWindow::~MainWindow()
{
    // The desktop's calls and our keys end first: they would reach what goes below.
    mpris.reset();
    cancelPendingUpdate();
    juce::Desktop::getInstance().removeFocusChangeListener(this);
    // Both key components are SafePointers, null once the component is deleted, so one that went
    // before us is skipped.
    if (keyTarget != nullptr)
        keyTarget->removeKeyListener(this);
    if (keyWindow != nullptr)
        keyWindow->removeKeyListener(this);

    // Stopped first, so that the save finds every Sandbox entry the load had not reached.
    loader->cancel();
    // The scanner's callback captures this, so it ends while the playlist and the controls are
    // still there.
    lengthScanner.reset();
    saveSettings();
    // The output closes before the readers go, and before the playlist the audio thread
    // counts.
    engine.reset();

    delete playButton;      playButton = nullptr;
    delete stopButton;      stopButton = nullptr;
    delete songTitleLabel;  songTitleLabel = nullptr;
    delete songTimeLabel;   songTimeLabel = nullptr;
    delete songPosition;    songPosition = nullptr;
    delete volumeSlider;    volumeSlider = nullptr;
    delete loudnessButton;  loudnessButton = nullptr;
    delete sourceSelection; sourceSelection = nullptr;
    delete filterField;     filterField = nullptr;
    delete shuffleButton;   shuffleButton = nullptr;
    delete repeatButton;    repeatButton = nullptr;
    delete songList;        songList = nullptr;
    delete albumCover;      albumCover = nullptr;
}

void MainWindow::paint(juce::Graphics& g)
{
    g.fillAll(palette::windowBackground);
}

void MainWindow::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // In a window narrower than the fixed parts a width would turn negative: at 150 px the title
    // would get -70, and gets 0 instead.
    auto nonNegative = [](int v) { return juce::jmax(0, v); };

    playButton->setBounds(2, 2, 62, 62);
    stopButton->setBounds(72, 9, 48, 48);
    songTitleLabel->setBounds(136, 10, nonNegative(w - 220), 24);
    songTimeLabel->setBounds(138, 32, 102, 24);
    // The volume takes the last 100 px of the position slider's row.
    const int row = nonNegative(w - 320);
    // When space runs short the position slider shrinks first. At 800 px wide the row is 480: the
    // position gets 380 and the volume 94 after a 6 px gap. At 400 px the row is 80, all of it the
    // volume's, and the position's width is 0.
    const int volumeWidth = juce::jmin(100, row);
    songPosition->setBounds(248, 32, row - volumeWidth, 24);
    volumeSlider->setBounds(248 + row - volumeWidth + 6, 36, nonNegative(volumeWidth - 6), 16);
    sourceSelection->setBounds(8, 72, 150, nonNegative(h - 109));
    // In a very low window the button stops at the source list's top edge instead of climbing into
    // the transport row.
    loudnessButton->setBounds(8, juce::jmax(72, h - 31), 150, 24);
    // The filter row: the field, then the two play modes.
    const int modesLeft = w - 8 - 100 - 6 - 76;
    // The row is worked out from the right edge: at 800 px, modesLeft is 610, the field is 436
    // wide, and repeat ends at 792, level with the song table.
    filterField->setBounds(168, 72, nonNegative(modesLeft - 6 - 168), 24);
    shuffleButton->setBounds(modesLeft, 72, 76, 24);
    repeatButton->setBounds(modesLeft + 82, 72, 100, 24);
    songList->setBounds(168, 102, nonNegative(w - 176), nonNegative(h - 109));
    albumCover->setBounds(w - 64, 8, 56, 56);
    // Everything is painted again at the new size, the ring where it is now.
    focusRingShown = focusRingArea();
}

// Cuts off the text before the first space until nothing is left. "a  b", with two spaces, gives
// "a", "" and "b"; a single space at the very end adds no empty token, and an empty line gives no
// tokens. A path with a space in it comes out in pieces, while the StringArray constructor takes
// whole paths.
juce::StringArray MainWindow::tokenizeCommandLine(const juce::String& commandLine)
{
    juce::StringArray tokens;
    juce::String rest = commandLine;
    while (rest.containsChar(' ') || rest.isNotEmpty())
    {
        const int space = rest.indexOfChar(' ');
        if (space >= 0)
        {
            tokens.add(rest.substring(0, space));
            rest = rest.substring(space + 1);
        }
        else
        {
            tokens.add(rest);
            rest.clear();
        }
    }
    return tokens;
}
