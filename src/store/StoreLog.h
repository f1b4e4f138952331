#pragma once

#include <QLoggingCategory>

namespace larkfold {

// The store's log category.

Q_DECLARE_LOGGING_CATEGORY(lcConfigStore)

} // namespace larkfold
