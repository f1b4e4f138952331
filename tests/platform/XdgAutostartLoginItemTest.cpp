/*
 * Tests XdgAutostartLoginItem, which starts the program at login by writing larkfold.desktop into
 * an XDG autostart folder. The tests cover the register, status and unregister cycle, and how an
 * existing entry is judged: enabled only if it starts this program, otherwise replaced when
 * registering. They also cover quoting of the Exec key, the reasons given when registering fails,
 * and the default folder taken from XDG_CONFIG_HOME or HOME. One test launches the entry through
 * gio to show that TryExec makes a desktop skip it once the program is removed.
 */
#include "platform/linux/XdgAutostartLoginItem.h"
#include "support/TempTree.h"
#include "support/TimeLimit.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace larkfold::platform;
using larkfold::test::readFile;
using larkfold::test::TempTree;
using larkfold::test::timeLimit;
namespace fs = std::filesystem;
using Status = LoginItem::Status;

namespace {

constexpr const char* kProgram = "/opt/larkfold/bin/larkfold";

// By default this adds a TryExec naming kProgram, so entryWithExec(kProgram) gives an enabled
// entry. Passing "" as extra leaves TryExec out.
std::string entryWithExec(const std::string& exec, const std::string& extra = "TryExec=/opt/larkfold/bin/larkfold\n")
{
    return "[Desktop Entry]\nType=Application\nName=Larkfold\nExec=" + exec + "\n" + extra;
}

} // namespace

TEST(XdgAutostartLoginItem, RegisteringWritesTheEntryAndUnregisteringRemovesIt)
{
    TempTree tree;
    XdgAutostartLoginItem item(kProgram, tree.path("config/autostart"));
    EXPECT_EQ(item.entryPath(), tree.path("config/autostart/larkfold.desktop"));
    EXPECT_EQ(item.status(), Status::notRegistered);

    // An empty string means success. Any other value is the reason for the failure.
    ASSERT_EQ(item.registerItem(), QString());
    // The installed desktop entry's keys, with this program, tried first, and autostart switched on.
    std::string desktopEntry = readFile(fs::path(std::getenv("LARKFOLD_BINARY_DIR"))
                                        / "src/share/applications/io.larkfold.Larkfold.desktop");
    // The installed entry's Exec must be exactly "larkfold". The replacement below swaps those 13
    // characters ("Exec=" is 5, "larkfold" is 8) for a TryExec line and an absolute Exec.
    ASSERT_NE(desktopEntry.find("\nExec=larkfold\n"), std::string::npos) << desktopEntry;
    desktopEntry.replace(desktopEntry.find("Exec=larkfold"), 13,
                         "TryExec=/opt/larkfold/bin/larkfold\nExec=/opt/larkfold/bin/larkfold");
    // The written entry is the installed one with that change, plus the GNOME enable key appended
    // last.
    EXPECT_EQ(tree.read("config/autostart/larkfold.desktop"), desktopEntry + "X-GNOME-Autostart-enabled=true\n");
    EXPECT_NE(desktopEntry.find("\nIcon=io.larkfold.Larkfold\n"), std::string::npos);
    EXPECT_EQ(item.status(), Status::enabled);

    ASSERT_EQ(item.unregisterItem(), QString());
    EXPECT_FALSE(tree.exists("config/autostart/larkfold.desktop"));
    EXPECT_EQ(item.status(), Status::notRegistered);
    // Removing an entry that is already gone returns an empty reason.
    EXPECT_EQ(item.unregisterItem(), QString()) << "nothing to remove is no failure";
}

TEST(XdgAutostartLoginItem, IsEnabledOnlyByAnEntryThatStartsThisProgram)
{
    struct Case {
        const char* name;
        std::string entry;
        Status expected;
    };
    // To be enabled, an entry needs all of these: an Exec in the [Desktop Entry] group whose first
    // word is kProgram (spaces around "=" and arguments allowed), a TryExec naming kProgram, no
    // Hidden=true, and no GNOME switch set to false.
    const Case cases[] = {
        {"ours", entryWithExec(kProgram), Status::enabled},
        {"ours with arguments and spaces",
         "[Desktop Entry]\nTryExec = /opt/larkfold/bin/larkfold\nExec = /opt/larkfold/bin/larkfold --quiet\n",
         Status::enabled},
        {"another program", entryWithExec("/usr/bin/larkfold", "TryExec=/usr/bin/larkfold\n"), Status::other},
        // Written by a version before TryExec, or trying another program: written again.
        {"without TryExec", entryWithExec(kProgram, ""), Status::other},
        {"trying another program", entryWithExec(kProgram, "TryExec=/usr/bin/larkfold\n"), Status::other},
        {"hidden", entryWithExec(kProgram, "TryExec=/opt/larkfold/bin/larkfold\nHidden=true\n"), Status::other},
        {"switched off in GNOME",
         entryWithExec(kProgram, "TryExec=/opt/larkfold/bin/larkfold\nX-GNOME-Autostart-enabled=false\n"), Status::other},
        {"Exec in another group", "[Desktop Entry]\nName=Larkfold\n[Desktop Action x]\nExec=/opt/larkfold/bin/larkfold\n",
         Status::other},
        {"unclosed quote", entryWithExec("\"/opt/larkfold/bin/larkfold"), Status::other},
        {"empty", "", Status::other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        tree.write("autostart/larkfold.desktop", c.entry);
        XdgAutostartLoginItem item(kProgram, tree.path("autostart"));
        EXPECT_EQ(item.status(), c.expected);
        // Only entries judged "other" are rewritten here. Afterwards they must read as enabled.
        if (c.expected == Status::other) {
            // Registering replaces an entry that would not start this program.
            ASSERT_EQ(item.registerItem(), QString());
            EXPECT_EQ(item.status(), Status::enabled);
        }
    }
}

// GLib's loader of desktop entries, which desktops start login items with, passes over the entry
// once the program is removed, as after the package's removal.
TEST(XdgAutostartLoginItem, ADesktopPassesOverTheEntryOnceTheProgramIsGone)
{
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty())
        GTEST_SKIP() << "gio (libglib2.0-bin) is not installed";
    TempTree tree;
    // The space in the folder name makes the Exec line need quoting, which gio must then parse
    // back.
    const fs::path program = tree.path("My Apps/larkfold");
    fs::create_directories(program.parent_path());
    // A copy of true exits with 0, so a successful launch shows as exit code 0.
    fs::copy_file(QStandardPaths::findExecutable(QStringLiteral("true")).toStdString(), program);
    XdgAutostartLoginItem item(program, tree.path("autostart"));
    ASSERT_EQ(item.registerItem(), QString());
    const auto launch = [&] {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(gio, {QStringLiteral("launch"), QString::fromStdString(item.entryPath().string())});
        EXPECT_TRUE(process.waitForFinished(timeLimit(60000)));
        return process.exitCode();
    };
    EXPECT_EQ(launch(), 0);

    fs::remove(program);
    // With the file that TryExec names gone, gio refuses the entry and exits with a nonzero code.
    EXPECT_NE(launch(), 0);
}

