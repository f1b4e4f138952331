#pragma once

#include <QString>

namespace larkfold {

// What a run was doing when an error came. The names are stored in the event log and read back
// by the problems window, so they never change.
enum class Operation {
    copy,
    verifySize,
    archive,
    createDirectory,
    validateDestination,
    validateSource,
    validatePath,
    sourceVolumeCheck,
    destinationVolumeCheck,
    syncDestination,
    scan,
    lockBackupFolder,
    testWrite,
    backup,
};

// The stored name of `operation`, e.g. "copy" or "validatePath".
QString operationName(Operation operation);

} // namespace larkfold
