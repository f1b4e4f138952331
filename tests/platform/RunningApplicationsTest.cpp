/*
 * Checks how ProcRunningApplications turns a proc-style folder into RunningApplication records.
 * The first test fills a TempTree with one numbered folder per process, each holding environ,
 * cmdline and an exe link, and compares list() with the expected records in order. The version
 * rule behind program and interpreter names is tested directly through isNameOrVersionOf. Two
 * tests start real children with QProcess, poll the real proc tree with spinUntil until the child
 * shows up, then kill and reap it. openFiles is checked against fake fd links and against a
 * descriptor a live child holds.
 */
#include "platform/RunningApplications.h"
#include "platform/linux/ProcRunningApplications.h"
#include "support/EventLoop.h"
#include "support/TempTree.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>

using namespace larkfold::platform;
using larkfold::test::TempTree;
using larkfold::test::timeLimit;

TEST(ProcRunningApplications, TellsEachNameAProcessShowsOfItself)
{
    // One fake process: its folder name, where its exe link points, the raw NUL-separated environ
    // and cmdline bytes, and the record list() should return, without the pid, which is filled in
    // later.
    struct Case {
        const char* pid;
        const char* exe; // nullptr: no readable executable
        std::string environ;
        std::string cmdline;
        RunningApplication expected;
    };
    using namespace std::string_literals;
    // Listed in ascending pid order, which the index-by-index comparison at the end relies on.
    // Case 41 shows a trailing " (deleted)" is dropped from the exe target. Case 70 shows only the
    // exact GIO_LAUNCHED_DESKTOP_FILE key counts, not one with a prefix. Case 90 has no exe link
    // and still gets a record, holding only its pid. Case 80 ignores "--help" after the script,
    // case 81 skips -u and "-X dev" to reach the -m module, case 82 names nothing for -c, and case
    // 83 takes "--" as the end of options.
    const Case cases[] = {
        {"40", "/opt/resolve/bin/resolve", "", "", {.executable = "resolve"}},
        {"41", "/opt/resolve/bin/resolve (deleted)", "", "", {.executable = "resolve"}},
        // A program started from a terminal carries the terminal's entry: both names are kept.
        {"50", "/usr/bin/gimp-2.10",
         "A=1\0GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/org.gnome.Terminal.desktop\0"s, "gimp\0"s,
         {.desktopFileId = "org.gnome.Terminal", .executable = "gimp-2.10"}},
        {"60", "/app/bin/kdenlive", "FLATPAK_ID=org.kde.kdenlive\0"s, "", {.flatpakId = "org.kde.kdenlive", .executable = "kdenlive"}},
        {"70", "/usr/bin/ardour8", "XGIO_LAUNCHED_DESKTOP_FILE=nope.desktop\0"s, "", {.executable = "ardour8"}},
        // Interpreters: the script or module they run, past their own options.
        {"80", "/usr/bin/python3.11", "", "/usr/bin/python3\0/usr/bin/pitivi\0--help\0"s,
         {.executable = "python3.11", .script = "pitivi"}},
        {"81", "/usr/bin/python3.11", "", "python3\0-u\0-X\0dev\0-m\0flowblade\0"s,
         {.executable = "python3.11", .script = "flowblade"}},
        {"82", "/usr/bin/bash", "", "bash\0-c\0exec blender\0"s, {.executable = "bash"}},
        {"83", "/usr/bin/perl", "", "perl\0--\0/opt/tool\0"s, {.executable = "perl", .script = "tool"}},
        // Arguments of a program that is no interpreter name nothing.
        {"84", "/usr/bin/shotcut", "", "shotcut\0/home/me/cut.mlt\0"s, {.executable = "shotcut"}},
        {"90", nullptr, "FLATPAK_ID=org.kde.krita\0"s, "", {}},
    };
    // ProcRunningApplications is pointed at this folder's root through its constructor, so no real
    // process is read.
    TempTree proc;
    for (const Case& c : cases) {
        proc.write(std::string(c.pid) + "/environ", c.environ);
        proc.write(std::string(c.pid) + "/cmdline", c.cmdline);
        if (c.exe)
            proc.symlink(std::string(c.pid) + "/exe", c.exe);
    }
    // Non-numeric entries such as self and meminfo also sit in a real proc. Since list() must
    // return exactly one record per case, they have to be skipped.
    proc.write("self/environ", "");
    proc.write("meminfo", "");

    const auto listed = ProcRunningApplications(proc.root()).list();
    // ASSERT rather than EXPECT, so the indexed loop below never reads past either array.
    ASSERT_EQ(listed.size(), std::size(cases));
    for (size_t i = 0; i < listed.size(); ++i) {
        SCOPED_TRACE(cases[i].pid);
        RunningApplication expected = cases[i].expected;
        // The pid is parsed from the folder name, so it is set here rather than repeated in every
        // case.
        expected.pid = std::stoi(cases[i].pid);
        EXPECT_EQ(listed[i], expected);
    }
}

