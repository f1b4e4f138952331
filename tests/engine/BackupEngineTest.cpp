/*
 * Tests of BackupEngine driven through EngineHarness, which adds a pair to a config store, builds
 * or starts its engine on a shared BackupQueue, and records statuses, store events and
 * notifications for the checks. Most tests start an engine, wait for its tasks or a status, then
 * inspect the store, the notifications and the files under the destination's Larkfold folder.
 * FaultInjectingFileSystem and RunGate hold a run at a chosen file operation, so a test can stop,
 * trigger or time out a job in the middle of its copy. Tests that need real mount points run
 * inside a private mount namespace with tmpfs mounts and skip where one cannot be made.
 */
#include "EngineHarnessFixture.h"

#include "engine/BackupTasks.h"
#include "platform/Bookmark.h"
#include "platform/MountSource.h"
#include "platform/fakes/FakeContinuousClock.h"
#include "platform/fakes/FaultInjectingFileSystem.h"
#include "platform/linux/InotifyFileEvents.h"
#include "support/ChildProcess.h"
#include "support/EventLoop.h"
#include "support/LogCapture.h"
#include "support/OpenFiles.h"
#include "support/RunGate.h"

#include <gtest/gtest.h>

#include <future>

#include <sys/mount.h>
#include <sys/stat.h>

using namespace larkfold;
using namespace larkfold::test;
namespace fs = std::filesystem;
using EventType = BackupEvent::EventType;

