/*
 * Drives the backup engine through an EngineHarness from start to end of a run. Each test builds a
 * TempTree with a source and a destination, registers a pair, starts the engine, then checks what
 * is on disk, the events and notifications the harness recorded and the engine's status. Some
 * tests switch the harness to fake time and advance the debounce by hand. Others give the harness
 * a FaultInjectingFileSystem whose hooks rename the source or unmount the drive partway through a
 * run. The drive tests first start the test binary again for themselves under unshare, and only
 * that child mounts tmpfs drives under /media.
 */
#include "EngineHarnessFixture.h"

#include "copy/Archiver.h"
#include "copy/FileCopier.h"
#include "platform/fakes/FaultInjectingFileSystem.h"
#include "support/EventLoop.h"
#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <atomic>
#include <chrono>
#include <functional>

using namespace larkfold;
using namespace larkfold::test;
namespace fs = std::filesystem;
using EventType = BackupEvent::EventType;
using Clock = std::chrono::steady_clock;

namespace {

// Set only in the child that rerunInPrivateMountNamespace starts, so a test that finds it runs its
// body instead of starting yet another child.
constexpr const char* kInNamespaceVariable = "LARKFOLD_TEST_IN_MOUNT_NAMESPACE";

double secondsSince(Clock::time_point start)
{
    // duration<double> gives fractional seconds, so 4 950 ms reads as 4.95.
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int backupEvents(const EngineHarness& harness)
{
    const auto types = harness.eventTypes();
    // Each finished run adds one backup event, so the count tells how many runs have ended so far.
    return int(std::count(types.begin(), types.end(), EventType::backup));
}

// Starts the pair and waits for its first run to end.
BackupEngine& startAndSettle(EngineHarness& harness, const BackupPair& pair)
{
    BackupEngine& engine = harness.startEngine(pair);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
    // return void.
    EXPECT_TRUE(harness.waitUntilIdleAfterRun());
    return engine;
}

} // namespace

TEST(BackupEngineEndToEnd, ANewFileReachesTheBackupOnlyAfterTheDebounce)
{
    EngineHarness harness;
    // From here the harness's timers fire only when the test advances them.
    harness.useFakeTime();
    TempTree tree{{"source/old.txt", "old"}, {"dest/", ""}};
    const BackupPair pair = harness.addPair("Docs", tree.path("source"), tree.path("dest"));
    BackupEngine& engine = startAndSettle(harness, pair);

    const fs::path copy = tree.path("dest/Larkfold/Docs/new.txt");
    tree.write("source/new.txt", "new");
    // The kernel's report comes on its own time; the debounce then counts on the test's clock.
    ASSERT_TRUE(spinUntil([&] { return engine.debouncer().isPending(); }, timeLimit(15000)));
    // One millisecond short of the two-second debounce, so no run may have started yet.
    harness.timers.advance(std::chrono::milliseconds(1999));
    // Delivers anything the advance queued before the engine is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(engine.hasRunningTask());
    EXPECT_FALSE(fs::exists(copy));

    harness.timers.advance(std::chrono::milliseconds(1));
    // Checked with no event processing in between, so reaching 2 000 ms must start the task from
    // within the advance itself.
    EXPECT_TRUE(engine.hasRunningTask());
    ASSERT_TRUE(spinUntil([&] { return fs::exists(copy); }, timeLimit(15000)));
    EXPECT_EQ(readFile(copy), "new");
}

// Three changes, each one batch of the kernel's (a folder moved in whole), a second apart: each
// restarts the wait, and one run backs up all they brought.
TEST(BackupEngineEndToEnd, ABurstOfWritesGivesOneRun)
{
    EngineHarness harness;
    harness.useFakeTime();
    TempTree tree{{"source/", ""}, {"dest/", ""}, {"staging/", ""}};
    const BackupPair pair = harness.addPair("Docs", tree.path("source"), tree.path("dest"));
    BackupEngine& engine = startAndSettle(harness, pair);
    // The run that startAndSettle waited for.
    ASSERT_EQ(backupEvents(harness), 1);

    const auto delay = std::chrono::seconds(2);
    for (int group = 0; group < 3; ++group) {
        const std::string name = "burst" + std::to_string(group);
        for (int i = 0; i < 10; ++i)
            tree.write("staging/" + name + "/" + std::to_string(i) + ".txt", "x");
        // Renaming the filled folder into the source makes all ten files arrive as a single
        // change.
        fs::rename(tree.path("staging/" + name), tree.path("source/" + name));
        // The deadline equals now plus two seconds only once this change has been seen and the
        // wait restarted from it.
        ASSERT_TRUE(spinUntil([&] { return harness.timers.nextDeadline() == harness.continuousClock.now() + delay; },
                              timeLimit(15000)));
        // Half the delay: the wait started by this group has not run out, and the next group
        // restarts it.
        harness.timers.advance(std::chrono::seconds(1));
        EXPECT_EQ(backupEvents(harness), 1);
    }
    // The last restart was one second ago, so this second reaches its deadline and the one run
    // starts.
    harness.timers.advance(std::chrono::seconds(1));
    ASSERT_TRUE(spinUntil([&] { return backupEvents(harness) == 2; }, timeLimit(15000)));
    ASSERT_TRUE(harness.waitUntilIdleAfterRun());
    EXPECT_FALSE(engine.debouncer().isPending());
    // An hour on fires any timer still set; a backup count still at 2 shows no second run was
    // queued.
    harness.timers.advance(std::chrono::hours(1));
    ASSERT_TRUE(harness.waitForTasks());
    EXPECT_EQ(backupEvents(harness), 2);
    // 3 groups of 10 files each, all in the one run.
    EXPECT_EQ(harness.store().events().back().filesAffected, 30);
}

TEST(BackupEngineEndToEnd, FolderLayoutAtTheDestination)
{
    struct Case {
        const char* destination;
        const char* backupFolder;
        const char* trash;
    } cases[] = {
        {"Drive", "Drive/Larkfold/Photos", "Drive/.Larkfold-Trash"},
        {"Drive/Larkfold", "Drive/Larkfold/Photos", "Drive/Larkfold/.Larkfold-Trash"},
        {"Drive/larkfold", "Drive/larkfold/Larkfold/Photos", "Drive/larkfold/.Larkfold-Trash"},
    };
    // A destination already named "Larkfold" (same case) is used as the Larkfold folder itself.
    // "larkfold" in lower case is not, and gets its own Larkfold folder inside. The trash sits
    // next to the Larkfold folder in each case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        // A fresh harness and tree for each case, so no events or files carry over between cases.
        EngineHarness harness;
        TempTree tree{{"source/keep.jpg", "k"}, {"source/gone.jpg", "g"}};
        tree.mkdir(c.destination);
        const BackupPair pair = harness.addPair("Photos", tree.path("source"), tree.path(c.destination));
        BackupEngine& engine = startAndSettle(harness, pair);
        EXPECT_EQ(tree.read(fs::path(c.backupFolder) / "gone.jpg"), "g");

        // A file gone from the source moves into the trash's day folder, never away.
        fs::remove(tree.path("source/gone.jpg"));
        // An explicit run, so the removal is picked up without waiting for the watcher.
        engine.triggerBackup(pair);
        ASSERT_TRUE(harness.waitUntilIdleAfterRun());
        EXPECT_FALSE(tree.exists(fs::path(c.backupFolder) / "gone.jpg"));
        const fs::path day = fs::path(c.trash) / Archiver::dateFolderName(QDateTime::currentDateTime());
        EXPECT_TRUE(tree.exists(day)) << day;
        EXPECT_TRUE(tree.exists(fs::path(c.backupFolder) / "keep.jpg"));
    }
}

