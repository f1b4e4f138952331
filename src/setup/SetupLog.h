#pragma once

#include <QLoggingCategory>

namespace larkfold {

// The setup flows' log category.

Q_DECLARE_LOGGING_CATEGORY(lcSetupBookmark)

} // namespace larkfold
