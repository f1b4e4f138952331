/*
 * Exercises Restorer against real files in a temporary tree. Each fixture test builds a backup
 * folder, a target and sometimes a trash layout, runs a RestoreRequest, then checks the
 * RestoreOutcome and the files' contents, modes, owners, ACLs and attributes, and that no restore
 * temporary is left behind. Requests capture the backup folder's device and inode when they are
 * built, so a folder swapped in afterwards can be told apart from the listed one. Faults come from
 * FaultInjectingFileSystem and mount tables from TextMountSource or ProcMountSource. Tests that
 * need another user or a private mount namespace skip unless run as root, and free-standing tests
 * cover the naming helpers and restoreMessage.
 */
#include "restore/Restorer.h"

#include "copy/CopyRunFixture.h"
#include "platform/Bookmark.h"
#include "platform/MountSource.h"
#include "platform/Trash.h"
#include "platform/fakes/FaultInjectingFileSystem.h"
#include "platform/linux/ProcMountSource.h"
#include "support/ChildProcess.h"
#include "support/TempTree.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>

using namespace larkfold;
using namespace larkfold::platform;
using larkfold::test::readFile;
using larkfold::test::TempTree;
namespace fs = std::filesystem;

namespace {

// Builds one line in the mountinfo layout: mount ID, parent ID 1, device 8:1, root "/", the mount
// point and its options, then the "-" separator, file system type, source and super options. For
// example, mountLine(2, "/mnt/d") gives "2 1 8:1 / /mnt/d rw - ext4 /dev/sdz1 rw". Tests feed
// these lines to TextMountSource to say which mount points exist.
std::string mountLine(int id, const fs::path& mountPoint)
{
    return std::to_string(id) + " 1 8:1 / " + mountPoint.string() + " rw - ext4 /dev/sdz1 rw\n";
}

// The files folder of the home Trash under Qt's generic data location, where the restorer's Trash
// puts what it takes from the target. TearDown removes its parent folder.
fs::path homeTrashFiles()
{
    return fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString()) / "Trash/files";
}

// Every restore temporary below `folder`.
std::vector<fs::path> restoreTemporaries(const fs::path& folder)
{
    std::vector<fs::path> found;
    std::error_code error;
    // The error_code overloads keep a vanished or unreadable entry from throwing. The first error
    // ends the walk.
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // Matches any name containing ".restore-", the marker carried by restore temporaries such
        // as ".notes.txt.restore-" followed by eight hex digits.
        if (it->path().filename().native().find(".restore-") != std::string::npos)
            found.push_back(it->path());
    }
    return found;
}

// The counts, then a line per failed file with its reason and per file kept beside its restored copy.
std::string summary(const RestoreOutcome& outcome)
{
    // The counts line is always present, for example "1 restored, 3 failed". Failures follow in
    // outcome order and kept-aside files come last, so expected strings must list them in that
    // order.
    std::string text = std::to_string(outcome.restored) + " restored, " + std::to_string(outcome.failed) + " failed";
    for (const auto& failure : outcome.failures)
        text += "\n" + failure.path + ": " + failure.reason.toStdString();
    for (const auto& kept : outcome.keptAside)
        text += "\nkept " + kept.path + " as " + kept.keptAs;
    return text;
}

// Device and inode of the folder, following links. A failed stat is recorded as a test failure but
// still returns the zero-initialised fields, so the request gets built and the test goes on.
FolderIdentity identityOf(const fs::path& folder)
{
    struct stat st{};
    EXPECT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    return {st.st_dev, st.st_ino};
}

// Gives each test a fresh TempTree holding a three-file backup, an empty target and an unrelated
// outside folder, plus a mount table in which only "/" is mounted.
class RestorerTest : public ::testing::Test {
protected:
    // Restores from "backup" as it is now, as a listing made just before would.
    RestoreRequest request(std::vector<std::string> paths, const fs::path& target) const
    {
        RestoreRequest request;
        request.relativePaths = std::move(paths);
        request.backupFolder = tree.path("backup");
        // Taking the identity when the request is built is what lets
        // FilesComeOnlyFromTheFolderThatWasListed swap the folder afterwards and expect the run to
        // notice.
        request.backupIdentity = identityOf(request.backupFolder);
        request.targetFolder = target;
        return request;
    }

    // Runs a new Restorer over the real Trash and the fixture's mounts. Passing a
    // FaultInjectingFileSystem instead injects failures into its file operations.
    RestoreOutcome restore(std::vector<std::string> paths, const fs::path& target, FileSystem& fileSystem = systemFileSystem())
    {
        return Restorer(fileSystem, systemTrash(), mounts).run(request(std::move(paths), target));
    }

    // Removes the whole Trash folder, not just its files. Trashed files checked by one test, and
    // the file put in the Trash's place by AFileTheTrashCannotTakeIsKeptBesideTheRestoredOne, then
    // cannot reach the next test. Errors are ignored because the folder may not exist.
    void TearDown() override
    {
        std::error_code error;
        fs::remove_all(homeTrashFiles().parent_path(), error);
    }

    TempTree tree{{"backup/notes.txt", "new notes"},
                  {"backup/Photos/2024/a.jpg", "jpeg data"},
                  {"backup/empty.txt", ""},
                  {"target/", ""},
                  {"outside/", ""}};
    // Only "/" is listed, so every path in the tree lies on one mount.
    TextMountSource mounts{mountLine(1, "/")};
};

