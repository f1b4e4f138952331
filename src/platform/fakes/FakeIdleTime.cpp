/*
 * Answers idle time from a mutex-guarded value that tests set, and counts each query atomically
 * outside the lock.
 */
#include "platform/fakes/FakeIdleTime.h"

namespace larkfold::platform {

std::optional<IdleTime::Duration> FakeIdleTime::sessionIdleTime()
{
    ++m_queries;
    std::lock_guard lock(m_mutex);
    return m_idle;
}

void FakeIdleTime::set(std::optional<Duration> idle)
{
    std::lock_guard lock(m_mutex);
    m_idle = idle;
}

} // namespace larkfold::platform
