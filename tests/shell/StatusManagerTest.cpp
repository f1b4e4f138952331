/*
 * Drives StatusManager through the Coordinator fixture, which stores pairs in a temporary tree,
 * starts the manager and records backup events in the store. The tests cover one engine per stored
 * pair, adding, removing and relinking pairs, pause and hold, back up now, stopping, drives
 * leaving and returning, editor waits in notifications, and the overall status. Most checks first
 * wait for backup events and for the shared task queue to drain, then look at the files on disk. A
 * fault-injecting file system with a RunGate holds a copy part way through, so a test can act
 * while a job runs. Notifications travel over a private session bus to a fake server, where they
 * can be read back.
 */
#include "CoordinatorFixture.h"

#include "engine/BackupTasks.h"
#include "platform/Bookmark.h"
#include "platform/fakes/FaultInjectingFileSystem.h"
#include "platform/linux/LinuxNotifier.h"
#include "support/EditorStandIn.h"
#include "support/EventLoop.h"
#include "support/FakeNotificationServer.h"
#include "support/LogCapture.h"
#include "support/PrivateSessionBus.h"
#include "support/RunGate.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <future>

using namespace larkfold;
using namespace larkfold::test;
namespace fs = std::filesystem;
using EventType = BackupEvent::EventType;

namespace {

// Compares only the kind of status and ignores progress and file name. spinUntil uses it to wait
// for any syncing state.
bool isSyncing(const BackupStatus& status)
{
    return status.is<BackupStatus::Syncing>();
}

// Files that make the copy engine recommend the developer profile.
void writeCodeTree(TempTree& tree, const std::string& folder)
{
    // Together these files lead the engine to suggest the developer profile, as the relink test
    // checks. The empty Cargo.toml counts only by being there.
    tree.write(folder + "/package.json", "{}");
    tree.write(folder + "/node_modules/x/index.js", "x");
    tree.write(folder + "/.git/HEAD", "h");
    tree.write(folder + "/src/main.ts", "m");
    tree.write(folder + "/Cargo.toml", "");
}

} // namespace

TEST(StatusManager, StartsAnEnginePerStoredPairAndAddsAndRemovesPairs)
{
    Coordinator c;
    // Music is stored paused, so its engine starts paused and no Music folder is written, while
    // Docs runs its first backup.
    const auto [docs, music] = c.storeDocsAndPausedMusic();
    c.tree.write("photos/c.jpg", "c");
    StatusManager& manager = c.start();
    EXPECT_EQ(manager.engines().size(), 2u);
    EXPECT_EQ(c.engine(music.id).status(), BackupStatus::paused());
    ASSERT_TRUE(c.waitForEvents(docs.id, EventType::backup, 1));
    EXPECT_TRUE(fs::exists(c.tree.path("dest/Larkfold/Docs/file0.txt")));
    EXPECT_FALSE(fs::exists(c.tree.path("dest/Larkfold/Music")));
    EXPECT_EQ(manager.copyRedundancy(),
              (CopyRedundancyMap{{docs.id, CopyRedundancy::singleBackup()}, {music.id, CopyRedundancy::singleBackup()}}));

    int engineChanges = 0;
    // Counts enginesChanged: adding a pair fires it once and removing one fires it once more.
    QObject::connect(&manager, &StatusManager::enginesChanged, [&] { ++engineChanges; });
    const BackupPair photos = c.makePair("Photos", c.tree.path("photos"), c.tree.path("dest"));
    manager.addPair(photos);
    // A new pair is appended at the end of the store.
    EXPECT_EQ(c.store().pairs().back().id, photos.id);
    EXPECT_EQ(engineChanges, 1);
    ASSERT_TRUE(c.waitForEvents(photos.id, EventType::backup, 1));
    EXPECT_TRUE(fs::exists(c.tree.path("dest/Larkfold/Photos/c.jpg")));
    // The redundancy map gains an entry per engine and drops it again on removal.
    EXPECT_EQ(manager.copyRedundancy().size(), 3u);

    manager.removePair(docs.id);
    EXPECT_EQ(manager.engine(docs.id), nullptr);
    EXPECT_EQ(c.store().pairs().size(), 2u);
    EXPECT_FALSE(manager.copyRedundancy().contains(docs.id));
    EXPECT_EQ(engineChanges, 2);

    // Unknown pairs: nothing happens.
    const QUuid unknown = QUuid::createUuid();
    // Every command given an unknown id changes nothing: no engine, store entry or signal, and
    // relinkPair is not accepted.
    manager.removePair(unknown);
    manager.togglePause(unknown);
    manager.backupPairNow(unknown);
    manager.handleReconnected(unknown, photos);
    EXPECT_FALSE(manager.relinkPair(unknown, c.tree.path("dest")).accepted);
    EXPECT_EQ(manager.engines().size(), 2u);
    EXPECT_EQ(c.store().pairs().size(), 2u);
    EXPECT_EQ(engineChanges, 2);
}

