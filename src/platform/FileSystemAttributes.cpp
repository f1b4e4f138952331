#include "platform/FileSystem.h"

#include "platform/FileSystemShared.h"

#include <algorithm>

namespace larkfold::platform {

bool isMirroredAttribute(std::string_view name)
{
    return name.starts_with("user.") || name == "system.posix_acl_access" || name == "system.posix_acl_default"
        || name == "security.capability";
}

std::error_code FileSystem::copyAttributes(const Descriptor& from, const Descriptor& to, const ModeRule& rule)
{
    const auto fromStatus = status(from);
    if (!fromStatus)
        return fromStatus.error();
    return copyAttributes(from, *fromStatus, to, false, false, rule);
}

std::error_code FileSystem::copyAttributes(const Descriptor& from, const FileStatus& fromStatus,
                                           const Descriptor& to, bool ownerRight, bool permissionsRight,
                                           const ModeRule& rule)
{
    // The owner first: chown drops a file's capability along with its set-user-ID and
    // set-group-ID bits, so both are set after it.
    const bool ownerKept = ownerRight || !setOwner(to, fromStatus.owner, fromStatus.group);
    const auto attributes = copyExtendedAttributes(from, to);
    if (!attributes)
        return attributes.error();
    // An ACL set or removed (one the copy took from its folder's default ACL) moved the group bits.
    if (!permissionsRight || *attributes)
        setPermissions(to, copiedPermissions(fromStatus.permissions, ownerKept, forItem(rule, fromStatus)));
    // Without the source's modification time every later run would copy the item again.
    return setTimes(to, fromStatus.accessTime, fromStatus.modificationTime);
}

PosixResult<bool> FileSystem::copyExtendedAttributes(const Descriptor& from, const Descriptor& to,
                                                     const AttributeNames& carried)
{
    // Refusals here are normal on FAT-like file systems and for names outside "user."; a full
    // drive or an I/O error is not a refusal and would silently lose the attribute.
    const auto isLoss = [](const std::error_code& error) {
        return hasErrno(error, ENOSPC) || hasErrno(error, EDQUOT) || hasErrno(error, EIO);
    };
    const auto wanted = [&](const std::string& name) { return !carried || carried(name); };
    auto fromList = listExtendedAttributes(from);
    // Only an original that has no attributes, or a file system without any, says which to remove.
    const bool fromKnown = fromList || hasErrno(fromList.error(), EOPNOTSUPP);
    std::vector<std::string> fromNames;
    if (fromList)
        fromNames = std::move(*fromList);
    // None where the copy's file system keeps no attributes.
    std::vector<std::string> toNames;
    if (auto names = listExtendedAttributes(to))
        toNames = std::move(*names);
    bool changed = false;
    for (const auto& name : fromNames) {
        if (!wanted(name))
            continue;
        const auto value = extendedAttribute(from, name);
        if (!value)
            continue;
        if (std::find(toNames.begin(), toNames.end(), name) != toNames.end()) {
            if (const auto present = extendedAttribute(to, name); present && *present == *value)
                continue;
        }
        const auto error = setExtendedAttribute(to, name, *value);
        if (isLoss(error))
            return error;
        changed = changed || !error;
    }
    if (!fromKnown)
        return changed;
    for (const auto& name : toNames) {
        if (!isMirroredAttribute(name) || !wanted(name)
            || std::find(fromNames.begin(), fromNames.end(), name) != fromNames.end())
            continue;
        const auto error = removeExtendedAttribute(to, name);
        if (isLoss(error))
            return error;
        changed = changed || !error;
    }
    return changed;
}

} // namespace larkfold::platform
