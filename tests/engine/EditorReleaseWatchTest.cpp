#include "engine/EditorReleaseWatch.h"

#include "support/EditorStandIn.h"
#include "support/EventLoop.h"
#include "support/TempTree.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace larkfold;
using namespace larkfold::test;
using namespace std::chrono_literals;

// Told once the last of the watched files is let go, not while any is held; a file of the folder
// that was never watched does not hold the watch up.
TEST(EditorReleaseWatch, TellsOnceEveryWatchedFileIsLetGo)
{
    TempTree tree{{"source/take1.aup3", "a"}, {"source/take2.aup3", "b"}, {"source/notes.txt", "c"}};
    EditorStandIn first("audacity", {tree.path("source/take1.aup3")});
    EditorStandIn second("audacity", {tree.path("source/take2.aup3"), tree.path("source/notes.txt")});
    ASSERT_TRUE(first.isHolding() && second.isHolding());

    EditorReleaseWatch watch(20ms);
    QSignalSpy released(&watch, &EditorReleaseWatch::released);
    watch.watch(tree.path("source"), {"take1.aup3", "take2.aup3"});
    // Looks made while a file is held say nothing. They come on the watch's own timer: a slow
    // machine makes fewer of them in the time, which can only let these checks pass, never fail.
    spinFor(200);
    EXPECT_EQ(released.count(), 0);
    first.quit();
    spinFor(200);
    EXPECT_EQ(released.count(), 0) << "take2.aup3 is still held";

    second.quit();
    ASSERT_TRUE(spinUntil([&] { return released.count() == 1; }, timeLimit(30000)));
    EXPECT_FALSE(watch.isWatching());
    spinFor(100); // nothing more may come, however long one waits
    EXPECT_EQ(released.count(), 1);
}

TEST(EditorReleaseWatch, NothingToWatchStopsIt)
{
    TempTree tree{{"source/take1.aup3", "a"}};
    EditorReleaseWatch watch(20ms);
    QSignalSpy released(&watch, &EditorReleaseWatch::released);
    watch.watch(tree.path("source"), {"take1.aup3"});
    EXPECT_TRUE(watch.isWatching());
    watch.watch(tree.path("source"), {});
    EXPECT_FALSE(watch.isWatching());
    spinFor(100); // nothing may come, however long one waits
    EXPECT_EQ(released.count(), 0);
}
