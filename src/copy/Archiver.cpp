#include "copy/Archiver.h"

#include "copy/CopyErrors.h"
#include "copy/CopyLog.h"
#include "copy/CopyRun.h"
#include "copy/FileNames.h"
#include "copy/KeyIndex.h"
#include "copy/NameFolding.h"
#include "copy/Operation.h"
#include "copy/TemporaryNames.h"
#include "copy/TrashIndex.h"
#include "platform/Clock.h"
#include "platform/IndicesWhere.h"
#include "platform/SeededHash.h"
#include "platform/FilePermissions.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace larkfold {

using platform::Directory;
using std::filesystem::path;

namespace {

// Deeper than this, folders in the way of a file are not removed.
constexpr int kMostNestedEmptyFolders = 256;
// Fewer vanished files than this are always archived; more only when they are under 90 % of
// the backup's files.
constexpr std::size_t kMinimumGuardLimit = 10;
constexpr double kGuardShare = 0.9;
// A backup of many files is compared with the source's list on up to this many threads, each
// taking at least this many of its files.
constexpr std::size_t kLookupThreads = 4;
constexpr std::size_t kLookupsPerThread = 25000;
// The backup's drive is looked at before every tenth move, as before every tenth copy.
constexpr std::size_t kDriveCheckInterval = 10;

// A path's form for comparison: canonically equivalent names (precomposed or decomposed) give
// the same key. A component that is not valid UTF-8 stays as its bytes.
std::string comparisonKey(std::string_view relative)
{
    static const NameFolding canonical(NameFolding::CaseRule::exact, true, false);
    return canonical.key(relative);
}

// A path as a file system that ignores case and drops trailing dots and spaces (FAT, exFAT)
// looks it up: names that such a drive takes for one give the same key.
std::string looseKey(std::string_view relative)
{
    static const NameFolding loose(NameFolding::CaseRule::caseFold, true, true);
    return loose.key(relative);
}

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

bool isAtOrBelow(std::string_view key, std::string_view folderKey)
{
    if (folderKey.empty())
        return true;
    return key.starts_with(folderKey) && (key.size() == folderKey.size() || key[folderKey.size()] == '/');
}

} // namespace

std::error_code removeEmptyFolders(platform::FileSystem& fileSystem, const Directory& dir, const path& relative,
                                   int depth)
{
    // A drive prepared to hold folders nested thousands deep would otherwise hold as many
    // descriptors and stack frames; such a chain is left where it is, with the error said.
    if (depth > kMostNestedEmptyFolders)
        return platform::posixError(ENAMETOOLONG);
    const auto folder = fileSystem.openDirectory(dir, relative);
    if (!folder)
        return folder.error();
    const auto names = fileSystem.listDirectory(*folder);
    if (!names)
        return names.error();
    for (const std::string& name : *names) {
        const auto status = fileSystem.status(*folder, name);
        if (!status)
            return status.error();
        if (!status->isDirectory())
            return platform::posixError(ENOTEMPTY);
        if (const std::error_code error = removeEmptyFolders(fileSystem, *folder, name, depth + 1))
            return error;
    }
    return fileSystem.removeEmptyDirectory(dir, relative);
}

std::string Archiver::dateFolderName(const QDateTime& date)
{
    // QDate::toString with a format always uses the C locale's digits.
    return date.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
}

platform::PosixResult<path> Archiver::setAsideInTrash(const Directory& folder, const std::string& name,
                                                        const path& trash) const
{
    auto root = m_fileSystem.openDirectory(trash.parent_path());
    if (!root)
        return root.error();
    const path day = trash.filename() / dateFolderName(m_wallClock.now());
    if (const std::error_code error = m_fileSystem.createDirectories(*root, day))
        return error;
    auto dayDir = m_fileSystem.openDirectory(*root, day);
    if (!dayDir)
        return dayDir.error();
    std::string target = name;
    if (m_fileSystem.status(*dayDir, target))
        target = collisionName(target);
    if (const std::error_code error = m_fileSystem.moveItem(folder, name, *dayDir, target))
        return error;
    return trash.parent_path() / day / target;
}

