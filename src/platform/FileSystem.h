#pragma once

#include "platform/FileDescriptor.h"
#include "platform/FileSystemKind.h"
#include "platform/FilePermissions.h"
#include "platform/PosixResult.h"
#include "platform/SiblingTemporary.h"
#include "platform/StorageKind.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace larkfold::platform {

enum class FileType { regular, directory, symlink, fifo, socket, characterDevice, blockDevice, unknown };

// What lstat/fstat tell about one item.
struct FileStatus {
    FileType type = FileType::unknown;
    std::uint32_t permissions = 0; // the mode's 07777 bits
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::int64_t size = 0;
    // Space the data takes on its drive (st_blocks); less than `size` when the file has holes.
    std::int64_t allocatedBytes = 0;
    std::timespec accessTime{};
    std::timespec modificationTime{};
    // When the item's data or attributes last changed (st_ctime): a change of mode, owner or
    // extended attributes moves it, and setting the times does too.
    std::timespec changeTime{};
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool isDirectory() const { return type == FileType::directory; }
    bool isRegular() const { return type == FileType::regular; }
};

enum class OpenMode {
    read,      // read only; never blocks on a FIFO
    createNew, // write only; fails with EEXIST when anything, even a link, stands at the name
    append,    // write only at the end of an existing file; never blocks on a FIFO (ENXIO without a reader)
};

enum class RenameMode {
    replace,   // rename(2): replaces a file, or an empty folder with a folder
    noReplace, // RENAME_NOREPLACE: EEXIST when the target exists; EINVAL/ENOSYS where unsupported
    exchange,  // RENAME_EXCHANGE: swaps two existing items; EINVAL/ENOSYS where unsupported
};

// `writeInto`: making and removing entries in a folder, which needs write and search permission.
enum class Access { read, write, writeInto };

// Where lseek measures from: the start, or the next data or hole at or after the offset.
enum class SeekTo { start, data, hole };

// Bytes [begin, end) of a file that hold data; begin == end when only a hole is left.
struct DataRange {
    std::int64_t begin = 0;
    std::int64_t end = 0;
};

// Whether a copy's extended attribute of this name follows the original's, so that one the original
// no longer has is removed from the copy: user attributes, access and default ACLs, file
// capabilities. Others (security labels and the like) belong to the system that holds the copy.
bool isMirroredAttribute(std::string_view name);

