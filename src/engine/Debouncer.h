#pragma once

#include "platform/Clock.h"
#include "platform/ContinuousTimer.h"

#include <deque>
#include <functional>
#include <memory>

namespace larkfold {

// Runs an action once changes have paused: `defaultDelay` after the last request, or `burstDelay`
// while more than `burstThreshold` requests fell within the last `burstWindow`. Main thread only;
// a call from another thread stops the process.
class Debouncer {
public:
    struct Settings {
        double defaultDelaySeconds = 2.0;
        double burstDelaySeconds = 10.0;
        int burstThreshold = 500;
        double burstWindowSeconds = 5.0;
    };

    // Counts the requests on `clock` and waits on `timer`, which follows it.
    Debouncer(Settings settings, platform::ContinuousClock& clock, std::unique_ptr<platform::ContinuousTimer> timer);
    Debouncer(const Debouncer&) = delete;
    Debouncer& operator=(const Debouncer&) = delete;

    // Restarts the wait and makes `action` the one to run when it ends.
    void schedule(std::function<void()> action);
    // Drops the pending action. Requests already counted still count toward a burst.
    void cancel();
    // Whether an action waits to run.
    bool isPending() const { return m_timer->isActive(); }

private:
    const Settings m_settings;
    platform::ContinuousClock& m_clock;
    std::unique_ptr<platform::ContinuousTimer> m_timer;
    std::function<void()> m_action;
    // Times of the requests within the window, oldest first.
    std::deque<platform::ContinuousClock::Duration> m_eventTimestamps;
};

} // namespace larkfold
