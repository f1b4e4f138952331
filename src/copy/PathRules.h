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

    // See FileCopier::validatePaths.
    std::optional<FileOperationError> validatePaths(const std::filesystem::path& source,
                                                    const std::filesystem::path& destination) const;
    // Folders no backup may be written into, with everything below them.
    static const std::vector<std::filesystem::path>& protectedDestinations();
    // See FileCopier::testWrite.
    std::optional<FileOperationError> testWrite(const std::filesystem::path& folder) const;
    // See FileCopier::ensureDirectory.
    std::optional<FileOperationError> ensureDirectory(const std::filesystem::path& folder) const;

private:
    platform::FileSystem& m_fileSystem;
};

} // namespace larkfold
