/*
 * Defines the setup flows' bookmark log category that the header declares.
 */
#include "setup/SetupLog.h"

namespace larkfold {

Q_LOGGING_CATEGORY(lcSetupBookmark, "io.larkfold.Larkfold.Bookmark")

} // namespace larkfold