TEST(StatusManager, RelinkPointsThePairAtTheNewFolderWithAFreshBookmarkAndEngine)
{
    Coordinator c;
    writeCodeTree(c.tree, "code");
    c.tree.mkdir("old");
    c.tree.mkdir("new");
    // Two pairs back up one source; the second waits, paused, until it is relinked.
    const BackupPair first = c.storePair("Code", c.tree.path("code"), c.tree.path("new"));
    const BackupPair second = c.storePair("Code copy", c.tree.path("code"), c.tree.path("old"), false);
    StatusManager& manager = c.start();
    QSignalSpy suggested(&manager, &StatusManager::profileSuggested);
    QSignalSpy redundancyChanged(&manager, &StatusManager::copyRedundancyChanged);
    EXPECT_EQ(manager.copyRedundancy().at(second.id), CopyRedundancy::redundant(2));
    ASSERT_TRUE(c.waitForEvents(first.id, EventType::backup, 1));

    // Both pairs now point at "new", and this is accepted because the pair names differ: each
    // writes its own folder under Larkfold. The refusal test below uses equal names.
    const auto result = manager.relinkPair(second.id, c.tree.path("new"));
    EXPECT_TRUE(result.accepted);
    EXPECT_TRUE(result.reason.isEmpty());
    const BackupPair stored = c.storedPair(second.id);
    EXPECT_EQ(stored.destinationURL, c.tree.path("new"));
    // Relinking also turns the paused pair back on.
    EXPECT_TRUE(stored.isEnabled);
    ASSERT_TRUE(stored.destinationBookmark);
    // The new bookmark resolves to the canonical path of the new folder, not the old one.
    const auto resolved = platform::systemBookmarks().resolve(*stored.destinationBookmark);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->folder, fs::canonical(c.tree.path("new")));
    // One folder now holds both backups: the redundancy follows at once.
    EXPECT_EQ(manager.copyRedundancy().at(second.id), CopyRedundancy::singleBackup());
    EXPECT_EQ(manager.copyRedundancy().at(first.id), CopyRedundancy::singleBackup());
    // The relink recomputes redundancy at once and signals it exactly once.
    EXPECT_EQ(redundancyChanged.count(), 1);

    ASSERT_TRUE(c.waitForEvents(second.id, EventType::backup, 1));
    EXPECT_TRUE(fs::exists(c.tree.path("new/Larkfold/Code copy/package.json")));
    // Both the launch engine and the replacement tell the application of their suggestion.
    ASSERT_TRUE(spinUntil([&] { return suggested.count() == 2; }));
    EXPECT_EQ(suggested[0][0].value<QUuid>(), first.id);
    EXPECT_EQ(suggested[1][0].value<QUuid>(), second.id);
    EXPECT_EQ(suggested[1][2].value<BackupProfile>(), BackupProfile::developer);
    EXPECT_TRUE(c.storedPair(second.id).didSuggestProfile);
}

