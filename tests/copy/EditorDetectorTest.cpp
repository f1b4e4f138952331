#include "copy/EditorDetector.h"
#include "platform/linux/ProcRunningApplications.h"
#include "support/EventLoop.h"
#include "support/TempTree.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include <unistd.h>

using namespace larkfold;
using larkfold::test::TempTree;
using Paths = std::unordered_set<std::string>;

namespace {

class FakeRunningApplications final : public platform::RunningApplications {
public:
    explicit FakeRunningApplications(std::vector<platform::RunningApplication> apps) : m_apps(std::move(apps)) {}
    std::vector<platform::RunningApplication> list() override { return m_apps; }

private:
    std::vector<platform::RunningApplication> m_apps;
};

} // namespace

TEST(EditorDetector, ParsesTheAbsoluteNamesOfLsofFieldOutput)
{
    struct Case {
        QByteArray output;
        Paths paths;
    };
    const Case cases[] = {
        {"p412\nf7\nn/home/a/Edit.mov\n", {"/home/a/Edit.mov"}},
        {"n\nnlocalhost:5000\nnpipe\nf3\nx/not/a/name\n\n", {}},
        {"p1\nn/a b/Caf\xc3\xa9.psd\nn/last/line/without/newline", {"/a b/Caf\xc3\xa9.psd", "/last/line/without/newline"}},
        {"n/ok\nn/bad\xff.mov\n", {}}, // not UTF-8: nothing is trusted
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output.constData());
        EXPECT_EQ(parseOpenFilePaths(c.output), c.paths);
    }
}

