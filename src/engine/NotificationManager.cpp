/*
 * Turns engine events (errors, a nearly full drive, old versions in the trash, a lost drive, a
 * folder-watch shortage, finished backups) into desktop notifications, filtered by the
 * notification level in the config store. Every public notify call hops to the main thread first,
 * so the daily counters, the trash-reminder date and the pending summary are only touched there.
 * At the daily-summary level, finished backups and errors are counted per local day. Each finished
 * backup rebuilds one pending summary aimed at the next 20:00, and a single-shot timer checks the
 * wall clock before delivering it. All notices go out through post to the notifier.
 */
#include "engine/NotificationManager.h"

#include "platform/ByteCount.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/WakeSource.h"
#include "store/ConfigStore.h"

#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <chrono>

namespace larkfold {
namespace {

using Level = AppConfig::NotificationLevel;

// The local hour of the daily summary; nextLocalTimeOfDay turns it into the next 20:00 after now.
constexpr int kDailySummaryHour = 20;
// The summary timer never waits longer than this before checking the wall clock again, so a
// changed clock or a sleep nobody announced delays the summary by at most this much.
constexpr std::int64_t kMaxSummaryWaitMs = 3600 * 1000;

// Spaced em dash between the pair or drive name and the message text.
const QString kDash = QStringLiteral(" \u2014 ");

// The kind prefix followed by an upper-case UUID without braces, so each notice gets an identifier
// of its own.
QString requestIdentifier(const char* kind)
{
    return QLatin1String(kind) + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Compares calendar dates in local time, so two instants a few minutes apart on either side of
// local midnight count as different days.
bool isSameLocalDay(const QDateTime& a, const QDateTime& b)
{
    return a.toLocalTime().date() == b.toLocalTime().date();
}

// For example, counted(1, "file", "files") gives "1 file" and a count of 0 gives "0 files".
QString counted(int count, const char* singular, const char* plural)
{
    return QString::number(count) + u' ' + QLatin1String(count == 1 ? singular : plural);
}

// For example, 3 backups and 1 error give "3 backups completed, 1 error."; with neither, the
// no-activity text is used.
QString dailySummaryBody(int backups, int errors)
{
    QStringList parts;
    if (backups >= 1)
        parts << counted(backups, "backup", "backups") + QStringLiteral(" completed");
    if (errors >= 1)
        parts << counted(errors, "error", "errors");
    if (parts.isEmpty())
        return QStringLiteral("No backup activity today.");
    return parts.join(QStringLiteral(", ")) + u'.';
}

} // namespace

// A null wallClock falls back to the system clock, and a null configStore is handled by
// currentLevel. m_lastResetDate starts at construction, so the first counts belong to that day.
NotificationManager::NotificationManager(ConfigStore* configStore, std::unique_ptr<platform::Notifier> notifier,
                                         platform::WakeSource* wake, const platform::WallClock* wallClock,
                                         QObject* parent)
    : QObject(parent)
    , m_configStore(configStore)
    , m_notifier(std::move(notifier))
    , m_wallClock(wallClock ? *wallClock : platform::systemWallClock())
    , m_lastResetDate(m_wallClock.now())
{
    // A coarse timer may be off by minutes over a day's wait.
    m_summaryTimer.setTimerType(Qt::PreciseTimer);
    // Single-shot: each firing decides for itself, in summaryTimerFired, whether to deliver or
    // re-aim.
    m_summaryTimer.setSingleShot(true);
    connect(&m_summaryTimer, &QTimer::timeout, this, &NotificationManager::summaryTimerFired);
    // After a wake the timer is re-aimed, because its countdown did not advance during the sleep.
    if (wake)
        connect(wake, &platform::WakeSource::woke, this, &NotificationManager::aimSummaryTimer);
}

NotificationManager::~NotificationManager() = default;

// Runs the work at once on the main thread; otherwise it queues the work on this object's thread,
// where it runs when that event loop processes it.
void NotificationManager::onMainThread(std::function<void()> work)
{
    if (platform::isMainThread())
        work();
    else
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

AppConfig::NotificationLevel NotificationManager::currentLevel() const
{
    // With no config store, errors and the other warnings are still posted, but completion notices
    // are not.
    return m_configStore ? m_configStore->appConfig().notificationLevel : Level::errorsOnly;
}

void NotificationManager::notifyError(const QString& pairName, const QString& message)
{
    onMainThread([this, pairName, message] {
        const Level level = currentLevel();
        if (level == Level::nothing)
            return;
        // At the summary level an error is still posted at once and is also counted. Only a
        // finished backup schedules the summary.
        if (level == Level::dailySummary) {
            resetDailyCountersIfNeeded();
            ++m_todayErrorCount;
        }
        post(QStringLiteral("Backup Problem"), pairName + kDash + message, requestIdentifier("error-"));
    });
}

void NotificationManager::notifyDriveAlmostFull(const QString& driveName, std::int64_t freeBytes)
{
    onMainThread([this, driveName, freeBytes] {
        if (currentLevel() == Level::nothing)
            return;
        post(QStringLiteral("Backup Drive Almost Full"),
             driveName + QStringLiteral(" \u2014 only ") + platform::formatByteCount(freeBytes)
                 + QStringLiteral(" left on the backup drive."),
             requestIdentifier("disk-low-"));
    });
}

void NotificationManager::notifyTrashReminder(std::int64_t trashBytes)
{
    onMainThread([this, trashBytes] {
        if (currentLevel() == Level::nothing)
            return;
        // The reminder also needs a config store with the trash reminder switched on.
        if (!m_configStore || !m_configStore->appConfig().trashReminderEnabled)
            return;
        const QDateTime now = m_wallClock.now();
        // At most one reminder a calendar day, whichever pair asks.
        if (m_lastTrashReminderDate && isSameLocalDay(*m_lastTrashReminderDate, now))
            return;
        // The date is stored before posting, so a failed delivery still uses up that day's
        // reminder.
        m_lastTrashReminderDate = now;
        post(QStringLiteral("Backup Trash Using ") + platform::formatByteCount(trashBytes),
             QStringLiteral("Old versions of deleted files are still on your backup drive. "
                            "You can review them in the file manager."),
             requestIdentifier("trash-reminder-"));
    });
}

void NotificationManager::notifyDriveDisconnected(const QString& driveName)
{
    onMainThread([this, driveName] {
        if (currentLevel() == Level::nothing)
            return;
        post(QStringLiteral("Backup Drive Disconnected"),
             driveName + QStringLiteral(" can't back up until the drive is reconnected."),
             requestIdentifier("volume-lost-"));
    });
}

void NotificationManager::notifyWatchLimit(const QString& pairName, platform::WatchShortage shortage)
{
    onMainThread([this, pairName, shortage] {
        if (currentLevel() == Level::nothing)
            return;
        QString why;
        // No default case: a shortage not listed here leaves the reason text empty.
        switch (shortage) {
        case platform::WatchShortage::tooManyFolders:
            why = QStringLiteral("it has more folders than the system lets Larkfold watch");
            break;
        case platform::WatchShortage::otherBackups:
            why = QStringLiteral("your other backups use the rest of the folder watches the system lets Larkfold take");
            break;
        case platform::WatchShortage::otherPrograms:
            why = QStringLiteral("other programs use the rest of the folder watches the system allows");
            break;
        }
        post(QStringLiteral("Some Folders Aren't Watched"),
             pairName + QStringLiteral(" \u2014 ") + why
                 + QStringLiteral(", so changes in some are backed up on the schedule only. To watch them all, "
                                  "raise the fs.inotify.max_user_watches setting, for example with "
                                  "“sudo sysctl fs.inotify.max_user_watches=524288”."),
             requestIdentifier("watch-limit-"));
    });
}

void NotificationManager::notifyBackupComplete(const QString& pairName, int fileCount,
                                               const std::optional<QString>& message)
{
    onMainThread([this, pairName, fileCount, message] {
        switch (currentLevel()) {
        // errorsOnly drops completion notices as well as nothing does.
        case Level::nothing:
        case Level::errorsOnly:
            return;
        // The summary is rebuilt from the new counts and aimed at the next 20:00.
        case Level::dailySummary:
            resetDailyCountersIfNeeded();
            ++m_todayBackupCount;
            scheduleDailySummary();
            return;
        case Level::everyBackup: {
            // A supplied message replaces the file count; otherwise 12 files give "12 files backed
            // up."
            const QString detail =
                message ? *message : counted(fileCount, "file", "files") + QStringLiteral(" backed up.");
            post(QStringLiteral("Backup Complete"), pairName + kDash + detail, requestIdentifier("backup-"));
            return;
        }
        }
    });
}

void NotificationManager::requestAuthorizationIfNeeded()
{
    // If the manager is destroyed before the server check answers, the QPointer is null and
    // nothing is logged.
    const QPointer<NotificationManager> self(this);
    m_notifier->checkServer([self](const platform::NotificationServerCheck& check) {
        if (self && !check.server)
            qCWarning(lcApp).noquote()
                << QStringLiteral("No notification server is running; notifications will not be shown: %1")
                       .arg(check.reason);
    });
}

std::optional<QDateTime> NotificationManager::dailySummaryTime() const
{
    // m_summaryAt is only meaningful while a summary is pending.
    if (!m_pendingSummary)
        return std::nullopt;
    return m_summaryAt;
}

void NotificationManager::resetDailyCountersIfNeeded()
{
    const QDateTime now = m_wallClock.now();
    // The first call on a new local day zeroes both counters.
    if (isSameLocalDay(m_lastResetDate, now))
        return;
    m_todayBackupCount = 0;
    m_todayErrorCount = 0;
    m_lastResetDate = now;
}

void NotificationManager::scheduleDailySummary()
{
    // A summary whose time passed while the timer stood still (an unannounced sleep) is still due.
    if (m_pendingSummary && m_wallClock.now() >= m_summaryAt)
        deliverDailySummary();
    // Replaces the pending summary: it shows the counts as they stand now.
    m_pendingSummary = platform::Notification{QString::fromLatin1(kDailySummaryIdentifier),
                                              QStringLiteral("Daily Backup Summary"),
                                              dailySummaryBody(m_todayBackupCount, m_todayErrorCount)};
    // Called at 14:30, this gives 20:00 the same day; called at 21:00, it gives 20:00 the next
    // day.
    m_summaryAt = platform::nextLocalTimeOfDay(m_wallClock.now(), QTime(kDailySummaryHour, 0));
    aimSummaryTimer();
}

void NotificationManager::aimSummaryTimer()
{
    m_summaryTimer.stop();
    if (!m_pendingSummary)
        return;
    // At 19:00 the wait is 3,600,000 ms. At 14:00 the six-hour wait is capped to one hour, and the
    // later firing re-aims.
    const std::int64_t waitMs = m_wallClock.now().msecsTo(m_summaryAt);
    // The due time has already passed, for example after a sleep, so the summary is delivered
    // without waiting.
    if (waitMs <= 0) {
        deliverDailySummary();
        return;
    }
    m_summaryTimer.start(std::chrono::milliseconds(std::min(waitMs, kMaxSummaryWaitMs)));
}

void NotificationManager::summaryTimerFired()
{
    // Guards against a firing after the summary was already delivered, for instance by a wake that
    // re-aimed it first.
    if (!m_pendingSummary)
        return;
    // The timer counts time awake only; the wall clock decides whether 20:00 has come.
    if (m_wallClock.now() < m_summaryAt)
        aimSummaryTimer();
    else
        deliverDailySummary();
}

void NotificationManager::deliverDailySummary()
{
    // The summary is copied before reset, which destroys the value held in the optional.
    const platform::Notification summary = *m_pendingSummary;
    m_pendingSummary.reset();
    post(summary.title, summary.body, summary.identifier);
}

void NotificationManager::post(const QString& title, const QString& body, const QString& identifier)
{
    // A delivery failure is only logged; the notice is not retried.
    m_notifier->show({identifier, title, body}, [](const QString& reason) {
        qCCritical(lcApp, "Failed to deliver notification: %s", qUtf8Printable(reason));
    });
}

} // namespace larkfold
