#pragma once

// Source names that the backup's drive takes for one: only one of them can be kept there.

#include "platform/FileSystem.h"

namespace larkfold {

struct CopyRun;

// Of the run's files and folders whose names the backup's drive takes for one, in any folder at
// any depth, keeps one: the spelling the backup already holds, else a folder before a file, else
// the first in byte order. Each other is refused with an error naming both: a file on its own, a
// folder once, with the number of entries it holds, none of which is copied. A clash the drive's
// rule predicts is asked of the drive itself first, so no name is refused that it keeps apart.
void refuseNameClashes(platform::FileSystem& fileSystem, CopyRun& run);

} // namespace larkfold
