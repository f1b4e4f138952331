#pragma once

// Attributes of the backup's copies and folders: a change of mode, owner or extended attributes
// alone, the folders' own attributes and times, and the folders opened up for the writing.

#include "copy/FolderCache.h"
#include "platform/FileSystem.h"

#include <cstddef>

namespace larkfold {

struct CopyRun;

class AttributeMirror {
public:
    explicit AttributeMirror(platform::FileSystem& fileSystem) : m_fileSystem(fileSystem) {}

    // Brings the copy's mode, owner and extended attributes of the run's entry `index` in line with
    // its source's, where the drive keeps them, without copying the content.
    void matchFile(CopyRun& run, FolderCache& sources, FolderCache& copies, std::size_t index) const;
    // Gives the backup folder itself the source folder's owner, extended attributes and mode, its
    // owner's access kept.
    void mirrorBackupFolder(const CopyRun& run) const;
    // Gives each backup folder the source folder's owner, extended attributes, mode and time where
    // the run wrote into it or they differ; folders the run opened up get their mode back.
    void mirrorFolders(const CopyRun& run) const;

private:
    platform::FileSystem& m_fileSystem;
};

} // namespace larkfold
