#include "EngineHarnessFixture.h"

#include "copy/CopyRunFixture.h"
#include "copy/Archiver.h"
#include "copy/FileCopier.h"
#include "engine/TrashSizes.h"
#include "platform/Bookmark.h"
#include "platform/Clock.h"
#include "platform/Json.h"
#include "platform/fakes/FakeWallClock.h"
#include "platform/fakes/FaultInjectingFileSystem.h"
#include "support/EditorStandIn.h"
#include "support/EventLoop.h"
#include "support/RunGate.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <map>
#include <new>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace larkfold;
using namespace larkfold::test;
namespace fs = std::filesystem;
using EventType = BackupEvent::EventType;

namespace {

int fingerprintCount(const fs::path& backupFolder)
{
    const std::string hashes = readFile(backupFolder / ".larkfold-hashes.json");
    return hashes.empty() ? 0 : int(std::count(hashes.begin(), hashes.end(), '{')) - 1;
}

bool contains(const std::vector<BackupStatus>& statuses, const BackupStatus& status)
{
    return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
}

// A run of the harness's engine after `clock` moved on.
void runAgain(EngineHarness& harness, const BackupPair& pair)
{
    harness.engine().triggerBackup(pair);
    ASSERT_TRUE(harness.waitUntilIdleAfterRun());
}

// Runs whose engines read a wall clock the test moves.
class RunTest : public ::testing::Test {
protected:
    platform::FakeWallClock clock{QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC)};
};

} // namespace

TEST_F(RunTest, EventsFingerprintsSampleTrashReminderAndWeeklyOffsiteInTheirOrder)
{
    EngineHarness harness({}, &clock);
    harness.useFakeTime();
    harness.setNotificationLevel(AppConfig::NotificationLevel::everyBackup);
    TempTree tree{{"source/a.txt", "alpha"}, {"source/sub/b.txt", "beta"}, {"source/c.txt", "gamma"},
                  {"offsite/", ""}};
    // A trash of exactly 1 GiB, sparse so it costs no disk.
    fs::create_directories(tree.path("dest/.Larkfold-Trash/2026-01-01"));
    writeFile(tree.path("dest/.Larkfold-Trash/2026-01-01/big.mov"), "");
    fs::resize_file(tree.path("dest/.Larkfold-Trash/2026-01-01/big.mov"), 1073741824);
    harness.volumes.setVolume({tree.path("dest"), platform::VolumeSpace{1ull << 40, 1ull << 39}, 7, false});

    BackupPair pair = harness.addPair("Docs", tree.path("source"), tree.path("dest"));
    pair.offsiteURL = tree.path("offsite");
    harness.store().updatePair(pair);
    BackupEngine& engine = harness.startEngine(pair);
    ASSERT_TRUE(harness.waitUntilIdleAfterRun());

    const fs::path backup = tree.path("dest/Larkfold/Docs");
    EXPECT_EQ(harness.eventTypes(), (std::vector<EventType>{EventType::backup, EventType::integrityChecked,
                                                            EventType::backup}));
    EXPECT_EQ(harness.store().events().front().filesAffected, 3);
    EXPECT_EQ(harness.eventMessages()[1], "Every file checked today.");
    EXPECT_EQ(harness.eventMessages()[2], "Offsite copy updated — 3 files synced to your cloud folder.");
    EXPECT_EQ(fingerprintCount(backup), 3);
    EXPECT_TRUE(fs::exists(backup / ".larkfold-lastcheck"));
    EXPECT_EQ(readFile(tree.path("offsite/Larkfold/Docs/sub/b.txt")), "beta");
    EXPECT_EQ(harness.notificationTitles(),
              (std::vector<QString>{"Backup Complete", "Backup Trash Using 1.07 GB"}));
    EXPECT_EQ(engine.destinationFreeSpace(), std::int64_t(1) << 39);

    // The copying shows its end, however soon after the last file's progress, and keeps it until
    // the outcome.
    const auto& statuses = harness.statuses();
    const auto outcome = std::find_if(statuses.begin(), statuses.end(), isCompleted);
    ASSERT_NE(outcome, statuses.begin());
    const auto* copied = std::prev(outcome)->as<BackupStatus::Syncing>();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->progress, 1.0);
    // The offsite copy's progress comes between the run's outcome and its return; then idle.
    const auto offsite = std::find(statuses.begin(), statuses.end(),
                                   BackupStatus::syncing(0, QStringLiteral("Offsite copy starting…")));
    ASSERT_NE(offsite, statuses.end());
    EXPECT_TRUE(isCompleted(*std::prev(offsite)));
    EXPECT_TRUE(isCompleted(statuses[statuses.size() - 2]));
    EXPECT_TRUE(isIdle(statuses.back()));

    const BackupPair saved = harness.storedPair(pair.id);
    EXPECT_EQ(saved.lastBackupAt, clock.now());
    EXPECT_EQ(saved.lastBackupFileCount, 3);
    EXPECT_EQ(saved.lastBackupByteCount, 14);
    EXPECT_EQ(saved.lastOffsiteAt, clock.now());
    EXPECT_EQ(saved.lastOffsiteFileCount, 3);

    // A day later exactly: no second sample check, no offsite copy; a week later both again. The
    // watcher's run backs the new file up, so no run of its own comes after the test's.
    clock.advance(86400);
    writeFile(tree.path("source/d.txt"), "delta");
    ASSERT_TRUE(spinUntil([&] { return engine.debouncer().isPending(); }, timeLimit(60000)));
    harness.timers.advance(std::chrono::seconds(2));
    ASSERT_TRUE(spinUntil([&] { return harness.eventTypes().size() == 4; }, timeLimit(60000)));
    ASSERT_TRUE(harness.waitUntilIdleAfterRun());
    EXPECT_EQ(harness.eventTypes().size(), 4u);
    EXPECT_FALSE(fs::exists(tree.path("offsite/Larkfold/Docs/d.txt")));

    clock.advance(6 * 86400);
    runAgain(harness, harness.storedPair(pair.id));
    EXPECT_EQ(harness.eventTypes(), (std::vector<EventType>{EventType::backup, EventType::integrityChecked,
                                                            EventType::backup, EventType::backup, EventType::backup,
                                                            EventType::integrityChecked, EventType::backup}));
    EXPECT_EQ(harness.eventMessages().back(), "Offsite copy updated — 1 file synced to your cloud folder.");
    EXPECT_EQ(harness.storedPair(pair.id).lastOffsiteAt, clock.now());
}

