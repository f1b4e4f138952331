#pragma once

// The state of one backup run, shared by the files that implement it.

#include "copy/CopyWorkerTuner.h"
#include "copy/EditorDetector.h"
#include "copy/FileCopier.h"
#include "copy/FolderCache.h"
#include "copy/NameFolding.h"
#include "copy/ScanResults.h"
#include "copy/StoredAttributes.h"
#include "copy/StoredTimes.h"
#include "platform/SeededHash.h"

#include <QDateTime>

#include <chrono>
#include <future>
#include <string>
#include <unordered_set>
#include <vector>

namespace larkfold {

// The source is opened where its links lead: a source reached through a link is still a source.
std::filesystem::path resolvedSource(const std::filesystem::path& source);

// The source scan; without `readStatus` the files' sizes and times are left at 0 for the caller
// to read (the run reads them beside the backup's, on several threads).
SourceScan scanSourceTree(const std::filesystem::path& source, const ExclusionFilter& filter,
                          const platform::WalkOptions& options, bool readStatus);

// Removes a folder that holds nothing but (empty) folders; ENOTEMPTY when anything else is inside,
// ENAMETOOLONG for folders nested too deep to go through.
std::error_code removeEmptyFolders(platform::FileSystem& fileSystem, const platform::Directory& dir,
                                   const std::filesystem::path& relative, int depth = 0);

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

struct FileCopier::Run {
    Run(std::filesystem::path source, std::filesystem::path destination, std::filesystem::path trash,
        const ExclusionFilter& filter, const ProgressCallback& progress, const platform::CancelToken& cancel)
        : source(std::move(source)), destination(std::move(destination)), trash(std::move(trash)), filter(filter),
          progress(progress), cancel(cancel)
    {
    }

    std::filesystem::path source;
    std::filesystem::path destination;
    std::filesystem::path trash;
    const ExclusionFilter& filter;
    const ProgressCallback& progress;
    const platform::CancelToken& cancel;

    // Vanished entries the user let past the mass-deletion guard.
    std::unordered_set<std::string, platform::SeededStringHash> confirmedDeletions;

    QDateTime startTime;
    std::chrono::steady_clock::time_point startedAt;

    // Opened once; every write of the run goes through `backupDir`, and the tenth-file checks
    // compare both with what their paths name now.
    platform::Directory sourceDir;
    platform::Directory backupDir;
    // How the backup's file system keeps times, other attributes and which names it takes for one,
    // found out once at the start.
    StoredTimes backupTimes;
    StoredAttributes backupAttributes;
    NameFolding nameFolding;
    // The backup's folders this run writes into; it guards itself, for the copying threads.
    mutable WrittenFolders writtenFolders;
    // Files copied at once, at the start.
    std::size_t workers = 1;
    // Unless the count was set: finds the count that suits the backup folder's drive as the run copies.
    std::optional<CopyWorkerTuner> tuner;

    // Folders the scan could not read are in it too: nothing below them counts as vanished.
    SourceScan scan;
    // Folders below the source that held a mounted file system and do not now (relative paths):
    // nothing below them counts as vanished either.
    std::vector<std::string> unmountedFolders;
    // Walked beside the source scan; only names matter to archival, and the run adds none that
    // could count as vanished.
    std::future<DestinationScan> destinationScan;
    // Its list, kept for the result once archival has used it.
    PathList backupRelativePaths;
    // Its folders, with the modes they had before the run.
    std::vector<ScannedFolder> backupFolders;
    std::future<BackupProfile> recommendedProfile;
    RunningEditorFiles editors;

    // Entries whose backup copy is of the other kind (a file where a folder stands, or the other
    // way): the old entry leaves for the trash with the vanished files, then the entry is copied.
    struct Pending {
        std::size_t index;
        std::filesystem::path relative;
    };
    std::vector<Pending> pending;
    // What the change rule says of each scanned entry, by index; `copied` once the loop copied it.
    std::vector<Need> needs;
    std::unordered_set<std::string, platform::SeededStringHash, std::equal_to<>> kindChanged;
    // Entries copied after archival, in the order they were.
    PathList copiedAfterArchival;

    BackupResult result;
};

} // namespace larkfold
