/*
 * Re-checks pairs whose engine reports the destination unreachable, after wake, screen wake or the
 * network becoming usable. start() connects those sources to scheduleAttempt(), which arms one
 * timer; when it fires, attempt() picks candidates on the main thread, marks them in flight and
 * probes them on a utility task. The probe posts its results back through qApp's event queue, and
 * applyResults() runs only if the reconnector still exists. It clears the in-flight marks, stamps
 * reconnected pairs as recently handled and hands them to the status manager. reconnectingChanged
 * is emitted whenever isReconnecting() may answer differently.
 */
#include "shell/VolumeReconnector.h"

#include "engine/BackupEngine.h"
#include "platform/Bookmark.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/NetworkSource.h"
#include "platform/ScreenSleepSource.h"
#include "platform/UtilityTask.h"
#include "platform/WakeSource.h"
#include "shell/ShellLog.h"
#include "shell/StatusManager.h"
#include "store/ConfigStore.h"

#include <QCoreApplication>

namespace larkfold {
namespace {

// A pair reconnected within this window is skipped by later attempts and not reported as
// reconnecting while one is pending. Example: handled at 10 s, it is still recent at 14.9 s and no
// longer at 15 s, because 15 − 10 is not under 5.
constexpr std::chrono::seconds kRecentlyHandledSeconds{5};

} // namespace

VolumeReconnector::VolumeReconnector(StatusManager& statusManager, Environment environment, QObject* parent)
    : QObject(parent), m_statusManager(&statusManager), m_environment(environment),
      m_pendingAttempt(m_environment.timers ? m_environment.timers() : platform::makeSystemTimer())
{
    // The attempt takes the trigger name stored when the timer was armed. The signal follows
    // because the timer is no longer active, even when attempt() finds no candidates and returns
    // early.
    connect(m_pendingAttempt.get(), &platform::ContinuousTimer::fired, this, [this] {
        attempt(m_pendingTrigger);
        emit reconnectingChanged();
    });
}

VolumeReconnector::~VolumeReconnector()
{
    // Disconnects the triggers and cancels a pending attempt. A probe already running still posts
    // its result, but the QPointer guard drops it once this object is gone.
    stop();
}

void VolumeReconnector::start()
{
    platform::requireMainThread("VolumeReconnector::start");
    // A second start() would duplicate every connection; stop() clears the flag, so start() may
    // connect again afterwards.
    if (m_started)
        return;
    m_started = true;
    if (m_environment.wake)
        m_connections.push_back(connect(m_environment.wake, &platform::WakeSource::woke, this,
                                        [this] { scheduleAttempt(QStringLiteral("wake")); }));
    if (m_environment.screens)
        m_connections.push_back(connect(m_environment.screens, &platform::ScreenSleepSource::screensDidWake, this,
                                        [this] { scheduleAttempt(QStringLiteral("screens-wake")); }));
    if (m_environment.network)
        m_connections.push_back(connect(m_environment.network, &platform::NetworkSource::networkBecameUsable, this,
                                        [this] { scheduleAttempt(QStringLiteral("network")); }));
}

void VolumeReconnector::stop()
{
    for (const auto& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    m_started = false;
    if (m_pendingAttempt->isActive()) {
        m_pendingAttempt->stop();
        emit reconnectingChanged();
    }
}

void VolumeReconnector::scheduleAttempt(const QString& trigger)
{
    platform::requireMainThread("VolumeReconnector::scheduleAttempt");
    // The delay counts from the first trigger. Example: wake at 0 s and network at 1.5 s give one
    // attempt at 2 s, named "wake".
    if (m_pendingAttempt->isActive())
        return; // the pending attempt keeps the first trigger's name
    m_pendingTrigger = trigger;
    // The deadline is an absolute time on the same clock that now() reads.
    m_pendingAttempt->startAt(now() + m_environment.attemptDelay);
    emit reconnectingChanged();
}

bool VolumeReconnector::isReconnecting(const QUuid& pairId) const
{
    if (m_inFlight.contains(pairId))
        return true;
    // While the timer runs, every pair not handled recently counts as reconnecting; this check
    // does not look at the pair's status.
    return m_pendingAttempt->isActive() && !wasHandledRecently(pairId, now());
}

bool VolumeReconnector::wasHandledRecently(const QUuid& pairId, platform::ContinuousClock::Duration now) const
{
    const auto found = m_recentlyHandled.find(pairId);
    // Strictly less than the window, matching the prune in attempt(), which drops entries at or
    // past it.
    return found != m_recentlyHandled.end() && now - found->second < kRecentlyHandledSeconds;
}

platform::ContinuousClock& VolumeReconnector::clock() const
{
    // Without an injected clock, the platform's continuous clock is used.
    return m_environment.clock ? *m_environment.clock : platform::continuousClock();
}

void VolumeReconnector::attempt(const QString& trigger)
{
    // The status manager is held weakly; once it is gone, nothing is probed.
    if (!m_statusManager)
        return;
    const auto current = now();
    // Drops stale stamps first, so the map holds only pairs inside the window.
    std::erase_if(m_recentlyHandled, [&](const auto& entry) { return current - entry.second >= kRecentlyHandledSeconds; });

    std::vector<Candidate> candidates;
    for (const BackupPair& pair : m_statusManager->configStore().pairs()) {
        const BackupEngine* engine = m_statusManager->engine(pair.id);
        // A candidate needs an engine reporting DestinationUnreachable, no probe already under way
        // and no reconnect within the window.
        if (engine && engine->status().is<BackupStatus::DestinationUnreachable>() && !m_inFlight.contains(pair.id)
            && !wasHandledRecently(pair.id, current))
            candidates.push_back({pair.id, pair});
    }
    if (candidates.empty())
        return;
    std::vector<QUuid> attempted;
    for (const Candidate& candidate : candidates) {
        // The ids are marked before the probe starts, so isReconnecting() reports them and a later
        // attempt does not probe them twice.
        m_inFlight.insert(candidate.id);
        attempted.push_back(candidate.id);
    }

    // The task captures these by reference, which is why the mount source and bookmarks must
    // outlive every probe.
    const platform::MountSource& mounts =
        m_environment.mounts ? *m_environment.mounts : platform::systemMountSource();
    const platform::Bookmarks& bookmarks =
        m_environment.bookmarks ? *m_environment.bookmarks : platform::systemBookmarks();
    const QPointer<VolumeReconnector> self(this);
    // Candidates are copied into the task, and only the static isReachable() runs off the main
    // thread.
    platform::startUtilityTask([self, candidates, attempted, trigger, &mounts, &bookmarks] {
        std::vector<Candidate> reachable;
        for (const Candidate& candidate : candidates)
            if (isReachable(candidate.pair, mounts, bookmarks))
                reachable.push_back(candidate);
        // Queued on qApp, so applyResults() runs in qApp's event loop and never on the utility
        // thread.
        QMetaObject::invokeMethod(
            qApp,
            [self, reachable, attempted, trigger] {
                if (self)
                    self->applyResults(reachable, attempted, trigger);
            },
            Qt::QueuedConnection);
    });
}

bool VolumeReconnector::isReachable(const BackupPair& pair, const platform::MountSource& mounts,
                                    const platform::Bookmarks& bookmarks)
{
    // The recorded path is tried first. The bookmark is resolved only when that fails.
    if (isDestinationAvailable(pair.destinationURL, pair.destinationBookmark, mounts))
        return true;
    // The drive may be back at another mount point; its bookmark finds it there.
    if (!pair.destinationBookmark)
        return false;
    const auto found = bookmarks.resolve(*pair.destinationBookmark);
    if (!found || !isDestinationAvailable(found->folder, pair.destinationBookmark, mounts))
        return false;
    // A match found through the bookmark is logged against the other mounts.
    logDuplicateMounts(found->folder, mounts);
    return true;
}

void VolumeReconnector::applyResults(const std::vector<Candidate>& reachable, const std::vector<QUuid>& attempted,
                                     const QString& trigger)
{
    // In-flight marks are cleared before the null check, so they never linger even if the status
    // manager is gone.
    for (const QUuid& id : attempted)
        m_inFlight.erase(id);
    if (!m_statusManager)
        return;
    const auto current = now();
    for (const Candidate& candidate : reachable) {
        // The stamp keeps the next attempt and isReconnecting() away from this pair for the
        // window.
        m_recentlyHandled[candidate.id] = current;
        qCInfo(lcShellApp).noquote() << QStringLiteral("Auto-reconnected destination for pair \"%1\" (trigger: %2)")
                                            .arg(platform::hashedName(candidate.pair.name), trigger);
        m_statusManager->handleReconnected(candidate.id, candidate.pair);
    }
    emit reconnectingChanged();
    // Reports the number of pairs probed and the number found reachable.
    emit attemptFinished(trigger, int(attempted.size()), int(reachable.size()));
}

} // namespace larkfold
