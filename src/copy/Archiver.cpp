#include "copy/Archiver.h"

#include "copy/CopyErrors.h"
#include "copy/CopyLog.h"
#include "copy/CopyRun.h"
#include "copy/FileNames.h"
#include "copy/FolderCache.h"
#include "copy/MissingPaths.h"
#include "copy/NameFolding.h"
#include "copy/Operation.h"
#include "copy/TemporaryNames.h"
#include "copy/TrashIndex.h"
#include "copy/TrashPlan.h"
#include "platform/Clock.h"
#include "platform/SeededHash.h"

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
    std::optional<VanishedEntries> vanished = findVanished(run);
    if (!vanished)
        return;
    const bool heldBack = holdBackIfTooMany(run, *vanished);
    if (!vanished->files.empty() || !vanished->replacedFolders.empty())
        moveIntoTrash(run, *vanished,
                      TrashPlan::make(m_fileSystem, run, vanished->files, vanished->replacedFolders, m_indexLimits));
    // Folders the source no longer has leave the backup once nothing is left in them; never while
    // the guard holds files back, nor when the source looks empty rather than emptied, nor once
    // the drive has gone.
    if (!heldBack && !run.scan.paths.empty() && !run.cancel.isCancelled() && !run.result.abortedDueToVolumeLoss)
        removeGoneFolders(run, vanished->keptKeys);
}

std::optional<VanishedEntries> Archiver::findVanished(CopyRun& run) const
{
    BackupResult& result = run.result;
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
    std::string whole;
    for (std::size_t index = run.unmountedFolders.size(); index-- > 0;) {
        const std::string key = comparisonKey(run.unmountedFolders[index]);
        const bool holdsFiles = destinationScan.cancelled
                             || std::any_of(backupPaths.begin(), backupPaths.end(), [&](PathList::Entry relative) {
                                    return isAtOrBelow(comparisonKey(relative.compose(whole)), key);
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
        return std::nullopt;
    VanishedEntries found;
    std::vector<path>& vanished = found.files;
    const PathList& sourcePaths = run.scan.paths;
    if (!backupPaths.empty()) {
        std::vector<std::size_t> gone =
            pathsMissingFrom(backupPaths, sourcePaths, comparisonKey, kLookupsPerThread, kLookupThreads);
        // An entry whose kind changed leaves too, for the source's to take its place.
        if (!run.kindChanged.empty()) {
            std::unordered_set<std::string_view, platform::SeededStringHash> changedFolders;
            for (const std::string& relative : run.kindChanged)
                changedFolders.insert(FolderCache::split(relative).first);
            for (std::size_t index = 0; index < backupPaths.size(); ++index) {
                const PathList::Entry relative = backupPaths[index];
                if (changedFolders.contains(relative.folder) && run.kindChanged.contains(relative.compose(whole)))
                    gone.push_back(index);
            }
            std::sort(gone.begin(), gone.end());
            gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
        }
        if (!unreadableKeys.empty() || !unmountedKeys.empty()) {
            std::erase_if(gone, [&](std::size_t index) {
                const std::string key = comparisonKey(backupPaths[index].compose(whole));
                const auto under = [&](const std::string& folder) { return isAtOrBelow(key, folder); };
                return std::any_of(unreadableKeys.begin(), unreadableKeys.end(), under)
                    || std::any_of(unmountedKeys.begin(), unmountedKeys.end(), under);
            });
        }
        for (const std::size_t index : gone)
            vanished.emplace_back(backupPaths[index].str());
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
            if (const auto loose = sourcesByLooseKey.find(looseKey(sourcePaths[index].compose(whole))); loose != sourcesByLooseKey.end())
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
                const auto other = m_fileSystem.status(run.backupDir, path(sourcePaths[index].str()));
                return other && other->device == own->device && other->inode == own->inode;
            });
        });
    }

    // Folders of the backup that a file of the source replaced (a package among them moves whole
    // as a vanished entry). Whatever no scan lists still fills them once their files are gone.
    for (const CopyRun::Pending& entry : run.pending) {
        if (!run.kindChanged.contains(entry.relative.native())
            || std::find(vanished.begin(), vanished.end(), entry.relative) != vanished.end())
            continue;
        if (const auto copy = m_fileSystem.status(run.backupDir, entry.relative); copy && copy->isDirectory())
            found.replacedFolders.push_back(entry.relative);
    }
    found.keptKeys = std::move(unreadableKeys);
    found.keptKeys.insert(found.keptKeys.end(), unmountedKeys.begin(), unmountedKeys.end());
    return found;
}

std::optional<GuardRefusal> Archiver::weighVanished(std::size_t unconfirmed, std::size_t confirmed,
                                                    std::size_t sourceFiles, std::size_t backupFiles)
{
    if (backupFiles == 0)
        return std::nullopt;
    if (sourceFiles == 0) {
        if (unconfirmed == 0 && confirmed > 0)
            return std::nullopt;
        return GuardRefusal{&copyerror::kSourceEmpty, confirmed == 0 ? backupFiles : unconfirmed};
    }
    const auto share = std::size_t(double(backupFiles) * kGuardShare);
    if (unconfirmed >= std::max(kMinimumGuardLimit, share))
        return GuardRefusal{&copyerror::kTooManyVanished, unconfirmed};
    return std::nullopt;
}

