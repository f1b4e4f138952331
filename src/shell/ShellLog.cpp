/*
 * Defines the two logging categories that ShellLog.h declares for the shell.
 */
#include "shell/ShellLog.h"

namespace larkfold {

Q_LOGGING_CATEGORY(lcShellApp, "io.larkfold.Larkfold.App")
Q_LOGGING_CATEGORY(lcShellBookmark, "io.larkfold.Larkfold.Bookmark")

} // namespace larkfold
