#include "copy/EditorDetector.h"

#include "platform/ChildProcess.h"
#include "platform/Utf8.h"

#include <algorithm>

namespace larkfold {

namespace {

bool matchesAny(const std::string& name, const std::vector<std::string_view>& listed)
{
    return !name.empty() && std::any_of(listed.begin(), listed.end(), [&](std::string_view entry) {
        return platform::isNameOrVersionOf(name, entry);
    });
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
    static const RunningEditorFiles none;
    return none;
}

RunningEditorFiles runningEditorFiles(platform::RunningApplications& applications)
{
    return runningEditorFiles(applications, [](const std::string& pids) { return openFilePaths(pids); });
}

RunningEditorFiles runningEditorFiles(platform::RunningApplications& applications, const OpenFileLister& lister)
{
    std::string pids;
    std::vector<std::string> names;
    for (const platform::RunningApplication& application : applications.list()) {
        if (application.pid < 1)
            continue;
        const auto editor = editorNameOf(application);
        if (!editor)
            continue;
        if (!pids.empty())
            pids += ',';
        pids += std::to_string(application.pid);
        names.emplace_back(*editor);
    }
    if (names.empty())
        return noRunningEditors();

    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return {std::move(names), lister(pids)};
}

std::unordered_set<std::string> openFilePaths(const std::string& pids, std::chrono::milliseconds timeLimit)
{
    // lsof escapes every non-ASCII byte in the C locale; under UTF-8 it prints valid UTF-8
    // names as they are, so they can match the scanned paths.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    const auto output = platform::runChildProcess(
        QStringLiteral("lsof"),
        {QStringLiteral("-p"), QString::fromStdString(pids), QStringLiteral("-F"), QStringLiteral("n"),
         QStringLiteral("-w")},
        timeLimit, environment);
    return output ? parseOpenFilePaths(*output) : std::unordered_set<std::string>{};
}

std::unordered_set<std::string> parseOpenFilePaths(const QByteArray& output)
{
    if (!platform::decodeUtf8(std::string_view(output.constData(), size_t(output.size()))))
        return {};

    std::unordered_set<std::string> paths;
    qsizetype start = 0;
    while (start < output.size()) {
        qsizetype end = output.indexOf('\n', start);
        if (end < 0)
            end = output.size();
        if (end - start >= 2 && output[start] == 'n' && output[start + 1] == '/')
            paths.emplace(output.constData() + start + 1, static_cast<size_t>(end - start - 1));
        start = end + 1;
    }
    return paths;
}

bool isOpenInEditor(const std::filesystem::path& file, const std::vector<std::string>& editorNames,
                    const std::unordered_set<std::string>& openPaths)
{
    if (editorNames.empty())
        return false;
    std::error_code ec;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(file.lexically_normal(), ec);
    if (ec)
        resolved = file.lexically_normal();
    const std::string& path = resolved.native();
    if (openPaths.contains(path))
        return true;

    const std::string prefix = path.ends_with('/') ? path : path + '/';
    return std::any_of(openPaths.begin(), openPaths.end(),
                       [&](const std::string& open) { return open.starts_with(prefix); });
}

} // namespace larkfold
