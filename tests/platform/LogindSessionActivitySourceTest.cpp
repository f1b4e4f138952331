/*
 * Checks LogindSessionActivitySource against a fake logind on a private bus. The source finds its
 * session by XDG_SESSION_ID, or else by process id. It reacts to Lock and to Active turning false,
 * and logs once when it has no session. FakeLogind exports a manager object and one session
 * object, then takes the logind name. Its helpers send Lock and PropertiesChanged signals as
 * logind would.
 */
#include "platform/LogindSessionActivitySource.h"
#include "support/EventLoop.h"
#include "support/LogCapture.h"
#include "support/PrivateSessionBus.h"

#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

using namespace larkfold::platform;
using larkfold::test::LogCapture;
using larkfold::test::PrivateSessionBus;
using larkfold::test::receivedAllFrom;
using larkfold::test::spinUntil;

namespace {

const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString kSessionThree = QStringLiteral("/org/freedesktop/login1/session/_33");
// The path GetSessionByPID returns for this process; the fake's session object is exported here
// too.
const QString kSessionOfThisProcess = QStringLiteral("/org/freedesktop/login1/session/c1");

// logind's manager: session "3" exists, and this process belongs to session "c1" unless told not to.
class FakeLogindManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    // When false, GetSessionByPID fails even for this process.
    bool knowsThisProcess = true;
    // Counts every lookup, failed or not, so a test can wait for a retry.
    int sessionByProcessLookups = 0;
public slots:
    // Only id "3" is known; any other id, such as the stale "99", gets NoSuchSession, and the
    // source must then fall back to the process lookup.
    QDBusObjectPath GetSession(const QString& id)
    {
        if (id == QStringLiteral("3"))
            return QDBusObjectPath(kSessionThree);
        // With sendErrorReply, Qt sends the error in place of the return value, so the empty path
        // below never reaches the caller.
        sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSuchSession"), QStringLiteral("No such session"));
        return {};
    }
    QDBusObjectPath GetSessionByPID(uint pid)
    {
        ++sessionByProcessLookups;
        if (knowsThisProcess && pid == uint(::getpid()))
            return QDBusObjectPath(kSessionOfThisProcess);
        sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSessionForPID"), QStringLiteral("No session"));
        return {};
    }
};

// The session of this process, for a Get of Active.
class FakeLogindSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
    Q_PROPERTY(bool Active MEMBER active)
public:
    // Read through a Get of Active; a test sets it to false before an invalidation, so that false
    // is the value the source fetches.
    bool active = true;
};

class FakeLogind {
public:
    explicit FakeLogind(QDBusConnection connection, bool knowsThisProcess = true)
        : m_connection(std::move(connection))
    {
        m_manager.knowsThisProcess = knowsThisProcess;
        // The name is taken only after both objects are exported, so any lookup the name's arrival
        // triggers finds them. The && stops at the first failure and leaves m_registered false.
        m_registered = m_connection.registerObject(QStringLiteral("/org/freedesktop/login1"), &m_manager,
                                                   QDBusConnection::ExportAllSlots)
                       && m_connection.registerObject(kSessionOfThisProcess, &m_session,
                                                      QDBusConnection::ExportAllProperties)
                       && m_connection.registerService(kLogind);
    }
    ~FakeLogind() { m_connection.unregisterService(kLogind); }
    bool isRegistered() const { return m_registered; }
    FakeLogindSession& session() { return m_session; }
    int sessionByProcessLookups() const { return m_manager.sessionByProcessLookups; }
    // Dropping the name and taking it again makes logind appear to leave and come back, which
    // prompts the source to look up its session again.
    void restart()
    {
        m_connection.unregisterService(kLogind);
        m_connection.registerService(kLogind);
    }

    void sendLock(const QString& session)
    {
        // ASSERT_TRUE inside a void helper returns only from the helper; the calling test keeps
        // running.
        ASSERT_TRUE(m_connection.send(QDBusMessage::createSignal(session, kSessionInterface, QStringLiteral("Lock"))));
    }
    void sendActive(const QString& session, bool active)
    {
        sendPropertiesChanged(session, {{QStringLiteral("Active"), active}}, {});
    }
    // Active told only as changed: the source then asks the session for it.
    void sendActiveInvalidated(const QString& session)
    {
        sendPropertiesChanged(session, {}, {QStringLiteral("Active")});
    }

private:
    void sendPropertiesChanged(const QString& session, const QVariantMap& changed, const QStringList& invalidated)
    {
        // PropertiesChanged carries the interface name, the changed values and the names of
        // invalidated properties, in that order.
        QDBusMessage signal = QDBusMessage::createSignal(session, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        signal << kSessionInterface << changed << invalidated;
        ASSERT_TRUE(m_connection.send(signal));
    }

    QDBusConnection m_connection;
    FakeLogindManager m_manager;
    FakeLogindSession m_session;
    bool m_registered = false;
};

} // namespace

