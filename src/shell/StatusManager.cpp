/*
 * Implements the coordinator that keeps one BackupEngine per stored pair in m_engines, keyed by
 * pair id, and turns pair edits, volume events, schedule fires and power polls into engine start,
 * stop or status calls. The constructor takes injected clocks, timers and sources, making system
 * ones where none were given, then starts the volume monitor, the engines, the schedule, the power
 * poll and the reconnector in that order. A pair counts as paused when its record is disabled or
 * its id is in m_held, the unstored set that "Pause All" fills. Engine changes, store pair changes
 * and engine status changes all bump m_statusGeneration and emit statusMayHaveChanged(). Most pair
 * and volume changes end by recomputing the copy-redundancy map.
 */
#include "shell/StatusManager.h"

#include "copy/BandwidthThrottle.h"
#include "engine/NotificationManager.h"
#include "engine/PowerConditions.h"
#include "platform/Bookmark.h"
#include "platform/ContinuousTimer.h"
#include "platform/FileSystem.h"
#include "platform/IdleTime.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"
#include "platform/Reachability.h"
#include "platform/VolumeInfo.h"
#include "shell/OverallStatus.h"
#include "shell/ShellLog.h"
#include "shell/VolumeReconnector.h"
#include "store/ConfigStore.h"

#include <QPointer>

#include <sys/stat.h>

#include <algorithm>

