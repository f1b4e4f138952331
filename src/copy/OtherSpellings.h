#pragma once

// Source entries that the backup's drive finds under another spelling of their name, or of a
// folder on their way: Foo.txt renamed foo.txt, or readme whose twin README, backed up in its
// place while both were there, is now deleted. Matched by the exact names the listings give,
// what the backup holds under the other spelling has vanished from the source: it leaves for the
// trash before anything is written at the name the drive takes for it, then the entry is copied.

#include "copy/FolderSpellings.h"
#include "platform/FileSystem.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace larkfold {

struct CopyRun;

class OtherSpellings {
public:
    OtherSpellings(platform::FileSystem& fileSystem, CopyRun& run);

    // Before the copying, on a drive that takes several spellings of a name for one: marks the
    // run's entries that wait for another spelling to leave (EntryNeed::otherSpelling).
    void defer() const;

    // After archival: whether the entry `index` may now be copied. The other spelling is gone, or
    // was a folder that archival emptied and that is removed now. Otherwise the run is told once
    // for each such spelling, and nothing of the entry is written.
    bool makeWay(std::size_t index);

private:
    platform::FileSystem& m_fileSystem;
    CopyRun& m_run;
    // The backup's folders as listed after archival.
    FolderSpellings m_spellings;
    // Whether each path spelled otherwise in the backup (an entry's or a folder's) made way.
    std::unordered_map<std::string, bool> m_madeWay;
};

} // namespace larkfold
