/*
 * Declares the logging category the copy engine's messages appear under.
 */
#include "copy/CopyLog.h"

namespace larkfold {

Q_LOGGING_CATEGORY(lcCopyBackupEngine, "io.larkfold.Larkfold.BackupEngine")

} // namespace larkfold
