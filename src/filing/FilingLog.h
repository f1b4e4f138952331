#pragma once

#include <QLoggingCategory>

namespace larkfold {

// Project filing's log categories.

Q_DECLARE_LOGGING_CATEGORY(lcFilingBookmark)
// Rebuildable folders that could not be trashed.
Q_DECLARE_LOGGING_CATEGORY(lcFilingIntegrityVerifier)

} // namespace larkfold
