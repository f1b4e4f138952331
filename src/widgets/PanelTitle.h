#pragma once

#include <QString>

namespace larkfold {

// The title of a folder panel, from the sentence its message asks with: a title ends without a
// full stop ("Select the folder you want to keep backed up"); an ellipsis or a question mark stays.
QString panelTitle(const QString& message);

} // namespace larkfold
