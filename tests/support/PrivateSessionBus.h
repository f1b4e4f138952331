#pragma once

#include "support/TimeLimit.h"

#include <QDBusConnection>
#include <QProcess>
#include <QString>

namespace larkfold::test {

// A private dbus-daemon for one test: never the machine's bus. Start it before anything in the
// process first uses QDBusConnection::sessionBus() when the code under test uses the session bus.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();

    bool isRunning() const { return !m_address.isEmpty(); }
    const QString& address() const { return m_address; }
    // A connection of the test's own to the private bus (for fake services).
    QDBusConnection connection(const QString& name) const;
    // Points DBUS_SESSION_BUS_ADDRESS at this bus.
    void exportAsSessionBus() const;

private:
    QProcess m_daemon;
    QString m_address;
};

// Returns once every message sent between `receiver` and `sender` (a unique or well-known name)
// before the call has arrived, either way, and what it queued for this process's main thread has
// run: the bus keeps the order of one connection's messages, so a ping and its answer come after
// them. The ping is answered by the sender's D-Bus library, not its event loop. False when no
// answer came.
bool receivedAllFrom(const QDBusConnection& receiver, const QString& sender, int timeoutMs = timeLimit(15000));

} // namespace larkfold::test