TEST_F(RestorerTest, CopiesEachFileToItsPathBelowTheTarget)
{
    // A byte that is not valid UTF-8 in the name checks that names pass through as raw bytes.
    const std::string undecodable = "caf\xe9.txt";
    // 250 + 4 = 254 bytes, just under the usual 255-byte name limit. A temporary made by adding
    // both a prefix and a suffix to this name would not fit.
    const std::string longName = std::string(250, 'n') + ".txt"; // too long to prefix and suffix whole
    tree.write(fs::path("backup") / undecodable, "latin-1 name");
    tree.write(fs::path("backup") / longName, "long name");
    ::chmod(tree.path("backup/notes.txt").c_str(), 0640);
    // Seconds and nanoseconds of the modification time; only the seconds are compared below.
    tree.setMtime("backup/notes.txt", 1'600'000'000, 123);

    const auto outcome = restore({"notes.txt", "Photos/2024/a.jpg", "empty.txt", undecodable, longName}, tree.path("target"));

    // In order: five restored, none failed, and the target was reachable.
    EXPECT_EQ(outcome, (RestoreOutcome{5, 0, false}));
    EXPECT_EQ(tree.read("target/notes.txt"), "new notes");
    EXPECT_EQ(tree.read("target/Photos/2024/a.jpg"), "jpeg data");
    EXPECT_TRUE(tree.exists("target/empty.txt"));
    EXPECT_EQ(tree.read(fs::path("target") / undecodable), "latin-1 name");
    EXPECT_EQ(tree.read(fs::path("target") / longName), "long name");
    struct stat restored{};
    ASSERT_EQ(::stat(tree.path("target/notes.txt").c_str(), &restored), 0);
    // The backup's 0640 comes across unchanged.
    EXPECT_EQ(restored.st_mode & 07777, 0640u);
    EXPECT_EQ(restored.st_mtim.tv_sec, 1'600'000'000);
    // Searched across the whole tree, backup included, so a temporary left anywhere fails the
    // test.
    EXPECT_TRUE(restoreTemporaries(tree.root()).empty());
}

// As an ordinary user with `umask` runs `request`: the count restored, then a "path mode" line for
// each of `reported` below the target ("." for the target itself).
std::optional<std::string> restoredModesAs(const RestoreRequest& request, mode_t umask,
                                           const std::vector<std::string>& reported)
{
    // runUnprivileged runs the lambda as an ordinary user and hands back its string, or nothing
    // when that could not be done. Callers report an empty result as "could not become an ordinary
    // user".
    return larkfold::test::runUnprivileged([&]() -> std::string {
        ::umask(umask);
        // Built here because this free function has no fixture member to use.
        const TextMountSource mounts{mountLine(1, "/")};
        const RestoreOutcome outcome = Restorer(systemFileSystem(), systemTrash(), mounts).run(request);
        std::string modes = "restored " + std::to_string(outcome.restored) + "\n";
        for (const std::string& path : reported) {
            struct stat st{};
            // "missing" is seven characters plus the terminator, and "%04o" of a value masked to
            // 07777 writes at most four digits, so either text fits in eight bytes.
            char mode[8] = "missing";
            // lstat, so a link at the path reports its own mode instead of being followed.
            if (::lstat((request.targetFolder / path).c_str(), &st) == 0)
                std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
            modes += path + " " + mode + "\n";
        }
        return modes;
    });
}

// Owner of the targets the unprivileged restores write into, and of the files the tests call the
// restorer's own.
constexpr uid_t kNobody = 65534;
// An owner that is neither root nor the restoring user.
constexpr uid_t kOtherUser = 1234;

// Anyone can write any owner onto a drive: whoever the file names as its owner, and whoever
// restores it, it comes back without set-user-ID or set-group-ID.
TEST_F(RestorerTest, ARestoreNeverGivesSetIdBitsNorWhatOthersMayWrite)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to own files as another user and to become one";
    // Each file's owner, group and mode as written onto the backup. The expected reports below
    // give the mode each one comes back with.
    const struct {
        const char* name;
        uid_t owner;
        gid_t group;
        mode_t mode;
    } files[] = {
        {"idcopy", kOtherUser, kOtherUser, 04755},   {"groupcopy", kOtherUser, kOtherUser, 02755},
        {"shared.txt", kOtherUser, kOtherUser, 0666}, {"mine.txt", kNobody, kNobody, 0666},
        {"mine-setgid", kNobody, kNobody, 02750},     {"mine-other-group", kNobody, kOtherUser, 02755},
        {"mine-setuid", kNobody, kNobody, 06755},
    };
    std::vector<std::string> paths;
    for (const auto& file : files) {
        const fs::path path = tree.write(fs::path("backup") / file.name, "x");
        ASSERT_EQ(::chown(path.c_str(), file.owner, file.group), 0);
        ASSERT_EQ(::chmod(path.c_str(), file.mode), 0);
        paths.push_back(file.name);
    }
    ::chmod(tree.root().c_str(), 0755);
    // Each umask with its expected report. For example, shared.txt at 0666 comes back 0644 under
    // 022 and 0664 under 002. idcopy at 04755 loses its set-user-ID bit and becomes 0755 under
    // either umask.
    for (const auto& [umask, expected] : {
             std::pair{mode_t(022), "restored 7\nidcopy 0755\ngroupcopy 0755\nshared.txt 0644\nmine.txt 0644\n"
                                    "mine-setgid 0750\nmine-other-group 0755\nmine-setuid 0755\n"},
             std::pair{mode_t(002), "restored 7\nidcopy 0755\ngroupcopy 0755\nshared.txt 0664\nmine.txt 0664\n"
                                    "mine-setgid 0750\nmine-other-group 0755\nmine-setuid 0755\n"},
         }) {
        SCOPED_TRACE(umask);
        const fs::path target = tree.mkdir("restored-" + std::to_string(umask));
        // The target belongs to the ordinary user, so its restore can create files there.
        ASSERT_EQ(::chown(target.c_str(), kNobody, kNobody), 0);
        // The same names serve as the paths to restore and the paths to report.
        const auto modes = restoredModesAs(request(paths, target), umask, paths);
        ASSERT_TRUE(modes) << "could not become an ordinary user";
        EXPECT_EQ(*modes, expected);
    }

    // Root, who keeps every owner, gets no set-id bit either.
    const fs::path rootOwned = tree.write("backup/root-setuid", "x");
    // Even with root restoring and root kept as owner, 06755 comes back 0755.
    ASSERT_EQ(::chmod(rootOwned.c_str(), 06755), 0);
    const fs::path asRoot = tree.mkdir("restored-as-root");
    EXPECT_EQ(restore({"root-setuid"}, asRoot).restored, 1);
    struct stat restored{};
    ASSERT_EQ(::stat((asRoot / "root-setuid").c_str(), &restored), 0);
    EXPECT_EQ(restored.st_mode & 07777, 0755u);
    EXPECT_EQ(restored.st_uid, 0u);
}

TEST_F(RestorerTest, FoldersMadeForTheFilesMirrorTheBackupsAndTheUsersOwnKeepTheirModes)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to own folders as another user and to become one";
    const struct {
        const char* folder;
        gid_t group;
        mode_t mode;
    } folders[] = {{".", kNobody, 0750}, {"private", kNobody, 0700}, {"private/deeper", kNobody, 0750},
                   {"shared", kNobody, 0777}, {"team", kOtherUser, 02775}, {"existing", kNobody, 0777}};
    std::vector<std::string> paths;
    for (const auto& folder : folders) {
        const fs::path path = tree.write(fs::path("backup") / folder.folder / "file.txt", "x");
        ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chown(path.parent_path().c_str(), kNobody, folder.group), 0);
        ASSERT_EQ(::chmod(path.parent_path().c_str(), folder.mode), 0);
        // lexically_normal turns "./file.txt" into "file.txt", so the first path has no leading
        // "./".
        paths.push_back((fs::path(folder.folder) / "file.txt").lexically_normal());
    }
    ::chmod(tree.root().c_str(), 0755);
    const fs::path home = tree.mkdir("home");
    const fs::path here = tree.mkdir("home/here");
    fs::create_directory(here / "existing");
    // The user's own folders: home and here at 0755, and the existing folder at 0750, which must
    // survive although the backup's copy of it is 0777.
    for (const auto& [mine, mode] : {std::pair{home, 0755}, std::pair{here, 0755}, std::pair{here / "existing", 0750}}) {
        ASSERT_EQ(::chown(mine.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chmod(mine.c_str(), mode), 0);
    }

    // Folders made by the restore follow the backup's modes narrowed by umask 022. private stays
    // 0700 and shared 0777 becomes 0755. team 02775 becomes 0755, losing set-group-ID because its
    // group is not the user's. The "." and existing folders already existed and keep the user's
    // 0755 and 0750.
    EXPECT_EQ(restoredModesAs(request(paths, here), 022, {".", "private", "private/deeper", "shared", "team", "existing"})
                  .value_or("no ordinary user"),
              "restored 6\n. 0755\nprivate 0700\nprivate/deeper 0750\nshared 0755\nteam 0755\nexisting 0750\n");
    // A source folder deleted since is made again like the backup's folder.
    EXPECT_EQ(restoredModesAs(request({"file.txt"}, home / "gone"), 022, {"."}).value_or("no ordinary user"),
              "restored 1\n. 0750\n");
}

