/*
 * Checks an appcast feed for a newer version on a user's request or on a wall-clock schedule. A
 * single-shot timer is re-armed from the stored last-check time after every change and every
 * check. startCheck sends one request at a time, and finishCheck records the check's time,
 * reschedules, reads a size-limited body and picks the newest item. It then announces a newer
 * version, or reports the outcome when the user asked. m_reply and m_showingOutcome keep a second
 * check from starting while one runs or its outcome is on screen.
 */
#include "app/UpdateController.h"

#include "app/AppLog.h"
#include "app/MenuPrompts.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#ifndef LARKFOLD_VERSION
#define LARKFOLD_VERSION "0"
#endif
#ifndef LARKFOLD_UPDATE_FEED_URL
#define LARKFOLD_UPDATE_FEED_URL ""
#endif

namespace larkfold {
namespace {

// An appcast is a few kilobytes; anything this large is not one.
constexpr qint64 kMaxFeedBytes = 4 * 1024 * 1024;

const QString kCheckFailed = QStringLiteral("Larkfold couldn't check for updates.");

} // namespace

UpdateController::UpdateController(QUrl feed, MenuPrompts& prompts, QObject* parent)
    : UpdateController(std::move(feed), prompts, Options{}, parent)
{
}

UpdateController::UpdateController(QUrl feed, MenuPrompts& prompts, Options options, QObject* parent)
    : QObject(parent)
    , m_feed(std::move(feed))
    , m_prompts(prompts)
    , m_options(std::move(options))
    , m_defaults(m_options.defaults ? *m_options.defaults : platform::systemUserDefaults())
    , m_wallClock(m_options.wallClock ? *m_options.wallClock : platform::systemWallClock())
    , m_startedAt(m_wallClock.now())
{
    // Single-shot: each firing or setting change computes the next due time anew instead of
    // repeating at a fixed pace.
    m_automaticCheck.setSingleShot(true);
    connect(&m_automaticCheck, &QTimer::timeout, this, &UpdateController::automaticCheckDue);
    // With automatic checks on and no check on record, the first one is due an interval after
    // m_startedAt, 24 hours by default.
    scheduleAutomaticCheck();
}

UpdateController::~UpdateController()
{
    // Its end must not reach a controller that is going.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

QUrl UpdateController::defaultFeed()
{
    return QUrl(QStringLiteral(LARKFOLD_UPDATE_FEED_URL), QUrl::StrictMode);
}

QString UpdateController::runningVersion()
{
    return QStringLiteral(LARKFOLD_VERSION);
}

bool UpdateController::automaticallyChecksForUpdates() const
{
    return canCheckForUpdates() && storedAutomaticChecks(m_feed, m_defaults);
}

bool UpdateController::storedAutomaticChecks(const QUrl& feed, const platform::UserDefaults& defaults)
{
    // An absent key reads as off, and without a feed the setting counts as off even when stored
    // on.
    return feed.isValid() && !feed.isEmpty()
        && defaults.value(QString::fromLatin1(kAutomaticChecksKey), false).toBool();
}

void UpdateController::setAutomaticallyChecksForUpdates(bool on)
{
    if (!canCheckForUpdates())
        return;
    // Turning it off stops the timer, since nextAutomaticCheck then yields none.
    m_defaults.setValue(QString::fromLatin1(kAutomaticChecksKey), on);
    scheduleAutomaticCheck();
}

std::optional<QDateTime> UpdateController::lastCheck() const
{
    const QDateTime last = QDateTime::fromString(
        m_defaults.value(QString::fromLatin1(kLastCheckKey)).toString(), Qt::ISODate);
    // A missing or unparsable stored time gives nullopt, so the next check counts from
    // m_startedAt.
    if (!last.isValid())
        return std::nullopt;
    return last;
}

std::optional<QDateTime> UpdateController::nextAutomaticCheck() const
{
    if (!automaticallyChecksForUpdates())
        return std::nullopt;
    const auto interval = std::chrono::duration_cast<std::chrono::milliseconds>(m_options.checkInterval);
    // Example: a last check at 09:00 with the 24-hour interval makes the next one due at 09:00 the
    // following day.
    return lastCheck().value_or(m_startedAt).addMSecs(interval.count());
}

void UpdateController::scheduleAutomaticCheck()
{
    m_automaticCheck.stop();
    const auto next = nextAutomaticCheck();
    if (!next)
        return;
    // Overdue checks get a zero delay: a last check 30 hours ago fires on the next event-loop
    // turn.
    const qint64 delay = std::max<qint64>(0, m_wallClock.now().msecsTo(*next));
    m_automaticCheck.start(std::chrono::milliseconds(delay));
}

void UpdateController::automaticCheckDue()
{
    // The timer stands still while the computer sleeps; the wall clock decides.
    const auto next = nextAutomaticCheck();
    if (!next)
        return;
    // A wall clock still short of the due time only re-arms the timer.
    if (m_wallClock.now() < *next) {
        scheduleAutomaticCheck();
        return;
    }
    checkInBackground();
}

void UpdateController::checkForUpdates()
{
    if (!canCheckForUpdates()) {
        m_prompts.alert(MenuAlert::notice(MenuAlert::Style::informational,
                                          QStringLiteral("This build of Larkfold does not check for updates.")));
        return;
    }
    startCheck(true);
}

void UpdateController::checkInBackground()
{
    if (canCheckForUpdates())
        startCheck(false);
}

void UpdateController::startCheck(bool userInitiated)
{
    // A second request while a check runs or its alert shows is dropped without any alert.
    if (m_reply || m_showingOutcome)
        return;
    if (!m_network)
        m_network = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(m_feed);
    request.setTransferTimeout(int(m_options.timeout.count()));
    // A cached copy never stands in for the server's current feed.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = m_network->get(request);
    m_reply = reply;
    // Aborting makes the reply finish with an error, which finishCheck reports as an unreachable
    // server.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxFeedBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, userInitiated] { finishCheck(reply, userInitiated); });
}

void UpdateController::finishCheck(QNetworkReply* reply, bool userInitiated)
{
    // deleteLater, because this runs from the reply's own finished signal and the reply is still
    // read below.
    reply->deleteLater();
    m_reply = nullptr;
    // The time is recorded whatever the outcome, so a failed check also waits a full interval
    // before the next automatic one.
    m_defaults.setValue(QString::fromLatin1(kLastCheckKey), m_wallClock.now().toString(Qt::ISODate));
    scheduleAutomaticCheck();

    QString problem;
    std::optional<AppcastItem> newest;
    // One byte past the limit is read so an oversized body is told apart: kMaxFeedBytes + 1 bytes
    // means too large.
    const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->read(kMaxFeedBytes + 1) : QByteArray();
    if (reply->error() != QNetworkReply::NoError)
        problem = QStringLiteral("The update server could not be reached: %1").arg(reply->errorString());
    else if (body.size() > kMaxFeedBytes)
        problem = QStringLiteral("The update feed is too large to be one.");
    else
        newest = Appcast::newestItem(body, &problem);

    // Held for as long as the alerts below take, so startCheck ignores checks asked for meanwhile.
    m_showingOutcome = true;
    if (!newest) {
        qCWarning(lcApp).noquote() << QStringLiteral("Update check failed: %1").arg(problem);
        if (userInitiated)
            m_prompts.alert(MenuAlert::notice(MenuAlert::Style::warning, kCheckFailed, problem));
    } else if (compareVersions(newest->version, m_options.currentVersion) > 0) {
        announce(*newest);
    } else if (userInitiated) {
        m_prompts.alert(MenuAlert::notice(MenuAlert::Style::informational, QStringLiteral("You're up to date."),
                                          QStringLiteral("Larkfold %1 is currently the newest version available.")
                                              .arg(m_options.currentVersion)));
    }
    m_showingOutcome = false;
    emit checkFinished();
}

void UpdateController::announce(const AppcastItem& item)
{
    QString details = QStringLiteral("Larkfold %1 is now available — you have %2.")
                          .arg(item.displayVersion, m_options.currentVersion);
    if (item.releaseNotes.isValid())
        details += QStringLiteral("\n\nRelease notes: ") + item.releaseNotes.toString();
    MenuAlert alert = MenuAlert::notice(MenuAlert::Style::informational,
                                        QStringLiteral("A new version of Larkfold is available!"), details);
    if (item.releaseNotes.isValid()) {
        alert.link = item.releaseNotes;
        alert.linkButton = QStringLiteral("Release Notes");
    }
    // These signals bracket the alert, so listeners can show a reminder state for exactly as long
    // as m_prompts.alert takes.
    emit updateReminderActive();
    m_prompts.alert(alert);
    emit updateReminderCleared();
}

} // namespace larkfold