TEST(BackupEngineEndToEnd, TheStatusReturnsToIdleFiveSecondsAfterARun)
{
    EngineHarness harness;
    // Uses the engine's own default delay instead of whatever the harness sets.
    harness.environment.finishedStatusDelay = BackupEngine::Environment{}.finishedStatusDelay;
    TempTree tree{{"source/a.txt", "a"}, {"dest/", ""}};
    const BackupPair pair = harness.addPair("Docs", tree.path("source"), tree.path("dest"));
    harness.startEngine(pair);
    ASSERT_TRUE(harness.waitForStatus(isCompleted));
    const auto completed = Clock::now();
    ASSERT_TRUE(harness.waitForStatus(isIdle, timeLimit(8000)));
    // The clock is read only after the completed status was seen, so the measured wait is a little
    // short of the real one; 0.1 s of slack covers that.
    EXPECT_GE(secondsSince(completed), 4.9);
}

TEST(BackupEngineEndToEnd, ASourceRenamedAwayMidRunStopsTheRunAsAVolumeLoss)
{
    platform::FaultInjectingFileSystem faults;
    EngineHarness harness;
    // Every file operation of the engine now goes through faults, so its hooks can fire mid-run.
    harness.environment.fileSystem = &faults;
    TempTree tree{{"dest/", ""}};
    for (int i = 0; i < 60; ++i)
        tree.write("source/f" + std::to_string(i) + ".txt", "x");
    const BackupPair pair = harness.addPair("Docs", tree.path("source"), tree.path("dest"));
    // A tenth of the way through the copies.
    faults.beforeNth(platform::FileOperation::rename, 7, [&] { fs::rename(tree.path("source"), tree.path("moved")); });
    BackupEngine& engine = harness.startEngine(pair);

    ASSERT_TRUE(harness.waitForStatus(isError));
    // The source vanishing mid-run is reported the same way as a disconnected volume.
    EXPECT_EQ(engine.status(), BackupStatus::error(BackupError::volumeLost()));
    ASSERT_TRUE(spinUntil([&] { return !harness.store().events().empty(); }));
    EXPECT_EQ(harness.eventTypes().front(), EventType::error);
    EXPECT_EQ(harness.eventMessages().front(),
              "Backup aborted — a volume disconnected mid-backup. Your existing backups are safe.");
    ASSERT_TRUE(spinUntil([&] { return !harness.notificationBodies().empty(); }));
    EXPECT_EQ(harness.notificationBodies().front(),
              "Docs — Backup aborted — a drive disconnected. Your backups are safe; will retry later.");
    // The run stopped before saving fingerprints or filing anything in the trash.
    EXPECT_FALSE(fs::exists(tree.path("dest/Larkfold/Docs/.larkfold-hashes.json")));
    EXPECT_FALSE(fs::exists(tree.path("dest/.Larkfold-Trash")));
}

