/*
 * Works out what kind of file system holds a folder or a path: which removable-drive format it
 * uses, whether its driver empties folders it renames, and whether it is one of the kernel's
 * pseudo file systems. driveFormatOf tries the mount table's type name first. For a fuseblk mount
 * it next tries udev's record of the block device, then the boot sector of the mount source. Each
 * step gives `other` when it cannot tell, which hands the decision to the next step.
 * pseudoFileSystemName matches the statfs type against a table and reads the mount table only to
 * tell devtmpfs from tmpfs.
 */
#include "platform/FileSystemKind.h"

#include "platform/FileDescriptor.h"
#include "platform/MountSource.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

namespace larkfold::platform {
namespace {

// Pairs a statfs type value with the name returned for it.
struct PseudoType {
    unsigned long magic;
    const char* name;
};

// Not all of these are named in every kernel header.
constexpr unsigned long kConfigfsMagic = 0x62656570;
constexpr unsigned long kMqueueMagic = 0x19800202;
constexpr unsigned long kFuseControlMagic = 0x65735543;

constexpr std::array kPseudoTypes{
    PseudoType{PROC_SUPER_MAGIC, "proc"},
    PseudoType{SYSFS_MAGIC, "sysfs"},
    PseudoType{CGROUP_SUPER_MAGIC, "cgroup"},
    PseudoType{CGROUP2_SUPER_MAGIC, "cgroup2"},
    PseudoType{DEBUGFS_MAGIC, "debugfs"},
    PseudoType{TRACEFS_MAGIC, "tracefs"},
    PseudoType{SECURITYFS_MAGIC, "securityfs"},
    PseudoType{PSTOREFS_MAGIC, "pstore"},
    PseudoType{BPF_FS_MAGIC, "bpf"},
    PseudoType{kConfigfsMagic, "configfs"},
    PseudoType{DEVPTS_SUPER_MAGIC, "devpts"},
    PseudoType{kMqueueMagic, "mqueue"},
    PseudoType{EFIVARFS_MAGIC, "efivarfs"},
    PseudoType{SELINUX_MAGIC, "selinuxfs"},
    PseudoType{kFuseControlMagic, "fusectl"},
    PseudoType{BINFMTFS_MAGIC, "binfmt_misc"},
    PseudoType{NSFS_MAGIC, "nsfs"},
};

// Several names may map to one format.
struct FormatName {
    std::string_view name;
    DriveFormat format;
};

// Kernel drivers' types, FUSE drivers' subtypes and udev's ID_FS_TYPE values.
constexpr std::array kFormatNames{
    FormatName{"vfat", DriveFormat::fat},      FormatName{"msdos", DriveFormat::fat},
    FormatName{"fat", DriveFormat::fat},       FormatName{"fusefat", DriveFormat::fat},
    FormatName{"exfat", DriveFormat::exfat},   FormatName{"ntfs", DriveFormat::ntfs},
    FormatName{"ntfs3", DriveFormat::ntfs},    FormatName{"ntfs-3g", DriveFormat::ntfs},
    FormatName{"lowntfs-3g", DriveFormat::ntfs},
};

constexpr std::size_t kBootSectorBytes = 512;

DriveFormat formatNamed(std::string_view name)
{
    // The comparison is exact and case-sensitive. Any unknown name, including an empty one, gives
    // `other`.
    for (const FormatName& known : kFormatNames) {
        if (known.name == name)
            return known.format;
    }
    return DriveFormat::other;
}

bool holdsText(std::span<const std::byte> bytes, std::size_t offset, std::string_view text)
{
    // Returns false, without reading, when the span is too short. For example, 8 bytes of text at
    // offset 3 need at least 11 bytes.
    return bytes.size() >= offset + text.size() && std::memcmp(bytes.data() + offset, text.data(), text.size()) == 0;
}

// What udev found on the block device numbered `device` ("E:ID_FS_TYPE=exfat"); readable by
// every user, where the device node itself is not.
DriveFormat udevFormat(std::uint64_t device, const std::filesystem::path& udevFolder)
{
    // The file is named "b<major>:<minor>", so device 8:1 gives "b8:1". When the file cannot be
    // opened, the loop reads nothing and the result is `other`.
    std::ifstream in(udevFolder / ("b" + std::to_string(major(device)) + ":" + std::to_string(minor(device))));
    constexpr std::string_view key = "E:ID_FS_TYPE=";
    // The first ID_FS_TYPE line decides the result, and its value goes through the same name
    // table.
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(key))
            return formatNamed(std::string_view(line).substr(key.size()));
    }
    return DriveFormat::other;
}

