#pragma once

#include <string>
#include <string_view>

namespace larkfold::platform {

// A temporary name for an item that will take the name `finalName`, in the same folder:
// ".larktmp-" + 8 random upper-case hex digits + "-" + `finalName`, shortened at its end where
// needed as prefixedName shortens it.
std::string temporaryNameFor(std::string_view finalName);

// `prefix` + as much of `name` as a name may hold on any drive: 255 bytes, which also keeps it
// within the 255 UTF-16 units of exFAT, FAT and NTFS. A shortened name is cut before a character,
// never inside one, and never left ending in a dot or space, which NTFS refuses.
std::string prefixedName(std::string_view prefix, std::string_view name);

inline constexpr std::string_view kTemporaryPrefix = ".larktmp-";

} // namespace larkfold::platform