// Each case is refused by start itself before any run is queued, so the status is set at once and
// no event reaches the store.
TEST(BackupEngine, StartStopsAtTheFirstReasonNotToBackUp)
{
    EngineHarness harness;
    TempTree tree{{"source/a.txt", "a"}, {"dest/", ""}, {"other/", ""}};
    // The bookmark is made while "other" exists and the folder is then removed, so the bookmark no
    // longer resolves; the "bookmark lost" case puts it on a pair whose destination is still
    // "dest".
    const auto bookmark = platform::systemBookmarks().create(tree.path("other"));
    ASSERT_TRUE(bookmark);
    fs::remove(tree.path("other"));

    // Each case names itself for SCOPED_TRACE, changes one field of a fresh pair and gives the
    // status start must end at.
    struct Case {
        const char* what;
        std::function<void(BackupPair&)> change;
        BackupStatus expected;
    } cases[] = {
        {"disabled", [](BackupPair& p) { p.isEnabled = false; }, BackupStatus::paused()},
        {"destination missing", [&](BackupPair& p) { p.destinationURL = tree.path("gone"); },
         BackupStatus::destinationUnreachable()},
        {"bookmark lost", [&](BackupPair& p) { p.destinationBookmark = *bookmark; },
         BackupStatus::error(BackupError::bookmarkStale(tree.path("dest")))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new pair per case keeps one case's change from reaching the next.
        BackupPair pair = harness.addPair("Docs", tree.path("source"), tree.path("dest"));
        c.change(pair);
        BackupEngine& engine = harness.startEngine(pair);
        // Delivers the queued calls the start posted to this thread before the status is read.
        QCoreApplication::processEvents(); // whatever the start sent to the main thread
        // The stale bookmark error carries the pair's own destination path, not the folder the
        // bookmark was made for.
        EXPECT_EQ(engine.status(), c.expected);
        EXPECT_FALSE(engine.hasRunningTask());
    }
    // The three refusals above add no event to the store.
    EXPECT_TRUE(harness.store().events().empty());

    // A source that cannot be watched is still backed up, which then finds it missing.
    BackupPair missingSource = harness.addPair("Missing", tree.path("nothing"), tree.path("dest"));
    // This start does queue a run: the failing watch only sets a warning, and the run's readable
    // check of the source gives the error event.
    BackupEngine& engine = harness.startEngine(missingSource);
    ASSERT_TRUE(harness.waitForStatus(isError));
    EXPECT_EQ(harness.eventMessages(),
              std::vector<QString>{"Source folder is not readable — check permissions or reconnect the drive."});
    EXPECT_FALSE(engine.watchWarning().isEmpty());
    // The refused run creates nothing at the destination, not even the Larkfold folder.
    EXPECT_FALSE(fs::exists(tree.path("dest/Larkfold")));
}

// Trace: the engine begins idle, so setting idle sends nothing; syncing a.txt is one change, the
// same status again is none, and b.txt at the same fraction is the second, giving 2.
TEST(BackupEngine, StatusNotifiesOnlyOnARealChange)
{
    BackupEngine engine(QUuid::createUuid());
    int changes = 0;
    QObject::connect(&engine, &BackupEngine::statusChanged, [&] { ++changes; });
    engine.setStatus(BackupStatus::idle());
    engine.setStatus(BackupStatus::syncing(0.5, "a.txt"));
    engine.setStatus(BackupStatus::syncing(0.5, "a.txt"));
    engine.setStatus(BackupStatus::syncing(0.5, "b.txt"));
    EXPECT_EQ(changes, 2);
}

// The mount tables are text in the /proc/self/mountinfo line format, so no real mount is read.
TEST(BackupEngine, DestinationsOnTheSystemDiskInPlaceOfADriveAreUnreachable)
{
    TempTree tree{{"backups/", ""}};
    const platform::TextMountSource rootOnly("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n");
    // With only the root file system mounted, an existing folder on it counts as available and a
    // missing one does not.
    EXPECT_TRUE(isDestinationAvailable(tree.path("backups"), std::nullopt, rootOnly));
    EXPECT_FALSE(isDestinationAvailable(tree.path("missing"), std::nullopt, rootOnly));
    // An empty mount table makes even an existing folder unavailable.
    EXPECT_FALSE(isDestinationAvailable(tree.path("backups"), std::nullopt, platform::TextMountSource("")));

    // Real folders under /media are needed for the rest: a private tmpfs there keeps the host untouched.
    const auto outcome = runInPrivateMountNamespace([] {
        if (::mount("tmpfs", "/media", "tmpfs", 0, "size=1m") != 0)
            return std::string("skip");
        fs::create_directories("/media/sam/Drive/Backups");
        // /mnt may not exist on the host, so it is made before the tmpfs goes over it.
        fs::create_directories("/mnt");
        if (::mount("tmpfs", "/mnt", "tmpfs", 0, "size=1m") != 0)
            return std::string("skip");
        fs::create_directories("/mnt/Drive/Backups");
        // Builds a table with the root file system plus sdb1 mounted at the given point, so each
        // case differs only by where the drive is said to be.
        const auto table = [](const std::string& mountPoint) {
            return platform::TextMountSource("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 8:2 / " + mountPoint
                                             + " rw - ext4 /dev/sdb1 rw\n");
        };
        std::string answers;
        // One character per case, in order, so the whole pattern is checked in one comparison.
        for (const auto& [path, mountPoint] : std::vector<std::pair<std::string, std::string>>{
                 {"/media/sam/Drive/Backups", "/media/sam/Drive"}, // the drive is there
                 {"/media/sam/Drive/Backups", "/media"},           // only the folder it leaves behind
                 {"/media/sam/Drive/Backups", "/run"},
                 {"/mnt/Drive/Backups", "/mnt/Drive"},
                 {"/mnt/Drive/Backups", "/mnt"},
             })
            answers += isDestinationAvailable(path, std::nullopt, table(mountPoint)) ? '1' : '0';
        return answers;
    });
    if (!outcome || *outcome == "skip")
        GTEST_SKIP() << "no private mount namespace here";
    // Trace: the folder under its own mount point /media/sam/Drive gives 1, under a mount at
    // /media or /run only 0, /mnt/Drive gives 1, and /mnt alone 0.
    EXPECT_EQ(*outcome, "10010");
}

TEST(BackupEngine, TriggersGiveUpWaitingTasksButNeverARunningJob)
{
    platform::FaultInjectingFileSystem faults;
    EngineHarness harness;
    harness.environment.fileSystem = &faults;
    TempTree tree{{"dest/", ""}};
    writeFiles(tree.path("source"), 40);
    const BackupPair pair = harness.addPair("Docs", tree.path("source"), tree.path("dest"));
    // makeEngine builds the engine without starting it, so no watcher runs and only triggers queue
    // work.
    BackupEngine& engine = harness.makeEngine(pair);

    // Two triggers in a row: the first never reaches the queue, only one run happens.
    engine.triggerBackup(pair);
    // The second trigger replaces the first while it still waits, so the events show a single run.
    engine.triggerBackup(pair);
    ASSERT_TRUE(harness.waitUntilIdleAfterRun());
    // A first run gives a backup event followed by an integrityChecked event.
    EXPECT_EQ(harness.eventTypes(), std::vector<EventType>({EventType::backup, EventType::integrityChecked}));

    // Triggers while a job copies: the job finishes, then one new run follows it.
    writeFiles(tree.path("source/more"), 40);
    RunGate copying;
    // Holds the run at its tenth rename, which is part-way through copying the new files.
    copying.holdAt(faults, platform::FileOperation::rename, 10);
    engine.triggerBackup(pair);
    ASSERT_TRUE(copying.waitUntilHeld());
    ASSERT_TRUE(harness.waitForStatus([](const BackupStatus& s) { return s.is<BackupStatus::Syncing>(); }));
    // Twenty triggers while the job is held: the running job is kept and they leave one waiting
    // run behind it.
    for (int i = 0; i < 20; ++i)
        engine.triggerBackup(pair);
    copying.release();
    // Three backups in all: the first run, the held one and the single run that followed it.
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto types = harness.eventTypes();
            return std::count(types.begin(), types.end(), EventType::backup) == 3;
        },
        timeLimit(15000)));
    const auto& events = harness.store().events();
    // The held run copied the 40 new files; the run after it found nothing left and reports 0.
    EXPECT_EQ(events[events.size() - 2].filesAffected, 40);
    EXPECT_EQ(events.back().filesAffected, 0);
    EXPECT_EQ(countFiles(tree.path("dest/Larkfold/Docs")), 80);
    // With no task left nothing else can run: the watcher was never started.
    ASSERT_TRUE(harness.waitForTasks());
    // Four events: backup and integrityChecked from the first run, then one backup from each later
    // run.
    EXPECT_EQ(harness.store().events().size(), 4u);
}

// A stop must end the job at once: fingerprinting what the run copied can take minutes after a
// large first run, so the next run fingerprints those copies first.
TEST(BackupEngine, StopDuringARunEndsItAtOnceAndTheNextRunFingerprintsWhatItCopied)
{
    platform::FaultInjectingFileSystem faults;
    EngineHarness harness;
    harness.environment.fileSystem = &faults;
    TempTree tree{{"dest/", ""}};
    writeFiles(tree.path("source"), 60);
    const BackupPair pair = harness.addPair("Docs", tree.path("source"), tree.path("dest"));
    RunGate copying;
    // The twentieth of 60 renames, so the stopped run has copied some files but not all.
    copying.holdAt(faults, platform::FileOperation::rename, 20);
    BackupEngine& engine = harness.startEngine(pair);
    ASSERT_TRUE(copying.waitUntilHeld());

    // As the coordinator does when the drive goes: stop, then show the drive as missing.
    engine.stop();
    // stop sets idle at once, even though the worker is still held inside the rename.
    EXPECT_TRUE(isIdle(engine.status()));
    // Set before the held run is let go, so the checks below show that the ending run does not
    // overwrite it.
    engine.setStatus(BackupStatus::destinationUnreachable());
    copying.release();
    ASSERT_TRUE(harness.waitForTasks());
    EXPECT_EQ(engine.status(), BackupStatus::destinationUnreachable());
    EXPECT_EQ(harness.statuses().back(), BackupStatus::destinationUnreachable());
    EXPECT_TRUE(harness.store().events().empty());
    // The stopped run records no event and no time of a last backup.
    EXPECT_FALSE(harness.storedPair(pair.id).lastBackupAt.has_value());

    const int copied = countFiles(tree.path("dest/Larkfold/Docs"));
    EXPECT_GT(copied, 0);
    EXPECT_LT(copied, 60);
    const fs::path hashes = tree.path("dest/Larkfold/Docs/.larkfold-hashes.json");
    // The stopped run wrote no hash database.
    EXPECT_FALSE(fs::exists(hashes));

    // The queue is free again for the next job, which copies the rest and fingerprints all.
    engine.triggerBackup(pair);
    ASSERT_TRUE(harness.waitUntilIdleAfterRun(timeLimit(15000)));
    EXPECT_EQ(countFiles(tree.path("dest/Larkfold/Docs")), 60);
    const std::string database = readFile(hashes);
    // One brace opens the database and one opens each file's entry, so 61 braces mean 60 entries.
    EXPECT_EQ(std::count(database.begin(), database.end(), '{') - 1, 60);
    // The second run copied only what the first left behind, so its file count is below 60.
    EXPECT_LT(harness.storedPair(pair.id).lastBackupFileCount, 60);
}