// The trash's size after a run comes from what changed: a run that filed files has today's folder
// walked again, even where its own entry did not change; a past day's folder whose own entry did
// not change is not walked again.
TEST_F(RunTest, TheTrashReminderCountsWhatRunsFiledWithoutWalkingPastDaysAgain)
{
    TrashSizes sizes;
    EngineHarness harness;
    harness.environment.trashSizes = &sizes;
    TempTree tree{{"source/keep.txt", "k"},
                  {"source/sub/x.txt", std::string(10, 'x')},
                  {"source/sub/y.txt", std::string(60, 'y')},
                  {"dest/.Larkfold-Trash/2020-01-01/deep/", ""}};
    const fs::path trash = tree.path("dest/.Larkfold-Trash");
    // 65 bytes short of the reminder, sparse so it costs no disk.
    constexpr std::int64_t kOldBytes = 1073741824 - 65;
    writeFile(trash / "2020-01-01/old.mov", "");
    fs::resize_file(trash / "2020-01-01/old.mov", kOldBytes);
    const BackupPair pair = harness.addPair("Docs", tree.path("source"), tree.path("dest"));
    BackupEngine& engine = harness.startEngine(pair);
    ASSERT_TRUE(harness.waitUntilIdleAfterRun());
    engine.stop(); // the test's runs only

    // Filed into today's folder, in a folder of its own there.
    fs::remove(tree.path("source/sub/x.txt"));
    engine.triggerBackup(pair);
    ASSERT_TRUE(harness.waitUntilIdleAfterRun());
    EXPECT_TRUE(harness.notificationTitles().empty());
    // Deep in the past day, and into the folder today's already holds: neither day's own entry changes.
    writeFile(trash / "2020-01-01/deep/more.mov", std::string(200, 'm'));
    fs::remove(tree.path("source/sub/y.txt"));
    engine.triggerBackup(pair);
    ASSERT_TRUE(harness.waitUntilIdleAfterRun());

    EXPECT_EQ(harness.notificationTitles(), std::vector<QString>{"Backup Trash Using 1.07 GB"});
    const auto trashFolder = platform::systemFileSystem().openDirectory(trash);
    ASSERT_TRUE(trashFolder);
    EXPECT_EQ(sizes.measure(*trashFolder, clock.now(), false), kOldBytes + 10 + 60);
}

TEST_F(RunTest, FileErrorsGiveAPartialFailureAndNoOffsiteCopy)
{
    platform::FaultInjectingFileSystem faults;
    EngineHarness harness({}, &clock);
    harness.environment.fileSystem = &faults;
    TempTree tree{{"source/a.txt", "a"}, {"source/b.txt", "b"}, {"source/c.txt", "c"}, {"source/d.txt", "d"},
                  {"dest/", ""}, {"offsite/", ""}};
    BackupPair pair = harness.addPair("Docs", tree.path("source"), tree.path("dest"));
    pair.offsiteURL = tree.path("offsite");
    harness.store().updatePair(pair);
    faults.failNth(platform::FileOperation::copyRange, 1, ENOSPC);
    BackupEngine& engine = harness.startEngine(pair);
    ASSERT_TRUE(harness.waitForTasks());

    EXPECT_TRUE(contains(harness.statuses(), BackupStatus::error(BackupError::partialFailure(1, 4))));
    EXPECT_EQ(harness.eventTypes().front(), EventType::error);
    EXPECT_EQ(harness.eventMessages().front(), "1 file couldn't be copied.");
    EXPECT_EQ(harness.notificationTitles(), std::vector<QString>{"Backup Problem"});
    // The one file is named, so the user knows which without opening the details.
    ASSERT_EQ(harness.notificationBodies().size(), 1u);
    const QString failedName = QString::fromStdString(engine.lastRunErrors().kept.at(0).path.filename().native());
    EXPECT_EQ(harness.notificationBodies().front(), QStringLiteral("Docs — “%1” couldn't be backed up.").arg(failedName));
    EXPECT_EQ(fingerprintCount(tree.path("dest/Larkfold/Docs")), 3);
    EXPECT_TRUE(fs::is_empty(tree.path("offsite")));
    EXPECT_EQ(harness.storedPair(pair.id).lastBackupFileCount, 3);
    // Kept on show, not turned back to a good status, until the next run.
    EXPECT_EQ(engine.status(), BackupStatus::error(BackupError::partialFailure(1, 4)));
    // Kept for "Show Details…": which file, doing what, and the system's words.
    ASSERT_EQ(engine.lastRunErrors().total, 1u);
    const RunFileError& failed = engine.lastRunErrors().kept.at(0);
    EXPECT_EQ(failed.path.parent_path(), tree.path("source"));
    EXPECT_EQ(failed.operation, Operation::copy);
    EXPECT_EQ(failed.message, "No space left on device");
}

