#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "app/StupidWindow.h"
#include "app/WindowPlacement.h"
#include "player/MainWindow.h"

#include "AppInfo.h"

StupidWindow::StupidWindow(const juce::StringArray& files)
    : juce::DocumentWindow(VM_APP_NAME, juce::Colour(0xFF000000), juce::DocumentWindow::allButtons, false)
{
    // The native window is made once, with every property already set: a window made early
    // and replaced later would swallow a close sent to the first one.
    setUsingNativeTitleBar(true);
    setResizable(true, false);
    // Told to the window manager, which then keeps the window at least this large.
    setResizeLimits(MainWindow::minimumWidth, MainWindow::minimumHeight, 1 << 14, 1 << 14);
    auto* player = new MainWindow(files, nullptr);
    setContentOwned(player, false);
    if (const auto stored = player->storedWindowBounds())
        setBounds(placeOnScreens(*stored, { MainWindow::minimumWidth, MainWindow::minimumHeight }, currentScreens()));
    else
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

void StupidWindow::paint(juce::Graphics& g)
{
    juce::DocumentWindow::paint(g);
    // Before its first paint JUCE's X11 peer sends the window's place and size again, written
    // as the whole of WM_NORMAL_HINTS: the minimum it wrote a moment before is wiped, and as
    // the geometry is unchanged no ConfigureNotify comes to make JUCE write it again.
    auto* peer = getPeer();
    if (peer == nullptr || peer == minimumToldAfterFirstPaint)
        return;
    minimumToldAfterFirstPaint = peer;
    juce::XWindowSystem::getInstance()->updateConstraints((::Window) (juce::pointer_sized_uint) peer->getNativeHandle());
}

void StupidWindow::resized()
{
    juce::DocumentWindow::resized();
    // Without a window manager, or with one that does not keep to the minimum, the window
    // asks for the minimum itself, once for each size: a manager that insists on a smaller
    // one (a tiling one, say) has the last word.
    const auto bounds = getBounds();
    const auto least = bounds.withSize(juce::jmax(bounds.getWidth(), MainWindow::minimumWidth),
                                       juce::jmax(bounds.getHeight(), MainWindow::minimumHeight));
    if (least == bounds)
        minimumAskedAt = {};
    if (least == bounds || bounds == minimumAskedAt || ! isOnDesktop())
        return;
    minimumAskedAt = bounds;
    juce::MessageManager::callAsync([self = juce::Component::SafePointer<StupidWindow>(this), least] {
        if (self != nullptr)
            self->setBounds(least);
    });
}

void StupidWindow::focusGained(FocusChangeType)
{
    // The window itself does nothing with keys: the player's first control takes them.
    if (auto* player = getContentComponent())
        player->grabKeyboardFocus();
}