TEST(BackupEngine, AStaleBookmarkAtTheSamePathIsRenewedWithoutUndoingOtherFields)
{
    EngineHarness harness;
    TempTree tree{{"source/a.txt", "a"}, {"dest/", ""}};
    BackupPair pair = harness.addPair("Docs", tree.path("source"), tree.path("dest"));
    // The bookmark is saved in the store so that the record the engine later updates carries it.
    pair.destinationBookmark = platform::systemBookmarks().create(tree.path("dest"));
    harness.store().updatePair(pair);

    // The folder was replaced by another of the same name; meanwhile the store's record moved on.
    fs::rename(tree.path("dest"), tree.path("old"));
    tree.mkdir("dest");
    BackupPair stored = harness.storedPair(pair.id);
    // Another writer changes the stored record after the test's copy was taken; the engine must
    // keep this value.
    stored.lastOffsiteFileCount = 7;
    harness.store().updatePair(stored);

    BackupEngine& engine = harness.makeEngine(pair);
    // An empty optional means the URLs resolved without error.
    EXPECT_EQ(engine.resolveURLs(pair), std::nullopt);
    EXPECT_EQ(engine.resolvedDestinationURL(), fs::canonical(tree.path("dest")));
    const BackupPair saved = harness.storedPair(pair.id);
    // The renewed bookmark was written onto the stored record, not over it from the engine's older
    // copy, so the 7 remains.
    EXPECT_EQ(saved.lastOffsiteFileCount, 7);
    ASSERT_TRUE(saved.destinationBookmark);
    // The stored bookmark was replaced by a new one for the same path.
    EXPECT_NE(*saved.destinationBookmark, *pair.destinationBookmark);
    const auto fresh = platform::systemBookmarks().resolve(*saved.destinationBookmark);
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->isStale);
}

TEST(BackupEngine, ANetworkShareMountedTwiceIsLoggedOnce)
{
    // The same NFS export is mounted at nas-b and nas-a, and sdb1 at /media/usb and /media/usb2.
    const platform::TextMountSource mounts("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                           "2 1 0:50 / /mnt/nas-b rw - nfs4 nas:/backups rw\n"
                                           "3 1 0:51 / /mnt/nas-a rw - nfs4 nas:/backups rw\n"
                                           "4 1 8:17 / /media/usb rw - ext4 /dev/sdb1 rw\n"
                                           "5 1 8:17 / /media/usb2 rw - ext4 /dev/sdb1 rw\n");
    LogCapture log;
    logDuplicateMounts("/mnt/nas-a/Larkfold", mounts);
    logDuplicateMounts("/media/usb/Larkfold", mounts);
    // Two destinations on doubly mounted volumes are checked, yet only one such line is logged.
    ASSERT_EQ(log.count("Destination volume is mounted"), 1);
    // The paths are logged as <private>, and the line goes to the App category.
    EXPECT_TRUE(log.contains("Destination volume is mounted 2 times: <private>. Using <private>.", "App"));
}

TEST(BackupEngine, AStaleBookmarkThatLeadsElsewhereFails)
{
    // A device node for the temporary folder's file system stands in for /dev/disk/by-uuid.
    TempTree tree{{"source/a.txt", "a"}, {"drive/Backups/", ""}, {"by-uuid/", ""}};
    // The node gets the device number of the file system holding the temporary tree.
    struct stat st{};
    ASSERT_EQ(::stat(tree.root().c_str(), &st), 0);
    // mknod of a block device needs privileges, so the test skips where it is refused.
    if (::mknod(tree.path("by-uuid/1234-ABCD").c_str(), S_IFBLK | 0600, st.st_dev) != 0)
        GTEST_SKIP() << "cannot make a device node here";
    // The two mount tables differ only in where the sdz1 drive is mounted: "drive" before,
    // "drive1" after.
    const auto mountLine = [](const fs::path& point) { return "2 1 8:2 / " + point.string() + " rw - ext4 /dev/sdz1 rw\n"; };
    const platform::TextMountSource before("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n" + mountLine(tree.path("drive")));
    const platform::TextMountSource after("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n" + mountLine(tree.path("drive1")));

    EngineHarness harness;
    BackupPair pair = harness.addPair("Docs", tree.path("source"), tree.path("drive/Backups"));
    // The bookmark is made against the first table, while the drive sits at "drive".
    pair.destinationBookmark = platform::Bookmarks(before, tree.path("by-uuid")).create(tree.path("drive/Backups"));
    ASSERT_TRUE(pair.destinationBookmark);
    // The drive now shows up at another mount point; the stored path holds an empty stand-in.
    fs::rename(tree.path("drive"), tree.path("drive1"));
    // An empty folder is left at the old path, so the stored path still exists but is not on the
    // drive.
    tree.mkdir("drive/Backups");
    platform::Bookmarks bookmarks(after, tree.path("by-uuid"));
    // The engine resolves through the second table, where the drive is now at "drive1".
    harness.environment.bookmarks = &bookmarks;

    BackupEngine& engine = harness.makeEngine(pair);
    // The bookmark leads to drive1, not to the stored path, so resolution fails with the stored
    // path in the error.
    EXPECT_EQ(engine.resolveURLs(pair), BackupError::bookmarkStale(tree.path("drive/Backups")));
    EXPECT_FALSE(engine.resolvedDestinationURL().has_value());
    // A stale bookmark that points elsewhere is removed from the stored record.
    EXPECT_EQ(harness.storedPair(pair.id).destinationBookmark, std::nullopt);
}

