#pragma once

#include <QLoggingCategory>

namespace larkfold {

// The coordinator's log categories.

// The reconnector.
Q_DECLARE_LOGGING_CATEGORY(lcShellApp)
Q_DECLARE_LOGGING_CATEGORY(lcShellBookmark)

} // namespace larkfold