TEST(StatusManager, AFailedRelinkLeavesAWiredEngineInTheAccessErrorAndNoBookmark)
{
    Coordinator c;
    c.tree.write("docs/a.txt", "a");
    c.tree.mkdir("old");
    BackupPair pair = c.makePair("Docs", c.tree.path("docs"), c.tree.path("old"));
    // The pair carries a bookmark for "old", so the test can show it is not kept under the new
    // path.
    pair.destinationBookmark = platform::systemBookmarks().create(c.tree.path("old"));
    ASSERT_TRUE(pair.destinationBookmark);
    c.store().addPair(pair);
    StatusManager& manager = c.start();
    ASSERT_TRUE(c.waitForEvents(pair.id, EventType::backup, 1));
    ASSERT_TRUE(c.waitForTasks());

    LogCapture log;
    const fs::path missing = c.tree.path("missing");
    // A folder that does not exist is still accepted. Bookmark creation fails and is logged, the
    // stored bookmark is cleared, and the new engine reports bookmarkAccessDenied with the new
    // path.
    EXPECT_TRUE(manager.relinkPair(pair.id, missing).accepted);
    EXPECT_TRUE(log.contains("Could not create destination bookmark for relink: ", "Bookmark"));
    const BackupPair stored = c.storedPair(pair.id);
    EXPECT_EQ(stored.destinationURL, missing);
    EXPECT_EQ(stored.destinationBookmark, std::nullopt) << "never the old folder's bookmark under the new path";
    BackupEngine& engine = c.engine(pair.id);
    EXPECT_EQ(engine.status(), BackupStatus::error(BackupError::bookmarkAccessDenied(missing)));

    // The new engine's jobs wait in the shared queue behind another job: withdrawn from there, none runs.
    c.tree.mkdir("missing");
    // A job that blocks on the future holds the shared queue, so the pair's job can only wait
    // behind it.
    std::promise<void> release;
    auto held = manager.backupQueue()->enqueue(
        QUuid::createUuid(), [gate = release.get_future().share()](const platform::CancelToken&) { gate.wait(); });
    manager.backupPairNow(pair.id);
    ASSERT_TRUE(spinUntil([&] { return engine.status() == BackupStatus::queued(); }));
    // Cancelling by pair id withdraws the waiting job. After the gate opens, the event count stays
    // at 1.
    manager.backupQueue()->cancel(pair.id);
    release.set_value();
    ASSERT_TRUE(c.waitForTasks());
    EXPECT_EQ(c.eventCount(pair.id, EventType::backup), 1);
    // And its runs are recorded in the store.
    manager.backupPairNow(pair.id);
    ASSERT_TRUE(c.waitForEvents(pair.id, EventType::backup, 2));
    EXPECT_TRUE(fs::exists(missing / "Larkfold/Docs/a.txt"));
}

TEST(StatusManager, RelinkRefusesAFolderWhereAnotherPairKeepsItsBackup)
{
    Coordinator c;
    c.tree.write("photos/a.jpg", "a");
    c.tree.write("pictures/b.jpg", "b");
    c.tree.mkdir("driveA");
    c.tree.mkdir("driveB");
    c.tree.symlink("link", c.tree.path("driveA"));
    // Both pairs are named "Photos", so both would write Larkfold/Photos. The owner already uses
    // driveA.
    const BackupPair owner = c.storePair("Photos", c.tree.path("photos"), c.tree.path("driveA"));
    const BackupPair other = c.storePair("Photos", c.tree.path("pictures"), c.tree.path("driveB"));
    StatusManager& manager = c.start();
    ASSERT_TRUE(c.waitForEvents(owner.id, EventType::backup, 1));
    ASSERT_TRUE(c.waitForEvents(other.id, EventType::backup, 1));
    ASSERT_TRUE(c.waitForTasks());
    QSignalSpy engineChanges(&manager, &StatusManager::enginesChanged);

    const struct {
        const char* what;
        fs::path destination;
    } cases[] = {
        {"the same folder", c.tree.path("driveA")},
        {"with a trailing slash", c.tree.path("driveA") / ""},
        {"through a link", c.tree.path("link")},
        {"its Larkfold folder", c.tree.path("driveA/Larkfold")},
    };
    // The same place spelled four ways is refused each time with the same reason, and the stored
    // destination stays driveB.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        const auto result = manager.relinkPair(other.id, test.destination);
        EXPECT_FALSE(result.accepted);
        EXPECT_EQ(result.reason,
                  "The backup “Photos” already uses the folder “Photos” there — choose another destination.");
        EXPECT_EQ(c.storedPair(other.id).destinationURL, c.tree.path("driveB"));
    }
    // No enginesChanged signal means the refused relink did not replace the engine.
    EXPECT_EQ(engineChanges.count(), 0) << "the pair's engine was left alone";
    EXPECT_TRUE(c.waitForTasks());
    EXPECT_TRUE(fs::exists(c.tree.path("driveA/Larkfold/Photos/a.jpg")));
    // b.jpg is missing from the owner's folder, so the other pair never wrote there.
    EXPECT_FALSE(fs::exists(c.tree.path("driveA/Larkfold/Photos/b.jpg")));

    // Another folder on the same drive is free.
    c.tree.mkdir("driveA/Elsewhere");
    // A subfolder of the same drive gives a different Larkfold folder, so it is accepted and
    // backed up.
    EXPECT_TRUE(manager.relinkPair(other.id, c.tree.path("driveA/Elsewhere")).accepted);
    ASSERT_TRUE(c.waitForEvents(other.id, EventType::backup, 2));
    EXPECT_TRUE(fs::exists(c.tree.path("driveA/Elsewhere/Larkfold/Photos/b.jpg")));
}

