#pragma once

#include <cstdint>

namespace larkfold::platform {

// Raises the process's soft limit of open files to its hard limit: the walks, copies, watches and
// windows of several backups at once must not run out at the usual soft limit of 1,024 while the
// system allows more. Nothing in the program waits with select(), which cannot take descriptors
// past 1,023. Returns the soft limit now in force (0 when it cannot be read).
std::uint64_t raiseOpenFileLimit();

} // namespace larkfold::platform
