// Attributes of the backup's copies and folders: a change of mode, owner or extended attributes
// alone, the folders' own attributes and times, and the folders opened up for the writing.
#include "copy/FileCopier.h"

#include "copy/FileCopierRun.h"

#include <algorithm>
#include <cerrno>
#include <unordered_map>
#include <unordered_set>

namespace larkfold {

using platform::Directory;
using platform::FileStatus;
using std::filesystem::path;

namespace {

// A folder a run makes is owner-only until the end of the run gives it its source's attributes.
constexpr std::uint32_t kOwnerOnlyFolder = 0700;
const QString kCopyOperation = QStringLiteral("copy");

bool isEarlier(const std::timespec& a, const std::timespec& b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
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

platform::PosixResult<Directory> WrittenFolders::open(platform::FileSystem& fileSystem, const Directory& root,
                                                      const path& relative)
{
    add(relative.native());
    auto opened = fileSystem.openDirectory(root, relative);
    if (opened) {
        if (const auto status = fileSystem.status(*opened))
            openUpFolder(fileSystem, *opened, {}, *status, relative.native());
        return opened;
    }
    // Missing, or a folder on the way closed to its owner.
    if (opened.error() != std::errc::no_such_file_or_directory && opened.error() != std::errc::permission_denied)
        return opened.error();
    return walk(fileSystem, root, relative, true);
}

void WrittenFolders::openUp(platform::FileSystem& fileSystem, const Directory& root, const path& relative)
{
    walk(fileSystem, root, relative, false);
}

void WrittenFolders::add(const std::string& relative)
{
    const std::lock_guard lock(m_mutex);
    m_written.insert(relative);
}

bool WrittenFolders::contains(const std::string& relative) const
{
    const std::lock_guard lock(m_mutex);
    return m_written.contains(relative);
}

std::vector<std::pair<std::string, std::uint32_t>> WrittenFolders::openedUp() const
{
    const std::lock_guard lock(m_mutex);
    return m_openedUp;
}

platform::PosixResult<Directory> WrittenFolders::walk(platform::FileSystem& fileSystem, const Directory& root,
                                                      const path& relative, bool create)
{
    const Directory* at = &root;
    Directory current;
    std::string reached;
    for (const auto& part : relative) {
        if (part.empty() || part == ".")
            continue;
        if (create) {
            const std::error_code made = fileSystem.createDirectory(*at, part, kOwnerOnlyFolder);
            if (!made)
                add(reached); // a new entry in the folder above
            else if (made != std::errc::file_exists)
                return made;
        }
        const std::string name = reached.empty() ? part.native() : reached + "/" + part.native();
        if (const auto status = fileSystem.status(*at, part); status && status->isDirectory())
            openUpFolder(fileSystem, *at, part, *status, name);
        auto next = fileSystem.openDirectory(*at, part);
        if (!next)
            return next.error();
        current = std::move(*next);
        at = &current;
        reached = name;
    }
    if (at == &root)
        return fileSystem.openDirectory(root, {});
    return current;
}

void WrittenFolders::openUpFolder(platform::FileSystem& fileSystem, const Directory& parent, const path& name,
                                  const FileStatus& status, const std::string& relative)
{
    // Root may write anywhere; only a process the mode keeps out changes it.
    if ((status.permissions & kOwnerOnlyFolder) == kOwnerOnlyFolder
        || !fileSystem.checkAccess(parent, name, platform::Access::writeInto))
        return;
    const std::uint32_t opened = status.permissions | kOwnerOnlyFolder;
    const std::error_code error = name.empty() ? fileSystem.setPermissions(parent, opened)
                                               : fileSystem.setPermissionsAt(parent, name, opened);
    if (error)
        return;
    const std::lock_guard lock(m_mutex);
    m_openedUp.emplace_back(relative, status.permissions);
}

void FileCopier::matchAttributes(Run& run, FolderCache& sources, FolderCache& copies, const SourceEntry& entry) const
{
    const path relative = entry.relativePath;
    const path parent = relative.parent_path();
    const path name = relative.filename();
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
                    FileOperationError::posix(attributes.error().value(), run.source / relative, kCopyOperation));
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

void FileCopier::mirrorBackupFolder(const Run& run) const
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

void FileCopier::mirrorFolders(const Run& run) const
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