TEST(XdgAutostartLoginItem, QuotesAProgramPathThatNeedsIt)
{
    struct Case {
        const char* program;
        const char* exec; // as written in the file, after TryExec
    };
    // TryExec is a plain string: only its backslashes are escaped.
    const Case cases[] = {
        {"/opt/My Apps/larkfold", "TryExec=/opt/My Apps/larkfold\nExec=\"/opt/My Apps/larkfold\"\n"},
        {"/opt/lark$fold 100%/larkfold",
         "TryExec=/opt/lark$fold 100%/larkfold\nExec=\"/opt/lark\\\\$fold 100%%/larkfold\"\n"},
        {"/opt/a\\b/larkfold", "TryExec=/opt/a\\\\b/larkfold\nExec=\"/opt/a\\\\\\\\b/larkfold\"\n"},
        {"/opt/100%/larkfold", "TryExec=/opt/100%/larkfold\nExec=/opt/100%%/larkfold\n"},
        {"/opt/Über/larkfold", "TryExec=/opt/Über/larkfold\nExec=/opt/Über/larkfold\n"},
    };
    // Example: for "/opt/a\b/larkfold" the file holds TryExec=/opt/a\\b/larkfold, while Exec,
    // quoted, holds "/opt/a\\\\b/larkfold". Inside the quotes the backslash is escaped once for
    // the quoting, and that result is escaped again as a string. A "%" is doubled even without
    // quotes, and non-ASCII letters are written as they are.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        TempTree tree;
        XdgAutostartLoginItem item(c.program, tree.path("autostart"));
        ASSERT_EQ(item.registerItem(), QString());
        EXPECT_NE(tree.read("autostart/larkfold.desktop").find(c.exec), std::string::npos)
            << tree.read("autostart/larkfold.desktop");
        EXPECT_EQ(item.status(), Status::enabled);
    }
}

TEST(XdgAutostartLoginItem, ReportsWhyItCannotRegister)
{
    struct Case {
        const char* name;
        std::filesystem::path program;
        const char* folder;
        const char* reasonFragment;
    };
    // In the first case the autostart path is a regular file, so no folder can be made there. The
    // other cases fail on the program path before any write.
    const Case cases[] = {
        {"autostart is a file", kProgram, "file/autostart", "autostart folder"},
        {"relative program path", "bin/larkfold", "config/autostart", "path"},
        {"newline in the path", "/opt/lark\nfold", "config/autostart", "path"},
        {"not UTF-8", "/opt/lark\xff/larkfold", "config/autostart", "path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        // Only the first case points its folder at this file. The others use config/autostart.
        tree.write("file/autostart", "not a folder");
        XdgAutostartLoginItem item(c.program, tree.path(c.folder));
        const QString reason = item.registerItem();
        EXPECT_TRUE(reason.contains(QString::fromLatin1(c.reasonFragment))) << reason.toStdString();
        // A failed registration leaves nothing behind, so unregistering afterwards has nothing to
        // do and succeeds.
        EXPECT_EQ(item.status(), Status::notRegistered);
        EXPECT_EQ(item.unregisterItem(), QString());
    }
}

TEST(XdgAutostartLoginItem, LivesInTheUsersConfigFolder)
{
    const std::string home = std::getenv("HOME");
    const std::string configHome = std::getenv("XDG_CONFIG_HOME");
    // An absolute XDG_CONFIG_HOME is used as the config folder.
    setenv("XDG_CONFIG_HOME", "/tmp/larkfold-config", 1);
    EXPECT_EQ(XdgAutostartLoginItem::defaultAutostartFolder(), "/tmp/larkfold-config/autostart");
    // A relative value is ignored, as the XDG base directory rules require, and HOME/.config is
    // used instead, the same as when the variable is unset.
    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(XdgAutostartLoginItem::defaultAutostartFolder(), std::filesystem::path(home) / ".config/autostart");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(XdgAutostartLoginItem::defaultAutostartFolder(), std::filesystem::path(home) / ".config/autostart");
    // Restores the variable for later tests in this process.
    setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);

    EXPECT_TRUE(XdgAutostartLoginItem::runningExecutable().is_absolute());
    // The running executable is this test binary, so its name is fixed by the test target.
    EXPECT_EQ(XdgAutostartLoginItem::runningExecutable().filename(), "platform_XdgAutostartLoginItemTest");
}
