#pragma once

#include <QLoggingCategory>

namespace larkfold::platform {

// The platform layer's log categories.

// The desktop services and kernel facilities the program could not use.
Q_DECLARE_LOGGING_CATEGORY(lcPlatformApp)
// Folders the file watcher cannot watch.
Q_DECLARE_LOGGING_CATEGORY(lcPlatformBackupEngine)

} // namespace larkfold::platform