// A folder restored for its files comes back as the backup holds it: mode (read-only or closed
// too), attributes, default ACL (without what it grants other users) and its time once its files
// are in; but owned by the one who restores it, and so without a set-group-ID bit for a group
// that is not theirs.
TEST_F(RestorerTest, AFolderMadeForItsFilesComesBackWithTheBackupsAttributesAndTime)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give folders another owner";
    // Each file's content is its own path, so a read shows which file arrived.
    for (const char* file : {"team/plan.txt", "ro/a.txt", "ro/b.txt", "closed/c.txt"})
        tree.write(fs::path("backup") / file, file);
    const std::string team = tree.path("backup/team").native();
    // Gives team another owner, mode 2750, a default ACL entry for a named user and a user
    // extended attribute. runTool reports whether the shell command succeeded.
    ASSERT_TRUE(larkfold::test::runTool("chown 4242:4242 '" + team + "' && chmod 2750 '" + team
                                        + "' && setfacl -d -m u:1000:rwx '" + team + "' && setfattr -n user.tag -v 1 '"
                                        + team + "'"));
    ASSERT_EQ(::chmod(tree.path("backup/ro").c_str(), 0555), 0);
    // Mode 0 on the backup's folder; the restored folder is expected to hold c.txt and still end
    // at 0000.
    ASSERT_EQ(::chmod(tree.path("backup/closed").c_str(), 0), 0);
    for (const char* folder : {"team", "ro", "closed"})
        tree.setMtime(fs::path("backup") / folder, 978'307'200);

    EXPECT_EQ(summary(restore({"team/plan.txt", "ro/a.txt", "ro/b.txt", "closed/c.txt"}, tree.path("target"))),
              "4 restored, 0 failed");

    EXPECT_EQ(tree.read("target/ro/b.txt"), "ro/b.txt");
    // Owner 0:0 because root runs this restore. team's 2750 drops the set-group-ID bit, since
    // group 4242 is not root's, which leaves 0750.
    for (const auto& [folder, mode] : {std::pair{"team", "0750 0:0"}, std::pair{"ro", "0555 0:0"}, std::pair{"closed", "0000 0:0"}}) {
        SCOPED_TRACE(folder);
        const fs::path restored = tree.path("target") / folder;
        EXPECT_EQ(larkfold::test::modeAndOwnerOf(restored), mode);
        // The times match even though files were written into these folders after they were made,
        // so the restorer must set folder times after the last file is in.
        EXPECT_EQ(larkfold::test::modifiedTime(restored).tv_sec, 978'307'200);
    }
    EXPECT_NE(larkfold::test::extendedAttributesOf(tree.path("target/team")).find("user.tag=31\n"), std::string::npos);
    // The restored default ACL keeps the owner, group and other entries but not the named user's
    // entry.
    EXPECT_EQ(larkfold::test::toolOutput("getfacl -d --omit-header --absolute-names '" + tree.path("target/team").native() + "'"),
              "user::rwx\ngroup::r-x\nother::---\n\n");
}

