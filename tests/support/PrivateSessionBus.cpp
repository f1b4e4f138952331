/*
 * Runs a dbus-daemon child in session mode, kept in the foreground and printing its address on
 * standard output, and treats that address as its only sign of life: an empty address means the
 * bus cannot be used. Connections and the exported environment variable both point at that
 * address, and the destructor stops the daemon, killing it if it lingers.
 */
#include "support/PrivateSessionBus.h"

#include "support/EventLoop.h"

#include <QDBusMessage>
#include <QDBusPendingCall>

#include <cstdlib>

namespace larkfold::test {

PrivateSessionBus::PrivateSessionBus()
{
    m_daemon.setProgram(QStringLiteral("dbus-daemon"));
    m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                           QStringLiteral("--print-address=1")});
    m_daemon.start();
    if (!m_daemon.waitForStarted(timeLimit(5000)))
        return;
    // Waits until a whole address line is there or the daemon has exited; in the latter case
    // readLine gives nothing and isRunning is false.
    while (m_daemon.state() == QProcess::Running && !m_daemon.canReadLine())
        m_daemon.waitForReadyRead(timeLimit(5000));
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

PrivateSessionBus::~PrivateSessionBus()
{
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(timeLimit(2000)))
            m_daemon.kill();
        m_daemon.waitForFinished(timeLimit(2000));
    }
}

QDBusConnection PrivateSessionBus::connection(const QString& name) const
{
    // Qt keeps connections by name for the process: a name of an earlier bus would give its dead connection.
    return QDBusConnection::connectToBus(m_address, name + u'@' + m_address);
}

void PrivateSessionBus::exportAsSessionBus() const
{
    setenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8().constData(), 1);
}

bool receivedAllFrom(const QDBusConnection& receiver, const QString& sender, int timeoutMs)
{
    const QDBusPendingCall ping = receiver.asyncCall(QDBusMessage::createMethodCall(
        sender, QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
    // A timeout, or an error reply such as for a name nobody owns, gives false.
    if (!spinUntil([&] { return ping.isFinished(); }, timeoutMs) || ping.isError())
        return false;
    // The earlier messages were handed to the main thread before the answer came.
    QCoreApplication::processEvents();
    return true;
}

} // namespace larkfold::test
