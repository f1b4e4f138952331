/*
 * Defines the log category that the header declares, under one category name.
 */
#include "store/StoreLog.h"

namespace larkfold {

Q_LOGGING_CATEGORY(lcConfigStore, "io.larkfold.Larkfold.ConfigStore")

} // namespace larkfold
