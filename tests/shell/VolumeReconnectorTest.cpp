// The reconnector on a real drive: a tmpfs bind-mounted at a custom mount point in a private
// mount namespace. The volume monitor is left deaf to the kernel's table, so only the
// reconnector's triggers can bring the pair back.

#include "CoordinatorFixture.h"

#include "platform/Bookmark.h"
#include "platform/fakes/FakeNetworkSource.h"
#include "platform/linux/LinuxNetworkSource.h"
#include "platform/linux/LogindWakeSource.h"
#include "platform/linux/ScreenSaverSleepSource.h"
#include "shell/VolumeReconnector.h"
#include "support/ChildProcess.h"
#include "support/EventLoop.h"
#include "support/FakeDesktopServices.h"
#include "support/PrivateSessionBus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>

#include <gtest/gtest.h>

#include <sys/mount.h>

using namespace larkfold;
using namespace larkfold::test;
namespace fs = std::filesystem;
using EventType = BackupEvent::EventType;

namespace {

// One attemptFinished report: the trigger the attempt is named after, how many waiting pairs it
// probed and how many it reconnected.
struct Attempt {
    QString trigger;
    int probed = 0;
    int reconnected = 0;
};

} // namespace

TEST(VolumeReconnector, TriggersFindADriveThatCameBackWithoutAMountEvent)
{
    TempDir work;
    const auto outcome = runInPrivateMountNamespace([&]() -> std::string {
        const fs::path storage = work / "storage";
        const fs::path mountPoint = work / "mnt/usb";
        fs::create_directories(storage);
        fs::create_directories(mountPoint);
        // The drive is a tmpfs at storage; plug bind-mounts it onto mountPoint and unplug detaches
        // that bind lazily, leaving an empty folder on the system disk where the drive was.
        const auto plug = [&] { return ::mount(storage.c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr) == 0; };
        const auto unplug = [&] { return ::umount2(mountPoint.c_str(), MNT_DETACH) == 0; };
        // Without permission to mount, the test skips instead of failing.
        if (::mount("tmpfs", storage.c_str(), "tmpfs", 0, "size=4m") != 0 || !plug())
            return "skip";
        // The pair's destination lives on the drive, so it vanishes with each unplug and returns
        // with each plug.
        fs::create_directories(mountPoint / "Backups");

        std::string seen;
        // Each step name is appended to one string, with "!" when its check failed, so every step
        // still runs inside the namespace and the single comparison at the end shows which one
        // went wrong.
        const auto note = [&](const char* what, bool held) { seen += std::string(seen.empty() ? "" : " ") + what + (held ? "" : "!"); };
        Coordinator c;
        c.tree.write("docs/a.txt", "a");
        BackupPair pair = c.makePair("Docs", c.tree.path("docs"), mountPoint / "Backups");
        // The bookmark is made while the drive is plugged in, before the pair is stored and the
        // manager starts.
        pair.destinationBookmark = platform::systemBookmarks().create(pair.destinationURL);
        c.store().addPair(pair);
        StatusManager& manager = c.start();
        std::vector<Attempt> attempts;
        QObject::connect(manager.volumeReconnector(), &VolumeReconnector::attemptFinished,
                         [&](const QString& trigger, int probed, int reconnected) {
                             attempts.push_back({trigger, probed, reconnected});
                         });
        note("backedUp", c.waitForEvents(pair.id, EventType::backup, 1) && c.waitForTasks());
        const auto waitsForDrive = [&] { return c.engine(pair.id).status() == BackupStatus::destinationUnreachable(); };
        const auto waitForAttempts = [&](std::size_t count) {
            return spinUntil([&] { return attempts.size() >= count; }, timeLimit(15000));
        };

        note("unplugged", unplug());
        // The manager is told of the unmount directly, and the pair then waits for its
        // destination.
        manager.handleVolumeUnmounted(mountPoint);
        note("waits", waitsForDrive());
        // Three triggers close together make one attempt, named after the first.
        c.wake.simulateWake();
        c.screens.simulateWake();
        c.network.simulateUsable();
        // The gathered triggers stay pending until the coordinator's clock has moved two seconds;
        // then the one attempt runs.
        c.advanceClock(std::chrono::seconds(2));
        note("oneAttempt", waitForAttempts(1) && attempts[0].trigger == "wake" && attempts[0].probed == 1);
        // The mount point still exists as an empty folder without the Backups folder, and the
        // probe must not take it for the drive.
        note("emptyFolderIsNoDrive", attempts[0].reconnected == 0 && waitsForDrive());
        note("noSecondAttempt", attempts.size() == 1 && !manager.volumeReconnector()->hasPendingAttempt());

        note("plugged", plug());
        c.screens.simulateWake();
        c.advanceClock(std::chrono::seconds(2));
        // This attempt is named after the screen wake, the only trigger since the last attempt
        // ended.
        note("found", waitForAttempts(2) && attempts[1].trigger == "screens-wake" && attempts[1].reconnected == 1);
        // The reconnect both runs a backup and records exactly one volumeRestored event.
        note("restored", c.waitForEvents(pair.id, EventType::backup, 2)
                             && c.eventCount(pair.id, EventType::volumeRestored) == 1);

        // Just reconnected: left alone for five seconds, even when it is gone again.
        note("waitsAgain", c.waitForTasks() && unplug());
        // Unplugged again right after the reconnect: a network trigger within the next two seconds
        // brings no attempt report, so the count stays at two.
        manager.handleVolumeUnmounted(mountPoint);
        c.network.simulateUsable();
        // An attempt that finds no pair to probe ends at once, with nothing in flight.
        c.advanceClock(std::chrono::seconds(2));
        note("leftAlone", attempts.size() == 2 && !manager.volumeReconnector()->isReconnecting(pair.id));
        // Three more seconds make five since the reconnect; only after that does a network trigger
        // lead to a third attempt, which probes the pair again and finds nothing.
        c.advanceClock(std::chrono::seconds(3));
        c.network.simulateUsable();
        c.advanceClock(std::chrono::seconds(2));
        note("probedAgain", waitForAttempts(3) && attempts[2].trigger == "network" && attempts[2].reconnected == 0);
        // The unplugged mount point is a plain folder on the system disk; an empty folder there
        // shows nothing was written into it while the drive was away.
        note("nothingOnTheSystemDisk", fs::is_empty(mountPoint));
        return seen;
    });
    if (!outcome || *outcome == "skip")
        GTEST_SKIP() << "no private mount namespace here";
    // A failing step appears here as its name followed by "!".
    EXPECT_EQ(*outcome, "backedUp unplugged waits oneAttempt emptyFolderIsNoDrive noSecondAttempt plugged found "
                        "restored waitsAgain leftAlone probedAgain nothingOnTheSystemDisk");
}

