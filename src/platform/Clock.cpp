#include "platform/Clock.h"

namespace larkfold::platform {

const WallClock& systemWallClock()
{
    static const SystemWallClock system;
    return system;
}

QDateTime nextLocalTimeOfDay(const QDateTime& now, QTime time)
{
    const QDateTime local = now.toLocalTime();
    QDateTime candidate(local.date(), time, Qt::LocalTime);
    if (candidate <= local)
        candidate = QDateTime(local.date().addDays(1), time, Qt::LocalTime);
    return candidate;
}

} // namespace larkfold::platform