TEST(BackupEngine, FreeSpaceRuleAtBothThresholds)
{
    constexpr std::int64_t kMargin = 524288000;
    struct Case {
        const char* what;
        bool sameVolume;
        // An empty value gives the volume no capacity to read.
        std::optional<std::int64_t> available; // none: the capacity cannot be read
        std::optional<BackupError> refusal;
    } cases[] = {
        {"same volume, margin exactly", true, kMargin, std::nullopt},
        {"same volume, a byte short", true, kMargin - 1, BackupError::diskSpaceLow(kMargin - 1, kMargin)},
        {"other volume, room for 1000 bytes", false, kMargin + 1000, std::nullopt},
        {"other volume, a byte short", false, kMargin + 999, BackupError::diskSpaceLow(kMargin + 999, kMargin + 1000)},
        {"capacity unknown", false, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness harness;
        // The two files total 1000 bytes, the amount the other-volume cases add to the margin.
        TempTree tree{{"source/a.bin", std::string(600, 'a')}, {"source/b.bin", std::string(400, 'b')}, {"dest/", ""}};
        // The source volume gets id 1 and ample space.
        harness.volumes.setVolume({tree.path("source"), platform::VolumeSpace{1 << 30, 1 << 30}, 1, false});
        // The destination shares id 1 in the same-volume cases and has id 2 otherwise; on the same
        // volume only the margin is needed, so exactly the margin passes.
        harness.volumes.setVolume({tree.path("dest"),
                                   c.available ? std::optional(platform::VolumeSpace{1ull << 40, std::uint64_t(*c.available)})
                                               : std::nullopt,
                                   c.sameVolume ? 1u : 2u, false});
        const BackupPair pair = harness.addPair("Docs", tree.path("source"), tree.path("dest"));
        BackupEngine& engine = harness.startEngine(pair);
        ASSERT_TRUE(harness.waitForTasks());
        // A refused run sets the error, logs one event, sends one notification and creates nothing
        // at the destination.
        if (c.refusal) {
            EXPECT_EQ(engine.status(), BackupStatus::error(*c.refusal));
            EXPECT_EQ(harness.eventMessages(), std::vector<QString>{"The backup drive is running low on space."});
            EXPECT_EQ(harness.notificationTitles(), std::vector<QString>{"Backup Drive Almost Full"});
            EXPECT_FALSE(fs::exists(tree.path("dest/Larkfold")));
        } else {
            // A run that goes ahead copies both files and records a backup event first.
            EXPECT_EQ(harness.eventTypes().front(), EventType::backup);
            EXPECT_EQ(countFiles(tree.path("dest/Larkfold/Docs")), 2);
        }
    }
}

TEST(BackupEngine, PowerConditionsPauseTheJobWithAnEvent)
{
    EngineHarness harness;
    TempTree tree{{"source/a.txt", "a"}, {"dest/", ""}};
    // With the machine running hot the run is not started.
    harness.power.setRunningHot(true);
    const BackupPair pair = harness.addPair("Docs", tree.path("source"), tree.path("dest"));
    BackupEngine& engine = harness.startEngine(pair);
    ASSERT_TRUE(harness.waitForTasks());
    EXPECT_EQ(engine.status(), BackupStatus::paused());
    // The pause is recorded as an error event, but no notification is sent.
    EXPECT_EQ(harness.eventTypes(), std::vector<EventType>{EventType::error});
    EXPECT_EQ(harness.eventMessages(),
              std::vector<QString>{"Your computer is running hot — will resume when it cools down."});
    EXPECT_TRUE(harness.notificationTitles().empty());
    EXPECT_FALSE(fs::exists(tree.path("dest/Larkfold")));
}

TEST(BackupEngine, AJobOverTheTimeLimitEndsWithItsStatusEventAndNotification)
{
    LogCapture log;
    platform::FaultInjectingFileSystem faults;
    platform::FakeContinuousClock clock;
    // The queue's one-hour limit is measured on the fake clock, which only moves when the test
    // advances it.
    EngineHarness harness(BackupQueue::Options{std::chrono::seconds(3600), &clock});
    harness.environment.fileSystem = &faults;
    TempTree tree{{"dest/", ""}};
    writeFiles(tree.path("source"), 200);
    const BackupPair pair = harness.addPair("Docs", tree.path("source"), tree.path("dest"));
    RunGate copying;
    // The tenth of 200 renames, so the job is held early in its copy.
    copying.holdAt(faults, platform::FileOperation::rename, 10);
    BackupEngine& engine = harness.startEngine(pair);
    ASSERT_TRUE(copying.waitUntilHeld());
    // Waits until the queue's limit timer sleeps on the fake clock, so the advance below wakes it
    // rather than being missed.
    ASSERT_TRUE(spinUntil([&] { return clock.sleeperCount() >= 1; }));

    // Moves the clock by exactly the limit, which is enough for the queue to call the job over
    // time.
    clock.advance(std::chrono::seconds(3600));
    ASSERT_TRUE(spinUntil([&] { return log.count(QStringLiteral("exceeded the 3600.0 seconds limit")) == 1; }));
    // The queue marks and cancels the job under the lock it logs under: once this call gets the
    // lock, the cancel has reached the run.
    harness.queue().cancel(QUuid::createUuid());
    // The held run is let go only once the cancel has reached it.
    copying.release();
    ASSERT_TRUE(harness.waitForTasks());
    EXPECT_EQ(engine.status(), BackupStatus::error(BackupError::timedOut()));
    EXPECT_EQ(harness.eventTypes(), std::vector<EventType>{EventType::error});
    EXPECT_EQ(harness.eventMessages(), std::vector<QString>{"This backup took too long and was stopped part-way."});
    // An over-time job is notified under the same title as other backup problems.
    EXPECT_EQ(harness.notificationTitles(), std::vector<QString>{"Backup Problem"});
    // What it copied before the limit stays; its fingerprints come with the next run.
    EXPECT_GT(countFiles(tree.path("dest/Larkfold/Docs")), 0);
    // The ended run wrote no hash database.
    EXPECT_FALSE(fs::exists(tree.path("dest/Larkfold/Docs/.larkfold-hashes.json")));
}

TEST(BackupEngine, ASecondPairForTheSameBackupFolderRefusesToRun)
{
    EngineHarness harness;
    TempTree tree{{"photos/a.jpg", "a"}, {"pictures/b.jpg", "b"}, {"dest/", ""}};
    const BackupPair first = harness.addPair("Photos", tree.path("photos"), tree.path("dest"));
    // The trailing slashes in the name and destination still lead to the same "Photos" folder
    // under dest.
    const BackupPair second = harness.addPair("Photos/", tree.path("pictures"), tree.path("dest/"));
    harness.startEngine(first);
    // The first pair runs to the end and copies a.jpg, so the folder is taken.
    ASSERT_TRUE(harness.waitUntilIdleAfterRun());

    BackupEngine& engine = harness.startEngine(second);
    ASSERT_TRUE(harness.waitForTasks());
    const auto* error = engine.status().as<BackupStatus::Error>();
    // The refusal is reported as a CopyFailed error whose text names the folder.
    ASSERT_TRUE(error && error->error.is<BackupError::CopyFailed>());
    EXPECT_TRUE(error->error.errorDescription().startsWith("Another backup already uses the folder “Photos”"));
    // The stored event carries the same text the status shows.
    EXPECT_EQ(harness.store().events().back().message, error->error.errorDescription());
    EXPECT_TRUE(fs::exists(tree.path("dest/Larkfold/Photos/a.jpg")));
    EXPECT_FALSE(fs::exists(tree.path("dest/Larkfold/Photos/b.jpg")));
    // Neither b.jpg nor a trash folder is created at the shared destination.
    EXPECT_FALSE(fs::exists(tree.path("dest/.Larkfold-Trash")));
}

TEST(BackupEngine, ARunThatCannotStartShowsTheCopyEnginesOwnMessage)
{
    EngineHarness harness;
    TempTree tree{{"source/a.txt", "a"}, {"elsewhere/", ""}};
    fs::create_directories(tree.path("dest/Larkfold"));
    // The pair's own folder under Larkfold is a symbolic link to another folder.
    fs::create_directory_symlink(tree.path("elsewhere"), tree.path("dest/Larkfold/Docs"));
    const BackupPair pair = harness.addPair("Docs", tree.path("source"), tree.path("dest"));
    BackupEngine& engine = harness.startEngine(pair);
    ASSERT_TRUE(harness.waitForTasks());
    const QString message =
        QStringLiteral("Destination path is a symbolic link — refusing to write to prevent data redirection.");
    // The copy engine's refusal text is used unchanged for both the status and the event.
    EXPECT_EQ(engine.status(), BackupStatus::error(BackupError::copyFailed(message)));
    EXPECT_EQ(harness.eventMessages(), std::vector<QString>{message});
    // Nothing was written through the link.
    EXPECT_TRUE(fs::is_empty(tree.path("elsewhere")));
}

TEST(BackupEngine, ASourceOnTheProcFileSystemIsRefusedWithAnEvent)
{
    EngineHarness harness;
    TempTree tree{{"dest/", ""}};
    // A folder under /proc of this test process serves as the source.
    const BackupPair pair = harness.addPair("Process", "/proc/self/fdinfo", tree.path("dest"));
    BackupEngine& engine = harness.startEngine(pair);
    ASSERT_TRUE(harness.waitForTasks());
    const QString message =
        QStringLiteral("Source folder is on the system's proc file system, which holds no files to back up.");
    EXPECT_EQ(engine.status(), BackupStatus::error(BackupError::copyFailed(message)));
    EXPECT_EQ(harness.eventMessages(), std::vector<QString>{message});
    // The refused run creates no folder for the pair.
    EXPECT_FALSE(fs::exists(tree.path("dest/Larkfold/Process")));
}

namespace {

// A stream whose start fails, as inotify_init1 does once the user's instances are used up.
class FailingFileEvents final : public platform::FileEvents {
public:
    // A returned message means the watch could not start; the engine turns it into its own warning
    // text.
    std::optional<QString> start(const fs::path&, BatchHandler) override
    {
        return QStringLiteral("inotify_init1 failed for path: x (Too many open files)");
    }
    // Nothing was started, so there is nothing to stop.
    void stop() override {}
};

} // namespace

TEST(BackupEngine, ASourceThatCannotBeWatchedIsStillBackedUpWithAWarning)
{
    EngineHarness harness;
    // The harness calls this factory for each engine it makes.
    harness.environment.fileEvents = [] { return std::make_unique<FailingFileEvents>(); };
    TempTree tree{{"source/a.txt", "a"}, {"dest/", ""}};
    const BackupPair pair = harness.addPair("Docs", tree.path("source"), tree.path("dest"));
    BackupEngine& engine = harness.startEngine(pair);

    // The run is not held back by the failed watch and finishes normally.
    ASSERT_TRUE(harness.waitUntilIdleAfterRun());
    EXPECT_EQ(readFile(tree.path("dest/Larkfold/Docs/a.txt")), "a");
    // The warning is the engine's fixed text, not the message start returned.
    EXPECT_EQ(engine.watchWarning(), "Changes here can't be watched, so they're backed up on the schedule.");
}

// A user may hold only 128 inotify instances: one per pair would take them from the user's other
// programs and leave the pairs after the 128th unwatched. Pairs of one source share its watches too.
TEST(BackupEngine, EveryPairWatchesThroughTheProcesssOneInotifyInstance)
{
    EngineHarness harness;
    // Timers run on fake time, so the debouncers fire only when the test advances them.
    harness.useFakeTime();
    TempTree tree{{"source/a.txt", "a"}};
    // The number of inotify instances the process held before these engines were started.
    const int before = inotifyInstances();
    std::vector<BackupEngine*> engines;
    for (int i = 0; i < 4; ++i) {
        const std::string dest = "dest" + std::to_string(i);
        tree.mkdir(dest);
        engines.push_back(&harness.startEngine(harness.addPair("Docs", tree.path("source"), tree.path(dest))));
    }
    ASSERT_TRUE(harness.waitForTasks(timeLimit(60000)));
    // Four engines on one source add no instance beyond the one the process may already have held.
    EXPECT_LE(inotifyInstances(), std::max(before, 1));

    tree.write("source/b.txt", "b");
    ASSERT_TRUE(spinUntil([&] {
        // A new file in the shared source makes every engine's debouncer pending, which shows that
        // each engine saw the event.
        return std::all_of(engines.begin(), engines.end(), [](BackupEngine* e) { return e->debouncer().isPending(); });
    }, timeLimit(60000)));
    // Advancing fake time by two seconds lets each pending debouncer fire a run.
    harness.timers.advance(std::chrono::seconds(2));
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(spinUntil([&] { return fs::exists(tree.path("dest" + std::to_string(i) + "/Larkfold/Docs/b.txt")); },
                              timeLimit(60000)));
        // No engine was short of watches.
        EXPECT_TRUE(engines[std::size_t(i)]->watchWarning().isEmpty());
    }
}

