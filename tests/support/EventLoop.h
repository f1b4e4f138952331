#pragma once

#include "support/TimeLimit.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

#include <functional>

namespace larkfold::test {

// Runs the event loop until `done` holds or `timeoutMs` passes; returns whether it held.
inline bool spinUntil(const std::function<bool()>& done, int timeoutMs = timeLimit(5000))
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Runs the event loop until a Qt timer due `ms` from now has fired. Qt fires its timers in the order
// they fall due, so every precise timer due earlier has fired by then, however slow the machine.
inline bool spinPastTimersDueWithin(int ms, int timeoutMs = timeLimit(60000))
{
    QTimer sentinel;
    sentinel.setSingleShot(true);
    sentinel.setTimerType(Qt::PreciseTimer);
    bool fired = false;
    QObject::connect(&sentinel, &QTimer::timeout, [&] { fired = true; });
    sentinel.start(ms);
    return spinUntil([&] { return fired; }, timeoutMs);
}

// Runs the event loop for `ms` milliseconds, for waits on something no clock of the test's runs:
// say at its use why.
inline void spinFor(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

} // namespace larkfold::test
