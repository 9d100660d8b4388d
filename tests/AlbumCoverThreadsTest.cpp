#include "support/CoverTestSupport.h"
#include "support/TestSupport.h"
#include "cover/AlbumCoverDisplay2.h"

#include <gtest/gtest.h>

namespace
{
// JUCE draws the cover on its own render thread. Here the message thread loads, drops and
// reads covers and runs the animation (with the real timer) while frames are drawn and
// covers uploaded, then deletes the display with a frame pending. Under ThreadSanitizer
// any unguarded sharing shows up as a race.
TEST(AlbumCoverThreads, LoadsAnimatesAndTearsDownWhileRendering)
{
    vmtest::TempDir dir;
    ASSERT_TRUE(dir.file("a").createDirectory() && dir.file("b").createDirectory());
    ASSERT_TRUE(vmtest::writeImage(dir.file("a/Folder.jpg"), vmtest::makeQuadrantImage(64)));
    ASSERT_TRUE(vmtest::writeImage(dir.file("b/folder.png"), vmtest::makeQuadrantImage(48, true)));

    auto stage = std::make_unique<vmtest::Stage>(400, 300);
    auto& cover = stage->cover;
    vmtest::showOnScreen(*stage);
    ASSERT_TRUE(vmtest::pumpUntil([&] { return cover.getContextCount() == 1; }, 30000));

    const char* songs[] = { "a/1.mp3", "b/2.mp3", "", "a/3.mp3", "c/none.mp3", "b/4.mp3" };
    int expectedUploads = 0;
    for (int round = 0; round < 3; ++round)
        for (const char* song : songs)
        {
            cover.loadCoverForSong(*song == 0 ? juce::String() : dir.path(song));
            if (cover.getCoverImage().isValid())
                ++expectedUploads;
            // Keep the square growing and shrinking: every step resizes it under the renderer.
            if (! cover.isTimerRunning())
                stage->click();
            cover.repaint();
            const int frames = cover.getFrameCount();
            ASSERT_TRUE(vmtest::pumpUntil([&] {
                return cover.getUploadCount() == expectedUploads && cover.getFrameCount() > frames;
            }, 30000)) << "round " << round << ", " << song;
        }
    EXPECT_EQ(cover.getUploadCount(), expectedUploads);
    EXPECT_EQ(expectedUploads, 12);

    cover.loadCoverForSong(dir.path("a/5.mp3"));
    cover.repaint();
    stage.reset();
}

// At a song change the cover is looked for on a thread of its own: the newest search is the
// one shown, an older answer is dropped, and a load (Stop's empty path) drops a search still
// on its way.
TEST(AlbumCoverThreads, ASearchOffTheMessageThreadShowsOnlyTheNewestCover)
{
    vmtest::TempDir dir;
    ASSERT_TRUE(dir.file("withCover").createDirectory() && dir.file("other").createDirectory());
    ASSERT_TRUE(vmtest::writeImage(dir.file("withCover/Folder.jpg"), vmtest::makeQuadrantImage(16)));
    ASSERT_TRUE(vmtest::writeImage(dir.file("other/Folder.png"), vmtest::makeQuadrantImage(24)));

    AlbumCoverDisplay2 cover;
    int told = 0;
    cover.onCoverFound = [&] { ++told; };
    cover.findCoverForSong(dir.path("withCover/a.mp3"));
    cover.findCoverForSong(dir.path("other/b.ogg"));
    ASSERT_TRUE(vmtest::pumpUntil([&] { return told > 0; }));
    vmtest::pumpFor(100);
    EXPECT_EQ(told, 1) << "the older answer is dropped";
    EXPECT_EQ(cover.getCoverImage().getWidth(), 24);
    EXPECT_EQ(cover.getCoverFile(), dir.file("other/Folder.png"));

    cover.findCoverForSong(dir.path("withCover/a.mp3"));
    EXPECT_EQ(cover.getCoverFile(), juce::File()) << "the last song's file is not told as this one's";
    cover.loadCoverForSong({});
    vmtest::pumpFor(200);
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(cover.getCoverImage().isValid());
}
}
