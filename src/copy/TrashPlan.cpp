#include "copy/TrashPlan.h"

#include "copy/Archiver.h"
#include "copy/CopyLog.h"
#include "copy/CopyRun.h"
#include "copy/Operation.h"
#include "copy/TemporaryNames.h"
#include "platform/FilePermissions.h"
#include "platform/SeededHash.h"
#include "store/BackupProfile.h"

#include <algorithm>
#include <unordered_map>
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

// Whether `key`, a name folded as the drive compares names, is one the day's index files take;
// `indexKey` is their first one's so folded.
bool isIndexName(std::string_view key, std::string_view indexKey)
{
    if (!key.starts_with(indexKey))
        return false;
    std::string name(kTrashIndexFileName);
    name += key.substr(indexKey.size());
    return TrashDayIndex::isFileName(name);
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

using FolderOwners = std::unordered_map<std::string, std::string, platform::SeededStringHash>;

// The backup folder the day's index gives each folder on the way of the entries to, where a line is
// for that folder itself; the index read a part at a time, a later line for a path holding.
FolderOwners ownersOfFoldersOnTheWay(platform::FileSystem& fileSystem, const Directory& day,
                                     std::initializer_list<const std::vector<path>*> entryLists,
                                     const TrashDayIndex::Limits& limits)
{
    FolderOwners owners;
    for (const std::vector<path>* entries : entryLists) {
        for (const path& relative : *entries) {
            for (path folder = relative.parent_path(); !folder.empty() && owners.try_emplace(folder.native()).second;)
                folder = folder.parent_path();
        }
    }
    if (owners.empty())
        return owners;
    TrashDayIndex::Reader reader(fileSystem, day, limits);
    while (const auto part = reader.next()) {
        for (auto& [folder, owner] : owners) {
            if (const auto named = part->backupFolderOf(folder))
                owner = *named;
        }
    }
    return owners;
}

} // namespace

TrashPlan TrashPlan::make(platform::FileSystem& fileSystem, const CopyRun& run, const std::vector<path>& entries,
                          const std::vector<path>& moreEntries, const TrashDayIndex::Limits& limits)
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

    const std::string backupName = run.destination.filename().native();
    const FolderOwners owners = ownersOfFoldersOnTheWay(fileSystem, *plan.m_day, {&entries, &moreEntries}, limits);
    // Folders of another backup's on the way, and where this run's entries below them go instead.
    std::unordered_map<std::string, path, platform::SeededStringHash> besideFolders;
    // The places earlier entries take, with the folders on their way.
    std::unordered_set<std::string, platform::SeededStringHash> taken;
    const std::string indexKey = run.nameFolding.key(kTrashIndexFileName);
    plan.m_planned.reserve(entries.size() + moreEntries.size());
    const auto planOne = [&](const path& relative) {
        path folder;
        path way;
        bool fresh = false; // below a folder of this run's naming, which no line names
        for (const path& name : relative.parent_path()) {
            way /= name;
            if (const auto beside = besideFolders.find(way.native()); beside != besideFolders.end()) {
                folder = beside->second;
                fresh = true;
                continue;
            }
            folder /= name;
            const auto owner = fresh ? owners.end() : owners.find(folder.native());
            if (owner != owners.end() && !owner->second.empty() && owner->second != backupName) {
                folder.replace_filename(collisionName(name.native()));
                besideFolders.emplace(way.native(), folder);
                fresh = true;
            }
        }
        path target = folder / relative.filename();
        // The day's index keeps its files' names, whatever the source held under them or a
        // spelling the drive takes for them.
        if ((folder.empty() && isIndexName(run.nameFolding.key(target.native()), indexKey))
            || taken.contains(target.native()) || fileSystem.status(*plan.m_day, target))
            target = folder / collisionName(relative.filename().native());
        taken.insert(target.native());
        for (path place = target.parent_path(); !place.empty() && taken.insert(place.native()).second;)
            place = place.parent_path();
        plan.m_planned.push_back({std::move(target), relative});
    };
    std::for_each(entries.begin(), entries.end(), planOne);
    std::for_each(moreEntries.begin(), moreEntries.end(), planOne);
    const auto recorded = TrashDayIndex::record(fileSystem, *plan.m_day, backupName, plan.m_planned, limits);
    plan.m_recorded = recorded.count;
    plan.m_recordError = recorded.error;
    if (recorded.error)
        qCWarning(lcCopyBackupEngine, "Could not note in the trash which backup %zu files left, which stay: %s",
                  plan.m_planned.size() - recorded.count, recorded.error.message().c_str());
    return plan;
}

std::optional<TrashIndex::Filed> TrashPlan::place(std::size_t index, const path& relative) const
{
    // Without a day folder nothing was planned: each entry says why it stays.
    if (!m_day)
        return TrashIndex::Filed{relative, relative};
    if (index >= m_recorded)
        return std::nullopt;
    return m_planned[index];
}

} // namespace larkfold
