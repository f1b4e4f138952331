#pragma once

#include "platform/SessionActivitySource.h"

namespace larkfold::platform {

// A session activity source that a test triggers.
class FakeSessionActivitySource final : public SessionActivitySource {
    Q_OBJECT
public:
    using SessionActivitySource::SessionActivitySource;
    void simulateResignActive() { emit sessionDidResignActive(); }
};

} // namespace larkfold::platform
