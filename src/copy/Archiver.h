#pragma once

// Archival: backup entries that vanished from the source move into the dated trash folder, unless
// the mass-deletion guard finds that the source looks broken rather than emptied.

#include "copy/CopyErrors.h"
#include "copy/TrashDayIndex.h"
#include "platform/FileSystem.h"

#include <QDateTime>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace larkfold::platform {
class WallClock;
} // namespace larkfold::platform

namespace larkfold {

struct CopyRun;
class TrashPlan;

// What archival finds gone from the source.
struct VanishedEntries {
    // Backup entries the source no longer has, or has as the other kind, in the backup's order.
    std::vector<std::filesystem::path> files;
    // Folders of the backup that a file of the source replaced.
    std::vector<std::filesystem::path> replacedFolders;
    // Folders whose contents are not known (unreadable, or a drive unmounted from them), as
    // comparison keys: nothing at or below them is vanished, nor a gone folder.
    std::vector<std::string> keptKeys;
};

// Why the mass-deletion guard keeps vanished entries in the backup, and the number its words give.
struct GuardRefusal {
    const CopyErrorText* text = nullptr;
    std::size_t count = 0;
};

// Removes a folder that holds nothing but (empty) folders; ENOTEMPTY when anything else is inside,
// ENAMETOOLONG for folders nested too deep to go through.
std::error_code removeEmptyFolders(platform::FileSystem& fileSystem, const platform::Directory& dir,
                                   const std::filesystem::path& relative, int depth = 0);

class Archiver {
public:
    // `wallClock` names the day folder of items set aside outside a run; `indexLimits` bound the
    // files of the trash's day index and what a reading of it keeps.
    Archiver(platform::FileSystem& fileSystem, const platform::WallClock& wallClock,
             const TrashDayIndex::Limits& indexLimits = {})
        : m_fileSystem(fileSystem), m_wallClock(wallClock), m_indexLimits(indexLimits)
    {
    }

    // Files the run's backup entries that vanished from the source (and those of another kind now)
    // into the trash's folder for the day the run started, as far as the guard lets them, and
    // records in the day's index whose they are; then removes the folders the source no longer
    // has. Errors and counts go into the run's result. The steps below, in turn.
    void archiveVanished(CopyRun& run) const;

    // What the source no longer has of the backup; none when the run's lists are partial (a stop).
    // Reports the source folders that could not be read, and forgets the unmounted folders of
    // which the backup holds nothing.
    std::optional<VanishedEntries> findVanished(CopyRun& run) const;
    // The guard's word on `unconfirmed` vanished entries (besides `confirmed` ones the user let
    // past it) of a backup of `backupFiles` entries whose source now lists `sourceFiles`: none
    // when they may go.
    static std::optional<GuardRefusal> weighVanished(std::size_t unconfirmed, std::size_t confirmed,
                                                     std::size_t sourceFiles, std::size_t backupFiles);
    // Applies the guard to `vanished`: a refusal is reported, the entries it keeps are listed as
    // held back and only the confirmed ones stay in `vanished`. True when it held any back.
    bool holdBackIfTooMany(CopyRun& run, VanishedEntries& vanished) const;
    // Moves the vanished entries to their places in `plan`, and a replaced folder that still holds
    // anything; each one that stays gives an error, but those whose line the day's index lacks
    // give one between them.
    void moveIntoTrash(CopyRun& run, const VanishedEntries& vanished, const TrashPlan& plan) const;
    // Removes the backup's folders that the source no longer has, deepest first, where nothing
    // is left in them; none at or below `keptKeys`.
    void removeGoneFolders(CopyRun& run, const std::vector<std::string>& keptKeys) const;

    // Moves the item `name` of `folder` (a link as a link) into today's folder of `trash`, beside
    // whatever is there and never over it. Returns the path it now has.
    platform::PosixResult<std::filesystem::path> setAsideInTrash(const platform::Directory& folder,
                                                                 const std::string& name,
                                                                 const std::filesystem::path& trash) const;

    // The name of a day's folder in the trash: "yyyy-MM-dd" in local time, Western digits.
    static std::string dateFolderName(const QDateTime& date);

private:
    // Whether the backup's drive is gone, looked at after a move that failed with `error`, or every
    // tenth move (no error): then 1007, and the run ends as one that lost its drive.
    bool endIfDriveGone(CopyRun& run, const std::error_code& error) const;

    platform::FileSystem& m_fileSystem;
    const platform::WallClock& m_wallClock;
    TrashDayIndex::Limits m_indexLimits;
};

} // namespace larkfold
