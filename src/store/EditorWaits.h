#pragma once

#include <QString>

#include <map>
#include <string>

namespace larkfold {

// Files that wait for editors to close them, counted by editor.
using EditorWaits = std::map<std::string, int>;

// "1 file waits until you close Audacity", "3 files wait until you close Audacity and Kdenlive";
// empty when nothing waits. The pair's row, the tray's tooltip and a run's notice all say it so.
QString editorWaitsText(const EditorWaits& waits);
// The editors' names: "Audacity", "Audacity and Kdenlive", "Ardour, Audacity and Kdenlive".
QString editorNamesText(const EditorWaits& waits);

} // namespace larkfold
