/*
 * Defines the engine's Qt logging categories; logging rules can switch each one on or off by name.
 */
#include "engine/EngineLog.h"

namespace larkfold {

Q_LOGGING_CATEGORY(lcBackupEngine, "io.larkfold.Larkfold.BackupEngine")
Q_LOGGING_CATEGORY(lcNestingMigration, "io.larkfold.Larkfold.NestingMigration")
Q_LOGGING_CATEGORY(lcIntegrityVerifier, "io.larkfold.Larkfold.IntegrityVerifier")
Q_LOGGING_CATEGORY(lcEngineApp, "io.larkfold.Larkfold.App")

} // namespace larkfold
