#include "platform/FileSystem.h"

#include "platform/FileSystemShared.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace larkfold::platform {

namespace {

// copy_file_range is asked for large ranges: the kernel copies in its own steps.
constexpr std::size_t kCopyRangeBytes = std::size_t(1) << 30;
constexpr std::size_t kFallbackBufferBytes = std::size_t(1) << 20;
constexpr std::size_t kCompareChunkBytes = 256 * 1024;

} // namespace

bool isLeftOutOfFolderCopies(FileType type)
{
    return type == FileType::socket || type == FileType::characterDevice || type == FileType::blockDevice
        || type == FileType::unknown;
}

bool FileSystem::sameContent(const File& a, const File& b)
{
    std::vector<std::byte> left(kCompareChunkBytes), right(kCompareChunkBytes);
    for (;;) {
        const auto got = read(a, left);
        if (!got)
            return false;
        // The second may hand out its bytes in smaller reads: fill the same length.
        std::size_t filled = 0;
        while (filled < *got) {
            const auto more = read(b, std::span(right).subspan(filled, *got - filled));
            if (!more || *more == 0)
                return false;
            filled += *more;
        }
        if (*got == 0) {
            std::byte extra[1];
            const auto rest = read(b, extra);
            return rest && *rest == 0;
        }
        if (!std::equal(left.begin(), left.begin() + std::ptrdiff_t(*got), right.begin()))
            return false;
    }
}

std::error_code FileSystem::copyItem(const Directory& fromDir, const std::filesystem::path& from,
                                     const Directory& toDir, const std::filesystem::path& to)
{
    return copyItemBelow(fromDir, from, toDir, to, {}, {});
}

std::error_code FileSystem::copyItem(const Directory& fromDir, const std::filesystem::path& from,
                                     const Directory& toDir, const std::filesystem::path& to, const LeaveOut& leaveOut)
{
    return copyItemBelow(fromDir, from, toDir, to, leaveOut, {});
}

std::error_code FileSystem::copyItemBelow(const Directory& fromDir, const std::filesystem::path& from,
                                          const Directory& toDir, const std::filesystem::path& to,
                                          const LeaveOut& leaveOut, const std::filesystem::path& inner)
{
    const auto item = status(fromDir, from);
    if (!item)
        return item.error();
    switch (item->type) {
    case FileType::regular:
        return copyRegularFile(fromDir, from, toDir, to);
    case FileType::directory:
        return copyFolder(fromDir, from, toDir, to, leaveOut, inner);
    case FileType::symlink: {
        const auto target = readSymlink(fromDir, from);
        if (!target)
            return target.error();
        if (const auto error = createSymlink(toDir, to, *target))
            return error;
        // A link's owner and times matter to nobody reading the backup; refusals are ignored.
        setOwnerAt(toDir, to, item->owner, item->group);
        setTimesAt(toDir, to, item->accessTime, item->modificationTime);
        return {};
    }
    case FileType::fifo: {
        if (const auto error = createFifo(toDir, to, 0600))
            return error;
        const bool ownerKept = !setOwnerAt(toDir, to, item->owner, item->group);
        setPermissionsAt(toDir, to, copiedPermissions(item->permissions, ownerKept));
        setTimesAt(toDir, to, item->accessTime, item->modificationTime);
        return {};
    }
    default:
        // Sockets and devices are never opened or recreated.
        return posixError(ENOTSUP);
    }
}

std::error_code FileSystem::copyRegularFile(const Directory& fromDir, const std::filesystem::path& from,
                                            const Directory& toDir, const std::filesystem::path& to)
{
    auto source = openFile(fromDir, from, OpenMode::read);
    if (!source)
        return source.error();
    const auto sourceStatus = status(*source);
    if (!sourceStatus)
        return sourceStatus.error();
    // Something else took the file's place since it was looked at: worth one more try.
    if (!sourceStatus->isRegular())
        return posixError(EAGAIN);
    const auto copied = copyOpenFile(*source, *sourceStatus, toDir, to);
    return copied ? std::error_code() : copied.error();
}

PosixResult<std::int64_t> FileSystem::copyOpenFile(const File& source, const FileStatus& sourceStatus,
                                                   const Directory& toDir, const std::filesystem::path& to,
                                                   const ModeRule& rule)
{
    // A file this process makes is its own, in its own group unless the folder hands down its group.
    // Read once: the program never changes its ids.
    static const std::uint32_t processOwner = ::geteuid();
    static const std::uint32_t processGroup = ::getegid();
    const bool ownerRight = sourceStatus.owner == processOwner && sourceStatus.group == processGroup
                         && !toDir.givesItsGroup();
    const std::uint32_t permissions = copiedPermissions(sourceStatus.permissions, ownerRight, rule);
    // Only then may the data be written under its final permissions: anyone those let read it
    // may read the finished copy too. Otherwise owner-only until the attributes come last.
    // A restore's permissions depend on the drive's ACL too: set once the attributes are.
    const bool permissionsRight = !rule.fromUntrustedDrive && ownerRight && (permissions & ~std::uint32_t(0777)) == 0
                               && (permissions & rule.userUmask.value_or(processUmask())) == 0;
    auto target = openFile(toDir, to, OpenMode::createNew, permissionsRight ? permissions : 0600);
    if (!target)
        return target.error();
    const auto copied = copyFileData(source, *target, sourceStatus);
    if (!copied)
        return copied.error();
    if (const auto error = copyAttributes(source, sourceStatus, *target, ownerRight, permissionsRight, rule))
        return error;
    startWriteBack(*target);
    return *copied;
}

