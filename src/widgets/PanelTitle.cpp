#include "widgets/PanelTitle.h"

namespace larkfold {

QString panelTitle(const QString& message)
{
    QString title = message.trimmed();
    // One dot alone is a full stop; three are an ellipsis written out.
    if (title.endsWith(QLatin1Char('.')) && !title.endsWith(QStringLiteral("..")))
        title.chop(1);
    return title;
}

} // namespace larkfold
