/*
 * Reads CLOCK_BOOTTIME, which keeps counting while the machine is suspended, and sleeps against
 * it. The sleep is cut into waits of at most a second, so after a resume the deadline is seen
 * within a second, not after a full wait on a clock that skipped the suspend.
 */
#include "platform/linux/BootTimeClock.h"

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <mutex>

namespace larkfold::platform {
namespace {

// Sleeps are cut into slices so time spent suspended (which steady_clock does not count) is noticed.
constexpr auto kSleepSlice = std::chrono::seconds(1);

} // namespace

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
        // The predicate is always false, so the wait ends early only when the cancel token's stop
        // is requested. Otherwise it times out after the slice, and the loop measures the time
        // left again.
        wake.wait_for(lock, cancel.stopToken(), slice, [] { return false; });
    }
    return false;
}

ContinuousClock& continuousClock()
{
    static BootTimeClock clock;
    return clock;
}

} // namespace larkfold::platform
