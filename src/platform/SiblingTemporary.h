#pragma once

#include <string>
#include <string_view>

namespace larkfold::platform {

// A temporary name for an item that will take the name `finalName`, in the same folder:
// ".larktmp-" + 8 random upper-case hex digits + "-" + `finalName`, shortened at its end where
// needed so it stays within the 255-byte limit of a name.
std::string temporaryNameFor(std::string_view finalName);

inline constexpr std::string_view kTemporaryPrefix = ".larktmp-";

} // namespace larkfold::platform