void Archiver::archiveVanished(CopyRun& run) const
{
    BackupResult& result = run.result;
    if (!m_fileSystem.isStillAtPath(run.sourceDir)) {
        result.errors.push_back(copyError(copyerror::kSourceGoneBeforeArchival, run.source, Operation::archive));
        result.abortedDueToVolumeLoss = true;
        return;
    }
    // The drive may have gone since the last tenth-file check: nothing may move off it now.
    if (!m_fileSystem.isStillAtPath(run.backupDir)) {
        result.errors.push_back(copyError(copyerror::kDestinationVolumeLost, run.destination, Operation::archive));
        result.abortedDueToVolumeLoss = true;
        return;
    }

    // What lies below an unreadable source folder is unknown, not vanished: it stays.
    std::vector<std::string> unreadableKeys;
    for (const UnscannedFolder& folder : run.scan.unscannedFolders) {
        unreadableKeys.push_back(comparisonKey(folder.relativePath));
        result.errors.push_back(
            FileOperationError::wrapping(folder.error, run.source / folder.relativePath, Operation::archive));
    }

    DestinationScan& destinationScan = run.backupScan();
    run.backupRelativePaths = std::move(destinationScan.relativePaths);
    run.backupFolders = std::move(destinationScan.folders);
    const PathList& backupPaths = run.backupRelativePaths;

    // A drive unmounted from inside the source leaves its folder empty: its files are out of reach,
    // not deleted. Its part of the backup stays; one of which the backup holds nothing is forgotten.
    std::vector<std::string> unmountedKeys;
    for (std::size_t index = run.unmountedFolders.size(); index-- > 0;) {
        const std::string key = comparisonKey(run.unmountedFolders[index]);
        const bool holdsFiles = destinationScan.cancelled
                             || std::any_of(backupPaths.begin(), backupPaths.end(), [&](std::string_view relative) {
                                    return isAtOrBelow(comparisonKey(relative), key);
                                });
        if (holdsFiles) {
            unmountedKeys.push_back(key);
            continue;
        }
        std::erase(result.sourceMountPoints, result.unmountedFolders[index]);
        result.unmountedFolders.erase(result.unmountedFolders.begin() + std::ptrdiff_t(index));
    }
    // Partial lists tell nothing about what vanished.
    if (run.cancel.isCancelled() || run.scan.cancelled || destinationScan.cancelled)
        return;
    const PathList& sourcePaths = run.scan.paths;
    std::vector<path> vanished;
    if (!backupPaths.empty()) {
        // Most paths are their own key (ASCII, or already composed); only the others need one made.
        PathList otherKeys;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> otherKeyOf; // entry, its key in otherKeys
        for (std::size_t index = 0; index < sourcePaths.size(); ++index) {
            if (isAscii(sourcePaths[index]))
                continue;
            const std::string key = comparisonKey(sourcePaths[index]);
            if (key == sourcePaths[index])
                continue;
            otherKeyOf.emplace_back(std::uint32_t(index), std::uint32_t(otherKeys.size()));
            otherKeys.push_back(key);
        }
        const KeyIndex sourceKeys(sourcePaths.size(), [&](std::size_t index) {
            if (!otherKeyOf.empty()) {
                const auto other = std::lower_bound(otherKeyOf.begin(), otherKeyOf.end(),
                                                    std::pair<std::uint32_t, std::uint32_t>(std::uint32_t(index), 0));
                if (other != otherKeyOf.end() && other->first == index)
                    return otherKeys[other->second];
            }
            return sourcePaths[index];
        });
        // The lookups only read: a large backup's are shared out over several threads.
        const auto gone = platform::indicesWhere(backupPaths.size(), kLookupsPerThread, kLookupThreads,
                                                 [&](std::size_t index) {
            const std::string_view relative = backupPaths[index];
            const bool ascii = isAscii(relative);
            const std::string ownKey = ascii ? std::string() : comparisonKey(relative);
            const std::string_view key = ascii ? relative : std::string_view(ownKey);
            const auto under = [&](const std::string& folder) { return isAtOrBelow(key, folder); };
            if (std::any_of(unreadableKeys.begin(), unreadableKeys.end(), under)
                || std::any_of(unmountedKeys.begin(), unmountedKeys.end(), under))
                return false;
            return !sourceKeys.contains(key) || (!run.kindChanged.empty() && run.kindChanged.contains(relative));
        });
        for (const std::size_t index : gone)
            vanished.emplace_back(backupPaths[index]);
    }

    // Entries are matched by the exact names the listings give. Where the run found that the drive
    // takes several spellings for one, a backup entry spelled otherwise than the source's is not
    // the source's: it leaves for the trash before the source's is copied (OtherSpellings). Where
    // it found no such thing, a backup entry under another spelling that the source's name opens
    // all the same (one file for both) is that file and stays. Only the keys of the vanished
    // entries are kept, so a run that lost a file holds no table of every path.
    if (!vanished.empty() && !run.nameFolding.foldsAnything()) {
        std::unordered_map<std::string, std::vector<std::size_t>, platform::SeededStringHash> sourcesByLooseKey;
        for (const path& relative : vanished)
            sourcesByLooseKey.try_emplace(looseKey(relative.native()));
        for (std::size_t index = 0; index < sourcePaths.size(); ++index) {
            if (const auto loose = sourcesByLooseKey.find(looseKey(sourcePaths[index])); loose != sourcesByLooseKey.end())
                loose->second.push_back(index);
        }
        std::erase_if(vanished, [&](const path& relative) {
            if (run.kindChanged.contains(relative.native()))
                return false;
            const auto sources = sourcesByLooseKey.find(looseKey(relative.native()));
            if (sources == sourcesByLooseKey.end() || sources->second.empty())
                return false;
            const auto own = m_fileSystem.status(run.backupDir, relative);
            if (!own)
                return false;
            return std::any_of(sources->second.begin(), sources->second.end(), [&](std::size_t index) {
                const auto other = m_fileSystem.status(run.backupDir, path(sourcePaths[index]));
                return other && other->device == own->device && other->inode == own->inode;
            });
        });
    }

    // Folders of the backup that a file of the source replaced (a package among them moves whole
    // as a vanished entry). Whatever no scan lists still fills them once their files are gone.
    std::vector<path> replacedFolders;
    for (const CopyRun::Pending& entry : run.pending) {
        if (!run.kindChanged.contains(entry.relative.native())
            || std::find(vanished.begin(), vanished.end(), entry.relative) != vanished.end())
            continue;
        if (const auto copy = m_fileSystem.status(run.backupDir, entry.relative); copy && copy->isDirectory())
            replacedFolders.push_back(entry.relative);
    }

    const std::size_t sourceCount = sourcePaths.size();
    const std::size_t backupCount = backupPaths.size();
    // Folders the source no longer has leave the backup once nothing is left in them; never while
    // the guard holds files back, nor when the source looks empty rather than emptied.
    std::vector<std::string> keptKeys = std::move(unreadableKeys);
    keptKeys.insert(keptKeys.end(), unmountedKeys.begin(), unmountedKeys.end());
    bool heldBack = false;
    const auto removeGoneFoldersUnlessHeld = [&] {
        if (!heldBack && sourceCount > 0 && !run.cancel.isCancelled())
            removeGoneFolders(run, keptKeys);
    };
    if (backupCount == 0 && replacedFolders.empty()) {
        removeGoneFoldersUnlessHeld();
        return;
    }
    // What the user confirmed gone passes the guard; the guard weighs the rest alone.
    std::vector<path> confirmed;
    if (!run.confirmedDeletions.empty()) {
        std::erase_if(vanished, [&](const path& relative) {
            if (!run.confirmedDeletions.contains(relative.native()))
                return false;
            confirmed.push_back(relative);
            return true;
        });
    }
    // The guard keeps those where they are and says how many; only the confirmed ones move.
    const auto holdBack = [&](const CopyErrorText& text, std::size_t count) {
        result.errors.push_back(copyError(text, run.source, Operation::archive, QString::number(count)));
        for (const path& relative : vanished)
            result.heldBackDeletions.push_back(relative.native());
        vanished = std::move(confirmed);
        replacedFolders.clear();
        heldBack = true;
    };
    if (sourceCount == 0) {
        if (!vanished.empty() || confirmed.empty())
            holdBack(copyerror::kSourceEmpty, confirmed.empty() ? backupCount : vanished.size());
        else
            vanished = std::move(confirmed);
    } else {
        const auto share = std::size_t(double(backupCount) * kGuardShare);
        const std::size_t limit = std::max(kMinimumGuardLimit, share);
        if (vanished.size() >= limit)
            holdBack(copyerror::kTooManyVanished, vanished.size());
        else
            vanished.insert(vanished.end(), confirmed.begin(), confirmed.end());
    }
    if (vanished.empty() && replacedFolders.empty()) {
        removeGoneFoldersUnlessHeld();
        return;
    }

    // Every file of one run goes into the day the run started, even past midnight.
    const std::string dayName = dateFolderName(run.startTime);
    const path dayFolder = run.trash / dayName;
    // The day folder is made and opened relative to the trash, so a link standing for either
    // cannot send the files out of the destination.
    std::optional<FileOperationError> dayFolderError;
    platform::PosixResult<Directory> day = platform::posixError(ENOENT);
    {
        auto trash = openTrashBeside(m_fileSystem, run.trash, run.backupDir);
        std::error_code error = trash ? m_fileSystem.createDirectory(*trash, dayName, platform::kOwnerOnlyFolderMode) : trash.error();
        const bool dayCreated = !error;
        if (error == std::errc::file_exists)
            error = {};
        if (!error) {
            day = m_fileSystem.openDirectory(*trash, dayName);
            error = day ? std::error_code() : day.error();
        }
        if (error)
            dayFolderError = FileOperationError::posix(error.value(), dayFolder, Operation::createDirectory);
        else
            shareDayFolderMode(m_fileSystem, run.backupDir, *day, dayCreated);
    }
    // Where each entry goes in the day folder: its own path, or beside what already stands there.
    // Pairs on one destination share its trash, and the day's index tells whose each entry is: it
    // names them all before the first moves, so neither a listing made meanwhile nor a run cut
    // short finds one there that the index does not claim. A line for an entry that stays is
    // harmless; a later one for its path holds.
    std::vector<TrashIndex::Filed> planned;
    if (day) {
        // The places earlier entries take, with the folders on their way.
        std::unordered_set<std::string, platform::SeededStringHash> taken;
        const std::string indexKey = run.nameFolding.key(kTrashIndexFileName);
        const auto plan = [&](const path& relative) {
            path target = relative;
            // The day's index keeps its name, whatever the source held under it or a spelling the
            // drive takes for it.
            if (run.nameFolding.key(target.native()) == indexKey || taken.contains(target.native()) || m_fileSystem.status(*day, target))
                target = relative.parent_path() / collisionName(relative.filename().native());
            taken.insert(target.native());
            for (path place = target.parent_path(); !place.empty() && taken.insert(place.native()).second;)
                place = place.parent_path();
            planned.push_back({std::move(target), relative});
        };
        std::for_each(vanished.begin(), vanished.end(), plan);
        std::for_each(replacedFolders.begin(), replacedFolders.end(), plan);
        if (const auto error = TrashIndex::record(m_fileSystem, *day, run.destination.filename().native(), planned))
            qCWarning(lcCopyBackupEngine, "Could not note in the trash which backup %zu files left: %s",
                      planned.size(), error.message().c_str());
    }
    // Folders of the day mirror the backup's, so a private folder stays private in the trash.
    path mirroredParent;
    bool parentMirrored = false;

    // Moves one backup entry to its planned place in the day folder; false (with the error
    // collected) when it stays.
    const auto fileAway = [&](const TrashIndex::Filed& entry) {
        const path& relative = entry.inBackup;
        const path backupFile = run.destination / relative;
        if (dayFolderError) {
            result.errors.push_back(FileOperationError::wrapping(*dayFolderError, backupFile, Operation::archive));
            return false;
        }
        const path parent = relative.parent_path();
        if (!parent.empty() && !(parentMirrored && parent == mirroredParent)) {
            const auto folder = m_fileSystem.createMirroredFolders(run.backupDir, *day, parent, {}, true);
            if (!folder) {
                parentMirrored = false;
                if (endIfDriveGone(run, folder.error()))
                    return false;
                const auto creation = FileOperationError::posix(folder.error().value(), dayFolder / parent,
                                                                Operation::createDirectory);
                result.errors.push_back(FileOperationError::wrapping(creation, backupFile, Operation::archive));
                return false;
            }
            mirroredParent = parent;
            parentMirrored = true;
        }
        // Taking an entry out changes its folder, which the end of the run gives its attributes again.
        run.writtenFolders.add(parent.native());
        std::error_code error = m_fileSystem.moveItem(run.backupDir, relative, *day, entry.inDay);
        if (error == std::errc::permission_denied) {
            // The copy of a read-only source folder: opened up for this, closed again at the end.
            run.writtenFolders.openUp(m_fileSystem, run.backupDir, parent);
            error = m_fileSystem.moveItem(run.backupDir, relative, *day, entry.inDay);
        }
        if (error) {
            if (!endIfDriveGone(run, error))
                result.errors.push_back(FileOperationError::posix(error.value(), backupFile, Operation::archive));
            return false;
        }
        return true;
    };
    // Without a day folder nothing was planned: each entry says why it stays.
    const auto placeOf = [&](std::size_t index, const path& relative) {
        return index < planned.size() ? planned[index] : TrashIndex::Filed{relative, relative};
    };

    for (std::size_t index = 0; index < vanished.size(); ++index) {
        if (run.cancel.isCancelled() || result.abortedDueToVolumeLoss
            || (index > 0 && index % kDriveCheckInterval == 0 && endIfDriveGone(run, {})))
            break;
        if (fileAway(placeOf(index, vanished[index])))
            ++result.archivedFiles;
    }

    // A replaced folder left with only empty folders is simply removed; one that still holds
    // excluded or unfinished items goes to the trash whole, so the file can take its place.
    for (std::size_t index = 0; index < replacedFolders.size(); ++index) {
        if (run.cancel.isCancelled() || result.abortedDueToVolumeLoss)
            break;
        const path& relative = replacedFolders[index];
        if (const auto copy = m_fileSystem.status(run.backupDir, relative); !copy || !copy->isDirectory())
            continue;
        if (removeEmptyFolders(m_fileSystem, run.backupDir, relative) == platform::posixError(ENOTEMPTY))
            fileAway(placeOf(vanished.size() + index, relative));
    }
    if (!result.abortedDueToVolumeLoss)
        removeGoneFoldersUnlessHeld();
}

