#pragma once

#include <QLoggingCategory>

namespace larkfold {

// The application's log categories.
Q_DECLARE_LOGGING_CATEGORY(lcApp)
// Each click on the icon and what it did; off unless QT_LOGGING_RULES turns it on.
Q_DECLARE_LOGGING_CATEGORY(lcTray)

} // namespace larkfold
