#pragma once

#include "platform/Clock.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace larkfold::platform {

// A clock that moves only when a test advances it; sleepers on any thread wake as it passes their deadline.
class FakeContinuousClock final : public ContinuousClock {
public:
    Duration now() const override;
    bool sleepFor(Duration duration, const CancelToken& cancel) override;
    // Returns once every thread asleep on the clock has seen the new time: each has either woken
    // (and left sleepFor) or gone back to sleep, so a test can tell at once that nothing woke.
    void advance(Duration by);
    // Number of threads currently blocked in sleepFor.
    int sleeperCount() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable_any m_changed;
    Duration m_now{0};
    int m_sleepers = 0;
    // Moves on at each advance; `m_behind` sleepers have not yet seen the latest.
    std::uint64_t m_generation = 0;
    int m_behind = 0;
};

} // namespace larkfold::platform
