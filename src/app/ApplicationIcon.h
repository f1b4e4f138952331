#pragma once

#include <QIcon>

namespace larkfold {

// Larkfold's icon for its windows' title bars and the taskbar: the icon theme's where the
// desktop has the installed one, else pictures of the logo from the program's own resources.
// Never null.
QIcon applicationIcon();

} // namespace larkfold
