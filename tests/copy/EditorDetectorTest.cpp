#include "copy/EditorDetector.h"
#include "platform/linux/ProcRunningApplications.h"
#include "support/EventLoop.h"
#include "support/TempTree.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>

#include <unistd.h>

using namespace larkfold;
using larkfold::test::TempTree;
using larkfold::test::timeLimit;
using Names = std::vector<std::string>;

namespace {

class FakeRunningApplications final : public platform::RunningApplications {
public:
    FakeRunningApplications(std::vector<platform::RunningApplication> apps, std::map<pid_t, std::vector<std::string>> files)
        : m_apps(std::move(apps)), m_files(std::move(files))
    {
    }
    std::vector<platform::RunningApplication> list() override { return m_apps; }
    std::vector<std::string> openFiles(pid_t pid) override
    {
        asked.push_back(pid);
        return m_files[pid];
    }

    std::vector<pid_t> asked;

private:
    std::vector<platform::RunningApplication> m_apps;
    std::map<pid_t, std::vector<std::string>> m_files;
};

// The editors holding `relative`, "none" when none does.
std::string holdersOf(const HeldFiles& held, std::string_view relative)
{
    const Names* names = held.holders(relative);
    if (!names)
        return "none";
    std::string text;
    for (const std::string& name : *names)
        text += (text.empty() ? "" : ",") + name;
    return text;
}

} // namespace

TEST(EditorDetector, FindsTheHoldersOfAFileOrOfAnythingInsideIt)
{
    RunningEditorFiles editors;
    editors.editorNames = {"GIMP", "Kdenlive"};
    editors.openPaths = {{"/P/Edit.fcpbundle/Data/Model.db", {"Kdenlive"}},
                         {"/P/clip.mov", {"GIMP", "Kdenlive"}},
                         {"/P/Edit.fcpbundle/Data/cache", {"GIMP"}},
                         {"/Pictures/a.xcf", {"GIMP"}},
                         {"/P", {"GIMP"}}};
    const HeldFiles held(editors, "/P");
    struct Case {
        const char* relative;
        const char* holders;
    };
    const Case cases[] = {
        {"clip.mov", "GIMP,Kdenlive"},
        {"Edit.fcpbundle", "GIMP,Kdenlive"}, // a package taken whole, each holder once
        {"Edit.fcpbundle/Data/Model.db", "Kdenlive"},
        {"Edit.fcp", "none"},   // a shared start of the name is not containment
        {"CLIP.mov", "none"},   // names are case-sensitive
        {"a.xcf", "none"},      // "/Pictures" is no folder inside "/P"
        {"", "none"},           // the folder itself is no file of the run
    };
    for (const Case& c : cases)
        EXPECT_EQ(holdersOf(held, c.relative), c.holders) << c.relative;

    const HeldFiles fromRoot(editors, "/");
    EXPECT_EQ(holdersOf(fromRoot, "Pictures/a.xcf"), "GIMP");
    EXPECT_EQ(holdersOf(fromRoot, "Pictures"), "GIMP");
    EXPECT_EQ(holdersOf(HeldFiles(editors, "/P/"), "clip.mov"), "GIMP,Kdenlive");
    EXPECT_TRUE(HeldFiles(noRunningEditors(), "/P").empty());
    EXPECT_EQ(HeldFiles().holders("clip.mov"), nullptr);
}

