#include "support/DBusTestSupport.h"
#include "support/PlaybackTestSupport.h"
#include "support/TagFixtures.h"
#include "support/TestSupport.h"
#include "cover/EmbeddedCoverCache.h"
#include "desktop/BusText.h"
#include "desktop/MprisService.h"
#include "views/SongList.h"
#include "player/MainWindow.h"

#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include <cstdlib>

// The player on a session bus of the test's own: a cover found only inside the song reaches
// the desktop as a file in the user's cache folder.
namespace
{
int filesIn(const juce::File& folder)
{
    return folder.getNumberOfChildFiles(juce::File::findFiles);
}

class MprisServiceCover : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.ok()) << "no dbus-daemon could be started";
        setenv("XDG_CACHE_HOME", temp.path("cache").toRawUTF8(), 1);
        MainWindow::getSettingsFile().deleteFile();
        player = vmtest::makeWindowWithFakeOutput(output);
        ASSERT_TRUE(player->connectToDesktop());
        client = sdbus::createProxy(sdbus::createSessionBusConnection(), MprisService::busName, "/org/mpris/MediaPlayer2");
    }

    void TearDown() override
    {
        player.reset();
        unsetenv("XDG_CACHE_HOME");
    }

    // The artUrl the desktop reads once it shows the song with a cover (empty when it does not).
    std::string artUrlOnceShowing(const juce::String& song)
    {
        std::map<std::string, sdbus::Variant> metadata;
        const auto url = fileUri(song);
        EXPECT_TRUE(vmtest::pumpUntil([&] {
            metadata = client->getProperty("Metadata").onInterface("org.mpris.MediaPlayer2.Player")
                           .get<std::map<std::string, sdbus::Variant>>();
            return metadata.count("xesam:url") != 0 && metadata["xesam:url"].get<std::string>() == url
                   && metadata.count("mpris:artUrl") != 0;
        }, 5000)) << song;
        return metadata.count("mpris:artUrl") != 0 ? metadata["mpris:artUrl"].get<std::string>() : std::string();
    }

    vmtest::PrivateSessionBus bus;
    vmtest::TempDir temp;
    vmtest::FakeOutput* output = nullptr;
    std::unique_ptr<MainWindow> player;
    std::unique_ptr<sdbus::IProxy> client;
};

TEST_F(MprisServiceCover, APictureInsideTheSongReachesTheDesktopAsACachedFileWrittenOnce)
{
    const auto covers = temp.file("cache/vellomarch/covers");
    // Pictures kept by earlier runs, up to the limit, each last used a day earlier than the
    // one before, and a file of the user's.
    ASSERT_TRUE(covers.createDirectory());
    const auto now = juce::Time::getCurrentTime();
    const EmbeddedCoverCache::Limits limits;
    std::vector<juce::File> earlier;
    for (int i = 0; i < limits.maxFiles; ++i)
    {
        const auto file = covers.getChildFile(juce::String::toHexString(i).paddedLeft('0', 64) + ".jpg");
        ASSERT_TRUE(file.replaceWithText("an earlier picture"));
        ASSERT_TRUE(file.setLastModificationTime(now - juce::RelativeTime::days(1 + i)));
        earlier.push_back(file);
    }
    ASSERT_TRUE(covers.getChildFile("README").replaceWithText("mine"));

    // Two songs of one album with the same picture inside, one with another, none beside them.
    const auto picture = vmtest::encodePicture(vmtest::makeQuadrantImage(32), false);
    const auto otherPicture = vmtest::encodePicture(vmtest::makeQuadrantImage(40), true);
    const auto paths = vmtest::writeNumberedSongs(temp, { 44100 * 5, 44100 * 5, 44100 * 5 });
    ASSERT_TRUE(vmtest::addTagLibId3(juce::File(paths[0]), {}, { { 3, "image/jpeg", picture } }));
    ASSERT_TRUE(vmtest::addTagLibId3(juce::File(paths[1]), {}, { { 3, "image/jpeg", picture } }));
    ASSERT_TRUE(vmtest::addTagLibId3(juce::File(paths[2]), {}, { { 3, "image/png", otherPicture } }));
    player->songList->filesDropped(paths, 0, 0);
    ASSERT_EQ(player->getNumSongs(), 3);

    player->play();
    const auto first = artUrlOnceShowing(paths[0]);
    ASSERT_EQ(first.rfind("file://", 0), 0u) << first;
    const auto file = juce::URL(juce::String(first)).getLocalFile();
    EXPECT_EQ(file.getParentDirectory(), covers);
    EXPECT_EQ(vmtest::contentOf(file), picture);
    const auto inode = vmtest::inodeOf(file);
    // The least recently used earlier picture made room for it; the user's file stays.
    EXPECT_EQ(filesIn(covers), limits.maxFiles + 1);
    EXPECT_FALSE(earlier.back().exists());
    EXPECT_TRUE(earlier[limits.maxFiles - 2].exists());
    EXPECT_TRUE(covers.getChildFile("README").exists());

    player->next();
    EXPECT_EQ(artUrlOnceShowing(paths[1]), first);
    EXPECT_EQ(vmtest::inodeOf(file), inode) << "the same picture was written again";
    EXPECT_EQ(filesIn(covers), limits.maxFiles + 1);

    player->next();
    const auto third = artUrlOnceShowing(paths[2]);
    const auto thirdFile = juce::URL(juce::String(third)).getLocalFile();
    EXPECT_NE(third, first);
    EXPECT_TRUE(thirdFile.hasFileExtension(".png"));
    EXPECT_EQ(vmtest::contentOf(thirdFile), otherPicture);
    EXPECT_TRUE(file.exists()) << "the picture used a moment ago stays";
    EXPECT_FALSE(earlier[limits.maxFiles - 2].exists());
    EXPECT_EQ(filesIn(covers), limits.maxFiles + 1);
}
}
