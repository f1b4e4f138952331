#include "platform/FileSystem.h"

#include "platform/FileSystemShared.h"

#include <algorithm>

namespace larkfold::platform {

namespace {

constexpr std::uint32_t kOwnerWriteAndSearch = 0300;

} // namespace

std::error_code FileSystem::removeItem(const Directory& dir, const std::filesystem::path& relative)
{
    const auto item = status(dir, relative);
    if (!item)
        return item.error();
    if (!item->isDirectory())
        return removeFile(dir, relative);
    auto folder = openDirectory(dir, relative);
    if (!folder)
        return folder.error();
    // A read-only folder (as copied from a read-only source) could not be emptied otherwise.
    if ((item->permissions & kOwnerWriteAndSearch) != kOwnerWriteAndSearch)
        setPermissions(*folder, item->permissions | 0700);
    const auto names = listDirectory(*folder);
    if (!names)
        return names.error();
    for (const auto& name : *names) {
        if (const auto error = removeItem(*folder, name))
            return error;
    }
    return removeEmptyDirectory(dir, relative);
}

std::error_code FileSystem::rename(const Directory& fromDir, const std::filesystem::path& from, const Directory& toDir,
                                  const std::filesystem::path& to, RenameMode mode)
{
    // fusefat renames a folder's entry but leaves the folder empty, what it held orphaned on the
    // drive; it moves files right, so there a folder is made anew and filled one entry at a time.
    if (mode != RenameMode::exchange && renameEmptiesFolder(fromDir, from))
        return moveFolderByEntries(fromDir, from, toDir, to, mode);
    return renameEntry(fromDir, from, toDir, to, mode);
}

std::error_code FileSystem::moveFolderByEntries(const Directory& fromDir, const std::filesystem::path& from,
                                                const Directory& toDir, const std::filesystem::path& to,
                                                RenameMode mode)
{
    if (isOtherSpelling(fromDir, from, toDir, to)) {
        // fusefat loses a folder renamed to another letter case of its name, however empty: it
        // goes by way of a third name. Known by the names alone, as the driver's answers for a
        // name looked up under another spelling stay with that spelling for a while.
        const auto aside = siblingTemporary(to);
        if (const auto error = moveFolderByEntries(fromDir, from, toDir, aside, RenameMode::noReplace))
            return error;
        const auto error = moveFolderByEntries(toDir, aside, toDir, to, RenameMode::noReplace);
        if (error)
            moveFolderByEntries(toDir, aside, fromDir, from, RenameMode::noReplace);
        return error;
    }
    auto source = openDirectory(fromDir, from);
    if (!source)
        return source.error();
    const auto sourceStatus = status(*source);
    if (!sourceStatus)
        return sourceStatus.error();
    auto names = listDirectory(*source);
    if (!names)
        return names.error();
    // The drive's own answer whether the name is taken: a look-up may be answered from a cache.
    bool made = true;
    if (const auto error = createDirectory(toDir, to, kOwnerAll)) {
        if (!hasErrno(error, EEXIST) || mode == RenameMode::noReplace)
            return error;
        // An empty folder is replaced, as rename(2) replaces it: it takes the entries.
        const auto existing = status(toDir, to);
        if (!existing)
            return existing.error();
        if (!existing->isDirectory())
            return posixError(ENOTDIR);
        made = false;
    }
    auto target = openDirectory(toDir, to);
    std::error_code error = target ? std::error_code{} : target.error();
    if (!error && !made) {
        const auto present = listDirectory(*target);
        error = !present ? present.error() : present->empty() ? std::error_code{} : posixError(ENOTEMPTY);
    }
    std::size_t moved = 0;
    if (!error)
        moved = moveEntries(*source, *target, *names, error);
    // The moves changed the times of the new folder, which takes the old one's as after a rename.
    if (!error)
        error = copyAttributes(*source, *sourceStatus, *target);
    if (!error)
        error = removeEmptyDirectory(fromDir, from);
    if (!error)
        return {};
    // What moved goes back; what the drive will not move back stays at its new place.
    if (target) {
        std::error_code back;
        if (moveEntries(*target, *source, std::span<const std::string>(*names).first(moved), back) == moved && made)
            removeEmptyDirectory(toDir, to);
        setTimes(*source, sourceStatus->accessTime, sourceStatus->modificationTime);
    }
    return error;
}

std::size_t FileSystem::moveEntries(const Directory& from, const Directory& to, std::span<const std::string> names,
                                    std::error_code& error)
{
    std::size_t moved = 0;
    for (const std::string& name : names) {
        const auto entry = status(from, name);
        if (!entry) {
            error = entry.error();
            break;
        }
        // The folder `to` is new or was empty: nothing stands at the name to be replaced.
        error = entry->isDirectory() ? moveFolderByEntries(from, name, to, name, RenameMode::noReplace)
                                     : renameEntry(from, name, to, name, RenameMode::replace);
        if (error)
            break;
        ++moved;
    }
    return moved;
}

bool FileSystem::isOtherSpelling(const Directory& fromDir, const std::filesystem::path& from, const Directory& toDir,
                                 const std::filesystem::path& to)
{
    const std::string fromName = from.filename().native();
    const std::string toName = to.filename().native();
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); };
    if (fromName == toName || fromName.size() != toName.size()
        || !std::equal(fromName.begin(), fromName.end(), toName.begin(),
                       [&](char a, char b) { return lower(a) == lower(b); }))
        return false;
    const auto fromParent = openDirectory(fromDir, from.parent_path());
    const auto toParent = openDirectory(toDir, to.parent_path());
    if (!fromParent || !toParent || fromParent->device() != toParent->device() || fromParent->inode() != toParent->inode())
        return false;
    const auto names = listDirectory(*toParent);
    return names && std::find(names->begin(), names->end(), fromName) != names->end()
        && std::find(names->begin(), names->end(), toName) == names->end();
}

