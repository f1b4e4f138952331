#pragma once

#include "platform/NetworkSource.h"

namespace larkfold::platform {

// A network source that a test triggers.
class FakeNetworkSource final : public NetworkSource {
    Q_OBJECT
public:
    using NetworkSource::NetworkSource;
    void simulateUsable() { emit networkBecameUsable(); }
};

} // namespace larkfold::platform