// The boot sector of the block device or image file at `source`; nothing else there is opened.
DriveFormat bootSectorFormat(const std::string& source)
{
    struct stat st {};
    // Sources that are not absolute paths, and anything that is neither a block device nor a
    // regular file, are refused before any open.
    if (!source.starts_with('/') || ::stat(source.c_str(), &st) != 0 || !(S_ISBLK(st.st_mode) || S_ISREG(st.st_mode)))
        return DriveFormat::other;
    const Descriptor file(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat opened {};
    // The device and inode must match the earlier stat, so an item swapped in between the stat and
    // the open is refused.
    if (!file.isOpen() || ::fstat(file.fd(), &opened) != 0 || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev)
        return DriveFormat::other;
    std::array<std::byte, kBootSectorBytes> sector{};
    ssize_t got;
    do
        got = ::pread(file.fd(), sector.data(), sector.size(), 0);
    while (got < 0 && errno == EINTR);
    // A read interrupted by a signal is retried. A short read or an error gives `other`.
    if (got != ssize_t(sector.size()))
        return DriveFormat::other;
    return driveFormatOfBootSector(sector);
}

} // namespace

DriveFormat driveFormatForType(std::string_view fileSystemType)
{
    // The FUSE prefix is stripped, so "fuseblk.ntfs-3g" becomes "ntfs-3g" and then ntfs. A plain
    // "fuse" has no dot, misses the table and gives `other`.
    for (const std::string_view fuse : {"fuse.", "fuseblk."}) {
        if (fileSystemType.starts_with(fuse))
            return formatNamed(fileSystemType.substr(fuse.size()));
    }
    return formatNamed(fileSystemType);
}

DriveFormat driveFormatOfBootSector(std::span<const std::byte> sector)
{
    // exFAT and NTFS are recognised by their name alone, while FAT must also end the sector with
    // the signature.
    if (holdsText(sector, 3, "EXFAT   "))
        return DriveFormat::exfat;
    if (holdsText(sector, 3, "NTFS    "))
        return DriveFormat::ntfs;
    // FAT12 and FAT16 name themselves at 54, FAT32 at 82; the signature ends the sector.
    if (sector.size() >= kBootSectorBytes && sector[510] == std::byte{0x55} && sector[511] == std::byte{0xAA}
        && (holdsText(sector, 54, "FAT1") || holdsText(sector, 82, "FAT32   ")))
        return DriveFormat::fat;
    return DriveFormat::other;
}

DriveFormat driveFormatOf(const Directory& dir, const MountSource& mounts, const std::filesystem::path& udevFolder)
{
    // The mount table is read anew on each call, and `mount` points into this local copy.
    const std::vector<MountEntry> table = mounts.mounts();
    const MountEntry* mount = mountOfFolder(table, dir);
    if (!mount)
        return DriveFormat::other;
    if (const DriveFormat format = driveFormatForType(mount->fileSystemType); format != DriveFormat::other)
        return format;
    // A kernel type that is not in the table is final. Only untyped FUSE mounts go on to be
    // probed.
    if (mount->fileSystemType != "fuse" && mount->fileSystemType != "fuseblk")
        return DriveFormat::other;
    // The files of a "fuseblk" mount carry its block device's number.
    if (mount->fileSystemType == "fuseblk") {
        if (const DriveFormat format = udevFormat(mount->device, udevFolder); format != DriveFormat::other)
            return format;
    }
    return bootSectorFormat(mount->source);
}

bool renameEmptiesFolders(const Directory& dir, const MountSource& mounts)
{
    const std::vector<MountEntry> table = mounts.mounts();
    const MountEntry* mount = mountOfFolder(table, dir);
    // Only the exact type "fuse.fusefat" counts. A folder with no matching mount gives false.
    return mount && mount->fileSystemType == "fuse.fusefat";
}

std::optional<std::string> pseudoFileSystemName(const std::filesystem::path& path)
{
    return pseudoFileSystemName(path, systemMountSource());
}

std::optional<std::string> pseudoFileSystemName(const std::filesystem::path& path, const MountSource& mounts)
{
    struct statfs info {};
    int rc;
    do
        rc = ::statfs(path.c_str(), &info);
    while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return std::nullopt;
    const auto type = static_cast<unsigned long>(info.f_type);
    for (const PseudoType& pseudo : kPseudoTypes) {
        if (pseudo.magic == type)
            return std::string(pseudo.name);
    }
    // Apart from tmpfs, a type that is not in the table is taken to hold ordinary files.
    if (type != TMPFS_MAGIC)
        return std::nullopt;
    std::error_code error;
    // The canonical path resolves symlinks and "..", so it can be compared with mount point
    // strings. A failure gives none.
    const std::filesystem::path canonical = std::filesystem::canonical(path, error);
    if (error)
        return std::nullopt;
    const auto table = mounts.mounts();
    const MountEntry* holder =
        findMountHolding(table, canonical.native(), [](const MountEntry& mount) -> std::string_view { return mount.mountPoint; });
    // A tmpfs type is reported as "devtmpfs" only when its holding mount says so. A plain tmpfs
    // gives none.
    if (holder && holder->fileSystemType == "devtmpfs")
        return holder->fileSystemType;
    return std::nullopt;
}

} // namespace larkfold::platform
