#include "app/App.h"
#include "support/AppProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace
{
struct Run
{
    int exitCode = -1;
    juce::String out, err;
};

// Runs the real binary with no display at all: an option that reached JUCE's GUI start-up
// would fail there or complain on stderr.
Run runWithoutDisplay(const juce::StringArray& args)
{
    vmtest::TempDir temp;
    const auto errFile = temp.file("stderr");
    juce::StringArray command { "env", "-u", "DISPLAY", "/bin/sh", "-c",
                                "err=$1; shift; exec \"$@\" 2>\"$err\"", "sh", errFile.getFullPathName(),
                                VM_BINARY_PATH };
    command.addArray(args);
    Run run;
    run.exitCode = vmtest::runCommand(command, &run.out, 30000);
    run.err = errFile.loadFileAsString();
    return run;
}

bool isUsage(const juce::String& text)
{
    return text.contains("Usage: vellomarch [FILE...]") && text.contains("--help") && text.contains("--version")
        && text.contains("./--name");
}

enum class Answer { help, version, unknown };

struct OptionCase
{
    std::vector<const char*> args;
    Answer answer;
    const char* unknownOption = "";
};

void PrintTo(const OptionCase& c, std::ostream* os)
{
    for (auto* arg : c.args)
        *os << "[" << arg << "]";
}

class CommandLineOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(CommandLineOptions, AnswerWithoutOpeningAWindow)
{
    const auto& c = GetParam();
    const auto run = runWithoutDisplay(juce::StringArray(c.args.data(), (int) c.args.size()));
    switch (c.answer)
    {
    case Answer::help:
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.out.startsWith("Usage: vellomarch")) << run.out;
        EXPECT_TRUE(isUsage(run.out)) << run.out;
        EXPECT_EQ(run.err, "");
        break;
    case Answer::version:
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, "Vellomarch 0.10\n");
        EXPECT_EQ(run.err, "");
        break;
    case Answer::unknown:
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(run.err.startsWith("vellomarch: unknown option '" + juce::String(c.unknownOption) + "'\n"))
            << run.err;
        EXPECT_TRUE(isUsage(run.err)) << run.err;
        break;
    }
    // Nothing of the player ran: no settings file in the fresh HOME.
    EXPECT_FALSE(vmtest::testHome().getChildFile(".Vellomarch").exists());
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineOptions, ::testing::Values(
    OptionCase { { "--help" }, Answer::help },
    OptionCase { { "--version" }, Answer::version },
    // Songs beside an option do not start the player.
    OptionCase { { "/music/a.mp3", "--help", "/music/b.ogg" }, Answer::help },
    OptionCase { { "/music/a.mp3", "--version" }, Answer::version },
    // The first option decides.
    OptionCase { { "--version", "--help" }, Answer::version },
    OptionCase { { "--help", "--bogus" }, Answer::help },
    OptionCase { { "--bogus", "--help" }, Answer::unknown, "--bogus" },
    OptionCase { { "--bogus" }, Answer::unknown, "--bogus" },
    OptionCase { { "/music/a.mp3", "--verbose" }, Answer::unknown, "--verbose" },
    // Only the exact words are options.
    OptionCase { { "--help=yes" }, Answer::unknown, "--help=yes" },
    OptionCase { { "--HELP" }, Answer::unknown, "--HELP" },
    OptionCase { { "--version " }, Answer::unknown, "--version " },
    OptionCase { { "--" }, Answer::unknown, "--" }));

// Arguments that are not options stay songs: a name starting with "--" given as ./--name
// from its folder, and a name starting with one dash, reach the Sandbox as before.
TEST(CommandLine, ArgumentsThatAreNotOptionsAreSongs)
{
    vmtest::writeAsoundrcNull();
    vmtest::TempDir temp;
    ASSERT_TRUE(vmtest::writeAudioFile(temp.file("--help.wav"), vmtest::AudioKind::wav, 44100.0, 2, 44100));
    const auto single = temp.file("-v.wav");
    ASSERT_TRUE(vmtest::writeAudioFile(single, vmtest::AudioKind::wav, 44100.0, 2, 44100));

    // The player starts in the song's folder, as from a shell there.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE(temp.dir().setAsCurrentWorkingDirectory());
    vmtest::AppProcess app;
    const bool started = app.start({ "./--help.wav", single.getFullPathName() });
    previous.setAsCurrentWorkingDirectory();
    ASSERT_TRUE(started);

    const auto window = app.waitForWindow();
    ASSERT_TRUE(window.isNotEmpty()) << app.readOutput();
    ASSERT_TRUE(app.waitUntilDrawn(window));
    ASSERT_TRUE(app.requestClose(window));
    int exitCode = -1;
    ASSERT_TRUE(app.waitForExit(30000, exitCode));
    EXPECT_EQ(exitCode, 0);

    // The player stores the Sandbox's songs when it closes.
    const auto settings = vmtest::testHome().getChildFile(".Vellomarch").loadFileAsString();
    EXPECT_TRUE(settings.contains("--help.wav")) << settings;
    EXPECT_TRUE(settings.contains(single.getFullPathName())) << settings;
}

// What the command line gives the player: an argument naming a file or folder that exists is
// one path, spaces and all; any other is split at its spaces, as the player always split it.
TEST(CommandLine, AnArgumentNamingAFileIsTakenWholeAndAnyOtherIsSplitAtSpaces)
{
    vmtest::TempDir temp;
    const auto spaced = temp.file("My Music/Two words.wav");
    ASSERT_TRUE(spaced.create());
    const auto folder = temp.file("A folder");
    ASSERT_TRUE(folder.createDirectory());
    const auto missing = temp.path("not here.wav");

    const struct
    {
        std::vector<juce::String> args;
        juce::StringArray files;
    } cases[] = {
        { {}, {} },
        { { spaced.getFullPathName() }, { spaced.getFullPathName() } },
        { { folder.getFullPathName(), spaced.getFullPathName() }, { folder.getFullPathName(), spaced.getFullPathName() } },
        { { missing }, { temp.path("not"), juce::File::getCurrentWorkingDirectory().getChildFile("here.wav").getFullPathName() } },
        { { "/a/b.wav /c/d.wav" }, { "/a/b.wav", "/c/d.wav" } },
        { { "/a/b.wav", spaced.getFullPathName() }, { "/a/b.wav", spaced.getFullPathName() } },
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> held { "vellomarch" };
        for (auto& arg : c.args)
            held.push_back(arg.toStdString());
        std::vector<const char*> argv;
        for (auto& arg : held)
            argv.push_back(arg.c_str());
        SCOPED_TRACE(held.size() > 1 ? held[1] : "(none)");
        EXPECT_EQ(commandLineFiles((int) argv.size(), argv.data()), c.files);
    }
}
}