// The event log and the failures kept for "Show Details…" come from the run's result, which is
// the same whether the run copied one file at a time or several.
TEST_F(RunTest, ARunCopyingSeveralFilesAtOnceRecordsWhatOneAtATimeRecords)
{
    TempTree tree;
    // Every file with data fails (no copy_file_range, no room); the empty ones go through.
    for (int i = 0; i < 90; ++i)
        tree.write("source/f" + std::to_string(i % 6) + "/n" + std::to_string(i) + ".txt",
                   std::string(i % 3 == 0 ? 0 : std::size_t(i) * 10, 'x'));
    const auto record = [&](std::size_t workers) {
        platform::FaultInjectingFileSystem faults;
        faults.failAlways(platform::FileOperation::copyRange, ENOSPC);
        EngineHarness harness({}, &clock);
        harness.environment.fileSystem = &faults;
        harness.environment.copyWorkers = workers;
        const fs::path destination = tree.path("dest" + std::to_string(workers));
        fs::create_directories(destination);
        BackupEngine& engine = harness.startEngine(harness.addPair("Docs", tree.path("source"), destination));
        EXPECT_TRUE(harness.waitForTasks());
        std::string text;
        for (const BackupEvent& event : harness.store().events())
            text += std::string(storedString(event.type)) + " " + event.message.value_or("").toStdString() + " "
                  + std::to_string(event.filesAffected) + " " + std::to_string(event.bytesTransferred) + "\n";
        for (const RunFileError& error : engine.lastRunErrors().kept)
            text += error.path.native() + " " + operationName(error.operation).toStdString() + " " + error.message.toStdString() + "\n";
        return text;
    };

    const std::string one = record(1);
    EXPECT_TRUE(one.starts_with("error 60 files couldn't be copied. 30 0\n")) << one;
    EXPECT_EQ(record(4), one);
}

TEST_F(RunTest, FilesThatVanishAtOnceAreHeldAndToldUntilTheUserConfirmsTheirDeletion)
{
    EngineHarness harness({}, &clock);
    TempTree tree{{"dest/", ""}};
    for (int i = 0; i < 20; ++i)
        tree.write("Work/f" + std::to_string(i) + ".txt", "x");
    const BackupPair pair = harness.addPair("Docs", tree.path("Work"), tree.path("dest"));
    BackupEngine& engine = harness.startEngine(pair);
    ASSERT_TRUE(harness.waitUntilIdleAfterRun());
    engine.stop(); // the test's runs only
    for (int i = 2; i < 20; ++i)
        fs::remove(tree.path("Work/f" + std::to_string(i) + ".txt"));

    const BackupError held = BackupError::deletionHeld(18, "Work", false);
    for (int run = 0; run < 2; ++run) {
        engine.triggerBackup(pair);
        ASSERT_TRUE(harness.waitForTasks());
        // No failed file, and no return to idle: the guard waits for the user.
        EXPECT_EQ(engine.status(), BackupStatus::error(held));
        EXPECT_EQ(engine.heldDeletions().size(), 18u);
        EXPECT_TRUE(engine.lastRunErrors().empty());
    }
    const QString words = "18 files disappeared from Work at once, so Larkfold kept their backups where they are.";
    EXPECT_EQ(harness.eventMessages().back(), words);
    EXPECT_EQ(harness.eventTypes().back(), EventType::error);
    EXPECT_EQ(harness.notificationBodies(), std::vector<QString>{"Docs — " + words});
    EXPECT_TRUE(fs::exists(tree.path("dest/Larkfold/Docs/f2.txt")));

    // Confirmed: the next run files them in the backup trash and the pair is up to date again.
    engine.confirmHeldDeletions(pair);
    ASSERT_TRUE(harness.waitUntilIdleAfterRun());
    EXPECT_TRUE(engine.heldDeletions().empty());
    EXPECT_FALSE(fs::exists(tree.path("dest/Larkfold/Docs/f2.txt")));
    EXPECT_TRUE(fs::exists(tree.path("dest/.Larkfold-Trash") / Archiver::dateFolderName(clock.now())
                           / "f2.txt"));
    EXPECT_EQ(harness.notificationBodies().size(), 1u);
}

TEST_F(RunTest, TheTipCallsTheSampleCleanOnlyAfterACleanCheck)
{
    EngineHarness harness({}, &clock);
    harness.setNotificationLevel(AppConfig::NotificationLevel::everyBackup);
    TempTree tree{{"source/a.txt", "a"}, {"dest/", ""}};
    const BackupPair pair = harness.addPair("Docs", tree.path("source"), tree.path("dest"));
    harness.startEngine(pair);
    ASSERT_TRUE(harness.waitUntilIdleAfterRun());

    // Nothing to copy either time; the counter is set so each run's tip comes from its own list.
    clock.advance(86401);
    harness.defaults.setValue(QStringLiteral("Larkfold.tipCounter"), 0);
    runAgain(harness, pair);
    harness.defaults.setValue(QStringLiteral("Larkfold.tipCounter"), 3);
    runAgain(harness, pair); // no check is due, so nothing was re-checked
    // FakeNotifier bodies, newest last.
    const auto bodies = harness.notificationBodies();
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(bodies[1], "Docs — Everything's up to date. A sample of your existing backups was re-checked — "
                         "everything looks healthy.");
    EXPECT_EQ(bodies[2], "Docs — 0 files backed up.");
}

