#pragma once

#include "platform/ScreenSleepSource.h"

namespace larkfold::platform {

// A screen sleep source that a test triggers.
class FakeScreenSleepSource final : public ScreenSleepSource {
    Q_OBJECT
public:
    using ScreenSleepSource::ScreenSleepSource;
    void simulateSleep() { emit screensDidSleep(); }
    void simulateWake() { emit screensDidWake(); }
};

} // namespace larkfold::platform