bool Archiver::holdBackIfTooMany(CopyRun& run, VanishedEntries& vanished) const
{
    // What the user confirmed gone passes the guard; the guard weighs the rest alone.
    std::vector<path> confirmed;
    if (!run.confirmedDeletions.empty()) {
        std::erase_if(vanished.files, [&](const path& relative) {
            if (!run.confirmedDeletions.contains(relative.native()))
                return false;
            confirmed.push_back(relative);
            return true;
        });
    }
    const auto refusal = weighVanished(vanished.files.size(), confirmed.size(), run.scan.paths.size(),
                                       run.backupRelativePaths.size());
    if (!refusal) {
        vanished.files.insert(vanished.files.end(), confirmed.begin(), confirmed.end());
        return false;
    }
    // The guard keeps those where they are and says how many; only the confirmed ones move.
    run.result.errors.push_back(
        copyError(*refusal->text, run.source, Operation::archive, QString::number(refusal->count)));
    for (const path& relative : vanished.files)
        run.result.heldBackDeletions.push_back(relative.native());
    vanished.files = std::move(confirmed);
    vanished.replacedFolders.clear();
    return true;
}

void Archiver::moveIntoTrash(CopyRun& run, const VanishedEntries& vanished, const TrashPlan& plan) const
{
    BackupResult& result = run.result;
    // Folders of the day mirror the backup's, so a private folder stays private in the trash.
    path mirroredParent;
    bool parentMirrored = false;
    // Entries that stay because the day's index could not name them.
    std::size_t unrecorded = 0;

    // Moves the `index`th backup entry, `relative`, to its planned place in the day folder; false
    // (with the error collected) when it stays.
    const auto fileAway = [&](std::size_t index, const path& relative) {
        const path backupFile = run.destination / relative;
        if (plan.dayFolderError()) {
            result.errors.push_back(FileOperationError::wrapping(*plan.dayFolderError(), backupFile, Operation::archive));
            return false;
        }
        const auto place = plan.place(index, relative);
        if (!place) {
            ++unrecorded;
            return false;
        }
        const Directory& day = *plan.day();
        const path parent = relative.parent_path();
        const path dayParent = place->inDay.parent_path();
        if (!dayParent.empty() && !(parentMirrored && dayParent == mirroredParent)) {
            const auto folder = m_fileSystem.createMirroredFolders(run.backupDir, parent, day, dayParent, {}, true);
            if (!folder) {
                parentMirrored = false;
                if (endIfDriveGone(run, folder.error()))
                    return false;
                const auto creation = FileOperationError::posix(folder.error().value(), plan.dayFolder() / dayParent,
                                                                Operation::createDirectory);
                result.errors.push_back(FileOperationError::wrapping(creation, backupFile, Operation::archive));
                return false;
            }
            mirroredParent = dayParent;
            parentMirrored = true;
        }
        // Taking an entry out changes its folder, which the end of the run gives its attributes again.
        run.writtenFolders.add(parent.native());
        std::error_code error = m_fileSystem.moveItem(run.backupDir, relative, day, place->inDay);
        if (error == std::errc::permission_denied) {
            // The copy of a read-only source folder: opened up for this, closed again at the end.
            run.writtenFolders.openUp(m_fileSystem, run.backupDir, parent);
            error = m_fileSystem.moveItem(run.backupDir, relative, day, place->inDay);
        }
        if (error) {
            if (!endIfDriveGone(run, error))
                result.errors.push_back(FileOperationError::posix(error.value(), backupFile, Operation::archive));
            return false;
        }
        return true;
    };

    const std::vector<path>& files = vanished.files;
    for (std::size_t index = 0; index < files.size(); ++index) {
        if (run.cancel.isCancelled() || result.abortedDueToVolumeLoss
            || (index > 0 && index % kDriveCheckInterval == 0 && endIfDriveGone(run, {})))
            break;
        if (fileAway(index, files[index]))
            ++result.archivedFiles;
    }

    // A replaced folder left with only empty folders is simply removed; one that still holds
    // excluded or unfinished items goes to the trash whole, so the file can take its place.
    for (std::size_t index = 0; index < vanished.replacedFolders.size(); ++index) {
        if (run.cancel.isCancelled() || result.abortedDueToVolumeLoss)
            break;
        const path& relative = vanished.replacedFolders[index];
        if (const auto copy = m_fileSystem.status(run.backupDir, relative); !copy || !copy->isDirectory())
            continue;
        if (removeEmptyFolders(m_fileSystem, run.backupDir, relative) == platform::posixError(ENOTEMPTY))
            fileAway(files.size() + index, relative);
    }
    // Moved without its line, an entry would show in every backup's list of deleted files, or in
    // the list of a backup whose folder holds it: it stays until a run can write the line.
    if (unrecorded > 0 && !endIfDriveGone(run, plan.recordError())) {
        const QString format = QString::fromUtf8(copyerror::kTrashIndexNotWritten.message);
        const QString stayed = unrecorded == 1 ? QStringLiteral("1 deleted file")
                                               : QStringLiteral("%1 deleted files").arg(unrecorded);
        const QString reason = QString::fromStdString(plan.recordError().message());
        result.errors.push_back(FileOperationError::larkfold(copyerror::kTrashIndexNotWritten.code,
                                                             format.arg(stayed, reason), plan.dayFolder(),
                                                             Operation::archive));
    }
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
    // Where the drive folds nothing, Photos/ is gone once the source has only photos/.
    std::unordered_set<std::string, platform::SeededStringHash> looseSourceKeys;
    if (run.nameFolding.foldsAnything()) {
        for (const ScannedFolder& folder : run.scan.folders)
            looseSourceKeys.insert(looseKey(folder.relativePath));
    }
    // Deepest first, so a folder holding only gone folders goes after them.
    for (auto folder = gone.rbegin(); folder != gone.rend(); ++folder) {
        if (run.cancel.isCancelled())
            return;
        const std::string key = comparisonKey(*folder);
        if ((!looseSourceKeys.empty() && looseSourceKeys.contains(looseKey(*folder)))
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