namespace {

// Engines whose file events come through an inotify instance of their own with room for nine
// watches, and that tell of errors only.
struct SmallWatchBudget {
    SmallWatchBudget()
    {
        // Only errors are notified, yet the watch-limit notice still arrives in the tests that use
        // this.
        harness.setNotificationLevel(AppConfig::NotificationLevel::errorsOnly);
        // Each engine gets its own InotifyFileEvents, all bound to the single instance below.
        harness.environment.fileEvents = [this] {
            return std::make_unique<platform::InotifyFileEvents>(
                platform::InotifyFileEvents::Options{std::chrono::milliseconds(100), SIZE_MAX, &instance});
        };
    }

    // The instance reads its watch limit from this file rather than from the system's setting.
    TempTree limit{{"max_user_watches", "10\n"}};
    // Members are built in order and destroyed in reverse: the limit file exists before the
    // instance reads it, and the harness with its engines goes before the instance.
    platform::InotifyInstance instance{platform::InotifyInstance::Options{limit.path("max_user_watches")}};
    EngineHarness harness;
};

} // namespace

TEST(BackupEngine, ASourceWithMoreFoldersThanTheWatchBudgetIsBackedUpAndSaysOnceWhatToDo)
{
    SmallWatchBudget budget;
    EngineHarness& harness = budget.harness;
    TempTree tree{{"dest/", ""}};
    // Twenty folders, each holding one file, go past the watch budget.
    for (int i = 0; i < 20; ++i)
        tree.write("source/folder" + std::to_string(i) + "/f.txt", "x");
    const BackupPair pair = harness.addPair("Docs", tree.path("source"), tree.path("dest"));
    BackupEngine& engine = harness.startEngine(pair);

    ASSERT_TRUE(spinUntil([&] { return !engine.watchWarning().isEmpty(); }));
    // The run goes ahead even though some folders are not watched.
    ASSERT_TRUE(harness.waitUntilIdleAfterRun());
    EXPECT_EQ(countFiles(tree.path("dest/Larkfold/Docs")), 20);
    // The warning names the sysctl setting to raise.
    EXPECT_TRUE(engine.watchWarning().contains("fs.inotify.max_user_watches"));
    ASSERT_TRUE(spinUntil([&] { return !harness.notificationTitles().empty(); }));
    EXPECT_EQ(harness.notificationTitles(), std::vector<QString>{"Some Folders Aren't Watched"});
    // The notification body names the same setting.
    EXPECT_TRUE(harness.notificationBodies().front().contains("fs.inotify.max_user_watches"));

    // Started again (resumed, relinked): still one notification.
    engine.stop();
    // A new start builds a new watcher, which meets the limit again.
    engine.start(pair);
    ASSERT_TRUE(harness.waitUntilIdleAfterRun());
    // The new watcher has found the limit again once the warning is back.
    ASSERT_TRUE(spinUntil([&] { return !engine.watchWarning().isEmpty(); }));
    // Delivers any notice the restart posted before the notifications are counted.
    QCoreApplication::processEvents();
    // The restart did not add a second notification.
    EXPECT_EQ(harness.notificationTitles(), std::vector<QString>{"Some Folders Aren't Watched"});
    EXPECT_FALSE(engine.watchWarning().isEmpty());
}

