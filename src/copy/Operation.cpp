/*
 * Maps each Operation to a fixed text name through a switch with one case per enumerator, so a new
 * enumerator needs its own case here or it gets the empty result.
 */
#include "copy/Operation.h"

namespace larkfold {

QString operationName(Operation operation)
{
    // There is no default label, so a compiler that warns on unhandled enumerators can flag a new
    // value that is missing from this switch.
    switch (operation) {
    case Operation::copy: return QStringLiteral("copy");
    case Operation::verifySize: return QStringLiteral("verifySize");
    case Operation::archive: return QStringLiteral("archive");
    case Operation::createDirectory: return QStringLiteral("createDirectory");
    case Operation::validateDestination: return QStringLiteral("validateDestination");
    case Operation::validateSource: return QStringLiteral("validateSource");
    case Operation::validatePath: return QStringLiteral("validatePath");
    case Operation::sourceVolumeCheck: return QStringLiteral("sourceVolumeCheck");
    case Operation::destinationVolumeCheck: return QStringLiteral("destinationVolumeCheck");
    case Operation::syncDestination: return QStringLiteral("syncDestination");
    case Operation::scan: return QStringLiteral("scan");
    case Operation::lockBackupFolder: return QStringLiteral("lockBackupFolder");
    case Operation::testWrite: return QStringLiteral("testWrite");
    case Operation::backup: return QStringLiteral("backup");
    case Operation::createOffsiteDirectory: return QStringLiteral("createOffsiteDirectory");
    case Operation::offsiteDiskSpaceCheck: return QStringLiteral("offsiteDiskSpaceCheck");
    case Operation::offsiteReachability: return QStringLiteral("offsiteReachability");
    case Operation::offsiteCopy: return QStringLiteral("offsiteCopy");
    }
    // Reached only for a value outside the enumerators, such as an integer cast to Operation; the
    // caller then gets an empty QString.
    return {};
}

} // namespace larkfold
