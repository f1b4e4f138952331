/*
 * Tests PathRules, which checks a source and destination folder pair before a backup and creates
 * destination folders, and RunMarkers, which writes and removes a checkpoint file in a backup
 * folder. The cases map codes to refusals: 1100 same folder, 1101 destination inside source, 1102
 * source inside destination, 1103 protected system folder, 1104 the home folder, 1105 the
 * filesystem root and 1106 a pseudo file system. Paths are compared after symbolic links and bind
 * mounts are resolved, so several tests build real trees with TempTree or mount inside a private
 * namespace. The checkpoint tests open the backup folder first and hand its handle to RunMarkers,
 * which must leave any item it did not make untouched.
 */
#include "copy/PathRules.h"
#include "copy/RunMarkers.h"
#include "platform/Clock.h"

#include "platform/MountSource.h"
#include "platform/linux/ProcMountSource.h"
#include "support/ChildProcess.h"
#include "support/TempTree.h"

#include <QDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include <sys/mount.h>
#include <sys/stat.h>

using namespace larkfold;
using larkfold::test::TempTree;
namespace fs = std::filesystem;

namespace {

// The code validatePaths gives, 0 when the pair is accepted.
int validationCode(const fs::path& source, const fs::path& destination)
{
    // A fresh PathRules over the real file system on each call; the error's code is flattened to
    // an int so the tables can hold it.
    const auto error = PathRules(platform::systemFileSystem()).validatePaths(source, destination);
    return error ? error->code() : 0;
}

fs::path home()
{
    // The home folder of the user running the tests, so the 1104 cases follow that account.
    return fs::path(QDir::homePath().toStdString());
}

} // namespace

TEST(PathValidationTest, ComparesStandardPathsWithASlashAfterTheShorter)
{
    // A slash is added after the shorter path before the prefix test, which is why Photos-Backup,
    // /etcetera and /var/library pass while /etc and /var/lib are refused; "." and ".." are
    // resolved first, and "/" as source holds every destination.
    const struct Case {
        const char* source;
        const char* destination;
        int code;
    } cases[] = {
        {"/home/me/Photos", "/home/me/Photos/Backup", 1101},
        {"/home/me/Photos", "/home/me/Photos-Backup", 0},
        {"/media/me/Disk/Work", "/media/me/Disk", 1102},
        {"/media/me/Disk/./Work", "/media/me/Disk/Work", 1100},
        {"/media/me/Disk/Work/", "/media/me/Disk/Other/../Work", 1100},
        {"/media/me/Disk/Work", "/usr/local/backups", 1103},
        {"/media/me/Disk/Work", "/etc", 1103},
        {"/media/me/Disk/Work", "/etcetera", 0},
        {"/media/me/Disk/Work", "/boot/backup", 1103},
        {"/media/me/Disk/Work", "/proc/self", 1103},
        {"/media/me/Disk/Work", "/var/lib/backup", 1103},
        {"/media/me/Disk/Work", "/var/library", 0},
        {"/media/me/Disk/Work", "/run/media/me/Drive/Larkfold", 0},
        {"/media/me/Disk/Work", "/", 1105},
        {"/", "/media/me/Disk", 1101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " -> " + c.destination);
        EXPECT_EQ(validationCode(c.source, c.destination), c.code);
    }
}

TEST(PathValidationTest, ErrorsCarryTheirMessageAndTheFolderConcerned)
{
    // urlIsSource is set only for 1102, the one refusal whose error points at the source.
    const struct Case {
        fs::path source;
        fs::path destination;
        int code;
        const char* message;
        bool urlIsSource;
    } cases[] = {
        {"/data/a", "/data/a", 1100, "Source and destination are the same folder. Choose a different destination.", false},
        {"/data/a", "/data/a/b", 1101, "Destination is inside the source folder. Choose a different destination.", false},
        {"/data/a/b", "/data/a", 1102, "Source folder is inside the destination. Choose a different destination.", true},
        {"/data/a", "/etc/b", 1103, "Destination is a protected system folder. Choose a different destination.", false},
        {"/data/a", home(), 1104, "Destination cannot be your home folder. Choose a subfolder or external drive.", false},
        {"/data/a", "/", 1105, "Destination cannot be the root of the filesystem.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const auto error = PathRules(platform::systemFileSystem()).validatePaths(c.source, c.destination);
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->isLarkfold(c.code));
        EXPECT_EQ(error->description(), QString::fromUtf8(c.message));
        EXPECT_EQ(error->operation(), Operation::validatePath);
        EXPECT_EQ(error->url(), c.urlIsSource ? c.source : c.destination);
    }
}