// A small pair is watched beside a large one that took the watches first, and only the large one
// is told that some of its folders are not watched, and why.
TEST(BackupEngine, ASmallPairIsWatchedBesideALargeOneThatTookTheWatchesFirst)
{
    SmallWatchBudget budget;
    EngineHarness& harness = budget.harness;
    TempTree tree{{"big-dest/", ""}, {"small-dest/", ""}, {"small/notes.txt", "x"}};
    for (int i = 0; i < 20; ++i)
        tree.write("big/folder" + std::to_string(i) + "/f.txt", "x");
    // The large pair starts first and uses up the budget before the small one asks for watches.
    BackupEngine& big = harness.startEngine(harness.addPair("Big", tree.path("big"), tree.path("big-dest")));
    ASSERT_TRUE(spinUntil([&] { return !big.watchWarning().isEmpty(); }));
    ASSERT_TRUE(harness.waitForTasks());
    BackupEngine& small = harness.startEngine(harness.addPair("Small", tree.path("small"), tree.path("small-dest")));
    // The small pair's first run has ended, so any copy of new.txt comes from the watch.
    ASSERT_TRUE(harness.waitForTasks());

    tree.write("small/new.txt", "watched");
    // A file added later in the small source is copied, so the small pair got its watch.
    EXPECT_TRUE(spinUntil([&] { return fs::exists(tree.path("small-dest/Larkfold/Small/new.txt")); }, timeLimit(60000)));
    EXPECT_TRUE(small.watchWarning().isEmpty());
    ASSERT_TRUE(spinUntil([&] { return !harness.notificationBodies().empty(); }));
    spinFor(300); // a second notice would come from the streams' own threads, which say nothing when they have none
    ASSERT_EQ(harness.notificationBodies().size(), 1u);
    // The only notice names the large pair.
    EXPECT_TRUE(harness.notificationBodies().front().startsWith("Big — it has more folders than the system lets "
                                                                "Larkfold watch"));
}

