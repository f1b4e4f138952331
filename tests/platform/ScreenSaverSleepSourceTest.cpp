/*
 * Drives ScreenSaverSleepSource over a private D-Bus session bus. The source is built on a client
 * connection before any screen saver name exists. Other connections then claim the freedesktop and
 * GNOME screen saver names and send ActiveChanged signals, which the source must turn into
 * screensDidSleep and screensDidWake. Counters and a LogCapture show three things: a repeated
 * state is no new event, a signal from a connection that owns neither name is ignored, and the
 * missing-screen-saver message is logged once.
 */
#include "platform/ScreenSaverSleepSource.h"
#include "support/EventLoop.h"
#include "support/LogCapture.h"
#include "support/PrivateSessionBus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <gtest/gtest.h>

using namespace larkfold::platform;
using larkfold::test::LogCapture;
using larkfold::test::PrivateSessionBus;
using larkfold::test::receivedAllFrom;
using larkfold::test::spinUntil;

namespace {

// Sends ActiveChanged with one boolean from the given connection. A failed ASSERT returns only
// from this helper, so the calling test goes on after it.
void sendActiveChanged(QDBusConnection& connection, const char* path, const char* interface, bool active)
{
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(path), QString::fromLatin1(interface),
                                                     QStringLiteral("ActiveChanged"));
    signal << active;
    ASSERT_TRUE(connection.send(signal));
}

// A round trip on the client's connection: its tracking of the name's owner is in place.
bool seenOnBus(QDBusConnection& client, const char* name)
{
    // Repeats the query until the bus reports the name, because a registration made on another
    // connection is not seen at once.
    return spinUntil([&] { return client.interface()->isServiceRegistered(QString::fromLatin1(name)).value(); });
}

} // namespace

// The screen saver may start after us: the source exists before either name is on the bus.
TEST(ScreenSaverSleepSource, HearsEitherScreenSaverOnceItIsThere)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    LogCapture log;
    QDBusConnection client = bus.connection(QStringLiteral("client"));
    ScreenSaverSleepSource source(client);
    int sleeps = 0;
    int wakes = 0;
    QObject::connect(&source, &ScreenSleepSource::screensDidSleep, [&] { ++sleeps; });
    QObject::connect(&source, &ScreenSleepSource::screensDidWake, [&] { ++wakes; });
    // At start neither name is owned, so the source logs that it found no screen saver.
    EXPECT_TRUE(spinUntil([&] { return log.contains(QStringLiteral("No screen saver on the session bus")); }));

    QDBusConnection saver = bus.connection(QStringLiteral("saver"));
    ASSERT_TRUE(saver.registerService(QString::fromLatin1(ScreenSaverSleepSource::kFreedesktopService)));
    ASSERT_TRUE(seenOnBus(client, ScreenSaverSleepSource::kFreedesktopService));
    const char* freedesktop = ScreenSaverSleepSource::kFreedesktopPath;
    sendActiveChanged(saver, freedesktop, "org.freedesktop.ScreenSaver", true);
    // Signals arrive asynchronously, so each check spins the event loop until the counter moves.
    ASSERT_TRUE(spinUntil([&] { return sleeps == 1; }));
    // Said again, it is no new sleep.
    sendActiveChanged(saver, freedesktop, "org.freedesktop.ScreenSaver", true);
    // Only this false gives a wake. The sleeps count still being 1 afterwards shows the repeated
    // true was dropped.
    sendActiveChanged(saver, freedesktop, "org.freedesktop.ScreenSaver", false);
    ASSERT_TRUE(spinUntil([&] { return wakes == 1; }));
    EXPECT_EQ(sleeps, 1);

    QDBusConnection shell = bus.connection(QStringLiteral("shell"));
    ASSERT_TRUE(shell.registerService(QString::fromLatin1(ScreenSaverSleepSource::kGnomeService)));
    ASSERT_TRUE(seenOnBus(client, ScreenSaverSleepSource::kGnomeService));
    // The GNOME name is heard as well, while the freedesktop name is still owned.
    sendActiveChanged(shell, ScreenSaverSleepSource::kGnomePath, "org.gnome.ScreenSaver", true);
    ASSERT_TRUE(spinUntil([&] { return sleeps == 2; }));

    // The same signal from anyone but the screen saver is nothing.
    QDBusConnection other = bus.connection(QStringLiteral("other"));
    sendActiveChanged(other, freedesktop, "org.freedesktop.ScreenSaver", false);
    // Waits until the client has received everything other sent, so an unchanged wake count means
    // the signal was dropped rather than still on its way.
    ASSERT_TRUE(receivedAllFrom(client, other.baseService()));
    EXPECT_EQ(wakes, 1);
    sendActiveChanged(shell, ScreenSaverSleepSource::kGnomePath, "org.gnome.ScreenSaver", false);
    ASSERT_TRUE(spinUntil([&] { return wakes == 2; }));
    // Counting the shorter prefix also catches any variant of the message: the names appearing
    // later did not log it again.
    EXPECT_EQ(log.count(QStringLiteral("No screen saver")), 1);
}