TEST(PathValidationTest, HomeAsDestinationIsInsideCheckFirstForSourcesBelowIt)
{
    // The inside check is made before the home check, so a source below home yields 1102 rather
    // than 1104.
    EXPECT_EQ(validationCode(home() / "Documents", home()), 1102);
    EXPECT_EQ(validationCode("/media/me/Disk/Work", home()), 1104);
    // A folder below home is accepted; only home itself is refused.
    EXPECT_EQ(validationCode("/media/me/Disk/Work", home() / "Backups"), 0);
}

TEST(PathValidationTest, SeesThroughSymbolicLinks)
{
    // Names ending in a slash make folders; the others make files with the given content.
    TempTree tree{{"source/photos/a.jpg", ""}, {"dest/", ""}, {"elsewhere/", ""}};
    tree.symlink("source-alias", "source");
    tree.symlink("dest-alias", "dest");
    tree.symlink("home-alias", home());

    EXPECT_EQ(validationCode(tree.path("source"), tree.path("source-alias")), 1100);
    EXPECT_EQ(validationCode(tree.path("source"), tree.path("source-alias/backup")), 1101);
    // A destination that does not exist yet is still resolved through the link in its existing
    // part, giving 1101.
    EXPECT_EQ(validationCode(tree.path("source"), tree.path("source-alias/not/yet/made")), 1101);
    EXPECT_EQ(validationCode(tree.path("dest-alias/photos"), tree.path("dest")), 1102);
    // A link to home resolves to home, so 1104 applies.
    EXPECT_EQ(validationCode(tree.path("source"), tree.path("home-alias")), 1104);
    EXPECT_EQ(validationCode(tree.path("source"), tree.path("dest-alias")), 0);
}

TEST(PathValidationTest, SeesThroughBindMounts)
{
    TempTree tree{{"source/photos/a.jpg", ""}, {"dest/", ""}, {"mnt-source/", ""}, {"mnt-dest/", ""}};
    // The mounts are made in a child with its own mount namespace, so they vanish with it; the
    // four codes come back as one string.
    const auto result = larkfold::test::runInPrivateMountNamespace([&] {
        if (::mount(tree.path("source").c_str(), tree.path("mnt-source").c_str(), nullptr, MS_BIND, nullptr) != 0
            || ::mount(tree.path("dest").c_str(), tree.path("mnt-dest").c_str(), nullptr, MS_BIND, nullptr) != 0)
            return std::string("no bind mount");
        return std::to_string(validationCode(tree.path("source"), tree.path("mnt-source"))) + " "
            + std::to_string(validationCode(tree.path("source"), tree.path("mnt-source/backup"))) + " "
            + std::to_string(validationCode(tree.path("mnt-dest/photos"), tree.path("dest"))) + " "
            + std::to_string(validationCode(tree.path("source"), tree.path("mnt-dest")));
    });
    // An empty result or a failed mount means this host allows no such namespace, so the test is
    // skipped rather than failed.
    if (!result || *result == "no bind mount")
        GTEST_SKIP() << "no private mount namespace with bind mounts here";
    EXPECT_EQ(*result, "1100 1101 1102 0");
}

// The kernel's views of itself hold no files to keep, and some of them read without end.
TEST(PathValidationTest, ASourceOnAPseudoFileSystemIsRefusedByName)
{
    TempTree tree{{"dest/", ""}};
    // tmpfs is read too, as a control that a memory file system holding files is accepted.
    const std::set<std::string> pseudo{"proc", "sysfs", "devtmpfs", "cgroup", "cgroup2", "debugfs", "tracefs", "devpts"};
    int checked = 0;
    // Reads the host's live mount table, so which cases run depends on the machine.
    for (const auto& mount : platform::ProcMountSource().mounts()) {
        if (!pseudo.contains(mount.fileSystemType) && mount.fileSystemType != "tmpfs")
            continue;
        SCOPED_TRACE(mount.mountPoint + " " + mount.fileSystemType);
        const auto error = PathRules(platform::systemFileSystem()).validatePaths(mount.mountPoint, tree.path("dest"));
        if (mount.fileSystemType == "tmpfs") {
            EXPECT_FALSE(error) << "a tmpfs holds files";
            continue;
        }
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->isLarkfold(1106));
        EXPECT_EQ(error->description(), QStringLiteral("Source folder is on the system's %1 file system, which holds no "
                                                       "files to back up.")
                                            .arg(QString::fromStdString(mount.fileSystemType)));
        EXPECT_EQ(error->operation(), Operation::validatePath);
        EXPECT_EQ(error->url(), fs::path(mount.mountPoint));
        ++checked;
    }
    EXPECT_GE(checked, 1) << "no /proc here";
    // A path below a pseudo mount is refused too, not only its mount point.
    EXPECT_EQ(validationCode("/proc/self/fdinfo", tree.path("dest")), 1106);
}

