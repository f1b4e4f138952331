/*
 * Follows this login session through systemd-logind on D-Bus and emits sessionDidResignActive when
 * the session locks or its Active property turns false. A BusNameWatch on logind drives
 * everything: each appearance starts a lookup by XDG_SESSION_ID, falling back to the process id. A
 * found path gets session and properties proxies, whose Lock and PropertiesChanged signals are
 * wired in. m_lookup numbers the lookups so that replies to an older one are dropped. m_active
 * remembers the last Active value, so a false reported twice emits only once.
 */
#include "platform/linux/LogindSessionActivitySource.h"

#include "platform/BusNameWatch.h"
#include "platform/DBusCall.h"
#include "platform/PlatformLog.h"

#include "org_freedesktop_dbus_properties_interface.h"
#include "org_freedesktop_login1_manager_interface.h"
#include "org_freedesktop_login1_session_interface.h"

#include <QDBusObjectPath>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <unistd.h>

namespace larkfold::platform {
namespace {

const QString kActiveProperty = QStringLiteral("Active");

} // namespace

LogindSessionActivitySource::LogindSessionActivitySource(const QDBusConnection& connection, QObject* parent)
    : SessionActivitySource(parent)
    , m_connection(connection)
    , m_logind(new BusNameWatch(connection, QString::fromLatin1(kServiceName), this))
    , m_manager(std::make_unique<OrgFreedesktopLogin1ManagerInterface>(
          QString::fromLatin1(kServiceName), QString::fromLatin1(kManagerPath), connection))
{
    // The lookup starts from presenceChanged, not from the constructor.
    connect(m_logind, &BusNameWatch::presenceChanged, this, &LogindSessionActivitySource::logindPresenceChanged);
}

LogindSessionActivitySource::~LogindSessionActivitySource() = default;

QString LogindSessionActivitySource::sessionPath() const
{
    return m_session ? m_session->path() : QString();
}

void LogindSessionActivitySource::logindPresenceChanged(bool present)
{
    ++m_lookup; // answers to an earlier lookup no longer count
    // Dropping the proxies cuts their signals, so a departed logind's session no longer reaches
    // this object. m_active goes back to unknown, so the next false from a new session emits.
    m_session.reset();
    m_sessionProperties.reset();
    m_active.reset();
    if (present)
        findSession();
    else
        logOnce(QStringLiteral("systemd-logind is not on the system bus"));
}

void LogindSessionActivitySource::findSession()
{
    const QString id = qEnvironmentVariable("XDG_SESSION_ID");
    if (id.isEmpty()) {
        findSessionByProcess();
        return;
    }
    // The lookup number is captured when the call is sent and compared when the reply arrives.
    whenFinished(m_manager->GetSession(id), this, [this, lookup = m_lookup](const QDBusPendingCall& call) {
        if (lookup != m_lookup)
            return;
        const QDBusPendingReply<QDBusObjectPath> reply = call;
        if (reply.isError())
            findSessionByProcess(); // a stale XDG_SESSION_ID; the process may still belong to one
        else
            watchSession(reply.value().path());
    });
}

void LogindSessionActivitySource::findSessionByProcess()
{
    whenFinished(m_manager->GetSessionByPID(uint(::getpid())), this, [this, lookup = m_lookup](const QDBusPendingCall& call) {
        if (lookup != m_lookup)
            return;
        const QDBusPendingReply<QDBusObjectPath> reply = call;
        // Without a session nothing is watched, and the source never resigns until logind
        // reappears.
        if (reply.isError())
            logOnce(QStringLiteral("this process belongs to no login session (%1)").arg(reply.error().message()));
        else
            watchSession(reply.value().path());
    });
}

void LogindSessionActivitySource::watchSession(const QString& path)
{
    const QString service = QString::fromLatin1(kServiceName);
    m_session = std::make_unique<OrgFreedesktopLogin1SessionInterface>(service, path, m_connection);
    m_sessionProperties = std::make_unique<OrgFreedesktopDBusPropertiesInterface>(service, path, m_connection);
    // Lock resigns at once, whatever Active says.
    connect(m_session.get(), &OrgFreedesktopLogin1SessionInterface::Lock, this,
            &LogindSessionActivitySource::sessionDidResignActive);
    connect(m_sessionProperties.get(), &OrgFreedesktopDBusPropertiesInterface::PropertiesChanged, this,
            &LogindSessionActivitySource::sessionPropertiesChanged);
}

void LogindSessionActivitySource::sessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                                           const QStringList& invalidated)
{
    // PropertiesChanged arrives for every interface on the session object; only the session
    // interface carries Active.
    if (interface != QString::fromLatin1(OrgFreedesktopLogin1SessionInterface::staticInterfaceName()))
        return;
    // A new value given in the signal is used as it is, with no further call.
    if (const auto value = changed.constFind(kActiveProperty); value != changed.constEnd()) {
        activeChanged(value->toBool());
        return;
    }
    if (!invalidated.contains(kActiveProperty) || !m_sessionProperties)
        return;
    // Told only that it changed: ask for the new value.
    whenFinished(m_sessionProperties->Get(interface, kActiveProperty), this, [this](const QDBusPendingCall& call) {
        const QDBusPendingReply<QDBusVariant> reply = call;
        if (!reply.isError())
            activeChanged(reply.value().variant().toBool());
    });
}

void LogindSessionActivitySource::activeChanged(bool active)
{
    // Unknown or true followed by false resigns. False followed by false does not, so a repeated
    // report emits once. True never emits; it only re-arms the next false.
    const bool resigned = !active && m_active != false;
    m_active = active;
    if (resigned)
        emit sessionDidResignActive();
}

void LogindSessionActivitySource::logOnce(const QString& message)
{
    // Only the first failure is logged for the object's whole life, even across logind leaving and
    // coming back.
    if (m_logged)
        return;
    m_logged = true;
    qCInfo(lcPlatformApp).noquote() << "Session locking is not seen:" << message;
}

} // namespace larkfold::platform
