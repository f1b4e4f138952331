/*
 * Exercises the FileSystem interface on real temporary trees. Most tests go through
 * FaultInjectingFileSystem, which carries out the operations while injecting errors, counting
 * calls by FileOperation and recording the paths it opened. Each test builds files with TempTree,
 * opens Directory handles, calls operations relative to those handles, and then inspects the
 * result with lstat, xattr calls and std::filesystem, not through the code under test.
 * Parameterised suites repeat checks with copy_file_range or rename flags refused, and on mounted
 * drive images, skipping when an image cannot be mounted.
 */
#include "platform/FileSystem.h"
#include "platform/Utf8.h"
#include "platform/fakes/FaultInjectingFileSystem.h"

#include "support/MountedImage.h"
#include "support/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <ctime>

using namespace larkfold::platform;
using larkfold::test::MountedImage;
using larkfold::test::TempTree;
namespace fs = std::filesystem;

namespace {

// Uses lstat, so a final link is described and not its target. A failure is recorded, and a zeroed
// stat comes back so that later field checks fail instead of crashing.
struct stat lstatOf(const fs::path& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Sorted, so comparisons with literal vectors do not depend on directory order. Hidden names are
// included.
std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().native());
    std::sort(names.begin(), names.end());
    return names;
}

// Used after moves and atomic writes to show that no temporary entry was left behind, on success
// or on failure.
bool holdsTemporary(const fs::path& folder)
{
    for (const auto& name : namesIn(folder))
        if (name.starts_with(kTemporaryPrefix))
            return true;
    return false;
}

std::string xattrOf(const fs::path& path, const char* name)
{
    char value[256];
    const ssize_t n = ::lgetxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? "<none>" : std::string(value, std::size_t(n));
}

// The i / 4096 term shifts the pattern in each 4096-byte block. Byte 1 is 7 but byte 4097 is
// (28679 + 1) & 0xFF = 8, so a block written at the wrong offset or repeated would not compare
// equal.
std::string patternedBytes(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 4096) & 0xFF);
    return bytes;
}

class FileSystemTest : public ::testing::Test {
protected:
    // A failed open is reported with its message and yields a default Directory, so the test goes
    // on and its later checks fail.
    Directory open(const fs::path& relative)
    {
        auto dir = systemFileSystem().openDirectory(tree.path(relative));
        EXPECT_TRUE(dir) << relative << ": " << dir.error().message();
        return dir ? std::move(*dir) : Directory();
    }

    TempTree tree;
    // Several tests use faults both to inject errors and to count calls, so they call clearFaults
    // before each case.
    FaultInjectingFileSystem faults;
};

TEST_F(FileSystemTest, WritesBelowADirectoryNeverFollowALink)
{
    tree.write("source/a.txt", "data");
    tree.write("outside/victim", "keep");
    tree.write("outside/target.txt", "secret");
    tree.mkdir("backup");
    // backup/sub points at outside, so any call that resolved "sub/..." through the link would
    // write outside the opened folder.
    tree.symlink("backup/sub", tree.path("outside"));
    const Directory source = open("source");
    const Directory backup = open("backup");
    FileSystem& files = systemFileSystem();

    struct Case {
        const char* name;
        std::function<std::error_code()> call;
        int expected;
    };
    // Every call passes through the link as a middle component and must fail with ELOOP. A ".."
    // component and an absolute path are refused with EINVAL.
    const Case cases[] = {
        {"createDirectories", [&] { return files.createDirectories(backup, "sub/new"); }, ELOOP},
        {"createDirectory", [&] { return files.createDirectory(backup, "sub/new"); }, ELOOP},
        {"openFile", [&] { return files.openFile(backup, "sub/f", OpenMode::createNew).error(); }, ELOOP},
        {"writeFileAtomically", [&] { return files.writeFileAtomically(backup, "sub/f", "x"); }, ELOOP},
        {"copyItem", [&] { return files.copyItem(source, "a.txt", backup, "sub/a.txt"); }, ELOOP},
        {"moveItem", [&] { return files.moveItem(source, "a.txt", backup, "sub/a.txt"); }, ELOOP},
        {"rename", [&] { return files.rename(source, "a.txt", backup, "sub/a.txt", RenameMode::replace); }, ELOOP},
        {"removeItem", [&] { return files.removeItem(backup, "sub/victim"); }, ELOOP},
        {"openDirectory", [&] { return files.openDirectory(backup, "sub").error(); }, ELOOP},
        {"dot-dot", [&] { return files.openFile(backup, "../outside/f", OpenMode::createNew).error(); }, EINVAL},
        {"absolute", [&] { return files.createDirectory(backup, tree.path("outside/d")); }, EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), posixError(c.expected));
    }
    // Only the two original files remain, so no case created "new", "f" or "a.txt" through the
    // link, and the failed moves left source/a.txt in place.
    EXPECT_EQ(namesIn(tree.path("outside")), (std::vector<std::string>{"target.txt", "victim"}));
    EXPECT_EQ(tree.read("source/a.txt"), "data");

    // A link as the last component is replaced or refused, never written through.
    tree.symlink("backup/leaf", tree.path("outside/target.txt"));
    // createNew treats an existing link as a taken name (EEXIST). Append and whole-file reads
    // refuse to pass through it (ELOOP).
    EXPECT_EQ(files.openFile(backup, "leaf", OpenMode::createNew).error(), posixError(EEXIST));
    EXPECT_EQ(files.openFile(backup, "leaf", OpenMode::append).error(), posixError(ELOOP));
    EXPECT_EQ(files.readWholeFile(backup, "leaf", 100).error(), posixError(ELOOP));
    // The atomic write succeeds by replacing the link itself with a regular file. The checks below
    // show the link's target still holds "secret".
    EXPECT_FALSE(files.writeFileAtomically(backup, "leaf", "new"));
    EXPECT_TRUE(S_ISREG(lstatOf(tree.path("backup/leaf")).st_mode));
    EXPECT_EQ(tree.read("backup/leaf"), "new");
    // Removing "sub" succeeds and unlinks only the link, as the intact files in outside show.
    EXPECT_FALSE(files.removeItem(backup, "sub"));
    EXPECT_EQ(tree.read("outside/target.txt"), "secret");
    EXPECT_EQ(tree.read("outside/victim"), "keep");
}

