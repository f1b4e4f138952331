// The backup run: pre-flight checks, preparation, the per-file loop, then archival.
#include "copy/FileCopier.h"

#include "copy/Archiver.h"
#include "copy/AttributeMirror.h"
#include "copy/BackupScans.h"
#include "copy/ChangeRule.h"
#include "copy/CopyErrors.h"
#include "copy/CopyRun.h"
#include "copy/CopyWorkerTuner.h"
#include "copy/CopyWorkers.h"
#include "copy/EditorDetector.h"
#include "copy/EntryDecisions.h"
#include "copy/NameClashes.h"
#include "copy/Operation.h"
#include "copy/OtherSpellings.h"
#include "copy/PackageContents.h"
#include "copy/PathRules.h"
#include "copy/ProfileRecommender.h"
#include "copy/RefusedNames.h"
#include "copy/RenamedSpellings.h"
#include "copy/RunMarkers.h"
#include "platform/HelperThreads.h"
#include "platform/RunningApplications.h"
#include "store/BackupProfile.h"

#include <algorithm>
#include <cerrno>
#include <unordered_map>

namespace larkfold {

using platform::Directory;
using platform::FileStatus;
using std::filesystem::path;

namespace {

// The volumes are re-checked before every tenth file.
constexpr std::size_t kVolumeCheckInterval = 10;
// The change rule's reads of both folders are spread over up to this many threads in large runs,
// no more than the machine has idle cores for: warm in the cache, the reads are processor work.
constexpr std::size_t kDecisionWorkers = 8;
// Beyond a few files at once a drive gains little, and the run would hold more open files.
constexpr std::size_t kMaxCopyWorkers = 4;
// Files queued for each copy worker ahead of the copying, so none waits for the next.
constexpr std::size_t kQueuedPerWorker = 64;
// The most files of one folder handed to a copy worker at once: a large folder is still shared.
constexpr std::size_t kEntriesPerBatch = 32;

QString displayName(std::string_view relative)
{
    const std::size_t slash = relative.rfind('/');
    return QString::fromUtf8(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
}

// Shows the progress as far as the first entry not yet dealt with, named: once for each entry,
// and never past a copy still under way on another thread.
void showProgress(CopyRun& run)
{
    const std::size_t first = run.copiesUnderWay.empty() ? run.visiting : run.copiesUnderWay.front();
    const std::size_t count = run.scan.entries.size();
    if (!run.progress || first < run.nextShown || first >= count)
        return;
    run.nextShown = first + 1;
    run.progress(double(first) / double(count), displayName(run.scan.paths[first].name));
}

} // namespace

FileCopier::FileCopier(platform::FileSystem& fileSystem) : FileCopier(fileSystem, Options{}) {}

FileCopier::FileCopier(platform::FileSystem& fileSystem, platform::RunningApplications& applications)
    : FileCopier(fileSystem, Options{&applications, {}, nullptr})
{
}

FileCopier::FileCopier(platform::FileSystem& fileSystem, Options options)
    : m_fileSystem(fileSystem), m_applications(options.applications), m_throttle(std::move(options.throttle)),
      m_wallClock(options.wallClock ? options.wallClock : &platform::systemWallClock())
{
}

BackupOutcome FileCopier::backup(const path& source, const path& destination, const path& trash,
                                 const ExclusionFilter& filter, const ProgressCallback& progress,
                                 const platform::CancelToken& cancel,
                                 const std::vector<std::string>& confirmedDeletions,
                                 const SourceMounts& mounts, const HeldTimeRecord& heldTimes) const
{
    auto folder = openBackupFolder(source, destination, trash);
    if (auto* error = std::get_if<FileOperationError>(&folder))
        return std::move(*error);
    return backup(source, std::get<BackupFolder>(folder), trash, filter, progress, cancel, confirmedDeletions,
                  mounts, heldTimes);
}

std::variant<BackupFolder, FileOperationError> FileCopier::openBackupFolder(const path& source,
                                                                            const path& destination,
                                                                            const path& trash) const
{
    if (auto error = pathRules().validatePaths(source, destination))
        return *error;
    if (const auto status = m_fileSystem.statusAtPath(destination);
        status && status->type == platform::FileType::symlink)
        return copyError(copyerror::kDestinationIsLink, destination, Operation::validateDestination);
    auto sourceDir = m_fileSystem.openDirectory(resolvedSource(source));
    if (!sourceDir || m_fileSystem.checkAccess(*sourceDir, {}, platform::Access::read))
        return copyError(copyerror::kSourceNotReadable, source, Operation::validateSource);
    if (auto error = pathRules().ensureDirectory(destination))
        return *error;
    // Opened once and never re-created by path, so a drive unplugged mid-run cannot turn its
    // empty mount point into the place the run writes to.
    auto backupDir = m_fileSystem.openDirectory(destination);
    if (!backupDir || m_fileSystem.checkAccess(*backupDir, {}, platform::Access::write))
        return copyError(copyerror::kDestinationNotWritable, destination, Operation::validateDestination);
    platform::File lock;
    std::vector<std::string> setAside;
    if (auto error = runMarkers().lock(*backupDir, trash, lock, setAside))
        return *error;
    return BackupFolder(std::move(*backupDir), std::move(lock), std::move(setAside));
}

BackupOutcome FileCopier::backup(const path& source, const BackupFolder& backupFolder, const path& trash,
                                 const ExclusionFilter& filter, const ProgressCallback& progress,
                                 const platform::CancelToken& cancel,
                                 const std::vector<std::string>& confirmedDeletions,
                                 const SourceMounts& mounts, const HeldTimeRecord& heldTimes) const
{
    const path& destination = backupFolder.path();
    CopyRun run(source, destination, trash, filter, progress, cancel);
    run.confirmedDeletions.insert(confirmedDeletions.begin(), confirmedDeletions.end());
    run.heldTimes = heldTimes;
    run.startTime = m_wallClock->now();
    run.startedAt = std::chrono::steady_clock::now();

    auto sourceDir = m_fileSystem.openDirectory(resolvedSource(source));
    if (!sourceDir)
        return copyError(copyerror::kSourceNotReadable, source, Operation::validateSource);
    // A descriptor of the run's own: the folder's stays with the caller for what comes after.
    auto backupDir = m_fileSystem.openDirectory(backupFolder.directory(), {});
    if (!backupDir)
        return copyError(copyerror::kDestinationNotWritable, destination, Operation::validateDestination);
    run.sourceDir = std::move(*sourceDir);
    run.backupDir = std::move(*backupDir);
    run.backupTimes = StoredTimes::probe(m_fileSystem, run.backupDir);
    run.backupRefusals = NameRefusals::probe(m_fileSystem, run.backupDir, m_fileSystem.driveFormat(run.backupDir));
    run.nameFolding = NameFolding::probe(m_fileSystem, run.backupDir);
    run.backupAttributes = StoredAttributes::probe(m_fileSystem, run.backupDir);
    if (m_copyWorkers > 0) {
        run.workers = m_copyWorkers;
    } else {
        // The drive's kind only says where to start: the run measures what suits it.
        const unsigned cores = platform::usableCores();
        run.workers = copyWorkersFor(m_fileSystem.storageKind(run.backupDir), cores);
        if (mostCopyWorkers(cores) > 1)
            run.tuner.emplace(run.workers, mostCopyWorkers(cores));
    }
    // Before anything is written into it: a private source makes a private backup.
    attributeMirror().mirrorBackupFolder(run);
    for (const std::string& name : backupFolder.setAside())
        run.result.foreignItems.push_back({name, true});

    if (m_fileSystem.holdsOtherThanRegularFile(run.backupDir, std::string(kCheckpointFileName)))
        run.result.foreignItems.push_back({std::string(kCheckpointFileName), false});
    const bool checkpointWritten = runMarkers().writeCheckpoint(run.backupDir, run.startTime);
    prepare(run, mounts);
    copyAll(run);
    if (!run.result.abortedDueToVolumeLoss) {
        archiver().archiveVanished(run);
        if (!run.result.abortedDueToVolumeLoss) {
            copyPending(run);
            endIfVolumeLost(run);
        }
    }
    // Also after a stop: the folders opened up for the writing are closed again.
    if (!run.result.abortedDueToVolumeLoss)
        attributeMirror().mirrorFolders(run);

    // A drive may go after the last look at it: a run it went from says so all the same.
    const bool backupThere = m_fileSystem.isStillAtPath(run.backupDir);
    if (!backupThere && !run.result.abortedDueToVolumeLoss) {
        run.result.errors.push_back(
            copyError(copyerror::kDestinationVolumeLost, destination, Operation::destinationVolumeCheck));
        run.result.abortedDueToVolumeLoss = true;
    }
    // Everything reported as copied must be on the disk before anyone records it. A stopped run
    // records nothing and must end at once: the next run flushes before it records anything.
    if (!run.cancel.isCancelled() && backupThere) {
        if (const std::error_code error = m_fileSystem.syncFileSystem(run.backupDir))
            run.result.errors.push_back(
                FileOperationError::posix(error.value(), destination, Operation::syncDestination));
    }
    if (checkpointWritten)
        runMarkers().removeCheckpoint(run.backupDir);
    // Every file dealt with is on the drive now: the whole of the run is done.
    if (run.progress && !run.cancel.isCancelled() && !run.result.abortedDueToVolumeLoss && !run.scan.entries.empty())
        run.progress(1.0, displayName(run.scan.paths[run.scan.entries.size() - 1].name));
    run.result.recommendedProfile = run.recommendedProfile.get();
    run.result.backupRelativePaths = std::move(run.backupRelativePaths);
    // The loop's copies in scan order, then those made after archival. The scan's own list becomes
    // the result's, so a first mirror never holds its paths twice.
    for (std::size_t index = 0; index < run.scan.entries.size(); ++index) {
        if (run.needs[index] == EntryNeed::copied && run.scan.entries[index].catchesUp)
            run.result.caughtUpPackages.emplace_back(run.scan.paths[index].str());
    }
    run.scan.paths.keepIf([&](std::size_t index) { return run.needs[index] == EntryNeed::copied; });
    run.result.copiedRelativePaths = std::move(run.scan.paths);
    for (const PathList::Entry relative : run.copiedAfterArchival)
        run.result.copiedRelativePaths.push_back(relative);
    run.result.duration =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - run.startedAt).count();
    return std::move(run.result);
}

void FileCopier::prepare(CopyRun& run, const SourceMounts& mounts) const
{
    std::unique_ptr<platform::RunningApplications> machineApplications;
    platform::RunningApplications* applications = m_applications;
    if (!applications) {
        machineApplications = platform::makeSystemRunningApplications();
        applications = machineApplications.get();
    }
    // The three reads are independent; side by side they cost the longest of them.
    auto editors = std::async(std::launch::async, [applications] { return runningEditorFiles(*applications); });
    run.destinationScan = std::async(std::launch::async, [this, &run] {
        return scanBackupTree(run.backupDir, run.filter, run.cancel, run.nameFolding);
    });
    // Never walked into: a backup folder bind-mounted inside the source would be copied into itself.
    platform::WalkOptions options;
    options.cancel = run.cancel;
    options.foldersToLeaveOut.push_back({run.backupDir.device(), run.backupDir.inode()});
    if (const auto trash = m_fileSystem.statusAtPath(run.trash); trash && trash->isDirectory())
        options.foldersToLeaveOut.push_back({trash->device, trash->inode});
    // Looked at on both sides of the scan: a drive unmounted while it ran was not fully listed.
    const path sourceRoot = resolvedSource(run.source);
    std::vector<std::string> mountedBefore;
    if (mounts.table)
        mountedBefore = mountPointsBelow(*mounts.table, sourceRoot);
    const ChangeRule rule(m_fileSystem, run.sourceDir, run.backupDir, run.backupTimes, run.backupAttributes,
                          run.heldTimes, {run.backupRefusals, run.nameFolding});
    EntryDecisions decisions(m_fileSystem, run.sourceDir, run.backupDir, rule,
                             platform::helperThreads(kDecisionWorkers), run.cancel);
    run.scan = scanSourceTree(run.source, run.filter, options, false,
                              [&decisions](SourceScan& scan) { decisions.listed(scan); }, run.nameFolding);
    if (mounts.table) {
        std::vector<std::string> all;
        run.unmountedFolders = unmountedSince(sourceRoot, mounts.known, std::move(mountedBefore),
                                              mountPointsBelow(*mounts.table, sourceRoot), all);
        for (const std::string& relative : all)
            run.result.sourceMountPoints.push_back(sourceRoot / relative);
        for (const std::string& relative : run.unmountedFolders)
            run.result.unmountedFolders.push_back(sourceRoot / relative);
    }
    for (const std::string& folder : run.scan.ownFolders)
        run.result.errors.push_back(copyError(copyerror::kOwnFolderInSource, run.source / folder, Operation::scan));
    for (const std::string& entry : run.scan.reservedNames)
        run.result.errors.push_back(copyError(copyerror::kReservedName, run.source / entry, Operation::scan));
    decideAll(run, decisions);
    // Which spelling the drive keeps only its listing says: waited for before anything is written.
    if (run.nameFolding.foldsAnything()) {
        run.backupNames = BackupNames(run.backupScan());
        run.writtenFolders.checkSpellings(&run.backupNames);
    }
    refuseNameClashes(m_fileSystem, run);
    RenamedSpellings(m_fileSystem, run).follow();
    OtherSpellings(m_fileSystem, run).defer();
    reportUnheld(run, rule.takeUnheld());
    run.heldFiles = HeldFiles(editors.get(), sourceRoot);

    for (const SourceEntry& entry : run.scan.entries)
        run.result.approximateSourceBytes += entry.isPackage ? 0 : entry.size;
    // Needed only for the result, so it is worked out while the run copies.
    run.recommendedProfile = std::async(std::launch::async, [&run] { return recommendProfileForScan(run.scan); });
}

void FileCopier::reportUnheld(CopyRun& run,
                              const std::vector<std::pair<std::string, std::vector<UnheldEntry>>>& packages) const
{
    if (packages.empty())
        return;
    std::unordered_map<std::string_view, const std::vector<UnheldEntry>*, platform::SeededStringHash> byPackage;
    for (const auto& [package, entries] : packages)
        byPackage.emplace(package, &entries);
    // In scan order, as the copies of the packages would have reported them.
    std::string whole;
    for (std::size_t index = 0; index < run.scan.entries.size(); ++index) {
        if (!run.scan.entries[index].isPackage || run.needs[index] != EntryNeed::unchanged)
            continue;
        const std::string_view package = run.scan.paths[index].compose(whole);
        if (const auto found = byPackage.find(package); found != byPackage.end()) {
            for (const UnheldEntry& entry : *found->second)
                run.result.errors.push_back(unheldEntryError(run.source, package, run.backupRefusals, entry));
        }
    }
}

std::size_t FileCopier::mostCopyWorkers(unsigned cores)
{
    return std::clamp<std::size_t>(cores, 1, kMaxCopyWorkers);
}

std::size_t FileCopier::copyWorkersFor(platform::StorageKind kind, unsigned cores)
{
    return CopyWorkerTuner::startFor(kind, mostCopyWorkers(cores));
}

void FileCopier::copyAll(CopyRun& run) const
{
    std::optional<CopyWorkers> workers;
    const CopyWorkers::Take countIn = [this, &run](std::size_t index, EntryOutcome& outcome) {
        countOutcome(run, index, outcome);
        run.copiesUnderWay.pop_front();
        showProgress(run);
    };
    visitAll(run, workers, countIn);
    // Counted before the loss, as one file at a time would have them.
    if (workers) {
        run.result.copyWorkers = workers->threads();
        workers->handBack(countIn, 0);
    }
    endIfVolumeLost(run);
}

void FileCopier::startWorkers(CopyRun& run, std::optional<CopyWorkers>& workers, std::size_t threads) const
{
    workers.emplace(threads, m_fileSystem, run.sourceDir, run.backupDir, run.writtenFolders,
                    [this, &run](FolderCache& sources, FolderCache& copies, std::size_t index) {
                        if (!passFile(run) || !pauseBeforeCopy(run))
                            return EntryOutcome{};
                        return copyListed(run, sources, copies, index, {}, {}, {});
                    },
                    run.cancel);
}

void FileCopier::visitAll(CopyRun& run, std::optional<CopyWorkers>& workers, const CopyWorkers::Take& countIn) const
{
    const std::vector<EntryNeed>& needs = run.needs;
    FolderCache sources(m_fileSystem, run.sourceDir);
    FolderCache copies(m_fileSystem, run.backupDir, &run.writtenFolders);
    // Attributes of a file change nothing in its folder: it is not opened as written into.
    FolderCache attributeCopies(m_fileSystem, run.backupDir);
    if (run.workers > 1)
        startWorkers(run, workers, run.workers);
    // Small files copied on the run's own thread, before any worker started: what the tuner
    // measures one file at a time by.
    CopyWorkers::Finished alone;
    const auto finished = [&] {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - run.startedAt;
        CopyWorkerTuner::Done done{alone.entries, alone.bytes, elapsed.count()};
        if (workers) {
            const CopyWorkers::Finished byWorkers = workers->finished();
            done.files += byWorkers.entries;
            done.bytes += byWorkers.bytes;
        }
        return done;
    };
    // Consecutive files of one folder go to one thread together, which then has the folder to itself.
    std::size_t batchFirst = 0;
    std::size_t batchCount = 0;
    std::string_view batchFolder;
    const auto sendBatch = [&] {
        if (batchCount == 0)
            return;
        workers->handBack(countIn, workers->threads() * kQueuedPerWorker);
        workers->add(batchFirst, batchCount);
        batchCount = 0;
    };
    const std::size_t count = run.scan.entries.size();
    std::string whole; // the entry's path, where a look-up needs it whole
    for (std::size_t index = 0; index < count; ++index) {
        if (run.cancel.isCancelled() || run.volumeLost.load(std::memory_order_relaxed))
            break;
        const SourceEntry& entry = run.scan.entries[index];
        const PathList::Entry relative = run.scan.paths[index];
        const EntryNeed need = needs[index];
        const bool copyNeeded = need != EntryNeed::unchanged && need != EntryNeed::nameClash
                             && need != EntryNeed::attributes;
        const bool mayBeHeld = copyNeeded && !run.heldFiles.empty();
        const std::string_view wholePath = mayBeHeld ? relative.compose(whole) : std::string_view();
        const bool deferred = mayBeHeld && isOpenInEditor(run, wholePath);
        const bool later = copyNeeded && !deferred
                        && (need == EntryNeed::afterArchival || need == EntryNeed::kindChanged
                            || need == EntryNeed::otherSpelling);
        // A large file is streamed on this thread, with its progress, whatever the count; meanwhile
        // the workers run out of files, so its time says nothing of their number.
        const bool streamed = !entry.isPackage && entry.size >= EntryCopy::kStreamThresholdBytes;
        // A file a worker copies is counted, and the volumes looked at, as that worker copies it.
        if (!(workers && copyNeeded && !deferred && !later && !streamed) && !passFile(run))
            break;
        const ProgressSpan span{double(index) / double(count), 1.0 / double(count)};
        run.visiting = index;
        showProgress(run);

        if (need == EntryNeed::attributes) {
            attributeMirror().matchFile(run, sources, attributeCopies, index);
            continue;
        }
        if (!copyNeeded)
            continue;
        const QString label = displayName(relative.name);
        if (deferred) {
            for (const std::string& editor : *run.heldFiles.holders(wholePath))
                ++run.result.filesDeferredByEditor[editor];
            run.result.deferredRelativePaths.emplace_back(relative.str());
            continue;
        }
        if (later) {
            if (need == EntryNeed::kindChanged)
                run.kindChanged.emplace(relative.str());
            run.pending.push_back({index, path(relative.str())});
            continue;
        }
        if (!workers) {
            const std::int64_t bytes = copyEntry(run, sources, copies, index, span, label);
            if (!run.tuner)
                continue;
            ++alone.entries;
            alone.bytes += std::uint64_t(bytes);
            if (streamed)
                run.tuner->restart(finished());
            else if (const std::size_t threads = run.tuner->update(finished()); threads > 1)
                startWorkers(run, workers, threads);
            continue;
        }
        if (streamed) {
            // Its progress moves through it: every file before it is copied first.
            sendBatch();
            workers->handBack(countIn, 0);
            copyEntry(run, sources, copies, index, span, label);
            if (run.cancel.isCancelled())
                break;
            if (run.tuner)
                run.tuner->restart(finished());
            continue;
        }
        if (run.tuner) {
            if (const std::size_t threads = run.tuner->update(finished()); threads != workers->threads())
                workers->setThreads(threads);
        }
        const std::string_view folder = relative.folder;
        if (batchCount > 0 && (folder != batchFolder || batchCount >= kEntriesPerBatch || batchFirst + batchCount != index))
            sendBatch();
        if (batchCount == 0) {
            batchFirst = index;
            batchFolder = folder;
        }
        ++batchCount;
        run.copiesUnderWay.push_back(index);
    }
    if (workers)
        sendBatch();
    if (!run.cancel.isCancelled() && !run.volumeLost.load(std::memory_order_relaxed))
        run.visiting = count;
}

void FileCopier::decideAll(CopyRun& run, EntryDecisions& decisions) const
{
    std::vector<EntryNeed>& needs = run.needs;
    decisions.finish(run.scan, needs);
    const std::size_t count = needs.size();

    // Gone between the listing and the look at it: as if never listed.
    if (std::find(needs.begin(), needs.end(), EntryNeed::gone) == needs.end())
        return;
    run.scan.paths.keepIf([&](std::size_t index) { return needs[index] != EntryNeed::gone; });
    std::size_t kept = 0;
    for (std::size_t index = 0; index < count; ++index) {
        if (needs[index] == EntryNeed::gone)
            continue;
        run.scan.entries[kept] = run.scan.entries[index];
        needs[kept] = needs[index];
        ++kept;
    }
    run.scan.entries.resize(kept);
    needs.resize(kept);
}

bool FileCopier::isOpenInEditor(const CopyRun& run, std::string_view relative) const
{
    return run.heldFiles.holders(relative) != nullptr;
}

std::int64_t FileCopier::copyEntry(CopyRun& run, FolderCache& sources, FolderCache& copies, std::size_t index,
                                   ProgressSpan span, const QString& label) const
{
    if (!pauseBeforeCopy(run))
        return 0;
    EntryOutcome outcome = copyListed(run, sources, copies, index, span, label, run.progress);
    const std::int64_t bytes = outcome.copied ? outcome.bytes : 0;
    countOutcome(run, index, outcome);
    return bytes;
}

EntryOutcome FileCopier::copyListed(CopyRun& run, FolderCache& sources, FolderCache& copies, std::size_t index,
                                    ProgressSpan span, const QString& label, const CopyProgress& progress) const
{
    EntryOutcome outcome = entryCopy().copyListed(run, sources, copies, index, span, label, progress);
    // The kernel goes on answering a look at the volume's path from its cache for a while after its
    // driver ended, but no write gets through: every file left would fail in turn. A driver ended
    // below the source (a mount inside it) concerns that file alone.
    if (outcome.error && (outcome.error->isPosix(ENOTCONN) || outcome.error->isPosix(ECONNABORTED))) {
        if (auto lost = lostVolume(run)) {
            noteVolumeLost(run, std::move(*lost));
            outcome.error.reset();
        }
    }
    return outcome;
}

void FileCopier::countOutcome(CopyRun& run, std::size_t index, EntryOutcome& outcome) const
{
    if (outcome.copied) {
        run.result.bytesTransferred += outcome.bytes;
        ++run.result.copiedFiles;
        // Its path stays in the scan's list, which becomes the result's list at the end.
        if (outcome.heldSourceTime)
            run.result.heldTimes.push_back({run.scan.paths[index].str(), *outcome.heldSourceTime});
        const EntryNeed need = run.needs[index];
        if (need == EntryNeed::afterArchival || need == EntryNeed::kindChanged || need == EntryNeed::otherSpelling)
            run.copiedAfterArchival.push_back(run.scan.paths[index]);
        else
            run.needs[index] = EntryNeed::copied;
    }
    if (outcome.refusedFolder) {
        // Said once, at its first file, for all the files it holds.
        const std::string& folder = *outcome.refusedFolder;
        if (run.refusedFolders.insert(folder).second) {
            const std::size_t files = std::size_t(std::ranges::count_if(run.scan.paths, [&](PathList::Entry relative) {
                const std::string_view in = relative.folder;
                return in.starts_with(folder) && (in.size() == folder.size() || in[folder.size()] == '/');
            }));
            run.result.errors.push_back(refusedFolderError(run.backupRefusals, folder, files, run.source / folder));
        }
        outcome.error.reset();
    }
    if (outcome.error)
        run.result.errors.push_back(std::move(*outcome.error));
    for (FileOperationError& unheld : outcome.unheld)
        run.result.errors.push_back(std::move(unheld));
    if (outcome.foreignItem)
        run.result.foreignItems.push_back({std::move(*outcome.foreignItem), false});
}

void FileCopier::copyPending(CopyRun& run) const
{
    FolderCache sources(m_fileSystem, run.sourceDir);
    FolderCache copies(m_fileSystem, run.backupDir, &run.writtenFolders);
    OtherSpellings otherSpellings(m_fileSystem, run);
    const std::size_t count = run.scan.entries.size();
    for (const CopyRun::Pending& entry : run.pending) {
        if (run.cancel.isCancelled() || !passFile(run))
            return;
        const path& relative = entry.relative;
        const ProgressSpan span{double(entry.index) / double(count), 1.0 / double(count)};
        if (run.needs[entry.index] == EntryNeed::otherSpelling) {
            if (otherSpellings.makeWay(entry.index))
                copyEntry(run, sources, copies, entry.index, span, displayName(relative.native()));
            continue;
        }
        const auto source = m_fileSystem.status(run.sourceDir, relative);
        const auto copy = m_fileSystem.status(run.backupDir, relative);
        // The old file is still there because archival could not move it (and said why):
        // putting the package or the new version in its place would destroy it. A later run
        // tries again.
        if (source && copy && !copy->isDirectory())
            continue;
        // Archival took the files out of the folder that stood in the file's place; what is
        // left of it is empty folders.
        if (source && copy && !source->isDirectory() && copy->isDirectory()) {
            if (const std::error_code error = removeEmptyFolders(m_fileSystem, run.backupDir, relative)) {
                run.result.errors.push_back(
                    FileOperationError::posix(error.value(), run.source / relative, Operation::copy));
                continue;
            }
        }
        copyEntry(run, sources, copies, entry.index, span, displayName(relative.native()));
    }
}

bool FileCopier::passFile(CopyRun& run) const
{
    const std::size_t passed = run.filesPassed.fetch_add(1, std::memory_order_relaxed);
    if (passed > 0 && passed % kVolumeCheckInterval == 0) {
        if (auto lost = lostVolume(run)) {
            noteVolumeLost(run, std::move(*lost));
            return false;
        }
    }
    return !run.volumeLost.load(std::memory_order_relaxed);
}

void FileCopier::noteVolumeLost(CopyRun& run, FileOperationError lost) const
{
    const std::lock_guard lock(run.volumeLossMutex);
    if (!run.volumeLoss && !run.volumeLost.load(std::memory_order_relaxed))
        run.volumeLoss = std::move(lost);
    run.volumeLost.store(true, std::memory_order_relaxed);
}

bool FileCopier::pauseBeforeCopy(CopyRun& run) const
{
    {
        const std::lock_guard turn(run.pauseTurn);
        m_throttle.beforeFile(run.cancel);
    }
    return !run.cancel.isCancelled() && !run.volumeLost.load(std::memory_order_relaxed);
}

void FileCopier::endIfVolumeLost(CopyRun& run) const
{
    const std::lock_guard lock(run.volumeLossMutex);
    if (!run.volumeLoss)
        return;
    run.result.errors.push_back(std::move(*run.volumeLoss));
    run.volumeLoss.reset();
    run.result.abortedDueToVolumeLoss = true;
}

std::optional<FileOperationError> FileCopier::lostVolume(const CopyRun& run) const
{
    if (!m_fileSystem.isStillAtPath(run.sourceDir))
        return copyError(copyerror::kSourceVolumeLost, run.source, Operation::sourceVolumeCheck);
    if (!m_fileSystem.isStillAtPath(run.backupDir))
        return copyError(copyerror::kDestinationVolumeLost, run.destination, Operation::destinationVolumeCheck);
    return std::nullopt;
}

// --- The parts ---

EntryCopy FileCopier::entryCopy() const
{
    return EntryCopy(m_fileSystem, m_throttle);
}

PathRules FileCopier::pathRules() const
{
    return PathRules(m_fileSystem);
}

RunMarkers FileCopier::runMarkers() const
{
    return RunMarkers(m_fileSystem, *m_wallClock);
}

Archiver FileCopier::archiver() const
{
    return Archiver(m_fileSystem, *m_wallClock, m_trashIndexLimits);
}

AttributeMirror FileCopier::attributeMirror() const
{
    return AttributeMirror(m_fileSystem);
}

} // namespace larkfold
