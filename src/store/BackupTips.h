#pragma once

#include "store/EditorWaits.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace larkfold {

namespace platform {
class UserDefaults;
}

// The rotating tip appended to a completed run's summary: one call in three gives one.
// Advances the "Larkfold.tipCounter" user default in `defaults` on every call; safe from any thread.
std::optional<QString> nextBackupTip(platform::UserDefaults& defaults, std::int64_t fileCount, bool usedChunkedCopy,
                                     bool sampleVerified, bool wasThrottled);

// "Everything's up to date." or "N files backed up.", followed by the tip when there is one. A
// run that left files for editors says how many wait and for which, never that all is up to date:
// "2 files backed up. 1 file waits until you close Audacity."
QString backupSummaryText(std::int64_t fileCount, const std::optional<QString>& tip, const EditorWaits& waits = {});

} // namespace larkfold
