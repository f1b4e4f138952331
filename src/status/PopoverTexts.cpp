/*
 * Turns backup state into the texts, tones and button choices that the status popover shows. Each
 * function stands alone and keeps no state, and the caller passes in the current time wherever a
 * text is relative. Most pick a result for each alternative of the BackupStatus, BackupError or
 * CopyRedundancy variants through std::visit and Overloaded. An Error that holds deletions is
 * treated as a warning rather than a failure throughout: it gets an amber dot and text, its own
 * label, and restore and confirm buttons.
 */
#include "status/PopoverTexts.h"

#include "platform/ByteCount.h"
#include "platform/Paths.h"
#include "store/Overloaded.h"

#include <QFile>

#include <algorithm>

namespace larkfold {
namespace {

constexpr qint64 kMinuteSeconds = 60;
constexpr qint64 kHourSeconds = 3600;
constexpr qint64 kDaySeconds = 86400;
// freeSpaceWarning reports only when fewer free bytes than this remain.
constexpr std::int64_t kLowFreeSpaceBytes = 1'073'741'824;
constexpr double kPercentNudge = 1e-9;

QString folderName(const std::filesystem::path& folder)
{
    return QFile::decodeName(QByteArray::fromStdString(platform::lastPathComponent(folder).native()));
}

} // namespace

// Units are whole and truncated: 90 seconds gives “1m ago”, 7199 gives “1h ago” and 172800 gives
// “2d ago”. A date after now gives a negative count and reads “Just now”.
QString relativeTimeText(const QDateTime& date, const QDateTime& now)
{
    const qint64 seconds = date.secsTo(now);
    if (seconds < kMinuteSeconds)
        return QStringLiteral("Just now");
    if (seconds < kHourSeconds)
        return QString::number(seconds / kMinuteSeconds) + QStringLiteral("m ago");
    if (seconds < kDaySeconds)
        return QString::number(seconds / kHourSeconds) + QStringLiteral("h ago");
    return QString::number(seconds / kDaySeconds) + QStringLiteral("d ago");
}

// Picks the newest lastBackupAt across all pairs and skips pairs without one; it returns nullopt
// when no pair has one, including for an empty list.
std::optional<QString> lastBackupText(const std::vector<BackupPair>& pairs, const QDateTime& now)
{
    std::optional<QDateTime> newest;
    for (const BackupPair& pair : pairs) {
        if (pair.lastBackupAt && (!newest || *pair.lastBackupAt > *newest))
            newest = pair.lastBackupAt;
    }
    if (!newest)
        return std::nullopt;
    return QStringLiteral("Last backup: ") + relativeTimeText(*newest, now);
}

// Returns nothing when showsEditorWaits says the waits are not shown. A single waiting editor is
// named, any other count gets “Waiting for editors”, and the detail text ends with a full stop.
std::optional<EditorWaitsShown> editorWaitsShown(const BackupStatus& status, const EditorWaits& waits)
{
    if (!showsEditorWaits(status, waits))
        return std::nullopt;
    // Not backed up yet: no tick and no green.
    return EditorWaitsShown{waits.size() == 1
                                ? QStringLiteral("◷ Waiting for ") + QString::fromStdString(waits.begin()->first)
                                : QStringLiteral("◷ Waiting for editors"),
                            Tone::amber, editorWaitsText(waits) + QLatin1Char('.')};
}

// int() truncates, so without the nudge 0.28999… × 100 would give 28. The clamp keeps the result
// between 0 and 100, so 1.7 gives 100 and −0.2 gives 0.
int progressPercent(double progress)
{
    // The nudge keeps a fraction such as 0.29, which doubles hold as 0.28999…, at its own whole number.
    return int(std::clamp(progress, 0.0, 1.0) * 100.0 + kPercentNudge);
}

QString statusLabel(const BackupStatus& status, const std::optional<QDateTime>& lastBackupAt, const QDateTime& now,
                    bool reconnecting)
{
    // A completed or idle pair shows its last backup time when it is known, for example “✓ 5m
    // ago”, and otherwise the fallback text it is given.
    const auto doneText = [&](const QString& without) {
        return lastBackupAt ? QStringLiteral("✓ ") + relativeTimeText(*lastBackupAt, now) : without;
    };
    // Every BackupStatus alternative needs an overload here, because std::visit will not compile
    // if one is missing, so a new status must be given a label.
    return std::visit(
        Overloaded{
            [](const BackupStatus::Syncing& syncing) {
                return QStringLiteral("↑ %1%").arg(progressPercent(syncing.progress));
            },
            [&](const BackupStatus::Completed&) { return doneText(QStringLiteral("✓ Done")); },
            [](const BackupStatus::Error& error) {
                // Deletions held by the guard get their own label: “Folder empty” when the source
                // looks empty, otherwise “Many deleted”. Any other error is just “Error”.
                if (const auto* held = error.error.as<BackupError::DeletionHeld>())
                    return held->sourceLooksEmpty ? QStringLiteral("⚠ Folder empty") : QStringLiteral("⚠ Many deleted");
                return QStringLiteral("⚠ Error");
            },
            [&](const BackupStatus::Idle&) { return doneText(QStringLiteral("Up to date")); },
            [](const BackupStatus::Scanning&) { return QStringLiteral("Scanning…"); },
            // Nothing is looking for it between attempts: saying so would promise what does not happen.
            [&](const BackupStatus::DestinationUnreachable&) {
                return reconnecting ? QStringLiteral("Reconnecting…") : QStringLiteral("Not connected");
            },
            [](const BackupStatus::Paused&) { return QStringLiteral("Paused"); },
            [](const BackupStatus::Queued&) { return QStringLiteral("Queued"); },
        },
        status.value());
}

// Returns an empty string when the pair has no offsite folder; otherwise the result reads like
// “Offsite copy in Archive — last synced 2h ago”, or says the first sync is coming soon before
// there has been one.
QString offsiteSummary(const BackupPair& pair, const QDateTime& now)
{
    if (!pair.offsiteURL)
        return {};
    const QString when = pair.lastOffsiteAt
        ? QStringLiteral(" — last synced ") + relativeTimeText(*pair.lastOffsiteAt, now)
        : QStringLiteral(" — first sync coming soon");
    return QStringLiteral("Offsite copy in ") + folderName(*pair.offsiteURL) + when;
}

std::optional<QString> freeSpaceWarning(std::optional<std::int64_t> freeBytes)
{
    // Returns nothing when the free space is unknown, or at or above the threshold.
    if (!freeBytes || *freeBytes >= kLowFreeSpaceBytes)
        return std::nullopt;
    return platform::formatByteCount(*freeBytes) + QStringLiteral(" free on destination");
}

std::optional<RedundancyWarning> redundancyWarning(const std::optional<CopyRedundancy>& redundancy)
{
    if (!redundancy)
        return std::nullopt;
    const QString triangle = QStringLiteral("exclamationmark.triangle.fill");
    // Redundant copies need no warning. No backup and an only copy get a red triangle, and a
    // single backup gets an amber circle.
    return std::visit(
        Overloaded{
            [](const CopyRedundancy::Redundant&) -> std::optional<RedundancyWarning> { return std::nullopt; },
            [&](const CopyRedundancy::NoBackup&) -> std::optional<RedundancyWarning> {
                return RedundancyWarning{triangle, Tone::red,
                                         QStringLiteral("This folder isn't being backed up anywhere yet.")};
            },
            [&](const CopyRedundancy::OnlyCopy&) -> std::optional<RedundancyWarning> {
                return RedundancyWarning{
                    triangle, Tone::red,
                    QStringLiteral("This is the only copy of these files. The original folder is gone, so if this "
                                   "drive stops working they're gone for good.")};
            },
            [](const CopyRedundancy::SingleBackup&) -> std::optional<RedundancyWarning> {
                return RedundancyWarning{
                    QStringLiteral("exclamationmark.circle"), Tone::amber,
                    QStringLiteral("There's just one backup of this folder. If this drive stops working, the "
                                   "original folder is all you'd have left.")};
            },
        },
        redundancy->value());
}

namespace {

// Files the guard kept are safe and wait for an answer: a warning, not a failure.
bool holdsDeletions(const BackupStatus& status)
{
    const auto* error = status.as<BackupStatus::Error>();
    return error && error->error.is<BackupError::DeletionHeld>();
}

} // namespace

Tone statusDotTone(const BackupStatus& status)
{
    // This check comes before the visit, which would otherwise make every Error red.
    if (holdsDeletions(status))
        return Tone::amber;
    return std::visit(Overloaded{
                          [](const BackupStatus::Syncing&) { return Tone::amber; },
                          [](const BackupStatus::Completed&) { return Tone::green; },
                          [](const BackupStatus::Error&) { return Tone::red; },
                          [](const BackupStatus::Idle&) { return Tone::green; },
                          [](const BackupStatus::Scanning&) { return Tone::amber; },
                          [](const BackupStatus::DestinationUnreachable&) { return Tone::red; },
                          [](const BackupStatus::Paused&) { return Tone::tertiary; },
                          [](const BackupStatus::Queued&) { return Tone::amber; },
                      },
                      status.value());
}

Tone statusTextTone(const BackupStatus& status)
{
    // The order matters: paused comes first, then unreachable and held deletions as amber, and
    // only then other errors as red. Syncing, scanning, queued, idle and completed all fall
    // through to secondary.
    if (status.is<BackupStatus::Paused>())
        return Tone::tertiary;
    if (status.is<BackupStatus::DestinationUnreachable>() || holdsDeletions(status))
        return Tone::amber;
    if (status.is<BackupStatus::Error>())
        return Tone::red;
    return Tone::secondary;
}

bool isBusy(const BackupStatus& status)
{
    return status.is<BackupStatus::Syncing>() || status.is<BackupStatus::Scanning>()
        || status.is<BackupStatus::Queued>();
}

// Unlike problemActions, which offers buttons only for Error, this also counts an unreachable
// destination.
bool hasProblem(const BackupStatus& status)
{
    return status.is<BackupStatus::Error>() || status.is<BackupStatus::DestinationUnreachable>();
}

std::optional<BackupError> problemError(const BackupStatus& status, const std::filesystem::path& destination)
{
    if (const auto* error = status.as<BackupStatus::Error>())
        return error->error;
    // An unreachable destination is turned into a DestinationNotFound error for the given path, so
    // it can be described like any other error.
    if (status.is<BackupStatus::DestinationUnreachable>())
        return BackupError::destinationNotFound(destination);
    return std::nullopt;
}

QString problemDescription(const BackupError& error, const std::optional<std::filesystem::path>& firstFailedFile)
{
    const auto* partial = error.as<BackupError::PartialFailure>();
    // Falls back to the error's own description unless the error is a partial failure with a known
    // first file and at least one failure.
    if (!partial || !firstFailedFile || partial->failedCount < 1)
        return error.errorDescription();
    const QString name = QStringLiteral("“%1”").arg(folderName(*firstFailedFile));
    // A failedCount of 1 gives just the file's name and “couldn't be backed up.”, 2 adds “and 1
    // other file”, and 4 adds “and 3 other files”.
    const std::int64_t others = partial->failedCount - 1;
    if (others == 0)
        return name + QStringLiteral(" couldn't be backed up.");
    return QStringLiteral("%1 and %2 other %3 couldn't be backed up.")
        .arg(name)
        .arg(others)
        .arg(others == 1 ? QStringLiteral("file") : QStringLiteral("files"));
}

bool offersRelink(const BackupStatus& status)
{
    // An unreachable destination always offers a relink.
    if (status.is<BackupStatus::DestinationUnreachable>())
        return true;
    const auto* error = status.as<BackupStatus::Error>();
    // The catch-all returns false, so a BackupError alternative added later offers no relink until
    // it is listed here.
    if (!error)
        return false;
    // Only a problem with the pair's folders themselves; files that failed, a run cut short or
    // deletions waiting for the user are not mended by another destination.
    return std::visit(Overloaded{
                          [](const BackupError::SourceNotFound&) { return true; },
                          [](const BackupError::DestinationNotFound&) { return true; },
                          [](const BackupError::BookmarkStale&) { return true; },
                          [](const BackupError::BookmarkAccessDenied&) { return true; },
                          [](const BackupError::DiskSpaceLow&) { return true; },
                          [](const BackupError::CopyFailed&) { return true; },
                          [](const auto&) { return false; },
                      },
                      error->error.value());
}

std::vector<ProblemAction> problemActions(const BackupStatus& status, bool hasRunErrors)
{
    // Only Error statuses get buttons; an unreachable destination gets none.
    if (!status.is<BackupStatus::Error>())
        return {};
    std::vector<ProblemAction> actions;
    // The buttons come in this order: details first, then the two answers to held deletions.
    if (hasRunErrors)
        actions.push_back(ProblemAction::showDetails);
    if (holdsDeletions(status)) {
        actions.push_back(ProblemAction::restoreHeld);
        actions.push_back(ProblemAction::confirmDeletion);
    }
    return actions;
}

QString problemActionLabel(ProblemAction action)
{
    switch (action) {
    case ProblemAction::showDetails: return QStringLiteral("Show Details…");
    case ProblemAction::restoreHeld: return QStringLiteral("Restore Them…");
    case ProblemAction::confirmDeletion: return QStringLiteral("Confirm Deletion…");
    }
    // Reached only for a value outside the enum's cases, and gives an empty label.
    return {};
}

PauseButtonAction pauseButtonAction(const std::vector<BackupStatus>& engineStatuses)
{
    // Any engine that is not paused makes the button pause all; only when every engine is paused,
    // or there are no engines, does it resume all.
    const bool hasUnpausedEngine = std::any_of(engineStatuses.begin(), engineStatuses.end(),
                                               [](const BackupStatus& status) { return !status.is<BackupStatus::Paused>(); });
    return hasUnpausedEngine ? PauseButtonAction::pauseAll : PauseButtonAction::resumeAll;
}

} // namespace larkfold