// The Linux file layer. Everything the program does to files in source, backup and offsite
// folders goes through it, so that:
//  - entries are named relative to an open Directory, and no symbolic link below it is followed,
//    neither on the way nor at the last component (ELOOP for a link on the way);
//  - names are bytes: paths are never converted to text;
//  - errors are values carrying errno; nothing throws.
// A relative path must not be absolute or hold "..": such a path fails with EINVAL. An empty
// relative path names the Directory itself where an operation allows it (status, openDirectory).
// Every call opens the folders on the way anew; work on many entries of one deep folder opens
// that folder once as a Directory.
//
// The pure virtual calls adapt one system call each. The compositions below them (copyItem,
// moveItem, replaceItem, writeFileAtomically, ...) are built only from those calls, so a
// FaultInjectingFileSystem that fails a call exercises the compositions' error paths too.
// Implementations hold no per-call state and may be shared between threads.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    // --- Single calls ---

    // Opens a folder by absolute path; a symbolic link as its last component is refused (ELOOP),
    // links earlier in the path are followed. A folder chosen through a link is opened by its
    // canonical path.
    virtual PosixResult<Directory> openDirectory(const std::filesystem::path& path) = 0;
    // Opens a folder below `dir`.
    virtual PosixResult<Directory> openDirectory(const Directory& dir, const std::filesystem::path& relative) = 0;
    // Opens a file below `dir`; `permissions` apply to a created file (less the umask).
    virtual PosixResult<File> openFile(const Directory& dir, const std::filesystem::path& relative, OpenMode mode,
                                       std::uint32_t permissions = 0666) = 0;
    // Opens a file below `dir` for reading (OpenMode::read) and gives the status of what was opened,
    // which may be another kind than a file: the caller looks before it reads.
    virtual PosixResult<File> openFileForReading(const Directory& dir, const std::filesystem::path& relative,
                                                 FileStatus& opened);

    // One read or write at the file's offset; EINTR is retried. A read of 0 bytes is the end.
    virtual PosixResult<std::size_t> read(const File& file, std::span<std::byte> buffer) = 0;
    virtual PosixResult<std::size_t> write(const File& file, std::span<const std::byte> bytes) = 0;
    // copy_file_range of at most `maxBytes` between the files' offsets; 0 at the end of `from`.
    // EXDEV, EINVAL, ENOSYS or EOPNOTSUPP mean the pair cannot do it: use read and write.
    virtual PosixResult<std::size_t> copyRange(const File& from, const File& to, std::size_t maxBytes) = 0;
    // lseek: moves the file's offset and returns it. ENXIO when no data (or hole) follows `offset`.
    virtual PosixResult<std::int64_t> seek(const File& file, std::int64_t offset, SeekTo from) = 0;
    // ftruncate; a file made longer gets a hole at its end.
    virtual std::error_code setSize(const File& file, std::int64_t size) = 0;

    // lstat of an entry below `dir` (the folder itself for an empty path).
    virtual PosixResult<FileStatus> status(const Directory& dir, const std::filesystem::path& relative) = 0;
    // fstat of an open descriptor.
    virtual PosixResult<FileStatus> status(const Descriptor& descriptor) = 0;
    // lstat by absolute path, for identity checks of folders outside any Directory.
    virtual PosixResult<FileStatus> statusAtPath(const std::filesystem::path& path) = 0;
    // faccessat with the effective ids (root reads everything; a read-only file system is EROFS).
    virtual std::error_code checkAccess(const Directory& dir, const std::filesystem::path& relative, Access access) = 0;

    // The names in a folder, without "." and "..", in the order the file system gives them.
    virtual PosixResult<std::vector<std::string>> listDirectory(const Directory& dir) = 0;

    virtual std::error_code createDirectory(const Directory& dir, const std::filesystem::path& relative,
                                            std::uint32_t permissions = 0777) = 0;
    virtual std::error_code createSymlink(const Directory& dir, const std::filesystem::path& relative,
                                          const std::string& target) = 0;
    virtual PosixResult<std::string> readSymlink(const Directory& dir, const std::filesystem::path& relative) = 0;
    virtual std::error_code createFifo(const Directory& dir, const std::filesystem::path& relative,
                                       std::uint32_t permissions) = 0;

    // renameat2 between two folders (which may be the same). The program renames through rename().
    virtual std::error_code renameEntry(const Directory& fromDir, const std::filesystem::path& from,
                                        const Directory& toDir, const std::filesystem::path& to, RenameMode mode) = 0;
    // unlinkat of a non-folder (a link is removed, never followed).
    virtual std::error_code removeFile(const Directory& dir, const std::filesystem::path& relative) = 0;
    // unlinkat of an empty folder.
    virtual std::error_code removeEmptyDirectory(const Directory& dir, const std::filesystem::path& relative) = 0;

    virtual std::error_code setPermissions(const Descriptor& descriptor, std::uint32_t permissions) = 0;
    virtual std::error_code setOwner(const Descriptor& descriptor, std::uint32_t owner, std::uint32_t group) = 0;
    virtual std::error_code setTimes(const Descriptor& descriptor, std::timespec accessTime,
                                     std::timespec modificationTime) = 0;
    // Permissions, owner and times of an entry without opening it or following a link (for links
    // and FIFOs). A link's permissions cannot be set (EOPNOTSUPP).
    virtual std::error_code setPermissionsAt(const Directory& dir, const std::filesystem::path& relative,
                                             std::uint32_t permissions) = 0;
    virtual std::error_code setOwnerAt(const Directory& dir, const std::filesystem::path& relative,
                                       std::uint32_t owner, std::uint32_t group) = 0;
    virtual std::error_code setTimesAt(const Directory& dir, const std::filesystem::path& relative,
                                       std::timespec accessTime, std::timespec modificationTime) = 0;

    virtual PosixResult<std::vector<std::string>> listExtendedAttributes(const Descriptor& descriptor) = 0;
    virtual PosixResult<std::string> extendedAttribute(const Descriptor& descriptor, const std::string& name) = 0;
    // Creates the attribute or replaces its value.
    virtual std::error_code setExtendedAttribute(const Descriptor& descriptor, const std::string& name,
                                                 std::string_view value) = 0;
    virtual std::error_code removeExtendedAttribute(const Descriptor& descriptor, const std::string& name) = 0;

    // fsync of one file or folder.
    virtual std::error_code syncFile(const Descriptor& descriptor) = 0;
    // Has the drive start writing what was written to the open file, without waiting for it: the
    // final sync then finds less to write. Only a hint; nothing is promised until a sync.
    virtual void startWriteBack(const Descriptor&) {}
    // syncfs: flushes the whole file system holding `descriptor`; a run calls it once, before it
    // records anything about its copies.
    virtual std::error_code syncFileSystem(const Descriptor& descriptor) = 0;
    // fstatfs, which no cache answers: ENOTCONN or ECONNABORTED once the driver of the FUSE file
    // system holding `descriptor` has ended, though its entries may still look there for a while.
    virtual std::error_code reachFileSystem(const Descriptor&) { return {}; }

    // flock(LOCK_EX | LOCK_NB): an advisory lock held until the descriptor's open file is closed.
    // EWOULDBLOCK while another open file holds it, in this process or another (on NFS, on
    // another computer too).
    virtual std::error_code lockExclusively(const Descriptor& descriptor) = 0;

    // Whether `relative` below `dir` is a folder that its drive's driver would empty by renaming it
    // (renameEmptiesFolders).
    virtual bool renameEmptiesFolder(const Directory&, const std::filesystem::path&) { return false; }

    // What the file system holding `dir` is kept on (its mount's type, its disk's rotational flag).
    virtual StorageKind storageKind(const Directory& dir) = 0;
    // The format of the file system holding `dir`, where it is one whose limits are known.
    virtual DriveFormat driveFormat(const Directory& dir) = 0;

    // --- Compositions ---

    // Whether two open files hold the same bytes, both read from where their offsets stand. A
    // read error counts as a difference.
    bool sameContent(const File& a, const File& b);

    // Writes all of `bytes`; a write that accepts nothing is EIO rather than an endless loop.
    std::error_code writeAll(const File& file, std::span<const std::byte> bytes);
    std::error_code writeAll(const File& file, std::string_view bytes);

    // The next stretch of data in [from, end) of `file`, leaving the file's offset at its start.
    // Where the file system cannot tell holes from data, all of it counts as data.
    PosixResult<DataRange> nextData(const File& file, std::int64_t from, std::int64_t end);

    // Makes `file` `size` bytes long by its size alone (a hole where the file system keeps one) and
    // moves its offset to the new end. An error growsOnlyByWriting accepts where the file system
    // makes a file longer only by writing to its end, as fusefat does.
    std::error_code growTo(const File& file, std::int64_t size);
    // EPERM or EOPNOTSUPP: a file system that refuses a longer size and a write past the end.
    static bool growsOnlyByWriting(const std::error_code& error);

    // Whether `dir.path()` still names the folder that was opened (same device and inode, not a
    // link) and its file system still answers. False once the folder was moved, removed or its
    // volume unmounted, or the driver of its file system ended.
    bool isStillAtPath(const Directory& dir);
    // ENOTCONN or ECONNABORTED: the driver of a FUSE file system ended (killed, crashed), and its
    // drive is gone for good however its mount point still looks.
    static bool meansDriverGone(const std::error_code& error);

    // mkdir -p below `dir`, each new folder made with `permissions` (less the umask). An existing
    // folder on the way is fine; a file or link there fails (ENOTDIR, EEXIST or ELOOP).
    std::error_code createDirectories(const Directory& dir, const std::filesystem::path& relative,
                                      std::uint32_t permissions = 0777);

    // Gives the open folder `copy` the permissions mirroredFolderPermissions derives from the
    // folder it mirrors, whose status is `original`: on the descriptor, never by path, and only
    // where they differ.
    std::error_code mirrorFolderMode(const FileStatus& original, const Directory& copy, const ModeRule& rule = {});

    // Like createDirectories for `relative` below `toRoot`, and opens the deepest folder. Each
    // folder made takes the mode of the folder at the same place below `fromRoot` (mirrorFolderMode),
    // owner-only where there is none; with `existingToo`, folders that were there already take it too.
    // `created`, when given, receives the folders made (relative to `toRoot`), parents first.
    PosixResult<Directory> createMirroredFolders(const Directory& fromRoot, const Directory& toRoot,
                                                 const std::filesystem::path& relative, const ModeRule& rule,
                                                 bool existingToo,
                                                 std::vector<std::filesystem::path>* created = nullptr);
    // The same where the folders below `toRoot` take other names: `toRelative`, as many as `relative` has.
    PosixResult<Directory> createMirroredFolders(const Directory& fromRoot, const std::filesystem::path& relative,
                                                 const Directory& toRoot, const std::filesystem::path& toRelative,
                                                 const ModeRule& rule, bool existingToo,
                                                 std::vector<std::filesystem::path>* created = nullptr);

    // renameEntry, but a folder whose drive would empty it by renaming it (renameEmptiesFolder) is
    // made anew at `to` and its entries moved into it one by one, sub-folders alike, then it takes
    // the old one's attributes and times and the emptied old one is removed. A failure part way
    // moves back what had moved, as far as the drive lets it, and returns the error: each entry is
    // at its old place or its new one. A new spelling of the same name, on a drive that takes both
    // for one, goes by way of a ".larktmp-" name. Exchange is always one renameEntry.
    std::error_code rename(const Directory& fromDir, const std::filesystem::path& from, const Directory& toDir,
                           const std::filesystem::path& to, RenameMode mode);

    // Removes a file, link or whole folder; links are removed, never followed. ENOENT when
    // nothing is there. Stops at the first entry that cannot be removed.
    std::error_code removeItem(const Directory& dir, const std::filesystem::path& relative);

    // Copies one item like `cp -a` to a name where nothing stands yet (EEXIST otherwise):
    //  - a file: its data (copy_file_range, else read/write; holes stay holes), owner, extended
    //    attributes (every name listxattr gives; after the owner, which would drop a capability),
    //    permissions, then access and modification times to the nanosecond;
    //  - a folder: recursively, symbolic links recreated as links, FIFOs recreated as FIFOs,
    //    sockets and devices left out; none of them is ever opened. A folder's attributes and
    //    times are set after its contents, so writing them does not change its time;
    //  - a symbolic link or FIFO: recreated.
    // Permissions follow copiedPermissions: set-user-ID and set-group-ID go where the owner
    // could not be kept. Refusals of owner, permissions or extended attributes (FAT, exFAT, names
    // outside "user.") are ignored; a failure to set times, and ENOSPC, EDQUOT or EIO setting an extended
    // attribute, are errors. Nothing is synced (the caller flushes with
    // syncFileSystem). After a failure, what was written so far stays at `to` for the caller to remove.
    std::error_code copyItem(const Directory& fromDir, const std::filesystem::path& from, const Directory& toDir,
                             const std::filesystem::path& to);
    // An entry inside a folder being copied that could not be copied: the folders it was to go
    // from and into, its name in both, its path below the item copied, its kind, and why.
    struct UncopiedEntry {
        const Directory& from;
        const Directory& into;
        const std::string& name;
        const std::filesystem::path& inner;
        FileType type;
        std::error_code error;
    };
    // Whether a folder's copy goes on without such an entry, rather than failing with its error.
    using LeaveOut = std::function<bool(const UncopiedEntry& entry)>;
    // copyItem, asking `leaveOut` about each entry inside a folder that fails. A folder's entries
    // are copied in byte order of their names.
    std::error_code copyItem(const Directory& fromDir, const std::filesystem::path& from, const Directory& toDir,
                             const std::filesystem::path& to, const LeaveOut& leaveOut);

    // The regular-file step of copyItem, from a file already open and its status: creates `to`
    // (EEXIST when anything stands there), copies `sourceStatus.size` bytes and the attributes,
    // its permissions as `rule` gives them. The file is made with those permissions where the
    // umask lets them through and the process already owns it as the source is owned, so owner
    // and permissions are set only where they are not already right. Returns the bytes copied:
    // never more than `sourceStatus.size`, so a file that grows meanwhile (or reports size 0, as
    // in /proc) is copied only as far as that size, and one that shrank comes out short (the
    // caller compares the source's status afterwards). Holes in the source stay holes in the copy.
    PosixResult<std::int64_t> copyOpenFile(const File& source, const FileStatus& sourceStatus, const Directory& toDir,
                                           const std::filesystem::path& to, const ModeRule& rule = {});

    // Carries owner, extended attributes, permissions (as `rule` gives them; a restore's rule takes
    // no owner and only some attributes) and times from one open item to another, as copyItem does. Returns only a failure to set the times or one of the
    // extended-attribute errors copyItem does not ignore.
    std::error_code copyAttributes(const Descriptor& from, const Descriptor& to, const ModeRule& rule = {});

    // Gives `to` the extended attributes of `from`: each value set where `to` lacks it or holds
    // another, and each mirrored one (isMirroredAttribute) that `from` lacks removed. `carried`, when
    // given, limits both to the names it accepts. True when anything was set or removed. Refusals
    // (names the file system or the kernel does not take) are ignored; ENOSPC, EDQUOT and EIO are errors.
    using AttributeNames = std::function<bool(std::string_view name)>;
    PosixResult<bool> copyExtendedAttributes(const Descriptor& from, const Descriptor& to,
                                             const AttributeNames& carried = {});

    // Moves an item (file or folder) to a name where nothing stands yet, never replacing:
    //  - renameat2 with RENAME_NOREPLACE; EEXIST when the target exists;
    //  - where the file system refuses the flag (EINVAL, ENOSYS: vfat, exFAT, NFS, CIFS), checks
    //    that nothing stands at the target and renames;
    //  - across file systems (EXDEV), copies under a ".larktmp-" name beside the target, compares
    //    the copy's kinds and sizes with the original, renames the copy into place, flushes the
    //    target's file system and only then removes the original. When the original cannot be
    //    removed, the copy stays and the removal's error is returned: nothing is lost.
    std::error_code moveItem(const Directory& fromDir, const std::filesystem::path& from, const Directory& toDir,
                             const std::filesystem::path& to);

    // Puts `replacement` at `target` in one step, whatever stands at `target` (file, folder, link,
    // or nothing). Files: rename(2). Where a folder is involved: RENAME_EXCHANGE, then removal of the
    // old item; where the flag is refused, the old item is renamed aside under a ".larktmp-" name,
    // the new one renamed in (the old one put back if that fails), then the old one removed.
    // Leftovers of a failed removal of the old item carry a ".larktmp-" name (or the replacement's)
    // and do not make the call fail. Both must be on one file system (EXDEV otherwise).
    std::error_code replaceItem(const Directory& targetDir, const std::filesystem::path& target,
                                const Directory& replacementDir, const std::filesystem::path& replacement);

    // Writes a whole file atomically: data into a new ".larktmp-" file beside it, synced, renamed
    // over the target, then the folder synced. A reader sees the old or the new content; a link
    // standing at the name is replaced, never written through. On failure the temporary is
    // removed and the old file stays.
    std::error_code writeFileAtomically(const Directory& dir, const std::filesystem::path& relative,
                                        std::string_view bytes);
    // The same with the content made piece by piece: `produce` hands each piece to `write` in
    // order, so a large file is never held whole. After a failed write the later pieces are
    // dropped and the failure is returned.
    using PieceWriter = std::function<void(std::string_view piece)>;
    std::error_code writeFileAtomicallyInPieces(const Directory& dir, const std::filesystem::path& relative,
                                                const std::function<void(const PieceWriter& write)>& produce);

    // Opens one of the program's own files without following a link (ELOOP) or waiting on a FIFO,
    // and only when it is a regular file: a folder gives EISDIR and any other kind (FIFO, socket,
    // device) ENXIO, without the item being opened where it was already that kind when looked at.
    PosixResult<File> openRegularFile(const Directory& dir, const std::filesystem::path& relative, OpenMode mode);
    // The same; `openedStatus`, when given, receives the status of what was opened.
    PosixResult<File> openRegularFile(const Directory& dir, const std::filesystem::path& relative, OpenMode mode,
                                      FileStatus* openedStatus);
    // Whether an error of openRegularFile says something other than a regular file stands at the name.
    static bool isNotRegularFile(const std::error_code& error);
    // Whether something other than a regular file (a link, folder, FIFO, ...) stands at the name.
    bool holdsOtherThanRegularFile(const Directory& dir, const std::filesystem::path& relative);

    // Reads a whole regular file, opened as openRegularFile does. One larger than `maxBytes` is
    // EFBIG and is not read, so a damaged or planted file cannot take all memory.
    PosixResult<std::string> readWholeFile(const Directory& dir, const std::filesystem::path& relative,
                                           std::int64_t maxBytes);

