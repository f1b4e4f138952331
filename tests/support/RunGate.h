#pragma once

#include "platform/fakes/FaultInjectingFileSystem.h"
#include "support/EventLoop.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace larkfold::test {

// Runs `action`, on the thread making it, just before the first call of `operation` at which
// `ready()` holds; `ready` is asked before every such call until then. Armed while the returned
// handle lives.
[[nodiscard]] inline std::shared_ptr<void> beforeFirstCallWhen(platform::FaultInjectingFileSystem& fileSystem,
                                                               platform::FileOperation operation,
                                                               std::function<bool()> ready,
                                                               std::function<void()> action)
{
    auto hook = std::make_shared<std::function<void()>>();
    // The copy the fault layer keeps holds the hook weakly: once the handle is gone it does nothing.
    *hook = [&fileSystem, operation, ready = std::move(ready), action = std::move(action),
             self = std::weak_ptr<std::function<void()>>(hook)] {
        const auto armed = self.lock();
        if (!armed)
            return;
        if (ready())
            action();
        else
            fileSystem.beforeNth(operation, 1, [self] {
                if (const auto again = self.lock())
                    (*again)();
            });
    };
    fileSystem.beforeNth(operation, 1, [self = std::weak_ptr<std::function<void()>>(hook)] {
        if (const auto armed = self.lock())
            (*armed)();
    });
    return hook;
}

// Holds the thread that makes a chosen call of the fault layer until the test lets it go, so a
// test acts while a run is under way, at the point it chose, however fast or slow the machine.
class RunGate {
public:
    RunGate() = default;
    RunGate(const RunGate&) = delete;
    RunGate& operator=(const RunGate&) = delete;
    ~RunGate() { release(); }

    // Holds the thread that makes the n-th call of `operation` from now on, before the call.
    void holdAt(platform::FaultInjectingFileSystem& fileSystem, platform::FileOperation operation, int n)
    {
        fileSystem.beforeNth(operation, n, [state = m_state] { hold(*state); });
    }
    // Holds the thread that makes the first call of `operation` at which `ready()` holds.
    void holdWhen(platform::FaultInjectingFileSystem& fileSystem, platform::FileOperation operation,
                  std::function<bool()> ready)
    {
        m_hooks.push_back(beforeFirstCallWhen(fileSystem, operation, std::move(ready),
                                              [state = m_state] { hold(*state); }));
    }

    // Spins the event loop (the run's hops to the main thread go on) until a thread is held.
    bool waitUntilHeld(int timeoutMs = timeLimit(60000))
    {
        return spinUntil(
            [&] {
                std::lock_guard lock(m_state->mutex);
                return m_state->held;
            },
            timeoutMs);
    }

    // Lets the held thread go on, and any that comes to the call later through at once.
    void release()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->released = true;
        m_state->changed.notify_all();
    }

private:
    static constexpr auto kLongestHold = std::chrono::minutes(2);

    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false;
        bool released = false;
    };

    static void hold(State& state)
    {
        std::unique_lock lock(state.mutex);
        state.held = true;
        state.changed.notify_all();
        // Bounded, so a test that fails before releasing does not hang the run for ever.
        state.changed.wait_for(lock, timeLimit(kLongestHold), [&] { return state.released; });
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::vector<std::shared_ptr<void>> m_hooks;
};

} // namespace larkfold::test