namespace larkfold {
namespace {

namespace fs = std::filesystem;

// The gap between powerPollTick() runs, which check whether power conditions still hold work back.
constexpr std::chrono::seconds kPowerPollIntervalSeconds{30};

// The same folder: equal canonical paths, or the same device and inode where both exist.
bool isSameFolder(const fs::path& a, const fs::path& b)
{
    // The canonical comparison merges symlinked or relative spellings first; the stat comparison
    // then matches paths that reach one directory by routes the canonical form does not merge. If
    // either stat fails, the folders count as different.
    if (platform::canonicalPath(a) == platform::canonicalPath(b))
        return true;
    struct stat first{};
    struct stat second{};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
}

// An injected notifier wins; with none, the system notifier is made.
std::unique_ptr<platform::Notifier> notifierOrDefault(std::unique_ptr<platform::Notifier> notifier)
{
    return notifier ? std::move(notifier) : platform::makeSystemNotifier();
}

} // namespace

StatusManager::StatusManager(ConfigStore& configStore, QObject* parent)
    : StatusManager(configStore, Environment{}, parent)
{
}

StatusManager::StatusManager(ConfigStore& configStore, Environment environment, QObject* parent)
    : QObject(parent), m_configStore(configStore), m_bandwidthMode(std::make_shared<BandwidthMode>()),
      m_engineEnvironment(environment.engine), m_backupQueue(std::make_shared<BackupQueue>(environment.queue)),
      m_clock(environment.clock), m_scheduleTimer(std::move(environment.scheduleTimer))
{
    platform::requireMainThread("StatusManager");
    m_engineEnvironment.bandwidthMode = m_bandwidthMode;
    // Engines given no clock take the coordinator's clock together with its timer factory, so the
    // two always travel together; an engine clock given in keeps the engine's own timers.
    if (!m_engineEnvironment.clock) {
        m_engineEnvironment.clock = environment.clock;
        m_engineEnvironment.timers = environment.timers;
    }
    // Adding, replacing or removing an engine, or any pair change in the store, moves the
    // generation on, so the icon's cached summary is redrawn.
    const auto moveOn = [this] {
        ++m_statusGeneration;
        emit statusMayHaveChanged();
    };
    connect(this, &StatusManager::enginesChanged, this, moveOn);
    connect(&m_configStore, &ConfigStore::pairsChanged, this, moveOn);
    // One wake source serves the daily summary and the reconnector.
    platform::WakeSource* wake = environment.wake;
    // Without an injected wake source the coordinator owns one in m_ownWake, so the raw pointer
    // handed to the notification manager and the reconnector lives as long as the coordinator.
    if (!wake) {
        m_ownWake = platform::makeSystemWakeSource();
        wake = m_ownWake.get();
    }
    VolumeMonitor::Environment monitorEnvironment = environment.volumeMonitor;
    // Falling back to the engines' mount source makes the monitor and the engines read the same
    // mount table.
    if (!monitorEnvironment.mounts)
        monitorEnvironment.mounts = m_engineEnvironment.mounts;
    m_volumeMonitor = std::make_unique<VolumeMonitor>(std::move(monitorEnvironment));
    m_notificationManager = std::make_unique<NotificationManager>(
        &m_configStore, notifierOrDefault(std::move(environment.notifier)), wake, m_engineEnvironment.wallClock);
    // Applied before any engine starts, so the very first copies already follow the stored mode.
    m_bandwidthMode->set(m_configStore.appConfig().bandwidthMode);

    // The monitor's callbacks hold a QPointer rather than this: a callback arriving after the
    // coordinator is gone finds it null and does nothing.
    const QPointer<StatusManager> self(this);
    m_volumeMonitor->setOnVolumeDidMount([self](const fs::path& mountPoint) {
        if (self)
            self->handleVolumeMounted(mountPoint);
    });
    m_volumeMonitor->setOnVolumeDidUnmount([self](const fs::path& mountPoint) {
        if (self)
            self->handleVolumeUnmounted(mountPoint);
    });
    m_volumeMonitor->start();
    setupEngines();

    // An injected schedule timer wins; otherwise one from the timer factory, or the system timer
    // when no factory was given.
    if (!m_scheduleTimer)
        m_scheduleTimer = environment.timers ? environment.timers() : platform::makeSystemTimer();
    connect(m_scheduleTimer.get(), &platform::ContinuousTimer::fired, this, &StatusManager::scheduledRunDue);
    // Starts the first countdown, or leaves the timer stopped for the manual setting.
    rescheduleTimer();

    m_powerPollTimer.setInterval(kPowerPollIntervalSeconds);
    connect(&m_powerPollTimer, &QTimer::timeout, this, &StatusManager::powerPollTick);
    m_powerPollTimer.start();

    // The reconnector shares the wake source with the notification manager and gets system screen
    // and network sources only when none were injected.
    VolumeReconnector::Environment reconnect;
    reconnect.wake = wake;
    reconnect.screens = environment.screens;
    if (!reconnect.screens) {
        m_ownScreens = platform::makeSystemScreenSleepSource();
        reconnect.screens = m_ownScreens.get();
    }
    reconnect.network = environment.network;
    if (!reconnect.network) {
        m_ownNetwork = platform::makeSystemNetworkSource();
        reconnect.network = m_ownNetwork.get();
    }
    // The coordinator's mount source and bookmarks go in, so the reconnector resolves destinations
    // the same way the engines do.
    reconnect.mounts = &mounts();
    reconnect.bookmarks = m_engineEnvironment.bookmarks ? m_engineEnvironment.bookmarks : &platform::systemBookmarks();
    reconnect.clock = m_clock;
    reconnect.timers = environment.timers;
    reconnect.attemptDelay = environment.reconnectDelay;
    // The reconnector holds this coordinator by reference; m_volumeReconnector is the last member
    // declared, so it is destroyed before every other member.
    m_volumeReconnector = std::make_unique<VolumeReconnector>(*this, reconnect);
    connect(m_volumeReconnector.get(), &VolumeReconnector::reconnectingChanged, this,
            &StatusManager::reconnectingChanged);
    m_volumeReconnector->start();

    // Permission is asked for only when the user wants notifications at all.
    if (m_configStore.appConfig().notificationLevel != AppConfig::NotificationLevel::nothing)
        m_notificationManager->requestAuthorizationIfNeeded();
}

StatusManager::~StatusManager()
{
    // Timers and the reconnector stop first so none of them starts an engine while the engines are
    // being stopped; the engines stopAll() returns are dropped here.
    stopTimers();
    stopAll();
    m_volumeMonitor->stop();
}

// --- Overall status ---

std::vector<BackupStatus> StatusManager::engineStatuses() const
{
    // Pairs without an engine are skipped, so the result can be shorter than the pair list.
    std::vector<BackupStatus> statuses;
    for (const BackupPair& pair : m_configStore.pairs())
        if (const BackupEngine* engine = this->engine(pair.id))
            statuses.push_back(engine->status());
    return statuses;
}

BackupStatus StatusManager::overallStatus() const
{
    return larkfold::overallStatus(engineStatuses());
}

QString StatusManager::statusSummary() const
{
    std::vector<BackupStatus> statuses;
    std::vector<EditorWaits> waits;
    // Statuses and waits are pushed together, so index i of each belongs to the same pair, as
    // larkfold::statusSummary() expects.
    for (const BackupPair& pair : m_configStore.pairs()) {
        if (const BackupEngine* engine = this->engine(pair.id)) {
            statuses.push_back(engine->status());
            waits.push_back(engine->filesWaitingForEditors());
        }
    }
    return larkfold::statusSummary(statuses, waits);
}

// --- Schedule and power poll ---

std::optional<std::chrono::seconds> StatusManager::scheduleInterval(AppConfig::BackupInterval interval)
{
    using Interval = AppConfig::BackupInterval;
    // Thirty minutes is 1800 s, hourly 3600 s, four hours 14400 s; manual breaks out of the switch
    // and yields none.
    switch (interval) {
    case Interval::thirtyMinutes:
        return std::chrono::seconds(1800);
    case Interval::hourly:
        return std::chrono::seconds(3600);
    case Interval::fourHours:
        return std::chrono::seconds(14400);
    case Interval::manual:
        break;
    }
    return std::nullopt;
}

platform::ContinuousClock& StatusManager::clock() const
{
    // The injected clock if any, else the system continuous clock.
    return m_clock ? *m_clock : platform::continuousClock();
}

void StatusManager::rescheduleTimer()
{
    // The shared mode object is updated in place, so every engine holding it sees the new mode
    // without being restarted.
    m_bandwidthMode->set(m_configStore.appConfig().bandwidthMode);
    // Stopping first drops the countdown for the old interval; for manual the timer then stays
    // stopped.
    m_scheduleTimer->stop();
    m_scheduleInterval = scheduleInterval(m_configStore.appConfig().backupInterval);
    if (!m_scheduleInterval)
        return;
    // The countdown restarts from now, so a change never fires early: switching to hourly at a
    // clock reading of 100 s sets the next run at 3700 s.
    m_nextRun = clock().now() + *m_scheduleInterval;
    m_scheduleTimer->startAt(m_nextRun);
}

BandwidthThrottle StatusManager::copyThrottle() const
{
    // Each throttle shares the one mode object and uses the injected idle time and clock, or the
    // system ones.
    return BandwidthThrottle(m_bandwidthMode,
                             m_engineEnvironment.idle ? *m_engineEnvironment.idle : platform::systemIdleTime(),
                             m_engineEnvironment.clock ? *m_engineEnvironment.clock : platform::continuousClock());
}

std::optional<platform::ContinuousClock::Duration> StatusManager::nextScheduledRun() const
{
    // None for manual, and none while the timer is not running, even though m_nextRun still holds
    // the last time set.
    if (!m_scheduleInterval || !m_scheduleTimer->isActive())
        return std::nullopt;
    return m_nextRun;
}

void StatusManager::scheduledRunDue()
{
    // A fire that arrives after stopTimers() reset the interval does nothing.
    if (!m_scheduleInterval)
        return;
    // Counted from now: after a long sleep one run is due at once, not one for each interval missed.
    m_nextRun = clock().now() + *m_scheduleInterval;
    m_scheduleTimer->startAt(m_nextRun);
    // Paused pairs, also those "Pause All" holds, wait for the user to resume them.
    backupAllNow();
}

void StatusManager::powerPollTick()
{
    // While any power condition holds work back, nothing is restarted; a later tick tries again.
    if (powerPauseReason(m_engineEnvironment.power ? *m_engineEnvironment.power : platform::systemPowerSource()))
        return;
    // The pair list is copied first, so a store change during the loop cannot invalidate the
    // iteration.
    for (const BackupPair& pair : std::vector<BackupPair>(m_configStore.pairs())) {
        BackupEngine* engine = this->engine(pair.id);
        // Only engines showing paused whose pair the user did not pause (neither disabled nor
        // held) are restarted.
        if (engine && !isPaused(pair) && engine->status() == BackupStatus::paused()) {
            // Cancelling the debounce first keeps a pending change-triggered run from firing on
            // top of this one.
            engine->debouncer().cancel();
            engine->triggerBackup(pair);
        }
    }
}

void StatusManager::stopTimers()
{
    m_scheduleTimer->stop();
    // Resetting the interval makes a fire already queued find it empty and return in
    // scheduledRunDue().
    m_scheduleInterval.reset();
    m_powerPollTimer.stop();
    if (m_volumeReconnector)
        m_volumeReconnector->stop();
}

// --- Pairs ---

void StatusManager::addPair(const BackupPair& pair)
{
    m_configStore.addPair(pair);
    // A disabled pair added during a hold does not join it; it gets a started engine like any
    // other.
    if (!m_held.empty() && pair.isEnabled) {
        // "Pause All" holds: the new pair waits with the others, and "Resume All" starts it.
        createEngine(pair.id).setStatus(BackupStatus::paused());
        // m_held is copied and replaced through setHeld(), so heldChanged() fires.
        std::set<QUuid> held = m_held;
        held.insert(pair.id);
        setHeld(std::move(held));
    } else {
        setupEngine(pair);
    }
    recomputeCopyRedundancy();
}

void StatusManager::removePair(const QUuid& id)
{
    // The engine is out of the map before it stops, and the hold is released, so m_held keeps no
    // ids of removed pairs.
    if (auto engine = takeEngine(id))
        engine->stop();
    releaseHold(id);
    m_configStore.removePair(id);
    recomputeCopyRedundancy();
}

StatusManager::RelinkResult StatusManager::relinkPair(const QUuid& id, const fs::path& newDestination)
{
    auto record = storedPair(id);
    if (!record)
        return {false, QStringLiteral("This backup no longer exists.")};
    // Mirroring into another pair's backup folder would move that pair's files to the trash.
    if (const auto other = pairUsingBackupFolder(*record, newDestination))
        return {false,
                QStringLiteral("The backup “%1” already uses the folder “%2” there — choose another destination.")
                    .arg(other->name, BackupPair::sanitizedFolderName(record->name))};

    // The old engine stops before the record changes, so it cannot go on backing up into the old
    // destination.
    if (auto engine = takeEngine(id))
        engine->stop();
    // Pointed somewhere new by the user, the pair runs again.
    releaseHold(id);
    record->destinationURL = newDestination;
    QString error;
    // On success the pair is enabled, stored and given a new started engine, which also ends a
    // pause the user set.
    if (auto bookmark = bookmarks().create(newDestination, &error)) {
        record->destinationBookmark = std::move(bookmark);
        record->isEnabled = true;
        m_configStore.updatePair(*record);
        setupEngine(*record);
    } else {
        qCCritical(lcShellBookmark).noquote()
            << QStringLiteral("Could not create destination bookmark for relink: %1").arg(error);
        // The old folder's bookmark would lead the pair back there; without one the user can relink again.
        record->destinationBookmark.reset();
        m_configStore.updatePair(*record);
        // This engine is never started, so it shows only the access error until the user relinks.
        createEngine(id).setStatus(BackupStatus::error(BackupError::bookmarkAccessDenied(newDestination)));
    }
    recomputeCopyRedundancy();
    // Accepted in both branches: a failed bookmark shows its error on the pair rather than being
    // returned here.
    return {true, {}};
}

void StatusManager::togglePause(const QUuid& id)
{
    BackupEngine* engine = this->engine(id);
    auto record = storedPair(id);
    if (!engine || !record)
        return;
    // A held pair also counts as paused, so toggling it resumes it rather than pausing it for
    // good.
    if (isPaused(*record)) {
        resume(*engine, *record);
    } else {
        engine->stop();
        engine->setStatus(BackupStatus::paused());
        // Only this branch stores isEnabled as false; pauseAll() leaves every record untouched.
        record->isEnabled = false;
        m_configStore.updatePair(*record);
    }
}

// The pair is taken by value so it can be marked enabled and stored without touching the caller's
// copy.
void StatusManager::resume(BackupEngine& engine, BackupPair pair)
{
    releaseHold(pair.id);
    // The store is written only when the flag actually changes.
    if (!pair.isEnabled) {
        pair.isEnabled = true;
        m_configStore.updatePair(pair);
    }
    engine.start(pair);
}

void StatusManager::pauseAll()
{
    std::set<QUuid> held;
    // Every pair that has an engine is held, disabled ones included; setHeld() replaces any
    // earlier hold whole.
    for (auto& [id, engine] : m_engines) {
        engine->stop();
        engine->setStatus(BackupStatus::paused());
        held.insert(id);
    }
    setHeld(std::move(held));
}

void StatusManager::resumeAll()
{
    // The hold is cleared first, so the releaseHold() inside each resume() finds nothing and emits
    // no more heldChanged().
    setHeld({});
    // Pairs without an engine are skipped; every other engine is started, even one already
    // running.
    for (const BackupPair& pair : std::vector<BackupPair>(m_configStore.pairs()))
        if (BackupEngine* engine = this->engine(pair.id))
            resume(*engine, pair);
}

void StatusManager::releaseHold(const QUuid& id)
{
    // Ids not held return early, so releasing a pair that was never held emits nothing.
    if (!m_held.contains(id))
        return;
    std::set<QUuid> held = m_held;
    held.erase(id);
    setHeld(std::move(held));
}

void StatusManager::setHeld(std::set<QUuid> held)
{
    // Equal sets emit nothing, as when pauseAll() holds the same engines twice.
    if (held == m_held)
        return;
    m_held = std::move(held);
    emit heldChanged();
}

std::vector<BackupPair> StatusManager::backupAllNow()
{
    std::vector<BackupPair> leftOut;
    for (const BackupPair& pair : std::vector<BackupPair>(m_configStore.pairs())) {
        BackupEngine* engine = this->engine(pair.id);
        if (!engine)
            continue;
        // Paused pairs are collected, not triggered, for the caller to report.
        if (isPaused(pair)) {
            leftOut.push_back(pair);
            continue;
        }
        engine->debouncer().cancel();
        engine->triggerBackup(pair);
    }
    return leftOut;
}

void StatusManager::backupPairNow(const QUuid& id)
{
    BackupEngine* engine = this->engine(id);
    const auto record = storedPair(id);
    // The same checks backupAllNow() makes for each pair: no engine, no record, or paused means
    // nothing happens.
    if (!engine || !record || isPaused(*record))
        return;
    engine->debouncer().cancel();
    engine->triggerBackup(*record);
}

std::vector<std::unique_ptr<BackupEngine>> StatusManager::stopAll()
{
    std::vector<std::unique_ptr<BackupEngine>> stopped;
    for (auto& [id, engine] : m_engines) {
        engine->stop();
        // The engines are moved out of the map, so they live on in the caller's hands after this
        // call.
        stopped.push_back(std::move(engine));
    }
    // With no engines nothing is cleared and enginesChanged() is not emitted.
    if (stopped.empty())
        return stopped;
    m_engines.clear();
    emit enginesChanged();
    return stopped;
}

void StatusManager::setupEngines()
{
    for (const BackupPair& pair : std::vector<BackupPair>(m_configStore.pairs()))
        setupEngine(pair);
    recomputeCopyRedundancy();
}

void StatusManager::setupEngine(const BackupPair& pair)
{
    // The old engine stops before createEngine()'s insert_or_assign destroys it.
    if (BackupEngine* old = engine(pair.id))
        old->stop();
    createEngine(pair.id).start(pair);
}

void StatusManager::logEvent(const QUuid& pairId, BackupEvent::EventType type)
{
    BackupEvent event;
    // Each event gets a fresh id and the engines' wall-clock time; counts are left unset.
    event.id = QUuid::createUuid();
    event.pairId = pairId;
    event.timestamp = wallClock().now();
    event.type = type;
    m_configStore.addEvent(event);
}

// --- Volumes ---

void StatusManager::handleVolumeMounted(const fs::path& mountPoint)
{
    for (const BackupPair& pair : std::vector<BackupPair>(m_configStore.pairs())) {
        BackupEngine* engine = this->engine(pair.id);
        // Only engines waiting on an unreachable destination are considered, so a mount never
        // restarts a paused or running pair.
        if (engine && engine->status().is<BackupStatus::DestinationUnreachable>()
            && isDestinationOnVolume(pair, *engine, mountPoint))
            resumeReturned(*engine, pair);
    }
    recomputeCopyRedundancy();
}

void StatusManager::handleVolumeUnmounted(const fs::path& mountPoint)
{
    for (const BackupPair& pair : std::vector<BackupPair>(m_configStore.pairs())) {
        BackupEngine* engine = this->engine(pair.id);
        // A pair the user paused, alone or with all, has nothing to stop and stays paused.
        if (!engine || isPaused(pair) || !isDestinationOnVolume(pair, *engine, mountPoint))
            continue;
        // Stop, unreachable status, event and notification happen per affected pair, so two pairs
        // on one drive give two notifications.
        engine->stop();
        engine->setStatus(BackupStatus::destinationUnreachable());
        logEvent(pair.id, BackupEvent::EventType::volumeLost);
        m_notificationManager->notifyDriveDisconnected(pair.name);
    }
    recomputeCopyRedundancy();
}

void StatusManager::handleReconnected(const QUuid& pairId, const BackupPair& pair)
{
    BackupEngine* engine = this->engine(pairId);
    // Ignored unless the engine still waits, so a pair already started again by a mount is not
    // started twice.
    if (!engine || !engine->status().is<BackupStatus::DestinationUnreachable>())
        return;
    // The stored record is preferred, as it holds the latest settings; the reconnector's copy is
    // used only when the store has none.
    resumeReturned(*engine, storedPair(pairId).value_or(pair));
    recomputeCopyRedundancy();
}

void StatusManager::resumeReturned(BackupEngine& engine, const BackupPair& pair)
{
    // Another file system at or above the mount point does not bring the destination back.
    if (pair.isEnabled && isDestinationAvailable(pair.destinationURL, pair.destinationBookmark, mounts()))
        logEvent(pair.id, BackupEvent::EventType::volumeRestored);
    // "Pause All" holds: the pair waits paused for the user to resume.
    if (isHeld(pair.id)) {
        // The engine is not started, so it shows paused until resumeAll() or togglePause() resumes
        // it.
        engine.setStatus(BackupStatus::paused());
        return;
    }
    // start() checks the destination itself, watches the source anew and backs up; a disabled
    // pair it only shows as paused.
    engine.start(pair);
}

bool StatusManager::isDestinationOnVolume(const BackupPair& pair, const BackupEngine& engine,
                                          const fs::path& mountPoint) const
{
    // The engine's resolved destination is checked too, so a destination found through its
    // bookmark at another path is still matched.
    const auto& resolved = engine.resolvedDestinationURL();
    return isOnVolume(pair.destinationURL, mountPoint) || (resolved && isOnVolume(*resolved, mountPoint));
}

bool StatusManager::isOnVolume(const fs::path& path, const fs::path& mountPoint)
{
    // Both sides are canonical, so a destination reached through a symlink into the mount point
    // still counts as on it.
    return platform::isSameOrBelow(platform::canonicalPath(path), platform::canonicalPath(mountPoint));
}

// --- Copy redundancy ---

void StatusManager::recomputeCopyRedundancy()
{
    // The mount table is read fresh on each call.
    setCopyRedundancy(computeCopyRedundancy(m_configStore.pairs(), mounts().mounts()));
}

std::optional<bool> StatusManager::isSourceMissing(const fs::path& source, const std::optional<QByteArray>& bookmark,
                                                   const std::vector<platform::MountEntry>& mounts)
{
    // notAFolder counts as not missing, since something sits at the path; elsewhere means the
    // drive is away, which yields none.
    switch (platform::folderPresence(source, bookmark, mounts)) {
    case platform::FolderPresence::missing:
        return true;
    case platform::FolderPresence::reachable:
    case platform::FolderPresence::notAFolder:
        return false;
    case platform::FolderPresence::elsewhere:
        break;
    }
    return std::nullopt;
}

void StatusManager::setCopyRedundancy(CopyRedundancyMap redundancy)
{
    // Equal maps emit nothing, so recomputing after unrelated events stays quiet.
    if (redundancy == m_copyRedundancy)
        return;
    m_copyRedundancy = std::move(redundancy);
    emit copyRedundancyChanged();
}

// --- Helpers ---

BackupEngine* StatusManager::engine(const QUuid& id) const
{
    const auto found = m_engines.find(id);
    return found == m_engines.end() ? nullptr : found->second.get();
}

BackupEngine& StatusManager::createEngine(const QUuid& id)
{
    // Every engine shares m_backupQueue, the store and the notification manager.
    auto engine = std::make_unique<BackupEngine>(id, m_engineEnvironment);
    engine->setConfigStore(&m_configStore);
    engine->setBackupQueue(m_backupQueue);
    engine->setNotificationManager(m_notificationManager.get());
    // The engine marks the suggestion as made before it tells: unheard, it would be lost for good.
    connect(engine.get(), &BackupEngine::profileSuggested, this, &StatusManager::profileSuggested);
    // Files waiting for editors are told in the summary too.
    for (const auto signal : {&BackupEngine::statusChanged, &BackupEngine::runOutcomeChanged})
        connect(engine.get(), signal, this, [this] {
            ++m_statusGeneration;
            emit statusMayHaveChanged();
        });
    // The reference is taken before the pointer moves into the map; insert_or_assign destroys any
    // engine already under this id.
    BackupEngine& created = *engine;
    m_engines.insert_or_assign(id, std::move(engine));
    emit enginesChanged();
    return created;
}

std::unique_ptr<BackupEngine> StatusManager::takeEngine(const QUuid& id)
{
    const auto found = m_engines.find(id);
    if (found == m_engines.end())
        return nullptr;
    // Moved out before erase, so erasing does not destroy the engine; the caller decides when it
    // goes.
    std::unique_ptr<BackupEngine> engine = std::move(found->second);
    m_engines.erase(found);
    emit enginesChanged();
    return engine;
}

std::optional<BackupPair> StatusManager::storedPair(const QUuid& id) const
{
    const auto& pairs = m_configStore.pairs();
    const auto found = std::find_if(pairs.begin(), pairs.end(), [&](const BackupPair& p) { return p.id == id; });
    // A copy is returned, so callers can change it and write it back with updatePair().
    return found == pairs.end() ? std::nullopt : std::optional<BackupPair>(*found);
}

std::optional<BackupPair> StatusManager::pairUsingBackupFolder(const BackupPair& pair, const fs::path& destination) const
{
    // Both sides go through backupFolder(), so pairs collide only when their folders under their
    // destinations resolve to the same directory; the pair itself is excluded by id.
    const fs::path folder = backupFolder(destination, pair.name);
    for (const BackupPair& other : m_configStore.pairs())
        if (other.id != pair.id && isSameFolder(backupFolder(other.destinationURL, other.name), folder))
            return other;
    return std::nullopt;
}

platform::MountSource& StatusManager::mounts() const
{
    // Each accessor returns the injected source, or the system one when none was given.
    return m_engineEnvironment.mounts ? *m_engineEnvironment.mounts : platform::systemMountSource();
}

const platform::Bookmarks& StatusManager::bookmarks() const
{
    return m_engineEnvironment.bookmarks ? *m_engineEnvironment.bookmarks : platform::systemBookmarks();
}

const platform::WallClock& StatusManager::wallClock() const
{
    return m_engineEnvironment.wallClock ? *m_engineEnvironment.wallClock : platform::systemWallClock();
}

const platform::VolumeInfo& StatusManager::volumes() const
{
    return m_engineEnvironment.volumes ? *m_engineEnvironment.volumes : platform::systemVolumeInfo();
}

platform::FileSystem& StatusManager::fileSystem() const
{
    return m_engineEnvironment.fileSystem ? *m_engineEnvironment.fileSystem : platform::systemFileSystem();
}

} // namespace larkfold
