/*
 * Runs the player as a separate process and checks its start, its window and its exit code.
 * Settings are deleted around each test, so none carry over.
 */
#include "support/PlayerOnBus.h"
#include "player/MainWindow.h"

namespace vmtest
{
void PlayerOnBus::SetUp()
{
    MainWindow::getSettingsFile().deleteFile();
    ASSERT_TRUE(bus.ok());
    writeAsoundrcFile(fifo);
}

void PlayerOnBus::TearDown()
{
    MainWindow::getSettingsFile().deleteFile();
}

juce::String PlayerOnBus::startPlayer(const juce::StringArray& args)
{
    const auto leakOptions = juce::SystemStats::getEnvironmentVariable("LSAN_OPTIONS", {});
    // Appended to keep the caller's options, and set before the start so the child inherits it.
    setenv("LSAN_OPTIONS", (leakOptions + ":print_suppressions=0").toRawUTF8(), 1);
    EXPECT_TRUE(app.start(args));
    const auto window = app.waitForWindow("^Vellomarch$", 120000);
    EXPECT_TRUE(app.waitUntilDrawn(window));
    return window;
}

void PlayerOnBus::close(const juce::String& window)
{
    ASSERT_TRUE(app.requestClose(window));
    int exitCode = -1;
    ASSERT_TRUE(app.waitForExit(30000, exitCode));
    EXPECT_EQ(exitCode, 0);
}
}
