#include "copy/ChangeRule.h"

#include "copy/BackupScans.h"
#include "copy/EntryVersion.h"

#include <cerrno>
#include <optional>

namespace larkfold {

using std::filesystem::path;

namespace {

bool isEarlier(const std::timespec& a, const std::timespec& b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

bool needsCopy(FolderCache* copies, const PathList::Entry& relative, const SourceEntry& entry, const StoredTimes& times)
{
    const auto copy = copies ? copies->status(relative.folder, relative.name) : platform::PosixResult<platform::FileStatus>(platform::posixError(ENOENT));
    if (!copy)
        return true;
    // Only a regular file has a size to compare; anything else standing there counts as size 0.
    const std::int64_t copySize = copy->isRegular() ? copy->size : 0;
    if (copySize != entry.size)
        return true;
    return times.differ({std::time_t(entry.modifiedSeconds), long(entry.modifiedNanoseconds)}, copy->modificationTime);
}

// A package is copied whole when anything inside it changed, so it counts at the size of its tree.
std::int64_t packageBytesToCopy(platform::FileSystem& fileSystem,
                                const platform::PosixResult<platform::Directory>& sourceDir,
                                const platform::PosixResult<platform::Directory>& backupDir,
                                const PathList::Entry& relative, const StoredTimes& times, const DriveNames& names)
{
    if (!sourceDir)
        return 0;
    const path at = relative.str();
    const auto source = readEntryVersion(fileSystem, *sourceDir, at);
    if (!source)
        return 0;
    const auto versions = backupDir ? packageVersions(fileSystem, *sourceDir, *backupDir, at, names.refusals,
                                                      names.folding)
                                    : std::nullopt;
    return !versions || versionsDiffer(versions->source, versions->copy, times) ? source->size : 0;
}

} // namespace

bool attributesMayDiffer(const StoredAttributes& kept, const AttributeStamp& source, const AttributeStamp& copy)
{
    const bool ownerKept = source.owner == copy.owner && source.group == copy.group;
    if (kept.keepsOwners() && !ownerKept)
        return true;
    if (kept.keepsModes() && copy.permissions != platform::copiedPermissions(source.permissions, ownerKept))
        return true;
    // Every write of the copy's attributes comes after its source's were read, so a later change
    // of the source's leaves its change time at or after the copy's.
    return kept.keepsAnyAttribute() && !isEarlier(source.changed, copy.changed);
}

EntryNeed ChangeRule::decide(FolderCache& sources, FolderCache& copies, const PathList::Entry& relative,
                             SourceEntry& entry) const
{
    AttributeStamp sourceStamp;
    if (!entry.isPackage) {
        const auto source = sources.status(relative.folder, relative.name);
        if (!source || !source->isRegular()) {
            const int code = source ? 0 : source.error().value();
            return source || code == ENOENT || code == ENOTDIR ? EntryNeed::gone : EntryNeed::copy;
        }
        entry.size = source->size;
        entry.modifiedSeconds = source->modificationTime.tv_sec;
        entry.modifiedNanoseconds = std::int32_t(source->modificationTime.tv_nsec);
        sourceStamp = AttributeStamp::of(*source);
    }
    const auto copy = copies.status(relative.folder, relative.name);
    // A link or special file at the name is not a copy: it is simply replaced (below).
    entry.foundInBackup = copy && (copy->isRegular() || copy->isDirectory());
    if (!copy) {
        // A file (or a link) stands where the backup needs a folder on the way.
        const int code = copy.error().value();
        return code == ENOTDIR || code == ELOOP ? EntryNeed::afterArchival : EntryNeed::copy;
    }
    if (!copy->isRegular() && !copy->isDirectory())
        return EntryNeed::copy; // a link or special file at the name is simply replaced
    if (copy->isDirectory() != entry.isPackage)
        return EntryNeed::kindChanged;
    if (!entry.isPackage) {
        const std::timespec modified{std::time_t(entry.modifiedSeconds), long(entry.modifiedNanoseconds)};
        const EntryVersion source{false, entry.size, modified};
        const EntryVersion backup{false, copy->size, copy->modificationTime};
        if (versionsDiffer(source, backup, m_backupTimes))
            return EntryNeed::copy;
        // The drive holds its limit for every time beyond it: only the record of the source's own
        // time tells whether the copy was made from this version.
        if (m_backupTimes.heldInstead(modified) && !m_heldTimes.madeFrom(relative.str(), modified))
            return EntryNeed::copy;
        // The change rule leaves it; a change of mode, owner or attributes alone still reaches the copy.
        return attributesMayDiffer(m_backupAttributes, sourceStamp, AttributeStamp::of(*copy))
                 ? EntryNeed::attributes
                 : EntryNeed::unchanged;
    }
    const path at = relative.str();
    auto versions = packageVersions(m_fileSystem, m_sourceDir, m_backupDir, at, m_backupNames.refusals,
                                    m_backupNames.folding);
    if (!versions)
        return EntryNeed::copy;
    if (!versionsDiffer(versions->source, versions->copy, m_backupTimes)) {
        if (!versions->unheld.empty()) {
            const std::lock_guard lock(m_unheldMutex);
            m_unheld.emplace_back(at.native(), std::move(versions->unheld));
        }
        return EntryNeed::unchanged;
    }
    // The same newest time with other contents: nothing was edited since the copy, which is missing
    // what was there all along.
    entry.catchesUp = !m_backupTimes.differ(versions->source.modified, versions->copy.modified);
    return EntryNeed::copy;
}

std::vector<std::pair<std::string, std::vector<UnheldEntry>>> ChangeRule::takeUnheld() const
{
    const std::lock_guard lock(m_unheldMutex);
    return std::exchange(m_unheld, {});
}

std::int64_t ChangeRule::bytesToCopy(platform::FileSystem& fileSystem, const path& source, const path& backupFolder,
                                     const ExclusionFilter& filter, const platform::CancelToken& cancel)
{
    platform::WalkOptions options;
    options.cancel = cancel;
    // The backup folder mounted inside the source holds nothing the run will copy.
    if (const auto backup = fileSystem.statusAtPath(backupFolder); backup && backup->isDirectory())
        options.foldersToLeaveOut.push_back({backup->device, backup->inode});
    const SourceScan scan = scanSourceTree(source, filter, options);
    if (scan.entries.empty())
        return 0;
    std::error_code error;
    const path resolvedSource = std::filesystem::canonical(source, error);
    const auto sourceDir = fileSystem.openDirectory(error ? source : resolvedSource);
    const auto backupDir = fileSystem.openDirectory(backupFolder);
    // The run's own rule: the same times and names compare the same way.
    const StoredTimes times = backupDir ? StoredTimes::probe(fileSystem, *backupDir) : StoredTimes();
    DriveNames names;
    if (backupDir)
        names = {NameRefusals::probe(fileSystem, *backupDir, fileSystem.driveFormat(*backupDir)),
                 NameFolding::probe(fileSystem, *backupDir)};
    std::optional<FolderCache> copies;
    if (backupDir)
        copies.emplace(fileSystem, *backupDir);
    std::int64_t bytes = 0;
    for (std::size_t index = 0; index < scan.entries.size(); ++index) {
        if (cancel.isCancelled())
            break;
        const SourceEntry& entry = scan.entries[index];
        if (entry.isPackage)
            bytes += packageBytesToCopy(fileSystem, sourceDir, backupDir, scan.paths[index], times, names);
        else if (needsCopy(copies ? &*copies : nullptr, scan.paths[index], entry, times))
            bytes += entry.size;
    }
    return bytes;
}

} // namespace larkfold
