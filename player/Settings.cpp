#include "player/MainWindow.h"

juce::File MainWindow::getSettingsFile()
{
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".Vellomarch");
}

// Placeholders until the settings file lands.
void MainWindow::loadSettings() {}
void MainWindow::saveSettings() {}
