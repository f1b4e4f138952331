#pragma once

#include "copy/ExclusionFilter.h"
#include "store/BackupError.h"
#include "store/BackupPair.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>

// Where a pair's backup and the trash go, whether a destination can be reached and has room: the
// rules the engine runs by, which windows and setup checks ask too without holding an engine.
namespace larkfold {

namespace platform {
class Directory;
class MountSource;
class VolumeInfo;
} // namespace platform

// Whether a backup can be written at `destination` (or a source read): the one reachability
// rule of the program, deciding by the folder's bookmark (platform::isFolderReachable). Any thread.
bool isDestinationAvailable(const std::filesystem::path& destination, const std::optional<QByteArray>& bookmark,
                            const platform::MountSource& mounts);
// Both paths are on one known volume.
bool isSameVolume(const std::filesystem::path& a, const std::filesystem::path& b, const platform::VolumeInfo& volumes);
// Room a destination must keep free beyond what a run will copy.
inline constexpr std::int64_t kFreeSpaceMarginBytes = 524288000;
// The free-space rule of a run with `available` bytes free: room for `need` bytes (what goes
// to another volume; 0 when nothing does or the volume is the source's) plus the margin, and
// always the margin. None when there is enough.
std::optional<BackupError> spaceShortfall(std::int64_t available, std::int64_t need);
// Logs one line when the network share holding `destination` is mounted more than once.
void logDuplicateMounts(const std::filesystem::path& destination, const platform::MountSource& mounts);

ExclusionFilter exclusionFilter(const BackupPair& pair);
// "Larkfold" in the destination (the destination itself when it is so named), then the pair's folder.
std::filesystem::path backupFolder(const std::filesystem::path& destination, const QString& pairName);
// ".Larkfold-Trash" in the destination, shared by its pairs.
std::filesystem::path trashFolder(const std::filesystem::path& destination);
// Bytes of the files below `folder`, hidden items left out and no link below it followed;
// none when it does not exist or cannot be read.
std::optional<std::int64_t> directorySize(const std::filesystem::path& folder);
// The same of a folder already open: a link at its path is never measured through.
std::optional<std::int64_t> directorySize(const platform::Directory& folder);

} // namespace larkfold