TEST_F(RunTest, ADamagedCopyIsReportedWithoutChangingTheOutcome)
{
    EngineHarness harness({}, &clock);
    TempTree tree{{"source/a.txt", "original"}, {"dest/", ""}};
    const BackupPair pair = harness.addPair("Docs", tree.path("source"), tree.path("dest"));
    BackupEngine& engine = harness.startEngine(pair);
    ASSERT_TRUE(harness.waitUntilIdleAfterRun());

    // The copy rots on the drive: same size and time, other bytes.
    const fs::path copy = tree.path("dest/Larkfold/Docs/a.txt");
    const auto time = fs::last_write_time(copy);
    writeFile(copy, "0riginal");
    fs::last_write_time(copy, time);
    clock.advance(86401);
    runAgain(harness, pair);

    const QString damaged = "1 file on the backup drive may have been damaged. It's worth copying it again.";
    EXPECT_EQ(harness.eventTypes().back(), EventType::verificationFailed);
    EXPECT_EQ(harness.eventMessages().back(), damaged);
    EXPECT_EQ(harness.notificationBodies().back(), "Docs — " + damaged);
    EXPECT_TRUE(isCompleted(harness.statuses().at(harness.statuses().size() - 2)));
    EXPECT_TRUE(isIdle(engine.status()));
}

TEST_F(RunTest, ASampleCheckCutShortByALostDriveIsNotRecorded)
{
    platform::FaultInjectingFileSystem faults;
    EngineHarness harness({}, &clock);
    harness.environment.fileSystem = &faults;
    TempTree tree{{"source/a.txt", "a"}, {"source/b.txt", "b"}, {"dest/", ""}};
    const BackupPair pair = harness.addPair("Docs", tree.path("source"), tree.path("dest"));
    harness.startEngine(pair);
    ASSERT_TRUE(harness.waitUntilIdleAfterRun());
    ASSERT_EQ(harness.eventTypes().back(), EventType::integrityChecked);
    const auto eventsBefore = harness.eventTypes().size();

    // The drive goes while the next day's check reads its first sampled file.
    std::function<void()> pullWhenSampling = [&] {
        const auto opened = faults.openedPaths();
        if (!opened.empty() && opened.back().parent_path().filename() == "Docs"
            && opened.back().filename().string().ends_with(".txt"))
            fs::rename(tree.path("dest"), tree.path("dest-gone"));
        else
            faults.beforeNth(platform::FileOperation::read, 1, pullWhenSampling);
    };
    faults.beforeNth(platform::FileOperation::read, 1, pullWhenSampling);
    clock.advance(86401);
    harness.engine().triggerBackup(pair);
    ASSERT_TRUE(harness.waitForTasks());

    ASSERT_FALSE(fs::exists(tree.path("dest")));
    const auto types = harness.eventTypes();
    EXPECT_EQ(std::count(types.begin() + std::ptrdiff_t(eventsBefore), types.end(), EventType::integrityChecked), 0);
    EXPECT_EQ(std::count(types.begin() + std::ptrdiff_t(eventsBefore), types.end(), EventType::verificationFailed), 0);
}

TEST_F(RunTest, AnOffsiteCopyStoppedPartWayIsNotRecorded)
{
    platform::FaultInjectingFileSystem faults;
    EngineHarness harness({}, &clock);
    harness.environment.fileSystem = &faults;
    TempTree tree{{"dest/", ""}, {"offsite/", ""}};
    for (int i = 0; i < 60; ++i)
        tree.write("source/f" + std::to_string(i), "x");
    BackupPair pair = harness.addPair("Docs", tree.path("source"), tree.path("dest"));
    pair.offsiteURL = tree.path("offsite");
    harness.store().updatePair(pair);
    // The stop lands inside the offsite copy, once it has put some files in place.
    RunGate offsiteCopying;
    offsiteCopying.holdWhen(faults, platform::FileOperation::renameNoReplace,
                            [&] { return countFiles(tree.path("offsite/Larkfold/Docs")) >= 10; });
    BackupEngine& engine = harness.startEngine(pair);
    ASSERT_TRUE(offsiteCopying.waitUntilHeld());
    // The offsite copy's status was sent before the hold; the user stops what the window shows.
    ASSERT_TRUE(spinUntil([&] { return engine.status().is<BackupStatus::Syncing>(); }, timeLimit(60000)));
    engine.stop();
    offsiteCopying.release();
    ASSERT_TRUE(harness.waitForTasks());

    EXPECT_FALSE(harness.storedPair(pair.id).lastOffsiteAt.has_value());
    EXPECT_EQ(harness.eventTypes(), (std::vector<EventType>{EventType::backup, EventType::integrityChecked}));
    EXPECT_TRUE(isIdle(engine.status()));
}

TEST_F(RunTest, AProfileIsSuggestedOnceAndItsSaveKeepsTheRunsFields)
{
    EngineHarness harness({}, &clock);
    TempTree tree{{"source/package.json", "{}"}, {"source/node_modules/x/index.js", "x"}, {"source/.git/HEAD", "h"},
                  {"source/src/main.ts", "m"}, {"source/Cargo.toml", ""}, {"dest/", ""}};
    const BackupPair pair = harness.addPair("Code", tree.path("source"), tree.path("dest"));
    BackupEngine& engine = harness.makeEngine(pair);
    QSignalSpy suggested(&engine, &BackupEngine::profileSuggested);
    engine.start(pair);
    ASSERT_TRUE(harness.waitUntilIdleAfterRun());

    ASSERT_EQ(suggested.count(), 1);
    EXPECT_EQ(suggested[0][0].value<QUuid>(), pair.id);
    EXPECT_EQ(suggested[0][1].toString(), "Code");
    EXPECT_EQ(suggested[0][2].value<BackupProfile>(), BackupProfile::developer);
    const BackupPair saved = harness.storedPair(pair.id);
    EXPECT_TRUE(saved.didSuggestProfile);
    EXPECT_EQ(saved.lastBackupAt, clock.now());

    runAgain(harness, saved);
    EXPECT_EQ(suggested.count(), 1);
}

