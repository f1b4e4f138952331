#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace larkfold::platform {

class Directory;
class MountSource;
struct MountEntry;

// The on-disk format of the drives people carry between computers, whose limits are the
// format's own whichever driver serves it: what times and names it can hold.
enum class DriveFormat : std::uint8_t {
    other, // anything else, or not known
    fat,
    exfat,
    ntfs,
};

// The format a mount table's type names (kernel drivers, and FUSE drivers that give a subtype:
// "fuse.fusefat", "fuseblk.ntfs-3g"); `other` for a plain "fuse" or "fuseblk".
DriveFormat driveFormatForType(std::string_view fileSystemType);
// The format the first 512 bytes of a volume announce.
DriveFormat driveFormatOfBootSector(std::span<const std::byte> firstSector);
// The format of the file system holding the open folder `dir`: by its mount's type, else, for a
// FUSE driver that names none (mount.exfat-fuse), by what udev's database in `udevFolder` says of
// its device, else by the boot sector of the device or image it was mounted from, where readable.
DriveFormat driveFormatOf(const Directory& dir, const MountSource& mounts,
                          const std::filesystem::path& udevFolder = "/run/udev/data");

// Whether the driver of the file system holding the open folder `dir` loses what a folder holds
// when it renames the folder: fusefat leaves the renamed folder empty, what it held orphaned on the
// drive, and loses a folder renamed to another letter case of its name whole.
bool renameEmptiesFolders(const Directory& dir, const MountSource& mounts);

// The name of the pseudo file system holding `path` (proc, sysfs, devtmpfs, cgroup2, debugfs,
// tracefs and the like): the kernel's views of itself, whose files report sizes that mean nothing
// and can be read without end. None for a file system of files, or when `path` cannot be looked at.
std::optional<std::string> pseudoFileSystemName(const std::filesystem::path& path);
// The same, telling devtmpfs from tmpfs (statfs gives both the same type) by `mounts`.
std::optional<std::string> pseudoFileSystemName(const std::filesystem::path& path, const MountSource& mounts);

} // namespace larkfold::platform
