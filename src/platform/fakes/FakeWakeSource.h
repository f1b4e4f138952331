#pragma once

#include "platform/WakeSource.h"

namespace larkfold::platform {

// A wake source that a test triggers.
class FakeWakeSource final : public WakeSource {
    Q_OBJECT
public:
    using WakeSource::WakeSource;
    void simulateWake() { emit woke(); }
};

} // namespace larkfold::platform
