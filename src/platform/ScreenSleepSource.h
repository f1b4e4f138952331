#pragma once

#include <QObject>

#include <memory>

namespace larkfold::platform {

// Tells when the screens go to sleep and when they wake.
class ScreenSleepSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void screensDidSleep();
    void screensDidWake();
};

// The session's own, from its screen saver on the session bus.
std::unique_ptr<ScreenSleepSource> makeSystemScreenSleepSource();

} // namespace larkfold::platform
