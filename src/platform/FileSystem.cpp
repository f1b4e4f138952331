/*
 * Builds careful reads and writes from the FileSystem's single calls: opening a name only when it
 * holds a regular file, writing until every byte is taken, checking that an open folder still
 * stands at its path, and reading a whole file under a size bound.
 */
#include "platform/FileSystem.h"

#include "platform/FileSystemShared.h"

#include <array>
#include <string>

namespace larkfold::platform {

namespace {

constexpr std::size_t kReadBufferBytes = 64 * 1024;

// What openRegularFile answers for an item of `type`; none for a regular file.
std::error_code notRegularFileError(FileType type)
{
    // The errors here are the three isNotRegularFile recognises.
    switch (type) {
    case FileType::regular: return {};
    case FileType::symlink: return posixError(ELOOP);
    case FileType::directory: return posixError(EISDIR);
    default: return posixError(ENXIO);
    }
}

} // namespace

PosixResult<File> FileSystem::openFileForReading(const Directory& dir, const std::filesystem::path& relative,
                                                 FileStatus& opened)
{
    auto file = openFile(dir, relative, OpenMode::read);
    if (!file)
        return file.error();
    // The status comes from the descriptor, not the name, so it describes the item actually
    // opened.
    const auto status = this->status(*file);
    if (!status)
        return status.error();
    opened = *status;
    return file;
}

std::error_code FileSystem::writeAll(const File& file, std::span<const std::byte> bytes)
{
    while (!bytes.empty()) {
        auto written = write(file, bytes);
        if (!written)
            return written.error();
        // A write that takes nothing would otherwise loop forever.
        if (*written == 0)
            return posixError(EIO);
        bytes = bytes.subspan(*written);
    }
    return {};
}

std::error_code FileSystem::writeAll(const File& file, std::string_view bytes)
{
    return writeAll(file, std::as_bytes(std::span(bytes.data(), bytes.size())));
}

bool FileSystem::isStillAtPath(const Directory& dir)
{
    const auto now = statusAtPath(dir.path());
    // Device and inode must match what was opened, so another folder put at the same path fails;
    // the last check asks the file system itself, which catches a FUSE driver that ended while its
    // entries still look present.
    return now && now->isDirectory() && now->device == dir.device() && now->inode == dir.inode()
        && !meansDriverGone(reachFileSystem(dir));
}

bool FileSystem::meansDriverGone(const std::error_code& error)
{
    return hasErrno(error, ENOTCONN) || hasErrno(error, ECONNABORTED);
}

PosixResult<File> FileSystem::openRegularFile(const Directory& dir, const std::filesystem::path& relative,
                                              OpenMode mode)
{
    return openRegularFile(dir, relative, mode, nullptr);
}

PosixResult<File> FileSystem::openRegularFile(const Directory& dir, const std::filesystem::path& relative,
                                              OpenMode mode, FileStatus* openedStatus)
{
    // Looked at first, so a device is never opened (opening some has effects of its own).
    if (const auto there = status(dir, relative)) {
        if (const std::error_code error = notRegularFileError(there->type))
            return error;
    } else if (mode != OpenMode::createNew) {
        return there.error();
    }
    auto file = openFile(dir, relative, mode);
    if (!file)
        return file.error();
    // It may have been swapped since it was looked at: what counts is what was opened.
    const auto opened = status(*file);
    if (!opened)
        return opened.error();
    // Checked again on what was opened, since the entry may have been swapped between the look and
    // the open.
    if (const std::error_code error = notRegularFileError(opened->type))
        return error;
    if (openedStatus)
        *openedStatus = *opened;
    return file;
}

bool FileSystem::isNotRegularFile(const std::error_code& error)
{
    return hasErrno(error, ELOOP) || hasErrno(error, EISDIR) || hasErrno(error, ENXIO);
}

bool FileSystem::holdsOtherThanRegularFile(const Directory& dir, const std::filesystem::path& relative)
{
    const auto there = status(dir, relative);
    return there && !there->isRegular();
}

PosixResult<std::string> FileSystem::readWholeFile(const Directory& dir, const std::filesystem::path& relative,
                                                   std::int64_t maxBytes)
{
    FileStatus opened;
    auto file = openRegularFile(dir, relative, OpenMode::read, &opened);
    if (!file)
        return file.error();
    // Decided from the opened size before anything is read: a 2 MiB file under a 1 MiB bound is
    // EFBIG at once.
    if (opened.size > maxBytes)
        return posixError(EFBIG);
    std::string bytes;
    bytes.reserve(std::size_t(opened.size));
    std::array<std::byte, kReadBufferBytes> buffer;
    for (;;) {
        const auto n = read(*file, buffer);
        if (!n)
            return n.error();
        if (*n == 0)
            return bytes;
        // It grew while being read.
        if (std::int64_t(bytes.size() + *n) > maxBytes)
            return posixError(EFBIG);
        bytes.append(reinterpret_cast<const char*>(buffer.data()), *n);
    }
}

} // namespace larkfold::platform
