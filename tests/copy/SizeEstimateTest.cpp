/*
 * Checks ChangeRule::bytesToCopy, the count of source bytes a run would copy into a backup, along
 * with RunMarkers' cleanup of stale temporary items and the way a stop ends the estimate and the
 * tree scans. Each test builds real source and backup trees and sets modification times wherever
 * the comparison depends on them. The time-rule cases run once on the real file system and once
 * through a fault-injecting file system that keeps times to 2 s.
 */
#include "copy/BackupScans.h"
#include "copy/ChangeRule.h"
#include "copy/RunMarkers.h"
#include "platform/Clock.h"

#include "platform/fakes/FaultInjectingFileSystem.h"
#include "support/TempTree.h"

#include <gtest/gtest.h>

using namespace larkfold;
using larkfold::test::TempTree;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kSourceTime = 1'700'000'000;

// Runs the estimate on the real file system with the given profile's exclusion filter; tests that
// pass no profile get the standard one.
std::int64_t estimate(const TempTree& source, const fs::path& backup, BackupProfile profile = BackupProfile::standard)
{
    return ChangeRule::bytesToCopy(platform::systemFileSystem(), source.root(), backup, ExclusionFilter::forProfile(profile));
}

} // namespace

TEST(SizeEstimateTest, CountsFilesMissingFromTheBackup)
{
    // 100 is 10 + 20 + 30 + 40: the 500 bytes under node_modules do not count under the standard
    // profile.
    TempTree source{{"a", std::string(10, 'a')}, {"sub/b", std::string(20, 'b')}, {"sub/deeper/c", std::string(30, 'c')},
                    {"node_modules/big", std::string(500, 'x')}, {"Trip.photoslibrary/bin", std::string(40, 'p')}};
    TempTree backup;
    // The package is copied whole, so it counts at the size of everything inside it.
    EXPECT_EQ(estimate(source, backup.root()), 100);
    EXPECT_EQ(estimate(source, backup.path("not-there-yet")), 100);

    TempTree empty;
    EXPECT_EQ(estimate(empty, backup.root()), 0);
    TempTree allExcluded{{".git/HEAD", "ref"}, {".DS_Store", "x"}};
    EXPECT_EQ(estimate(allExcluded, backup.root()), 0);
}

// The run's own rule: exact where the backup's drive keeps nanoseconds, 2 s where it keeps coarse times.
TEST(SizeEstimateTest, ComparesSizeAndModificationTimeByTheDrivesOwnRule)
{
    // Each case is estimated twice from the same trees: expected with the real file system,
    // expectedOnCoarseDrive through the fake below.
    const struct Case {
        const char* label;
        std::string copyContent;
        std::int64_t copySeconds;
        long copyNanoseconds;
        std::int64_t expected;
        std::int64_t expectedOnCoarseDrive;
    } cases[] = {
        {"same", "0123456789", kSourceTime, 0, 0, 0},
        {"1.5 s older", "0123456789", kSourceTime - 2, 500'000'000, 10, 0},
        {"exactly 2 s newer", "0123456789", kSourceTime + 2, 0, 10, 0},
        {"2.5 s older", "0123456789", kSourceTime - 3, 500'000'000, 10, 10},
        {"2 s and 1 ns newer", "0123456789", kSourceTime + 2, 1, 10, 10},
        {"one byte shorter", "012345678", kSourceTime, 0, 10, 10},
    };
    platform::FaultInjectingFileSystem coarseDrive;
    // The two estimates differ only in the file system handed to bytesToCopy, so keepTimesTo(2)
    // alone changes the answer.
    coarseDrive.keepTimesTo(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempTree source{{"notes.txt", "0123456789"}};
        source.setMtime("notes.txt", kSourceTime);
        TempTree backup{{"notes.txt", c.copyContent}};
        backup.setMtime("notes.txt", c.copySeconds, c.copyNanoseconds);
        // In "1.5 s older" the copy is at kSourceTime - 2 s + 0.5 s, 1.5 s behind the source. The
        // exact rule copies the 10 bytes and the 2 s rule does not. Exactly 2 s still matches on
        // the coarse drive, while 2 s and 1 ns does not. Each nonzero count is the source file's
        // 10 bytes, never the size difference.
        EXPECT_EQ(estimate(source, backup.root()), c.expected);
        EXPECT_EQ(ChangeRule::bytesToCopy(coarseDrive, source.root(), backup.root(),
                                          ExclusionFilter::forProfile(BackupProfile::standard)),
                  c.expectedOnCoarseDrive);
    }
}

TEST(SizeEstimateTest, SomethingElseInTheFilesPlaceCounts)
{
    TempTree source{{"a", "12345"}, {"b", "123"}};
    source.setMtime("a", kSourceTime);
    TempTree backup{{"a/inside", ""}, {"elsewhere", "12345"}};
    backup.symlink("b", "elsewhere");
    // A folder where a should be and a symlink where b should be both count the source file in
    // full: 5 + 3 = 8.
    EXPECT_EQ(estimate(source, backup.root()), 8);
}

