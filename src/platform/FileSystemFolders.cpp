/*
 * Creates chains of folders below an open directory, either plainly or copying the permissions of
 * a matching chain in a source tree. createDirectories walks a relative path one component at a
 * time, accepting levels that already exist as folders and refusing symlinks and other items in
 * the way. createMirroredFolders walks a source path and a target path in step, holding each
 * side's current level as an open Directory so that every deeper level is opened relative to the
 * one above it. It hands each folder it creates, or each existing one when asked, to
 * mirrorFolderMode.
 */
#include "platform/FileSystem.h"

#include "platform/FileSystemShared.h"

namespace larkfold::platform {

std::error_code FileSystem::createDirectories(const Directory& dir, const std::filesystem::path& relative,
                                              std::uint32_t permissions)
{
    // Nothing is created when the whole path already names a folder.
    if (const auto existing = status(dir, relative); existing && existing->isDirectory())
        return {};
    std::filesystem::path prefix;
    for (const auto& part : relative) {
        // Empty and "." components add nothing, so "a/./b" creates "a" and then "a/b".
        if (part.empty() || part == ".")
            continue;
        prefix /= part;
        const auto created = createDirectory(dir, prefix, permissions);
        if (!created)
            continue;
        // EEXIST means something already stands at the prefix and must be checked. Any other error
        // ends the walk, and the levels already made stay.
        if (!hasErrno(created, EEXIST))
            return created;
        const auto there = status(dir, prefix);
        if (!there)
            return there.error();
        // An existing symlink is refused rather than followed, and any other item that is not a
        // folder gives ENOTDIR.
        if (there->type == FileType::symlink)
            return posixError(ELOOP);
        if (!there->isDirectory())
            return posixError(ENOTDIR);
    }
    return {};
}

std::error_code FileSystem::mirrorFolderMode(const FileStatus& original, const Directory& copy, const ModeRule& rule)
{
    const auto now = status(copy);
    if (!now)
        return now.error();
    // Whether the copy kept the original's owner and group decides which permissions
    // mirroredFolderPermissions grants it. A mode that already matches is left untouched.
    const bool ownerKept = now->owner == original.owner && now->group == original.group;
    const std::uint32_t wanted = mirroredFolderPermissions(original.permissions, ownerKept, forItem(rule, *now));
    if (now->permissions == wanted)
        return {};
    return setPermissions(copy, wanted);
}

PosixResult<Directory> FileSystem::createMirroredFolders(const Directory& fromRoot, const Directory& toRoot,
                                                         const std::filesystem::path& relative, const ModeRule& rule,
                                                         bool existingToo, std::vector<std::filesystem::path>* created)
{
    // The same relative path is used on both sides.
    return createMirroredFolders(fromRoot, relative, toRoot, relative, rule, existingToo, created);
}

PosixResult<Directory> FileSystem::createMirroredFolders(const Directory& fromRoot,
                                                         const std::filesystem::path& relative,
                                                         const Directory& toRoot,
                                                         const std::filesystem::path& toRelative,
                                                         const ModeRule& rule, bool existingToo,
                                                         std::vector<std::filesystem::path>* created)
{
    const Directory* from = &fromRoot;
    const Directory* to = &toRoot;
    Directory fromOwned;
    Directory toOwned;
    std::filesystem::path prefix;
    auto toPart = toRelative.begin();
    for (const auto& fromPart : relative) {
        // Components pair up by position. A target path shorter than the source path gives EINVAL,
        // and any extra target components are ignored.
        if (toPart == toRelative.end())
            return posixError(EINVAL);
        const std::filesystem::path& part = *toPart++;
        // The skip goes by the target component, yet the source component is still used up at the
        // same step.
        if (part.empty() || part == ".")
            continue;
        prefix /= part;
        // Owner-only until it has its mode, and for good where the original has no folder there.
        const auto made = createDirectory(*to, part, kOwnerAll);
        if (made && !hasErrno(made, EEXIST))
            return made;
        // Only the levels this call made are recorded, as prefixes relative to toRoot, for example
        // "a" and then "a/b".
        if (!made && created)
            created->push_back(prefix);
        auto next = openDirectory(*to, part);
        if (!next)
            return next.error();
        // Once a source level is missing, `from` becomes null. Every deeper level is then made
        // without an original and stays owner-only.
        auto original = from ? openDirectory(*from, fromPart) : PosixResult<Directory>(posixError(ENOENT));
        if (original && (!made || existingToo)) {
            // A refusal (FAT, exFAT) leaves the folder as the file system has it, like any attribute.
            if (const auto originalStatus = status(*original))
                mirrorFolderMode(*originalStatus, *next, rule);
        }
        // Both handles for the next level were opened relative to the current ones before these
        // moves replace them. Reordering this would open relative to an already replaced handle.
        fromOwned = original ? std::move(*original) : Directory();
        from = fromOwned.isOpen() ? &fromOwned : nullptr;
        toOwned = std::move(*next);
        to = &toOwned;
    }
    // When every component was empty or ".", no level was opened, so a new handle is opened from
    // toRoot with an empty path.
    if (to == &toRoot)
        return openDirectory(toRoot, {});
    return toOwned;
}

} // namespace larkfold::platform
