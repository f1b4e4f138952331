/*
 * Reduces the statuses of all backup pairs to one status and a one-line summary, and words the
 * notice about paused pairs. overallStatus picks by fixed priority: the first error, then an
 * unreachable destination, the syncing pair furthest along, scanning, queued, the completed pair
 * with the most files, paused, and idle. statusSummary counts pairs needing attention, then active
 * pairs, then sums the editor waits, and falls back to the overall status's text. Waits are
 * matched to statuses by index.
 */
#include "shell/OverallStatus.h"

#include <QStringList>

#include <algorithm>

namespace larkfold {
namespace {

template <class Case>
bool containsCase(const std::vector<BackupStatus>& statuses)
{
    return std::any_of(statuses.begin(), statuses.end(), [](const BackupStatus& s) { return s.is<Case>(); });
}

template <class Case>
long countCase(const std::vector<BackupStatus>& statuses)
{
    return std::count_if(statuses.begin(), statuses.end(), [](const BackupStatus& s) { return s.is<Case>(); });
}

} // namespace

BackupStatus overallStatus(const std::vector<BackupStatus>& statuses)
{
    if (statuses.empty())
        return BackupStatus::idle();
    // The first error in list order is returned unchanged, so its details are kept.
    for (const BackupStatus& status : statuses)
        if (status.is<BackupStatus::Error>())
            return status;
    if (containsCase<BackupStatus::DestinationUnreachable>(statuses))
        return BackupStatus::destinationUnreachable();

    const BackupStatus* furthest = nullptr; // highest progress; the last of equals
    // With >=, a later pair of equal progress replaces an earlier one: progresses 0.4, 0.7 and 0.7
    // pick the third.
    for (const BackupStatus& status : statuses)
        if (const auto* syncing = status.as<BackupStatus::Syncing>();
            syncing && (!furthest || syncing->progress >= furthest->as<BackupStatus::Syncing>()->progress))
            furthest = &status;
    if (furthest)
        return *furthest;
    if (containsCase<BackupStatus::Scanning>(statuses))
        return BackupStatus::scanning();
    if (containsCase<BackupStatus::Queued>(statuses))
        return BackupStatus::queued();

    const BackupStatus* most = nullptr; // most files; the first of equals
    // With strict >, the first of equal file counts wins: counts 10, 12 and 12 pick the second.
    for (const BackupStatus& status : statuses)
        if (const auto* completed = status.as<BackupStatus::Completed>();
            completed && (!most || completed->fileCount > most->as<BackupStatus::Completed>()->fileCount))
            most = &status;
    if (most)
        return *most;
    if (containsCase<BackupStatus::Paused>(statuses))
        return BackupStatus::paused();
    return BackupStatus::idle();
}

bool showsEditorWaits(const BackupStatus& status, const EditorWaits& waits)
{
    // Waits count only for an idle or completed pair, and an empty set is never shown.
    return !waits.empty() && (status.is<BackupStatus::Idle>() || status.is<BackupStatus::Completed>());
}

QString statusSummary(const std::vector<BackupStatus>& statuses, const std::vector<EditorWaits>& waits)
{
    if (statuses.empty())
        return QStringLiteral("No backup pairs configured");
    const long attention =
        countCase<BackupStatus::Error>(statuses) + countCase<BackupStatus::DestinationUnreachable>(statuses);
    if (attention > 0)
        return QStringLiteral("%1 of %2 pair(s) need attention").arg(attention).arg(statuses.size());
    const long active = countCase<BackupStatus::Syncing>(statuses) + countCase<BackupStatus::Scanning>(statuses)
        + countCase<BackupStatus::Queued>(statuses);
    if (active > 0)
        return QStringLiteral("Backup in progress…");
    EditorWaits waiting;
    // Pairs past the end of the shorter list are ignored, and counts for the same editor add up
    // across pairs.
    for (std::size_t i = 0; i < std::min(statuses.size(), waits.size()); ++i) {
        if (showsEditorWaits(statuses[i], waits[i]))
            for (const auto& [editor, count] : waits[i])
                waiting[editor] += count;
    }
    if (!waiting.empty())
        return editorWaitsText(waiting);
    return overallStatus(statuses).displayText();
}

// total is the number of all pairs; it only picks the wording.
std::optional<QString> pausedPairsNotice(const std::vector<QString>& pausedNames, std::size_t total)
{
    const std::size_t paused = pausedNames.size();
    if (paused == 0)
        return std::nullopt;
    if (paused == 1) {
        const QString name = QStringLiteral("“%1” is paused").arg(pausedNames.front());
        // With a single pair, the "left out" wording is dropped.
        return total == 1 ? name + QStringLiteral(" — resume it to back it up.")
                          : name + QStringLiteral(" and was left out — resume it to back it up.");
    }
    // Reached only with two or more paused pairs; 3 paused of 5 falls through to "3 backups are
    // paused and were left out…".
    if (paused == total)
        return QStringLiteral("All backups are paused — choose Resume All to back them up.");
    return QStringLiteral("%1 backups are paused and were left out — resume them to back them up.").arg(paused);
}

} // namespace larkfold
