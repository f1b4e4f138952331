#pragma once

// Entries renamed in the source in spelling only (Keep/ renamed keep/, Foo.txt renamed foo.txt)
// whose backup lies on a drive that takes both spellings for one: the backup's copy is renamed the
// same way, so nothing of it goes to the trash and nothing is copied again. The backup cannot tell
// such a rename from the twin of a deleted entry (README kept while readme was refused, then
// README deleted), so a rename keeps no copy that does not hold its source's bytes, whatever its
// size and time: a file is renamed only when it holds them, and a copy in a renamed folder that
// does not goes to the trash before the source's version is copied. Where the drive refuses the
// rename, the old spelling leaves for the trash as before (OtherSpellings).

#include "copy/FolderCache.h"
#include "copy/FolderSpellings.h"
#include "platform/FileSystem.h"
#include "platform/SeededHash.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace larkfold {

struct CopyRun;

class RenamedSpellings {
public:
    RenamedSpellings(platform::FileSystem& fileSystem, CopyRun& run);

    // Before the copying, once the backup's spellings are known and the clashes refused: renames
    // the copies, and gives the run's lists of the backup (its scan, its spellings) the new names.
    void follow();

private:
    // Whether every folder on the way `way` (the folder of an entry, and those above it) now has
    // the source's spelling in the backup, and whether one of them was renamed for it.
    std::pair<bool, bool> followWay(std::string_view way);
    bool followFolder(std::string_view folder);
    // Renames the copy of the entry `index`, which the backup spells `other`, where it is the source's.
    void followEntry(std::size_t index, const std::string& other);
    // Whether the copy named `copyName` in the folder `parent` holds the bytes of the source file
    // `name` there.
    bool holdsSourceBytes(std::string_view parent, std::string_view name, std::string_view copyName);
    // Renames the backup's `other` in the folder `parent` to `name`, as the source spells it.
    bool rename(std::string_view parent, const std::string& other, std::string_view name);
    // Whether the source's folder `parent` holds `other` beside `name`, rather than as the same entry.
    bool sourceHoldsBoth(std::string_view parent, const std::string& other, std::string_view name);
    void respellBackupLists();

    platform::FileSystem& m_fileSystem;
    CopyRun& m_run;
    FolderSpellings m_spellings;
    FolderCache m_sources;
    FolderCache m_copies;
    // Folders on entries' ways that the backup spelled otherwise: whether each was renamed.
    std::unordered_map<std::string, bool, platform::SeededStringHash, std::equal_to<>> m_folders;
    // The paths renamed, each by the canonical key of the spelling the backup's scan gave it.
    std::unordered_map<std::string, std::string, platform::SeededStringHash, std::equal_to<>> m_renamed;
    // The same the other way: each renamed path's key before the run.
    std::unordered_map<std::string, std::string, platform::SeededStringHash, std::equal_to<>> m_keyBefore;
};

} // namespace larkfold