// Only pairs that wait for their destination are probed; a stopped reconnector attempts nothing.
TEST(VolumeReconnector, ProbesOnlyWaitingPairsAndNothingOnceStopped)
{
    Coordinator c;
    c.tree.write("docs/a.txt", "a");
    c.tree.mkdir("dest");
    const BackupPair pair = c.storePair("Docs", c.tree.path("docs"), c.tree.path("dest"));
    StatusManager& manager = c.start();
    ASSERT_TRUE(c.waitForEvents(pair.id, EventType::backup, 1));
    ASSERT_TRUE(c.waitForTasks());
    int attempts = 0;
    QObject::connect(manager.volumeReconnector(), &VolumeReconnector::attemptFinished, [&] { ++attempts; });

    // Idle, paused, and an error naming the destination as not found all differ from
    // destinationUnreachable; for none of them does a wake leave an attempt pending or put the
    // pair in flight.
    for (const BackupStatus& status : {BackupStatus::idle(), BackupStatus::paused(),
                                       BackupStatus::error(BackupError::destinationNotFound(c.tree.path("dest")))}) {
        c.engine(pair.id).setStatus(status);
        c.wake.simulateWake();
        c.advanceClock(std::chrono::seconds(2));
        ASSERT_FALSE(manager.volumeReconnector()->hasPendingAttempt());
        // A pair taken for a candidate would be in flight until its probe reports.
        EXPECT_FALSE(manager.volumeReconnector()->isReconnecting(pair.id));
    }
    // No attempt ran for any of the three statuses, so nothing was reported.
    EXPECT_EQ(attempts, 0);

    // With destinationUnreachable, a wake makes an attempt pending at once, before any clock
    // advance.
    c.engine(pair.id).setStatus(BackupStatus::destinationUnreachable());
    c.wake.simulateWake();
    ASSERT_TRUE(manager.volumeReconnector()->hasPendingAttempt());
    // stopTimers drops the pending attempt, and later wakes make none.
    manager.stopTimers();
    EXPECT_FALSE(manager.volumeReconnector()->hasPendingAttempt());
    c.wake.simulateWake();
    EXPECT_FALSE(manager.volumeReconnector()->hasPendingAttempt());
    EXPECT_EQ(attempts, 0);
}

