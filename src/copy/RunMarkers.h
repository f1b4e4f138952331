#pragma once

// The program's own items in the backup folder: the lock that keeps a second run out, the
// checkpoint that tells a run was under way, and what unfinished copies left behind.

#include "copy/BackupFolder.h"
#include "copy/FileOperationError.h"
#include "platform/CancelToken.h"
#include "platform/FileSystem.h"

#include <QDateTime>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace larkfold::platform {
class WallClock;
} // namespace larkfold::platform

namespace larkfold {

class RunMarkers {
public:
    // `wallClock` names the trash's day folder for an item moved out of the lock file's way.
    RunMarkers(platform::FileSystem& fileSystem, const platform::WallClock& wallClock)
        : m_fileSystem(fileSystem), m_wallClock(wallClock)
    {
    }

    // Takes the lock of an opened backup folder into `held`; `setAside` gets the name of an item moved out of its way.
    std::optional<FileOperationError> lock(const platform::Directory& folder, const std::filesystem::path& trash,
                                           platform::File& held, std::vector<std::string>& setAside) const;
    // Removes the lock file, where it is a file; the lock is released as `folder` goes.
    void unlock(BackupFolder folder) const;

    // See FileCopier::writeCheckpoint and removeCheckpoint.
    bool writeCheckpoint(const platform::Directory& backup, const QDateTime& startTime) const;
    void removeCheckpoint(const platform::Directory& backup) const;

    // See FileCopier::removeStaleTemporaryFiles.
    void removeStaleTemporaryItems(const platform::Directory& backupFolder, const platform::CancelToken& cancel) const;

private:
    platform::FileSystem& m_fileSystem;
    const platform::WallClock& m_wallClock;
};

} // namespace larkfold