// The program's own files are used only when they are regular files it may have made: a link, a
// folder, a FIFO (which would hold a writer until a reader comes) or a socket is refused at once.
TEST_F(FileSystemTest, OwnFilesOpenOnlyAsRegularFilesAndNeverWaitOnAFifo)
{
    tree.write("backup/own", "mine");
    tree.write("outside", "secret");
    tree.symlink("backup/link", tree.path("outside"));
    tree.mkdir("backup/folder");
    ASSERT_EQ(::mkfifo(tree.path("backup/fifo").c_str(), 0600), 0);
    const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = tree.path("backup/socket").native();
    // The path must leave room for a terminating zero. The rest of sun_path stays zero from the
    // value initialisation, so the copied path is terminated.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const Directory backup = open("backup");
    FileSystem& files = systemFileSystem();

    // Without a reader a write-only open of a FIFO fails rather than waiting.
    EXPECT_EQ(files.openFile(backup, "fifo", OpenMode::append).error(), posixError(ENXIO));
    // The expected openRegularFile error per kind of entry, where 0 means the open succeeds.
    const struct Case {
        const char* name;
        int expected;
    } cases[] = {{"own", 0}, {"link", ELOOP}, {"folder", EISDIR}, {"fifo", ENXIO}, {"socket", ENXIO}};
    for (const Case& c : cases) {
        for (const OpenMode mode : {OpenMode::read, OpenMode::append}) {
            SCOPED_TRACE(std::string(c.name) + (mode == OpenMode::read ? " read" : " append"));
            const auto file = files.openRegularFile(backup, c.name, mode);
            EXPECT_EQ(file.error(), c.expected ? posixError(c.expected) : std::error_code());
            // isNotRegularFile classifies every one of these errors, and holdsOtherThanRegularFile
            // reaches the same answer from the entry itself.
            EXPECT_EQ(FileSystem::isNotRegularFile(file.error()), c.expected != 0);
            EXPECT_EQ(files.holdsOtherThanRegularFile(backup, c.name), c.expected != 0);
            // A regular file reads and writes as an ordinary blocking one.
            if (file) {
                // F_GETFL on the opened descriptor shows that the regular file is blocking and has
                // O_APPEND only in append mode.
                EXPECT_EQ(::fcntl(file->fd(), F_GETFL) & O_NONBLOCK, 0);
                EXPECT_EQ((::fcntl(file->fd(), F_GETFL) & O_APPEND) != 0, mode == OpenMode::append);
            }
        }
        // Opened for reading with the status of what was opened, which the caller looks at.
        FileStatus opened;
        // Unlike openRegularFile, this opens a FIFO or folder too, and leaves the type check to
        // the caller through `opened`.
        const auto read = files.openFileForReading(backup, c.name, opened);
        if (std::string_view(c.name) == "link") {
            EXPECT_EQ(read.error(), posixError(ELOOP));
        } else if (std::string_view(c.name) != "socket") {
            ASSERT_TRUE(read) << c.name;
            // A separate status lookup supplies the inode, to show that `opened` describes the
            // entry that was actually opened.
            const auto looked = files.status(backup, c.name);
            ASSERT_TRUE(looked);
            EXPECT_EQ(opened.inode, looked->inode) << c.name;
            EXPECT_EQ(opened.isRegular(), c.expected == 0) << c.name;
            // The non-regular entries that open here come back with O_NONBLOCK, so reading a FIFO
            // cannot hang.
            EXPECT_EQ(::fcntl(read->fd(), F_GETFL) & O_NONBLOCK, c.expected == 0 ? 0 : O_NONBLOCK) << c.name;
        }
    }
    // A missing entry does not count as other than a regular file.
    EXPECT_FALSE(files.holdsOtherThanRegularFile(backup, "missing"));
    ::close(server);
}

TEST_F(FileSystemTest, AWholeFileIsReadOnlyUpToItsLimit)
{
    tree.write("backup/small", "12345");
    tree.write("backup/large", "");
    fs::resize_file(tree.path("backup/large"), std::uintmax_t(8) << 30); // sparse: no disk, and never read
    const Directory backup = open("backup");
    FileSystem& files = systemFileSystem();
    // The limit is inclusive: a 5-byte file reads with a limit of 5 and gives EFBIG with a limit
    // of 4.
    EXPECT_EQ(*files.readWholeFile(backup, "small", 5), "12345");
    EXPECT_EQ(files.readWholeFile(backup, "small", 4).error(), posixError(EFBIG));
    faults.clearFaults();
    // The sparse 8 GiB file is over the 1 GiB limit, and the zero read count shows it was refused
    // without reading any data.
    EXPECT_EQ(faults.readWholeFile(backup, "large", std::int64_t(1) << 30).error(), posixError(EFBIG));
    EXPECT_EQ(faults.callCount(FileOperation::read), 0);
}

TEST_F(FileSystemTest, AnExclusiveLockIsHeldUntilItsFileIsClosed)
{
    tree.write("backup/lock", "");
    const Directory backup = open("backup");
    FileSystem& files = systemFileSystem();
    auto first = files.openRegularFile(backup, "lock", OpenMode::read);
    auto second = files.openRegularFile(backup, "lock", OpenMode::read);
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(files.lockExclusively(*first));
    // The second descriptor gets operation_would_block, so the lock attempt returns at once rather
    // than waiting.
    EXPECT_EQ(files.lockExclusively(*second), std::errc::operation_would_block);
    first->close();
    // Closing the first descriptor releases its lock, and the second can then take it.
    EXPECT_FALSE(files.lockExclusively(*second));
}