// A Kdenlive project folder and an Ardour session, backed up for the first time, are offered the
// film and the music profile.
TEST_F(RunTest, TheLinuxEditorsProjectFoldersAreOfferedTheirProfiles)
{
    const struct {
        const char* name;
        std::vector<TempTree::Entry> files;
        BackupProfile offered;
    } cases[] = {
        {"Wedding",
         {{"Wedding.kdenlive", "<mlt/>"}, {"footage/a.mp4", std::string(9000, 'v')},
          {"proxy/a.mp4", std::string(900, 'p')}, {"thumbs/a.png", "t"}},
         BackupProfile::film},
        {"Song",
         {{"Song.ardour", "<Session/>"}, {"Song.history", "h"}, {"instant.xml", "i"},
          {"interchange/Song/audiofiles/take1.wav", std::string(9000, 'a')}, {"peaks/take1.peak", "p"}},
         BackupProfile::music},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHarness harness({}, &clock);
        TempTree tree{{"dest/", ""}};
        for (const auto& [path, content] : c.files)
            tree.write(std::string("source/") + path, content);
        const BackupPair pair = harness.addPair(QString::fromLatin1(c.name), tree.path("source"), tree.path("dest"));
        BackupEngine& engine = harness.makeEngine(pair);
        QSignalSpy suggested(&engine, &BackupEngine::profileSuggested);
        engine.start(pair);
        ASSERT_TRUE(harness.waitUntilIdleAfterRun());
        ASSERT_EQ(suggested.count(), 1);
        EXPECT_EQ(suggested[0][2].value<BackupProfile>(), c.offered);
    }
}

