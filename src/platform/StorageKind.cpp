/*
 * Classifies the storage under a folder: storageKindOf finds the folder's mount in the current
 * mount table, then storageKindFor decides from that mount's file-system type and its drive's
 * rotation answer.
 */
#include "platform/StorageKind.h"

#include "platform/Drives.h"
#include "platform/FileDescriptor.h"
#include "platform/MountSource.h"

#include <vector>

namespace larkfold::platform {

StorageKind storageKindFor(std::string_view fileSystemType, std::optional<bool> rotational)
{
    // The type wins over rotation: FUSE is network and tmpfs is memory whatever the drive says;
    // with no rotation answer the kind stays unknown.
    if (isNetworkFileSystemType(fileSystemType) || fileSystemType == "fuse" || fileSystemType.starts_with("fuse."))
        return StorageKind::network;
    if (fileSystemType == "tmpfs" || fileSystemType == "ramfs")
        return StorageKind::memory;
    if (!rotational)
        return StorageKind::unknown;
    return *rotational ? StorageKind::rotational : StorageKind::solidState;
}

StorageKind storageKindOf(const Directory& dir, const MountSource& mounts, const std::filesystem::path& sysfsFolder)
{
    const std::vector<MountEntry> table = mounts.mounts();
    const MountEntry* mount = mountOfFolder(table, dir);
    if (!mount)
        return StorageKind::unknown;
    return storageKindFor(mount->fileSystemType, isRotationalDrive(*mount, sysfsFolder));
}

} // namespace larkfold::platform
