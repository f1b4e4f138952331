/*
 * Checks LinuxNotifier against a fake notification server on a private session bus. Shows are sent
 * as new notifications with fixed hints, the body's markup is escaped while the summary is not,
 * the server's identity is read back, and each failure is reported once. Every test registers the
 * server on one connection and creates the notifier on another. It then spins the event loop until
 * the asynchronous answers arrive.
 */
#include "platform/LinuxNotifier.h"
#include "support/EventLoop.h"
#include "support/FakeNotificationServer.h"
#include "support/PrivateSessionBus.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace larkfold::platform;
using larkfold::test::FakeNotificationServer;
using larkfold::test::PrivateSessionBus;
using larkfold::test::receivedAllFrom;
using larkfold::test::spinUntil;

TEST(LinuxNotifier, SendsEachNotificationAsANewOneWithIconSoundAndIdentifier)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    // The server has a connection of its own, so the notifier's calls travel across the bus as
    // they would to a separate process.
    FakeNotificationServer server(bus.connection(QStringLiteral("server")));
    ASSERT_TRUE(server.isRegistered());

    // The second argument shows up below as both the app icon and the desktop-entry hint.
    LinuxNotifier notifier(bus.connection(QStringLiteral("client")), QStringLiteral("io.larkfold.Larkfold"));
    int failures = 0;
    notifier.show({QStringLiteral("error-1"), QStringLiteral("Backup Problem"), QStringLiteral("Photos — gone")},
                  [&](const QString&) { ++failures; });
    notifier.show({QStringLiteral("error-2"), QStringLiteral("Backup Problem"), QStringLiteral("Photos — again")},
                  [&](const QString&) { ++failures; });
    // show() only queues the D-Bus calls, so the loop must run before the server has seen them.
    ASSERT_TRUE(spinUntil([&] { return server.calls().size() == 2; }));

    const FakeNotificationServer::Call& first = server.calls()[0];
    EXPECT_EQ(first.appName, QStringLiteral("Larkfold"));
    EXPECT_EQ(first.appIcon, QStringLiteral("io.larkfold.Larkfold"));
    EXPECT_EQ(first.summary, QStringLiteral("Backup Problem"));
    EXPECT_EQ(first.body, QStringLiteral("Photos — gone"));
    EXPECT_TRUE(first.actions.isEmpty());
    // -1 asks the server to use its own default expiry.
    EXPECT_EQ(first.expireTimeout, -1);
    EXPECT_EQ(first.hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("message-new-instant"));
    EXPECT_EQ(first.hints.value(QStringLiteral("x-larkfold-identifier")).toString(), QStringLiteral("error-1"));
    EXPECT_EQ(first.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("io.larkfold.Larkfold"));
    // A replacesId of 0 makes every call a new notification, so the second body does not overwrite
    // the first.
    for (const auto& call : server.calls())
        EXPECT_EQ(call.replacesId, 0u);
    EXPECT_EQ(server.calls()[1].body, QStringLiteral("Photos — again"));
    // Every reply from the server has been handled at this point, so a failure callback arriving
    // late would already be counted.
    ASSERT_TRUE(receivedAllFrom(bus.connection(QStringLiteral("client")), QStringLiteral("org.freedesktop.Notifications")));
    EXPECT_EQ(failures, 0);
}

