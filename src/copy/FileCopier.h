#pragma once

#include "copy/BackupFolder.h"
#include "copy/BandwidthThrottle.h"
#include "copy/BackupResult.h"
#include "copy/EntryCopy.h"
#include "copy/ExclusionFilter.h"
#include "copy/FileOperationError.h"
#include "copy/HeldTimes.h"
#include "copy/SourceMounts.h"
#include "copy/TrashDayIndex.h"
#include "platform/CancelToken.h"
#include "platform/FileSystem.h"


#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace larkfold::platform {
class RunningApplications;
class WallClock;
} // namespace larkfold::platform

namespace larkfold {

class Archiver;
class AttributeMirror;
class CopyWorkers;
class EntryDecisions;
class FolderCache;
class PathRules;
class RunMarkers;
struct CopyRun;
struct EntryOutcome;

// A run's outcome: its result, or the pre-flight failure that stopped it before anything was written.
using BackupOutcome = std::variant<BackupResult, FileOperationError>;

// The one-way mirror copy of a source folder into a backup folder. Keeps no state between runs,
// touches no QObject, and may be used from any thread: a run's inputs come by value, progress
// goes to the caller's callback on the run's thread, and a CancelToken stops it between files.
class FileCopier {
public:
    using ProgressCallback = CopyProgress;

    // What a copier is given besides its file layer; null or empty means the system's own.
    struct Options {
        // The process list the editor check reads.
        platform::RunningApplications* applications = nullptr;
        // The pauses before files and between a streamed file's chunks; none by default.
        BandwidthThrottle throttle;
        // Names the trash's day folder for items set aside.
        const platform::WallClock* wallClock = nullptr;
    };

    explicit FileCopier(platform::FileSystem& fileSystem = platform::systemFileSystem());
    // With the process list the editor check reads (tests hand in their own).
    FileCopier(platform::FileSystem& fileSystem, platform::RunningApplications& applications);
    FileCopier(platform::FileSystem& fileSystem, Options options);

    // How many files below the streaming size a run copies at once; 0 (the default): found by
    // measuring as the run copies, starting from copyWorkersFor the backup folder's storage, never
    // more than mostCopyWorkers. Large files are streamed one at a time on the run's own thread
    // whatever the count.
    void setCopyWorkers(std::size_t count) { m_copyWorkers = count; }
    // Bound the files of the trash's day index and what a reading of it keeps; lowered by tests.
    void setTrashIndexLimits(const TrashDayIndex::Limits& limits) { m_trashIndexLimits = limits; }
    // Where a run starts: one for a spinning disk, a network file system or storage of unknown
    // kind; a few, at most one a core, for flash and memory.
    static std::size_t copyWorkersFor(platform::StorageKind kind, unsigned cores);
    // The most files a run copies at once of its own choice: a few, at most one a core.
    static std::size_t mostCopyWorkers(unsigned cores);

    // Brings `destination` up to date with `source` in one pass and files backup entries that
    // vanished from the source into `trash`/<start day>. Files may be copied several at once
    // (setCopyWorkers); the result is the same as one at a time would give, its lists in scan
    // order, and progress is reported on the calling thread. Returns the pre-flight failure (paths,
    // 1003, 1004, 1005, folder creation) before anything is written; after that always a result,
    // with single-file failures collected in it. Cancelling is not a failure. Nothing below a
    // folder of `mounts` that is not mounted now counts as vanished. `heldTimes`: what earlier
    // runs' results said of copies whose drive holds another time (BackupResult::heldTimes); a
    // file whose time the drive cannot hold is copied unless its copy is recorded there as made
    // from the source's present time.
    // The backup folder is opened and locked first (openBackupFolder) and released at the end.
    BackupOutcome backup(const std::filesystem::path& source, const std::filesystem::path& destination,
                         const std::filesystem::path& trash, const ExclusionFilter& filter,
                         const ProgressCallback& progress, const platform::CancelToken& cancel = {},
                         const std::vector<std::string>& confirmedDeletions = {},
                         const SourceMounts& mounts = {}, const HeldTimeRecord& heldTimes = {}) const;
    // The same into a backup folder the caller opened, so that what it does after the run works
    // on the same folder under the same lock. `confirmedDeletions`: backup entries (paths below
    // the backup folder) whose removal from the source the user confirmed after the mass-deletion
    // guard held them back; those still gone are archived whatever the guard says of the rest.
    BackupOutcome backup(const std::filesystem::path& source, const BackupFolder& backupFolder,
                         const std::filesystem::path& trash, const ExclusionFilter& filter,
                         const ProgressCallback& progress, const platform::CancelToken& cancel = {},
                         const std::vector<std::string>& confirmedDeletions = {},
                         const SourceMounts& mounts = {}, const HeldTimeRecord& heldTimes = {}) const;

