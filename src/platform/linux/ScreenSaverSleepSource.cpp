/*
 * Turns ActiveChanged signals from two D-Bus screen saver interfaces into screensDidSleep and
 * screensDidWake. It logs once when neither service's bus name is present. Both interfaces feed
 * the one activeChanged handler, which keeps the last state so that repeats are dropped. Both name
 * watches feed presenceAnswered.
 */
#include "platform/linux/ScreenSaverSleepSource.h"

#include "platform/BusNameWatch.h"
#include "platform/PlatformLog.h"

#include "org_freedesktop_screensaver_interface.h"
#include "org_gnome_screensaver_interface.h"

namespace larkfold::platform {

ScreenSaverSleepSource::ScreenSaverSleepSource(const QDBusConnection& connection, QObject* parent)
    : ScreenSleepSource(parent)
    , m_freedesktop(std::make_unique<OrgFreedesktopScreenSaverInterface>(
          QString::fromLatin1(kFreedesktopService), QString::fromLatin1(kFreedesktopPath), connection))
    , m_gnome(std::make_unique<OrgGnomeScreenSaverInterface>(QString::fromLatin1(kGnomeService),
                                                             QString::fromLatin1(kGnomePath), connection))
    , m_freedesktopName(new BusNameWatch(connection, QString::fromLatin1(kFreedesktopService), this))
    , m_gnomeName(new BusNameWatch(connection, QString::fromLatin1(kGnomeService), this))
{
    // Both interfaces share one handler and one m_active, so the same change reported by both
    // emits only once.
    connect(m_freedesktop.get(), &OrgFreedesktopScreenSaverInterface::ActiveChanged, this,
            &ScreenSaverSleepSource::activeChanged);
    connect(m_gnome.get(), &OrgGnomeScreenSaverInterface::ActiveChanged, this, &ScreenSaverSleepSource::activeChanged);
    connect(m_freedesktopName, &BusNameWatch::presenceChanged, this, &ScreenSaverSleepSource::presenceAnswered);
    connect(m_gnomeName, &BusNameWatch::presenceChanged, this, &ScreenSaverSleepSource::presenceAnswered);
}

ScreenSaverSleepSource::~ScreenSaverSleepSource() = default;

void ScreenSaverSleepSource::activeChanged(bool active)
{
    // m_active starts empty, so the very first signal always emits, even ActiveChanged(false),
    // which gives screensDidWake without an earlier sleep.
    if (m_active == active)
        return;
    m_active = active;
    if (active)
        emit screensDidSleep();
    else
        emit screensDidWake();
}

void ScreenSaverSleepSource::presenceAnswered()
{
    // This returns early until neither watch reports its name present. m_absenceLogged then keeps
    // later answers from logging again.
    if (m_absenceLogged || m_freedesktopName->isPresent() != false || m_gnomeName->isPresent() != false)
        return;
    m_absenceLogged = true;
    qCInfo(lcPlatformApp) << "No screen saver on the session bus: the screens going to sleep and waking are not seen";
}

std::unique_ptr<ScreenSleepSource> makeSystemScreenSleepSource()
{
    // Uses the constructor defaults: the session bus and no QObject parent, with the returned
    // pointer owning the object.
    return std::make_unique<ScreenSaverSleepSource>();
}

} // namespace larkfold::platform