// A pair's name comes from a folder name that whoever prepared the drive chose.
TEST(LinuxNotifier, BodyMarkupIsSentAsTextAndTheSummaryAsItIs)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    FakeNotificationServer server(bus.connection(QStringLiteral("server")));
    ASSERT_TRUE(server.isRegistered());

    LinuxNotifier notifier(bus.connection(QStringLiteral("client")));
    notifier.show({QStringLiteral("error-1"), QStringLiteral("Backup Trash Using <1 & more>"),
                   QStringLiteral("<b>Docs</b> <a href=\"https://example.invalid\">Click to fix</a> — R&D &amp; \"Q's\"")},
                  {});
    ASSERT_TRUE(spinUntil([&] { return server.calls().size() == 1; }));
    // Each <, > and & is escaped, so the existing "&amp;" becomes "&amp;amp;", while quotes and
    // apostrophes pass through unchanged.
    EXPECT_EQ(server.calls()[0].body,
              QStringLiteral("&lt;b&gt;Docs&lt;/b&gt; &lt;a href=\"https://example.invalid\"&gt;Click to fix&lt;/a&gt; — "
                             "R&amp;D &amp;amp; \"Q's\""));
    // The summary is plain text to the server: escaping it would show the entities.
    EXPECT_EQ(server.calls()[0].summary, QStringLiteral("Backup Trash Using <1 & more>"));
}

TEST(LinuxNotifier, FindsTheNotificationServerOnTheBus)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    FakeNotificationServer server(bus.connection(QStringLiteral("server")));
    ASSERT_TRUE(server.isRegistered());

    LinuxNotifier notifier(bus.connection(QStringLiteral("client")));
    std::optional<NotificationServerCheck> check;
    notifier.checkServer([&](const NotificationServerCheck& answer) { check = answer; });
    ASSERT_TRUE(spinUntil([&] { return check.has_value(); }));
    ASSERT_TRUE(check->server.has_value());
    EXPECT_EQ(check->server->name, QStringLiteral("Fake Notifications"));
    EXPECT_EQ(check->server->vendor, QStringLiteral("Larkfold Tests"));
    EXPECT_EQ(check->server->version, QStringLiteral("1.0"));
    EXPECT_EQ(check->server->specVersion, QStringLiteral("1.2"));
}

TEST(LinuxNotifier, ReportsEachFailureOnceWithoutServerOrBus)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    // Nothing listens at this path, so this connection is expected to be unconnected.
    const QDBusConnection noBus =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/larkfold-no-bus"), QStringLiteral("none"));
    struct Case {
        const char* name;
        QDBusConnection connection;
    };
    // A live bus where no notification server owns the name, and no bus at all; both must fail the
    // same way.
    for (const Case& c : {Case{"bus without server", bus.connection(QStringLiteral("client"))}, Case{"no bus", noBus}}) {
        SCOPED_TRACE(c.name);
        // A second answer would have come by now: before the bus's answer to a later call, or,
        // without a bus, among what is already queued.
        const auto nothingMoreToCome = [&] {
            // Without a bus there is no reply to wait for, so one pass of processEvents delivers
            // whatever is already queued.
            if (!c.connection.isConnected()) {
                QCoreApplication::processEvents();
                return true;
            }
            return receivedAllFrom(c.connection, QStringLiteral("org.freedesktop.DBus"));
        };
        LinuxNotifier notifier(c.connection);
        std::vector<QString> reasons;
        notifier.show({QStringLiteral("backup-1"), QStringLiteral("Backup Complete"), QStringLiteral("x")},
                      [&](const QString& reason) { reasons.push_back(reason); });
        ASSERT_TRUE(spinUntil([&] { return !reasons.empty(); }));
        ASSERT_TRUE(nothingMoreToCome());
        // Exactly one reason: a second report for the same show would fail here.
        ASSERT_EQ(reasons.size(), 1u);
        EXPECT_FALSE(reasons.front().isEmpty());

        std::vector<NotificationServerCheck> checks;
        notifier.checkServer([&](const NotificationServerCheck& check) { checks.push_back(check); });
        // The answer must come through the event loop even when the failure is known at once.
        EXPECT_TRUE(checks.empty()) << "answered inside the call";
        ASSERT_TRUE(spinUntil([&] { return !checks.empty(); }));
        ASSERT_TRUE(nothingMoreToCome());
        ASSERT_EQ(checks.size(), 1u);
        EXPECT_FALSE(checks.front().server.has_value());
        EXPECT_FALSE(checks.front().reason.isEmpty());
    }
}
