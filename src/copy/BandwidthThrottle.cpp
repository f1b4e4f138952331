/*
 * Turns the shared bandwidth mode and the user's idle time into pauses for the copy loops. Each
 * decision reads the mode again from the shared BandwidthMode, so a change made on another thread
 * applies to the next file or chunk. Only auto asks the idle time.
 */
#include "copy/BandwidthThrottle.h"

#include <thread>

namespace larkfold {

namespace {

// The modes as raw bytes, compared with BandwidthMode::raw() as they stand.
constexpr auto kModeAuto = static_cast<std::uint8_t>(AppConfig::BandwidthMode::automatic);
constexpr auto kModeQuiet = static_cast<std::uint8_t>(AppConfig::BandwidthMode::quiet);
constexpr auto kModeFull = static_cast<std::uint8_t>(AppConfig::BandwidthMode::full);

constexpr auto kIdleThreshold = std::chrono::seconds(120);
constexpr auto kActivePauseBeforeFile = std::chrono::milliseconds(10);
constexpr auto kQuietPauseBeforeFile = std::chrono::milliseconds(30);
constexpr auto kPauseAfterChunk = std::chrono::milliseconds(2);

} // namespace

BandwidthThrottle::BandwidthThrottle(std::shared_ptr<const BandwidthMode> mode, platform::IdleTime& idle,
                                     platform::ContinuousClock& clock)
    : m_mode(std::move(mode)), m_idle(&idle), m_clock(&clock)
{
}

std::uint8_t BandwidthThrottle::mode() const
{
    // Without a shared mode the throttle acts as full and never pauses, so beforeFile never
    // reaches the unset clock.
    return m_mode ? m_mode->raw() : kModeFull;
}

bool BandwidthThrottle::isUserIdle() const
{
    if (!m_idle)
        return false;
    const auto idleFor = m_idle->sessionIdleTime();
    return idleFor && *idleFor >= kIdleThreshold;
}

bool BandwidthThrottle::isThrottling() const
{
    const std::uint8_t current = mode();
    return current == kModeAuto ? !isUserIdle() : current == kModeQuiet;
}

std::chrono::nanoseconds BandwidthThrottle::pauseBeforeFile() const
{
    if (mode() == kModeQuiet)
        return kQuietPauseBeforeFile;
    // Full, unknown raw values, and auto with an idle user get no pause: for example auto after
    // 150 s idle gives 0.
    if (mode() != kModeAuto || isUserIdle())
        return {};
    // The coordinator may have switched to quiet while the idle time was asked.
    return mode() == kModeQuiet ? kQuietPauseBeforeFile : kActivePauseBeforeFile;
}

void BandwidthThrottle::beforeFile(const platform::CancelToken& cancel) const
{
    const auto pause = pauseBeforeFile();
    // A cancel already set skips the sleep.
    if (pause > std::chrono::nanoseconds::zero() && !cancel.isCancelled())
        m_clock->sleepFor(pause, cancel);
}

std::chrono::nanoseconds BandwidthThrottle::pauseAfterChunk() const
{
    const std::uint8_t current = mode();
    if (current == kModeQuiet || (current == kModeAuto && !isUserIdle()))
        return kPauseAfterChunk;
    return {};
}

void BandwidthThrottle::afterChunk() const
{
    const auto pause = pauseAfterChunk();
    // Sleeps on the thread itself, not on the clock, so a cancel does not cut these 2 ms short.
    if (pause > std::chrono::nanoseconds::zero())
        std::this_thread::sleep_for(pause);
}

} // namespace larkfold
