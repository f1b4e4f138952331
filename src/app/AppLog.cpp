/*
 * Defines the app's log categories; the tray one drops debug messages by default.
 */
#include "app/AppLog.h"

namespace larkfold {

Q_LOGGING_CATEGORY(lcApp, "io.larkfold.Larkfold.App")
Q_LOGGING_CATEGORY(lcTray, "io.larkfold.Larkfold.Tray", QtInfoMsg)

} // namespace larkfold
