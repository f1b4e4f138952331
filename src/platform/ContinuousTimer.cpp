/*
 * Timers that fire when the continuous clock reaches a deadline. The system timer arms a timerfd
 * on CLOCK_BOOTTIME at an absolute time, and a QSocketNotifier hands its expiry to the event loop.
 * The fakes follow a FakeContinuousClock: the set keeps guarded pointers to the timers its factory
 * made, and when it is advanced it moves the clock to each due deadline in turn and polls the
 * timers, so they fire in deadline order.
 */
#include "platform/ContinuousTimer.h"

#include "platform/Log.h"

#include <QSocketNotifier>

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace larkfold::platform {

BootTimeTimer::BootTimeTimer(QObject* parent) : ContinuousTimer(parent)
{
    // On failure m_fd stays negative and every later call returns at once, so this timer never
    // fires.
    m_fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd < 0) {
        qCCritical(lcApp).noquote() << QStringLiteral("Could not create the schedule's timer: %1")
                                           .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        // Reading the expirations stops the notifier from reporting the same one again; clearing
        // m_active first makes fired() come once per startAt.
        drain();
        if (!m_active)
            return;
        m_active = false;
        emit fired();
    });
}

BootTimeTimer::~BootTimeTimer()
{
    // The notifier goes before the descriptor is closed, so it never watches a closed descriptor.
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

void BootTimeTimer::startAt(ContinuousClock::Duration deadline)
{
    if (m_fd < 0)
        return;
    // Clears an expiry left from an earlier deadline so it cannot fire for this one.
    drain();
    // A deadline of zero would disarm the timer; anything past is due at once.
    const auto nanoseconds = std::max<std::int64_t>(deadline.count(), 1);
    itimerspec spec{};
    // A deadline of 2.5 s gives tv_sec 2 and tv_nsec 500000000; as an absolute time, anything
    // already past expires at once.
    spec.it_value.tv_sec = time_t(nanoseconds / 1'000'000'000);
    spec.it_value.tv_nsec = long(nanoseconds % 1'000'000'000);
    m_active = ::timerfd_settime(m_fd, TFD_TIMER_ABSTIME, &spec, nullptr) == 0;
}

void BootTimeTimer::stop()
{
    if (m_fd < 0)
        return;
    const itimerspec disarmed{};
    ::timerfd_settime(m_fd, 0, &disarmed, nullptr);
    drain();
    m_active = false;
}

void BootTimeTimer::drain()
{
    std::uint64_t expirations = 0;
    while (::read(m_fd, &expirations, sizeof expirations) > 0) {
    }
}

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
    // Drops timers already destroyed, so the list does not grow with every timer made.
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
    // Steps the clock from one due deadline to the next so each timer sees the clock at its own
    // deadline, and timers started by a firing within the span fire too: timers at 3 s and 7 s,
    // advanced by 10 s from 0, fire at 3 and 7, then the clock goes on to 10.
    while (const auto due = nextDeadline()) {
        if (*due > target)
            break;
        if (*due > m_clock.now())
            m_clock.advance(*due - m_clock.now());
        fireDue();
    }
    if (target > m_clock.now())
        m_clock.advance(target - m_clock.now());
}

void FakeContinuousTimers::jump(ContinuousClock::Duration by)
{
    // Unlike advance, the clock moves the whole way first, then every overdue timer fires with the
    // clock already past its deadline.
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
