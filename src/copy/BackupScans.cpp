#include "copy/BackupScans.h"

#include "copy/FileNames.h"
#include "copy/Operation.h"
#include "copy/PackageTables.h"
#include "platform/TreeWalker.h"
#include "store/BackupProfile.h"

#include <algorithm>

namespace larkfold {
namespace {

namespace fs = std::filesystem;
using platform::EntryType;
using platform::TreeEntry;

enum class Side { source, destination };

std::vector<UnscannedFolder> unscannedFolders(const fs::path& root, const platform::WalkOutcome& outcome)
{
    std::vector<UnscannedFolder> folders;
    for (const auto& folder : outcome.unreadableFolders) {
        const fs::path url = folder.relativePath.empty() ? root : root / folder.relativePath;
        folders.push_back({folder.relativePath,
                           FileOperationError::posix(folder.errorNumber, url, Operation::scan)});
    }
    return folders;
}

// Names of the program's own items in a backup folder (its markers, temporaries, resume files and
// the trash's name), as the backup's drive compares names: the scans never list them. On exFAT
// ".LARKFOLD-LOCK" is the lock file, and ".Larkfold-Hashes.json" the fingerprint database.
class OwnNames {
public:
    explicit OwnNames(const NameFolding& folding) : m_folding(folding)
    {
        if (!folding.foldsAnything())
            return;
        for (const std::string& name : larkfoldMarkerFileNames())
            m_names.push_back(folding.key(name));
        m_names.push_back(folding.key(kTrashFolderName));
        m_prefixes = {folding.key(kTemporaryNamePrefix), folding.key(kResumeNamePrefix)};
    }