TEST(BackupEngine, ADestinationThatWentAwayWhileTheJobWaitedIsNotRecreated)
{
    EngineHarness harness;
    TempTree tree{{"source/a.txt", "a"}, {"dest/", ""}};
    const BackupPair pair = harness.addPair("Docs", tree.path("source"), tree.path("dest"));

    // Another pair's job holds the queue while this one waits its turn.
    std::promise<void> release;
    // A job under a fresh id blocks the queue until the promise is set; held is the future of that
    // job.
    auto held = harness.queue().enqueue(QUuid::createUuid(), [gate = release.get_future().share()](
                                                                 const platform::CancelToken&) { gate.wait(); });
    BackupEngine& engine = harness.startEngine(pair);
    // The engine's run waits behind the held job.
    ASSERT_TRUE(harness.waitForStatus([](const BackupStatus& s) { return s.is<BackupStatus::Queued>(); }));

    // The destination is removed while the run still waits its turn.
    fs::remove_all(tree.path("dest"));
    release.set_value();
    // Waits until the held job has ended, so the queue can take the engine's run.
    held.wait();
    ASSERT_TRUE(harness.waitForTasks());
    EXPECT_EQ(engine.status(), BackupStatus::destinationUnreachable());
    // The run does not recreate the missing destination folder.
    EXPECT_FALSE(fs::exists(tree.path("dest")));
    // A destination gone away is shown as a status, with no event stored.
    EXPECT_TRUE(harness.store().events().empty());
}

// Whoever quits waits for the process's tasks, also those of engines already destroyed.
TEST(BackupEngine, TheProcessCountsTasksOfDestroyedEnginesUntilTheyEnd)
{
    platform::FaultInjectingFileSystem faults;
    EngineHarness harness;
    harness.environment.fileSystem = &faults;
    TempTree tree{{"dest/", ""}};
    writeFiles(tree.path("source"), 60);
    const BackupPair pair = harness.addPair("Docs", tree.path("source"), tree.path("dest"));
    // The task count belongs to the process and outlives every engine.
    BackupTasks& tasks = BackupTasks::instance();
    int allEnded = 0;
    // The connection ends when this object goes at the end of the test, so later signals never
    // reach the captured locals.
    QObject counting; // the process's task count outlives this test
    QObject::connect(&tasks, &BackupTasks::allEnded, &counting, [&] { ++allEnded; });
    RunGate copying;
    copying.holdAt(faults, platform::FileOperation::rename, 10);
    {
        BackupEngine engine(pair.id, harness.environment);
        engine.setConfigStore(&harness.store());
        // The no-op deleter keeps the engine from deleting the harness's queue.
        engine.setBackupQueue(std::shared_ptr<BackupQueue>(&harness.queue(), [](BackupQueue*) {}));
        engine.start(pair);
        // The started run is counted as soon as start returns.
        EXPECT_EQ(tasks.runningCount(), 1);
        ASSERT_TRUE(copying.waitUntilHeld());
        ASSERT_TRUE(spinUntil([&] { return engine.status().is<BackupStatus::Syncing>(); }));
        engine.triggerBackup(pair); // waits behind the running one
        // The waiting run counts too, giving two.
        EXPECT_EQ(tasks.runningCount(), 2);
    }
    // The engine has been destroyed; its held run and its waiting run still count until they end.
    copying.release();
    // allEnded is sent once the count falls to zero.
    ASSERT_TRUE(spinUntil([&] { return allEnded > 0; }, timeLimit(15000)));
    EXPECT_EQ(tasks.runningCount(), 0);
    QCoreApplication::processEvents(); // a second report, had one been sent, arrives here
    // The process reports the end of all tasks once, not once per task.
    EXPECT_EQ(allEnded, 1);
    // The destroyed engine's run was stopped before it copied all 60 files.
    EXPECT_LT(countFiles(tree.path("dest/Larkfold/Docs")), 60) << "the destroyed engine's run was stopped";
}

