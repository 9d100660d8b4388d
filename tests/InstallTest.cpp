#include "support/AppProcess.h"
#include "support/TestSupport.h"
#include "audio/SongKind.h"

#include <gtest/gtest.h>

#include <set>
#include <unistd.h>

namespace
{
const juce::String appId = "io.github.vellomarch.Vellomarch";

// Every file the install lays out, relative to the prefix.
std::set<juce::String> expectedFiles()
{
    return { "bin/vellomarch",
             "share/applications/" + appId + ".desktop",
             "share/icons/hicolor/scalable/apps/" + appId + ".svg",
             "share/icons/hicolor/48x48/apps/" + appId + ".png",
             "share/icons/hicolor/128x128/apps/" + appId + ".png",
             "share/icons/hicolor/256x256/apps/" + appId + ".png",
             "share/metainfo/" + appId + ".metainfo.xml",
             "share/man/man1/vellomarch.1.gz",
             "share/doc/vellomarch/changelog.gz",
             "share/doc/vellomarch/copyright" };
}

std::set<juce::String> filesUnder(const juce::File& root)
{
    std::set<juce::String> files;
    for (auto& f : root.findChildFiles(juce::File::findFiles | juce::File::ignoreHiddenFiles, true))
        files.insert(f.getRelativePathFrom(root));
    return files;
}

juce::String joined(const std::set<juce::String>& items)
{
    juce::StringArray a;
    for (auto& i : items)
        a.add(i);
    return a.joinIntoString("\n");
}

// The install of this build tree into a fresh prefix.
class InstalledTree
{
public:
    InstalledTree()
    {
        status = vmtest::runCommand({ "cmake", "--install", VM_BUILD_DIR, "--prefix", prefix.dir().getFullPathName() },
                                    &output, 120000);
    }
    juce::File file(const juce::String& relative) const { return prefix.file(relative); }
    const juce::File& root() const { return prefix.dir(); }

    vmtest::TempDir prefix;
    int status = -1;
    juce::String output;
};

// The value of a key in a desktop entry's main group.
juce::String desktopValue(const juce::String& entry, const juce::String& key)
{
    for (auto& line : juce::StringArray::fromLines(entry))
        if (line.startsWith(key + "="))
            return line.fromFirstOccurrenceOf("=", false, false);
    return {};
}

std::set<juce::String> splitList(const juce::String& value)
{
    std::set<juce::String> items;
    for (auto& item : juce::StringArray::fromTokens(value, ";", ""))
        if (item.isNotEmpty())
            items.insert(item);
    return items;
}

TEST(Install, LaysOutExactlyTheExpectedFiles)
{
    InstalledTree tree;
    ASSERT_EQ(tree.status, 0) << tree.output;
    EXPECT_EQ(joined(filesUnder(tree.root())), joined(expectedFiles()));

    EXPECT_EQ(::access(tree.file("bin/vellomarch").getFullPathName().toRawUTF8(), X_OK), 0);

    for (int size : { 48, 128, 256 })
    {
        const auto png = tree.file("share/icons/hicolor/" + juce::String(size) + "x" + juce::String(size) + "/apps/"
                                   + appId + ".png");
        const auto image = juce::ImageFileFormat::loadFrom(png);
        ASSERT_TRUE(image.isValid()) << png.getFullPathName();
        EXPECT_EQ(image.getWidth(), size);
        EXPECT_EQ(image.getHeight(), size);
        // Drawn, not blank: the corner is transparent, the middle is the mark.
        EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 0);
        EXPECT_EQ(image.getPixelAt(size / 2, size / 2).getAlpha(), 255);
    }

    const auto svg = juce::parseXML(tree.file("share/icons/hicolor/scalable/apps/" + appId + ".svg"));
    ASSERT_NE(svg, nullptr);
    EXPECT_TRUE(svg->hasTagName("svg"));
    EXPECT_TRUE(svg->hasAttribute("viewBox"));
}

