/*
 * Answers volume questions for a path on Linux. Total and free space come from statvfs, and a
 * volume identity comes from the device number that stat reports. Whether the path is on a network
 * file system is decided by the type of the mount that holds it, found in the table that the given
 * MountSource lists. systemVolumeInfo hands out one shared instance built on the system mount
 * source.
 */
#include "platform/linux/LinuxVolumeInfo.h"

#include "platform/MountSource.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <system_error>

namespace larkfold::platform {

// Only a reference is kept, so the MountSource must outlive this object.
LinuxVolumeInfo::LinuxVolumeInfo(const MountSource& mounts) : m_mounts(mounts) {}

std::optional<VolumeSpace> LinuxVolumeInfo::space(const std::filesystem::path& path) const
{
    struct statvfs info{};
    if (::statvfs(path.c_str(), &info) != 0)
        return std::nullopt;
    // Block counts times the fragment size give bytes: 1000 blocks of 4096 bytes give 4096000.
    // f_bavail is the space open to unprivileged users, so free can be less than what root sees.
    return VolumeSpace{static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize,
                       static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize};
}

std::optional<VolumeId> LinuxVolumeInfo::identity(const std::filesystem::path& path) const
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return static_cast<VolumeId>(st.st_dev);
}

bool LinuxVolumeInfo::isNetwork(const std::filesystem::path& path) const
{
    // Symbolic links resolved, so a link into a network share counts as the share.
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    // A path that cannot be resolved counts as local.
    if (error)
        return false;
    const auto mounts = m_mounts.mounts();
    const MountEntry* mount = findMountHolding(mounts, resolved.native(),
                                               [](const MountEntry& entry) -> std::string_view { return entry.mountPoint; });
    return mount && isNetworkFileSystemType(mount->fileSystemType);
}

VolumeInfo& systemVolumeInfo()
{
    // Built on first use and shared by every caller.
    static LinuxVolumeInfo info(systemMountSource());
    return info;
}

} // namespace larkfold::platform
