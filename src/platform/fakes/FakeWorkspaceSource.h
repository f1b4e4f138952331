#pragma once

#include "platform/WorkspaceSource.h"

namespace larkfold::platform {

// A workspace source that a test triggers.
class FakeWorkspaceSource final : public WorkspaceSource {
    Q_OBJECT
public:
    using WorkspaceSource::WorkspaceSource;
    void simulateSwitch() { emit activeWorkspaceChanged(); }
};

} // namespace larkfold::platform
