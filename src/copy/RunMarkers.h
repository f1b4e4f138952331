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

    // Writes the run's marker file (compact JSON, "startTime" and "phase": "copying") atomically
    // into the backup folder. False when it was not written: a failure, which only means the run
    // goes on without it, or an item the program did not make at its name, which is left alone.
    bool writeCheckpoint(const platform::Directory& backup, const QDateTime& startTime) const;
    // Removes the marker file; never anything else standing at its name (a folder, a link). Failures are ignored.
    void removeCheckpoint(const platform::Directory& backup) const;

    // Removes every temporary and resume item an earlier run left anywhere in the backup folder
    // (a folder with all it holds), however recent. Links are removed, never followed. Never fails;
    // a cancel ends the walk.
    void removeStaleTemporaryItems(const platform::Directory& backupFolder,
                                   const platform::CancelToken& cancel = {}) const;

private:
    platform::FileSystem& m_fileSystem;
    const platform::WallClock& m_wallClock;
};

} // namespace larkfold