TEST(StatusManager, PausingOnePairIsStoredWhilePausingAllIsNot)
{
    Coordinator c;
    const auto [docs, music] = c.storeDocsAndPausedMusic();
    StatusManager& manager = c.start();
    ASSERT_TRUE(c.waitForEvents(docs.id, EventType::backup, 1));

    int holdChanges = 0;
    QObject::connect(&manager, &StatusManager::heldChanged, [&] { ++holdChanges; });
    // The second pauseAll does nothing: heldChanged fires once. The hold pauses both engines and
    // isPaused counts it, but the stored isEnabled stays true.
    manager.pauseAll();
    manager.pauseAll();
    EXPECT_TRUE(manager.isHeld(docs.id));
    EXPECT_TRUE(manager.isPaused(c.storedPair(docs.id)));
    EXPECT_EQ(c.engine(docs.id).status(), BackupStatus::paused());
    EXPECT_EQ(c.engine(music.id).status(), BackupStatus::paused());
    EXPECT_TRUE(c.storedPair(docs.id).isEnabled) << "not stored";
    EXPECT_EQ(holdChanges, 1);

    // Resuming all resumes every paused pair, the one the user paused on its own too.
    manager.resumeAll();
    EXPECT_FALSE(manager.isHeld(docs.id));
    EXPECT_EQ(holdChanges, 2);
    EXPECT_TRUE(c.storedPair(music.id).isEnabled);
    ASSERT_TRUE(c.waitForEvents(docs.id, EventType::backup, 2));
    ASSERT_TRUE(c.waitForEvents(music.id, EventType::backup, 1));
    EXPECT_TRUE(fs::exists(c.tree.path("dest/Larkfold/Music/b.txt")));

    // A pair held by "Pause All" is resumed by its own toggle, and the hold ends for it alone.
    ASSERT_TRUE(c.waitForTasks());
    manager.pauseAll();
    // Toggling a held pair ends the hold for that pair alone and starts a run. Music stays held
    // and paused.
    manager.togglePause(docs.id);
    EXPECT_FALSE(manager.isHeld(docs.id));
    EXPECT_TRUE(manager.isHeld(music.id));
    EXPECT_TRUE(c.storedPair(docs.id).isEnabled);
    ASSERT_TRUE(c.waitForEvents(docs.id, EventType::backup, 3));
    EXPECT_EQ(c.engine(music.id).status(), BackupStatus::paused());
    // Toggled again it is paused for good, and stored so.
    ASSERT_TRUE(c.waitForTasks());
    // A second toggle of an unheld pair pauses it and stores isEnabled as false.
    manager.togglePause(docs.id);
    EXPECT_FALSE(c.storedPair(docs.id).isEnabled);
    EXPECT_EQ(c.engine(docs.id).status(), BackupStatus::paused());
}

// While "Pause All" holds, nothing backs a pair up: not "Back Up Now", which names the pairs it
// left out, and not the start of a pair added meanwhile, which waits with the others.
TEST(StatusManager, WhilePauseAllHoldsNothingRunsAndANewPairWaitsToo)
{
    Coordinator c;
    const auto [docs, music] = c.storeDocsAndPausedMusic();
    c.tree.write("photos/p.jpg", "p");
    StatusManager& manager = c.start();
    ASSERT_TRUE(c.waitForEvents(docs.id, EventType::backup, 1));
    ASSERT_TRUE(c.waitForTasks());

    // Without the hold, only the pair the user paused is left out.
    std::vector<BackupPair> leftOut = manager.backupAllNow();
    ASSERT_EQ(leftOut.size(), 1u);
    EXPECT_EQ(leftOut[0].id, music.id);
    ASSERT_TRUE(c.waitForEvents(docs.id, EventType::backup, 2));
    ASSERT_TRUE(c.waitForTasks());

    manager.pauseAll();
    // Under the hold both pairs are skipped, and backupPairNow for Docs starts nothing either.
    leftOut = manager.backupAllNow();
    EXPECT_EQ(leftOut.size(), 2u);
    manager.backupPairNow(docs.id);
    const BackupPair photos = c.makePair("Photos", c.tree.path("photos"), c.tree.path("dest"));
    // A pair added during the hold is held and paused at once. After the queue drains it has no
    // events and no folder, and Docs still has two backups.
    manager.addPair(photos);
    EXPECT_TRUE(manager.isHeld(photos.id));
    EXPECT_EQ(c.engine(photos.id).status(), BackupStatus::paused());
    ASSERT_TRUE(c.waitForTasks());
    EXPECT_EQ(c.eventCount(docs.id, EventType::backup), 2);
    EXPECT_TRUE(c.eventTypes(photos.id).empty());
    EXPECT_FALSE(fs::exists(c.tree.path("dest/Larkfold/Photos")));

    // Ending the hold starts the new pair's first backup.
    manager.resumeAll();
    ASSERT_TRUE(c.waitForEvents(photos.id, EventType::backup, 1));
    EXPECT_TRUE(fs::exists(c.tree.path("dest/Larkfold/Photos/p.jpg")));
    ASSERT_TRUE(c.waitForTasks());
    // Nothing is skipped now, because resumeAll also enabled Music.
    EXPECT_TRUE(manager.backupAllNow().empty());
}

