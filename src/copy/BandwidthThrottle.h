#pragma once

#include "platform/CancelToken.h"
#include "platform/Clock.h"
#include "platform/IdleTime.h"
#include "store/AppConfig.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace larkfold {

// The bandwidth mode the copy loops follow, as its raw position (0 auto, 1 quiet, 2 full); any
// other value behaves as full. The coordinator keeps the live one and writes it on the main thread;
// copy loops read it on theirs, so a relaxed atomic byte is enough. Auto until it is set.
class BandwidthMode {
public:
    BandwidthMode() = default;
    explicit BandwidthMode(AppConfig::BandwidthMode mode) { set(mode); }

    void set(AppConfig::BandwidthMode mode) { setRaw(static_cast<std::uint8_t>(mode)); }
    void setRaw(std::uint8_t raw) { m_raw.store(raw, std::memory_order_relaxed); }
    std::uint8_t raw() const { return m_raw.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint8_t> m_raw{0};
};

// The pauses a copy loop takes so the computer stays responsive: by the bandwidth mode, and in
// auto by whether the user is at the computer. One made without a mode never pauses. Copies share
// the mode, so a change reaches runs already under way. Any thread.
class BandwidthThrottle {
public:
    BandwidthThrottle() = default;
    // Reads `mode` before each decision, asks `idle` in auto and sleeps on `clock`.
    BandwidthThrottle(std::shared_ptr<const BandwidthMode> mode, platform::IdleTime& idle,
                      platform::ContinuousClock& clock);

    // The user counts as idle after 120 s without input; an unknown idle time counts as active.
    bool isUserIdle() const;
    // Whether the copies are slowed now: quiet, or auto while the user is active.
    bool isThrottling() const;

    // The pause before a file the copy loop is about to copy: 10 ms in auto while the user is
    // active, 30 ms in quiet, none otherwise.
    std::chrono::nanoseconds pauseBeforeFile() const;
    // Sleeps for pauseBeforeFile(); a cancel ends the sleep early, without an error.
    void beforeFile(const platform::CancelToken& cancel) const;

    // The pause after each chunk of a streamed copy: 2 ms in auto while the user is active and in
    // quiet, none otherwise.
    std::chrono::nanoseconds pauseAfterChunk() const;
    // Blocks the thread for pauseAfterChunk().
    void afterChunk() const;

private:
    std::uint8_t mode() const;

    std::shared_ptr<const BandwidthMode> m_mode;
    platform::IdleTime* m_idle = nullptr;
    platform::ContinuousClock* m_clock = nullptr;
};

} // namespace larkfold
