/*
 * A wall clock for tests that stays at the time it was given until it is set or advanced, and can
 * be read from any thread.
 */
#pragma once

#include "platform/Clock.h"

#include <mutex>

namespace larkfold::platform {

class FakeWallClock final : public WallClock {
public:
    explicit FakeWallClock(QDateTime start) : m_now(std::move(start)) {}
    QDateTime now() const override;
    void set(QDateTime to);
    void advance(qint64 seconds);

private:
    mutable std::mutex m_mutex;
    QDateTime m_now;
};

} // namespace larkfold::platform
