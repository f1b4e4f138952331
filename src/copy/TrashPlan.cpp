#include "copy/TrashPlan.h"

#include "copy/Archiver.h"
#include "copy/CopyLog.h"
#include "copy/CopyRun.h"
#include "copy/Operation.h"
#include "copy/TemporaryNames.h"
#include "platform/FilePermissions.h"
#include "platform/SeededHash.h"

#include <algorithm>
#include <unordered_set>

namespace larkfold {

using platform::Directory;
using std::filesystem::path;

namespace {

// Opens the trash, making it where it is missing, but only on the backup folder's own file system:
// with the drive gone, its path leads to the empty mount point on the system disk, and a move
// there would copy the files off the drive and delete them from it. EXDEV when it is elsewhere.
platform::PosixResult<Directory> openTrashBeside(platform::FileSystem& fileSystem, const path& trash,
                                                 const Directory& backup)
{
    path existing = trash.lexically_normal();
    if (!existing.has_filename())
        existing = existing.parent_path();
    path missing;
    for (;;) {
        const auto status = fileSystem.statusAtPath(existing);
        if (status) {
            if (status->type == platform::FileType::symlink)
                return platform::posixError(ELOOP);
            if (!status->isDirectory())
                return platform::posixError(ENOTDIR);
            if (status->device != backup.device())
                return platform::posixError(EXDEV);
            break;
        }
        if (status.error() != std::errc::no_such_file_or_directory || existing == existing.parent_path())
            return status.error();
        missing = missing.empty() ? existing.filename() : existing.filename() / missing;
        existing = existing.parent_path();
    }
    auto base = fileSystem.openDirectory(existing);
    if (!base || missing.empty())
        return base;
    if (const std::error_code error = fileSystem.createDirectories(*base, missing))
        return error;
    auto opened = fileSystem.openDirectory(*base, missing);
    if (opened && opened->device() != backup.device())
        return platform::posixError(EXDEV);
    return opened;
}

// A day folder holds what every pair of the destination filed that day: it takes the mode of the
// backup folder that files into it, but never opens up what another pair's run closed.
void shareDayFolderMode(platform::FileSystem& fileSystem, const Directory& backup, const Directory& day, bool created)
{
    const auto backupStatus = fileSystem.status(backup);
    const auto dayStatus = fileSystem.status(day);
    if (!backupStatus || !dayStatus)
        return;
    const bool ownerKept = dayStatus->owner == backupStatus->owner && dayStatus->group == backupStatus->group;
    std::uint32_t wanted = platform::mirroredFolderPermissions(backupStatus->permissions, ownerKept);
    if (!created)
        wanted = (wanted & dayStatus->permissions) | platform::kOwnerOnlyFolderMode;
    if (wanted != dayStatus->permissions)
        fileSystem.setPermissions(day, wanted);
}

} // namespace

TrashPlan TrashPlan::make(platform::FileSystem& fileSystem, const CopyRun& run, const std::vector<path>& entries)
{
    TrashPlan plan;
    // Every file of one run goes into the day the run started, even past midnight.
    const std::string dayName = Archiver::dateFolderName(run.startTime);
    plan.m_dayFolder = run.trash / dayName;
    // The day folder is made and opened relative to the trash, so a link standing for either
    // cannot send the files out of the destination.
    auto trash = openTrashBeside(fileSystem, run.trash, run.backupDir);
    std::error_code error = trash ? fileSystem.createDirectory(*trash, dayName, platform::kOwnerOnlyFolderMode) : trash.error();
    const bool dayCreated = !error;
    if (error == std::errc::file_exists)
        error = {};
    if (!error) {
        auto day = fileSystem.openDirectory(*trash, dayName);
        if (day)
            plan.m_day = std::move(*day);
        else
            error = day.error();
    }
    if (error) {
        plan.m_dayFolderError = FileOperationError::posix(error.value(), plan.m_dayFolder, Operation::createDirectory);
        return plan;
    }
    shareDayFolderMode(fileSystem, run.backupDir, *plan.m_day, dayCreated);

    // The places earlier entries take, with the folders on their way.
    std::unordered_set<std::string, platform::SeededStringHash> taken;
    const std::string indexKey = run.nameFolding.key(kTrashIndexFileName);
    for (const path& relative : entries) {
        path target = relative;
        // The day's index keeps its name, whatever the source held under it or a spelling the
        // drive takes for it.
        if (run.nameFolding.key(target.native()) == indexKey || taken.contains(target.native())
            || fileSystem.status(*plan.m_day, target))
            target = relative.parent_path() / collisionName(relative.filename().native());
        taken.insert(target.native());
        for (path place = target.parent_path(); !place.empty() && taken.insert(place.native()).second;)
            place = place.parent_path();
        plan.m_planned.push_back({std::move(target), relative});
    }
    if (const auto failed = TrashIndex::record(fileSystem, *plan.m_day, run.destination.filename().native(), plan.m_planned))
        qCWarning(lcCopyBackupEngine, "Could not note in the trash which backup %zu files left: %s",
                  plan.m_planned.size(), failed.message().c_str());
    return plan;
}

TrashIndex::Filed TrashPlan::place(std::size_t index, const path& relative) const
{
    // Without a day folder nothing was planned: each entry says why it stays.
    return index < m_planned.size() ? m_planned[index] : TrashIndex::Filed{relative, relative};
}

} // namespace larkfold
