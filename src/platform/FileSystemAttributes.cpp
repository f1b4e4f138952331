#include "platform/FileSystem.h"

#include "platform/AccessControlList.h"
#include "platform/FilePermissions.h"
#include "platform/FileSystemShared.h"

#include <algorithm>

namespace larkfold::platform {

namespace {

constexpr std::uint32_t kGroupBits = 070;

// A full drive or an I/O error is not a refusal: it would silently lose the attribute.
bool isLoss(const std::error_code& error)
{
    return hasErrno(error, ENOSPC) || hasErrno(error, EDQUOT) || hasErrno(error, EIO);
}

// A restore's attributes: the user's own ("user.") as the drive has them, never a privilege (a
// file capability, a "trusted." or "security." attribute), and ACLs cut down to what a mode can
// say, so no entry of the drive's grants anyone more than the mode does. The access ACL goes
// altogether (the mode carries what is left of it); a folder's default ACL stays only in that
// form. True when anything was set or removed.
PosixResult<bool> copyRestoredAttributes(FileSystem& fileSystem, const Descriptor& from, const Descriptor& to,
                                         const ModeRule& rule)
{
    auto copied = fileSystem.copyExtendedAttributes(from, to, [](std::string_view name) { return name.starts_with("user."); });
    if (!copied)
        return copied;
    bool changed = *copied;
    const std::uint32_t umask = rule.userUmask.value_or(processUmask());
    std::optional<std::string> wantedDefault;
    if (const auto drives = fileSystem.extendedAttribute(from, std::string(kDefaultAclName)))
        wantedDefault = ownerGroupOtherOnly(*drives, umask);
    for (const std::string_view name : {kAccessAclName, kDefaultAclName}) {
        const std::string key(name);
        const auto present = fileSystem.extendedAttribute(to, key);
        const std::optional<std::string>& wanted = name == kDefaultAclName ? wantedDefault : std::nullopt;
        std::error_code error;
        if (wanted && (!present || *present != *wanted))
            error = fileSystem.setExtendedAttribute(to, key, *wanted);
        else if (!wanted && present)
            error = fileSystem.removeExtendedAttribute(to, key);
        else
            continue;
        if (isLoss(error))
            return error;
        changed = changed || !error;
    }
    return changed;
}

} // namespace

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
    // set-group-ID bits, so both are set after it. A restore takes no owner from a drive: the
    // copy is the user's, as a file they make would be.
    bool ownerKept = ownerRight;
    if (!ownerKept && rule.fromUntrustedDrive) {
        const auto toStatus = status(to);
        ownerKept = toStatus && toStatus->owner == fromStatus.owner && toStatus->group == fromStatus.group;
    } else if (!ownerKept) {
        ownerKept = !setOwner(to, fromStatus.owner, fromStatus.group);
    }
    const auto attributes = rule.fromUntrustedDrive ? copyRestoredAttributes(*this, from, to, rule)
                                                    : copyExtendedAttributes(from, to);
    if (!attributes)
        return attributes.error();
    std::uint32_t permissions = fromStatus.permissions;
    // Beside an access ACL the mode's group bits show its mask: with the ACL gone they would give
    // the owning group whatever the mask let named users do.
    if (rule.fromUntrustedDrive) {
        if (const auto acl = extendedAttribute(from, std::string(kAccessAclName))) {
            if (const auto groupBits = owningGroupBits(*acl))
                permissions = (permissions & ~kGroupBits) | (*groupBits << 3);
        }
    }
    // An ACL set or removed (one the copy took from its folder's default ACL) moved the group bits.
    if (!permissionsRight || *attributes)
        setPermissions(to, copiedPermissions(permissions, ownerKept, forItem(rule, fromStatus)));
    // Without the source's modification time every later run would copy the item again.
    return setTimes(to, fromStatus.accessTime, fromStatus.modificationTime);
}

PosixResult<bool> FileSystem::copyExtendedAttributes(const Descriptor& from, const Descriptor& to,
                                                     const AttributeNames& carried)
{
    // Refusals here are normal on FAT-like file systems and for names outside "user."; isLoss are not.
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