// New files in folders named like the other system's bundles are no catching up; a package the
// earlier profile did not take whole, and left part of, is, and the pair is told so once.
TEST_F(RunTest, CatchingUpIsToldOnceAndOnlyForAPackageThatReallyNeededIt)
{
    EngineHarness harness({}, &clock);
    TempTree tree{{"source/Cut.fcpbundle/project.xml", "edit"}, {"source/Cut.fcpbundle/Cache/frames.dat", "cache"},
                  {"source/Tools.app/bin", "tool"}, {"dest/", ""}};
    for (int i = 0; i < 12; ++i)
        tree.write("source/web/.bundle/gems/g" + std::to_string(i), "gem");
    for (const char* item : {"source/Cut.fcpbundle/project.xml", "source/Cut.fcpbundle/Cache/frames.dat",
                             "source/Cut.fcpbundle/Cache"})
        tree.setMtime(item, 1'700'000'000);
    tree.setMtime("source/Cut.fcpbundle", 1'700'000'010);
    BackupPair pair = harness.addPair("Work", tree.path("source"), tree.path("dest"));
    pair.profile = BackupProfile::photography;
    pair.didSuggestProfile = true;
    harness.store().updatePair(pair);
    harness.startEngine(pair);
    ASSERT_TRUE(harness.waitUntilIdleAfterRun());
    const auto caughtUp = [&] {
        const std::vector<QString> messages = harness.eventMessages();
        return std::count_if(messages.begin(), messages.end(),
                             [](const QString& message) { return message.contains(QStringLiteral("catching up")); });
    };
    EXPECT_EQ(caughtUp(), 0);

    pair.profile = BackupProfile::film;
    harness.store().updatePair(pair);
    runAgain(harness, harness.storedPair(pair.id));
    EXPECT_EQ(caughtUp(), 1);
    EXPECT_EQ(readFile(tree.path("dest/Larkfold/Work/Cut.fcpbundle/Cache/frames.dat")), "cache");

    // Filled in a second time, but told only once.
    fs::remove_all(tree.path("dest/Larkfold/Work/Cut.fcpbundle/Cache"));
    tree.setMtime("dest/Larkfold/Work/Cut.fcpbundle", 1'700'000'010);
    runAgain(harness, harness.storedPair(pair.id));
    EXPECT_EQ(readFile(tree.path("dest/Larkfold/Work/Cut.fcpbundle/Cache/frames.dat")), "cache");
    EXPECT_EQ(caughtUp(), 1);
}

// D/Larkfold -> elsewhere: the pair's whole backup would be written into the link's target.
TEST_F(RunTest, ALinkWhereTheLarkfoldFolderBelongsIsRefusedLikeALinkedBackupFolder)
{
    EngineHarness harness({}, &clock);
    TempTree tree{{"source/a.txt", "a"}, {"dest/", ""}, {"elsewhere/", ""}};
    fs::create_directory_symlink(tree.path("elsewhere"), tree.path("dest/Larkfold"));
    const BackupPair pair = harness.addPair("Docs", tree.path("source"), tree.path("dest"));
    BackupEngine& engine = harness.startEngine(pair);
    ASSERT_TRUE(harness.waitForStatus([](const BackupStatus& status) { return isError(status); }));
    ASSERT_TRUE(harness.waitForTasks());

    const QString refusal = QStringLiteral("Destination path is a symbolic link — refusing to write to prevent data "
                                           "redirection.");
    ASSERT_TRUE(engine.status().is<BackupStatus::Error>());
    EXPECT_EQ(engine.status().as<BackupStatus::Error>()->error.errorDescription(), refusal);
    EXPECT_EQ(harness.eventMessages(), std::vector<QString>{refusal});
    EXPECT_TRUE(fs::is_empty(tree.path("elsewhere")));
}

// The offsite folder's bookmark finds only an empty folder at its path (its drive is gone, the
// mount point stays): the folder is not reachable, and nothing is copied onto the system disk.
TEST_F(RunTest, AnOffsiteFolderThatIsNotReachableGetsNothing)
{
    EngineHarness harness({}, &clock);
    TempTree tree{{"source/a.txt", "a"}, {"dest/", ""}, {"offsite/", ""}};
    platform::BookmarkRecord gone;
    gone.path = fs::canonical(tree.path("offsite"));
    gone.device = 0xDEAD; // no drive this machine has
    gone.inode = 1;
    BackupPair pair = harness.addPair("Docs", tree.path("source"), tree.path("dest"));
    pair.offsiteURL = tree.path("offsite");
    pair.offsiteBookmark = gone.encode();
    harness.store().updatePair(pair);
    harness.startEngine(pair);
    ASSERT_TRUE(harness.waitUntilIdleAfterRun());

    EXPECT_TRUE(fs::is_empty(tree.path("offsite")));
    EXPECT_EQ(harness.eventMessages().back(),
              "Offsite copy paused — the cloud folder became unavailable. Will retry next week.");
    EXPECT_EQ(harness.storedPair(pair.id).lastOffsiteAt, clock.now());
}

// A link where the fingerprint database belongs and one where the trash belongs (leading to a
// large folder elsewhere on the computer): neither is followed, and each is told once, by name.
TEST_F(RunTest, ItemsItDidNotMakeAtItsOwnNamesAreLeftAloneAndToldOnce)
{
    EngineHarness harness({}, &clock);
    TempTree tree{{"source/a.txt", "a"}, {"dest/Larkfold/Docs/", ""}, {"outside/fake.json", "{}"}};
    writeFile(tree.path("outside/trash.mov"), "");
    fs::resize_file(tree.path("outside/trash.mov"), std::uintmax_t(2) << 30);
    fs::create_symlink(tree.path("outside/fake.json"), tree.path("dest/Larkfold/Docs/.larkfold-hashes.json"));
    fs::create_directory_symlink(tree.path("outside"), tree.path("dest/.Larkfold-Trash"));
    const BackupPair pair = harness.addPair("Docs", tree.path("source"), tree.path("dest"));
    harness.startEngine(pair);
    ASSERT_TRUE(harness.waitUntilIdleAfterRun());

    const QString database = "“.larkfold-hashes.json” in the backup folder isn't a file Larkfold made (it's a link or "
                             "another kind of item), so Larkfold left it alone. Integrity checks are off until it is "
                             "removed.";
    const QString trash = "“.Larkfold-Trash” on the backup drive isn't a folder Larkfold made (it's a link or another "
                          "kind of item), so Larkfold leaves it alone: the backup trash isn't measured and removed "
                          "files can't be moved there until it is removed.";
    EXPECT_EQ(harness.eventTypes(), (std::vector<EventType>{EventType::backup, EventType::error, EventType::error}));
    EXPECT_EQ(harness.eventMessages(), (std::vector<QString>{{}, database, trash}));
    EXPECT_EQ(harness.notificationBodies(), (std::vector<QString>{"Docs — " + database, "Docs — " + trash}));
    EXPECT_TRUE(isCompleted(harness.statuses().at(harness.statuses().size() - 2)));

    clock.advance(86401);
    runAgain(harness, pair);
    EXPECT_EQ(harness.notificationBodies().size(), 2u);
    EXPECT_EQ(harness.eventTypes().size(), 4u);
    EXPECT_TRUE(fs::is_symlink(tree.path("dest/Larkfold/Docs/.larkfold-hashes.json")));
    EXPECT_EQ(readFile(tree.path("outside/fake.json")), "{}");
}

// An allocation that fails inside a job (a planted file far larger than memory, say) ends that
// job with an error; the program and the next job go on.
TEST_F(RunTest, AJobThatRunsOutOfMemoryEndsWithAnErrorAndTheNextOneRuns)
{
    platform::FaultInjectingFileSystem faults;
    EngineHarness harness({}, &clock);
    harness.environment.fileSystem = &faults;
    TempTree tree{{"source/a.txt", "a"}, {"dest/", ""}};
    faults.beforeNth(platform::FileOperation::read, 1, [] { throw std::bad_alloc(); });
    const BackupPair pair = harness.addPair("Docs", tree.path("source"), tree.path("dest"));
    BackupEngine& engine = harness.startEngine(pair);
    ASSERT_TRUE(harness.waitForStatus([](const BackupStatus& status) { return isError(status); }));
    ASSERT_TRUE(harness.waitForTasks());
    EXPECT_EQ(harness.eventMessages().back(),
              "There wasn't enough memory to finish this backup. It will be tried again at the next backup.");

    runAgain(harness, pair);
    EXPECT_TRUE(isCompleted(harness.statuses().at(harness.statuses().size() - 2)));
    EXPECT_EQ(fingerprintCount(tree.path("dest/Larkfold/Docs")), 1);
    EXPECT_TRUE(isIdle(engine.status()));
}

// Another run (another account, another computer) holds the folder: this one ends at once with a
// clear error and touches nothing, not even the other run's unfinished copy.
TEST_F(RunTest, ARunOnAFolderAnotherRunHoldsEndsAtOnceAndWritesNothing)
{
    EngineHarness harness({}, &clock);
    TempTree tree{{"source/a.txt", "a"}, {"dest/Larkfold/Docs/.larkfold-lock", ""},
                  {"dest/Larkfold/Docs/.larktmp-1A2B3C4D-film.mov", "the other run's"}};
    const int other = ::open(tree.path("dest/Larkfold/Docs/.larkfold-lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    const BackupPair pair = harness.addPair("Docs", tree.path("source"), tree.path("dest"));
    BackupEngine& engine = harness.startEngine(pair);
    ASSERT_TRUE(harness.waitForStatus([](const BackupStatus& status) { return isError(status); }));
    ASSERT_TRUE(harness.waitForTasks());

    const QString busy = "Another backup is writing to this folder — this one will try again later.";
    ASSERT_TRUE(engine.status().is<BackupStatus::Error>());
    EXPECT_EQ(engine.status().as<BackupStatus::Error>()->error.errorDescription(), busy);
    EXPECT_EQ(harness.eventMessages(), std::vector<QString>{busy});
    EXPECT_EQ(treeOf(tree.path("dest")), (std::vector<std::string>{"Larkfold/", "Larkfold/Docs/",
                                                                     "Larkfold/Docs/.larkfold-lock",
                                                                     "Larkfold/Docs/.larktmp-1A2B3C4D-film.mov"}));

    ::close(other);
    runAgain(harness, pair);
    EXPECT_EQ(readFile(tree.path("dest/Larkfold/Docs/a.txt")), "a");
    EXPECT_FALSE(fs::exists(tree.path("dest/Larkfold/Docs/.larktmp-1A2B3C4D-film.mov")));
}

// Once the run has ended, the backup folder's path is made to lead elsewhere (the "Larkfold"
// folder replaced by a link): the fingerprints, the daily check and the offsite copy still work
// on the folder the run wrote, and nothing is read or written at the link's target.
TEST_F(RunTest, EveryStepAfterTheRunWorksOnTheFolderTheRunOpened)
{
    platform::FaultInjectingFileSystem faults;
    EngineHarness harness({}, &clock);
    harness.environment.fileSystem = &faults;
    TempTree tree{{"source/a.txt", "a"}, {"dest/", ""}, {"offsite/", ""}, {"elsewhere/Docs/secret.txt", "secret"}};
    const fs::path backup = tree.path("dest/Larkfold/Docs");
    std::atomic<bool> swapped = false;
    std::function<void()> swapOnceTheRunIsOver = [&] {
        if (!swapped && fs::exists(backup / "a.txt") && !fs::exists(backup / ".larkfold-checkpoint.json")) {
            swapped = true;
            fs::rename(tree.path("dest/Larkfold"), tree.path("dest/moved"));
            fs::create_directory_symlink(tree.path("elsewhere"), tree.path("dest/Larkfold"));
        } else if (!swapped) {
            faults.beforeNth(platform::FileOperation::status, 1, swapOnceTheRunIsOver);
        }
    };
    faults.beforeNth(platform::FileOperation::status, 1, swapOnceTheRunIsOver);
    BackupPair pair = harness.addPair("Docs", tree.path("source"), tree.path("dest"));
    pair.offsiteURL = tree.path("offsite");
    harness.store().updatePair(pair);
    harness.startEngine(pair);
    ASSERT_TRUE(harness.waitUntilIdleAfterRun());

    ASSERT_TRUE(swapped);
    EXPECT_EQ(treeOf(tree.path("elsewhere")), (std::vector<std::string>{"Docs/", "Docs/secret.txt"}));
    EXPECT_EQ(fingerprintCount(tree.path("dest/moved/Docs")), 1);
    EXPECT_TRUE(fs::exists(tree.path("dest/moved/Docs/.larkfold-lastcheck")));
    EXPECT_EQ(treeOf(tree.path("offsite")), (std::vector<std::string>{"Larkfold/", "Larkfold/Docs/", "Larkfold/Docs/a.txt"}));
}

namespace {

constexpr const char* kCrashFolderVariable = "LARKFOLD_TEST_CRASH_FOLDER";
constexpr int kCrashFiles = 20;
constexpr std::string_view kKilledMark = "killed once the copies were in place\n";

// In the process the test starts: backs up <folder>/source into <folder>/dest with the real engine
// and kills the process at the first rename after every copy is in place, which is the
// fingerprint database's.
void backUpUntilKilled(const fs::path& folder)
{
    platform::FaultInjectingFileSystem faults;
    EngineHarness harness;
    harness.environment.fileSystem = &faults;
    const fs::path backup = folder / "dest/Larkfold/Docs";
    const auto kill = beforeFirstCallWhen(
        faults, platform::FileOperation::rename, [&] { return countFiles(backup) == kCrashFiles; },
        [] {
            // Nothing to do if the mark cannot be written: the parent then finds it missing.
            [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, kKilledMark.data(), kKilledMark.size());
            ::raise(SIGKILL);
        });
    harness.startEngine(harness.addPair("Docs", folder / "source", folder / "dest"));
    harness.waitUntilIdleAfterRun();
    ADD_FAILURE() << "the run ended without being killed";
}

} // namespace

// A file an editor holds waits, counted under that editor, and its event is no finished backup;
// once its editor has let it go a backup takes it, though nothing in the folder changed and other
// editors still hold theirs.
TEST_F(RunTest, AFileAnEditorHoldsWaitsUntilTheEditorLetsItGo)
{
    EngineHarness harness({}, &clock);
    harness.environment.editorReleaseInterval = std::chrono::milliseconds(20);
    TempTree tree{{"source/take1.aup3", "project"}, {"source/Mix/a.ardour", "mix"}, {"source/Mix/b.ardour", "mix"},
                  {"source/notes.txt", "notes"}, {"dest/", ""}};
    EditorStandIn audacity("audacity", {tree.path("source/take1.aup3")});
    EditorStandIn ardour("ardour8", {tree.path("source/Mix/a.ardour"), tree.path("source/Mix/b.ardour")});
    ASSERT_TRUE(audacity.isHolding() && ardour.isHolding());
    BackupEngine& engine = harness.startEngine(harness.addPair("Docs", tree.path("source"), tree.path("dest")));
    ASSERT_TRUE(harness.waitUntilIdleAfterRun());

    const fs::path backup = tree.path("dest/Larkfold/Docs");
    EXPECT_EQ(engine.filesWaitingForEditors(), (std::map<std::string, int>{{"Ardour", 2}, {"Audacity", 1}}));
    EXPECT_TRUE(fs::exists(backup / "notes.txt"));
    EXPECT_FALSE(fs::exists(backup / "take1.aup3"));
    std::vector<QString> deferred;
    const auto types = harness.eventTypes();
    const auto messages = harness.eventMessages();
    for (std::size_t i = 0; i < types.size(); ++i)
        if (types[i] == EventType::deferred)
            deferred.push_back(messages[i]);
    EXPECT_EQ(deferred, (std::vector<QString>{
                            QStringLiteral("Skipped 2 files currently being edited in Ardour — they'll back up after "
                                           "you close it."),
                            QStringLiteral("Skipped 1 file currently being edited in Audacity — it'll back up after "
                                           "you close it.")}));

    // One editor closed: its file is backed up while the other's still wait.
    QSignalSpy outcome(&engine, &BackupEngine::runOutcomeChanged);
    audacity.quit();
    ASSERT_TRUE(spinUntil([&] { return engine.filesWaitingForEditors() == std::map<std::string, int>{{"Ardour", 2}}; },
                          timeLimit(60000)));
    EXPECT_GE(outcome.count(), 1);
    EXPECT_EQ(readFile(backup / "take1.aup3"), "project");
    EXPECT_FALSE(fs::exists(backup / "Mix/b.ardour"));

    ardour.quit();
    ASSERT_TRUE(spinUntil([&] { return engine.filesWaitingForEditors().empty(); }, timeLimit(60000)));
    EXPECT_EQ(readFile(backup / "Mix/b.ardour"), "mix");
}


// The process dies (SIGKILL: no handler, no cleanup) after a run's copies were renamed into place
// and before their fingerprints were saved. Started again, the next run fingerprints what the dead
// one copied: every file of the backup has its true SHA-256 in the database and nothing else does.
TEST(BackupEngineCrash, AProcessKilledBeforeItsFingerprintsAreSavedLeavesABackupTheNextRunRecords)
{
    if (const QByteArray folder = qgetenv(kCrashFolderVariable); !folder.isEmpty())
        return backUpUntilKilled(fs::path(folder.toStdString()));

    TempTree tree{{"dest/", ""}, {"tmp/", ""}};
    writeFiles(tree.path("source"), kCrashFiles);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kCrashFolderVariable, QString::fromStdString(tree.root().native()));
    // What the killed process cannot clean up (its home, its store) stays inside this test's folder.
    environment.insert(QStringLiteral("TMPDIR"), QString::fromStdString(tree.path("tmp").native()));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    ASSERT_TRUE(child.waitForFinished(timeLimit(120000)));
    const QByteArray output = child.readAll();
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << output.toStdString();
    ASSERT_TRUE(output.contains(QByteArray(kKilledMark.data(), qsizetype(kKilledMark.size()))))
        << output.toStdString();
    const fs::path backup = tree.path("dest/Larkfold/Docs");
    EXPECT_EQ(countFiles(backup), kCrashFiles);
    EXPECT_FALSE(fs::exists(backup / ".larkfold-hashes.json"));

    EngineHarness harness;
    harness.startEngine(harness.addPair("Docs", tree.path("source"), tree.path("dest")));
    ASSERT_TRUE(harness.waitUntilIdleAfterRun());

    std::map<std::string, std::pair<std::string, std::int64_t>> files; // path: SHA-256, size
    for (const auto& item : fs::recursive_directory_iterator(backup)) {
        const std::string name = item.path().filename().native();
        EXPECT_FALSE(name.starts_with(".larktmp-")) << "a temporary of the killed run was left: " << name;
        if (item.is_regular_file() && !name.starts_with(".larkfold-")) {
            const std::string content = readFile(item.path());
            files[fs::relative(item.path(), backup).native()] = {
                QCryptographicHash::hash(QByteArray::fromStdString(content), QCryptographicHash::Sha256)
                    .toHex()
                    .toStdString(),
                std::int64_t(content.size())};
        }
    }
    EXPECT_EQ(files.size(), std::size_t(kCrashFiles));
    ASSERT_TRUE(fs::exists(backup / ".larkfold-hashes.json"));
    const platform::Json database = platform::parseJson(readFile(backup / ".larkfold-hashes.json"));
    std::map<std::string, std::pair<std::string, std::int64_t>> recorded;
    for (const auto& [path, entry] : database.items())
        recorded[path] = {entry.at("sha256").get<std::string>(), entry.at("fileSize").get<std::int64_t>()};
    EXPECT_EQ(recorded, files);
}
