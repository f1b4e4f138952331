#pragma once

// Whether a source entry must be copied into the backup folder, and the same rule counted ahead of a run.

#include "copy/ExclusionFilter.h"
#include "copy/FolderCache.h"
#include "copy/HeldTimes.h"
#include "copy/NameFolding.h"
#include "copy/PackageContents.h"
#include "copy/ScanResults.h"
#include "copy/StoredAttributes.h"
#include "copy/StoredTimes.h"
#include "platform/CancelToken.h"
#include "platform/FileSystem.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace larkfold {

// What a run is to do with one scanned entry. `afterArchival`: something in the way must leave
// first; `kindChanged`: the backup holds an entry of the other kind at the same place, or one
// kept through a case-only rename that is not the source's version (RenamedSpellings), which
// archival moves to the trash first. `gone`: the file left (or became something else) since it
// was listed. `nameClash`: the backup's drive takes its name for another entry's, which is backed
// up in its place. `attributes`: the content is up to date, the copy's mode, owner or extended
// attributes may not be. `copied`: the per-file loop copied it. `otherSpelling`: the backup's drive
// finds the entry (or a folder on its way) under another spelling, which is not the entry's own and
// leaves for the trash first.
enum class EntryNeed : std::uint8_t {
    unchanged, copy, afterArchival, kindChanged, gone, nameClash, attributes, copied, otherSpelling
};

// The parts of an item's status its copy's attributes are compared by.
struct AttributeStamp {
    std::uint32_t permissions = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::timespec changed{};

    static AttributeStamp of(const platform::FileStatus& status)
    {
        return {status.permissions, status.owner, status.group, status.changeTime};
    }
    static AttributeStamp of(const ScannedFolder& folder)
    {
        return {folder.permissions, folder.owner, folder.group, folder.changed};
    }
};

// Whether a copy may differ from its source in what the drive keeps (`kept`) of mode, owner and
// extended attributes. Mode and owner are compared; extended attributes show only in the change
// time, so they may differ where the source's changed at or after the copy's last did.
bool attributesMayDiffer(const StoredAttributes& kept, const AttributeStamp& source, const AttributeStamp& copy);

// What the backup drive refuses of names: those it refuses outright (`refusals`), and all but
// one of the names it takes for one (`folding`).
struct DriveNames {
    NameRefusals refusals;
    NameFolding folding;
};

// The change rule of one run: a source entry against its copy, by the backup drive's own way of
// keeping times, attributes and names. Its decisions may be made on several threads at once. A
// file whose time the drive cannot hold is unchanged only where `heldTimes` records its copy as
// made from the source's present time.
class ChangeRule {
public:
    ChangeRule(platform::FileSystem& fileSystem, const platform::Directory& sourceDir,
               const platform::Directory& backupDir, const StoredTimes& backupTimes,
               const StoredAttributes& backupAttributes, const HeldTimeRecord& heldTimes,
               DriveNames backupNames = {})
        : m_fileSystem(fileSystem), m_sourceDir(sourceDir), m_backupDir(backupDir), m_backupTimes(backupTimes),
          m_backupAttributes(backupAttributes), m_heldTimes(heldTimes), m_backupNames(std::move(backupNames))
    {
    }

    // What the run must do with the entry at `relative`; a file's size and time as read now go
    // into `entry`. `sources` and `copies` are the calling thread's folders of both sides. A
    // package is compared by what its copy can hold on the drive.
    EntryNeed decide(FolderCache& sources, FolderCache& copies, const PathList::Entry& relative,
                     SourceEntry& entry) const;

    // The packages found up to date whose copies leave entries out, each with those entries,
    // taken once all decisions are made.
    std::vector<std::pair<std::string, std::vector<UnheldEntry>>> takeUnheld() const;

    // The bytes of the source files the next run would copy: files missing from the backup
    // folder, of another size, or of another modification time by the backup folder's own rule
    // (exact where its file system keeps fine times, within 2 seconds where it keeps coarse
    // ones). Never fails; a copy that cannot be read counts as missing. A cancel ends it early
    // with what it counted so far.
    static std::int64_t bytesToCopy(platform::FileSystem& fileSystem, const std::filesystem::path& source,
                                    const std::filesystem::path& backupFolder, const ExclusionFilter& filter,
                                    const platform::CancelToken& cancel = {});

private:
    platform::FileSystem& m_fileSystem;
    const platform::Directory& m_sourceDir;
    const platform::Directory& m_backupDir;
    const StoredTimes& m_backupTimes;
    const StoredAttributes& m_backupAttributes;
    const HeldTimeRecord& m_heldTimes;
    const DriveNames m_backupNames;
    mutable std::mutex m_unheldMutex;
    mutable std::vector<std::pair<std::string, std::vector<UnheldEntry>>> m_unheld;
};

} // namespace larkfold