private:
    PosixResult<std::int64_t> copyFileData(const File& from, const File& to, const FileStatus& sourceStatus);
    // Copies `length` bytes from the files' offsets on; returns fewer when the source ends first.
    PosixResult<std::int64_t> copyStretch(const File& from, const File& to, std::int64_t length, bool& useRange,
                                          std::vector<std::byte>& buffer);
    std::error_code copyRegularFile(const Directory& fromDir, const std::filesystem::path& from,
                                    const Directory& toDir, const std::filesystem::path& to);
    // `inner`: the item's path below the one copyItem was asked for (empty for that one).
    std::error_code copyItemBelow(const Directory& fromDir, const std::filesystem::path& from, const Directory& toDir,
                                  const std::filesystem::path& to, const LeaveOut& leaveOut,
                                  const std::filesystem::path& inner);
    std::error_code copyFolder(const Directory& fromDir, const std::filesystem::path& from, const Directory& toDir,
                               const std::filesystem::path& to, const LeaveOut& leaveOut,
                               const std::filesystem::path& inner);
    // `ownerRight` and `permissionsRight`: the target already has them, so they are not set again.
    std::error_code copyAttributes(const Descriptor& from, const FileStatus& status, const Descriptor& to,
                                   bool ownerRight = false, bool permissionsRight = false,
                                   const ModeRule& rule = {});
    std::error_code renameWithoutReplacing(const Directory& fromDir, const std::filesystem::path& from,
                                           const Directory& toDir, const std::filesystem::path& to);
    // rename's way for a folder, entry by entry.
    std::error_code moveFolderByEntries(const Directory& fromDir, const std::filesystem::path& from,
                                        const Directory& toDir, const std::filesystem::path& to, RenameMode mode);
    // Moves `names` from one folder into the other, in order, each as moveFolderByEntries moves
    // a folder and a rename any other entry; how many moved, and the error that stopped it.
    std::size_t moveEntries(const Directory& from, const Directory& to, std::span<const std::string> names,
                            std::error_code& error);
    // Whether `to` is `from` under another letter case of its name: both in one folder, which lists
    // the name `from` but not the name `to`.
    bool isOtherSpelling(const Directory& fromDir, const std::filesystem::path& from, const Directory& toDir,
                         const std::filesystem::path& to);
    std::error_code moveAcrossFileSystems(const Directory& fromDir, const std::filesystem::path& from,
                                          const Directory& toDir, const std::filesystem::path& to);
    bool copiesAgree(const Directory& fromDir, const std::filesystem::path& from, const Directory& toDir,
                     const std::filesystem::path& to);
};

// The process-wide Linux implementation.
FileSystem& systemFileSystem();

} // namespace larkfold::platform
