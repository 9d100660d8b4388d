#include "player/MainWindow.h"

// Placeholders until the playback engine lands.
void MainWindow::openAudioOutput() {}
void MainWindow::closeAudioOutput() {}
void MainWindow::buttonClicked(juce::Button*) {}
void MainWindow::sliderValueChanged(juce::Slider*) {}
void MainWindow::handleMessage(const juce::Message&) {}
void MainWindow::playSelectedSong() {}

void MainWindow::renderNextBlock(float* output, unsigned long frameCount)
{
    std::fill(output, output + 2 * frameCount, 0.0f);
}

int audioCallback(const void*, void* output, unsigned long frameCount,
                  const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* userData)
{
    if (userData != nullptr)
        static_cast<MainWindow*>(userData)->renderNextBlock(static_cast<float*>(output), frameCount);
    return paContinue;
}
