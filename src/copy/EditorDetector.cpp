/*
 * Recognizes running creative editors among the system's processes and records which files those
 * processes hold open, so that a backup run can tell which files below a folder an editor is
 * using. editorNameOf matches a process's desktop-file id, flatpak id, executable or script
 * against a fixed table. runningEditorFiles walks the process list once, collecting editor names
 * and crediting each open path to the editors that hold it. HeldFiles then narrows that map to one
 * root, crediting each file and every folder above it.
 */
#include "copy/EditorDetector.h"

#include <algorithm>

namespace larkfold {

namespace {

bool matchesAny(const std::string& name, const std::vector<std::string_view>& listed)
{
    // An empty name returns false before any entry is consulted.
    return !name.empty() && std::any_of(listed.begin(), listed.end(), [&](std::string_view entry) {
        return platform::isNameOrVersionOf(name, entry);
    });
}

// Keeps `names` sorted and without duplicates.
void addName(EditorNames& names, std::string_view name)
{
    // Inserting at the lower bound keeps the vector sorted, and a name already at that spot is not
    // added twice. Adding "Blender" to ["Ardour", "GIMP"] lands at index 1; adding "GIMP" again
    // changes nothing.
    const auto at = std::lower_bound(names.begin(), names.end(), name);
    if (at == names.end() || *at != name)
        names.emplace(at, name);
}

} // namespace

const std::vector<EditorApplication>& editorApplications()
{
    // Distributions name desktop entries their own way (Debian's "gimp", "ardour", "mscore3"), so
    // both their ids and the flatpak ids are listed.
    static const std::vector<EditorApplication> table{
        // Video
        {"Kdenlive", {"org.kde.kdenlive"}, {"kdenlive"}},
        {"Shotcut", {"org.shotcut.Shotcut"}, {"shotcut"}},
        {"OpenShot", {"org.openshot.OpenShot"}, {"openshot-qt"}},
        {"Olive", {"org.olivevideoeditor.Olive"}, {"olive-editor"}},
        {"Pitivi", {"org.pitivi.Pitivi"}, {"pitivi"}},
        {"Flowblade", {"io.github.jliljebl.Flowblade"}, {"flowblade"}},
        {"Blender", {"blender", "org.blender.Blender"}, {"blender"}},
        {"Natron", {"fr.natron.Natron"}, {"Natron"}},
        // Lightworks's launcher starts its editor under the name ntcardvt.
        {"Lightworks", {"lightworks", "com.lwks.Lightworks"}, {"lightworks", "ntcardvt"}},
        {"DaVinci Resolve", {"com.blackmagicdesign.resolve"}, {"resolve"}},
        // Audio
        {"Ardour", {"ardour", "org.ardour.Ardour"}, {"ardour"}},
        {"Audacity", {"audacity", "org.audacityteam.Audacity"}, {"audacity"}},
        {"LMMS", {"lmms", "io.lmms.LMMS"}, {"lmms"}},
        {"Bitwig Studio", {"com.bitwig.BitwigStudio"}, {"bitwig-studio", "BitwigStudio"}},
        {"REAPER", {"cockos-reaper", "fm.reaper.Reaper"}, {"reaper"}},
        {"MuseScore", {"mscore", "org.musescore.MuseScore"}, {"mscore", "musescore"}},
        {"Hydrogen", {"org.hydrogenmusic.Hydrogen"}, {"hydrogen"}},
        {"Rosegarden", {"com.rosegardenmusic.rosegarden"}, {"rosegarden"}},
        {"Qtractor", {"org.rncbc.qtractor"}, {"qtractor"}},
        // Image and photo
        {"GIMP", {"gimp", "org.gimp.GIMP"}, {"gimp"}},
        {"Krita", {"org.kde.krita"}, {"krita"}},
        {"Inkscape", {"org.inkscape.Inkscape"}, {"inkscape"}},
        {"darktable", {"org.darktable.darktable", "org.darktable.Darktable"}, {"darktable"}},
        {"RawTherapee", {"rawtherapee", "com.rawtherapee.RawTherapee"}, {"rawtherapee"}},
        {"digiKam", {"org.kde.digikam"}, {"digikam"}},
        {"Scribus", {"scribus", "net.scribus.Scribus"}, {"scribus"}},
        {"Synfig", {"org.synfig.SynfigStudio"}, {"synfigstudio"}},
        {"Glaxnimate", {"org.kde.glaxnimate", "org.mattbas.Glaxnimate"}, {"glaxnimate"}},
    };
    return table;
}

std::optional<std::string_view> editorNameOf(const platform::RunningApplication& application)
{
    // Table order decides: the first editor whose ids or programs match wins, and ids are tried
    // before programs.
    for (const EditorApplication& editor : editorApplications()) {
        if (matchesAny(application.desktopFileId, editor.applicationIds)
            || matchesAny(application.flatpakId, editor.applicationIds)
            || matchesAny(application.executable, editor.programs) || matchesAny(application.script, editor.programs))
            return editor.displayName;
    }
    return std::nullopt;
}

const RunningEditorFiles& noRunningEditors()
{
    // A function-local static is built once and handed out by reference; runningEditorFiles
    // returns a copy of it when no editor is found.
    static const RunningEditorFiles none;
    return none;
}

RunningEditorFiles runningEditorFiles(platform::RunningApplications& applications)
{
    RunningEditorFiles found;
    for (const platform::RunningApplication& application : applications.list()) {
        // Entries without a positive pid are skipped, since their open files are asked for by pid.
        if (application.pid < 1)
            continue;
        const auto editor = editorNameOf(application);
        if (!editor)
            continue;
        // One name is pushed per matching process, so an editor running several processes appears
        // several times until the sort and unique below.
        found.editorNames.emplace_back(*editor);
        // Each file is credited to the editors whose processes hold it, not to every one running.
        for (std::string& path : applications.openFiles(application.pid))
            addName(found.openPaths[std::move(path)], *editor);
    }
    if (found.editorNames.empty())
        return noRunningEditors();
    // Sorting first is required, because std::unique only drops adjacent duplicates.
    std::sort(found.editorNames.begin(), found.editorNames.end());
    found.editorNames.erase(std::unique(found.editorNames.begin(), found.editorNames.end()), found.editorNames.end());
    return found;
}

HeldFiles::HeldFiles(const RunningEditorFiles& editors, const std::filesystem::path& root)
{
    // The trailing slash stops a root such as "/r/Work" from claiming paths under "/r/Workshop".
    std::string prefix = root.native();
    if (!prefix.ends_with('/'))
        prefix += '/';
    for (const auto& [path, names] : editors.openPaths) {
        // Paths no longer than the prefix (the root itself) and paths outside the root are
        // skipped.
        if (path.size() <= prefix.size() || !path.starts_with(prefix))
            continue;
        // The file and each folder above it up to the root: a package the scan takes whole is
        // held when anything inside it is.
        std::string_view relative = std::string_view(path).substr(prefix.size());
        // For "/r/proj/a/b.wav" with prefix "/r/", the loop credits "proj/a/b.wav", then "proj/a",
        // then "proj", and stops when no slash remains.
        for (;;) {
            EditorNames& holders = m_holders[std::string(relative)];
            for (const std::string& name : names)
                addName(holders, name);
            const std::size_t slash = relative.rfind('/');
            if (slash == std::string_view::npos)
                break;
            relative = relative.substr(0, slash);
        }
    }
}

const EditorNames* HeldFiles::holders(std::string_view relative) const
{
    // An empty map answers at once, without hashing the key.
    if (m_holders.empty())
        return nullptr;
    const auto found = m_holders.find(relative);
    return found == m_holders.end() ? nullptr : &found->second;
}

} // namespace larkfold