// The menu entry, the AppStream metadata and the manual page pass their own checkers.
TEST(Install, CheckersAcceptTheInstalledFiles)
{
    InstalledTree tree;
    ASSERT_EQ(tree.status, 0) << tree.output;
    const auto desktop = tree.file("share/applications/" + appId + ".desktop").getFullPathName();
    const auto metainfo = tree.file("share/metainfo/" + appId + ".metainfo.xml").getFullPathName();
    const auto manual = tree.file("share/man/man1/vellomarch.1.gz").getFullPathName();

    struct Check { juce::StringArray command; const char* passMark; };
    const Check checks[] = {
        { { "desktop-file-validate", desktop }, "" },
        { { "appstreamcli", "validate", "--no-net", metainfo }, "Validation was successful" },
        // man prints groff's warnings on stderr; the page itself goes nowhere.
        { { "/bin/sh", "-c", "MANWIDTH=80 man --warnings -l \"$0\" 2>&1 >/dev/null", manual }, "" },
    };
    for (auto& check : checks)
    {
        juce::String out;
        EXPECT_EQ(vmtest::runCommand(check.command, &out, 60000), 0) << check.command[0] << ":\n" << out;
        if (juce::String(check.passMark).isEmpty())
            EXPECT_EQ(out, "") << check.command.joinIntoString(" ");
        else
            EXPECT_TRUE(out.contains(check.passMark) && ! out.contains("W:") && ! out.contains("E:")) << out;
    }

    juce::String page;
    ASSERT_EQ(vmtest::runCommand({ "/bin/sh", "-c", "MANWIDTH=80 man -l \"$0\" 2>/dev/null", manual }, &page), 0);
    for (auto* text : { "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES", "EXIT STATUS", "~/.Vellomarch", "--help",
                        "--version", "./--name", "Vellomarch 0.10" })
        EXPECT_TRUE(page.contains(text)) << text;
}

TEST(Install, MetadataNamesTheAppAndThisRelease)
{
    InstalledTree tree;
    ASSERT_EQ(tree.status, 0) << tree.output;
    const auto xml = juce::parseXML(tree.file("share/metainfo/" + appId + ".metainfo.xml"));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getChildByName("id")->getAllSubText(), appId);
    EXPECT_EQ(xml->getChildByName("launchable")->getAllSubText(), appId + ".desktop");
    EXPECT_EQ(xml->getChildByName("project_license")->getAllSubText(), "MIT");
    EXPECT_EQ(xml->getChildByName("content_rating")->getStringAttribute("type"), "oars-1.1");
    ASSERT_NE(xml->getChildByName("screenshots"), nullptr);
    // The picture is the project's own, from the source tree (AppEndToEnd takes it).
    const auto image = xml->getChildByName("screenshots")->getChildByName("screenshot")->getChildByName("image")
                           ->getAllSubText();
    EXPECT_EQ(image, xml->getChildByName("url")->getAllSubText().replace("https://github.com/",
                                                                       "https://raw.githubusercontent.com/")
                         + "/main/data/screenshot.png");
    const auto picture = juce::ImageFileFormat::loadFrom(juce::File(VM_SOURCE_DIR).getChildFile("data/screenshot.png"));
    ASSERT_TRUE(picture.isValid());
    EXPECT_EQ(picture.getWidth(), 800);
    EXPECT_EQ(picture.getHeight(), 600);
    auto* release = xml->getChildByName("releases")->getChildByName("release");
    ASSERT_NE(release, nullptr);
    EXPECT_EQ(release->getStringAttribute("version"), "0.10");
    EXPECT_EQ(release->getStringAttribute("date"), "2026-12-16");

    const auto entry = tree.file("share/applications/" + appId + ".desktop").loadFileAsString();
    const std::pair<const char*, juce::String> keys[] = {
        { "Name", "Vellomarch" },
        { "GenericName", "Music Player" },
        { "Exec", "vellomarch %F" },
        { "Icon", appId },
        { "Terminal", "false" },
        { "Categories", "AudioVideo;Audio;Player;" },
        { "StartupWMClass", "Vellomarch" },
    };
    for (auto& [key, value] : keys)
        EXPECT_EQ(desktopValue(entry, key), value) << key;
    EXPECT_TRUE(desktopValue(entry, "Comment").isNotEmpty());
    EXPECT_TRUE(desktopValue(entry, "Keywords").contains("music;"));
}

