#pragma once

// The state of one backup run, which its parts read and fill in turn.

#include "copy/BackupNames.h"
#include "copy/BackupResult.h"
#include "copy/ChangeRule.h"
#include "copy/CopyWorkerTuner.h"
#include "copy/EditorDetector.h"
#include "copy/EntryCopy.h"
#include "copy/ExclusionFilter.h"
#include "copy/FolderCache.h"
#include "copy/HeldTimes.h"
#include "copy/NameFolding.h"
#include "copy/RefusedNames.h"
#include "copy/ScanResults.h"
#include "copy/StoredAttributes.h"
#include "copy/StoredTimes.h"
#include "platform/SeededHash.h"
#include "store/BackupProfile.h"

#include <QDateTime>

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace larkfold {

struct CopyRun {
    CopyRun(std::filesystem::path source, std::filesystem::path destination, std::filesystem::path trash,
        const ExclusionFilter& filter, const CopyProgress& progress, const platform::CancelToken& cancel)
        : source(std::move(source)), destination(std::move(destination)), trash(std::move(trash)), filter(filter),
          progress(progress), cancel(cancel)
    {
    }

    std::filesystem::path source;
    std::filesystem::path destination;
    std::filesystem::path trash;
    const ExclusionFilter& filter;
    const CopyProgress& progress;
    const platform::CancelToken& cancel;

    // Vanished entries the user let past the mass-deletion guard.
    std::unordered_set<std::string, platform::SeededStringHash> confirmedDeletions;
    // What earlier runs recorded of copies whose drive holds another time than their source's.
    HeldTimeRecord heldTimes;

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
    // The names it refuses: by its format, where it is one of the carried drives', and by its driver.
    NameRefusals backupRefusals;
    NameFolding nameFolding;
    // The backup's folders this run writes into; it guards itself, for the copying threads.
    mutable WrittenFolders writtenFolders;
    // Files copied at once, at the start.
    std::size_t workers = 1;
    // Unless the count was set: finds the count that suits the backup folder's drive as the run copies.
    std::optional<CopyWorkerTuner> tuner;
    // Files dealt with so far, on whichever thread copies them: every tenth looks at the volumes.
    std::atomic<std::size_t> filesPassed{0};
    // The first volume found gone, by any thread; nothing is copied after it.
    std::atomic<bool> volumeLost{false};
    std::mutex volumeLossMutex;
    std::optional<FileOperationError> volumeLoss;
    // Taken in turn by the copying threads, so that their pauses add up as one thread's do.
    std::mutex pauseTurn;

    // The progress shown counts an entry once it and every entry before it are dealt with: the
    // entries handed to the copying threads and not yet handed back (in order) hold it back.
    std::deque<std::size_t> copiesUnderWay;
    // The run's own thread has dealt with every entry before this one, but those under way.
    std::size_t visiting = 0;
    // The first entry whose progress is not yet shown.
    std::size_t nextShown = 0;

    // Folders the scan could not read are in it too: nothing below them counts as vanished.
    SourceScan scan;
    // Folders below the source that held a mounted file system and do not now (relative paths):
    // nothing below them counts as vanished either.
    std::vector<std::string> unmountedFolders;
    // Walked beside the source scan; only names matter to archival, and the run adds none that
    // could count as vanished. Taken through backupScan().
    std::future<DestinationScan> destinationScan;
    std::optional<DestinationScan> destinationScanTaken;
    // Waits for the backup's scan the first time. Archival moves its lists into the fields below.
    DestinationScan& backupScan()
    {
        if (!destinationScanTaken)
            destinationScanTaken = destinationScan.get();
        return *destinationScanTaken;
    }
    // On a drive that takes several spellings of a name for one: the backup's own spellings, from
    // its scan, before anything is copied.
    BackupNames backupNames;
    // Its list, kept for the result once archival has used it.
    PathList backupRelativePaths;
    // Its folders, with the modes they had before the run.
    std::vector<ScannedFolder> backupFolders;
    std::future<BackupProfile> recommendedProfile;
    // The files below the source that running editors hold open: left for a later run.
    HeldFiles heldFiles;

    // Entries whose backup copy is of the other kind (a file where a folder stands, or the other
    // way) or not the source's version (EntryNeed::kindChanged): the old entry leaves for the trash
    // with the vanished files, then the entry is copied.
    struct Pending {
        std::size_t index;
        std::filesystem::path relative;
    };
    std::vector<Pending> pending;
    // What the change rule says of each scanned entry, by index; `copied` once the loop copied it.
    std::vector<EntryNeed> needs;
    std::unordered_set<std::string, platform::SeededStringHash, std::equal_to<>> kindChanged;
    // Entries that wait for another spelling to leave the backup (EntryNeed::otherSpelling), in
    // index order, each with the path (its own or a folder's on its way) the backup spells otherwise.
    std::vector<std::pair<std::size_t, std::string>> otherSpellings;
    // Entries copied after archival, in the order they were.
    PathList copiedAfterArchival;
    // Folders whose names the drive refuses, reported so far (relative paths).
    std::unordered_set<std::string, platform::SeededStringHash> refusedFolders;

    BackupResult result;
};

} // namespace larkfold
