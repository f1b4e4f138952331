/*
 * Compares a package folder in the source with its copy on the backup, leaving out the entries the
 * backup drive cannot hold. packageVersions opens both folders and runs PairedWalk, which lists
 * each folder on both sides, sorts the names in byte order, and adds each regular file or folder
 * to the source or the copy EntryVersion (latest modification time, summed file sizes). A source
 * entry that the copy lacks, and whose name the drive refuses or folds onto a name the copy holds,
 * goes to `unheld` and is not walked. unheldByDrive makes the same decision from the error code of
 * an entry a copy failed to make, and unheldEntryError turns either result into the error a run
 * reports.
 */
#include "copy/PackageContents.h"

#include "copy/CopyErrors.h"
#include "copy/FolderSpellings.h"
#include "copy/RefusedNames.h"

#include <algorithm>
#include <cerrno>

namespace larkfold {

using platform::Directory;
using platform::FileStatus;
using platform::FileSystem;
using std::filesystem::path;

namespace {

// Seconds decide first, and nanoseconds only when the seconds tie: {5,100} is newer than {5,90},
// while {4,999999999} is not newer than {5,0}.
bool isNewer(const std::timespec& a, const std::timespec& b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// An entry's own part of a version: its time, and a file's size.
void addEntry(EntryVersion& version, const FileStatus& status)
{
    // The version keeps the latest time among all its entries, and only regular files add size, so
    // a folder adds its time but no bytes.
    if (isNewer(status.modificationTime, version.modified))
        version.modified = status.modificationTime;
    if (status.isRegular())
        version.size += status.size;
}

// Merges a version computed elsewhere: it keeps the later of the two times and sums the sizes.
void addVersion(EntryVersion& version, const EntryVersion& part)
{
    if (isNewer(part.modified, version.modified))
        version.modified = part.modified;
    version.size += part.size;
}

// The regular files at any depth of the folder `name` of `dir`; what cannot be read counts none.
std::size_t filesIn(FileSystem& fileSystem, const Directory& dir, const std::string& name)
{
    const auto folder = fileSystem.openDirectory(dir, name);
    if (!folder)
        return 0;
    const auto names = fileSystem.listDirectory(*folder);
    if (!names)
        return 0;
    // A subfolder that cannot be opened or listed, or an entry whose status fails, adds nothing
    // instead of failing the count, so the number can fall short; links and other types count as
    // none.
    std::size_t files = 0;
    for (const std::string& inner : *names) {
        const auto status = fileSystem.status(*folder, inner);
        if (status && status->isRegular())
            ++files;
        else if (status && status->isDirectory())
            files += filesIn(fileSystem, *folder, inner);
    }
    return files;
}

// Gives the last component: "a/b/c" gives "c", and a path with no slash is its own name.
std::string_view nameOf(std::string_view relative)
{
    const std::size_t slash = relative.rfind('/');
    return slash == std::string_view::npos ? relative : relative.substr(slash + 1);
}

// Both trees of a package at once, a folder's entries in byte order, as a copy makes them.
class PairedWalk {
public:
    // The file system, refusals source, folding and versions are taken by reference and must
    // outlive the walk.
    PairedWalk(FileSystem& fileSystem, const NameRefusals& refusals, const NameFolding& folding,
               PackageVersions& versions)
        : m_fileSystem(fileSystem), m_refusals(refusals), m_folding(folding), m_versions(versions)
    {
    }

    // Adds what `source` holds, and its copy `copy` (none where the copy lacks the folder), below
    // `inner` to the versions; false when part of either cannot be read.
    bool add(const Directory& source, const Directory* copy, const path& inner)
    {
        // A failed listing on either side aborts the whole walk; with no copy folder the copy side
        // stays empty, so no source name here counts as held.
        auto sourceNames = m_fileSystem.listDirectory(source);
        if (!sourceNames)
            return false;
        std::vector<std::string> copyNames;
        if (copy) {
            auto listed = m_fileSystem.listDirectory(*copy);
            if (!listed)
                return false;
            copyNames = std::move(*listed);
        }
        // Sorting puts entries in the byte order a copy makes them, which is the order of
        // `unheld`, and lets `held` binary-search the copy's names; `held` matches bytes exactly,
        // so a name the copy stores under another spelling counts as not held.
        std::sort(sourceNames->begin(), sourceNames->end());
        std::sort(copyNames.begin(), copyNames.end());
        const auto held = [&](const std::string& name) {
            return std::binary_search(copyNames.begin(), copyNames.end(), name);
        };
        // Folders walked on both sides, in byte order.
        std::vector<std::string> walkedBoth;
        for (const std::string& name : *sourceNames) {
            const auto status = m_fileSystem.status(source, name);
            if (!status)
                return false;
            // Only what every copy carries counts, as for any package (EntryVersion).
            if (!status->isRegular() && !status->isDirectory())
                continue;
            // An entry the copy lacks by its exact name is left out only when unheld finds the
            // drive cannot hold it; otherwise it still counts toward the source version.
            if (!held(name)) {
                if (auto entry = unheld(source, copy, *sourceNames, held, name, *status, inner / name)) {
                    m_versions.unheld.push_back(std::move(*entry));
                    continue;
                }
            }
            addEntry(m_versions.source, *status);
            if (!status->isDirectory())
                continue;
            const auto sourceFolder = m_fileSystem.openDirectory(source, name);
            if (!sourceFolder)
                return false;
            // Only folders opened on both sides enter walkedBoth, and they are pushed in the
            // sorted source order, so the binary search below stays valid.
            std::optional<Directory> copyFolder;
            if (held(name)) {
                if (auto opened = m_fileSystem.openDirectory(*copy, name)) {
                    copyFolder = std::move(*opened);
                    walkedBoth.push_back(name);
                }
            }
            if (!add(*sourceFolder, copyFolder ? &*copyFolder : nullptr, inner / name))
                return false;
        }
        // Each regular file or folder of the copy adds its own time and size; folders already
        // recursed into above had their copy side added there, so only the copy's other folders
        // are summed through entryVersion, which keeps their contents from being counted twice.
        for (const std::string& name : copyNames) {
            const auto status = m_fileSystem.status(*copy, name);
            if (!status)
                return false;
            if (!status->isRegular() && !status->isDirectory())
                continue;
            addEntry(m_versions.copy, *status);
            if (status->isDirectory() && !std::binary_search(walkedBoth.begin(), walkedBoth.end(), name)) {
                const auto below = entryVersion(m_fileSystem, *copy, name, *status);
                if (!below)
                    return false;
                addVersion(m_versions.copy, *below);
            }
        }
        return true;
    }

private:
    // The entry `name` of `source`, which the copy lacks, when the drive cannot hold it: its name
    // is one the drive refuses, or the drive takes it for another name of the folder that the
    // copy holds. None when the copy simply lacks it.
    template <typename Held>
    std::optional<UnheldEntry> unheld(const Directory& source, const Directory* copy,
                                      const std::vector<std::string>& sourceNames, const Held& held,
                                      const std::string& name, const FileStatus& status, const path& inner) const
    {
        UnheldEntry entry;
        entry.inner = inner.native();
        entry.isFolder = status.isDirectory();
        // A name the drive refuses is unheld with an empty keptInstead; otherwise, with no copy
        // folder or a drive that folds nothing, a missing entry is simply missing.
        if (!whyDriveRefuses(m_refusals, name)) {
            if (!copy || !m_folding.foldsAnything())
                return std::nullopt;
            // With an up-case rule, source "Readme" and "README" where the copy holds only
            // "README" gives "Readme" a keptInstead of "README"; the first match in byte order
            // wins.
            const std::string key = m_folding.key(name);
            const auto kept = std::find_if(sourceNames.begin(), sourceNames.end(), [&](const std::string& other) {
                return other != name && held(other) && m_folding.key(other) == key;
            });
            if (kept == sourceNames.end())
                return std::nullopt;
            entry.keptInstead = *kept;
            // A failed status on the copy's entry leaves keptIsFolder false.
            const auto keptStatus = m_fileSystem.status(*copy, *kept);
            entry.keptIsFolder = keptStatus && keptStatus->isDirectory();
        }
        // Only folders carry a file count, and it is taken from the source side.
        if (entry.isFolder)
            entry.files = filesIn(m_fileSystem, source, name);
        return entry;
    }

    FileSystem& m_fileSystem;
    const NameRefusals m_refusals;
    const NameFolding& m_folding;
    PackageVersions& m_versions;
};

} // namespace

std::optional<PackageVersions> packageVersions(FileSystem& fileSystem, const Directory& sourceDir,
                                               const Directory& backupDir, const path& relative,
                                               const NameRefusals& refusals, const NameFolding& folding)
{
    const auto sourceStatus = fileSystem.status(sourceDir, relative);
    const auto copyStatus = fileSystem.status(backupDir, relative);
    if (!sourceStatus || !copyStatus || !sourceStatus->isDirectory() || !copyStatus->isDirectory())
        return std::nullopt;
    const auto source = fileSystem.openDirectory(sourceDir, relative);
    const auto copy = fileSystem.openDirectory(backupDir, relative);
    if (!source || !copy)
        return std::nullopt;
    PackageVersions versions;
    // The starting versions carry each package folder's own time with zero size, and the walk adds
    // the contents.
    versions.source = {true, 0, sourceStatus->modificationTime};
    versions.copy = {true, 0, copyStatus->modificationTime};
    // Any unreadable part yields none rather than a partial version.
    if (!PairedWalk(fileSystem, refusals, folding, versions).add(*source, &*copy, {}))
        return std::nullopt;
    return versions;
}

std::optional<UnheldEntry> unheldByDrive(FileSystem& fileSystem, const NameRefusals& refusals,
                                         const NameFolding& folding, const FileSystem::UncopiedEntry& failed)
{
    UnheldEntry entry;
    entry.inner = failed.inner.native();
    entry.isFolder = failed.type == platform::FileType::directory;
    const int code = failed.error.value();
    // A name the drive took after all (NTFS mounted without windows_names) failed for another
    // reason: the package is not copied without it.
    const bool refused = isNameRefusalAnswer(code) && whyDriveRefuses(refusals, failed.name)
                      && !fileSystem.status(failed.into, failed.name);
    if (!refused) {
        // Otherwise only an EEXIST on a folding drive can be a clash; the other spelling is looked
        // up in the folder being written, and if none is found the entry failed for real.
        if (code != EEXIST || !folding.foldsAnything())
            return std::nullopt;
        const auto other = FolderSpellings::otherSpellingIn(fileSystem, failed.into, failed.name);
        if (!other)
            return std::nullopt;
        entry.keptInstead = *other;
        const auto kept = fileSystem.status(failed.into, *other);
        entry.keptIsFolder = kept && kept->isDirectory();
    }
    // The file count comes from `failed.from`, the source side.
    if (entry.isFolder)
        entry.files = filesIn(fileSystem, failed.from, failed.name);
    return entry;
}

FileOperationError unheldEntryError(const path& source, std::string_view package, const NameRefusals& refusals,
                                    const UnheldEntry& entry)
{
    // For example, package "App.pkg" with inner "res/Icon" gives "App.pkg/res/Icon", and the url
    // lies below `source`.
    const std::string relative = std::string(package) + "/" + entry.inner;
    const path url = source / relative;
    // An empty keptInstead means a refused name: a folder reports its file count, and a file
    // reports only its own name.
    if (entry.keptInstead.empty()) {
        if (entry.isFolder)
            return refusedFolderError(refusals, relative, entry.files, url);
        return refusedNameError(refusals, nameOf(relative), url, Operation::copy);
    }
    // Replaces the last component: "App.pkg/res/icon" with keptInstead "ICON" gives
    // "App.pkg/res/ICON".
    const std::string kept = relative.substr(0, relative.size() - nameOf(relative).size()) + entry.keptInstead;
    // A folder holding files gets the folder texts with its count; an empty folder falls through
    // to the single-entry texts, which are chosen by whether the kept entry is a folder.
    if (entry.isFolder && entry.files > 0) {
        const CopyErrorText& text =
            entry.keptIsFolder ? copyerror::kFolderNameClashWithFolder : copyerror::kFolderNameClash;
        return nameClashError(text, url, relative, kept, entry.files);
    }
    return nameClashError(entry.keptIsFolder ? copyerror::kNameClashWithFolder : copyerror::kNameClash, url, relative,
                          kept);
}

} // namespace larkfold
