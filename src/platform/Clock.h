#pragma once

#include "platform/CancelToken.h"

#include <QDateTime>
#include <QTime>

#include <chrono>

namespace larkfold::platform {

// Wall-clock time, injectable so tests can jump it.
class WallClock {
public:
    virtual ~WallClock() = default;
    virtual QDateTime now() const = 0;
};

class SystemWallClock final : public WallClock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
};

// The computer's own wall clock, for objects given none.
const WallClock& systemWallClock();

// The first moment after `now` at which the local time of day is `time`.
QDateTime nextLocalTimeOfDay(const QDateTime& now, QTime time);

// A clock that keeps counting while the computer sleeps (CLOCK_BOOTTIME), with a sleep
// that a cancel token ends early.
class ContinuousClock {
public:
    using Duration = std::chrono::nanoseconds;
    virtual ~ContinuousClock() = default;
    virtual Duration now() const = 0;
    // Sleeps for `duration` of this clock; returns false when cancelled first.
    virtual bool sleepFor(Duration duration, const CancelToken& cancel) = 0;
};

// The computer's own continuous clock, for objects given none.
ContinuousClock& continuousClock();

} // namespace larkfold::platform
