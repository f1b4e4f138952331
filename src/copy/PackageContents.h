#pragma once

// What of a package its copy on the backup drive can hold: a drive that refuses a name inside it,
// or takes two of its names for one, still holds the rest, and the change rule compares only that.

#include "copy/EntryVersion.h"
#include "copy/FileOperationError.h"
#include "copy/NameFolding.h"
#include "copy/RefusedNames.h"
#include "platform/FileSystem.h"
#include "platform/FileSystemKind.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace larkfold {

// An entry of a package that its copy leaves out because the backup drive cannot hold it.
struct UnheldEntry {
    std::string inner;        // its path below the package
    bool isFolder = false;
    std::size_t files = 0;    // a folder's files, at any depth
    // The name in the same folder that the drive takes for this one and holds in its place; empty
    // when the drive refuses the name itself.
    std::string keptInstead;
    bool keptIsFolder = false;
};

// The versions of a package and of its copy, the source's without the entries the copy leaves
// out (`unheld`, in the order a copy meets them): an entry the copy lacks whose name the drive
// refuses, or that the drive takes for another name of the same folder that the copy holds.
struct PackageVersions {
    EntryVersion source;
    EntryVersion copy;
    std::vector<UnheldEntry> unheld;
};

// Walks the package at `relative` below both folders; none when either is not a folder or part
// of either cannot be read.
std::optional<PackageVersions> packageVersions(platform::FileSystem& fileSystem, const platform::Directory& sourceDir,
                                               const platform::Directory& backupDir,
                                               const std::filesystem::path& relative, const NameRefusals& refusals,
                                               const NameFolding& folding);

// Of an entry that a package's copy could not make, whether the copy goes on without it: when the
// drive refuses its name (and nothing stands at it), or finds another spelling already there that
// it takes for it. None when the entry failed for any other reason, which fails the whole copy.
std::optional<UnheldEntry> unheldByDrive(platform::FileSystem& fileSystem, const NameRefusals& refusals,
                                         const NameFolding& folding, const platform::FileSystem::UncopiedEntry& failed);

// What a run says of an entry that the copy of the package at `package` (below the source folder
// `source`) leaves out: 1020 for a name the drive refuses, 1018 for one it takes for another.
FileOperationError unheldEntryError(const std::filesystem::path& source, std::string_view package,
                                    const NameRefusals& refusals, const UnheldEntry& entry);

} // namespace larkfold