std::error_code FileSystem::renameWithoutReplacing(const Directory& fromDir, const std::filesystem::path& from,
                                                   const Directory& toDir, const std::filesystem::path& to)
{
    const auto error = rename(fromDir, from, toDir, to, RenameMode::noReplace);
    if (!hasErrno(error, EINVAL) && !hasErrno(error, ENOSYS))
        return error;
    // The file system does not know the flag: check, then rename. Not atomic, but nothing
    // else writes into a backup folder while a run does.
    const auto existing = status(toDir, to);
    if (existing)
        return posixError(EEXIST);
    if (!hasErrno(existing.error(), ENOENT))
        return existing.error();
    return rename(fromDir, from, toDir, to, RenameMode::replace);
}

std::error_code FileSystem::moveItem(const Directory& fromDir, const std::filesystem::path& from,
                                     const Directory& toDir, const std::filesystem::path& to)
{
    const auto error = renameWithoutReplacing(fromDir, from, toDir, to);
    if (hasErrno(error, EXDEV))
        return moveAcrossFileSystems(fromDir, from, toDir, to);
    return error;
}

std::error_code FileSystem::moveAcrossFileSystems(const Directory& fromDir, const std::filesystem::path& from,
                                                  const Directory& toDir, const std::filesystem::path& to)
{
    if (const auto existing = status(toDir, to))
        return posixError(EEXIST);
    else if (!hasErrno(existing.error(), ENOENT))
        return existing.error();
    const auto temporary = siblingTemporary(to);
    auto error = copyItem(fromDir, from, toDir, temporary);
    if (!error && !copiesAgree(fromDir, from, toDir, temporary))
        error = posixError(EIO);
    if (!error)
        error = renameWithoutReplacing(toDir, temporary, toDir, to);
    if (error) {
        removeItem(toDir, temporary);
        return error;
    }
    // The copy and its final name must be on the disk before the original goes: a copy still
    // under its temporary name would be cleared away as a leftover.
    if ((error = syncFileSystem(toDir))) {
        removeItem(toDir, to);
        return error;
    }
    return removeItem(fromDir, from);
}

bool FileSystem::copiesAgree(const Directory& fromDir, const std::filesystem::path& from, const Directory& toDir,
                             const std::filesystem::path& to)
{
    const auto original = status(fromDir, from);
    const auto copy = status(toDir, to);
    if (!original || !copy || original->type != copy->type)
        return false;
    if (original->type == FileType::regular || original->type == FileType::symlink)
        return original->size == copy->size;
    if (original->type != FileType::directory)
        return true;
    const auto originalFolder = openDirectory(fromDir, from);
    const auto copyFolder = openDirectory(toDir, to);
    if (!originalFolder || !copyFolder)
        return false;
    const auto names = listDirectory(*originalFolder);
    if (!names)
        return false;
    for (const auto& name : *names) {
        const auto entry = status(*originalFolder, name);
        if (!entry)
            return false;
        if (isLeftOutOfFolderCopies(entry->type))
            continue;
        if (!copiesAgree(*originalFolder, name, *copyFolder, name))
            return false;
    }
    return true;
}

std::error_code FileSystem::replaceItem(const Directory& targetDir, const std::filesystem::path& target,
                                        const Directory& replacementDir, const std::filesystem::path& replacement)
{
    const auto newItem = status(replacementDir, replacement);
    if (!newItem)
        return newItem.error();
    const auto oldItem = status(targetDir, target);
    if (!oldItem && !hasErrno(oldItem.error(), ENOENT))
        return oldItem.error();
    const bool folderInvolved = newItem->isDirectory() || (oldItem && oldItem->isDirectory());
    if (!oldItem || !folderInvolved)
        return rename(replacementDir, replacement, targetDir, target, RenameMode::replace);

    auto error = rename(replacementDir, replacement, targetDir, target, RenameMode::exchange);
    if (!error) {
        // The old item now has the replacement's name; a leftover is a temporary for the next clean-up.
        removeItem(replacementDir, replacement);
        return {};
    }
    if (!hasErrno(error, EINVAL) && !hasErrno(error, ENOSYS))
        return error;

    // No exchange here (vfat, exFAT, network file systems): step the old item aside first.
    const auto aside = siblingTemporary(target);
    if ((error = renameWithoutReplacing(targetDir, target, targetDir, aside)))
        return error;
    if ((error = renameWithoutReplacing(replacementDir, replacement, targetDir, target))) {
        renameWithoutReplacing(targetDir, aside, targetDir, target);
        return error;
    }
    removeItem(targetDir, aside);
    return {};
}

} // namespace larkfold::platform
