#include "copy/AttributeMirror.h"

#include "copy/CopyRun.h"
#include "copy/Operation.h"

#include <algorithm>
#include <cerrno>
#include <unordered_map>
#include <unordered_set>

namespace larkfold {

using platform::Directory;
using platform::FileStatus;
using std::filesystem::path;

void AttributeMirror::matchFile(CopyRun& run, FolderCache& sources, FolderCache& copies, std::size_t index) const
{
    const PathList::Entry relative = run.scan.paths[index];
    const auto [parent, fileName] = relative;
    const path name(fileName);
    const auto sourceFolder = sources.folder(parent);
    const auto copyFolder = copies.folder(parent);
    // Gone since it was looked at: the next run finds what is there.
    if (!sourceFolder || !copyFolder)
        return;
    const StoredAttributes& kept = run.backupAttributes;
    const auto source = m_fileSystem.openRegularFile(**sourceFolder, name, platform::OpenMode::read);
    const auto sourceStatus = source ? m_fileSystem.status(*source) : m_fileSystem.status(**sourceFolder, name);
    auto copyStatus = m_fileSystem.status(**copyFolder, name);
    if (!sourceStatus || !copyStatus || !sourceStatus->isRegular() || !copyStatus->isRegular())
        return;

    bool changed = false;
    // The owner first: chown drops a capability and the set-id bits, which are set after it.
    bool ownerKept = sourceStatus->owner == copyStatus->owner && sourceStatus->group == copyStatus->group;
    if (kept.keepsOwners() && !ownerKept) {
        ownerKept = !m_fileSystem.setOwnerAt(**copyFolder, name, sourceStatus->owner, sourceStatus->group);
        changed = ownerKept;
    }
    if (source && kept.keepsAnyAttribute()) {
        if (const auto copy = m_fileSystem.openRegularFile(**copyFolder, name, platform::OpenMode::read)) {
            const auto attributes = m_fileSystem.copyExtendedAttributes(
                *source, *copy, [&kept](std::string_view attribute) { return kept.keepsAttribute(attribute); });
            if (!attributes) {
                run.result.errors.push_back(
                    FileOperationError::posix(attributes.error().value(), run.source / relative, Operation::copy));
                return;
            }
            changed = changed || *attributes;
        }
    }
    if (kept.keepsModes()) {
        // A new owner or ACL moved the bits.
        if (changed)
            copyStatus = m_fileSystem.status(**copyFolder, name);
        const std::uint32_t wanted = platform::copiedPermissions(sourceStatus->permissions, ownerKept);
        if (copyStatus && copyStatus->permissions != wanted
            && !m_fileSystem.setPermissionsAt(**copyFolder, name, wanted))
            changed = true;
    }
    // Only the source's change time sent the file here: the copy's moves on with its own times set
    // again, so the next run does not look a second time.
    if (!changed && copyStatus)
        m_fileSystem.setTimesAt(**copyFolder, name, copyStatus->accessTime, copyStatus->modificationTime);
}

void AttributeMirror::mirrorBackupFolder(const CopyRun& run) const
{
    const auto source = m_fileSystem.status(run.sourceDir);
    const auto copy = m_fileSystem.status(run.backupDir);
    if (!source || !copy)
        return;
    if (run.backupAttributes.keepsOwners() && (copy->owner != source->owner || copy->group != source->group))
        m_fileSystem.setOwner(run.backupDir, source->owner, source->group);
    // Refused or not, the run goes on: like any attribute, the drive keeps what it can. Its time is
    // the program's own files', and its owner keeps access to write them.
    m_fileSystem.copyExtendedAttributes(run.sourceDir, run.backupDir);
    m_fileSystem.mirrorFolderMode(*source, run.backupDir);
}

void AttributeMirror::mirrorFolders(const CopyRun& run) const
{
    std::unordered_map<std::string_view, const ScannedFolder*> before;
    before.reserve(run.backupFolders.size());
    for (const ScannedFolder& folder : run.backupFolders)
        before.emplace(folder.relativePath, &folder);
    std::unordered_set<std::string_view> mirrored;
    // Deepest first: a folder's time is set once everything in it is written, and a folder closed
    // to its owner closes after the folders below it.
    for (auto folder = run.scan.folders.rbegin(); folder != run.scan.folders.rend(); ++folder) {
        if (run.cancel.isCancelled())
            break;
        if (!run.writtenFolders.contains(folder->relativePath)) {
            // Not there: nothing of the folder is backed up.
            const auto copy = before.find(folder->relativePath);
            if (copy == before.end())
                continue;
            if (!attributesMayDiffer(run.backupAttributes, AttributeStamp::of(*folder), AttributeStamp::of(*copy->second))
                && !run.backupTimes.differ(folder->modified, copy->second->modified))
                continue;
        }
        const auto source = m_fileSystem.openDirectory(run.sourceDir, folder->relativePath);
        const auto copy = m_fileSystem.openDirectory(run.backupDir, folder->relativePath);
        if (!source || !copy)
            continue;
        // What the drive refuses (FAT, exFAT) stays as the drive has it, like any attribute.
        m_fileSystem.copyAttributes(*source, *copy);
        mirrored.insert(folder->relativePath);
    }
    // Opened up for the writing and not mirrored above (the run was stopped, or the source folder
    // is gone): their own mode back.
    for (const auto& [relative, permissions] : run.writtenFolders.openedUp()) {
        if (!mirrored.contains(relative))
            m_fileSystem.setPermissionsAt(run.backupDir, relative, permissions);
    }
}

} // namespace larkfold
