#pragma once

#include <QLoggingCategory>

namespace larkfold {

// The backup engine's log categories.

Q_DECLARE_LOGGING_CATEGORY(lcBackupEngine)
Q_DECLARE_LOGGING_CATEGORY(lcNestingMigration)
Q_DECLARE_LOGGING_CATEGORY(lcIntegrityVerifier)
// The notifications and the duplicate-mount message.
Q_DECLARE_LOGGING_CATEGORY(lcEngineApp)

} // namespace larkfold
