#pragma once

// Archival: backup entries that vanished from the source move into the dated trash folder, unless
// the mass-deletion guard finds that the source looks broken rather than emptied.

#include "platform/FileSystem.h"

#include <QDateTime>

#include <filesystem>
#include <string>
#include <system_error>

namespace larkfold::platform {
class WallClock;
} // namespace larkfold::platform

namespace larkfold {

struct CopyRun;

// Removes a folder that holds nothing but (empty) folders; ENOTEMPTY when anything else is inside,
// ENAMETOOLONG for folders nested too deep to go through.
std::error_code removeEmptyFolders(platform::FileSystem& fileSystem, const platform::Directory& dir,
                                   const std::filesystem::path& relative, int depth = 0);

class Archiver {
public:
    // `wallClock` names the day folder of items set aside outside a run.
    Archiver(platform::FileSystem& fileSystem, const platform::WallClock& wallClock)
        : m_fileSystem(fileSystem), m_wallClock(wallClock)
    {
    }

    // Files the run's backup entries that vanished from the source (and those of another kind now)
    // into the trash's folder for the day the run started, as far as the guard lets them, and
    // records in the day's index whose they are. Errors and counts go into the run's result.
    void archiveVanished(CopyRun& run) const;

    // Moves the item `name` of `folder` (a link as a link) into today's folder of `trash`, beside
    // whatever is there and never over it. Returns the path it now has.
    platform::PosixResult<std::filesystem::path> setAsideInTrash(const platform::Directory& folder,
                                                                 const std::string& name,
                                                                 const std::filesystem::path& trash) const;

    // The name of a day's folder in the trash: "yyyy-MM-dd" in local time, Western digits.
    static std::string dateFolderName(const QDateTime& date);

private:
    // Removes the backup's folders that the source no longer has, deepest first, where nothing
    // is left in them; none at or below `keptKeys` (folders whose contents are not known).
    void removeGoneFolders(CopyRun& run, const std::vector<std::string>& keptKeys) const;
    // Whether the backup's drive is gone, looked at after a move that failed with `error`, or every
    // tenth move (no error): then 1007, and the run ends as one that lost its drive.
    bool endIfDriveGone(CopyRun& run, const std::error_code& error) const;

    platform::FileSystem& m_fileSystem;
    const platform::WallClock& m_wallClock;
};

} // namespace larkfold
