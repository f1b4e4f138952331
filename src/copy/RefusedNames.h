#pragma once

// Names the formats of carried drives refuse, and what a run says of a copy that failed on one.

#include "copy/FileOperationError.h"
#include "platform/FileSystem.h"
#include "platform/FileSystemKind.h"

#include <QString>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace larkfold {

// What a backup drive refuses of names: what its format refuses and, where the driver it is
// mounted with takes no name beyond ASCII (fusefat), every such name.
struct NameRefusals {
    platform::DriveFormat format = platform::DriveFormat::other;
    bool onlyAscii = false;

    NameRefusals() = default;
    // A drive known by its format alone.
    NameRefusals(platform::DriveFormat format, bool onlyAscii = false) : format(format), onlyAscii(onlyAscii) {}

    // Asks the drive holding `folder`, of format `format`, whether it makes a file whose name
    // goes beyond ASCII where it makes one whose name does not; both are removed again.
    static NameRefusals probe(platform::FileSystem& fileSystem, const platform::Directory& folder,
                              platform::DriveFormat format);
};

// Why a drive of `format` does not take `name` (one component of a path), in the user's words;
// none when the format has nothing against it. FAT, exFAT and NTFS refuse names that are not
// UTF-8 text, control characters (tab and newline among them) and " * / : < > ? \ |; NTFS as
// desktops mount it (ntfs-3g with windows_names) also a name that ends in a dot or a space, and
// the old device names (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, with any extension).
std::optional<QString> whyFormatRefuses(platform::DriveFormat format, std::string_view name);
// The same of a drive: its format's reason, else, where it takes only ASCII, that.
std::optional<QString> whyDriveRefuses(const NameRefusals& drive, std::string_view name);

// Whether `errorNumber` is what a drive answers for a name it does not take: ENOENT from
// exfat-fuse, EPERM from fusefat, EINVAL from the kernel's drivers and ntfs-3g, EILSEQ.
bool isNameRefusalAnswer(int errorNumber);

// `error`, the failure of writing `relative` below the backup folder, unless it is what a drive
// answers for a name it does not take (ENOENT from exfat-fuse, EPERM from fusefat, EINVAL from
// the kernel's drivers and ntfs-3g, EILSEQ) and a component of `relative` is one that `drive`
// refuses: then 1020, which names that component and says why, for the same url and operation.
FileOperationError explainRefusedName(FileOperationError error, const NameRefusals& drive, std::string_view relative);

// 1020 for an item named `name` (one component) that `drive` refuses; the url is `url`.
FileOperationError refusedNameError(const NameRefusals& drive, std::string_view name, std::filesystem::path url,
                                    Operation operation);

// The part of `relative` up to and including its first component that `drive` refuses ("a/q?"
// of "a/q?/b.txt"); none when it refuses none.
std::optional<std::string_view> refusedPartOf(const NameRefusals& drive, std::string_view relative);

// 1020 for a folder whose name `drive` refuses (`folder`, a relative path ending in that name),
// said once for all the `files` it holds, none of which can be backed up; the url is `url`.
FileOperationError refusedFolderError(const NameRefusals& drive, std::string_view folder, std::size_t files,
                                      std::filesystem::path url);

} // namespace larkfold