TEST(PathValidationTest, EnsureDirectoryCreatesMissingParentsAndLeavesWhatExists)
{
    TempTree tree{{"file", "x"}, {"folder/", ""}};
    const PathRules rules(platform::systemFileSystem());
    // An existing folder yields no error.
    EXPECT_FALSE(rules.ensureDirectory(tree.path("folder")));
    // An existing file at the name also yields no error, and the next line checks its content
    // stays untouched.
    EXPECT_FALSE(rules.ensureDirectory(tree.path("file")));
    EXPECT_EQ(tree.read("file"), "x");
    EXPECT_FALSE(rules.ensureDirectory(tree.path("new/deeper/still")));
    EXPECT_TRUE(fs::is_directory(tree.path("new/deeper/still")));

    // A path below a regular file cannot be made; the error carries ENOTDIR and the requested
    // path.
    const auto error = rules.ensureDirectory(tree.path("file/below"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->operation(), Operation::createDirectory);
    EXPECT_EQ(error->url(), tree.path("file/below"));
    EXPECT_TRUE(error->isPosix(ENOTDIR));
}

TEST(PathValidationTest, CheckpointHoldsStartTimeAndPhaseAndGoesAway)
{
    TempTree tree{{"backup/", ""}};
    const fs::path file = tree.path("backup/.larkfold-checkpoint.json");
    // The milliseconds are dropped in the file: startTime is written in whole seconds with a Z
    // suffix.
    const QDateTime start(QDate(2026, 12, 9), QTime(9, 13, 22, 480), QTimeZone::utc());
    const RunMarkers markers(platform::systemFileSystem(), platform::systemWallClock());
    // RunMarkers works relative to this opened folder handle, so it must open before any marker
    // call.
    const auto backup = larkfold::platform::systemFileSystem().openDirectory(tree.path("backup"));
    ASSERT_TRUE(backup);

    EXPECT_TRUE(markers.writeCheckpoint(*backup, start));
    EXPECT_EQ(larkfold::test::readFile(file), R"({"phase":"copying","startTime":"2026-12-09T09:13:22Z"})");
    // Exactly one entry afterwards, so no temporary file is left beside the checkpoint.
    EXPECT_EQ(std::distance(fs::directory_iterator(tree.path("backup")), fs::directory_iterator()), 1);

    markers.removeCheckpoint(*backup);
    EXPECT_FALSE(fs::exists(file));
    markers.removeCheckpoint(*backup); // nothing there: no complaint
}

// Whatever else stands at the name stays as it is: never written through, replaced or removed.
TEST(PathValidationTest, CheckpointLeavesAnItemItDidNotMakeAlone)
{
    const RunMarkers markers(platform::systemFileSystem(), platform::systemWallClock());
    // Each case plants a different kind of item at the checkpoint's name before any marker call.
    struct Case {
        const char* name;
        std::function<void(const fs::path&, TempTree&)> plant;
    } cases[] = {
        {"a link", [](const fs::path& file, TempTree& tree) { fs::create_symlink(tree.path("outside.txt"), file); }},
        {"a folder", [](const fs::path&, TempTree& tree) { tree.write("backup/.larkfold-checkpoint.json/keep.txt", "mine"); }},
        {"a FIFO", [](const fs::path& file, TempTree&) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh tree per case keeps one planted item from affecting the next.
        TempTree tree{{"backup/", ""}, {"outside.txt", "keep"}};
        const fs::path file = tree.path("backup/.larkfold-checkpoint.json");
        c.plant(file, tree);
        // symlink_status reads the link itself, not its target, so the recorded type is the
        // planted item's own.
        const auto before = fs::symlink_status(file).type();
        const auto backup = larkfold::platform::systemFileSystem().openDirectory(tree.path("backup"));
        ASSERT_TRUE(backup);
        // Writing must fail when something else already holds the name.
        EXPECT_FALSE(markers.writeCheckpoint(*backup, QDateTime::currentDateTimeUtc()));
        markers.removeCheckpoint(*backup);
        EXPECT_EQ(fs::symlink_status(file).type(), before);
        // The link's target keeps its content, so nothing was written through the link.
        EXPECT_EQ(tree.read("outside.txt"), "keep");
        if (before == fs::file_type::directory) {
            EXPECT_EQ(larkfold::test::readFile(file / "keep.txt"), "mine");
        }
    }
}