namespace {

bool insidePrivateMountNamespace()
{
    return qEnvironmentVariableIsSet(kInNamespaceVariable);
}

// Starts the test binary again under `unshare` for the current test alone and takes over its outcome.
void rerunInPrivateMountNamespace()
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kInNamespaceVariable, "1");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // unshare gives the child its own mount namespace with private propagation, so its tmpfs
    // mounts never reach the host; the filter limits the child to this test.
    child.start("unshare", {"--mount", "--propagation", "private", QCoreApplication::applicationFilePath(),
                            QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    // The child never started, so unshare is not installed.
    if (!child.waitForStarted(timeLimit(30000)))
        GTEST_SKIP() << "unshare is not available";
    EXPECT_TRUE(child.waitForFinished(timeLimit(60000)));
    const QString output = QString::fromLocal8Bit(child.readAll());
    // A failed exit whose output contains "unshare:" means unshare itself refused, for example for
    // lack of permission, rather than the test failing.
    if (child.exitCode() != 0 && output.contains("unshare:"))
        GTEST_SKIP() << "no private mount namespace here: " << output.toStdString();
    else if (output.contains("[  SKIPPED ]"))
        GTEST_SKIP() << output.toStdString();
    else
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
}

// A tmpfs over /media keeps the host's folder untouched; the drive is a small tmpfs inside it.
bool mountDrive(const fs::path& drive)
{
    // The && chain stops at the first failing step. A 1 MiB tmpfs over /media hides the host's
    // folder; the 4 MiB one mounted on drive plays the removable drive.
    return ::mount("tmpfs", "/media", "tmpfs", 0, "size=1m") == 0 && fs::create_directory(drive)
        && ::mount("tmpfs", drive.c_str(), "tmpfs", 0, "size=4m") == 0;
}

} // namespace

// Runs in a private mount namespace, as the tests below.
TEST(BackupEngineEndToEnd, ADriveUnmountedMidRunLeavesNothingOnTheDiskBelow)
{
    // Outside the namespace this test only starts its own child and adopts the child's outcome.
    if (!insidePrivateMountNamespace())
        return rerunInPrivateMountNamespace();

    const fs::path drive = "/media/larkfold-test-drive";
    // Mounting needs privileges that some environments do not grant even inside the namespace.
    if (!mountDrive(drive))
        GTEST_SKIP() << "cannot mount a tmpfs here";
    platform::FaultInjectingFileSystem faults;
    EngineHarness harness;
    harness.environment.fileSystem = &faults;
    TempTree tree;
    for (int i = 0; i < 60; ++i)
        tree.write("source/f" + std::to_string(i) + ".txt", "x");
    const BackupPair pair = harness.addPair("Docs", tree.path("source"), drive);
    // A tenth of the way through the copies.
    std::atomic<bool> pulled = false;
    // MNT_DETACH unmounts at once even while the engine holds files open; pulled records whether
    // the unmount worked.
    faults.beforeNth(platform::FileOperation::rename, 7, [&] { pulled = ::umount2(drive.c_str(), MNT_DETACH) == 0; });
    BackupEngine& engine = harness.startEngine(pair);

    ASSERT_TRUE(harness.waitForStatus(isError));
    ASSERT_TRUE(pulled);
    EXPECT_EQ(engine.status(), BackupStatus::error(BackupError::volumeLost()));
    ASSERT_TRUE(harness.waitForTasks());
    EXPECT_EQ(harness.eventMessages().front(),
              "Backup aborted — a volume disconnected mid-backup. Your existing backups are safe.");
    // The folder the drive was mounted on is empty: no backup, fingerprints or trash went there.
    EXPECT_TRUE(fs::is_empty(drive));

    // With the drive gone, the next run finds the destination unreachable rather than writing below it.
    engine.triggerBackup(pair);
    ASSERT_TRUE(harness.waitForTasks());
    // The mount-point folder is still there, but the engine refuses to treat it as the drive.
    EXPECT_EQ(engine.status(), BackupStatus::destinationUnreachable());
    EXPECT_TRUE(fs::is_empty(drive));
}