// "Back up now" in any of its forms never cuts a running job short: the new run follows it.
TEST(StatusManager, BackingUpNowLetsARunningJobFinishAndFollowsIt)
{
    platform::FaultInjectingFileSystem faults;
    Coordinator c;
    // The engines must get the fault-injecting file system before start, or the gate could not
    // hold their copies.
    c.environment.engine.fileSystem = &faults;
    const auto [docs, music] = c.storeDocsAndPausedMusic(40);
    auto copying = std::make_unique<RunGate>();
    // Holds the first run at a rename, so the launch backup of Docs is still copying when the
    // first action fires.
    copying->holdAt(faults, platform::FileOperation::rename, 10);
    StatusManager& manager = c.start();

    const struct {
        const char* what;
        std::function<void()> act;
    } cases[] = {
        {"back up all now", [&] { manager.backupAllNow(); }},
        {"resume all", [&] { manager.resumeAll(); }},
        {"back up this pair now", [&] { manager.backupPairNow(docs.id); }},
    };
    int round = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        // Later rounds take a fresh gate, write 40 new files and let the watcher's debounce pass,
        // so the watcher starts the run that gets held.
        if (round > 0) { // the watcher backs up the new files by itself; act while that run copies
            copying = std::make_unique<RunGate>();
            copying->holdAt(faults, platform::FileOperation::rename, 10);
            writeFiles(c.tree.path("docs/round" + std::to_string(round)), 40);
            ASSERT_TRUE(c.passDebounce(docs.id));
        }
        ASSERT_TRUE(copying->waitUntilHeld());
        ASSERT_TRUE(spinUntil([&] { return isSyncing(c.engine(docs.id).status()); }, timeLimit(15000)));
        test.act();
        copying->release();
        // Each round adds two backup events: the held run and the one that follows it. Round 0
        // expects 2, round 2 expects 6.
        ASSERT_TRUE(c.waitForEvents(docs.id, EventType::backup, 2 * (round + 1)));
        ASSERT_TRUE(c.waitForTasks());
        std::vector<std::int64_t> copied;
        for (const BackupEvent& event : c.store().events())
            if (event.pairId == docs.id && event.type == EventType::backup)
                copied.push_back(event.filesAffected);
        // The next-to-last event is the held run, which copied all 40 files it found. The last is
        // the follow-up, which found nothing new to copy.
        EXPECT_EQ(copied[copied.size() - 2], 40) << "the running job copied everything it had found";
        EXPECT_EQ(copied.back(), 0);
        ++round;
    }
    // Three rounds of 40 files each: the launch set plus round1 and round2 give 120.
    EXPECT_EQ(countFiles(c.tree.path("dest/Larkfold/Docs")), 120);
    EXPECT_TRUE(c.storedPair(music.id).isEnabled) << "resuming all resumed the pair paused on its own";
}

TEST(StatusManager, StopAllHandsOverTheStoppedEnginesAndEmptiesTheDictionary)
{
    platform::FaultInjectingFileSystem faults;
    Coordinator c;
    c.environment.engine.fileSystem = &faults;
    const BackupPair docs = c.storeDocsAndPausedMusic(60).docs;
    RunGate copying;
    copying.holdAt(faults, platform::FileOperation::rename, 10);
    StatusManager& manager = c.start();
    ASSERT_TRUE(copying.waitUntilHeld());
    ASSERT_TRUE(spinUntil([&] { return isSyncing(c.engine(docs.id).status()); }, timeLimit(15000)));
    int allEnded = 0;
    // A context object, so the connection to the singleton ends with this test.
    QObject counting; // the process's task count outlives this test
    QObject::connect(&BackupTasks::instance(), &BackupTasks::allEnded, &counting, [&] { ++allEnded; });

    // stopAll hands the engines back and leaves the manager with none. Docs stops while held, and
    // Music was paused.
    auto stopped = manager.stopAll();
    EXPECT_TRUE(manager.engines().empty());
    ASSERT_EQ(stopped.size(), 2u);
    for (const auto& engine : stopped)
        EXPECT_TRUE(engine->status() == BackupStatus::idle() || engine->status() == BackupStatus::paused());
    // Releasing the gate lets the stopped run end. It leaves fewer than 60 files and records no
    // backup event.
    copying.release();
    ASSERT_TRUE(spinUntil([&] { return allEnded > 0; }, timeLimit(15000)));
    EXPECT_LT(countFiles(c.tree.path("dest/Larkfold/Docs")), 60);
    EXPECT_EQ(c.eventCount(docs.id, EventType::backup), 0);

    // With no engines the commands find nothing to do.
    manager.backupAllNow();
    manager.resumeAll();
    EXPECT_EQ(BackupTasks::instance().runningCount(), 0);
}

