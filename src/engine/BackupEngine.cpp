/*
 * Drives one backup pair from the main thread. start checks the pair, resolves its bookmarks and
 * sets up a file watcher, then triggers a run. File events pass through the debouncer to
 * triggerBackup, which starts a Job on its own jthread. Any previous task is asked to stop and
 * parked among the finishing tasks until it reports done. Each Job gets the Shared services, a
 * QPointer to the engine and the generation number that stop advances. Every status change goes
 * through setStatus, which also decides when a repeated failure is worth notifying again.
 */
#include "engine/BackupEngine.h"

#include "copy/BandwidthThrottle.h"
#include "engine/BackupEngineJob.h"
#include "engine/BackupQueue.h"
#include "engine/BackupTasks.h"
#include "engine/EditorReleaseWatch.h"
#include "engine/EngineLog.h"
#include "engine/FileWatcher.h"
#include "engine/MountTable.h"
#include "engine/NotificationManager.h"
#include "engine/TrashSizes.h"
#include "platform/Bookmark.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/IdleTime.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/MountSource.h"
#include "platform/Paths.h"
#include "platform/PowerSource.h"
#include "platform/Reachability.h"
#include "platform/TreeWalker.h"
#include "platform/UserDefaults.h"
#include "platform/VolumeInfo.h"
#include "store/ConfigStore.h"

#include <QStringList>

#include <algorithm>
#include <system_error>

