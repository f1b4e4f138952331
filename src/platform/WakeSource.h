#pragma once

#include <QObject>

#include <memory>

namespace larkfold::platform {

// Tells when the computer has woken from sleep (timers of the main loop stood still meanwhile).
class WakeSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void woke();
};

// This computer's own, from logind on the system bus.
std::unique_ptr<WakeSource> makeSystemWakeSource();

} // namespace larkfold::platform
