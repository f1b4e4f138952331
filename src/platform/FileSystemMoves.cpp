#include "platform/FileSystem.h"

#include "platform/FileSystemShared.h"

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
