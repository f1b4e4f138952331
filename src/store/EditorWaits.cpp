/*
 * Turns per-editor wait counts into one sentence. editorWaitsText sums the counts, and
 * editorNamesText names the editors in the map's key order.
 */
#include "store/EditorWaits.h"

#include <QStringList>

namespace larkfold {

QString editorNamesText(const EditorWaits& waits)
{
    QStringList names;
    for (const auto& [editor, count] : waits)
        names << QString::fromStdString(editor);
    if (names.size() <= 1)
        return names.join(QString());
    const QString last = names.takeLast();
    // With three names, the first two join with commas: "A, B" + " and " + "C".
    return names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

QString editorWaitsText(const EditorWaits& waits)
{
    int files = 0;
    for (const auto& [editor, count] : waits)
        files += count;
    if (files == 0)
        return {};
    return QStringLiteral("%1 %2 until you close %3")
        .arg(files)
        .arg(files == 1 ? QStringLiteral("file waits") : QStringLiteral("files wait"), editorNamesText(waits));
}

} // namespace larkfold