TEST(SizeEstimateTest, StaleTemporaryAndResumeItemsGoAtAnyDepth)
{
    // Holds the targets of two links placed in the backup, so the checks below can see that the
    // cleanup neither follows them nor deletes what they point at.
    TempTree outside{{"target.txt", "keep"}};
    TempTree backup{{".larktmp-0A1B2C3D-notes.txt", "t"},
                    {"a/b/c/.larktmp-9F8E7D6C-App.app/Contents/Info.plist", "p"},
                    {"film/.larkresume-67108864-film.mov", "r"},
                    {"notes.txt", "n"},
                    {"a/b/c/kept.txt", "k"},
                    {"not.larktmp-x", "k"}};
    backup.symlink(".larktmp-ABCDEF01-link", outside.path("target.txt"));
    backup.symlink("linked", outside.root());
    // A temporary-looking name reachable only through the linked folder, which must survive.
    outside.write(".larktmp-11111111-outside.txt", "not ours");

    auto& fileSystem = platform::systemFileSystem();
    const auto folder = fileSystem.openDirectory(backup.root());
    ASSERT_TRUE(folder);
    RunMarkers(fileSystem, platform::systemWallClock()).removeStaleTemporaryItems(*folder);

    for (const char* gone : {".larktmp-0A1B2C3D-notes.txt", "a/b/c/.larktmp-9F8E7D6C-App.app",
                             "film/.larkresume-67108864-film.mov", ".larktmp-ABCDEF01-link"}) {
        SCOPED_TRACE(gone);
        // symlink_status looks at the entry itself, so a removed link counts as gone even though
        // its target still exists.
        EXPECT_FALSE(fs::exists(fs::symlink_status(backup.path(gone))));
    }
    // film stays although its only entry was removed, and not.larktmp-x stays although it contains
    // the marker text.
    for (const char* kept : {"notes.txt", "a/b/c/kept.txt", "not.larktmp-x", "film", "linked"})
        EXPECT_TRUE(fs::exists(fs::symlink_status(backup.path(kept)))) << kept;
    EXPECT_EQ(outside.read("target.txt"), "keep");
    EXPECT_TRUE(outside.exists(".larktmp-11111111-outside.txt"));
}

TEST(SizeEstimateTest, CountsAPackageAtItsTreeSizeWhenAnythingInsideChanged)
{
    TempTree source{{"Trip.photoslibrary/Contents/bin", std::string(40, 'p')}, {"Trip.photoslibrary/Contents/lib/deep", "12345"}};
    TempTree backup{{"Trip.photoslibrary/Contents/bin", std::string(40, 'p')}, {"Trip.photoslibrary/Contents/lib/deep", "12345"}};
    for (const char* file : {"Trip.photoslibrary/Contents/bin", "Trip.photoslibrary/Contents/lib/deep"}) {
        source.setMtime(file, kSourceTime);
        backup.setMtime(file, kSourceTime);
    }
    // Folder times are set after the file times, the same in both trees, so nothing in the package
    // differs and the first estimate is 0.
    for (const char* folder : {"Trip.photoslibrary/Contents/lib", "Trip.photoslibrary/Contents", "Trip.photoslibrary"}) {
        source.setMtime(folder, kSourceTime);
        backup.setMtime(folder, kSourceTime);
    }
    EXPECT_EQ(estimate(source, backup.root()), 0);

    source.setMtime("Trip.photoslibrary/Contents/lib/deep", kSourceTime + 60);
    // One inner file 60 s newer makes the whole package count: 40 + 5 = 45 bytes rather than that
    // file's 5.
    EXPECT_EQ(estimate(source, backup.root()), 45);
}

// A stop must not wait for a walk of a large source.
TEST(SizeEstimateTest, AStoppedEstimateEndsWithoutWalkingTheSource)
{
    TempTree source{{"a", std::string(10, 'a')}, {"sub/b", std::string(20, 'b')}};
    TempTree backup;
    platform::CancelSource stop;
    stop.cancel();
    const auto filter = ExclusionFilter::forProfile(BackupProfile::standard);
    EXPECT_EQ(ChangeRule::bytesToCopy(platform::systemFileSystem(), source.root(), backup.root(), filter, stop.token()), 0);
    const platform::WalkOptions options{{}, stop.token()};
    // The same cancelled token reaches the scan through WalkOptions, and the scan comes back
    // flagged cancelled with no entries.
    const SourceScan scan = scanSourceTree(source.root(), filter, options);
    EXPECT_TRUE(scan.cancelled);
    EXPECT_TRUE(scan.entries.empty());
    EXPECT_TRUE(scanBackupTree(source.root(), filter, stop.token()).cancelled);
}
