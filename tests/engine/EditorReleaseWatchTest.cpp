#include "engine/EditorReleaseWatch.h"

#include "support/EditorStandIn.h"
#include "support/EventLoop.h"
#include "support/TempTree.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace larkfold;
using namespace larkfold::test;
using namespace std::chrono_literals;

// Told as soon as one watched file is let go, so closing one of two editors backs its file up
// without waiting for the other; a file of the folder that was never watched tells nothing.
TEST(EditorReleaseWatch, TellsOnceAWatchedFileIsLetGo)
{
    TempTree tree{{"source/take1.aup3", "a"}, {"source/edit.kdenlive", "b"}, {"source/notes.txt", "c"}};
    EditorStandIn audacity("audacity", {tree.path("source/take1.aup3")});
    EditorStandIn kdenlive("kdenlive", {tree.path("source/edit.kdenlive")});
    EditorStandIn unwatched("audacity", {tree.path("source/notes.txt")});
    ASSERT_TRUE(audacity.isHolding() && kdenlive.isHolding() && unwatched.isHolding());

    EditorReleaseWatch watch(20ms);
    QSignalSpy released(&watch, &EditorReleaseWatch::released);
    watch.watch(tree.path("source"), {"take1.aup3", "edit.kdenlive"});
    // Looks made while every file is held say nothing. They come on the watch's own timer: a slow
    // machine makes fewer of them in the time, which can only let these checks pass, never fail.
    spinFor(200);
    EXPECT_EQ(released.count(), 0);
    unwatched.quit();
    spinFor(200);
    EXPECT_EQ(released.count(), 0) << "notes.txt was never watched";

    kdenlive.quit();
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