std::error_code FileSystem::copyFolder(const Directory& fromDir, const std::filesystem::path& from,
                                       const Directory& toDir, const std::filesystem::path& to,
                                       const LeaveOut& leaveOut, const std::filesystem::path& inner)
{
    auto source = openDirectory(fromDir, from);
    if (!source)
        return source.error();
    const auto sourceStatus = status(*source);
    if (!sourceStatus)
        return sourceStatus.error();
    // Owner-only until the contents are in, so a read-only source folder can still be filled.
    if (const auto error = createDirectory(toDir, to, 0700))
        return error;
    auto target = openDirectory(toDir, to);
    if (!target)
        return target.error();
    auto names = listDirectory(*source);
    if (!names)
        return names.error();
    // The same order at every copy: of two names a drive takes for one, the same is made first.
    std::sort(names->begin(), names->end());
    for (const auto& name : *names) {
        const auto entry = status(*source, name);
        if (!entry)
            return entry.error();
        if (isLeftOutOfFolderCopies(entry->type))
            continue;
        const std::filesystem::path entryInner = inner / name;
        if (const auto error = copyItemBelow(*source, name, *target, name, leaveOut, entryInner)) {
            if (!leaveOut || !leaveOut({*source, *target, name, entryInner, entry->type, error}))
                return error;
        }
    }
    // Last, because creating the contents changed the folder's modification time.
    return copyAttributes(*source, *sourceStatus, *target);
}

PosixResult<std::int64_t> FileSystem::copyFileData(const File& from, const File& to, const FileStatus& sourceStatus)
{
    // Exactly the size looked at: a file that grows while it is read (a log, /proc) would otherwise
    // be copied without bound.
    const std::int64_t size = sourceStatus.size;
    // Fewer blocks than bytes: the file has holes, which stay holes in the copy. Asked only then,
    // as cp does, so an ordinary file costs no extra calls.
    bool sparse = sourceStatus.allocatedBytes < size;
    bool useRange = true;
    std::vector<std::byte> buffer;
    std::int64_t copied = 0;
    while (copied < size) {
        std::int64_t length = size - copied;
        if (sparse) {
            const auto data = nextData(from, copied, size);
            if (!data)
                return data.error();
            if (data->begin > copied) {
                if (const auto error = growTo(to, data->begin)) {
                    if (!growsOnlyByWriting(error))
                        return error;
                    // The rest is copied as it reads, holes as zeros.
                    sparse = false;
                    if (const auto back = seek(from, copied, SeekTo::start); !back)
                        return back.error();
                    continue;
                }
                copied = data->begin;
            }
            length = data->end - copied;
            if (length <= 0)
                break;
        }
        const auto n = copyStretch(from, to, length, useRange, buffer);
        if (!n)
            return n.error();
        copied += *n;
        if (*n < length)
            return copied; // the source ended early
    }
    return copied;
}

PosixResult<std::int64_t> FileSystem::copyStretch(const File& from, const File& to, std::int64_t length,
                                                  bool& useRange, std::vector<std::byte>& buffer)
{
    std::int64_t copied = 0;
    while (copied < length) {
        const std::int64_t left = length - copied;
        if (useRange) {
            const auto n = copyRange(from, to, std::size_t(std::min<std::int64_t>(left, std::int64_t(kCopyRangeBytes))));
            if (!n) {
                const auto error = n.error();
                if (!hasErrno(error, EXDEV) && !hasErrno(error, EINVAL) && !hasErrno(error, ENOSYS)
                    && !hasErrno(error, EOPNOTSUPP))
                    return error;
                // read/write continue from the offsets copy_file_range left.
                useRange = false;
                continue;
            }
            if (*n == 0) {
                // Some file systems (procfs-like, some FUSE) report an empty range instead of refusing.
                if (copied == 0) {
                    useRange = false;
                    continue;
                }
                return copied;
            }
            copied += std::int64_t(*n);
            continue;
        }
        if (buffer.empty())
            buffer.resize(kFallbackBufferBytes);
        const auto n = read(from, std::span(buffer.data(), std::size_t(std::min<std::int64_t>(left, std::int64_t(buffer.size())))));
        if (!n)
            return n.error();
        if (*n == 0)
            return copied;
        if (const auto error = writeAll(to, std::span<const std::byte>(buffer.data(), *n)))
            return error;
        copied += std::int64_t(*n);
    }
    return copied;
}

std::error_code FileSystem::growTo(const File& file, std::int64_t size)
{
    if (const std::error_code error = setSize(file, size))
        return error;
    const auto moved = seek(file, size, SeekTo::start);
    return moved ? std::error_code() : moved.error();
}

bool FileSystem::growsOnlyByWriting(const std::error_code& error)
{
    return hasErrno(error, EPERM) || hasErrno(error, EOPNOTSUPP);
}

PosixResult<DataRange> FileSystem::nextData(const File& file, std::int64_t from, std::int64_t end)
{
    const auto begin = seek(file, from, SeekTo::data);
    if (!begin) {
        // Nothing but a hole up to the end of the file.
        if (hasErrno(begin.error(), ENXIO))
            return DataRange{end, end};
        // The file system cannot tell: all of it is data.
        if (hasErrno(begin.error(), EINVAL) || hasErrno(begin.error(), EOPNOTSUPP)) {
            if (const auto at = seek(file, from, SeekTo::start); !at)
                return at.error();
            return DataRange{from, end};
        }
        return begin.error();
    }
    if (*begin >= end)
        return DataRange{end, end};
    const auto hole = seek(file, *begin, SeekTo::hole);
    if (!hole)
        return hole.error();
    if (const auto at = seek(file, *begin, SeekTo::start); !at)
        return at.error();
    return DataRange{*begin, std::min(*hole, end)};
}

} // namespace larkfold::platform