// The menu entry offers the player for exactly the files it opens: the types the desktop's
// MIME database gives its endings, with their aliases there, and nothing else.
TEST(Install, MenuEntryListsExactlyTheTypesOfThePlayersFiles)
{
    const juce::File globs("/usr/share/mime/globs2"), aliases("/usr/share/mime/aliases");
    ASSERT_TRUE(globs.existsAsFile() && aliases.existsAsFile()) << "shared-mime-info is missing";

    const juce::StringArray endings { "wav", "aif", "aiff", "flac", "ogg", "oga", "opus", "mp3", "m4a", "m4b", "mp4" };
    // Ogg streams are read by their codec: Vorbis, Opus and FLAC, not Speex.
    const juce::StringArray notOpened { "audio/x-speex+ogg" };

    std::set<juce::String> expected;
    for (auto& line : juce::StringArray::fromLines(globs.loadFileAsString()))
    {
        const auto fields = juce::StringArray::fromTokens(line, ":", "");
        if (fields.size() >= 3 && endings.contains(fields[2].fromFirstOccurrenceOf("*.", false, false))
            && fields[2].startsWith("*.") && fields[1].startsWith("audio/") && ! notOpened.contains(fields[1]))
            expected.insert(fields[1]);
    }
    ASSERT_GE(expected.size(), 6u);
    const auto canonical = expected;
    for (auto& line : juce::StringArray::fromLines(aliases.loadFileAsString()))
    {
        const auto alias = line.upToFirstOccurrenceOf(" ", false, false);
        if (canonical.count(line.fromFirstOccurrenceOf(" ", false, false)) != 0)
            expected.insert(alias);
    }

    // The entry CMake makes from the format table, which the table's own list matches.
    const auto entry = juce::File(VM_BUILD_DIR).getChildFile("data/" + appId + ".desktop").loadFileAsString();
    EXPECT_EQ(joined(splitList(desktopValue(entry, "MimeType"))), joined(expected));
    EXPECT_EQ(desktopValue(entry, "MimeType"), songMimeTypes().joinIntoString(";") + ";");
}

//==== The Debian package ========================================================

juce::String packageStatus()
{
    juce::String out;
    vmtest::runCommand({ "/bin/sh", "-c", "dpkg-query -W -f='${db:Status-Abbrev}' vellomarch 2>/dev/null" }, &out,
                       30000);
    return out.trim();
}

int apt(const juce::StringArray& args, juce::String* output)
{
    // Waits for another apt to finish; unsafe-io skips dpkg's fsync of every file, which only
    // matters when the machine loses power mid-install.
    juce::StringArray command { "env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "-y", "-q",
                                "-o", "DPkg::Lock::Timeout=300", "-o", "DPkg::Options::=--force-unsafe-io" };
    command.addArray(args);
    return vmtest::runCommand(command, output, 400000);
}

// Takes the package off the machine again however the test ends.
struct RemoveAtEnd
{
    bool armed = false;
    ~RemoveAtEnd()
    {
        if (armed && packageStatus().startsWith("i"))
            apt({ "remove", "vellomarch" }, nullptr);
    }
};

// The build tree the package is made from: the one test.sh builds as the program ships
// (optimised, hardened, no sanitizer) when it names one, otherwise this test binary's own.
juce::String packageBuildDir()
{
    const auto named = juce::SystemStats::getEnvironmentVariable("VM_PACKAGE_BUILD_DIR", {});
    return named.isNotEmpty() ? named : juce::String(VM_BUILD_DIR);
}

