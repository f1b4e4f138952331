#include "restore/RestoreScan.h"

#include "copy/CopyErrors.h"
#include "copy/ExclusionFilter.h"
#include "copy/FileNames.h"
#include "copy/TemporaryNames.h"
#include "copy/TrashDayIndex.h"
#include "copy/TrashIndex.h"
#include "engine/BackupRules.h"
#include "platform/Paths.h"
#include "platform/TreeWalker.h"
#include "restore/Restorer.h"

#include <QDate>
#include <QLocale>

#include <algorithm>

namespace larkfold {

namespace fs = std::filesystem;
using platform::EntryType;
using platform::TreeEntry;

namespace {

// The destination without a trailing "/", and opened as chosen: links in its path followed.
fs::path chosenFolder(const fs::path& destination)
{
    return destination.has_filename() ? destination : destination.parent_path();
}

platform::PosixResult<platform::Directory> openBelowDestination(platform::FileSystem& fileSystem,
                                                                const fs::path& destination, const fs::path& inside)
{
    const auto base = fileSystem.openDirectory(platform::canonicalPath(chosenFolder(destination)));
    if (!base)
        return base.error();
    return fileSystem.openDirectory(*base, inside);
}

} // namespace

platform::PosixResult<platform::Directory> openBackupFolder(platform::FileSystem& fileSystem, const fs::path& destination,
                                                            const QString& pairName)
{
    const fs::path chosen = chosenFolder(destination);
    return openBelowDestination(fileSystem, destination,
                                backupFolder(destination, pairName).lexically_relative(chosen));
}

platform::PosixResult<platform::Directory> openBackupTrash(platform::FileSystem& fileSystem, const fs::path& destination)
{
    return openBelowDestination(fileSystem, destination, trashFolder(chosenFolder(destination)).filename());
}

QString linkedBackupFolderRefusal()
{
    return QString::fromUtf8(copyerror::kDestinationIsLink.message);
}

bool isNeverListed(std::string_view name, bool isDirectory)
{
    // Drive and desktop clutter, as the exclusions of every backup name it.
    static const ExclusionFilter clutter(systemExclusionNames(), desktopClutterFileNames(), {}, BackupProfile::standard,
                                         {std::string(kTrashFolderPrefix)});
    return larkfoldMarkerFileNames().contains(name) || hasTemporaryOrResumeName(name) || name == kTrashFolderName
        || isRestoreTemporaryName(name) || clutter.shouldExclude(name, isDirectory);
}

namespace {

// The restorable files below `folder`, unsorted; `keep` adds each one it keeps, given its path.
// At the top of a day folder of the trash (`isDay`), its index files are the program's own too.
// False when some folder below it could not be read, so not every file was seen.
template <class Keep>
bool listFiles(const platform::Directory& folder, const platform::CancelToken& cancel, Keep&& keep, bool isDay = false)
{
    const platform::WalkOutcome outcome = platform::TreeWalker::walk(folder, [&](const TreeEntry& entry) {
        if (cancel.isCancelled() || isNeverListed(entry.name(), entry.type() == EntryType::directory))
            return false;
        if (isDay && entry.relativePath() == entry.name() && TrashDayIndex::isFileName(entry.name()))
            return false;
        if (entry.type() == EntryType::directory)
            return true;
        if (entry.type() != EntryType::regularFile)
            return false;
        const auto& status = entry.status();
        // Gone, or something else took its place since the listing.
        if (!status || status->type != EntryType::regularFile)
            return false;
        keep(entry.relativePath(), status->size);
        return false;
    });
    return outcome.unreadableFolders.empty();
}

// What the program set aside at the top of a day folder under a new name (a damaged fingerprint
// database, an item at the lock file's name): the name of one of its files with a collision suffix,
// for which the index has no line.
bool isSetAsideByTheProgram(std::string_view path)
{
    const std::string_view top = path.substr(0, path.find('/'));
    const auto& names = larkfoldMarkerFileNames();
    return std::any_of(names.begin(), names.end(), [&](const std::string& name) { return isCollisionNameOf(top, name); });
}

} // namespace

RestoreScanResult scanBackup(const platform::Directory& backupFolder, const platform::CancelToken& cancel)
{
    RestoreScanResult scan;
    scan.complete = listFiles(backupFolder, cancel,
                              [&](std::string_view path, std::int64_t size) { scan.files.add(path, size); });
    if (cancel.isCancelled())
        return RestoreScanResult{RestoreFileBatch(), true};
    scan.files.sort(displayCollator());
    scan.files.shrink();
    return scan;
}

bool isTrashDayName(std::string_view name)
{
    if (name.size() != 10)
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const bool dash = i == 4 || i == 7;
        if (dash ? name[i] != '-' : (name[i] < '0' || name[i] > '9'))
            return false;
    }
    return QDate::fromString(QString::fromLatin1(name.data(), 10), Qt::ISODate).isValid();
}

