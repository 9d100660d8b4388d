#include "app/StupidWindow.h"
#include "player/MainWindow.h"

#include "AppInfo.h"

StupidWindow::StupidWindow(const juce::StringArray& files)
    : juce::DocumentWindow(VM_APP_NAME, juce::Colour(0xFF000000), juce::DocumentWindow::allButtons, false)
{
    // The native window is made once, with every property already set: a window made early
    // and replaced later would swallow a close sent to the first one.
    setUsingNativeTitleBar(true);
    setResizable(true, false);
    auto* player = new MainWindow(files, nullptr);
    setContentOwned(player, false);
    centreWithSize(800, 600);
    addToDesktop(getDesktopWindowStyleFlags());
    setVisible(true);
    // With no session bus the player simply runs without the desktop's controls.
    player->connectToDesktop();
}

StupidWindow::~StupidWindow()
{
    // Deleting the content runs the player's teardown (settings, audio, readers).
    clearContentComponent();
}

void StupidWindow::closeButtonPressed()
{
    juce::JUCEApplication::quit();
}
