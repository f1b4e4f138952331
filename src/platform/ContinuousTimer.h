#pragma once

#include "platform/Clock.h"

#include <QObject>

#include <functional>
#include <memory>

namespace larkfold::platform {

// A one-shot alarm on the continuous clock's timeline: a deadline that passed while the computer
// slept fires right after wake, where a QTimer would still wait out the time asleep.
class ContinuousTimer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Fires `fired()` once, on this object's thread, when continuousClock() reaches `deadline`;
    // replaces any earlier deadline.
    virtual void startAt(ContinuousClock::Duration deadline) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

signals:
    void fired();
};

// Makes the timers that follow one clock, for objects that need several or make them later.
using ContinuousTimerFactory = std::function<std::unique_ptr<ContinuousTimer>()>;

// A timer of this computer's continuous clock.
std::unique_ptr<ContinuousTimer> makeSystemTimer();

} // namespace larkfold::platform
