#pragma once

#include <QLoggingCategory>

namespace larkfold {

// The copy engine logs as part of the backup engine's runs.
Q_DECLARE_LOGGING_CATEGORY(lcCopyBackupEngine)

} // namespace larkfold