TEST(ProcRunningApplications, AProgramNameMayCarryAVersion)
{
    struct Case {
        const char* candidate;
        const char* name;
        bool matches;
    };
    // The table pins the edges. The exact name matches. So does the name followed by digits, or by
    // a dash and a digit-led version. A word joined after the name or after its version does not
    // match, and neither does a longer name that merely starts with the given one, a bare trailing
    // dash, different letter case or a shortened name.
    const Case cases[] = {
        {"ardour", "ardour", true},          {"ardour8", "ardour", true},       {"ardour-7.3.0~ds0", "ardour", true},
        {"gimp-2.10", "gimp", true},         {"python3.11", "python", true},    {"mscore4portable", "mscore", true},
        {"ardour7-lua", "ardour", false},    {"gimp-console-2.10", "gimp", false}, {"darktable-cli", "darktable", false},
        {"shotcut", "sh", false},            {"ardour-", "ardour", false},      {"Ardour8", "ardour", false},
        {"ardou", "ardour", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isNameOrVersionOf(c.candidate, c.name), c.matches) << c.candidate << " as " << c.name;
}

TEST(ProcRunningApplications, FindsARealChildByTheDesktopFileItWasLaunchedWith)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // list() reads the desktop-file id from this variable. With the folder and the ".desktop"
    // suffix stripped, it should come out as "com.example.Editor".
    environment.insert(QStringLiteral("GIO_LAUNCHED_DESKTOP_FILE"),
                       QStringLiteral("/usr/share/applications/com.example.Editor.desktop"));
    child.setProcessEnvironment(environment);
    // sleep keeps the child alive through the polling below. It is killed at the end rather than
    // left to run out.
    child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(child.waitForStarted(timeLimit(30000)));

    // The environment is the new program's only once it has exec'd.
    std::vector<RunningApplication> listed;
    // Each round replaces listed, so the order check after the loop sees the listing that found
    // the child.
    EXPECT_TRUE(larkfold::test::spinUntil([&] {
        listed = ProcRunningApplications().list();
        return std::any_of(listed.begin(), listed.end(), [&](const auto& app) {
            return app.pid == child.processId() && app.desktopFileId == "com.example.Editor";
        });
    }, timeLimit(30000)));
    // On the real proc tree, list() must also return records sorted by ascending pid.
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end(), [](auto& a, auto& b) { return a.pid < b.pid; }));
    child.kill();
    // Waiting reaps the killed child, so it is not left behind when the test ends.
    child.waitForFinished(timeLimit(30000));
}

TEST(ProcRunningApplications, ListsTheFilesAProcessHoldsOpenByTheirPaths)
{
    TempTree proc;
    // Only targets that are absolute paths count as files. Socket, pipe and anon_inode targets are
    // left out, and non-ASCII bytes in a path pass through unchanged.
    proc.symlink("70/fd/0", "/dev/null");
    proc.symlink("70/fd/3", "/home/me/Song/Song.ardour");
    proc.symlink("70/fd/4", "socket:[81234]");
    proc.symlink("70/fd/5", "pipe:[4411]");
    proc.symlink("70/fd/6", "anon_inode:[eventfd]");
    proc.symlink("70/fd/7", "/home/me/Caf\xc3\xa9 bar.wav");
    ProcRunningApplications applications(proc.root());
    std::vector<std::string> files = applications.openFiles(70);
    // Sorted because the order in which openFiles reports descriptors is not part of what is
    // checked.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"/dev/null", "/home/me/Caf\xc3\xa9 bar.wav", "/home/me/Song/Song.ardour"}));
    // With no folder 71 the process counts as ended, and openFiles gives an empty list rather than
    // failing.
    EXPECT_TRUE(applications.openFiles(71).empty()) << "a process that has ended";

    // A real one, holding a file through a link to its folder: the kernel names the folder itself.
    TempTree tree{{"real/take1.aup3", "project"}};
    tree.symlink("link", tree.path("real"));
    QProcess child;
    // The shell opens its first argument, the path through the link, on descriptor 3, and then
    // execs sleep, which inherits that descriptor.
    child.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec 3<\"$0\"; exec sleep 30"),
                                            QString::fromStdString(tree.path("link/take1.aup3").native())});
    ASSERT_TRUE(child.waitForStarted(timeLimit(30000)));
    // canonical resolves the link, because the kernel reports the real folder rather than the path
    // the file was opened by.
    const std::string held = std::filesystem::canonical(tree.path("real/take1.aup3")).native();
    EXPECT_TRUE(larkfold::test::spinUntil([&] {
        // processId() returns a 64-bit value, which is narrowed to pid_t for openFiles.
        const auto open = ProcRunningApplications().openFiles(pid_t(child.processId()));
        return std::find(open.begin(), open.end(), held) != open.end();
    }, timeLimit(30000)));
    child.kill();
    child.waitForFinished(timeLimit(30000));
}
