/*
 * Runs the latest scheduled action after a quiet spell. Each schedule records its time, drops
 * times older than the burst window, and picks the short or long delay from how many remain. It
 * then restarts the single timer, whose firing calls the stored action.
 */
#include "engine/Debouncer.h"

#include "platform/MainThread.h"

#include <QObject>

#include <chrono>

namespace larkfold {

namespace {

// Fractional seconds become the clock's duration, truncated toward zero; for example, 0.5 gives
// half a second.
platform::ContinuousClock::Duration fromSeconds(double seconds)
{
    return std::chrono::duration_cast<platform::ContinuousClock::Duration>(std::chrono::duration<double>(seconds));
}

} // namespace

Debouncer::Debouncer(Settings settings, platform::ContinuousClock& clock,
                     std::unique_ptr<platform::ContinuousTimer> timer)
    : m_settings(settings), m_clock(clock), m_timer(std::move(timer))
{
    QObject::connect(m_timer.get(), &platform::ContinuousTimer::fired, m_timer.get(), [this] {
        // A copy, so the action may schedule or cancel again while it runs.
        if (auto action = m_action)
            action();
    });
}

void Debouncer::schedule(std::function<void()> action)
{
    platform::requireMainThread("Debouncer::schedule");
    const auto now = m_clock.now();
    m_eventTimestamps.push_back(now);
    // A request exactly one window old still counts.
    const auto windowStart = now - fromSeconds(m_settings.burstWindowSeconds);
    std::erase_if(m_eventTimestamps, [&](platform::ContinuousClock::Duration t) { return t < windowStart; });
    // The count includes this request. With the default settings, the 500th request within five
    // seconds still waits 2 seconds, and the 501st waits 10.
    const bool inBurst = m_eventTimestamps.size() > static_cast<std::size_t>(m_settings.burstThreshold);
    const double delay = inBurst ? m_settings.burstDelaySeconds : m_settings.defaultDelaySeconds;
    m_action = std::move(action);
    m_timer->startAt(now + fromSeconds(delay));
}

void Debouncer::cancel()
{
    platform::requireMainThread("Debouncer::cancel");
    // The timer is stopped before the action is cleared, so no firing in between finds the action
    // gone.
    m_timer->stop();
    m_action = nullptr;
}

} // namespace larkfold
