/*
 * Emits woke when logind's manager sends PrepareForSleep(false), which follows a resume; the true
 * sent before sleeping is ignored. makeSystemWakeSource builds one on the system bus.
 */
#include "platform/linux/LogindWakeSource.h"

#include "org_freedesktop_login1_manager_interface.h"

namespace larkfold::platform {

LogindWakeSource::LogindWakeSource(const QDBusConnection& connection, QObject* parent)
    : WakeSource(parent)
    , m_manager(std::make_unique<OrgFreedesktopLogin1ManagerInterface>(
          QString::fromLatin1(kServiceName), QString::fromLatin1(kObjectPath), connection))
{
    connect(m_manager.get(), &OrgFreedesktopLogin1ManagerInterface::PrepareForSleep, this, [this](bool start) {
        if (!start)
            emit woke();
    });
}

LogindWakeSource::~LogindWakeSource() = default;

std::unique_ptr<WakeSource> makeSystemWakeSource()
{
    return std::make_unique<LogindWakeSource>();
}

} // namespace larkfold::platform