// An offsite folder whose drive is away is not rebuilt on the disk below; once it is back and the
// offsite copy is due, the copy is made.
TEST(BackupEngine, TheOffsiteCopyWaitsForItsDrive)
{
    TempTree tree{{"source/a.txt", "a"}, {"dest/", ""}};
    // The whole test runs in the child so that the tmpfs mounts stay out of the host.
    const auto outcome = runInPrivateMountNamespace([&] {
        if (::mount("tmpfs", "/media", "tmpfs", 0, "size=1m") != 0)
            return std::string("skip");
        const fs::path drive = "/media/sam/Cloud";
        // The folder sits on the /media tmpfs and is not a mount point of its own.
        fs::create_directories(drive); // only the empty folder a drive leaves
        std::string seen;
        EngineHarness harness;
        BackupPair pair = harness.addPair("Docs", tree.path("source"), tree.path("dest"));
        // The offsite copy goes under a folder whose drive is not mounted.
        pair.offsiteURL = drive / "Offsite";
        harness.store().updatePair(pair);
        harness.startEngine(pair);
        seen += harness.waitUntilIdleAfterRun() ? "ran" : "no run";
        // The first run leaves the drive folder empty instead of making the offsite folder there.
        seen += fs::is_empty(drive) ? " not rebuilt" : " rebuilt";
        // The week's wait that follows a lost offsite folder is over.
        BackupPair waited = harness.storedPair(pair.id);
        // Clearing the time of the last offsite copy makes one due at the next run.
        waited.lastOffsiteAt.reset();
        harness.store().updatePair(waited);

        // Room for the offsite copy's margin; tmpfs takes memory only for what is written.
        if (::mount("tmpfs", drive.c_str(), "tmpfs", 0, "size=1g") != 0)
            return std::string("skip");
        fs::create_directories(drive / "Offsite");
        // The trigger takes the stored pair, so the cleared offsite time is part of this run.
        harness.engine().triggerBackup(harness.storedPair(pair.id));
        seen += harness.waitForTasks() ? " ran" : " no run";
        seen += fs::exists(drive / "Offsite/Larkfold/Docs/a.txt") ? " copied" : " not copied";
        return seen;
    });
    if (!outcome || *outcome == "skip")
        GTEST_SKIP() << "no private mount namespace here";
    // The main backup ran both times; only the second run made the offsite copy.
    EXPECT_EQ(*outcome, "ran not rebuilt ran copied");
}

TEST(BackupEngine, ARunStoppedBeforeItCopiesIsToldOnceUntilTheOutcomeChanges)
{
    platform::FaultInjectingFileSystem faults;
    struct Case {
        const char* what;
        // Breaks the pair before its next run; the source's readable check is the first access of a run.
        std::function<void(EngineHarness&, BackupPair&, TempTree&)> breakIt;
        QString description;
    } cases[] = {
        {"read-only destination",
         [&](EngineHarness&, BackupPair&, TempTree&) { faults.failNth(platform::FileOperation::access, 2, EROFS); },
         "Destination folder is not writable — check permissions or disk space."},
        {"protected system folder",
         [](EngineHarness& harness, BackupPair& pair, TempTree&) {
             // The pair is pointed at a protected system folder and stored, so the next run reads
             // the change.
             pair.destinationURL = "/etc";
             harness.store().updatePair(pair);
         },
         "Destination is a protected system folder. Choose a different destination."},
        {"source gone", [](EngineHarness&, BackupPair&, TempTree& tree) { fs::remove_all(tree.path("source")); },
         "Source folder is not readable — check permissions or reconnect the drive."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh harness per case, while the fault injector is shared and cleared at the end of
        // each case.
        EngineHarness harness;
        harness.environment.fileSystem = &faults;
        TempTree tree{{"source/a.txt", "a"}, {"dest/", ""}};
        BackupPair pair = harness.addPair("Docs", tree.path("source"), tree.path("dest"));
        BackupEngine& engine = harness.startEngine(pair);
        // A first good run, with nothing notified.
        ASSERT_TRUE(harness.waitUntilIdleAfterRun());
        ASSERT_TRUE(harness.notificationBodies().empty());

        // Told at the default level, once however often the run is tried again.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Re-broken before each attempt, since the armed fault is used up by one run.
            c.breakIt(harness, pair, tree);
            engine.triggerBackup(pair);
            ASSERT_TRUE(harness.waitForTasks());
            EXPECT_EQ(engine.status(), BackupStatus::error(BackupError::copyFailed(c.description)));
        }
        // The body starts with the pair's name and an em dash; two failed attempts gave one
        // notification.
        EXPECT_EQ(harness.notificationBodies(), std::vector<QString>{"Docs — " + c.description});
        // The last run keeps its single error with the same text.
        ASSERT_EQ(engine.lastRunErrors().kept.size(), 1u);
        EXPECT_EQ(engine.lastRunErrors().kept[0].message, c.description);
        // Clears any fault still armed so the next case starts clean.
        faults.clearFaults();
    }

    // Once a run has gone well, the same failure is news again.
    EngineHarness harness;
    harness.environment.fileSystem = &faults;
    TempTree tree{{"source/a.txt", "a"}, {"dest/", ""}};
    const BackupPair pair = harness.addPair("Docs", tree.path("source"), tree.path("dest"));
    // The first run fails at the destination check; the fault fires only once.
    faults.failNth(platform::FileOperation::access, 2, EROFS);
    BackupEngine& engine = harness.startEngine(pair);
    ASSERT_TRUE(harness.waitForTasks());
    engine.triggerBackup(pair);
    // The second run goes well and leaves no errors from its run.
    ASSERT_TRUE(harness.waitUntilIdleAfterRun());
    EXPECT_TRUE(engine.lastRunErrors().empty());
    faults.failNth(platform::FileOperation::access, 2, EROFS);
    engine.triggerBackup(pair);
    ASSERT_TRUE(harness.waitForTasks());
    // The same failure after a good run is notified again, giving two notices.
    EXPECT_EQ(harness.notificationTitles(), (std::vector<QString>{"Backup Problem", "Backup Problem"}));
}
