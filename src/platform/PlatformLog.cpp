/*
 * Defines the platform layer's two log categories declared in its header.
 */
#include "platform/PlatformLog.h"

namespace larkfold::platform {

Q_LOGGING_CATEGORY(lcPlatformApp, "io.larkfold.Larkfold.App")
Q_LOGGING_CATEGORY(lcPlatformBackupEngine, "io.larkfold.Larkfold.BackupEngine")

} // namespace larkfold::platform
