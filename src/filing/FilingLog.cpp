/*
 * Defines the two filing log categories declared in the header, each with its name.
 */
#include "filing/FilingLog.h"

namespace larkfold {

Q_LOGGING_CATEGORY(lcFilingBookmark, "io.larkfold.Larkfold.Bookmark")
Q_LOGGING_CATEGORY(lcFilingIntegrityVerifier, "io.larkfold.Larkfold.IntegrityVerifier")

} // namespace larkfold