// A program on the drive carries a capability (the privilege of set-user-ID, without the bit) and
// its folder another owner and a "trusted." and a "security." attribute, none of which anyone may
// write without being root. Restored by the program running as root, from the backup or from its
// trash, they come back as the restorer's own, without any of it.
TEST_F(RestorerTest, NothingTheDriveGrantsComesBackWithARestoreByRoot)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give files a capability and another owner, and to restore as root";
    // The same program and folder are restored once from the backup and once from a trash whose
    // day folder holds them.
    for (const char* from : {"backup", "trash/2026-03-09"}) {
        SCOPED_TRACE(from);
        const fs::path tool = tree.write(fs::path(from) / "team/tool", "#!/bin/sh\n");
        const std::string team = tool.parent_path().native();
        // Gives the program a set-user-ID mode plus a file capability, and its folder another
        // owner and attributes in the trusted, security and user namespaces.
        ASSERT_TRUE(larkfold::test::runTool("chmod 4755 '" + tool.native() + "' && setcap cap_setuid=ep '"
                                            + tool.native() + "' && chown 4242:4242 '" + team + "' && setfattr -n "
                                            "trusted.note -v 1 '" + team + "' && setfattr -n security.note -v 1 '" + team
                                            + "' && setfattr -n user.tag -v 1 '" + team + "'"));
        // Confirms the capability was really set, so an empty getcap below shows it was dropped
        // and not simply never there.
        ASSERT_NE(larkfold::test::toolOutput("getcap '" + tool.native() + "'"), "");
        // The first letter is enough to tell the two sources apart.
        const fs::path target = tree.mkdir(std::string("restored-from-") + (from[0] == 'b' ? "backup" : "trash"));
        RestoreRequest restore = request({"team/tool"}, target);
        // From the trash, the source path keeps its day folder, while targetPaths maps it to the
        // path without it.
        if (from[0] == 't') {
            restore.backupFolder = tree.path("trash");
            restore.backupIdentity = identityOf(restore.backupFolder);
            restore.relativePaths = {"2026-03-09/team/tool"};
            restore.targetPaths = {"team/tool"};
            restore.fromTrash = true;
        }

        EXPECT_EQ(summary(Restorer(systemFileSystem(), systemTrash(), mounts).run(restore)), "1 restored, 0 failed");

        // The program comes back root's own at 0755 with no capability. Its folder keeps only the
        // user.tag attribute.
        EXPECT_EQ(larkfold::test::modeAndOwnerOf(target / "team/tool"), "0755 0:0");
        EXPECT_EQ(larkfold::test::toolOutput("getcap '" + (target / "team/tool").native() + "'"), "");
        EXPECT_EQ(larkfold::test::modeAndOwnerOf(target / "team"), "0755 0:0");
        EXPECT_EQ(larkfold::test::toolOutput("getfattr -d -m - --absolute-names '" + (target / "team").native() + "'"),
                  "# file: " + (target / "team").native() + "\nuser.tag=\"1\"\n\n");
    }
}

// A folder on the drive grants uid 4242 everything, and through its default ACL would grant it
// every file later saved in it. Restored, its ACLs grant no more than its mode, as the user's umask
// narrowed it, and a file the user saves there afterwards gets what the umask gives.
TEST_F(RestorerTest, ARestoredFoldersAclsGrantNoMoreThanTheUmaskLets)
{
    const fs::path shared = tree.write("backup/shared/plan.txt", "plan").parent_path();
    // 0777, plus an access ACL and a default ACL that grant uid 4242 everything under an rwx mask.
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    ASSERT_TRUE(larkfold::test::runTool("setfacl -m u:4242:rwx '" + shared.native() + "' && setfacl -d -m "
                                        "u::rwx,g::rwx,o::rwx,u:4242:rwx,m::rwx '" + shared.native() + "'"))
        << "setfacl, on a file system with ACLs";
    ::chmod(tree.root().c_str(), 0755);
    const auto aclOf = [](const fs::path& path) {
        return larkfold::test::toolOutput("getfacl --omit-header --absolute-names --numeric '" + path.native() + "'");
    };
    // Under 022 the folder becomes 0755 with only the base access and default entries, and a file
    // saved there later is 0644. Under 002 these are 0775 and 0664. The named-user entries are
    // gone in both cases.
    for (const auto& [umask, expected] : {
             std::pair{mode_t(022), "restored 1\nshared 0755\nuser::rwx\ngroup::r-x\nother::r-x\ndefault:user::rwx\n"
                                    "default:group::r-x\ndefault:other::r-x\n\nsaved.txt 0644\nuser::rw-\ngroup::r--\n"
                                    "other::r--\n\n"},
             std::pair{mode_t(002), "restored 1\nshared 0775\nuser::rwx\ngroup::rwx\nother::r-x\ndefault:user::rwx\n"
                                    "default:group::rwx\ndefault:other::r-x\n\nsaved.txt 0664\nuser::rw-\ngroup::rw-\n"
                                    "other::r--\n\n"},
         }) {
        SCOPED_TRACE(umask);
        const fs::path target = tree.mkdir("restored-" + std::to_string(umask));
        // Only root can hand the target to the ordinary user; otherwise it already belongs to
        // whoever runs the test.
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(target.c_str(), kNobody, kNobody), 0);
        }
        const RestoreRequest restore = request({"shared/plan.txt"}, target);
        const auto report = larkfold::test::runUnprivileged([&]() -> std::string {
            // The previous umask is kept so it can be put back before the ACLs are read.
            const mode_t before = ::umask(umask);
            const TextMountSource mounts{mountLine(1, "/")};
            const RestoreOutcome outcome = Restorer(systemFileSystem(), systemTrash(), mounts).run(restore);
            // Saved afterwards, as an editor saves a new file.
            const fs::path saved = target / "shared/saved.txt";
            // When a folder has a default ACL, a new file's permissions come from that ACL and not
            // from the umask. This 0666 request therefore shows what the restored default ACL
            // grants.
            if (const int fd = ::open(saved.c_str(), O_CREAT | O_WRONLY, 0666); fd >= 0)
                ::close(fd);
            ::umask(before);
            struct stat folder{}, file{};
            ::stat((target / "shared").c_str(), &folder);
            ::stat(saved.c_str(), &file);
            // Four octal digits and the terminator fit in eight bytes.
            char modes[2][8];
            std::snprintf(modes[0], sizeof modes[0], "%04o", unsigned(folder.st_mode & 07777));
            std::snprintf(modes[1], sizeof modes[1], "%04o", unsigned(file.st_mode & 07777));
            return "restored " + std::to_string(outcome.restored) + "\nshared " + modes[0] + "\n"
                 + aclOf(target / "shared") + "saved.txt " + modes[1] + "\n" + aclOf(saved);
        });
        ASSERT_TRUE(report) << "could not become an ordinary user";
        EXPECT_EQ(*report, expected);
    }
}

