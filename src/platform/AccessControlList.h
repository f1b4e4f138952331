#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace larkfold::platform {

// POSIX ACLs as the kernel keeps them in extended attributes: a version, then one entry per tag
// (owner, named users, owning group, named groups, mask, others) with its permission bits.
inline constexpr std::string_view kAccessAclName = "system.posix_acl_access";
inline constexpr std::string_view kDefaultAclName = "system.posix_acl_default";

// The ACL `value` cut down to what a mode can say, as a file the user makes would get it: the
// owner, owning-group and other entries, the owning group limited by the mask, and the group and
// other entries without the write bits `umask` clears. Entries naming other users and groups,
// and the mask, are dropped. None when `value` is no ACL the kernel would have written.
std::optional<std::string> ownerGroupOtherOnly(std::string_view value, std::uint32_t umask);

// What the owning group may do under the ACL `value` (its entry limited by the mask), as the
// three bits of a mode's group place; none when `value` is no ACL. A file's mode shows the mask
// there instead, which may grant more.
std::optional<std::uint32_t> owningGroupBits(std::string_view value);

} // namespace larkfold::platform
