#pragma once

#include "store/BackupStatus.h"
#include "store/EditorWaits.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace larkfold {

// The one status that matters most among the pairs' statuses, visited in the store's order:
// error, destination unreachable, syncing (highest progress), scanning, queued, completed (most
// files), paused, idle. Idle without any.
BackupStatus overallStatus(const std::vector<BackupStatus>& statuses);

// One line for the tooltip: how many pairs need attention, a backup in progress, files waiting
// for editors, or the overall status's own text. `waits` holds each pair's files waiting for
// editors, in the order of `statuses` (missing ones: none).
QString statusSummary(const std::vector<BackupStatus>& statuses, const std::vector<EditorWaits>& waits = {});

// Whether a pair with files waiting for editors says so in place of its status: it does in place
// of a finished one (idle or completed), not while it works, fails or is paused.
bool showsEditorWaits(const BackupStatus& status, const EditorWaits& waits);

// What "Back Up Now" says of the paused pairs it left out (their names, in order) when it was
// asked to back up `total` pairs; none when it left none out.
std::optional<QString> pausedPairsNotice(const std::vector<QString>& pausedNames, std::size_t total);

} // namespace larkfold