TEST_F(FileSystemTest, AnOpenedFolderNoticesWhenItsPathNamesAnotherAndIsNeverRecreated)
{
    tree.mkdir("backup");
    FileSystem& files = systemFileSystem();
    const Directory backup = open("backup");
    EXPECT_TRUE(files.isStillAtPath(backup));
    // device() matches the st_dev that lstat reports for the folder.
    EXPECT_EQ(backup.device(), lstatOf(tree.path("backup")).st_dev);

    fs::rename(tree.path("backup"), tree.path("moved"));
    EXPECT_FALSE(files.isStillAtPath(backup));
    // Writes keep going to the opened folder, wherever it now is.
    EXPECT_FALSE(files.writeFileAtomically(backup, "x", "1"));
    EXPECT_EQ(tree.read("moved/x"), "1");
    EXPECT_FALSE(tree.exists("backup"));

    tree.mkdir("backup");
    // A new folder at the old path is a different folder, so the check still fails.
    EXPECT_FALSE(files.isStillAtPath(backup));
    fs::remove(tree.path("backup"));
    fs::remove_all(tree.path("moved"));
    // With the opened folder deleted, nothing is made and no "backup" is created at the old path.
    EXPECT_EQ(files.createDirectories(backup, "a/b"), posixError(ENOENT));
    EXPECT_FALSE(tree.exists("backup"));
}

TEST_F(FileSystemTest, CreateDirectoriesMakesMissingFoldersAndRefusesAFileOnTheWay)
{
    tree.write("backup/file", "x");
    const Directory backup = open("backup");
    FileSystem& files = systemFileSystem();
    EXPECT_FALSE(files.createDirectories(backup, "a/b/c"));
    // A second call on folders that already exist succeeds.
    EXPECT_FALSE(files.createDirectories(backup, "a/b/c"));
    EXPECT_TRUE(fs::is_directory(tree.path("backup/a/b/c")));
    // An existing file as a middle component gives ENOTDIR.
    EXPECT_EQ(files.createDirectories(backup, "file/d"), posixError(ENOTDIR));
}

// Both data paths: copy_file_range, and read/write where the file system cannot do it.
class FileCopyTest : public FileSystemTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FileCopyTest, AFileKeepsItsDataPermissionsTimesAndAttributes)
{
    // true disables copy_file_range with ENOSYS, forcing the read/write fallback.
    if (GetParam())
        faults.failAlways(FileOperation::copyRange, ENOSYS);
    // Just over 2 MiB and not a multiple of any block size, so a partial last chunk must also be
    // copied.
    const std::string data = patternedBytes(2 * 1024 * 1024 + 12345);
    const auto original = tree.write("source/film.mov", data);
    ::chmod(original.c_str(), 0640);
    // An embedded zero shows that attribute values are copied by length, not as C strings.
    const std::string binary("a\0b", 3);
    ASSERT_EQ(::setxattr(original.c_str(), "user.colour", "red", 3, 0), 0);
    ASSERT_EQ(::setxattr(original.c_str(), "user.empty", "", 0, 0), 0);
    ASSERT_EQ(::setxattr(original.c_str(), "user.binary", binary.data(), binary.size(), 0), 0);
    // A nonzero nanosecond part checks that the copy keeps sub-second times exactly.
    tree.setMtime("source/film.mov", 1700000000, 123456789);
    tree.mkdir("backup");

    EXPECT_FALSE(faults.copyItem(open("source"), "film.mov", open("backup"), "film.mov"));
    const auto copy = tree.path("backup/film.mov");
    EXPECT_TRUE(tree.read("backup/film.mov") == data);
    const struct stat st = lstatOf(copy);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1700000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
    EXPECT_EQ(xattrOf(copy, "user.colour"), "red");
    EXPECT_EQ(xattrOf(copy, "user.empty"), "");
    EXPECT_EQ(xattrOf(copy, "user.binary"), binary);
    if (GetParam()) {
        // Three or more writes for the 2 MiB + 12345 bytes show that the fallback copied in
        // pieces, not in one call.
        EXPECT_GE(faults.callCount(FileOperation::write), 3);
    }
}