// Whether a build tree was configured with sanitizers: its binary is not the one that ships.
bool isSanitizedBuild(const juce::String& buildDir)
{
    for (auto& line : juce::StringArray::fromLines(juce::File(buildDir).getChildFile("CMakeCache.txt").loadFileAsString()))
        if (line.startsWith("VM_SANITIZE:"))
            return line.fromFirstOccurrenceOf("=", false, false).trim().isNotEmpty();
    return false;
}

// Makes the package of the build tree in folder; the .deb, or a missing file.
juce::File makePackage(const juce::String& buildDir, const juce::File& folder, juce::String& out)
{
    if (vmtest::runCommand({ "cpack", "-G", "DEB", "--config", buildDir + "/CPackConfig.cmake", "-B",
                             folder.getFullPathName() }, &out, 400000) != 0)
        return {};
    const auto debs = folder.findChildFiles(juce::File::findFiles, false, "vellomarch_*.deb");
    return debs.size() == 1 ? debs[0] : juce::File();
}

// The package of this build tree: built, installed with apt as a person would, started
// from PATH, and removed again without a trace.
TEST(Package, BuildsInstallsStartsAndRemovesCleanly)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "installing a package needs root";
    if (packageStatus().startsWith("i") || juce::File("/usr/bin/vellomarch").exists())
        GTEST_SKIP() << "vellomarch is installed on this machine already; the test leaves it alone";

    vmtest::TempDir temp;
    juce::String out;
    const auto deb = makePackage(packageBuildDir(), temp.dir(), out);
    ASSERT_TRUE(deb.existsAsFile()) << out;
    EXPECT_EQ(deb.getFileName(), "vellomarch_0.10_amd64.deb");

    juce::String info;
    ASSERT_EQ(vmtest::runCommand({ "dpkg-deb", "--info", deb.getFullPathName() }, &info), 0) << info;
    for (auto* field : { " Package: vellomarch\n", " Version: 0.10\n", " Section: sound\n", " Architecture: amd64\n" })
        EXPECT_TRUE(info.contains(field)) << field << "\n" << info;
    const auto depends = info.fromFirstOccurrenceOf(" Depends: ", false, false).upToFirstOccurrenceOf("\n", false, false);
    std::set<juce::String> dependencies;
    for (auto& d : juce::StringArray::fromTokens(depends, ",", ""))
        dependencies.insert(d.trim().upToFirstOccurrenceOf(" ", false, false));
    for (auto* library : { "libc6", "libstdc++6", "libportaudio2", "libasound2", "libmpg123-0",
                           "libtag1v5", "libflac12", "libvorbisfile3", "libfreetype6", "libpng16-16",
                           "libjpeg62-turbo", "libx11-6", "libopusfile0", "libavformat59", "libavcodec59" })
        EXPECT_EQ(dependencies.count(library), 1u) << library << " missing from: " << depends;
    // TagLib reads every tag: id3lib is the tests' alone.
    EXPECT_EQ(dependencies.count("libid3-3.8.3v5"), 0u) << depends;

    juce::String contents;
    ASSERT_EQ(vmtest::runCommand({ "dpkg-deb", "--contents", deb.getFullPathName() }, &contents), 0);
    std::set<juce::String> packaged;
    for (auto& line : juce::StringArray::fromLines(contents))
        if (line.startsWithChar('-'))
            packaged.insert(line.fromFirstOccurrenceOf("./usr/", false, false));
    EXPECT_EQ(joined(packaged), joined(expectedFiles()));

    RemoveAtEnd removeAtEnd;
    removeAtEnd.armed = true;
    ASSERT_EQ(apt({ "install", deb.getFullPathName() }, &out), 0) << out;
    EXPECT_EQ(packageStatus(), "ii");

    juce::String found;
    vmtest::runCommand({ "/bin/sh", "-c", "command -v vellomarch" }, &found);
    EXPECT_EQ(found.trim(), "/usr/bin/vellomarch");

    {
        vmtest::writeAsoundrcNull();
        vmtest::AppProcess app;
        ASSERT_TRUE(app.start({}, "vellomarch"));
        const auto window = app.waitForWindow();
        ASSERT_TRUE(window.isNotEmpty()) << app.readOutput();
        EXPECT_EQ(app.windowTitle(window), "Vellomarch");
        ASSERT_TRUE(app.waitUntilDrawn(window));

        // The menu entry ties the window to itself through its class.
        juce::String wmClass;
        ASSERT_EQ(vmtest::runCommand({ "xprop", "-id", window, "WM_CLASS" }, &wmClass), 0) << wmClass;
        const auto entry = juce::File("/usr/share/applications/" + appId + ".desktop").loadFileAsString();
        EXPECT_TRUE(wmClass.trim().endsWith(", \"" + desktopValue(entry, "StartupWMClass") + "\"")) << wmClass;

        ASSERT_TRUE(app.requestClose(window));
        int exitCode = -1;
        ASSERT_TRUE(app.waitForExit(30000, exitCode));
        EXPECT_EQ(exitCode, 0);
    }

    ASSERT_EQ(apt({ "remove", "vellomarch" }, &out), 0) << out;
    removeAtEnd.armed = false;
    // Gone, not left as "rc" (removed, configuration kept).
    const auto status = packageStatus();
    EXPECT_TRUE(status.isEmpty() || status.startsWith("u")) << status;
    for (auto& file : expectedFiles())
        EXPECT_FALSE(juce::File("/usr/" + file).exists()) << file;
    EXPECT_FALSE(juce::File("/usr/share/doc/vellomarch").exists());
}

