/*
 * Checks SessionIdleTime, which asks Mutter's IdleMonitor for the idle time first and freedesktop
 * ScreenSaver second. It asks the X11 screen saver extension only when the session type is x11,
 * and reports nullopt when nothing answers. Fake services are exported on a private bus through a
 * "services" connection, while the object under test uses its own "client" connection. Queries run
 * on worker threads so the main thread stays free to serve the fakes.
 */
#include "platform/IdleTime.h"
#include "platform/linux/SessionIdleTime.h"
#include "support/EventLoop.h"
#include "support/PrivateSessionBus.h"
#include "support/PrivateXServer.h"
#include "support/TempTree.h"

#include <QDBusConnection>
#include <QObject>

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

using namespace larkfold::platform;
using larkfold::test::PrivateSessionBus;
using larkfold::test::PrivateXServer;
using larkfold::test::spinUntil;
using namespace std::chrono_literals;

namespace {

class FakeMutterIdleMonitor : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Mutter.IdleMonitor")
public:
    // Value the fake returns; the slot name is the D-Bus method name because slots are exported
    // with ExportAllSlots.
    qulonglong idleMs = 0;
public slots:
    // Qt maps qulonglong to a 64-bit unsigned D-Bus reply, whereas the ScreenSaver fake replies
    // with a 32-bit uint.
    qulonglong GetIdletime() { return idleMs; }
};

class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    uint idleMs = 0;
public slots:
    uint GetSessionIdleTime() { return idleMs; }
};

// The fake services answer on the main thread, so the query runs on a worker, as in a copy run.
std::optional<IdleTime::Duration> queryOffMainThread(IdleTime& idle)
{
    auto result = std::async(std::launch::async, [&] { return idle.sessionIdleTime(); });
    // The main thread keeps looping until the worker's future is ready, so the fakes can reply; a
    // false result means the query did not finish in time.
    EXPECT_TRUE(spinUntil([&] { return result.wait_for(0s) == std::future_status::ready; }));
    return result.get();
}

// Keeps X11 out of the D-Bus cases.
class NoDisplay {
public:
    // DISPLAY is not restored afterwards.
    NoDisplay() { unsetenv("DISPLAY"); }
};

} // namespace

TEST(SessionIdleTime, AsksMutterThenScreenSaverAndReportsUnknownWhenNoneAnswers)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    NoDisplay noDisplay;
    QDBusConnection services = bus.connection(QStringLiteral("services"));
    FakeMutterIdleMonitor mutter;
    // Distinct values (130000 against 4000) show which service answered.
    mutter.idleMs = 130000;
    FakeScreenSaver screenSaver;
    screenSaver.idleMs = 4000;
    ASSERT_TRUE(services.registerObject(QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"), &mutter,
                                        QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(services.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &screenSaver,
                                        QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(services.registerService(QStringLiteral("org.gnome.Mutter.IdleMonitor")));
    ASSERT_TRUE(services.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));

    SessionIdleTime idle(bus.connection(QStringLiteral("client")));
    EXPECT_EQ(queryOffMainThread(idle), IdleTime::Duration(130000));

    // With Mutter gone, 4000 proves the ScreenSaver is asked next.
    services.unregisterService(QStringLiteral("org.gnome.Mutter.IdleMonitor"));
    EXPECT_EQ(queryOffMainThread(idle), IdleTime::Duration(4000));

    services.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
    // With both services gone and no display, the idle time is unknown.
    EXPECT_EQ(queryOffMainThread(idle), std::nullopt);
}

TEST(SessionIdleTime, WithoutBusOrDisplayTheIdleTimeIsUnknown)
{
    NoDisplay noDisplay;
    // A connection under a name never connected reaches no bus.
    SessionIdleTime idle(QDBusConnection(QStringLiteral("never-connected")));
    EXPECT_EQ(idle.sessionIdleTime(), std::nullopt);
}

TEST(SessionIdleTime, FallsBackToTheX11ScreenSaverExtensionOnlyInX11Sessions)
{
    if (!PrivateXServer::isAvailable())
        GTEST_SKIP() << "Xvfb is not installed";
    PrivateXServer server(64, 64);
    ASSERT_TRUE(server.isRunning());
    server.exportAsDisplay();
    // Session type x11 is what allows the X11 fallback.
    setenv("XDG_SESSION_TYPE", "x11", 1);

    SessionIdleTime x11(QDBusConnection(QStringLiteral("never-connected")));
    // Only presence is checked, since the server's idle time varies.
    EXPECT_TRUE(x11.sessionIdleTime().has_value());

    // Under Wayland the X server sees only X clients' input, so it is not asked.
    setenv("XDG_SESSION_TYPE", "wayland", 1);
    SessionIdleTime wayland(QDBusConnection(QStringLiteral("never-connected")));
    EXPECT_EQ(wayland.sessionIdleTime(), std::nullopt);

    // Both variables are cleared so later tests see neither the test display nor a session type.
    unsetenv("DISPLAY");
    unsetenv("XDG_SESSION_TYPE");
}

#include "IdleTimeTest.moc"