INSTANTIATE_TEST_SUITE_P(DataPaths, FileCopyTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ReadWrite" : "CopyFileRange"; });

TEST_F(FileSystemTest, AFolderCopyRecreatesLinksAndNeverOpensSpecialFiles)
{
    tree.write("source/pkg/a.txt", "a");
    tree.write("source/pkg/sub/b.txt", "bb");
    const std::string oddName = "new\nline \xff\xfe.txt"; // not UTF-8: names are bytes
    tree.write(fs::path("source/pkg") / oddName, "odd");
    tree.symlink("source/pkg/link", "a.txt");
    tree.symlink("source/pkg/dangling", "/nonexistent/target");
    ASSERT_EQ(::mkfifo(tree.path("source/pkg/pipe").c_str(), 0600), 0);
    ::chmod(tree.path("source/pkg/pipe").c_str(), 0620);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = tree.path("source/pkg/sock").native();
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    tree.setMtime("source/pkg/sub", 1600000000, 111);
    tree.setMtime("source/pkg", 1600000001, 222);
    ::chmod(tree.path("source/pkg").c_str(), 0555);
    tree.mkdir("backup");

    // The socket is left out of the copy entirely, while the pipe is recreated as a new FIFO with
    // its mode, as the checks below show.
    EXPECT_FALSE(faults.copyItem(open("source"), "pkg", open("backup"), "pkg"));
    ::close(sock);
    const auto copy = tree.path("backup/pkg");
    EXPECT_EQ(namesIn(copy), (std::vector<std::string>{"a.txt", "dangling", "link", oddName, "pipe", "sub"}));
    EXPECT_EQ(larkfold::test::readFile(copy / oddName), "odd");
    // Links are recreated with their text as it stands, relative or dangling, without being
    // resolved.
    EXPECT_EQ(fs::read_symlink(copy / "link"), "a.txt");
    EXPECT_EQ(fs::read_symlink(copy / "dangling"), "/nonexistent/target");
    EXPECT_TRUE(S_ISFIFO(lstatOf(copy / "pipe").st_mode));
    EXPECT_EQ(lstatOf(copy / "pipe").st_mode & 07777, 0620u);
    EXPECT_EQ(tree.read("backup/pkg/sub/b.txt"), "bb");
    // openedPaths lists what the copy opened, and no special file or link may appear in it.
    for (const auto& opened : faults.openedPaths()) {
        const auto name = opened.filename();
        EXPECT_TRUE(name != "pipe" && name != "sock" && name != "link" && name != "dangling") << opened;
    }
    // Folder times and modes were set after their contents were written.
    const struct stat folder = lstatOf(copy);
    EXPECT_EQ(folder.st_mode & 07777, 0555u);
    EXPECT_EQ(folder.st_mtim.tv_sec, 1600000001);
    EXPECT_EQ(folder.st_mtim.tv_nsec, 222);
    // The inner folder keeps its nanoseconds too, so its time was set after its own contents were
    // written.
    EXPECT_EQ(lstatOf(copy / "sub").st_mtim.tv_nsec, 111);
}

TEST_F(FileSystemTest, SetIdBitsStayOnlyWhereTheOwnerIsKept)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the originals another owner";
    // A uid other than root's, so the copy can either keep it, with the owner set, or fail to.
    constexpr uid_t kOtherUser = 1234;
    const struct {
        const char* name;
        mode_t mode;
    } items[] = {{"setuid", 04755}, {"setgid", 02755}, {"both", 06750}, {"shared", 0666}, {"package", 02775}};
    for (const auto& item : items) {
        const fs::path path = item.name == std::string_view("package") ? tree.mkdir("source/package")
                                                                         : tree.write(fs::path("source") / item.name, "x");
        // chown clears the bits: the mode comes after.
        ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherUser), 0);
        ASSERT_EQ(::chmod(path.c_str(), item.mode), 0);
    }
    const Directory source = open("source");
    // The second pass makes setOwner fail with EPERM, so the copies end up owned by root rather
    // than by kOtherUser.
    for (const bool ownerKept : {true, false}) {
        SCOPED_TRACE(ownerKept ? "owner kept" : "owner refused");
        faults.clearFaults();
        if (!ownerKept)
            faults.failAlways(FileOperation::setOwner, EPERM);
        const fs::path folder = ownerKept ? "kept" : "refused";
        tree.mkdir(folder);
        const Directory target = open(folder);
        for (const auto& item : items) {
            SCOPED_TRACE(item.name);
            ASSERT_FALSE(faults.copyItem(source, item.name, target, item.name));
            // With the owner kept the mode is copied whole. Without it the set-id bits go: 04755
            // becomes 0755, and the package folder's 02775 becomes 0775.
            EXPECT_EQ(lstatOf(tree.path(folder / item.name)).st_mode & 07777, ownerKept ? item.mode : item.mode & 0777);
        }
        // The streamed copy's attribute step.
        auto original = faults.openFile(source, "setuid", OpenMode::read);
        auto streamed = faults.openFile(target, "streamed", OpenMode::createNew, 0600);
        ASSERT_TRUE(original && streamed);
        EXPECT_FALSE(faults.copyAttributes(*original, *streamed));
        EXPECT_EQ(lstatOf(tree.path(folder / "streamed")).st_mode & 07777, ownerKept ? 04755u : 0755u);
    }
}

TEST_F(FileSystemTest, CopyFailuresComeBackAndRefusedAttributesAreNoFailure)
{
    tree.write("source/a.txt", patternedBytes(3 * 1024 * 1024));
    tree.setMtime("source/a.txt", 1700000000, 5);
    tree.write("backup/taken", "old");
    ASSERT_EQ(::setxattr(tree.path("source/a.txt").c_str(), "user.colour", "red", 3, 0), 0);

    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* target;
        int expected; // 0: success
    };
    // Only some refusals count as failures. A refused write, read, existing target or time setting
    // fails, as does an attribute that hits ENOSPC, EDQUOT or EIO. Permissions, owner or
    // attributes refused as on FAT (EPERM, EACCES, E2BIG, ERANGE, EINVAL, ENOTSUP) still give
    // success.
    const Case cases[] = {
        {"full disk", [&] { faults.failNth(FileOperation::write, 1, ENOSPC); }, "a1", ENOSPC},
        {"failing read", [&] { faults.failAlways(FileOperation::copyRange, ENOSYS);
                               // With copy_file_range off the data goes through reads, and the
                               // second of them fails.
                               faults.failNth(FileOperation::read, 2, EIO); }, "a2", EIO},
        {"target exists", [] {}, "taken", EEXIST},
        {"times refused", [&] { faults.failAlways(FileOperation::setTimes, EPERM); }, "a3", EPERM},
        {"FAT-like", [&] { faults.failAlways(FileOperation::setPermissions, EPERM);
                           faults.failAlways(FileOperation::setOwner, EPERM);
                           faults.failAlways(FileOperation::writeAttributes, EOPNOTSUPP);
                           faults.failAlways(FileOperation::readAttributes, EOPNOTSUPP); }, "a4", 0},
        // A drive that cannot take the attribute cannot be trusted with the copy either.
        {"attribute on a full disk", [&] { faults.failAlways(FileOperation::writeAttributes, ENOSPC); }, "a5", ENOSPC},
        {"attribute over quota", [&] { faults.failAlways(FileOperation::writeAttributes, EDQUOT); }, "a6", EDQUOT},
        {"attribute write fails", [&] { faults.failAlways(FileOperation::writeAttributes, EIO); }, "a7", EIO},
        {"attribute not allowed", [&] { faults.failAlways(FileOperation::writeAttributes, EPERM); }, "a8", 0},
        {"attribute denied", [&] { faults.failAlways(FileOperation::writeAttributes, EACCES); }, "a9", 0},
        {"attribute too large", [&] { faults.failAlways(FileOperation::writeAttributes, E2BIG); }, "a10", 0},
        {"attribute out of range", [&] { faults.failAlways(FileOperation::writeAttributes, ERANGE); }, "a11", 0},
        {"namespace refused", [&] { faults.failAlways(FileOperation::writeAttributes, EINVAL); }, "a12", 0},
        {"attributes unsupported", [&] { faults.failAlways(FileOperation::writeAttributes, ENOTSUP); }, "a13", 0},
    };
    const Directory source = open("source");
    const Directory backup = open("backup");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        faults.clearFaults();
        c.arrange();
        const auto error = faults.copyItem(source, "a.txt", backup, c.target);
        EXPECT_EQ(error, c.expected ? posixError(c.expected) : std::error_code());
    }
    // The EEXIST case left the existing target untouched.
    EXPECT_EQ(tree.read("backup/taken"), "old");
    // The FAT-like copy still has all its data and the nanosecond time, although the attributes
    // and permissions were refused.
    EXPECT_TRUE(tree.read("backup/a4") == tree.read("source/a.txt"));
    EXPECT_EQ(lstatOf(tree.path("backup/a4")).st_mtim.tv_nsec, 5);
}

