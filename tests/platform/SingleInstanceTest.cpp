/*
 * Tests SingleInstance, where a lock file decides whether Larkfold is already running and the
 * session-bus name only carries the request to raise the running instance's popover. Each test
 * takes the lock through acquire at a path inside a temporary folder. It then checks the reason
 * text and anotherInstanceIsRunning for a second instance. askRunningInstanceToShowPopover is
 * called from a worker thread, because the first instance answers on the test thread's event loop,
 * which spinUntil keeps running meanwhile. Other cases cover a bus name owned by an unrelated
 * process, having no bus at all, and the file modes of the lock and its folder.
 */
#include "platform/SingleInstance.h"
#include "support/EventLoop.h"
#include "support/LogCapture.h"
#include "support/PrivateSessionBus.h"
#include "support/TempTree.h"

#include <QDBusConnectionInterface>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <sys/stat.h>

using namespace larkfold::platform;
using larkfold::test::LogCapture;
using larkfold::test::PrivateSessionBus;
using larkfold::test::spinUntil;
using larkfold::test::TempDir;
using larkfold::test::timeLimit;
using namespace std::chrono_literals;

namespace {

// The running instance answers from this thread's event loop, so the second launch asks from another.
bool askFromAnotherThread(const QDBusConnection& bus, QString& reason)
{
    // reason is captured by reference and written on the worker thread. The test thread reads it
    // only after get().
    auto asked = std::async(std::launch::async, [&] { return SingleInstance::askRunningInstanceToShowPopover(reason, bus); });
    // A zero-length wait lets spinUntil keep handling incoming D-Bus calls. A plain blocking get()
    // would leave the first instance unable to answer.
    EXPECT_TRUE(spinUntil([&] { return asked.wait_for(0s) == std::future_status::ready; }, timeLimit(20000)));
    return asked.get();
}

} // namespace

TEST(SingleInstance, ASecondLaunchFindsTheGuardTakenAndRaisesTheFirstOnesPopover)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    TempDir data;
    const QDBusConnection secondBus = bus.connection(QStringLiteral("second"));

    QString reason;
    // With nothing owning the name yet, the ask fails and says why.
    EXPECT_FALSE(askFromAnotherThread(secondBus, reason)) << "nobody runs yet";
    EXPECT_FALSE(reason.isEmpty());

    SingleInstance first(bus.connection(QStringLiteral("first")));
    // The first acquire creates the lock inside the empty temporary folder.
    ASSERT_TRUE(first.acquire(data / "larkfold.lock", reason)) << reason.toStdString();
    int requests = 0;
    QObject::connect(&first, &SingleInstance::showPopoverRequested, [&] { ++requests; });

    SingleInstance second(secondBus);
    reason.clear();
    // Same lock path while first still holds it: acquire fails with this exact user-facing reason.
    EXPECT_FALSE(second.acquire(data / "larkfold.lock", reason));
    EXPECT_EQ(reason, QStringLiteral("Larkfold is already running."));
    EXPECT_TRUE(second.anotherInstanceIsRunning());

    // This time the ask succeeds, and first's signal fires exactly once.
    ASSERT_TRUE(askFromAnotherThread(secondBus, reason)) << reason.toStdString();
    EXPECT_EQ(requests, 1);
}

// Any process may own our bus name; only the lock file says whether Larkfold runs.
TEST(SingleInstance, ABusNameHeldByAnotherProcessOnlyCostsTheService)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    TempDir data;
    QDBusConnection squatter = bus.connection(QStringLiteral("squatter"));
    // squatter owns kBusName before any SingleInstance exists.
    ASSERT_TRUE(squatter.registerService(QString::fromLatin1(SingleInstance::kBusName)));

    LogCapture log;
    SingleInstance first(bus.connection(QStringLiteral("first")));
    QString reason;
    // acquire still succeeds because the lock is free. Only the name is lost.
    ASSERT_TRUE(first.acquire(data / "larkfold.lock", reason)) << reason.toStdString();
    EXPECT_FALSE(first.anotherInstanceIsRunning());
    // The lost name is logged exactly once, and ownership stays with squatter rather than being
    // taken over.
    EXPECT_EQ(log.count(QStringLiteral("The session-bus name io.larkfold.Larkfold is taken by another process"), "App"), 1);
    EXPECT_EQ(squatter.interface()->serviceOwner(QString::fromLatin1(SingleInstance::kBusName)).value(),
              squatter.baseService());
    int requests = 0;
    QObject::connect(&first, &SingleInstance::showPopoverRequested, [&] { ++requests; });

    // The lock still keeps a second launch out.
    const QDBusConnection secondBus = bus.connection(QStringLiteral("second"));
    SingleInstance second(secondBus);
    EXPECT_FALSE(second.acquire(data / "larkfold.lock", reason));
    EXPECT_TRUE(second.anotherInstanceIsRunning());
    // The name belongs to squatter, so the ask fails and first receives no request.
    EXPECT_FALSE(askFromAnotherThread(secondBus, reason));
    EXPECT_EQ(requests, 0);
}

// The lock is the first file of ours: its folder is created private, and the lock is the
// user's alone, also one an older version left open to others.
TEST(SingleInstance, TheLockAndItsFolderAreTheUsersAlone)
{
    TempDir home;
    // With a umask of 022, new folders would be 0755 and files 0644. So the stricter modes checked
    // below must come from acquire itself.
    const mode_t previous = ::umask(022);
    const std::filesystem::path lock = home / "share/Larkfold/larkfold.lock";
    // The second round starts from the modes loosened at the end of the first, so acquire must
    // also tighten an existing folder and lock file.
    for (const char* round : {"created", "left open"}) {
        SCOPED_TRACE(round);
        // A connection that refers to no connected bus: the lock is taken regardless.
        SingleInstance instance(QDBusConnection(QStringLiteral("none")));
        QString reason;
        ASSERT_TRUE(instance.acquire(lock, reason)) << reason.toStdString();
        struct stat folder {}, file {};
        ASSERT_EQ(::stat(lock.parent_path().c_str(), &folder), 0);
        ASSERT_EQ(::stat(lock.c_str(), &file), 0);
        // The 07777 mask keeps the setuid, setgid and sticky bits as well as the permissions, so
        // any extra bit also fails the check.
        EXPECT_EQ(folder.st_mode & 07777, 0700u);
        EXPECT_EQ(file.st_mode & 07777, 0600u);
        ::chmod(lock.parent_path().c_str(), 0755);
        ::chmod(lock.c_str(), 0644);
    }
    ::umask(previous);
}

TEST(SingleInstance, WorksWithoutASessionBus)
{
    TempDir data;
    const QDBusConnection noBus =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/larkfold-no-bus"), QStringLiteral("none"));
    SingleInstance instance(noBus);
    QString reason;
    EXPECT_TRUE(instance.acquire(data / "larkfold.lock", reason)) << reason.toStdString();

    SingleInstance second(noBus);
    // Even without a bus, the lock alone turns a second instance away.
    EXPECT_FALSE(second.acquire(data / "larkfold.lock", reason));
    EXPECT_TRUE(second.anotherInstanceIsRunning());
    // The ask fails and fills in a reason rather than waiting on a bus that is not there.
    EXPECT_FALSE(SingleInstance::askRunningInstanceToShowPopover(reason, noBus));
    EXPECT_FALSE(reason.isEmpty());
}