// logind may come after us: the source exists before the name is on the bus.
TEST(LogindSessionActivitySource, FindsItsSessionByIdElseByProcessOnceLogindIsThere)
{
    struct Case {
        const char* sessionId; // XDG_SESSION_ID; null: unset
        QString expected;
    };
    // An id logind knows, no id, and an id logind rejects; the last two must end at the process's
    // own session.
    const Case cases[] = {
        {"3", kSessionThree},
        {nullptr, kSessionOfThisProcess},
        {"99", kSessionOfThisProcess}, // a stale id
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sessionId ? c.sessionId : "unset");
        if (c.sessionId)
            setenv("XDG_SESSION_ID", c.sessionId, 1);
        else
            unsetenv("XDG_SESSION_ID");
        // A fresh bus for each case, so no name or signal carries over from the previous one.
        PrivateSessionBus bus;
        ASSERT_TRUE(bus.isRunning());
        LogCapture log;
        LogindSessionActivitySource source(bus.connection(QStringLiteral("client")));
        // The source is created before logind holds its name, so it first logs the absence and
        // keeps no session path.
        EXPECT_TRUE(spinUntil([&] { return log.contains(QStringLiteral("systemd-logind is not on the system bus")); }));
        EXPECT_TRUE(source.sessionPath().isEmpty());

        FakeLogind logind(bus.connection(QStringLiteral("logind")));
        ASSERT_TRUE(logind.isRegistered());
        // Taking the name is enough: the source must notice it and finish the lookup without being
        // created again.
        EXPECT_TRUE(spinUntil([&] { return source.sessionPath() == c.expected; }));
    }
    // Cleared so later tests do not inherit the last case's id.
    unsetenv("XDG_SESSION_ID");
}

TEST(LogindSessionActivitySource, ResignsActiveWhenItsSessionLocksOrTurnsInactive)
{
    unsetenv("XDG_SESSION_ID");
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    FakeLogind logind(bus.connection(QStringLiteral("logind")));
    ASSERT_TRUE(logind.isRegistered());
    LogindSessionActivitySource source(bus.connection(QStringLiteral("client")));
    int resigned = 0;
    QObject::connect(&source, &SessionActivitySource::sessionDidResignActive, [&] { ++resigned; });
    // Signals sent before the source knows its session path would not be matched to it, so the
    // test waits for the path first.
    ASSERT_TRUE(spinUntil([&] { return !source.sessionPath().isEmpty(); }));

    logind.sendLock(kSessionOfThisProcess);
    ASSERT_TRUE(spinUntil([&] { return resigned == 1; }));
    logind.sendActive(kSessionOfThisProcess, false);
    ASSERT_TRUE(spinUntil([&] { return resigned == 2; }));
    // Only a change into inactive counts, and only of this session.
    logind.sendActive(kSessionOfThisProcess, false);
    logind.sendActive(kSessionOfThisProcess, true);
    logind.sendActive(kSessionThree, false);
    logind.sendLock(kSessionThree);
    // All four signals above have been handled by this point, so a stray resign would already be
    // counted.
    ASSERT_TRUE(receivedAllFrom(bus.connection(QStringLiteral("client")), QStringLiteral("org.freedesktop.login1")));
    EXPECT_EQ(resigned, 2);
    // The true sent earlier reset the state, so this false is a change again.
    logind.sendActive(kSessionOfThisProcess, false);
    ASSERT_TRUE(spinUntil([&] { return resigned == 3; }));

    // Active must be true first; otherwise the invalidation below would not be a change into
    // inactive.
    logind.sendActive(kSessionOfThisProcess, true);
    logind.session().active = false;
    logind.sendActiveInvalidated(kSessionOfThisProcess);
    ASSERT_TRUE(spinUntil([&] { return resigned == 4; }));
}

TEST(LogindSessionActivitySource, WithoutASessionOfItsOwnItSaysSoOnce)
{
    unsetenv("XDG_SESSION_ID");
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    LogCapture log;
    // false: logind here has no session for this process.
    FakeLogind logind(bus.connection(QStringLiteral("logind")), false);
    ASSERT_TRUE(logind.isRegistered());
    LogindSessionActivitySource source(bus.connection(QStringLiteral("client")));
    ASSERT_TRUE(spinUntil([&] { return log.contains(QStringLiteral("belongs to no login session")); }));

    // logind starting again brings a new lookup, which fails the same way.
    logind.restart();
    // One lookup at start and one after the restart.
    ASSERT_TRUE(spinUntil([&] { return logind.sessionByProcessLookups() == 2; }));
    // The answer to that lookup has come back, and been acted on, once a later one has.
    ASSERT_TRUE(receivedAllFrom(bus.connection(QStringLiteral("client")), QStringLiteral("org.freedesktop.login1")));
    // Two failed lookups, yet the warning appears once.
    EXPECT_EQ(log.count(QStringLiteral("Session locking is not seen")), 1);
    EXPECT_TRUE(source.sessionPath().isEmpty());
}

#include "LogindSessionActivitySourceTest.moc"
