#pragma once

// Which folders a backup may read from and write into, and making the backup folder.

#include "copy/FileOperationError.h"
#include "platform/FileSystem.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace larkfold {

// The source is opened where its links lead: a source reached through a link is still a source.
std::filesystem::path resolvedSource(const std::filesystem::path& source);

class PathRules {
public:
    explicit PathRules(platform::FileSystem& fileSystem) : m_fileSystem(fileSystem) {}

    // Refuses folder pairs that must never be mirrored into each other or into the system:
    // the same folder, one inside the other (also when reached through links or bind mounts),
    // a protected system folder, the home folder, the root, and a source on a pseudo file system
    // such as /proc. Operation validatePath, codes 1100 to 1106; none when the pair is acceptable.
    std::optional<FileOperationError> validatePaths(const std::filesystem::path& source,
                                                    const std::filesystem::path& destination) const;
    // Folders no backup may be written into, with everything below them.
    static const std::vector<std::filesystem::path>& protectedDestinations();
    // Writes a small file into `folder` and removes it again: a real write, which a read-only
    // mount, a full disk or a server that refuses writes fails where a permission check passes.
    // Operation testWrite with the system's cause; none when the write went through.
    std::optional<FileOperationError> testWrite(const std::filesystem::path& folder) const;
    // Creates a missing folder with its missing parents; does nothing when anything exists at the
    // path. On failure the error has operation createDirectory and the system's cause.
    std::optional<FileOperationError> ensureDirectory(const std::filesystem::path& folder) const;

private:
    platform::FileSystem& m_fileSystem;
};

} // namespace larkfold
