/*
 * Drives fake timers from a fake continuous clock. The factory makes timers and follows them
 * through QPointers. advance steps the clock to each due deadline in turn and polls every timer
 * after each step, so timers fire in order. jump moves the clock at once and then fires whatever
 * is due.
 */
#include "platform/fakes/FakeContinuousTimers.h"

namespace larkfold::platform {

FakeContinuousTimers::FakeContinuousTimers(FakeContinuousClock& clock) : m_clock(clock) {}

ContinuousTimerFactory FakeContinuousTimers::factory()
{
    return [this] {
        auto timer = std::make_unique<FakeContinuousTimer>(m_clock);
        follow(*timer);
        return timer;
    };
}

void FakeContinuousTimers::follow(FakeContinuousTimer& timer)
{
    // Timers already destroyed drop out here, so the list does not keep growing with dead entries.
    std::erase_if(m_timers, [](const QPointer<FakeContinuousTimer>& t) { return t.isNull(); });
    m_timers.emplace_back(&timer);
}

std::optional<ContinuousClock::Duration> FakeContinuousTimers::nextDeadline() const
{
    std::optional<ContinuousClock::Duration> earliest;
    for (const auto& timer : m_timers)
        if (timer && timer->deadline() && (!earliest || *timer->deadline() < *earliest))
            earliest = timer->deadline();
    return earliest;
}

void FakeContinuousTimers::advance(ContinuousClock::Duration by)
{
    const ContinuousClock::Duration target = m_clock.now() + by;
    while (const auto due = nextDeadline()) {
        if (*due > target)
            break;
        // The clock stops at the earliest deadline, recomputed each round: with deadlines 5 and 8
        // and by 10, it steps to 5, then to 8, then to 10.
        if (*due > m_clock.now())
            m_clock.advance(*due - m_clock.now());
        fireDue();
    }
    if (target > m_clock.now())
        m_clock.advance(target - m_clock.now());
}

void FakeContinuousTimers::jump(ContinuousClock::Duration by)
{
    m_clock.advance(by);
    while (const auto due = nextDeadline()) {
        if (*due > m_clock.now())
            break;
        fireDue();
    }
}

void FakeContinuousTimers::fireDue()
{
    // A copy: a timer's signal may make or destroy timers.
    const auto timers = m_timers;
    for (const auto& timer : timers)
        if (timer)
            timer->poll();
}

} // namespace larkfold::platform
