#pragma once

#include "platform/IdleTime.h"

#include <atomic>
#include <mutex>

namespace larkfold::platform {

// A settable idle time for tests; counts the queries it answers.
class FakeIdleTime final : public IdleTime {
public:
    explicit FakeIdleTime(std::optional<Duration> idle = std::nullopt) { set(idle); }
    std::optional<Duration> sessionIdleTime() override;
    void set(std::optional<Duration> idle);
    int queryCount() const { return m_queries.load(); }

private:
    std::mutex m_mutex;
    std::optional<Duration> m_idle;
    std::atomic<int> m_queries{0};
};

} // namespace larkfold::platform