// The desktop's own signals: wake from logind, the screens from the screen saver and the network
// from NetworkManager, each a fake service on a private bus standing for the system or session bus.
TEST(VolumeReconnector, TheDesktopsTriggersMakeOneAttemptNamedAfterTheFirst)
{
    // The three fake services and the client share one private bus, so the real LogindWakeSource,
    // ScreenSaverSleepSource and LinuxNetworkSource are driven over D-Bus.
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    // NetworkManager starts asleep, so there is no usable network to report at launch.
    FakeNetworkManager networkManager(bus.connection(QStringLiteral("nm")), kNetworkAsleep);
    FakeLogind logind(bus.connection(QStringLiteral("logind")));
    FakeScreenSaver screenSaver(bus.connection(QStringLiteral("saver")));
    ASSERT_TRUE(networkManager.isRegistered() && logind.isRegistered() && screenSaver.isRegistered());

    QDBusConnection client = bus.connection(QStringLiteral("client"));
    platform::LogindWakeSource wake(client);
    platform::ScreenSaverSleepSource screens(client);
    // The factory gives LinuxNetworkSource a FakeNetworkSource as its other backend; the test
    // waits until it reports the networkManager backend before relying on NetworkManager's
    // signals.
    platform::LinuxNetworkSource network(client, [] { return std::make_unique<platform::FakeNetworkSource>(); });
    Coordinator c;
    c.environment.wake = &wake;
    c.environment.screens = &screens;
    c.environment.network = &network;
    c.tree.write("docs/a.txt", "a");
    // The destination folder "later" does not exist yet, so the pair starts out waiting for it.
    const BackupPair docs = c.storePair("Docs", c.tree.path("docs"), c.tree.path("later"));
    StatusManager& manager = c.start();
    EXPECT_EQ(c.engine(docs.id).status(), BackupStatus::destinationUnreachable());
    std::vector<Attempt> attempts;
    QObject::connect(manager.volumeReconnector(), &VolumeReconnector::attemptFinished,
                     [&](const QString& trigger, int probed, int reconnected) {
                         attempts.push_back({trigger, probed, reconnected});
                     });
    // Each source has to have found its service on the bus before the signals sent below can reach
    // it.
    ASSERT_TRUE(spinUntil([&] { return network.backend() == platform::LinuxNetworkSource::Backend::networkManager; }));
    for (const char* name : {"org.freedesktop.login1", "org.freedesktop.ScreenSaver"})
        ASSERT_TRUE(spinUntil([&] { return client.interface()->isServiceRegistered(QString::fromLatin1(name)).value(); }));
    // The source asked NetworkManager for its state on seeing it; replies come back in the order
    // asked, so once a later call's has come, so has that one.
    const QDBusPendingCall state = client.asyncCall(
        QDBusMessage::createMethodCall("org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager",
                                       "org.freedesktop.DBus.Properties", "Get")
        << QStringLiteral("org.freedesktop.NetworkManager") << QStringLiteral("State"));
    ASSERT_TRUE(spinUntil([&] { return state.isFinished(); }));
    // Runs the source's queued handling of the Get reply, so the asleep state has been seen before
    // the check below.
    QCoreApplication::processEvents();
    EXPECT_FALSE(manager.volumeReconnector()->hasPendingAttempt()) << "no usable network at launch";

    // The destination comes back without any mount event.
    int screensWoke = 0;
    int networkUsable = 0;
    // Counting the sources' own signals shows that the later triggers really arrived while the
    // first attempt was still pending.
    QObject::connect(&screens, &platform::ScreenSleepSource::screensDidWake, [&] { ++screensWoke; });
    QObject::connect(&network, &platform::NetworkSource::networkBecameUsable, [&] { ++networkUsable; });
    // Creating the folder is the destination coming back, with no mount event involved.
    c.tree.mkdir("later");
    logind.sleepAndWake();
    ASSERT_TRUE(spinUntil([&] { return manager.volumeReconnector()->hasPendingAttempt(); }));
    // The screen saver turning on and then off is what ScreenSaverSleepSource reports as the
    // screens waking.
    screenSaver.setActive(true);
    screenSaver.setActive(false);
    // Moving NetworkManager to connected-global makes the network usable.
    networkManager.changeState(kNetworkConnectedGlobal);
    ASSERT_TRUE(spinUntil([&] { return screensWoke == 1 && networkUsable == 1; }));
    // Two seconds on, the one pending attempt runs, named after the logind wake that opened it.
    c.advanceClock(std::chrono::seconds(2));
    ASSERT_TRUE(spinUntil([&] { return !attempts.empty(); }, timeLimit(15000)));
    EXPECT_EQ(attempts.front().trigger, "wake");
    EXPECT_EQ(attempts.front().reconnected, 1);
    ASSERT_TRUE(c.waitForEvents(docs.id, EventType::backup, 1));
    EXPECT_EQ(c.eventCount(docs.id, EventType::volumeRestored), 1);
    // The backup goes into a Larkfold folder, then a folder named after the pair, inside the
    // destination.
    EXPECT_TRUE(fs::exists(c.tree.path("later/Larkfold/Docs/a.txt")));
    EXPECT_EQ(attempts.size(), 1u) << "the later triggers joined the first attempt";
    EXPECT_FALSE(manager.volumeReconnector()->hasPendingAttempt());
}