// Each editor by a name its processes really show: Debian's desktop entries and programs, flatpak
// ids, versions installed side by side, scripts under an interpreter.
TEST(EditorDetector, KnowsEachEditorByWhatItsProcessesShow)
{
    using App = platform::RunningApplication;
    struct Case {
        App app;
        const char* editor; // nullptr: none
    };
    const Case cases[] = {
        // Video
        {{.desktopFileId = "org.kde.kdenlive"}, "Kdenlive"},
        {{.executable = "shotcut"}, "Shotcut"},
        {{.executable = "python3.11", .script = "openshot-qt"}, "OpenShot"},
        {{.flatpakId = "org.olivevideoeditor.Olive"}, "Olive"},
        {{.executable = "python3.11", .script = "pitivi"}, "Pitivi"},
        {{.desktopFileId = "io.github.jliljebl.Flowblade", .executable = "python3.11"}, "Flowblade"},
        {{.desktopFileId = "blender", .executable = "blender"}, "Blender"},
        {{.flatpakId = "fr.natron.Natron", .executable = "Natron"}, "Natron"},
        {{.executable = "ntcardvt"}, "Lightworks"},
        {{.executable = "resolve"}, "DaVinci Resolve"},
        // Audio
        {{.executable = "ardour-7.3.0~ds0"}, "Ardour"},
        {{.executable = "ardour8"}, "Ardour"},
        {{.desktopFileId = "audacity"}, "Audacity"},
        {{.flatpakId = "io.lmms.LMMS"}, "LMMS"},
        {{.desktopFileId = "com.bitwig.BitwigStudio"}, "Bitwig Studio"},
        {{.flatpakId = "fm.reaper.Reaper", .executable = "reaper"}, "REAPER"},
        {{.desktopFileId = "mscore3", .executable = "mscore3"}, "MuseScore"},
        {{.executable = "hydrogen"}, "Hydrogen"},
        {{.desktopFileId = "com.rosegardenmusic.rosegarden"}, "Rosegarden"},
        {{.executable = "qtractor"}, "Qtractor"},
        // Image and photo
        {{.desktopFileId = "gimp", .executable = "gimp-2.10"}, "GIMP"},
        {{.flatpakId = "org.gimp.GIMP", .executable = "gimp-3.0"}, "GIMP"},
        {{.desktopFileId = "org.kde.krita"}, "Krita"},
        {{.executable = "inkscape"}, "Inkscape"},
        {{.desktopFileId = "org.darktable.darktable"}, "darktable"},
        {{.flatpakId = "org.darktable.Darktable"}, "darktable"},
        {{.desktopFileId = "rawtherapee"}, "RawTherapee"},
        {{.executable = "digikam"}, "digiKam"},
        {{.flatpakId = "net.scribus.Scribus"}, "Scribus"},
        {{.executable = "synfigstudio"}, "Synfig"},
        {{.flatpakId = "org.kde.glaxnimate"}, "Glaxnimate"},
        // An editor started from a terminal carries the terminal's desktop entry.
        {{.desktopFileId = "org.gnome.Terminal", .executable = "krita"}, "Krita"},
        // Not editors: other programs of a family, names that merely begin alike, other cases.
        {{.executable = "darktable-cli"}, nullptr},
        {{.executable = "gimp-console-2.10"}, nullptr},
        {{.executable = "ardour7-lua"}, nullptr},
        {{.executable = "kdenlivex"}, nullptr},
        {{.executable = "Kdenlive"}, nullptr},
        {{.executable = "python3.11", .script = "setup.py"}, nullptr},
        {{.desktopFileId = "org.gnome.Nautilus", .executable = "nautilus"}, nullptr},
        {{}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.app.desktopFileId + "|" + c.app.flatpakId + "|" + c.app.executable + "|" + c.app.script);
        const auto name = editorNameOf(c.app);
        EXPECT_EQ(name ? std::string(*name) : std::string("none"), c.editor ? c.editor : "none");
    }
}

TEST(EditorDetector, NamesEachRunningEditorOnceAndCreditsEachFileToItsHolders)
{
    using App = platform::RunningApplication;
    using Open = std::unordered_map<std::string, Names>;
    struct Case {
        const char* what;
        std::vector<App> apps;
        std::map<pid_t, std::vector<std::string>> files;
        Names names;
        Open open;
        std::vector<pid_t> asked;
    };
    const Case cases[] = {
        {"one editor under two names",
         {{.pid = 11, .executable = "ardour8"}, {.pid = 5, .executable = "nautilus"}, {.pid = 12, .flatpakId = "org.ardour.Ardour"}},
         {{11, {"/s/a.ardour"}}, {5, {"/s/notes.txt"}}, {12, {"/s/a.ardour", "/s/b.wav"}}},
         {"Ardour"},
         {{"/s/a.ardour", {"Ardour"}}, {"/s/b.wav", {"Ardour"}}},
         {11, 12}},
        {"two editors, each file to the one holding it; names in byte order, capitals first",
         {{.pid = 30, .executable = "darktable"}, {.pid = 20, .executable = "krita"}},
         {{30, {"/s/IMG.CR3", "/s/shared.png"}}, {20, {"/s/art.kra", "/s/shared.png"}}},
         {"Krita", "darktable"},
         {{"/s/IMG.CR3", {"darktable"}}, {"/s/art.kra", {"Krita"}}, {"/s/shared.png", {"Krita", "darktable"}}},
         {30, 20}},
        {"ids below 1 and unnamed processes are passed over",
         {{.pid = 0, .executable = "gimp"}, {.pid = -4, .executable = "audacity"}, {.pid = 9}, {.pid = 8, .executable = "GIMP"}},
         {{0, {"/s/a.xcf"}}, {9, {"/s/b"}}},
         {},
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeRunningApplications apps(c.apps, c.files);
        const RunningEditorFiles found = runningEditorFiles(apps);
        EXPECT_EQ(found.editorNames, c.names);
        EXPECT_EQ(found.openPaths, c.open);
        EXPECT_EQ(apps.asked, c.asked);
    }
}

namespace {

// A real process that holds `file` open while it runs `command`; waits until it has exec'd and its
// environment can be read: the kernel points /proc/<pid>/exe at the new program a moment before
// the new environment and arguments are in place.
void startHolder(QProcess& process, const QStringList& command, const std::filesystem::path& file,
                 const QProcessEnvironment& environment)
{
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("/bin/sh"),
                  QStringList{QStringLiteral("-c"), QStringLiteral("exec 3<\"$0\"; exec \"$@\""),
                              QString::fromStdString(file.native())}
                      + command);
    ASSERT_TRUE(process.waitForStarted(timeLimit(30000)));
    const auto program = std::filesystem::canonical(command.front().toStdString());
    const auto exe = "/proc/" + std::to_string(process.processId()) + "/exe";
    const auto environ = "/proc/" + std::to_string(process.processId()) + "/environ";
    ASSERT_TRUE(larkfold::test::spinUntil([&] {
        std::error_code ec;
        if (std::filesystem::read_symlink(exe, ec) != program)
            return false;
        std::ifstream in(environ, std::ios::binary);
        return in.get() != std::ifstream::traits_type::eof();
    }, timeLimit(30000)));
}

// The machine's processes narrowed to this test's own, so that editors other tests start at the
// same time are not counted.
class OwnProcesses final : public platform::RunningApplications {
public:
    explicit OwnProcesses(std::vector<pid_t> pids) : m_pids(std::move(pids)) {}
    std::vector<platform::RunningApplication> list() override
    {
        std::vector<platform::RunningApplication> own;
        for (const auto& app : m_proc.list()) {
            if (std::find(m_pids.begin(), m_pids.end(), app.pid) != m_pids.end())
                own.push_back(app);
        }
        return own;
    }
    std::vector<std::string> openFiles(pid_t pid) override { return m_proc.openFiles(pid); }

private:
    platform::ProcRunningApplications m_proc;
    std::vector<pid_t> m_pids;
};

} // namespace