// Debian's own checker finds nothing to say about the package as it ships (errors,
// warnings, and the informational and pedantic notes alike), and its binary carries
// Debian's hardening: full RELRO (BIND_NOW), fortified calls, position independence.
TEST(Package, LintianFindsNothingToReportAndTheBinaryIsHardened)
{
    const auto buildDir = packageBuildDir();
    if (isSanitizedBuild(buildDir))
        GTEST_SKIP() << "a sanitizer build is not what ships; test.sh names a release build in VM_PACKAGE_BUILD_DIR";

    vmtest::TempDir temp;
    juce::String out;
    const auto deb = makePackage(buildDir, temp.dir(), out);
    ASSERT_TRUE(deb.existsAsFile()) << out;

    juce::String report;
    const int status = vmtest::runCommand({ "lintian", "-EvIL", "+pedantic", "--color", "never", deb.getFullPathName() },
                                          &report, 400000);
    EXPECT_EQ(status, 0) << report;
    juce::StringArray tags;
    for (auto& line : juce::StringArray::fromLines(report))
        if (line.length() > 3 && line[1] == ':' && line[2] == ' ' && line[0] != 'N')
            tags.add(line);
    EXPECT_TRUE(tags.isEmpty()) << tags.joinIntoString("\n") << "\n---\n" << report;

    const auto tree = temp.file("tree");
    ASSERT_EQ(vmtest::runCommand({ "dpkg-deb", "-x", deb.getFullPathName(), tree.getFullPathName() }, &out), 0) << out;
    const auto binary = tree.getChildFile("usr/bin/vellomarch").getFullPathName();
    struct Mark { juce::StringArray command; juce::String shows; };
    const Mark marks[] = {
        { { "readelf", "-h", binary }, "Type:                              DYN" },
        { { "readelf", "-l", binary }, "GNU_RELRO" },
        { { "readelf", "-d", binary }, "BIND_NOW" },
        { { "readelf", "--dyn-syms", "-W", binary }, "_chk@" },
        { { "readelf", "--dyn-syms", "-W", binary }, "__stack_chk_fail@" },
    };
    for (auto& mark : marks)
    {
        juce::String shown;
        ASSERT_EQ(vmtest::runCommand(mark.command, &shown), 0) << shown;
        EXPECT_TRUE(shown.contains(mark.shows)) << mark.command.joinIntoString(" ") << " lacks " << mark.shows;
    }
}
}