    // The pre-flight of a run: checks the folders (paths, 1003, 1004, folder creation, 1005),
    // opens the backup folder and takes its lock (".larkfold-lock", kept after the run). Another
    // run holding it is 1016, and nothing has been written but the folder and its lock file. An
    // item the program did not make at the lock file's name is moved to `trash`, or is 1017 when
    // it cannot be. RunMarkers::unlock lets go of a folder no run will write again.
    std::variant<BackupFolder, FileOperationError> openBackupFolder(const std::filesystem::path& source,
                                                                    const std::filesystem::path& destination,
                                                                    const std::filesystem::path& trash) const;

private:
    // The run's parts, each over this copier's file layer.
    EntryCopy entryCopy() const;
    PathRules pathRules() const;
    RunMarkers runMarkers() const;
    Archiver archiver() const;
    AttributeMirror attributeMirror() const;

    void prepare(CopyRun& run, const SourceMounts& mounts) const;
    void copyAll(CopyRun& run) const;
    // The per-file loop; it ends early once a volume is lost. Once `workers` are
    // started (at once for a run that copies several files at once from the start, else when the
    // run's tuner finds more are faster), small files go to them and their outcomes to `countIn`.
    void visitAll(CopyRun& run, std::optional<CopyWorkers>& workers,
                  const std::function<void(std::size_t, EntryOutcome&)>& countIn) const;
    void startWorkers(CopyRun& run, std::optional<CopyWorkers>& workers, std::size_t threads) const;
    // Takes what `decisions` found of each listed file (its size and time, and what the change rule
    // says of it); entries gone since the listing leave the scan.
    void decideAll(CopyRun& run, EntryDecisions& decisions) const;
    // Says, for each package found up to date, what of it its copy cannot hold on the drive.
    void reportUnheld(CopyRun& run,
                      const std::vector<std::pair<std::string, std::vector<UnheldEntry>>>& packages) const;
    bool isOpenInEditor(const CopyRun& run, std::string_view relative) const;
    // Pauses as the bandwidth mode asks, then copies the entry and counts it; returns the bytes copied.
    std::int64_t copyEntry(CopyRun& run, FolderCache& sources, FolderCache& copies, std::size_t index,
                           ProgressSpan span, const QString& label) const;
    // Copies the entry on any thread (EntryCopy::copyListed); a failure that says the driver of
    // either volume ended stops the run as a lost volume instead of counting as the file's own.
    EntryOutcome copyListed(CopyRun& run, FolderCache& sources, FolderCache& copies, std::size_t index,
                            ProgressSpan span, const QString& label, const CopyProgress& progress) const;
    void countOutcome(CopyRun& run, std::size_t index, EntryOutcome& outcome) const;
    void copyPending(CopyRun& run) const;
    // Counts one more file dealt with, on the thread that deals with it, and at every tenth after
    // the first looks at the volumes. False once a volume is found lost, by this thread or another.
    bool passFile(CopyRun& run) const;
    // The pause before a file is copied, taken in turn with the other copying threads. False when
    // the run is to copy nothing more (stopped, or a volume lost).
    bool pauseBeforeCopy(CopyRun& run) const;
    // Notes `lost` as the volume the run lost, unless another was noted first; nothing is copied after it.
    void noteVolumeLost(CopyRun& run, FileOperationError lost) const;
    // Ends the run as one whose volume went away, when one did.
    void endIfVolumeLost(CopyRun& run) const;
    // 1006 or 1007 when the source or the backup folder is no longer the folder the run opened.
    std::optional<FileOperationError> lostVolume(const CopyRun& run) const;

    platform::FileSystem& m_fileSystem;
    platform::RunningApplications* m_applications = nullptr; // none: the machine's processes
    BandwidthThrottle m_throttle;
    const platform::WallClock* m_wallClock;
    TrashDayIndex::Limits m_trashIndexLimits;
    std::size_t m_copyWorkers = 0;
};

} // namespace larkfold