// A run that leaves a file for an editor never says all is up to date: its notification and the
// tray's summary say how many files wait and for which editor, in the words of the pair's row.
TEST(StatusManager, ARunThatLeavesAFileForAnEditorSaysItWaits)
{
    // A private bus and a fake notification server, so LinuxNotifier's notifications can be read
    // back here.
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    FakeNotificationServer server(bus.connection(QStringLiteral("server")));
    ASSERT_TRUE(server.isRegistered());

    Coordinator c;
    c.tree.write("music/take1.aup3", "project");
    c.tree.write("music/notes.txt", "notes");
    c.tree.mkdir("dest");
    EditorStandIn audacity("audacity", {c.tree.path("music/take1.aup3")});
    ASSERT_TRUE(audacity.isHolding());
    AppConfig config = c.store().appConfig();
    // everyBackup makes every run send a notification, including the second run below.
    config.notificationLevel = AppConfig::NotificationLevel::everyBackup;
    c.store().setAppConfig(config);
    const BackupPair music = c.storePair("Music", c.tree.path("music"), c.tree.path("dest"));
    StatusManager& manager = c.start(std::make_unique<platform::LinuxNotifier>(bus.connection("client")));
    ASSERT_TRUE(c.waitForEvents(music.id, EventType::backup, 1));
    ASSERT_TRUE(c.waitForTasks());
    ASSERT_TRUE(spinUntil([&] { return server.calls().size() == 1; }));
    EXPECT_EQ(server.calls()[0].summary, "Backup Complete");
    // The body only has to start with this text, so anything after it is allowed.
    EXPECT_TRUE(server.calls()[0].body.startsWith(
        QStringLiteral("Music — 1 file backed up. 1 file waits until you close Audacity.")))
        << server.calls()[0].body.toStdString();
    EXPECT_EQ(manager.statusSummary(), QStringLiteral("1 file waits until you close Audacity"));

    // Nothing else to copy: the run says only what waits.
    manager.backupPairNow(music.id);
    ASSERT_TRUE(c.waitForEvents(music.id, EventType::backup, 2));
    ASSERT_TRUE(c.waitForTasks());
    ASSERT_TRUE(spinUntil([&] { return server.calls().size() == 2; }));
    EXPECT_EQ(server.calls()[1].body, QStringLiteral("Music — 1 file waits until you close Audacity."));
    EXPECT_EQ(manager.statusSummary(), QStringLiteral("1 file waits until you close Audacity"));
    for (const auto& call : server.calls())
        EXPECT_FALSE(call.body.contains(QStringLiteral("up to date"))) << call.body.toStdString();
}

