#pragma once

// Source names that the backup's drive takes for one: only one of them can be kept there.

#include "platform/FileSystem.h"

namespace larkfold {

struct CopyRun;

// Of the run's entries whose paths the backup's drive takes for one, keeps one (the spelling the
// backup already holds, else the first in byte order) and refuses the others with an error naming
// both; so does an entry whose path the drive takes for another entry's folder.
void refuseNameClashes(platform::FileSystem& fileSystem, CopyRun& run);

} // namespace larkfold