// Stand-ins for editors of each family, each showing itself one way a Linux process does, each
// holding one project file open, one of them through a link to its folder.
TEST(EditorDetector, FindsTheFilesThatRunningEditorsHoldOpen)
{
    const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    // The system's own: a version manager's python3 on PATH is a script that starts another.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    TempTree tree{{"Cut.kdenlive", "tracks"},  {"Caf\xc3\xa9.xcf", "layers"}, {"Roll/IMG_1.CR3.xmp", "edits"},
                  {"Song/Song.ardour", "mix"}, {"Trailer.xges", "clips"},       {"notes.txt", "idle"}};
    tree.symlink("Linked", tree.path("Roll"));
    // Copies of sleep under editors' names (a link would show sleep's own name), and a script that
    // a real interpreter runs.
    TempTree tools{{"pitivi", "import time\ntime.sleep(600)\n"}};
    for (const char* name : {"darktable", "ardour8"})
        std::filesystem::copy_file(sleep.toStdString(), tools.path(name));
    const auto tool = [&](const char* name) { return QString::fromStdString(tools.path(name).native()); };

    struct StandIn {
        const char* kind;
        QStringList command;
        const char* variable; // set to `value` in its environment, or none
        const char* value;
        const char* opened;   // the path it opens, below the tree
        const char* file;     // the file that is, as the run lists it
        const char* editor;
    };
    const StandIn standIns[] = {
        {"desktop file", {sleep, "600"}, "GIO_LAUNCHED_DESKTOP_FILE", "/usr/share/applications/org.kde.kdenlive.desktop",
         "Cut.kdenlive", "Cut.kdenlive", "Kdenlive"},
        {"flatpak id", {sleep, "600"}, "FLATPAK_ID", "org.gimp.GIMP", "Caf\xc3\xa9.xcf", "Caf\xc3\xa9.xcf", "GIMP"},
        {"executable, through a link", {tool("darktable"), "600"}, nullptr, nullptr, "Linked/IMG_1.CR3.xmp",
         "Roll/IMG_1.CR3.xmp", "darktable"},
        {"versioned executable", {tool("ardour8"), "600"}, nullptr, nullptr, "Song/Song.ardour", "Song/Song.ardour",
         "Ardour"},
        {"script under an interpreter", {python, "-u", tool("pitivi")}, nullptr, nullptr, "Trailer.xges", "Trailer.xges",
         "Pitivi"},
    };
    std::vector<std::unique_ptr<QProcess>> processes;
    std::vector<pid_t> pids;
    for (const StandIn& standIn : standIns) {
        SCOPED_TRACE(standIn.kind);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (standIn.variable)
            environment.insert(QString::fromLatin1(standIn.variable), QString::fromLatin1(standIn.value));
        processes.push_back(std::make_unique<QProcess>());
        startHolder(*processes.back(), standIn.command, tree.path(standIn.opened), environment);
        pids.push_back(pid_t(processes.back()->processId()));
    }

    OwnProcesses apps(pids);
    const RunningEditorFiles found = runningEditorFiles(apps);
    EXPECT_EQ(found.editorNames, (Names{"Ardour", "GIMP", "Kdenlive", "Pitivi", "darktable"}));
    const HeldFiles held(found, std::filesystem::canonical(tree.root()));
    for (const StandIn& standIn : standIns)
        EXPECT_EQ(holdersOf(held, standIn.file), standIn.editor) << standIn.kind;
    EXPECT_EQ(holdersOf(held, "Song"), "Ardour");
    EXPECT_EQ(holdersOf(held, "notes.txt"), "none");

    for (const auto& process : processes) {
        process->kill();
        process->waitForFinished(timeLimit(30000));
    }
    EXPECT_TRUE(HeldFiles(runningEditorFiles(apps), std::filesystem::canonical(tree.root())).empty());
}