TEST(StatusManager, ADriveThatLeavesStopsItsPairsAndOneThatReturnsStartsThemAgain)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    FakeNotificationServer server(bus.connection(QStringLiteral("server")));
    ASSERT_TRUE(server.isRegistered());

    // The folder "drive" stands for a mounted drive; renaming it away unplugs it.
    Coordinator c;
    c.tree.write("docs/a.txt", "a");
    c.tree.write("music/b.txt", "b");
    c.tree.write("notes/n.txt", "n");
    c.tree.write("other/o.txt", "o");
    c.tree.mkdir("drive/Backups");
    c.tree.mkdir("drive/Paused");
    c.tree.mkdir("drive2/Backups");
    // Docs writes below the drive and Music writes into the drive's top folder. Notes, stored
    // paused, also lives on the drive. Other uses drive2, whose name shares a prefix with drive.
    const BackupPair docs = c.storePair("Docs", c.tree.path("docs"), c.tree.path("drive/Backups"));
    const BackupPair music = c.storePair("Music", c.tree.path("music"), c.tree.path("drive"));
    const BackupPair notes = c.storePair("Notes", c.tree.path("notes"), c.tree.path("drive/Paused"), false);
    const BackupPair other = c.storePair("Other", c.tree.path("other"), c.tree.path("drive2/Backups"));
    StatusManager& manager = c.start(std::make_unique<platform::LinuxNotifier>(bus.connection("client")));
    for (const BackupPair& pair : {docs, music, other})
        ASSERT_TRUE(c.waitForEvents(pair.id, EventType::backup, 1));
    ASSERT_TRUE(c.waitForTasks());
    EXPECT_EQ(manager.copyRedundancy().at(other.id), CopyRedundancy::singleBackup());

    fs::rename(c.tree.path("drive"), c.tree.path("unplugged"));
    // The source of Other is deleted while the drive is away. Its redundancy changes from
    // singleBackup to onlyCopy only once the unmount event recomputes it.
    fs::remove_all(c.tree.path("other")); // meanwhile a source was deleted
    // Only pairs on the drive that are not paused become unreachable, and each records one
    // volumeLost. Notes stays paused without an event, and Other on drive2 is left alone.
    manager.handleVolumeUnmounted(c.tree.path("drive"));
    for (const BackupPair& pair : {docs, music}) {
        EXPECT_EQ(c.engine(pair.id).status(), BackupStatus::destinationUnreachable());
        EXPECT_EQ(c.eventCount(pair.id, EventType::volumeLost), 1);
    }
    EXPECT_EQ(c.engine(notes.id).status(), BackupStatus::paused()) << "paused by the user, and so it stays";
    EXPECT_TRUE(c.eventTypes(notes.id).empty());
    EXPECT_NE(c.engine(other.id).status(), BackupStatus::destinationUnreachable()) << "drive2 is another drive";
    EXPECT_EQ(c.eventCount(other.id, EventType::volumeLost), 0);
    EXPECT_EQ(manager.copyRedundancy().at(other.id), CopyRedundancy::onlyCopy()) << "recomputed after the event";
    // One notification per lost pair, Docs then Music.
    ASSERT_TRUE(spinUntil([&] { return server.calls().size() == 2; }));
    EXPECT_EQ(server.calls()[0].summary, "Backup Drive Disconnected");
    EXPECT_EQ(server.calls()[0].body, "Docs can't back up until the drive is reconnected.");
    EXPECT_EQ(server.calls()[1].body, "Music can't back up until the drive is reconnected.");

    // While it is away, a backup finds nothing to write into and rebuilds no folder.
    manager.backupAllNow();
    ASSERT_TRUE(c.waitForTasks());
    EXPECT_FALSE(fs::exists(c.tree.path("drive")));
    EXPECT_EQ(c.engine(docs.id).status(), BackupStatus::destinationUnreachable());

    fs::rename(c.tree.path("unplugged"), c.tree.path("drive"));
    manager.handleVolumeMounted(c.tree.path("drive"));
    for (const BackupPair& pair : {docs, music}) {
        ASSERT_TRUE(c.waitForEvents(pair.id, EventType::backup, 2));
        const auto types = c.eventTypes(pair.id);
        EXPECT_EQ(std::count(types.begin(), types.end(), EventType::volumeRestored), 1);
        // Events run backup, volumeLost, volumeRestored, backup. The search for a backup starts at
        // index 2, past the first backup and volumeLost, so it finds the second backup at index 3,
        // after volumeRestored at index 2.
        EXPECT_LT(std::find(types.begin(), types.end(), EventType::volumeRestored) - types.begin(),
                  std::find(types.begin() + 2, types.end(), EventType::backup) - types.begin());
    }
    EXPECT_EQ(c.engine(notes.id).status(), BackupStatus::paused());
    // The paused pair is not started by the mount, so its folder gets no Larkfold directory.
    EXPECT_FALSE(fs::exists(c.tree.path("drive/Paused/Larkfold")));

    // Watching started again with the engine: a change is backed up without being asked.
    ASSERT_TRUE(c.waitForTasks());
    // A new file reaches the destination through the watcher alone, which shows the restarted
    // engine watches again.
    c.tree.write("docs/new.txt", "new");
    ASSERT_TRUE(c.passDebounce(docs.id));
    ASSERT_TRUE(c.waitForEvents(docs.id, EventType::backup, 3));
    EXPECT_TRUE(fs::exists(c.tree.path("drive/Backups/Larkfold/Docs/new.txt")));

    // Mounting again does nothing for pairs that do not wait.
    ASSERT_TRUE(c.waitForTasks());
    // A second mount finds no pair waiting, so it adds no volumeRestored event and starts no task.
    manager.handleVolumeMounted(c.tree.path("drive"));
    EXPECT_EQ(c.eventCount(docs.id, EventType::volumeRestored), 1);
    EXPECT_EQ(BackupTasks::instance().runningCount(), 0);
}

