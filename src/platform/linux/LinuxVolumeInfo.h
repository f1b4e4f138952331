#pragma once

#include "platform/VolumeInfo.h"

namespace larkfold::platform {

class MountSource;

// statvfs and stat for space and identity, the mount table for the network flag.
class LinuxVolumeInfo final : public VolumeInfo {
public:
    explicit LinuxVolumeInfo(const MountSource& mounts);
    std::optional<VolumeSpace> space(const std::filesystem::path& path) const override;
    std::optional<VolumeId> identity(const std::filesystem::path& path) const override;
    bool isNetwork(const std::filesystem::path& path) const override;

private:
    const MountSource& m_mounts;
};

} // namespace larkfold::platform