namespace larkfold {
namespace {

namespace fs = std::filesystem;

// Shared builds its copier in its initializer list from its own fileSystem, throttle and
// wallClock, so those members must be declared before fileCopier or they are read uninitialized.
FileCopier copierFor(platform::FileSystem& fileSystem, std::size_t copyWorkers, const BandwidthThrottle& throttle,
                     const platform::WallClock& wallClock)
{
    FileCopier copier(fileSystem, FileCopier::Options{nullptr, throttle, &wallClock});
    copier.setCopyWorkers(copyWorkers);
    return copier;
}

// A timer factory in the environment wins; without one the debouncer runs on the system timer.
std::unique_ptr<platform::ContinuousTimer> timerFor(const BackupEngine::Environment& environment)
{
    if (environment.timers)
        return environment.timers();
    return platform::makeSystemTimer();
}

// The pair row's words for folders left unwatched, by who holds the watches they would need.
QString watchLimitWarning(platform::WatchShortage shortage)
{
    QString why;
    if (shortage == platform::WatchShortage::otherBackups)
        why = QStringLiteral(" (your other backups use the rest of the watches Larkfold may take)");
    else if (shortage == platform::WatchShortage::otherPrograms)
        why = QStringLiteral(" (other programs use the rest of the watches the system allows)");
    return QStringLiteral("Some folders here can't be watched for changes%1, so they're backed up on the schedule. "
                          "Raise the fs.inotify.max_user_watches setting to watch them all.")
        .arg(why);
}

} // namespace

// Each service is the environment's when it gives one, else the system's. Members used by later
// initializers (clock, throttle, fileSystem, wallClock) must come earlier in Shared's declaration
// order.
BackupEngine::Shared::Shared(const QUuid& id, const Environment& environment)
    : pairId(id),
      volumes(environment.volumes ? *environment.volumes : platform::systemVolumeInfo()),
      power(environment.power ? *environment.power : platform::systemPowerSource()),
      mounts(environment.mounts ? *environment.mounts : platform::systemMountSource()),
      bookmarks(environment.bookmarks ? *environment.bookmarks : platform::systemBookmarks()),
      fileSystem(environment.fileSystem ? *environment.fileSystem : platform::systemFileSystem()),
      wallClock(environment.wallClock ? *environment.wallClock : platform::systemWallClock()),
      clock(environment.clock ? *environment.clock : platform::continuousClock()),
      defaults(environment.defaults ? *environment.defaults : platform::systemUserDefaults()),
      fileEvents(environment.fileEvents), finishedStatusDelay(environment.finishedStatusDelay),
      throttle(environment.bandwidthMode ? environment.bandwidthMode : std::make_shared<const BandwidthMode>(),
               environment.idle ? *environment.idle : platform::systemIdleTime(), clock),
      fileCopier(copierFor(fileSystem, environment.copyWorkers, throttle, wallClock)),
      integrityVerifier(fileSystem, IntegrityVerifier::Limits{}, wallClock),
      offsiteSyncer(fileSystem, platform::systemVolumeInfo(), clock, throttle),
      trashSizes(environment.trashSizes ? *environment.trashSizes : processTrashSizes())
{
}

// With an empty Environment every service falls back to the system's.
BackupEngine::BackupEngine(const QUuid& pairId, QObject* parent) : BackupEngine(pairId, Environment{}, parent) {}

// m_debouncer reads m_shared->clock, so m_shared must be declared, and initialized, before
// m_debouncer.
BackupEngine::BackupEngine(const QUuid& pairId, Environment environment, QObject* parent)
    : QObject(parent), m_pairId(pairId), m_shared(std::make_shared<Shared>(pairId, environment)),
      m_debouncer(Debouncer::Settings{}, m_shared->clock, timerFor(environment))
{
    // A release from the editor watch starts a run through backUpReleasedFiles.
    m_editorRelease = std::make_unique<EditorReleaseWatch>(environment.editorReleaseInterval);
    connect(m_editorRelease.get(), &EditorReleaseWatch::released, this, &BackupEngine::backUpReleasedFiles);
}

BackupEngine::~BackupEngine()
{
    // stop asks the current task to stop and moves it among the finishing tasks, so the loop below
    // reaches it too.
    stop();
    // A task may be waiting for this thread right now; it finds the engine gone and ends by itself.
    for (TaskHandle& task : m_finishingTasks)
        if (task.thread.joinable())
            task.thread.detach();
}

void BackupEngine::setConfigStore(ConfigStore* store)
{
    // May be null; storedPair then finds no pair, and neither file events nor editor releases can
    // read the stored settings.
    m_configStore = store;
}

void BackupEngine::setBackupQueue(std::shared_ptr<BackupQueue> queue)
{
    m_backupQueue = std::move(queue);
}

void BackupEngine::setNotificationManager(NotificationManager* manager)
{
    // May be null: failures are still remembered as told, but no notice goes out.
    m_notificationManager = manager;
}

void BackupEngine::start(const BackupPair& pair)
{
    // Checks run in order: a disabled pair only shows paused, an unreachable destination stops
    // before any bookmark is resolved, and a resolution failure stops before a watcher exists.
    platform::requireMainThread("BackupEngine::start");
    if (!pair.isEnabled) {
        setStatus(BackupStatus::paused());
        return;
    }
    // Uses URLs resolved by an earlier start when there are any, otherwise the pair's stored ones.
    if (!isDestinationAvailable(destinationFor(pair), pair.destinationBookmark, m_shared->mounts)) {
        setStatus(BackupStatus::destinationUnreachable());
        return;
    }
    if (auto error = resolveURLs(pair)) {
        reportFailure(*error, pair.name);
        return;
    }
    // A start replaces any earlier watcher, so a second start never leaves two watching.
    if (m_fileWatcher) {
        m_fileWatcher->stop();
        m_fileWatcher.reset();
    }
    auto watcher = m_shared->fileEvents ? std::make_unique<FileWatcher>(m_shared->fileEvents())
                                        : std::make_unique<FileWatcher>();
    // Callbacks hold a QPointer, so events arriving after the engine is destroyed are dropped; the
    // captured pair is only the fallback when the store has none.
    watcher->setOnEventsDetected([engine = QPointer<BackupEngine>(this), pair] {
        if (engine)
            engine->handleFileEvents(pair);
    });
    watcher->setOnWatchesIncomplete([engine = QPointer<BackupEngine>(this), pair](platform::WatchShortage shortage) {
        if (engine)
            engine->handleWatchesIncomplete(pair, shortage);
    });
    // Clears an earlier warning before this watcher can report shortages of its own.
    setWatchWarning({});
    // A failed watcher is dropped rather than kept in m_fileWatcher, so file events never trigger
    // runs; only this run and the schedule protect the pair.
    if (auto error = watcher->start(sourceFor(pair))) {
        // Unwatched is not unprotected: the pair is backed up now and on the schedule.
        const auto* failed = std::get_if<BackupError::WatcherFailed>(&error->value());
        qCWarning(lcBackupEngine).noquote() << QStringLiteral("Could not watch %1: %2")
                                                   .arg(platform::privateArg(sourceFor(pair)),
                                                        failed ? failed->detail : error->errorDescription());
        setWatchWarning(QStringLiteral("Changes here can't be watched, so they're backed up on the schedule."));
        triggerBackup(pair);
        return;
    }
    m_fileWatcher = std::move(watcher);
    // Every successful start backs up at once rather than waiting for the first event.
    triggerBackup(pair);
}

void BackupEngine::stop()
{
    platform::requireMainThread("BackupEngine::stop");
    // Advancing the generation lets a job started before this stop tell that it is stale.
    ++m_generation;
    m_debouncer.cancel();
    if (m_backupTask) {
        m_backupTask->thread.request_stop();
        m_finishingTasks.push_back(std::move(*m_backupTask));
        m_backupTask.reset();
    }
    // Also drops this pair's place in the shared queue, so a task waiting for its turn is not run.
    if (m_backupQueue)
        m_backupQueue->cancel(m_pairId);
    if (m_fileWatcher) {
        m_fileWatcher->stop();
        m_fileWatcher.reset();
    }
    // The files stay counted as waiting; the next start backs up and looks again.
    m_editorRelease->watch({}, {});
    stopAccessingSecurityScopedURLs();
    const auto& value = m_status.value();
    // Only the statuses of a run under way fall back to idle; a completed, failed, paused or
    // unreachable status stays on show.
    if (std::holds_alternative<BackupStatus::Syncing>(value) || std::holds_alternative<BackupStatus::Scanning>(value)
        || std::holds_alternative<BackupStatus::Queued>(value))
        setStatus(BackupStatus::idle());
}

void BackupEngine::triggerBackup(const BackupPair& pair)
{
    platform::requireMainThread("BackupEngine::triggerBackup");
    // Joins tasks that have already finished before adding another, so m_finishingTasks only grows
    // while tasks are still running.
    reapFinishedTasks();
    if (m_backupTask) {
        // A task that has not reached its turn gives up; a running job ignores this and finishes.
        m_backupTask->thread.request_stop();
        m_finishingTasks.push_back(std::move(*m_backupTask));
        m_backupTask.reset();
    }
    // The state is shared by the handle and the job; its phase is how hasRunningTask and
    // reapFinishedTasks learn the job is done.
    auto state = std::make_shared<TaskState>();
    TaskHandle task{state, {}};
    // Counted before the thread exists, so a count taken while the thread starts never misses it.
    BackupTasks::instance().taskBegan();
    // The lambda is mutable so its captures can be moved into the Job; it owns copies of
    // everything, so it keeps nothing of the engine beyond the QPointer.
    task.thread = std::jthread(
        [shared = m_shared, state, engine = QPointer<BackupEngine>(this), generation = m_generation,
         queue = m_backupQueue, pair](std::stop_token stop) mutable {
            // Counted as ended only once the job, and what it holds of the environment, is gone.
            struct CountEnd {
                ~CountEnd() { BackupTasks::instance().taskEnded(); }
            } countEnd;
            Job(std::move(shared), std::move(state), std::move(engine), generation, std::move(queue), std::move(pair),
                std::move(stop))
                .run();
        });
    // The new task becomes current only after any earlier one has been moved among the finishing
    // tasks.
    m_backupTask = std::move(task);
}

bool BackupEngine::hasRunningTask() const
{
    // A task counts as running until its phase reads done, whether current or still finishing
    // after a stop.
    const auto running = [](const TaskHandle& task) { return task.state->phase.load() != TaskState::Phase::done; };
    return (m_backupTask && running(*m_backupTask)) || std::any_of(m_finishingTasks.begin(), m_finishingTasks.end(), running);
}

void BackupEngine::handleFileEvents(const BackupPair& pair)
{
    // Prefers the stored pair, so settings edited since start apply to the run this event causes.
    const BackupPair current = storedPair().value_or(pair);
    // A burst of events schedules repeatedly, which is meant to end in a single trigger once the
    // debouncer settles.
    m_debouncer.schedule([this, current] { triggerBackup(current); });
}

void BackupEngine::setStatus(const BackupStatus& status)
{
    platform::requireMainThread("BackupEngine::setStatus");
    // An unchanged status emits nothing and leaves the failure memory alone.
    if (m_status == status)
        return;
    // Another outcome: the same failure coming back later is news again. The statuses a run
    // passes through on its way, and the idle its outcome returns to, are none.
    const auto& value = status.value();
    const auto* error = status.as<BackupStatus::Error>();
    // Example: error A is notified, then Syncing and Scanning pass without a reset, so A again
    // sends nothing; a Completed in between clears the memory, and A is news again.
    if (std::holds_alternative<BackupStatus::Completed>(value) || std::holds_alternative<BackupStatus::Paused>(value)
        || std::holds_alternative<BackupStatus::DestinationUnreachable>(value) || (error && error->error != m_toldFailure))
        m_toldFailure.reset();
    m_status = status;
    emit statusChanged();
}

void BackupEngine::reportFailure(const BackupError& error, const QString& pairName)
{
    platform::requireMainThread("BackupEngine::reportFailure");
    // Setting the status first lets a different error clear the memory before notifyFailureOnce
    // compares against it.
    setStatus(BackupStatus::error(error));
    notifyFailureOnce(error, pairName);
}

void BackupEngine::notifyFailureOnce(const BackupError& error, const QString& pairName)
{
    if (m_toldFailure == error)
        return;
    // Recorded even without a notification manager, so one set later is not told of this same
    // failure.
    m_toldFailure = error;
    if (!m_notificationManager)
        return;
    QString description = error.errorDescription();
    // An error without a description still gets a readable notice.
    if (description.isEmpty())
        description = QStringLiteral("An unexpected error occurred.");
    m_notificationManager->notifyError(pairName, description);
}

void BackupEngine::confirmHeldDeletions(const BackupPair& pair)
{
    platform::requireMainThread("BackupEngine::confirmHeldDeletions");
    // With nothing held, nothing is confirmed and no run starts.
    if (m_heldDeletions.empty())
        return;
    // The whole held list is confirmed as it stands; the pending debounced trigger is cancelled so
    // the confirming run starts now instead of after it.
    m_confirmedDeletions = m_heldDeletions;
    m_debouncer.cancel();
    triggerBackup(pair);
}

void BackupEngine::setRunOutcome(RunFileErrors errors, std::optional<std::vector<std::string>> heldDeletions,
                                 std::optional<EditorWait> editorWait)
{
    // A given wait always re-arms the editor watch, even when it equals the last one.
    if (editorWait)
        m_editorRelease->watch(editorWait->source, editorWait->relativePaths);
    // A missing held list or editor wait keeps the previous one, unlike an empty one, which
    // replaces it.
    const bool heldChanged = heldDeletions && *heldDeletions != m_heldDeletions;
    const bool waitChanged = editorWait && *editorWait != m_editorWait;
    // runOutcomeChanged fires only when errors, held deletions or the editor wait actually
    // changed.
    if (errors == m_lastRunErrors && !heldChanged && !waitChanged)
        return;
    m_lastRunErrors = std::move(errors);
    if (heldChanged)
        m_heldDeletions = std::move(*heldDeletions);
    if (waitChanged)
        m_editorWait = std::move(*editorWait);
    emit runOutcomeChanged();
}

void BackupEngine::backUpReleasedFiles()
{
    const auto pair = storedPair();
    // Without a stored pair, or with the pair disabled, paused or unreachable, released files wait
    // for the next start.
    if (!pair || !pair->isEnabled || m_status.is<BackupStatus::Paused>()
        || m_status.is<BackupStatus::DestinationUnreachable>())
        return;
    // A run under way finishes first, and this one follows it.
    m_debouncer.cancel();
    triggerBackup(*pair);
}

void BackupEngine::setWatchWarning(const QString& warning)
{
    // An empty string clears the warning; emits only on a change.
    if (m_watchWarning == warning)
        return;
    m_watchWarning = warning;
    emit watchWarningChanged();
}

void BackupEngine::handleWatchesIncomplete(const BackupPair& pair, platform::WatchShortage shortage)
{
    // The row's warning follows every shortage report, while the notice below goes out at most
    // once while m_watchLimitNotified is set.
    setWatchWarning(watchLimitWarning(shortage));
    if (m_watchLimitNotified || !m_notificationManager)
        return;
    // Set only when a manager exists, so a manager added later can still be told.
    m_watchLimitNotified = true;
    m_notificationManager->notifyWatchLimit(storedPair().value_or(pair).name, shortage);
}

void BackupEngine::setDestinationFreeSpace(std::optional<std::int64_t> bytes)
{
    // Emits only when the value, including whether it is known at all, changes.
    if (m_destinationFreeSpace == bytes)
        return;
    m_destinationFreeSpace = bytes;
    emit destinationFreeSpaceChanged();
}

void BackupEngine::resetFinishedStatus()
{
    const auto& value = m_status.value();
    // Held deletions wait for the user's answer, and failed files for a look at which and why:
    // they stay on show until the next run.
    if (const auto* error = m_status.as<BackupStatus::Error>();
        error && (error->error.is<BackupError::DeletionHeld>() || error->error.is<BackupError::PartialFailure>()))
        return;
    // Any other finished outcome, a completed run or an error other than those two, goes back to
    // idle.
    if (std::holds_alternative<BackupStatus::Completed>(value) || std::holds_alternative<BackupStatus::Error>(value))
        setStatus(BackupStatus::idle());
}

void BackupEngine::stopAccessingSecurityScopedURLs()
{
    // Each accessed URL is released and forgotten, so sourceFor and destinationFor fall back to
    // the pair's stored URLs.
    if (m_resolvedSourceURL) {
        m_shared->bookmarks.stopAccessing(*m_resolvedSourceURL);
        m_resolvedSourceURL.reset();
    }
    if (m_resolvedDestinationURL) {
        m_shared->bookmarks.stopAccessing(*m_resolvedDestinationURL);
        m_resolvedDestinationURL.reset();
    }
}

void BackupEngine::reapFinishedTasks()
{
    std::erase_if(m_finishingTasks, [](TaskHandle& task) {
        if (task.state->phase.load() != TaskState::Phase::done)
            return false;
        task.thread.join(); // the body has returned; this does not wait
        return true;
    });
}

fs::path BackupEngine::sourceFor(const BackupPair& pair) const
{
    // A folder resolved from the bookmark wins over the stored URL, which may be out of date.
    return m_resolvedSourceURL.value_or(pair.sourceURL);
}

fs::path BackupEngine::destinationFor(const BackupPair& pair) const
{
    return m_resolvedDestinationURL.value_or(pair.destinationURL);
}

// --- Bookmarks ---

std::optional<BackupError> BackupEngine::resolveURLs(const BackupPair& pair)
{
    platform::requireMainThread("BackupEngine::resolveURLs");
    // Nothing is applied when either bookmark fails, so the engine keeps the URLs it held before.
    auto outcome = resolveBookmarks(m_shared->bookmarks, pair);
    if (auto* error = std::get_if<BackupError>(&outcome))
        return *error;
    applyResolution(std::get<Resolution>(outcome));
    return std::nullopt;
}

BackupEngine::ResolutionOutcome BackupEngine::resolveBookmarks(const platform::Bookmarks& bookmarks,
                                                               const BackupPair& pair)
{
    using Access = platform::Bookmarks::Access;
    // The folder, and fresh bookmark bytes when the old ones were stale but still lead to it.
    struct Resolved {
        fs::path folder;
        std::optional<QByteArray> refreshed;
    };
    const auto resolveOne = [&](const QByteArray& data, const fs::path& fallback,
                                Access access) -> std::variant<Resolved, BackupError> {
        // A bookmark that no longer resolves, or whose access is refused, fails with the stored
        // URL as the place named.
        const auto found = bookmarks.resolve(data);
        if (!found)
            return BackupError::bookmarkStale(fallback);
        if (!bookmarks.startAccessing(found->folder, access))
            return backupError(BookmarkError::accessDenied(fallback));
        if (!found->isStale)
            return Resolved{found->folder, std::nullopt};
        // A stale bookmark is trusted only when it still leads to the stored folder; example:
        // stored /media/a resolving to /media/a gets fresh bytes, while one leading to /media/b is
        // refused and its access released.
        if (platform::canonicalPath(fallback) != platform::canonicalPath(found->folder)) {
            bookmarks.stopAccessing(found->folder);
            return BackupError::bookmarkStale(fallback);
        }
        // Access is released on this failure too, so every failing path after startAccessing ends
        // without access held.
        auto refreshed = bookmarks.create(found->folder);
        if (!refreshed) {
            bookmarks.stopAccessing(found->folder);
            return BackupError::bookmarkStale(fallback);
        }
        return Resolved{found->folder, std::move(refreshed)};
    };

    const auto take = [&](const std::optional<QByteArray>& bookmark, const fs::path& fallback, Access access,
                          std::optional<fs::path>& folder,
                          std::optional<QByteArray>& refreshed) -> std::optional<BackupError> {
        // A pair without this bookmark leaves the folder unset, so the stored URL is used as it
        // stands.
        if (!bookmark)
            return std::nullopt;
        auto outcome = resolveOne(*bookmark, fallback, access);
        if (auto* error = std::get_if<BackupError>(&outcome))
            return *error;
        folder = std::get<Resolved>(outcome).folder;
        refreshed = std::move(std::get<Resolved>(outcome).refreshed);
        return std::nullopt;
    };
    Resolution resolution;
    // The destination is not tried once the source has failed.
    if (auto error = take(pair.sourceBookmark, pair.sourceURL, Access::read, resolution.source,
                          resolution.refreshedSourceBookmark))
        return *error;
    if (auto error = take(pair.destinationBookmark, pair.destinationURL, Access::write, resolution.destination,
                          resolution.refreshedDestinationBookmark))
        return *error;
    return resolution;
}

void BackupEngine::applyResolution(const Resolution& resolution)
{
    // Only folders that resolved replace the ones held, so a pair with one bookmark keeps the
    // other URL as stored.
    if (resolution.source)
        m_resolvedSourceURL = resolution.source;
    if (resolution.destination)
        m_resolvedDestinationURL = resolution.destination;
    if (!resolution.refreshedSourceBookmark && !resolution.refreshedDestinationBookmark)
        return;
    // Refreshed bookmark bytes are written back so the next start resolves without the stale step.
    updateStoredPair([&](BackupPair& current) {
        if (resolution.refreshedSourceBookmark)
            current.sourceBookmark = resolution.refreshedSourceBookmark;
        if (resolution.refreshedDestinationBookmark)
            current.destinationBookmark = resolution.refreshedDestinationBookmark;
    });
}

std::optional<BackupPair> BackupEngine::storedPair() const
{
    // Returns a copy found by id; no store, or a pair since removed, gives none.
    if (!m_configStore)
        return std::nullopt;
    const auto& pairs = m_configStore->pairs();
    const auto found = std::find_if(pairs.begin(), pairs.end(), [&](const BackupPair& p) { return p.id == m_pairId; });
    if (found == pairs.end())
        return std::nullopt;
    return *found;
}

void BackupEngine::updateStoredPair(const std::function<void(BackupPair&)>& set)
{
    auto current = storedPair();
    // Without a stored pair the change is dropped and nothing is written.
    if (!current)
        return;
    set(*current);
    m_configStore->updatePair(*current);
}

// --- Errors ---

BackupError BackupEngine::backupError(const BookmarkError& error)
{
    // Only the URL of the bookmark error reaches the backup error.
    return BackupError::bookmarkAccessDenied(error.url);
}

BackupError BackupEngine::backupError(const FileOperationError& error)
{
    return BackupError::copyFailed(error.description());
}

BackupError BackupEngine::backupError(const QString& otherFailure)
{
    // Any other failure described by text is reported as the watcher having failed.
    return BackupError::watcherFailed(otherFailure);
}

} // namespace larkfold