TEST(EditorDetector, JudgesAFileOpenWhenItOrSomethingInsideItIsHeld)
{
    const std::vector<std::string> editors{"Kdenlive"};
    const Paths open{"/P/Edit.fcpbundle/Data/Model.db", "/P/clip.mov", "/Q/"};
    struct Case {
        const char* path;
        bool isOpen;
    };
    const Case cases[] = {
        {"/P/clip.mov", true},
        {"/P/Edit.fcpbundle", true}, // a package taken whole
        {"/P/Edit.fcpbundle/", true},
        {"/P/Edit.fcp", false}, // a shared start of the name is not containment
        {"/P/CLIP.mov", false}, // names are case-sensitive
        {"/P/sub/../clip.mov", true},
        {"/P", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(isOpenInEditor(c.path, editors, open), c.isOpen);
    }
    EXPECT_FALSE(isOpenInEditor("/P/clip.mov", {}, open));
    EXPECT_FALSE(isOpenInEditor("/P/clip.mov", editors, {}));
}

TEST(EditorDetector, ResolvesSymbolicLinksBeforeComparing)
{
    TempTree tree{{"real/project.kdenlive", "x"}};
    tree.symlink("link", tree.path("real"));
    const std::string real = std::filesystem::canonical(tree.path("real/project.kdenlive")).native();
    EXPECT_TRUE(isOpenInEditor(tree.path("link/project.kdenlive"), {"Kdenlive"}, {real}));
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

TEST(EditorDetector, AsksOnceForAllRunningEditorsAndNamesEachOnce)
{
    using App = platform::RunningApplication;
    struct Case {
        const char* what;
        std::vector<App> apps;
        std::vector<std::string> names;
        std::vector<std::string> listerCalls;
    };
    const Case cases[] = {
        {"one editor under two names",
         {{.pid = 11, .executable = "ardour8"}, {.pid = 5, .executable = "nautilus"}, {.pid = 12, .flatpakId = "org.ardour.Ardour"}},
         {"Ardour"},
         {"11,12"}},
        {"names in byte order, capitals first",
         {{.pid = 30, .executable = "darktable"}, {.pid = 20, .executable = "krita"}},
         {"Krita", "darktable"},
         {"30,20"}},
        {"ids below 1 and unnamed processes are passed over",
         {{.pid = 0, .executable = "gimp"}, {.pid = -4, .executable = "audacity"}, {.pid = 9}, {.pid = 8, .executable = "GIMP"}},
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeRunningApplications apps(c.apps);
        std::vector<std::string> calls;
        const RunningEditorFiles found = runningEditorFiles(apps, [&](const std::string& pids) {
            calls.push_back(pids);
            return Paths{"/held"};
        });
        EXPECT_EQ(found.editorNames, c.names);
        EXPECT_EQ(calls, c.listerCalls);
        EXPECT_EQ(found.openPaths, c.names.empty() ? Paths{} : Paths{"/held"});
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
    ASSERT_TRUE(process.waitForStarted());
    const auto program = std::filesystem::canonical(command.front().toStdString());
    const auto exe = "/proc/" + std::to_string(process.processId()) + "/exe";
    const auto environ = "/proc/" + std::to_string(process.processId()) + "/environ";
    ASSERT_TRUE(larkfold::test::spinUntil([&] {
        std::error_code ec;
        if (std::filesystem::read_symlink(exe, ec) != program)
            return false;
        std::ifstream in(environ, std::ios::binary);
        return in.get() != std::ifstream::traits_type::eof();
    }, 30000));
}

// The machine's processes narrowed to this test's own, so that editors other tests start at the
// same time are not counted.
class OwnProcesses final : public platform::RunningApplications {
public:
    explicit OwnProcesses(std::vector<pid_t> pids) : m_pids(std::move(pids)) {}
    std::vector<platform::RunningApplication> list() override
    {
        std::vector<platform::RunningApplication> own;
        for (const auto& app : platform::ProcRunningApplications().list()) {
            if (std::find(m_pids.begin(), m_pids.end(), app.pid) != m_pids.end())
                own.push_back(app);
        }
        return own;
    }

private:
    std::vector<pid_t> m_pids;
};

} // namespace

// Stand-ins for editors of each family, each showing itself one way a Linux process does, each
// holding one project file open.
TEST(EditorDetector, FindsTheFilesThatRunningEditorsHoldOpenThroughLsof)
{
    const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    // The system's own: a version manager's python3 on PATH is a script that starts another.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (QStandardPaths::findExecutable(QStringLiteral("lsof")).isEmpty() || python.isEmpty())
        GTEST_SKIP() << "lsof or python3 is not installed";
    TempTree tree{{"Cut.kdenlive", "tracks"},  {"Caf\xc3\xa9.xcf", "layers"}, {"Roll/IMG_1.CR3.xmp", "edits"},
                  {"Song/Song.ardour", "mix"}, {"Trailer.xges", "clips"},       {"notes.txt", "idle"}};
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
        const char* file;
    };
    const StandIn standIns[] = {
        {"desktop file", {sleep, "600"}, "GIO_LAUNCHED_DESKTOP_FILE", "/usr/share/applications/org.kde.kdenlive.desktop",
         "Cut.kdenlive"},
        {"flatpak id", {sleep, "600"}, "FLATPAK_ID", "org.gimp.GIMP", "Caf\xc3\xa9.xcf"},
        {"executable", {tool("darktable"), "600"}, nullptr, nullptr, "Roll/IMG_1.CR3.xmp"},
        {"versioned executable", {tool("ardour8"), "600"}, nullptr, nullptr, "Song/Song.ardour"},
        {"script under an interpreter", {python, "-u", tool("pitivi")}, nullptr, nullptr, "Trailer.xges"},
    };
    std::vector<std::unique_ptr<QProcess>> processes;
    std::vector<pid_t> pids;
    for (const StandIn& standIn : standIns) {
        SCOPED_TRACE(standIn.kind);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (standIn.variable)
            environment.insert(QString::fromLatin1(standIn.variable), QString::fromLatin1(standIn.value));
        processes.push_back(std::make_unique<QProcess>());
        startHolder(*processes.back(), standIn.command, tree.path(standIn.file), environment);
        pids.push_back(pid_t(processes.back()->processId()));
    }

    // In the C locale lsof would escape the "é"; the query must still find the file.
    const std::string oldLang = std::getenv("LANG") ? std::getenv("LANG") : "";
    setenv("LANG", "C", 1);
    OwnProcesses apps(pids);
    // lsof gets all the time a loaded machine needs; the product's own limit is for backups.
    const RunningEditorFiles found = runningEditorFiles(
        apps, [](const std::string& pids) { return openFilePaths(pids, std::chrono::minutes(1)); });
    setenv("LANG", oldLang.c_str(), 1);
    EXPECT_EQ(found.editorNames, (std::vector<std::string>{"Ardour", "GIMP", "Kdenlive", "Pitivi", "darktable"}));
    for (const StandIn& standIn : standIns)
        EXPECT_TRUE(isOpenInEditor(tree.path(standIn.file), found.editorNames, found.openPaths)) << standIn.kind;
    EXPECT_TRUE(isOpenInEditor(tree.path("Song"), found.editorNames, found.openPaths));
    EXPECT_FALSE(isOpenInEditor(tree.path("notes.txt"), found.editorNames, found.openPaths));

    for (const auto& process : processes) {
        process->kill();
        process->waitForFinished();
    }
}

TEST(EditorDetector, WithoutLsofNothingIsOpen)
{
    const std::string oldPath = std::getenv("PATH");
    setenv("PATH", "/nonexistent", 1);
    EXPECT_EQ(openFilePaths(std::to_string(getpid())), Paths{});
    setenv("PATH", oldPath.c_str(), 1);
}
