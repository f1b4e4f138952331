#pragma once

#include "platform/MountSource.h"

#include <filesystem>

namespace larkfold::platform {

// Reads a mountinfo file (the process's own, /proc/self/mountinfo, unless told otherwise).
class ProcMountSource final : public MountSource {
public:
    explicit ProcMountSource(std::filesystem::path file = "/proc/self/mountinfo");
    std::vector<MountEntry> mounts() const override;

private:
    std::filesystem::path m_file;
};

} // namespace larkfold::platform