    bool contains(std::string_view name) const
    {
        if (larkfoldMarkerFileNames().contains(name) || hasTemporaryOrResumeName(name))
            return true;
        // Every one of them begins with a dot, which no drive folds.
        if (m_names.empty() || !name.starts_with('.'))
            return false;
        const std::string key = m_folding.key(name);
        return std::find(m_names.begin(), m_names.end(), key) != m_names.end()
            || std::any_of(m_prefixes.begin(), m_prefixes.end(), [&](const std::string& prefix) { return key.starts_with(prefix); });
    }

private:
    const NameFolding& m_folding;
    std::vector<std::string> m_names;
    std::vector<std::string> m_prefixes;
};

// The folder a walk goes into, as its copy's attributes need it; none when it cannot be looked at.
std::optional<ScannedFolder> scannedFolder(const TreeEntry& entry)
{
    const auto& status = entry.status();
    if (!status || status->type != EntryType::directory)
        return std::nullopt;
    return ScannedFolder{std::string(entry.relativePath()), status->permissions, status->owner, status->group,
                         {std::time_t(status->modifiedSeconds), long(status->modifiedNanoseconds)},
                         {std::time_t(status->changedSeconds), long(status->changedNanoseconds)}};
}

// The rules both scans share. `list` receives each entry to be listed and whether it is a package;
// `reserved` each source file or folder left out because it carries one of the program's own names;
// `folders` the folders walked into.
template <class Root, class List, class Reserved>
platform::WalkOutcome walkForBackup(const Root& root, const ExclusionFilter& filter, const NameFolding& folding,
                                    Side side, const platform::WalkOptions& options,
                                    std::vector<ScannedFolder>& folders, List&& list, Reserved&& reserved)
{
    const OwnNames ownNames(folding);
    // A folder's files together: a run then opens each folder once and hands its files out together.
    platform::WalkOptions walkOptions = options;
    walkOptions.entriesBeforeSubfolders = true;
    return platform::TreeWalker::walk(root, [&](const TreeEntry& entry) {
        const EntryType type = entry.type();
        if (type != EntryType::regularFile && type != EntryType::directory)
            return false; // links, FIFOs, sockets, devices, and entries that could not be read
        const std::string_view name = entry.name();
        const bool isDirectory = type == EntryType::directory;
        // In the backup folder such names are the engine's markers and leftovers, skipped with
        // whatever they hold: a temporary folder is an unfinished copy, never part of the backup.
        if (side == Side::destination && ownNames.contains(name))
            return false;
        if (filter.shouldExclude(entry))
            return false;
        // In the source they are the user's, but a copy under such a name would be taken for
        // the engine's own file and skipped or cleared away: left out, and said so.
        if (side == Side::source && ownNames.contains(name)) {
            reserved(entry);
            return false;
        }
        if (!isDirectory) {
            list(entry, false);
            return false;
        }
        if (isPackageFolder(name, filter.profile())) {
            list(entry, true);
            return false;
        }
        if (auto folder = scannedFolder(entry))
            folders.push_back(std::move(*folder));
        return true;
    }, walkOptions);
}

} // namespace

bool liesInUnscannedFolder(const std::vector<UnscannedFolder>& folders, std::string_view relativePath)
{
    for (const UnscannedFolder& folder : folders) {
        const std::string_view folderPath = folder.relativePath;
        if (folderPath.empty() || relativePath == folderPath
            || (relativePath.size() > folderPath.size() && relativePath.starts_with(folderPath)
                && relativePath[folderPath.size()] == '/'))
            return true;
    }
    return false;
}

SourceScan scanSourceTree(const fs::path& source, const ExclusionFilter& filter, const platform::WalkOptions& options,
                          bool readStatus, const std::function<void(SourceScan&)>& onListed,
                          const NameFolding& folding)
{
    SourceScan scan;
    scan.root = source;
    const auto outcome = walkForBackup(source, filter, folding, Side::source, options, scan.folders,
                                       [&](const TreeEntry& entry, bool isPackage) {
        SourceEntry found;
        found.isPackage = isPackage;
        if (!isPackage && readStatus) {
            const auto& status = entry.status();
            if (!status || status->type != EntryType::regularFile)
                return; // gone or replaced since the listing
            found.size = status->size;
            found.modifiedSeconds = status->modifiedSeconds;
            found.modifiedNanoseconds = std::int32_t(status->modifiedNanoseconds);
        }
        scan.paths.push_back(entry.relativePath());
        scan.entries.push_back(found);
        if (onListed)
            onListed(scan);
    }, [&](const TreeEntry& entry) { scan.reservedNames.emplace_back(entry.relativePath()); });
    scan.unscannedFolders = unscannedFolders(source, outcome);
    scan.ownFolders = outcome.leftOutFolders;
    scan.cancelled = outcome.cancelled;
    return scan;
}

namespace {

template <class Root>
DestinationScan scanBackupFolder(const Root& root, const fs::path& path, const ExclusionFilter& filter,
                                 const platform::CancelToken& cancel, const NameFolding& folding)
{
    DestinationScan scan;
    platform::WalkOptions options;
    options.cancel = cancel;
    const auto outcome = walkForBackup(root, filter, folding, Side::destination, options, scan.folders,
                                       [&](const TreeEntry& entry, bool) { scan.relativePaths.push_back(entry.relativePath()); },
                                       [](const TreeEntry&) {});
    scan.unscannedFolders = unscannedFolders(path, outcome);
    scan.cancelled = outcome.cancelled;
    return scan;
}

} // namespace

DestinationScan scanBackupTree(const fs::path& backupFolder, const ExclusionFilter& filter,
                               const platform::CancelToken& cancel)
{
    return scanBackupFolder(backupFolder, backupFolder, filter, cancel, NameFolding());
}

DestinationScan scanBackupTree(const platform::Directory& backupFolder, const ExclusionFilter& filter,
                               const platform::CancelToken& cancel, const NameFolding& folding)
{
    return scanBackupFolder(backupFolder, backupFolder.path(), filter, cancel, folding);
}

} // namespace larkfold
