#pragma once

#include "copy/FileOperationError.h"
#include "copy/PathList.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace larkfold {

// A folder whose contents a scan could not list, wholly or in part: nothing below it can be
// known to be missing.
struct UnscannedFolder {
    std::string relativePath; // "" for the scanned folder itself
    FileOperationError error; // operation "scan", url the folder, the system's cause
};

// Whether `relativePath` is one of `folders` or lies below one of them.
bool liesInUnscannedFolder(const std::vector<UnscannedFolder>& folders, std::string_view relativePath);

// One entry of a source scan: a regular file, or a package folder taken whole. Its path is kept
// apart, in the scan's list of paths.
struct SourceEntry {
    // A file's size and modification time as the scan found them; 0 for a package.
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int32_t modifiedNanoseconds = 0;
    bool isPackage = false;
    // A package whose backup copy lacks part of it although nothing in it changed since that copy
    // was made: a backup that did not take it whole left part of it out, and this run fills it in.
    bool catchesUp = false;
    // The backup drive's look-up found an entry at its path (filled in by the change rule). On a
    // drive that takes several spellings of a name for one, maybe under another spelling.
    bool foundInBackup = false;
};

// A folder a scan walked into, with the parts of its status that its copy follows.
struct ScannedFolder {
    std::string relativePath; // bytes, "/" between components, no leading "/"
    std::uint32_t permissions = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::timespec modified{};
    std::timespec changed{}; // st_ctime
};

struct SourceScan {
    std::filesystem::path root; // the source folder as given
    // In the order the walk met them (a folder's entries together): each entry's path, bytes with
    // "/" between components and no leading "/", and beside it the entry.
    PathList paths;
    std::vector<SourceEntry> entries;
    // The folders walked into (not the scanned folder itself nor packages), parents first.
    std::vector<ScannedFolder> folders;
    std::vector<UnscannedFolder> unscannedFolders;
    // Files and folders left out because their names are those of the program's own files in a
    // backup folder (markers, temporaries, resume files), as relative paths.
    std::vector<std::string> reservedNames;
    // Folders not entered because they are the backup folder or its trash (a bind mount, say).
    std::vector<std::string> ownFolders;
    // A cancel stopped the walk: the lists are partial.
    bool cancelled = false;

    std::filesystem::path url(std::size_t index) const { return root / paths[index]; }
};

struct DestinationScan {
    PathList relativePaths; // in the order the walk met them
    std::vector<ScannedFolder> folders; // as in SourceScan
    std::vector<UnscannedFolder> unscannedFolders;
    bool cancelled = false; // the lists are partial
};

} // namespace larkfold