// The drive pulled once the copy is done, as the run saves its fingerprints: its copies cannot be
// read any more, which says nothing about how well they were copied.
TEST(BackupEngineEndToEnd, ADrivePulledAfterTheCopyRaisesNoVerificationAlarm)
{
    if (!insidePrivateMountNamespace())
        return rerunInPrivateMountNamespace();
    const fs::path drive = "/media/larkfold-test-drive";
    if (!mountDrive(drive))
        GTEST_SKIP() << "cannot mount a tmpfs here";
    platform::FaultInjectingFileSystem faults;
    EngineHarness harness;
    harness.environment.fileSystem = &faults;
    TempTree tree;
    for (int i = 0; i < 5; ++i)
        tree.write("source/f" + std::to_string(i) + ".txt", "x");
    const BackupPair pair = harness.addPair("Docs", tree.path("source"), drive);

    // Each sync looks at what was opened last; the fingerprint file's is the moment.
    std::atomic<bool> pulled = false;
    // The hook waits until the last path opened is the fingerprint file and then unmounts. For any
    // other path it re-arms itself for the next sync.
    std::function<void()> pullAtFingerprints = [&] {
        const auto opened = faults.openedPaths();
        if (!opened.empty() && opened.back().filename().string().ends_with(".larkfold-hashes.json")) {
            pulled = ::umount2(drive.c_str(), MNT_DETACH) == 0;
            return;
        }
        faults.beforeNth(platform::FileOperation::sync, 1, pullAtFingerprints);
    };
    faults.beforeNth(platform::FileOperation::sync, 1, pullAtFingerprints);
    harness.startEngine(pair);
    ASSERT_TRUE(harness.waitForStatus(isCompleted));
    ASSERT_TRUE(harness.waitForTasks());
    ASSERT_TRUE(pulled);

    // Only the backup event: no error and no failed verification came from the unreadable copies.
    EXPECT_EQ(harness.eventTypes(), std::vector<EventType>{EventType::backup});
    EXPECT_EQ(harness.store().events().front().filesAffected, 5) << "the copy itself was complete";
    EXPECT_EQ(harness.notificationBodies(), std::vector<QString>{});
    // After the unmount the mount-point folder shows nothing of what the run wrote.
    EXPECT_TRUE(fs::is_empty(drive));
}

// A drive mounted inside the source holds most of its files; unmounted, its folder is empty. The
// next run leaves the drive's part of the backup as it is and says so.
TEST(BackupEngineEndToEnd, ADriveUnmountedFromInsideTheSourceKeepsItsPartOfTheBackup)
{
    if (!insidePrivateMountNamespace())
        return rerunInPrivateMountNamespace();
    EngineHarness harness;
    TempTree tree;
    tree.write("source/a.txt", "on the system disk");
    tree.mkdir("dest");
    const fs::path media = tree.mkdir("source/media");
    // A tmpfs on a folder inside the source plays a drive mounted there.
    if (::mount("tmpfs", media.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    // Nine files on the mounted drive plus a.txt make the ten counted below.
    writeFiles(media, 9);
    const BackupPair pair = harness.addPair("Docs", tree.path("source"), tree.path("dest"));
    BackupEngine& engine = harness.startEngine(pair);
    ASSERT_TRUE(harness.waitForTasks());
    ASSERT_EQ(countFiles(tree.path("dest/Larkfold/Docs")), 10);
    // The first run records the mount point it found inside the source in the stored pair.
    EXPECT_EQ(harness.storedPair(pair.id).sourceMountPoints, std::vector<fs::path>{fs::canonical(media)});

    ASSERT_EQ(::umount2(media.c_str(), MNT_DETACH), 0);
    // The stored pair is passed, so this run sees the mount point the first run recorded.
    engine.triggerBackup(harness.storedPair(pair.id));
    ASSERT_TRUE(harness.waitForTasks());

    // All nine copies stay in the backup although their source folder is now empty.
    EXPECT_EQ(countFiles(tree.path("dest/Larkfold/Docs/media")), 9);
    EXPECT_FALSE(fs::exists(tree.path("dest/.Larkfold-Trash")));
    EXPECT_EQ(harness.eventMessages().back(), "“media” is not mounted — its files in the backup were left as they are.");
    // The mount point stays recorded, so a later run can still recognise it as unmounted.
    EXPECT_EQ(harness.storedPair(pair.id).sourceMountPoints, std::vector<fs::path>{fs::canonical(media)});
}
