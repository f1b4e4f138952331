#pragma once

// The walks of the source and the backup folder a run compares. Both leave out links, marker
// files, what the filter excludes and everything but regular files; package folders are listed
// whole. Folders they cannot read are reported beside the lists. Neither fails.

#include "copy/ExclusionFilter.h"
#include "copy/NameFolding.h"
#include "copy/ScanResults.h"
#include "platform/CancelToken.h"
#include "platform/FileSystem.h"
#include "platform/TreeWalker.h"

#include <filesystem>
#include <functional>

namespace larkfold {

// The source's regular files and packages, with each file's size and modification time. Entries
// with the names of the program's own files are left out and listed in `reservedNames`. Folders
// among `options.foldersToLeaveOut` (the backup folder and its trash) are not entered and are listed
// in `ownFolders`; a cancel ends the walk with partial lists. Without `readStatus` the files' sizes
// and times are left at 0 for the caller to read (the run reads them beside the backup's, on
// several threads). `listed`, where given, is called with the scan so far each time an entry joins
// it. Names the backup's drive (`folding`) takes for one of the program's own are left out and
// listed as reserved.
SourceScan scanSourceTree(const std::filesystem::path& source, const ExclusionFilter& filter,
                          const platform::WalkOptions& options = {}, bool readStatus = true,
                          const std::function<void(SourceScan&)>& listed = {},
                          const NameFolding& folding = {});

// The backup folder's entries, leaving out temporary and resume items as well, and whatever its
// drive (`folding`) takes for one of the program's own names.
DestinationScan scanBackupTree(const std::filesystem::path& backupFolder, const ExclusionFilter& filter,
                               const platform::CancelToken& cancel = {});
DestinationScan scanBackupTree(const platform::Directory& backupFolder, const ExclusionFilter& filter,
                               const platform::CancelToken& cancel = {}, const NameFolding& folding = {});

} // namespace larkfold