bool Archiver::endIfDriveGone(CopyRun& run, const std::error_code& error) const
{
    // A failure other than a driver's end is the entry's own, and the other entries go on moving.
    if ((error && !platform::FileSystem::meansDriverGone(error)) || m_fileSystem.isStillAtPath(run.backupDir))
        return false;
    run.result.errors.push_back(
        copyError(copyerror::kDestinationVolumeLost, run.destination, Operation::destinationVolumeCheck));
    run.result.abortedDueToVolumeLoss = true;
    return true;
}

void Archiver::removeGoneFolders(CopyRun& run, const std::vector<std::string>& keptKeys) const
{
    std::unordered_set<std::string_view, platform::SeededStringHash> sourceFolders;
    for (const ScannedFolder& folder : run.scan.folders)
        sourceFolders.insert(folder.relativePath);
    std::vector<std::string_view> gone;
    for (const ScannedFolder& folder : run.backupFolders) {
        if (!sourceFolders.contains(folder.relativePath))
            gone.push_back(folder.relativePath);
    }
    if (gone.empty())
        return;
    // A folder that a drive folding names takes for a source folder is that folder, not a gone one.
    std::unordered_set<std::string, platform::SeededStringHash> looseSourceKeys;
    for (const ScannedFolder& folder : run.scan.folders)
        looseSourceKeys.insert(looseKey(folder.relativePath));
    // Deepest first, so a folder holding only gone folders goes after them.
    for (auto folder = gone.rbegin(); folder != gone.rend(); ++folder) {
        if (run.cancel.isCancelled())
            return;
        const std::string key = comparisonKey(*folder);
        if (looseSourceKeys.contains(looseKey(*folder))
            || std::any_of(keptKeys.begin(), keptKeys.end(), [&](const std::string& kept) { return isAtOrBelow(key, kept); }))
            continue;
        const path relative(*folder);
        const path parent = relative.parent_path();
        run.writtenFolders.add(parent.native());
        // One that still holds anything (a file that could not move, one the scans leave out) stays,
        // whatever the drive calls that (fusefat: EPERM), and so does one that cannot be removed:
        // nothing is lost, and the next run tries again.
        if (m_fileSystem.removeEmptyDirectory(run.backupDir, relative) == std::errc::permission_denied) {
            run.writtenFolders.openUp(m_fileSystem, run.backupDir, parent);
            m_fileSystem.removeEmptyDirectory(run.backupDir, relative);
        }
    }
}

} // namespace larkfold
