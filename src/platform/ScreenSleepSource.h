#pragma once

#include <QObject>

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

} // namespace larkfold::platform