TEST_F(RestorerTest, FilesComeOnlyFromTheFolderThatWasListed)
{
    // The request records the backup folder's identity now, before that folder is moved and
    // replaced.
    const RestoreRequest listed = request({"notes.txt"}, tree.path("target"));
    tree.write("home/.ssh/notes.txt", "the user's key");
    // Moves the real backup away so its name can be reused.
    fs::rename(tree.path("backup"), tree.path("listed"));

    // A link put in the backup folder's place since the listing, then another folder.
    tree.symlink("backup", tree.path("home/.ssh"));
    // Expected: nothing restored, one failure, and the fourth outcome field set, which
    // restoreMessage turns into the refusal of a link.
    const RestoreOutcome throughLink = Restorer(systemFileSystem(), systemTrash(), mounts).run(listed);
    EXPECT_EQ(throughLink, (RestoreOutcome{0, 1, false, true}));
    EXPECT_EQ(restoreMessage(throughLink),
              QStringLiteral("Error: Destination path is a symbolic link — refusing to write to prevent data redirection."));
    // Next, a real folder that is not the listed one takes the backup's name. Its identity differs
    // from the recorded one, so the file is refused.
    fs::remove(tree.path("backup"));
    fs::rename(tree.path("home/.ssh"), tree.path("backup"));
    EXPECT_EQ(summary(Restorer(systemFileSystem(), systemTrash(), mounts).run(listed)),
              "0 restored, 1 failed\nnotes.txt: The backup folder is no longer the one listed: open the window again.");
    // Neither attempt wrote anything, not even the other folder's notes.txt.
    EXPECT_TRUE(fs::is_empty(tree.path("target")));
}

