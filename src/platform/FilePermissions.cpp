/*
 * Derives the permission bits a copy takes from its original's under a ModeRule, and reads the
 * process's umask from /proc without changing it.
 */
#include "platform/FilePermissions.h"

#include "platform/FileSystemShared.h"

#include <fstream>
#include <string>

namespace larkfold::platform {

namespace {

constexpr std::uint32_t kSetIdBits = 06000;
constexpr std::uint32_t kGroupAndOtherWrite = 0022;
constexpr std::uint32_t kPermissionBits = 07777;

} // namespace

std::uint32_t processUmask()
{
    // Read once and kept; where /proc cannot tell, 0777 is used.
    static const std::uint32_t mask = currentUmask().value_or(0777);
    return mask;
}

ModeRule forItem(ModeRule rule, const FileStatus& item)
{
    // A folder keeps its set-ID bits under dropSetIdBits; only a lost owner still clears them.
    if (item.isDirectory())
        rule.dropSetIdBits = false;
    return rule;
}

std::uint32_t copiedPermissions(std::uint32_t original, bool ownerKept, const ModeRule& rule)
{
    std::uint32_t permissions = original & kPermissionBits;
    if (!ownerKept || rule.dropSetIdBits)
        permissions &= ~kSetIdBits;
    if (rule.userUmask)
        permissions &= ~(*rule.userUmask & kGroupAndOtherWrite);
    return permissions;
}

std::uint32_t mirroredFolderPermissions(std::uint32_t original, bool ownerKept, const ModeRule& rule)
{
    return copiedPermissions(original, ownerKept, rule) | kOwnerAll;
}

std::optional<std::uint32_t> currentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("Umask:"))
            return std::uint32_t(std::stoul(line.substr(6), nullptr, 8));
    }
    return std::nullopt;
}

} // namespace larkfold::platform
