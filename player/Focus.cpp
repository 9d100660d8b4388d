#include "player/MainWindow.h"
#include "views/FolderList.h"
#include "views/Palette.h"
#include "views/SongList.h"

#include <algorithm>

namespace
{
// JUCE's order (explicit order, then top to bottom, left to right), starting at the song
// table instead of the first control.
class PlayerFocusTraverser : public juce::KeyboardFocusTraverser
{
public:
    explicit PlayerFocusTraverser(juce::Component& start) : start(start) {}

    juce::Component* getDefaultComponent(juce::Component* parent) override
    {
        const auto all = getAllComponents(parent);
        if (std::find(all.begin(), all.end(), &start) != all.end())
            return &start;
        return KeyboardFocusTraverser::getDefaultComponent(parent);
    }

private:
    juce::Component& start;
};
}

void MainWindow::setUpKeyboardFocus()
{
    // Tab and Shift+Tab go round the player's controls and come back, as in a dialog.
    setFocusContainerType(FocusContainerType::keyboardFocusContainer);
    // JUCE's sliders take no focus of their own; these do, for Tab, and for Up and Down.
    songPosition->setWantsKeyboardFocus(true);
    volumeSlider->setWantsKeyboardFocus(true);
    int order = 0;
    for (auto* child : { static_cast<juce::Component*>(playButton), static_cast<juce::Component*>(stopButton),
                         static_cast<juce::Component*>(songPosition), static_cast<juce::Component*>(volumeSlider),
                         static_cast<juce::Component*>(sourceSelection), static_cast<juce::Component*>(loudnessButton),
                         static_cast<juce::Component*>(filterField), static_cast<juce::Component*>(shuffleButton),
                         static_cast<juce::Component*>(repeatButton), static_cast<juce::Component*>(songList) })
        child->setExplicitFocusOrder(++order);
}

std::unique_ptr<juce::ComponentTraverser> MainWindow::createKeyboardFocusTraverser()
{
    return std::make_unique<PlayerFocusTraverser>(*songList->table);
}

juce::Rectangle<int> MainWindow::focusRingArea() const
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused == nullptr || ! isParentOf(focused))
        return {};
    auto* control = focused;
    while (control->getParentComponent() != this)
        control = control->getParentComponent();
    // Around the control, outside it; the position slider's ring stays within its row, clear
    // of the heading above it.
    return control->getBounds().expanded(2, control == songPosition ? 0 : 2);
}

void MainWindow::paintOverChildren(juce::Graphics& g)
{
    // JUCE draws no focus of its own on buttons, sliders and lists.
    const auto ring = focusRingArea();
    if (ring.isEmpty())
        return;
    g.setColour(palette::focusRing);
    g.drawRect(ring, 2);
}

void MainWindow::showFocusRing()
{
    repaint(focusRingShown);
    focusRingShown = focusRingArea();
    repaint(focusRingShown);
}
