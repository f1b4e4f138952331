/*
 * Keeps a time that tests drive, under one mutex, and hands each advance over to the sleepers.
 * Each advance bumps a generation count and waits until every thread already asleep has looked at
 * the new time, so advance returns only once any wakeups have happened.
 */
#include "platform/fakes/FakeContinuousClock.h"

namespace larkfold::platform {

ContinuousClock::Duration FakeContinuousClock::now() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

bool FakeContinuousClock::sleepFor(Duration duration, const CancelToken& cancel)
{
    std::unique_lock lock(m_mutex);
    const Duration deadline = m_now + duration;
    ++m_sleepers;
    m_changed.notify_all();
    // A sleeper starts with the current generation as seen, so an advance made before it arrived
    // never waits on it.
    std::uint64_t seen = m_generation;
    const auto lookAtTheTime = [&] {
        if (seen == m_generation)
            return;
        seen = m_generation;
        --m_behind;
        m_changed.notify_all();
    };
    while (m_now < deadline && !cancel.isCancelled()) {
        m_changed.wait(lock, cancel.stopToken(), [&] { return seen != m_generation; });
        lookAtTheTime();
    }
    --m_sleepers;
    return m_now >= deadline;
}

void FakeContinuousClock::advance(Duration by)
{
    std::unique_lock lock(m_mutex);
    m_now += by;
    ++m_generation;
    m_behind = m_sleepers;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_behind <= 0; });
}

int FakeContinuousClock::sleeperCount() const
{
    std::lock_guard lock(m_mutex);
    return m_sleepers;
}

} // namespace larkfold::platform