TEST(StatusManager, ADestinationIsOnAVolumeAtItsMountPointOrBelow)
{
    const struct {
        const char* path;
        const char* mountPoint;
        bool onVolume;
    } cases[] = {
        {"/media/sam/Drive", "/media/sam/Drive", true},
        {"/media/sam/Drive/Backups", "/media/sam/Drive", true},
        {"/media/sam/Drive/Backups", "/media/sam/Drive/", true},
        {"/media/sam/Drive2/Backups", "/media/sam/Drive", false},
        {"/media/sam/drive/Backups", "/media/sam/Drive", false},
        {"/media/sam/Drive/../Other", "/media/sam/Drive", false},
        {"/media/sam/Drive/Backups", "/", true},
    };
    // isOnVolume compares path components as given. A trailing slash on the mount point still
    // matches, and the root holds every path. Drive2 does not match Drive, and case matters. ".."
    // is not resolved, so Drive/../Other is not on Drive.
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.path) + " on " + test.mountPoint);
        EXPECT_EQ(StatusManager::isOnVolume(test.path, test.mountPoint), test.onVolume);
    }
}

TEST(StatusManager, TheBandwidthModeReachesTheCopyLoopsAtLaunch)
{
    Coordinator c;
    c.setBandwidthMode(AppConfig::BandwidthMode::full);
    // The bandwidth mode stored before start is the value the started manager hands out.
    EXPECT_EQ(c.start().bandwidthMode()->raw(), 2);
}

// Ties go to the pair stored first, whatever order the engines are kept in.
TEST(StatusManager, TheOverallStatusVisitsPairsInTheStoresOrder)
{
    Coordinator c;
    c.tree.mkdir("dest");
    std::vector<BackupPair> pairs;
    // All three pairs are stored paused into one destination, in this order.
    for (const char* name : {"One", "Two", "Three"}) {
        c.tree.write(std::string(name) + "/a.txt", "a");
        pairs.push_back(c.storePair(name, c.tree.path(name), c.tree.path("dest"), false));
    }
    StatusManager& manager = c.start();
    EXPECT_EQ(manager.overallStatus(), BackupStatus::paused());
    EXPECT_EQ(manager.statusSummary(), "Paused");
    for (std::size_t i = 0; i < pairs.size(); ++i)
        c.engine(pairs[i].id).setStatus(BackupStatus::error(BackupError::copyFailed(QString::number(i))));
    // The tie goes to "0", the error of the first stored pair. All three count toward the summary.
    EXPECT_EQ(manager.overallStatus(), BackupStatus::error(BackupError::copyFailed("0")));
    EXPECT_EQ(manager.statusSummary(), "3 of 3 pair(s) need attention");
}

// The tray icon looks again only when the generation moves: it must move with every change of
// what the overall status and summary are made of, and stay while nothing changes.
TEST(StatusManager, TheStatusGenerationMovesWithEveryChangeTheIconShows)
{
    Coordinator c;
    c.tree.mkdir("dest");
    c.tree.write("One/a.txt", "a");
    const BackupPair one = c.storePair("One", c.tree.path("One"), c.tree.path("dest"), false);
    StatusManager& manager = c.start();
    std::uint64_t seen = manager.statusGeneration();
    // Reports whether the generation moved since the last call, then remembers the new value.
    const auto moved = [&] {
        const bool did = manager.statusGeneration() != seen;
        seen = manager.statusGeneration();
        return did;
    };

    // An hour on the clock: the schedule and every other timer of the coordinator come due.
    QCoreApplication::processEvents();
    c.advanceClock(std::chrono::hours(1));
    QCoreApplication::processEvents();
    EXPECT_FALSE(moved()) << "nothing changed";
    // The pair was stored paused, so setting paused again changes nothing and the generation
    // stays.
    c.engine(one.id).setStatus(BackupStatus::paused());
    EXPECT_FALSE(moved()) << "the same status again";
    c.engine(one.id).setStatus(BackupStatus::error(BackupError::copyFailed("x")));
    EXPECT_TRUE(moved());

    c.tree.write("Two/a.txt", "a");
    const BackupPair two = c.makePair("Two", c.tree.path("Two"), c.tree.path("dest"), false);
    // Adding and removing a pair each move the generation. Afterwards the summary counts only pair
    // One, which is in error.
    manager.addPair(two);
    EXPECT_TRUE(moved());
    manager.removePair(two.id);
    EXPECT_TRUE(moved());
    EXPECT_EQ(manager.statusSummary(), "1 of 1 pair(s) need attention");
}
