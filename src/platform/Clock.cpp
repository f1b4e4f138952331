/*
 * Implements the clocks declared in Clock.h: the computer's wall clock, a continuous clock read
 * from CLOCK_BOOTTIME whose sleep wakes in slices of at most one second, and fakes for tests whose
 * state sits behind a mutex. The fake continuous clock counts its sleepers and numbers each
 * advance, so advance() can wait until every sleeper has looked at the new time.
 */
#include "platform/Clock.h"

#include <ctime>

namespace larkfold::platform {
namespace {

// Sleeps are cut into slices so time spent suspended (which steady_clock does not count) is noticed.
constexpr auto kSleepSlice = std::chrono::seconds(1);

} // namespace

const WallClock& systemWallClock()
{
    static const SystemWallClock system;
    return system;
}

// Works in local time; a time of day already reached today, or reached exactly now, moves to
// tomorrow: at 14:00, 09:00 gives 09:00 of the next day and 14:00 gives 14:00 of the next day.
QDateTime nextLocalTimeOfDay(const QDateTime& now, QTime time)
{
    const QDateTime local = now.toLocalTime();
    QDateTime candidate(local.date(), time, Qt::LocalTime);
    if (candidate <= local)
        candidate = QDateTime(local.date().addDays(1), time, Qt::LocalTime);
    return candidate;
}

ContinuousClock::Duration BootTimeClock::now() const
{
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

bool BootTimeClock::sleepFor(Duration duration, const CancelToken& cancel)
{
    const Duration deadline = now() + duration;
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    while (!cancel.isCancelled()) {
        const Duration left = deadline - now();
        if (left <= Duration::zero())
            return true;
        const auto slice = std::min<Duration>(left, kSleepSlice);
        // The predicate never holds, so the wait ends only when the slice runs out or a stop is
        // requested; the loop then reads the clock again, so time spent suspended is counted.
        wake.wait_for(lock, cancel.stopToken(), slice, [] { return false; });
    }
    return false;
}

ContinuousClock& continuousClock()
{
    static BootTimeClock clock;
    return clock;
}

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
    // Starting from the current generation means only an advance made after this call wakes the
    // sleeper, and lookAtTheTime lowers m_behind once per generation, which is what advance()
    // waits for.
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
    // Every thread asleep right now must report. With two sleepers, one whose deadline has passed
    // leaves sleepFor and the other goes back to sleep; each lowers m_behind once, so it reaches 0
    // and advance returns.
    m_behind = m_sleepers;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_behind <= 0; });
}

int FakeContinuousClock::sleeperCount() const
{
    std::lock_guard lock(m_mutex);
    return m_sleepers;
}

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
