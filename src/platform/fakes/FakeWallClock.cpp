/*
 * A wall time guarded by a mutex. advance adds whole seconds through QDateTime::addSecs, and a
 * negative count moves the time back.
 */
#include "platform/fakes/FakeWallClock.h"

namespace larkfold::platform {

QDateTime FakeWallClock::now() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

void FakeWallClock::set(QDateTime to)
{
    std::lock_guard lock(m_mutex);
    m_now = std::move(to);
}

void FakeWallClock::advance(qint64 seconds)
{
    std::lock_guard lock(m_mutex);
    m_now = m_now.addSecs(seconds);
}

} // namespace larkfold::platform