TEST_F(RestorerTest, WhatStoodAtTheNameGoesToTheTrashFirstUnlessItIsTheBackupsVersion)
{
    // Same length as the backup's "new notes", so only comparing content, not size, tells them
    // apart.
    tree.write("target/notes.txt", "old notes"); // as long as "new notes"
    tree.write("outside/linked.txt", "not ours");
    // empty.txt in the target is a link leading outside. It must go to the Trash as a link, while
    // the file it leads to stays untouched.
    tree.symlink("target/empty.txt", tree.path("outside/linked.txt"));
    tree.write("target/Photos/2024/a.jpg", "jpeg data");
    struct stat before{};
    // The inode is recorded so that a rewrite, which would put a new file at the name, shows up as
    // a different inode.
    ASSERT_EQ(::stat(tree.path("target/Photos/2024/a.jpg").c_str(), &before), 0);

    EXPECT_EQ(summary(restore({"notes.txt", "empty.txt", "Photos/2024/a.jpg"}, tree.path("target"))),
              "3 restored, 0 failed");

    EXPECT_EQ(tree.read("target/notes.txt"), "new notes");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(tree.path("target/empty.txt"))));
    EXPECT_EQ(tree.read("outside/linked.txt"), "not ours");
    EXPECT_EQ(readFile(homeTrashFiles() / "notes.txt"), "old notes");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(homeTrashFiles() / "empty.txt")));
    // Already the backup's content: left as it was, neither trashed nor written again.
    struct stat after{};
    ASSERT_EQ(::stat(tree.path("target/Photos/2024/a.jpg").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_FALSE(fs::exists(homeTrashFiles() / "a.jpg"));
}

TEST_F(RestorerTest, AFileTheTrashCannotTakeIsKeptBesideTheRestoredOne)
{
    const std::string undecodable = "caf\xe9.txt"; // the Trash refuses names Qt cannot spell
    tree.write(fs::path("backup") / undecodable, "from the backup");
    tree.write(fs::path("target") / undecodable, "the user's");
    tree.write("target/notes.txt", "old notes");
    // Takes the first "(before restore)" name, so the kept copy must use attempt 2.
    tree.write("target/notes (before restore).txt", "kept by an earlier restore");
    // No Trash can be made while its folder is a file.
    fs::create_directories(homeTrashFiles().parent_path().parent_path());
    larkfold::test::writeFile(homeTrashFiles().parent_path(), "not a folder");

    // Photos/2024/a.jpg has nothing at its place and simply restores.
    const auto outcome = restore({"notes.txt", undecodable, "Photos/2024/a.jpg"}, tree.path("target"));

    EXPECT_EQ(summary(outcome), "3 restored, 0 failed\nkept notes.txt as notes (before restore 2).txt\nkept " + undecodable
                                    + " as caf\xe9 (before restore).txt");
    EXPECT_EQ(restoreMessage(outcome).toStdString(),
              "3 files restored successfully. The Trash could not take the 2 files that were at their places, so each "
              "is kept beside its restored copy with “(before restore)” in its name.");
    EXPECT_EQ(tree.read("target/notes.txt"), "new notes");
    EXPECT_EQ(tree.read("target/notes (before restore 2).txt"), "old notes");
    EXPECT_EQ(tree.read("target/notes (before restore).txt"), "kept by an earlier restore");
    EXPECT_EQ(tree.read(fs::path("target") / undecodable), "from the backup");
    EXPECT_EQ(tree.read("target/caf\xe9 (before restore).txt"), "the user's");
    EXPECT_TRUE(restoreTemporaries(tree.root()).empty());

    // Neither the Trash nor a name beside: then, and only then, the file fails and stays.
    tree.write("target/notes.txt", "changed again");
    // With the Trash still blocked, the first rename-without-replace fails. That is the move that
    // would keep the old file beside, so the old file stays and the run counts a failure.
    FaultInjectingFileSystem faults;
    faults.failNth(FileOperation::renameNoReplace, 1, EACCES);
    EXPECT_EQ(summary(restore({"notes.txt"}, tree.path("target"), faults)),
              "0 restored, 1 failed\nnotes.txt: The file at its place could neither go to the Trash nor be kept "
              "beside it: Permission denied.");
    // The user's changed file is left as it was, and no temporary remains.
    EXPECT_EQ(tree.read("target/notes.txt"), "changed again");
    EXPECT_TRUE(restoreTemporaries(tree.root()).empty());
}

TEST_F(RestorerTest, OnADriveWhoseTopTheUserCannotWriteTheOldFileIsKeptBeside)
{
    // A drive of its own, its top folder root's, a folder on it the user's; the user's home
    // Trash is on another file system, so no Trash can take a file of the drive.
    const fs::path drive = tree.mkdir("drive");
    const fs::path home = tree.mkdir("home-data");
    tree.write("backup/report.pdf", "the backup's report");
    ::chmod(tree.root().c_str(), 0755);
    EXPECT_EQ(::chown(home.c_str(), kNobody, kNobody), 0);
    // In a private mount namespace a root-owned 0755 tmpfs is mounted over drive, so only the
    // share folder inside it belongs to the user.
    const auto result = larkfold::test::runInPrivateMountNamespace([&]() -> std::string {
        if (::mount("tmpfs", drive.c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0)
            return "no mount";
        const fs::path share = drive / "share";
        fs::create_directory(share);
        larkfold::test::writeFile(share / "report.pdf", "the user's report");
        if (::chown(share.c_str(), kNobody, kNobody) != 0 || ::chown((share / "report.pdf").c_str(), kNobody, kNobody) != 0)
            return "no chown";
        ::setenv("XDG_DATA_HOME", home.c_str(), 1);
        const RestoreRequest asked = request({"report.pdf"}, share);
        const auto restored = larkfold::test::runUnprivileged([&] {
            // The table handed to the restorer lists only "/".
            const TextMountSource here{mountLine(1, "/")};
            const auto outcome = Restorer(systemFileSystem(), systemTrash(), here).run(asked);
            return summary(outcome) + "\n" + restoreMessage(outcome).toStdString();
        });
        // The result lines are the summary, the message, then the contents of the restored file
        // and of the kept file.
        return restored.value_or("could not become an ordinary user") + "\n" + readFile(share / "report.pdf") + "\n"
            + readFile(share / "report (before restore).pdf");
    });
    // An empty result means no private namespace could be made.
    if (!result)
        GTEST_SKIP() << "needs a private mount namespace (root)";
    EXPECT_EQ(*result, "1 restored, 0 failed\nkept report.pdf as report (before restore).pdf\n"
                       "1 file restored successfully. The Trash could not take the file that was at report.pdf, so it "
                       "is kept beside it as “report (before restore).pdf”.\n"
                       "the backup's report\nthe user's report");
}

TEST_F(RestorerTest, APathTooLongForTheTrashKeepsTheOldFileBeside)
{
    // Deeper than PATH_MAX: the Trash, which takes paths, cannot name it.
    std::string deep;
    // 24 levels of 200-byte names give 24 × 201 = 4824 bytes of path, more than Linux's PATH_MAX
    // of 4096.
    for (int level = 0; level < 24; ++level)
        deep += std::string(200, char('a' + level % 26)) + "/";
    const std::string relative = deep + "report.pdf";
    // Creates the path one level at a time with mkdirat and openat, since a path this long cannot
    // be passed whole to open.
    const auto writeBelow = [](const fs::path& root, const std::string& path, const std::string& content) {
        const int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
        int at = folder;
        std::size_t start = 0;
        // For each slash, the name before it is a folder to make and enter. The descriptor of the
        // folder above is closed once the next one is open.
        for (std::size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
            const std::string name = path.substr(start, slash - start);
            ::mkdirat(at, name.c_str(), 0755);
            const int next = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY);
            ::close(at);
            at = next;
        }
        // Whatever follows the last slash is the file name.
        const int file = ::openat(at, path.substr(start).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_EQ(::write(file, content.data(), content.size()), ssize_t(content.size()));
        ::close(file);
        ::close(at);
    };
    writeBelow(tree.path("backup"), relative, "the backup's report");
    writeBelow(tree.path("target"), relative, "the user's report");

    const auto outcome = restore({relative}, tree.path("target"));

    // The Trash cannot take the old file, so it is kept beside with attempt 1's name.
    ASSERT_EQ(summary(outcome), "1 restored, 0 failed\nkept " + relative + " as report (before restore).pdf");
    EXPECT_TRUE(restoreMessage(outcome).endsWith(QStringLiteral("/report.pdf, so it is kept beside it as “report (before restore).pdf”.")));
    EXPECT_FALSE(fs::exists(homeTrashFiles() / "report.pdf"));
}

// A restore only copies: out of the backup trash as out of the backup, everything stays there.
TEST_F(RestorerTest, RestoringFromTheBackupTrashKeepsEveryFileThere)
{
    tree.write("trash/2026-03-09/Letters/letters-3", "dear landlord");
    tree.write("trash/2026-03-10/notes.txt", "older notes");
    // Filed beside a folder of another backup's, "pkg", which is not its own.
    tree.write("trash/2026-03-09/pkg/theirs.txt", "another backup's");
    // pkg belongs to another backup, while pkg-1A2B3C4D is this backup's own folder even though
    // its target path says pkg. Their modes below tell which folder the restored pkg copies: 0700
    // for the other backup's, 0750 for this one's.
    tree.write("trash/2026-03-09/pkg-1A2B3C4D/doc.txt", "mine");
    ::chmod(tree.path("trash/2026-03-09/Letters").c_str(), 0700);
    ::chmod(tree.path("trash/2026-03-09/pkg").c_str(), 0700);
    ::chmod(tree.path("trash/2026-03-09/pkg-1A2B3C4D").c_str(), 0750);
    RestoreRequest fromTrash = request({"2026-03-09/Letters/letters-3", "2026-03-10/notes.txt",
                                        "2026-03-09/pkg-1A2B3C4D/doc.txt"},
                                       tree.path("target"));
    fromTrash.backupFolder = tree.path("trash");
    fromTrash.backupIdentity = identityOf(fromTrash.backupFolder);
    // Where each file lands below the target, in the same order as relativePaths.
    fromTrash.targetPaths = {"Letters/letters-3", "notes.txt", "pkg/doc.txt"};
    fromTrash.fromTrash = true;
    FaultInjectingFileSystem faults;
    // The second move of a copy into place fails, and with nothing standing at any target name
    // that falls on notes.txt.
    faults.failNth(FileOperation::renameNoReplace, 2, EIO);

    const auto outcome = Restorer(faults, systemTrash(), mounts).run(fromTrash);

    EXPECT_EQ(summary(outcome), "2 restored, 1 failed\n"
                                "notes.txt: Its copy could not be put in place: Input/output error.");
    EXPECT_EQ(tree.read("target/Letters/letters-3"), "dear landlord");
    EXPECT_EQ(tree.read("target/pkg/doc.txt"), "mine");
    // The trash still holds its files, including the one that did restore.
    EXPECT_EQ(tree.read("trash/2026-03-09/Letters/letters-3"), "dear landlord");
    EXPECT_EQ(tree.read("trash/2026-03-10/notes.txt"), "older notes");
    // The folder made for each mirrors the day's folder it lay in, not one of the trash's top nor
    // another backup's folder of the same name.
    EXPECT_EQ(test::modesOf(tree.path("target"), {"Letters", "pkg"}), "Letters 0700\npkg 0750\n");
}

TEST(BeforeRestoreName, KeepsTheExtensionAndStaysAValidName)
{
    // With a 4-byte extension and the 17-byte " (before restore)", 255 − 21 = 234 bytes remain for
    // the stem, so 250 x's become 234.
    const std::string longStem(250, 'x');
    // Cutting at 234 bytes would split the first two-byte character after the 233 x's. The whole
    // character goes, leaving 233 x's.
    const std::string cutInCharacter = std::string(233, 'x') + "\xc3\xa9\xc3\xa9.txt"; // the limit inside "é"
    // Each case is a name, an attempt number and the expected kept name. The extension is the part
    // after the last dot, so archive.tar.gz keeps only .gz, while .bashrc, with only a leading
    // dot, has none.
    struct Case {
        std::string name;
        int attempt;
        std::string kept;
    } const cases[] = {
        {"report.pdf", 1, "report (before restore).pdf"},
        {"report.pdf", 2, "report (before restore 2).pdf"},
        {"archive.tar.gz", 1, "archive.tar (before restore).gz"},
        {"Makefile", 1, "Makefile (before restore)"},
        {".bashrc", 1, ".bashrc (before restore)"},
        {"caf\xe9.txt", 1, "caf\xe9 (before restore).txt"},
        {longStem + ".txt", 1, std::string(234, 'x') + " (before restore).txt"},
        {cutInCharacter, 1, std::string(233, 'x') + " (before restore).txt"},
        {"a." + std::string(250, 'e'), 1, ("a." + std::string(250, 'e')).substr(0, 238) + " (before restore)"},
    };
    // In the last case, a 250-byte "extension" leaves no room for a stem, so the whole name is cut
    // to 238 bytes and the marker goes at the end: 238 + 17 = 255.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 40));
        const std::string kept = beforeRestoreName(c.name, c.attempt);
        EXPECT_EQ(kept, c.kept);
        // 255 bytes is the usual maximum length of a name.
        EXPECT_LE(kept.size(), 255u);
    }
}

TEST(DeletedVersionName, TellsTheDayBeforeTheExtension)
{
    EXPECT_EQ(deletedVersionName("report.txt", "2024-01-03"), "report (deleted 2024-01-03).txt");
    EXPECT_EQ(deletedVersionName("Makefile", "2024-01-03"), "Makefile (deleted 2024-01-03)");
    // The marker with its day takes 21 bytes and the extension 4, so 255 − 25 = 230 bytes of stem
    // remain.
    EXPECT_EQ(deletedVersionName(std::string(250, 'x') + ".txt", "2024-01-03"),
              std::string(230, 'x') + " (deleted 2024-01-03).txt");
}

TEST_F(RestorerTest, AFolderWhereTheBackupHoldsAFileIsNotReplaced)
{
    // A folder stands where the backup holds the file notes.txt.
    tree.write("target/notes.txt/inside.txt", "kept");

    // empty.txt still restores, so one failure does not stop the rest.
    EXPECT_EQ(summary(restore({"notes.txt", "empty.txt"}, tree.path("target"))),
              "1 restored, 1 failed\nnotes.txt: A folder of the same name stands at its place.");

    EXPECT_EQ(tree.read("target/notes.txt/inside.txt"), "kept");
    EXPECT_TRUE(restoreTemporaries(tree.root()).empty());
}

TEST_F(RestorerTest, LinksOnTheWayAreNeverFollowed)
{
    tree.write("backup/docs/b.txt", "b");
    // target/Photos is a link to outside, so writing through it would land outside the target.
    tree.symlink("target/Photos", tree.path("outside"));
    tree.mkdir("target/real");
    // Refused as well, although this link leads to another folder of the target.
    tree.symlink("target/docs", "real"); // even one that leads to a folder inside

    EXPECT_EQ(summary(restore({"Photos/2024/a.jpg", "docs/b.txt", "empty.txt"}, tree.path("target"))),
              "1 restored, 2 failed\nPhotos/2024/a.jpg: A link or file stands where its folder belongs.\n"
              "docs/b.txt: A link or file stands where its folder belongs.");
    EXPECT_TRUE(fs::is_empty(tree.path("outside")));
    EXPECT_TRUE(fs::is_empty(tree.path("target/real")));

    // A target chosen through a link is the folder it leads to.
    tree.symlink("chosen", tree.path("target/real"));
    EXPECT_EQ(restore({"Photos/2024/a.jpg"}, tree.path("chosen")), (RestoreOutcome{1, 0, false}));
    EXPECT_EQ(tree.read("target/real/Photos/2024/a.jpg"), "jpeg data");
    EXPECT_TRUE(restoreTemporaries(tree.root()).empty());
}

TEST_F(RestorerTest, FailuresCountPerFileAndLeaveNoTemporary)
{
    tree.write("target/notes.txt", "old notes");
    FaultInjectingFileSystem faults;
    // The backup file grows once its copy is written: the sizes no longer agree.
    faults.beforeNth(FileOperation::setTimes, 1, [&] {
        std::ofstream(tree.path("backup/notes.txt"), std::ios::app) << " and more";
    });

    // A file gone from the backup and a path climbing out of it each fail on their own, while
    // empty.txt restores.
    const auto outcome = restore({"notes.txt", "gone-since-the-scan.txt", "../outside/x", "empty.txt"},
                                 tree.path("target"), faults);

    EXPECT_EQ(summary(outcome), "1 restored, 3 failed\n"
                                "notes.txt: Its copy did not come out the same as the backup's.\n"
                                "gone-since-the-scan.txt: It is no longer in the backup.\n"
                                "../outside/x: Its path is not one Larkfold restores.");
    // The mismatched copy neither replaced the old notes nor sent them to the Trash.
    EXPECT_EQ(tree.read("target/notes.txt"), "old notes");
    EXPECT_FALSE(fs::exists(homeTrashFiles() / "notes.txt"));
    EXPECT_TRUE(tree.exists("target/empty.txt"));
    EXPECT_TRUE(restoreTemporaries(tree.root()).empty());
}

TEST_F(RestorerTest, ACopyThatCannotBeMovedIntoPlaceStaysBesideIt)
{
    FaultInjectingFileSystem faults;
    // Every move into place fails.
    faults.failAlways(FileOperation::renameNoReplace, EACCES);

    EXPECT_EQ(summary(restore({"notes.txt"}, tree.path("target"), faults)),
              "0 restored, 1 failed\nnotes.txt: Its copy could not be put in place: Permission denied.");

    // Only the target is searched; the single temporary left there holds the full copy.
    const auto left = restoreTemporaries(tree.path("target"));
    ASSERT_EQ(left.size(), 1u);
    // A dot, the file's name, ".restore-" and eight upper-case hex digits.
    EXPECT_TRUE(std::regex_match(left[0].filename().string(), std::regex(R"(\.notes\.txt\.restore-[0-9A-F]{8})")));
    EXPECT_EQ(readFile(left[0]), "new notes");
}

TEST_F(RestorerTest, TheSourceFolderIsMadeAgainOnlyOnItsOwnDrive)
{
    // The source was the folder "src" on a drive mounted at "drive"; the user deleted it since.
    const fs::path drive = tree.mkdir("drive");
    struct stat st{};
    ASSERT_EQ(::stat(drive.c_str(), &st), 0);
    // Records drive/src with the drive's device number and src's path inside that file system.
    BookmarkRecord record;
    record.path = fs::canonical(drive) / "src";
    record.device = st.st_dev;
    record.pathInFileSystem = "src";
    RestoreRequest request = this->request({"Photos/2024/a.jpg"}, drive / "src");
    // The target must be on the drive the bookmark names, not on whatever file system happens to
    // be at its path.
    request.targetMustBeReachable = true;
    request.targetBookmark = record.encode();

    // The drive is not there: its mount point is an empty folder of the system disk.
    const TextMountSource unplugged(mountLine(1, "/"));
    // With only "/" mounted, the target counts as unreachable and the mount point stays empty.
    EXPECT_EQ(Restorer(systemFileSystem(), systemTrash(), unplugged).run(request), (RestoreOutcome{0, 1, true}));
    EXPECT_TRUE(fs::is_empty(drive));

    // Once drive is listed as a mount point, the same request makes src and restores into it.
    const TextMountSource plugged(mountLine(1, "/") + mountLine(2, fs::canonical(drive)));
    EXPECT_EQ(Restorer(systemFileSystem(), systemTrash(), plugged).run(request), (RestoreOutcome{1, 0, false}));
    EXPECT_EQ(tree.read("drive/src/Photos/2024/a.jpg"), "jpeg data");
}

TEST_F(RestorerTest, AnUnpluggedDriveOnARealMountIsRefused)
{
    const fs::path drive = tree.mkdir("drive");
    RestoreRequest request = this->request({"notes.txt"}, drive / "src");
    request.targetMustBeReachable = true;
    const auto result = larkfold::test::runInPrivateMountNamespace([&]() -> std::string {
        if (::mount("tmpfs", drive.c_str(), "tmpfs", 0, "size=1m") != 0)
            return "no mount";
        fs::create_directory(drive / "src");
        ProcMountSource mounts;
        // The bookmark is made while the tmpfs is mounted, using the real mount table.
        const auto bookmark = Bookmarks(mounts).create(drive / "src");
        ::umount(drive.c_str());
        request.targetBookmark = bookmark;
        const Restorer restorer(systemFileSystem(), systemTrash(), mounts);
        std::string outcome = restorer.run(request).targetUnreachable ? "refused" : "restored";
        outcome += fs::is_empty(drive) ? " empty" : " written";
        // Another drive at the same mount point takes the place of the first.
        ::mount("tmpfs", drive.c_str(), "tmpfs", 0, "size=1m");
        outcome += restorer.run(request).restored == 1 ? " then restored " + readFile(drive / "src/notes.txt") : " then not";
        ::umount(drive.c_str());
        return outcome;
    });
    if (!result)
        GTEST_SKIP() << "needs a private mount namespace (root)";
    EXPECT_EQ(*result, "refused empty then restored new notes");
}

TEST(RestoreMessage, CountsRestoredAndFailedFiles)
{
    // Outcome fields in order: restored, failed, the unreachable flag, two more flags, then
    // failures and kept-aside files. With five failures only three are listed and the rest counted
    // as "…and 2 more". A byte that is not UTF-8 is shown as an escape.
    struct Case {
        RestoreOutcome outcome;
        const char* text;
    } const cases[] = {
        {{1, 0}, "1 file restored successfully."},
        {{3, 0}, "3 files restored successfully."},
        {{2, 1}, "Error: Restored 2 files. 1 file failed."},
        {{1, 2}, "Error: Restored 1 file. 2 files failed."},
        {{0, 2}, "Error: Restored 0 files. 2 files failed."},
        {{0, 4, true}, "Error: The drive that holds the original folder is not connected. Nothing was restored."},
        {{0, 1, false, false, true}, "Error: Files can't be restored into the backup or its trash. Choose another "
                                     "folder. Nothing was restored."},
        {{1, 1, false, false, false, {{"Letters/letters-3", "It is no longer in the backup."}}},
         "Error: Restored 1 file. 1 file failed.\nLetters/letters-3: It is no longer in the backup."},
        {{0, 5, false, false, false, {{"a", "A."}, {"b", "B."}, {"c\xe9", "C."}, {"d", "D."}, {"e", "E."}}},
         "Error: Restored 0 files. 5 files failed.\na: A.\nb: B.\nc\\xE9: C.\n…and 2 more."},
        {{2, 0, false, false, false, {}, {{"Docs/report.pdf", "report (before restore).pdf"}}},
         "2 files restored successfully. The Trash could not take the file that was at Docs/report.pdf, so it is kept "
         "beside it as “report (before restore).pdf”."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // fromUtf8 because the expected texts contain typographic quotes, a dash and an ellipsis.
        EXPECT_EQ(restoreMessage(c.outcome), QString::fromUtf8(c.text));
    }
}

} // namespace