// How the file system answers RENAME_NOREPLACE: natively, or refusing the flag as vfat and NFS do.
class MoveTest : public FileSystemTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        // 0 leaves RENAME_NOREPLACE to the kernel. Otherwise every no-replace rename fails with
        // that errno, and moveItem must fall back.
        if (GetParam() != 0)
            faults.failAlways(FileOperation::renameNoReplace, GetParam());
    }
};

TEST_P(MoveTest, NeverReplacesAnything)
{
    tree.write("d/file", "new");
    tree.write("d/folder/inner", "new");
    tree.write("d/oldfile", "old");
    tree.mkdir("d/emptyfolder");
    tree.write("d/oldfolder/kept", "old");
    const Directory d = open("d");
    // Every source kind against an existing file, an empty folder and a full folder. All must give
    // EEXIST, including a folder onto an empty folder, which plain rename(2) would replace.
    const std::pair<const char*, const char*> moves[] = {
        {"file", "oldfile"}, {"file", "emptyfolder"}, {"folder", "emptyfolder"}, {"folder", "oldfile"},
        {"folder", "oldfolder"},
    };
    for (const auto& [from, to] : moves) {
        SCOPED_TRACE(std::string(from) + " onto " + to);
        EXPECT_EQ(faults.moveItem(d, from, d, to), posixError(EEXIST));
    }
    EXPECT_EQ(namesIn(tree.path("d")),
              (std::vector<std::string>{"emptyfolder", "file", "folder", "oldfile", "oldfolder"}));
    EXPECT_EQ(tree.read("d/oldfile"), "old");
    EXPECT_TRUE(fs::is_empty(tree.path("d/emptyfolder")));

    tree.mkdir("d/trash/2026-03-09");
    // A move into an existing nested folder succeeds, and the sources are gone afterwards.
    EXPECT_FALSE(faults.moveItem(d, "folder", d, "trash/2026-03-09/folder"));
    EXPECT_FALSE(faults.moveItem(d, "file", d, "trash/2026-03-09/file"));
    EXPECT_EQ(tree.read("d/trash/2026-03-09/folder/inner"), "new");
    EXPECT_EQ(tree.read("d/trash/2026-03-09/file"), "new");
    EXPECT_FALSE(tree.exists("d/folder"));
    EXPECT_FALSE(tree.exists("d/file"));
}

INSTANTIATE_TEST_SUITE_P(NoReplaceSupport, MoveTest, ::testing::Values(0, EINVAL, ENOSYS), [](const auto& info) {
    return info.param == 0 ? "Native" : info.param == EINVAL ? "RefusedWithEINVAL" : "RefusedWithENOSYS";
});

TEST_F(FileSystemTest, AMoveAcrossFileSystemsCopiesVerifiesFlushesThenRemovesTheOriginal)
{
    tree.write("backup/docs/report.pdf", "pdf");
    tree.setMtime("backup/docs/report.pdf", 1700000000, 42);
    tree.write("backup/App.pkg/Contents/bin", "exe");
    tree.mkdir("trash");
    const Directory backup = open("backup");
    const Directory trash = open("trash");

    for (const char* item : {"docs/report.pdf", "App.pkg"}) {
        SCOPED_TRACE(item);
        faults.clearFaults();
        // The first no-replace rename fails with EXDEV, as between file systems, which makes
        // moveItem copy and then delete.
        faults.failNth(FileOperation::renameNoReplace, 1, EXDEV);
        // Counting syncs before each item shows that this item's move flushed at least once.
        const int syncsBefore = faults.callCount(FileOperation::sync);
        EXPECT_FALSE(faults.moveItem(backup, item, trash, fs::path(item).filename()));
        EXPECT_GT(faults.callCount(FileOperation::sync), syncsBefore);
        EXPECT_FALSE(tree.exists(fs::path("backup") / item));
    }
    EXPECT_EQ(tree.read("trash/report.pdf"), "pdf");
    EXPECT_EQ(lstatOf(tree.path("trash/report.pdf")).st_mtim.tv_nsec, 42);
    EXPECT_EQ(tree.read("trash/App.pkg/Contents/bin"), "exe");
    // Neither the file nor the folder move left a temporary in the target folder.
    EXPECT_FALSE(holdsTemporary(tree.path("trash")));

    // A move that fails on the way leaves the original alone and nothing behind: a failed copy,
    // a copy that came out short without an error (the file shrank as it was read), a failed flush.
    tree.write("backup/big", patternedBytes(100000));
    struct Case {
        const char* name;
        std::function<void()> arrange;
        int expected;
    };
    const Case failures[] = {
        {"full disk", [&] { faults.failNth(FileOperation::write, 1, ENOSPC); }, ENOSPC},
        {"short copy", [&] { faults.failAlways(FileOperation::copyRange, ENOSYS);
                             faults.endFileEarly(1); }, EIO},
        {"flush fails", [&] { faults.failNth(FileOperation::sync, 1, EIO); }, EIO},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.name);
        faults.clearFaults();
        faults.failNth(FileOperation::renameNoReplace, 1, EXDEV);
        c.arrange();
        // The short copy fails with EIO although no call reported an error, so the copied size is
        // checked against the source.
        EXPECT_EQ(faults.moveItem(backup, "big", trash, "big"), posixError(c.expected));
        // The original keeps all 100000 bytes and the trash gains no entry, so each partial copy
        // was removed.
        EXPECT_EQ(tree.read("backup/big").size(), 100000u);
        EXPECT_EQ(namesIn(tree.path("trash")), (std::vector<std::string>{"App.pkg", "report.pdf"}));
    }
    faults.clearFaults();

    // Nor does it replace across file systems.
    faults.failNth(FileOperation::renameNoReplace, 1, EXDEV);
    tree.write("backup/report.pdf", "other");
    // On the copy path an existing target also gives EEXIST, and its content stays.
    EXPECT_EQ(faults.moveItem(backup, "report.pdf", trash, "report.pdf"), posixError(EEXIST));
    EXPECT_EQ(tree.read("trash/report.pdf"), "pdf");
}

