/*
 * Exercises the on-disk store for pictures found inside songs, from single writes up to its use by
 * the cover display. The tests hand bytes to keep() and judge the file it returns by name,
 * content, inode and modification time, and then by which files are left in the folder. Most work
 * in a temporary folder of their own; the test of the default folder instead changes
 * XDG_CACHE_HOME for the whole process and puts it back. The last test runs the same store through
 * AlbumCoverDisplay2, where a load has to come after the cache is handed over.
 */
#include "support/TagFixtures.h"
#include "support/TestSupport.h"
#include "cover/AlbumCoverDisplay2.h"
#include "cover/EmbeddedCoverCache.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Pictures inside songs kept as files for the desktop.
namespace
{
juce::StringArray namesIn(const juce::File& folder)
{
    juce::StringArray names;
    // The search does not descend into subfolders and leaves directories out, so a stray temporary
    // file would be counted too.
    for (const auto& item : juce::RangedDirectoryIterator(folder, false, "*", juce::File::findFiles))
        names.add(item.getFile().getFileName());
    names.sort(false);
    return names;
}

// Made in the tests: the framework's streams are not to be used before it is set up.
std::string pictureOfSide(int side, bool png) { return vmtest::encodePicture(vmtest::makeQuadrantImage(side), png); }

TEST(AlbumCoverCache, APictureIsWrittenOnceUnderTheHashOfItsBytes)
{
    const auto jpeg = pictureOfSide(16, false), otherJpeg = pictureOfSide(24, false), png = pictureOfSide(16, true);
    vmtest::TempDir temp;
    const EmbeddedCoverCache cache(temp.file("cache/covers"));

    const auto first = cache.keep(jpeg.data(), jpeg.size(), CoverFormat::jpeg);
    ASSERT_TRUE(first.existsAsFile());
    EXPECT_EQ(first.getParentDirectory(), temp.file("cache/covers"));
    EXPECT_EQ(vmtest::contentOf(first), jpeg);
    // 64 characters of hash and the four of ".jpg".
    EXPECT_EQ(first.getFileName().length(), 64 + 4) << first.getFileName();
    EXPECT_TRUE(first.hasFileExtension(".jpg"));
    // Equal bytes cannot tell a file left alone from one replaced by a fresh copy; a changed inode
    // can.
    const auto inode = vmtest::inodeOf(first);

    const auto again = cache.keep(jpeg.data(), jpeg.size(), CoverFormat::jpeg);
    EXPECT_EQ(again, first);
    EXPECT_EQ(vmtest::inodeOf(again), inode) << "the same picture was written again";

    const auto other = cache.keep(otherJpeg.data(), otherJpeg.size(), CoverFormat::jpeg);
    EXPECT_NE(other, first);
    EXPECT_EQ(vmtest::contentOf(other), otherJpeg);
    const auto asPng = cache.keep(png.data(), png.size(), CoverFormat::png);
    EXPECT_TRUE(asPng.hasFileExtension(".png"));
    EXPECT_EQ(vmtest::contentOf(asPng), png);
    // Four calls but three distinct pictures: the repeated JPEG adds no file, and nothing else may
    // be left behind.
    EXPECT_EQ(namesIn(temp.file("cache/covers")).size(), 3);
    EXPECT_EQ(vmtest::contentOf(first), jpeg);

    // A file cut short (a full disk) is written again.
    ASSERT_TRUE(first.replaceWithData(jpeg.data(), jpeg.size() / 2));
    // The cut file still bears the right name, so its existence alone must not satisfy keep().
    EXPECT_EQ(vmtest::contentOf(cache.keep(jpeg.data(), jpeg.size(), CoverFormat::jpeg)), jpeg);
}

TEST(AlbumCoverCache, NothingIsKeptWhereNothingCanBeWritten)
{
    const auto jpeg = pictureOfSide(16, false);
    vmtest::TempDir temp;
    // A plain file stands where a parent folder is needed, so creating the folder fails whatever
    // rights the test runs with. An empty juce::File reports the failure.
    ASSERT_TRUE(temp.file("a file").create());
    const EmbeddedCoverCache cache(temp.file("a file/covers"));
    EXPECT_EQ(cache.keep(jpeg.data(), jpeg.size(), CoverFormat::jpeg), juce::File());
    EXPECT_EQ(cache.keep(nullptr, 0, CoverFormat::jpeg), juce::File());
}

struct FolderCase
{
    const char* name;
    const char* xdgCacheHome;  // nullptr: unset; a leading "~" is the test's HOME
    const char* expected;      // under the test's HOME
};

class AlbumCoverCacheFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(AlbumCoverCacheFolder, IsTheUsersCacheFolder)
{
    const auto home = vmtest::testHome();
    const char* before = std::getenv("XDG_CACHE_HOME");
    // Copied because changing the environment may invalidate the pointer from getenv. After that,
    // "before" is only compared with nullptr, which keeps an unset variable apart from an empty
    // one.
    const std::string saved = before != nullptr ? before : "";
    if (GetParam().xdgCacheHome == nullptr)
        unsetenv("XDG_CACHE_HOME");
    else
        setenv("XDG_CACHE_HOME", juce::String(GetParam().xdgCacheHome).replace("~", home.getFullPathName()).toRawUTF8(), 1);
    const auto folder = EmbeddedCoverCache::userFolder();
    // Restored so that later tests in this process see the variable as it was, unset included.
    if (before != nullptr)
        setenv("XDG_CACHE_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(folder, home.getChildFile(GetParam().expected));
}

// Only the absolute path is honoured; an empty or relative value must give the same folder as an
// unset one.
INSTANTIATE_TEST_SUITE_P(Table, AlbumCoverCacheFolder, ::testing::Values(
    FolderCase { "Unset", nullptr, ".cache/vellomarch/covers" },
    FolderCase { "Set", "~/elsewhere", "elsewhere/vellomarch/covers" },
    FolderCase { "Empty", "", ".cache/vellomarch/covers" },
    FolderCase { "Relative", "relative/cache", ".cache/vellomarch/covers" }),
    [](const auto& info) { return std::string(info.param.name); });

// A folder of earlier pictures, each used at its own time (days ago), and the limits.
struct PruneCase
{
    const char* name;
    // The number of files comes first, then their total bytes.
    EmbeddedCoverCache::Limits limits;
    std::vector<int> daysAgo;         // one 1,000-byte picture each; the new one is as large
    std::vector<bool> kept;           // which of them stay once a new picture is written
};

class AlbumCoverCachePrune : public ::testing::TestWithParam<PruneCase> {};

TEST_P(AlbumCoverCachePrune, TheLeastRecentlyUsedGoWhenANewPictureIsWritten)
{
    vmtest::TempDir temp;
    const auto folder = temp.file("covers");
    const EmbeddedCoverCache cache(folder, GetParam().limits);
    const auto now = juce::Time::getCurrentTime();
    std::vector<juce::File> earlier;
    for (size_t i = 0; i < GetParam().daysAgo.size(); ++i)
    {
        // A different letter for each picture gives each its own hash and file; otherwise they
        // would collapse into one.
        const std::string bytes(1000, (char) ('a' + i));
        // Written through a second cache with the default limits, so that the limits under test do
        // not prune the folder while it is being filled.
        earlier.push_back(EmbeddedCoverCache(folder).keep(bytes.data(), bytes.size(), CoverFormat::jpeg));
        // The modification time serves as the time of last use. It is set after the write, which
        // would otherwise leave it at the present.
        ASSERT_TRUE(earlier.back().setLastModificationTime(now - juce::RelativeTime::days(GetParam().daysAgo[i])));
    }
    // Files the cache did not write are not its to remove.
    ASSERT_TRUE(folder.getChildFile("notes.txt").replaceWithText("mine"));
    // Its .jpg ending shows that pruning may not go by extension alone, and notes.txt, at 900
    // days, would be the first to go by age. Neither counts towards the limits: with a limit of 3,
    // the new picture and two earlier ones still stay.
    ASSERT_TRUE(folder.getChildFile("cover.jpg").replaceWithText("mine too"));
    ASSERT_TRUE(folder.getChildFile("notes.txt").setLastModificationTime(now - juce::RelativeTime::days(900)));

    const std::string newest(1000, 'z');
    const auto added = cache.keep(newest.data(), newest.size(), CoverFormat::jpeg);
    EXPECT_TRUE(added.existsAsFile()) << "the picture just written always stays";
    for (size_t i = 0; i < earlier.size(); ++i)
        EXPECT_EQ(earlier[i].existsAsFile(), GetParam().kept[i]) << "picture " << i;
    EXPECT_TRUE(folder.getChildFile("notes.txt").existsAsFile());
    EXPECT_TRUE(folder.getChildFile("cover.jpg").existsAsFile());

    // Using one again makes it the last to go.
    if (GetParam().kept.size() >= 2 && GetParam().kept[0])
    {
        // The same bytes as picture 0, so keep() finds the existing file and must renew its time,
        // which was at least a day old.
        const std::string bytes(1000, 'a');
        EXPECT_EQ(cache.keep(bytes.data(), bytes.size(), CoverFormat::jpeg), earlier[0]);
        EXPECT_GT(earlier[0].getLastModificationTime(), now - juce::RelativeTime::minutes(1));
    }
}

// In TooManyFiles the new picture and those of 1 and 2 days fill the 3 places, so 3 and 5 days go.
// In TooManyBytes five pictures make 5,000 bytes; dropping those of 4 and 3 days leaves 3,000,
// under 3,500.
INSTANTIATE_TEST_SUITE_P(Table, AlbumCoverCachePrune, ::testing::Values(
    PruneCase { "UnderTheLimits", { 10, 1 << 20 }, { 3, 1, 2 }, { true, true, true } },
    PruneCase { "TooManyFiles", { 3, 1 << 20 }, { 3, 1, 5, 2 }, { false, true, false, true } },
    PruneCase { "TooManyBytes", { 100, 3500 }, { 1, 4, 2, 3 }, { true, false, true, false } },
    PruneCase { "OnlyTheNewOneFits", { 1, 1 << 20 }, { 1, 2 }, { false, false } }),
    [](const auto& info) { return std::string(info.param.name); });

// The display keeps a picture found inside the song and hands out the cache's file; a picture
// beside the song is handed out as it is.
TEST(AlbumCoverCache, TheDisplaysCoverFileIsTheCachedCopyOfThePictureInside)
{
    const auto jpeg = pictureOfSide(16, false);
    vmtest::TempDir temp;
    // Separate folders keep Folder.png from serving as the cover of the other two songs.
    const auto inside = temp.file("inside/a.wav");
    const auto beside = temp.file("beside/b.wav");
    const auto broken = temp.file("broken/c.wav");
    for (const auto& song : { inside, beside, broken })
    {
        ASSERT_TRUE(song.getParentDirectory().createDirectory());
        ASSERT_TRUE(vmtest::writeAudioFile(song, vmtest::AudioKind::wav, 44100, 1, 441));
    }
    ASSERT_TRUE(vmtest::addTagLibId3(inside, {}, { { 3, "image/jpeg", jpeg } }));
    // This song has a picture inside as well, so the later check proves that the file beside it
    // wins.
    ASSERT_TRUE(vmtest::addTagLibId3(beside, {}, { { 3, "image/jpeg", jpeg } }));
    ASSERT_TRUE(vmtest::writeImage(temp.file("beside/Folder.png"), vmtest::makeQuadrantImage(8)));
    ASSERT_TRUE(vmtest::addTagLibId3(broken, {}, { { 3, "image/jpeg", jpeg.substr(0, jpeg.size() / 3) } }));

    AlbumCoverDisplay2 cover;
    cover.loadCoverForSong(inside.getFullPathName());
    EXPECT_TRUE(cover.getCoverImage().isValid());
    EXPECT_EQ(cover.getCoverFile(), juce::File()) << "no cache, no file";

    const auto cache = std::make_shared<EmbeddedCoverCache>(temp.file("cache"));
    cover.keepEmbeddedCoversIn(cache);
    cover.loadCoverForSong(inside.getFullPathName());
    EXPECT_EQ(cover.getCoverFile().getParentDirectory(), temp.file("cache"));
    // The cache holds the bytes as they were in the tag, not a re-encoded picture.
    EXPECT_EQ(vmtest::contentOf(cover.getCoverFile()), jpeg);

    cover.loadCoverForSong(beside.getFullPathName());
    EXPECT_EQ(cover.getCoverFile(), temp.file("beside/Folder.png"));

    cover.loadCoverForSong(broken.getFullPathName());
    EXPECT_FALSE(cover.getCoverImage().isValid());
    // A failed load must also drop the file of the song before, here Folder.png.
    EXPECT_EQ(cover.getCoverFile(), juce::File());
    // The one file comes from the first song: the second used its own PNG, and the third's
    // picture, cut to a third, did not decode.
    EXPECT_EQ(namesIn(temp.file("cache")).size(), 1) << "only pictures that show are kept";
}
}
