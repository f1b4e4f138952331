#pragma once

// What a run is told of the file systems mounted inside its source. A drive unmounted from a folder
// below the source leaves that folder empty: its files are out of reach, not deleted, and their
// part of the backup must stay.

#include <filesystem>
#include <string>
#include <vector>

namespace larkfold::platform {
class MountSource;
} // namespace larkfold::platform

namespace larkfold {

struct SourceMounts {
    // The mount table, read before and after the scan; none: mounts are not looked at.
    const platform::MountSource* table = nullptr;
    // Folders below the source (absolute) that held a mounted file system at an earlier run.
    std::vector<std::filesystem::path> known;
};

// The folders below `root` that a file system is mounted on, relative to it, sorted.
std::vector<std::string> mountPointsBelow(const platform::MountSource& table, const std::filesystem::path& root);

// Of the mount points remembered (`known`) or seen before the scan, those not mounted after it
// (relative, sorted); `all` gets every one of both, which the next run is to know of until
// archival has seen what the backup holds.
std::vector<std::string> unmountedSince(const std::filesystem::path& root,
                                        const std::vector<std::filesystem::path>& known,
                                        std::vector<std::string> before, const std::vector<std::string>& after,
                                        std::vector<std::string>& all);

} // namespace larkfold