// How the file system answers RENAME_EXCHANGE: natively, or refusing it (and NOREPLACE) as vfat does.
class ReplaceTest : public FileSystemTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        if (GetParam()) {
            // Both flags refused with EINVAL force replaceItem onto its fallback.
            faults.failAlways(FileOperation::renameExchange, EINVAL);
            faults.failAlways(FileOperation::renameNoReplace, EINVAL);
        }
    }
};

TEST_P(ReplaceTest, TheNewItemTakesThePlaceOfWhateverStoodThere)
{
    struct Case {
        const char* name;
        std::vector<TempTree::Entry> old; // below "target"; empty: nothing there
        std::vector<TempTree::Entry> replacement; // below the temporary; "" alone: a file
    };
    const Case cases[] = {
        {"file over file", {{"", "old"}}, {{"", "new"}}},
        {"folder over folder", {{"/a", "old"}, {"/sub/b", "old"}}, {{"/c", "new"}}},
        {"folder over file", {{"", "old"}}, {{"/c", "new"}}},
        {"file over folder", {{"/a", "old"}}, {{"", "new"}}},
        {"folder over nothing", {}, {{"/c", "new"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = tree.mkdir(c.name);
        for (const auto& [suffix, content] : c.old)
            tree.write(std::string(c.name) + "/target" + suffix, content);
        for (const auto& [suffix, content] : c.replacement)
            tree.write(std::string(c.name) + "/.larktmp-1A2B3C4D-target" + suffix, content);
        const Directory dir = open(c.name);

        EXPECT_FALSE(faults.replaceItem(dir, "target", dir, ".larktmp-1A2B3C4D-target"));
        // Only "target" remains: the old item and the temporary name are both gone.
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{"target"});
        for (const auto& [suffix, content] : c.replacement)
            EXPECT_EQ(larkfold::test::readFile(folder / ("target" + suffix)), content);
        // For a folder the top-level count must match the replacement. In "folder over folder"
        // that is 1, not the old item's "a" and "sub".
        if (c.replacement.front().first != "") {
            EXPECT_EQ(namesIn(folder / "target").size(), c.replacement.size());
        }
    }
}

TEST_P(ReplaceTest, AFailedReplaceKeepsTheOldItem)
{
    tree.write("d/target/a", "old");
    tree.write("d/new/c", "new");
    const Directory d = open("d");
    // The step that puts the new folder in place fails (natively or after the check).
    faults.failNth(GetParam() ? FileOperation::rename : FileOperation::renameExchange, GetParam() ? 2 : 1, EIO);
    EXPECT_EQ(faults.replaceItem(d, "target", d, "new"), posixError(EIO));
    // Both names still exist with the old content, so whatever ran before the failure was undone.
    EXPECT_EQ(namesIn(tree.path("d")), (std::vector<std::string>{"new", "target"}));
    EXPECT_EQ(tree.read("d/target/a"), "old");
}

INSTANTIATE_TEST_SUITE_P(ExchangeSupport, ReplaceTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "AsideFallback" : "Exchange"; });

TEST_F(FileSystemTest, AtomicWritesLeaveTheOldContentOrTheNewAndNoTemporary)
{
    tree.write("backup/.larkfold-hashes.json", "old");
    const Directory backup = open("backup");
    // One fault per pass: the data write, the flush and the final rename. Each must come back as
    // the error and leave only the old file.
    const std::pair<FileOperation, int> faultsToTry[] = {
        {FileOperation::write, ENOSPC}, {FileOperation::sync, EIO}, {FileOperation::rename, EXDEV}};
    for (const auto& [operation, error] : faultsToTry) {
        faults.clearFaults();
        faults.failNth(operation, 1, error);
        EXPECT_EQ(faults.writeFileAtomically(backup, ".larkfold-hashes.json", "new"), posixError(error));
        EXPECT_EQ(namesIn(tree.path("backup")), std::vector<std::string>{".larkfold-hashes.json"});
        EXPECT_EQ(tree.read("backup/.larkfold-hashes.json"), "old");
    }
    faults.clearFaults();
    EXPECT_FALSE(faults.writeFileAtomically(backup, ".larkfold-hashes.json", "new"));
    EXPECT_EQ(*faults.readWholeFile(backup, ".larkfold-hashes.json", 100), "new");

    // The temporary name stays within the name limit for the longest name.
    const std::string longName(255, 'n');
    EXPECT_FALSE(faults.writeFileAtomically(backup, longName, "x"));
    EXPECT_EQ(tree.read(fs::path("backup") / longName), "x");
    // Even at 255 bytes, where the temporary name must be shortened, no temporary is left behind.
    EXPECT_FALSE(holdsTemporary(tree.path("backup")));
}

TEST_F(FileSystemTest, RemoveItemTakesWholeFoldersAndOnlyTheLinkOfALink)
{
    tree.write("outside/keep", "x");
    // A temporary-named folder several levels deep, holding a link to outside.
    tree.write("backup/.larktmp-0A1B2C3D-App.pkg/deep/er/file", "x");
    tree.symlink("backup/.larktmp-0A1B2C3D-App.pkg/deep/out", tree.path("outside"));
    const Directory backup = open("backup");
    // The whole tree goes, while the link inside it is unlinked without emptying outside.
    EXPECT_FALSE(systemFileSystem().removeItem(backup, ".larktmp-0A1B2C3D-App.pkg"));
    EXPECT_TRUE(fs::is_empty(tree.path("backup")));
    EXPECT_EQ(tree.read("outside/keep"), "x");
    // A missing name is an error, ENOENT, not a quiet success.
    EXPECT_EQ(systemFileSystem().removeItem(backup, "missing"), posixError(ENOENT));
}

// Each entry below `folder`, a folder's name ending in "/", a file's followed by "=" and its content.
std::vector<std::string> contentsOf(const fs::path& folder)
{
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string relative = entry.path().lexically_relative(folder).native();
        entries.push_back(entry.is_directory() ? relative + "/" : relative + "=" + larkfold::test::readFile(entry.path()));
    }
    // Sorted, so the iteration order, which may differ between drive types, does not matter.
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Each file holds its own name, so "a/sub/g" holds "g" and shows up in contentsOf as "sub/g=g".
void writeTree(const fs::path& root, std::initializer_list<const char*> files)
{
    for (const char* file : files) {
        fs::create_directories((root / file).parent_path());
        larkfold::test::writeFile(root / file, fs::path(file).filename().native());
    }
}

void setModified(const fs::path& path, std::time_t seconds)
{
    // Access and modification times are both set to whole seconds, and AT_SYMLINK_NOFOLLOW keeps a
    // link's target from being touched.
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// FAT keeps times to 2 seconds.
constexpr std::time_t kFolderTime = 1'500'000'000;
constexpr std::time_t kInnerTime = 1'600'000'000;

class FolderRenameTest : public ::testing::TestWithParam<MountedImage::Kind> {};

// fusefat empties a folder it renames, and loses one renamed to another letter case of its name
// whole: there a folder is moved entry by entry, anywhere else in one rename. Either way it
// arrives with what it held and its times, and takes the place of nothing but an empty folder.
TEST_P(FolderRenameTest, AFolderArrivesWithWhatItHeldAndItsTimes)
{
    MountedImage drive(GetParam());
    if (!drive.isMounted())
        GTEST_SKIP() << drive.whyNot();
    const fs::path root = drive.path();
    // "w" gives a non-empty folder to rename onto later, and "e" and "c" give an empty nested
    // target and an empty top-level target.
    writeTree(root, {"a/f", "a/sub/g", "a/sub/deeper/h", "w/x"});
    fs::create_directories(root / "a/empty");
    fs::create_directories(root / "e");
    fs::create_directories(root / "c");
    setModified(root / "a/sub", kInnerTime);
    setModified(root / "a", kFolderTime);
    // Taken before any move. Every step must reproduce it exactly, including the empty folder and
    // the deepest file.
    const auto held = contentsOf(root / "a");
    FaultInjectingFileSystem files;
    auto dir = files.openDirectory(root);
    ASSERT_TRUE(dir);

    const struct {
        const char* from;
        const char* to;
        std::function<std::error_code()> move;
    } steps[] = {
        {"a", "b", [&] { return files.rename(*dir, "a", *dir, "b", RenameMode::replace); }},
        {"b", "e/b", [&] { return files.moveItem(*dir, "b", *dir, "e/b"); }},
        {"e/b", "e/B", [&] {
             // Looked up by its new spelling first, as a caller may: FAT finds the folder by it.
             EXPECT_EQ(fs::exists(root / "e/B"), GetParam() == MountedImage::Kind::fat);
             // noReplace must succeed for a change of letter case only, although on FAT the new
             // spelling already finds the same folder.
             return files.rename(*dir, "e/b", *dir, "e/B", RenameMode::noReplace);
         }},
        {"e/B", "c", [&] { return files.rename(*dir, "e/B", *dir, "c", RenameMode::replace); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.from) + " to " + step.to);
        const auto error = step.move();
        EXPECT_FALSE(error) << error.message();
        EXPECT_EQ(contentsOf(root / step.to), held);
        EXPECT_EQ(lstatOf(root / step.to).st_mtim.tv_sec, kFolderTime);
        EXPECT_EQ(lstatOf(root / step.to / "sub").st_mtim.tv_sec, kInnerTime);
        // Only the moved folder is in "e". After the case change there is "B" and no leftover "b".
        if (fs::path(step.to).parent_path() == "e") {
            EXPECT_EQ(namesIn(root / "e"), std::vector<std::string>{fs::path(step.to).filename()});
        }
    }
    EXPECT_EQ(namesIn(root), (std::vector<std::string>{"c", "e", "w"}));
    EXPECT_TRUE(fs::is_empty(root / "e"));

    // Onto a non-empty folder, replace gives ENOTEMPTY and noReplace gives EEXIST. Onto a file it
    // gives ENOTDIR, and "c" and "w" stay as they were.
    EXPECT_EQ(files.rename(*dir, "c", *dir, "w", RenameMode::replace), posixError(ENOTEMPTY));
    EXPECT_EQ(files.rename(*dir, "c", *dir, "w", RenameMode::noReplace), posixError(EEXIST));
    EXPECT_EQ(files.rename(*dir, "c", *dir, "w/x", RenameMode::replace), posixError(ENOTDIR));
    EXPECT_EQ(contentsOf(root / "c"), held);
    EXPECT_EQ(contentsOf(root / "w"), std::vector<std::string>{"x=x"});

    if (GetParam() == MountedImage::Kind::fat) {
        dir->close();
        // Remounting shows that the moved tree was written to the drive and that the drive still
        // accepts a new folder.
        ASSERT_TRUE(drive.remount());
        EXPECT_EQ(contentsOf(root / "c"), held);
        EXPECT_TRUE(fs::create_directory(root / "after"));
    } else {
        // Elsewhere no folder is created, so each step was one rename and not an entry-by-entry
        // move.
        EXPECT_EQ(files.callCount(FileOperation::createDirectory), 0) << "each move is one rename";
    }
}

INSTANTIATE_TEST_SUITE_P(Drives, FolderRenameTest,
                         ::testing::Values(MountedImage::Kind::tmpfs, MountedImage::Kind::fat),
                         MountedImage::testName);

// A folder's move on fusefat that fails part way puts back what had moved, and the folder is as it
// was. Where the drive refuses that too (its driver gone), each entry stays at its old place or
// its new one: none is lost.
TEST(FolderRenameOnFat, AFailurePartWayLosesNothing)
{
    MountedImage drive(MountedImage::Kind::fat);
    if (!drive.isMounted())
        GTEST_SKIP() << drive.whyNot();
    const fs::path root = drive.path();
    writeTree(root, {"a/f1", "a/f2", "a/f3", "a/sub/g1", "a/sub/g2", "a/sub/deeper/h"});
    setModified(root / "a", kFolderTime);
    const auto held = contentsOf(root / "a");
    FaultInjectingFileSystem files;
    const auto dir = files.openDirectory(root);
    ASSERT_TRUE(dir);

    // Each case fails one step of the entry-by-entry move: the fourth rename, the third folder
    // creation or the first removal.
    const struct {
        const char* name;
        FileOperation operation;
        int nth;
        int error;
    } putBack[] = {
        {"a file's move fails", FileOperation::rename, 4, EIO},
        {"a folder cannot be made", FileOperation::createDirectory, 3, ENOSPC},
        {"an emptied folder cannot be removed", FileOperation::remove, 1, EIO},
    };
    for (const auto& c : putBack) {
        SCOPED_TRACE(c.name);
        files.clearFaults();
        files.failNth(c.operation, c.nth, c.error);
        // The error comes back, "a" is whole with its time, and no "b" remains.
        EXPECT_EQ(files.rename(*dir, "a", *dir, "b", RenameMode::noReplace), posixError(c.error));
        EXPECT_EQ(contentsOf(root / "a"), held);
        EXPECT_EQ(lstatOf(root / "a").st_mtim.tv_sec, kFolderTime);
        EXPECT_EQ(namesIn(root), std::vector<std::string>{"a"});
    }

    files.clearFaults();
    // Just before the fourth rename, all three kinds of step start failing with ENOTCONN, so
    // putting things back fails as well.
    files.beforeNth(FileOperation::rename, 4, [&] {
        for (const FileOperation gone : {FileOperation::rename, FileOperation::createDirectory, FileOperation::remove})
            files.failAlways(gone, ENOTCONN);
    });
    EXPECT_EQ(files.rename(*dir, "a", *dir, "b", RenameMode::noReplace), posixError(ENOTCONN));
    ASSERT_TRUE(fs::exists(root / "b")) << "part of it moved";
    for (const std::string& entry : held) {
        if (entry.ends_with('/'))
            continue;
        SCOPED_TRACE(entry);
        const std::string file = entry.substr(0, entry.find('='));
        const std::string content = entry.substr(entry.find('=') + 1);
        const bool atOld = larkfold::test::readFile(root / "a" / file) == content;
        const bool atNew = larkfold::test::readFile(root / "b" / file) == content;
        // Each file must be in exactly one of its two places, so none is lost.
        EXPECT_NE(atOld, atNew);
    }
}

TEST(TemporaryName, IsPrefixedRandomAndWithinTheNameLimit)
{
    const std::string name = temporaryNameFor("report.pdf");
    EXPECT_TRUE(name.starts_with(".larktmp-")) << name;
    EXPECT_TRUE(name.ends_with("-report.pdf")) << name;
    // ".larktmp-" (9), 8 hex digits and "-" make 18 bytes before the name, so the example is 28
    // bytes long.
    EXPECT_EQ(name.size(), std::string(".larktmp-1A2B3C4D-report.pdf").size());
    // Characters 9 to 16 are the random part, in uppercase hex only.
    EXPECT_TRUE(std::all_of(name.begin() + 9, name.begin() + 17,
                            [](char c) { return std::isdigit(c) || (c >= 'A' && c <= 'F'); }))
        << name;
    EXPECT_NE(name, temporaryNameFor("report.pdf"));
    // A 255-byte name is cut to fit the 18 extra bytes, so the result stays at 255.
    EXPECT_EQ(temporaryNameFor(std::string(255, 'x')).size(), 255u);
}

// A long name in another script keeps whole characters, so the drives that take only valid UTF-8
// (exFAT, FAT, NTFS) take it, and a cut name never ends in a dot or space, which NTFS refuses.
TEST(TemporaryName, ShortenedNamesStayValidOnEveryDrive)
{
    // 125 two-byte characters plus ".txt" make 254 bytes. With the 18-byte prefix the cut removes
    // ".txt" and stops on a character boundary.
    std::string cyrillic;
    for (int i = 0; i < 125; ++i)
        cyrillic += "\xd0\x96"; // Ж
    // 85 three-byte characters make 255 bytes.
    std::string cjk;
    for (int i = 0; i < 85; ++i)
        cjk += "\xe6\xbc\xa2"; // 漢
    const struct Case {
        const char* label;
        std::string name;
        std::string expectedEnd; // of the name made
    } cases[] = {
        {"Cyrillic", cyrillic + ".txt", "\xd0\x96"},
        {"CJK", cjk, "\xe6\xbc\xa2"},
        {"a four-byte character across the limit", std::string(234, 'a') + "\xf0\x9f\x98\x80" + "b", "a"},
        {"dots and spaces at the cut", std::string(232, 'a') + ". . .xyz", "a"},
        {"short enough", "report.pdf", "-report.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // For the four-byte case 18 + 239 = 257 bytes is 2 over, so the character is dropped whole
        // and "a" ends the name. For the dots case, trailing dots and spaces after the cut go too.
        const std::string name = temporaryNameFor(c.name);
        EXPECT_LE(name.size(), 255u);
        EXPECT_TRUE(decodeUtf8(name)) << name;
        EXPECT_TRUE(name.ends_with(c.expectedEnd)) << name;
        // A longer prefix of 21 bytes must keep the same limits.
        const std::string prefixed = prefixedName(".larkresume-67108864-", c.name);
        EXPECT_LE(prefixed.size(), 255u);
        EXPECT_TRUE(decodeUtf8(prefixed)) << prefixed;
        EXPECT_FALSE(prefixed.ends_with('.') || prefixed.ends_with(' ')) << prefixed;
    }
    // 255 - 14 leaves 241 bytes, which would split a character, so 240 bytes of 120 whole
    // characters are kept.
    EXPECT_EQ(prefixedName(".larkresume-9-", cyrillic + ".txt").size(), 14u + 240u);
}

} // namespace