bool scanTrash(platform::FileSystem& fileSystem, const platform::Directory& trashFolder,
               std::string_view backupFolderName, const std::vector<std::string>& otherBackupFolders,
               const std::function<void(RestoreFileBatch)>& deliver, const platform::CancelToken& cancel,
               const TrashDayIndex::Limits& indexLimits)
{
    auto names = fileSystem.listDirectory(trashFolder);
    if (!names)
        return false;
    std::vector<std::string> days;
    std::copy_if(names->begin(), names->end(), std::back_inserter(days), [](const std::string& n) { return isTrashDayName(n); });
    // ISO dates sort as text: the newest first.
    std::sort(days.begin(), days.end(), std::greater<>());
    const QCollator collator = displayCollator();
    bool complete = true;
    for (std::string& day : days) {
        // A link at a day's name is refused: nothing is listed through it.
        const auto folder = fileSystem.openDirectory(trashFolder, day);
        if (!folder) {
            const auto error = folder.error();
            complete = complete && (error == std::errc::too_many_symbolic_link_levels
                                              || error == std::errc::no_such_file_or_directory
                                              || error == std::errc::not_a_directory);
            continue;
        }
        RestoreFileBatch batch(std::move(day));
        // The pair's own files, and those whose origin the index does not tell or tells of a
        // folder no pair backs up to now: those go only where the user says.
        const auto keep = [&](std::string_view path, std::int64_t size, std::optional<std::string_view> origin,
                              std::string_view pathInBackup) {
            if (!origin && isSetAsideByTheProgram(path))
                return;
            if (origin && *origin == backupFolderName)
                batch.add(path, size, true, pathInBackup);
            else if (!origin || std::find(otherBackupFolders.begin(), otherBackupFolders.end(), *origin)
                                    == otherBackupFolders.end())
                batch.add(path, size, false, origin ? pathInBackup : std::string_view());
        };
        TrashDayIndex::Reader index(fileSystem, *folder, indexLimits);
        std::optional<TrashIndex> first = index.next();
        bool dayComplete = true;
        if (index.done()) {
            // The index in one part: each file's origin is looked up as the file is listed.
            const TrashIndex whole = first ? std::move(*first) : TrashIndex();
            dayComplete = listFiles(*folder, cancel, [&](std::string_view path, std::int64_t size) {
                const auto origin = whole.originOf(path);
                keep(path, size, origin ? std::optional(origin->backupFolder) : std::nullopt,
                     origin ? std::string_view(origin->pathInBackup) : std::string_view());
            }, true);
        } else {
            // In several: the day's files are listed first, then each part read in turn, so that
            // no more than one is held at a time.
            first.reset();
            PathList paths;
            std::vector<std::int64_t> sizes;
            dayComplete = listFiles(*folder, cancel, [&](std::string_view path, std::int64_t size) {
                paths.push_back(path);
                sizes.push_back(size);
            }, true);
            const auto origins = cancel.isCancelled() ? TrashDayIndex::Origins()
                                                      : TrashDayIndex::originsOf(fileSystem, *folder, paths, indexLimits);
            std::string path;
            for (std::size_t i = 0; i < paths.size() && !cancel.isCancelled(); ++i) {
                const auto origin = origins.of(i);
                keep(paths[i].compose(path), sizes[i], origin ? std::optional(origin->backupFolder) : std::nullopt,
                     origin ? origin->pathInBackup : std::string_view());
            }
        }
        complete = complete && dayComplete;
        if (cancel.isCancelled())
            return complete;
        if (batch.size() == 0)
            continue;
        batch.sort(collator);
        batch.shrink();
        deliver(std::move(batch));
    }
    return complete;
}

QCollator displayCollator()
{
    // Qt compares plain code units for the C locale, with neither numbers nor case: the neutral
    // order of English stands in for it.
    const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
    QCollator collator{locale};
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

} // namespace larkfold
