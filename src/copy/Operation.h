#pragma once

#include <QString>

namespace larkfold {

// What a run, or the offsite copy after it, was doing when an error came.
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
    createOffsiteDirectory,
    offsiteDiskSpaceCheck,
    offsiteReachability,
    offsiteCopy,
};

// The name of `operation` where a text is needed, e.g. "copy" or "validatePath": what the problems
// window shows of a step it has no words for and the probe reports. Names never change.
QString operationName(Operation operation);

} // namespace larkfold
