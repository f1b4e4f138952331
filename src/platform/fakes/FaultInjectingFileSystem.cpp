/*
 * Wraps another FileSystem and checks rules that tests set, under one mutex, before passing each
 * call through. Faults fail the Nth call, or every call, of a kind of operation with a POSIX
 * error. Actions run just before the Nth call. Reads can end early, writes can take nothing, and
 * times can be cut to a coarser resolution. Each wrapped method first calls fault() with its
 * operation kind, which also counts the call, and reaches the inner file system only when no error
 * comes back. Several methods share one kind, so their calls count and fail together, for example
 * both removes and both syncs.
 */
#include "platform/fakes/FaultInjectingFileSystem.h"

namespace larkfold::platform {

FaultInjectingFileSystem::FaultInjectingFileSystem(FileSystem& inner) : m_inner(inner) {}

void FaultInjectingFileSystem::failNth(FileOperation operation, int n, int errorNumber)
{
    std::lock_guard lock(m_mutex);
    // The count is of calls of this kind from now on, and is at least 1: failNth(read, 3, EIO)
    // fails the third read after this and then drops the rule. An n of 0 or below counts as 1.
    m_faults.push_back({operation, n < 1 ? 1 : n, errorNumber});
}

void FaultInjectingFileSystem::failAlways(FileOperation operation, int errorNumber)
{
    std::lock_guard lock(m_mutex);
    // A count of 0 makes the rule permanent: fault() never counts it down, and returns its error
    // on every call until clearFaults.
    m_faults.push_back({operation, 0, errorNumber});
}

void FaultInjectingFileSystem::endFileEarly(int n)
{
    std::lock_guard lock(m_mutex);
    // The nth read or copyRange from now on that gets past its faults returns 0 bytes, as at end
    // of file. As in failNth, an n below 1 counts as 1.
    m_readsUntilEarlyEnd = n < 1 ? 1 : n;
}

void FaultInjectingFileSystem::acceptNoWrites()
{
    std::lock_guard lock(m_mutex);
    // From now on, each write that gets past its faults returns 0 bytes without reaching the inner
    // file system.
    m_acceptNoWrites = true;
}

void FaultInjectingFileSystem::keepTimesTo(int seconds)
{
    std::lock_guard lock(m_mutex);
    // Zero or less turns rounding off. kept() applies the rounding to times set through setTimes
    // and setTimesAt.
    m_timeResolutionSeconds = seconds;
}

std::timespec FaultInjectingFileSystem::kept(std::timespec time) const
{
    std::lock_guard lock(m_mutex);
    if (m_timeResolutionSeconds <= 0)
        return time;
    // Rounds down to a multiple of the resolution and drops the nanoseconds: with 2 seconds, 7.5 s
    // becomes 6 s.
    time_t seconds = time.tv_sec - time.tv_sec % m_timeResolutionSeconds;
    // For negative times % keeps the sign, so the step above truncated toward zero; one more step
    // gives the floor: -7 with 2 gives -6, then -8.
    if (time.tv_sec < 0 && time.tv_sec % m_timeResolutionSeconds != 0)
        seconds -= m_timeResolutionSeconds;
    return {seconds, 0};
}

void FaultInjectingFileSystem::beforeNth(FileOperation operation, int n, std::function<void()> action)
{
    std::lock_guard lock(m_mutex);
    // Counts the same way as failNth, but the action runs once, before the Nth call of that kind
    // goes on, and the rule is then dropped.
    m_actions.push_back({operation, n < 1 ? 1 : n, std::move(action)});
}

void FaultInjectingFileSystem::clearFaults()
{
    std::lock_guard lock(m_mutex);
    // Call counts and opened paths are kept, so a test can still read them after clearing.
    m_faults.clear();
    m_actions.clear();
    m_readsUntilEarlyEnd = 0;
    m_acceptNoWrites = false;
    m_timeResolutionSeconds = 0;
}

bool FaultInjectingFileSystem::endsEarly()
{
    std::lock_guard lock(m_mutex);
    // Counts down only while armed and fires once on reaching zero: after endFileEarly(2) the
    // first call gives false, the second true, and later ones false because the count stays at 0.
    return m_readsUntilEarlyEnd > 0 && --m_readsUntilEarlyEnd == 0;
}

int FaultInjectingFileSystem::callCount(FileOperation operation) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_callCounts.find(operation);
    return it == m_callCounts.end() ? 0 : it->second;
}

std::vector<std::filesystem::path> FaultInjectingFileSystem::openedPaths() const
{
    std::lock_guard lock(m_mutex);
    return m_openedPaths;
}

std::error_code FaultInjectingFileSystem::fault(FileOperation operation)
{
    // Due actions are taken out of the list before any of them runs, so each runs once even if it
    // calls back into this file system.
    std::vector<std::function<void()>> due;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_actions.begin(); it != m_actions.end();) {
            // Every matching action counts down on each call, so several may fall due together;
            // they run in list order.
            if (it->operation == operation && --it->remainingCalls == 0) {
                due.push_back(std::move(it->run));
                it = m_actions.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Outside the lock: an action may well use this file system itself.
    for (const auto& action : due)
        action();

    // The call is counted and its faults looked up only after the actions have run, so the calls
    // an action makes are counted and checked before the call that set it off.
    std::lock_guard lock(m_mutex);
    ++m_callCounts[operation];
    std::error_code error;
    for (auto it = m_faults.begin(); it != m_faults.end();) {
        if (it->operation != operation) {
            ++it;
            continue;
        }
        // When several rules match, each is checked, and the last one in list order that fires
        // decides the error.
        if (it->remainingCalls == 0) {
            error = posixError(it->errorNumber);
        } else if (--it->remainingCalls == 0) {
            error = posixError(it->errorNumber);
            it = m_faults.erase(it);
            continue;
        }
        ++it;
    }
    // An empty error_code tests false in the callers, which then pass the call on.
    return error;
}

void FaultInjectingFileSystem::recordOpen(std::filesystem::path path)
{
    std::lock_guard lock(m_mutex);
    m_openedPaths.push_back(std::move(path));
}

PosixResult<Directory> FaultInjectingFileSystem::openDirectory(const std::filesystem::path& path)
{
    // The path is recorded before the fault check, so opens that fail are listed too.
    recordOpen(path);
    if (const auto error = fault(FileOperation::open))
        return error;
    return m_inner.openDirectory(path);
}

PosixResult<Directory> FaultInjectingFileSystem::openDirectory(const Directory& dir,
                                                               const std::filesystem::path& relative)
{
    // The path recorded is the directory's path joined with the relative one, not a resolved path.
    recordOpen(dir.path() / relative);
    if (const auto error = fault(FileOperation::open))
        return error;
    return m_inner.openDirectory(dir, relative);
}

PosixResult<File> FaultInjectingFileSystem::openFile(const Directory& dir, const std::filesystem::path& relative,
                                                     OpenMode mode, std::uint32_t permissions)
{
    recordOpen(dir.path() / relative);
    if (const auto error = fault(FileOperation::open))
        return error;
    return m_inner.openFile(dir, relative, mode, permissions);
}

PosixResult<std::size_t> FaultInjectingFileSystem::read(const File& file, std::span<std::byte> buffer)
{
    if (const auto error = fault(FileOperation::read))
        return error;
    // The early end is checked only after faults, so a read that fails does not use it up.
    if (endsEarly())
        return std::size_t(0);
    return m_inner.read(file, buffer);
}

PosixResult<std::size_t> FaultInjectingFileSystem::write(const File& file, std::span<const std::byte> bytes)
{
    if (const auto error = fault(FileOperation::write))
        return error;
    {
        // A write refused this way has already been counted as a write call in fault().
        std::lock_guard lock(m_mutex);
        if (m_acceptNoWrites)
            return std::size_t(0);
    }
    return m_inner.write(file, bytes);
}

PosixResult<std::size_t> FaultInjectingFileSystem::copyRange(const File& from, const File& to, std::size_t maxBytes)
{
    // A copy is checked as a copyRange, then as a read, then as a write, so read and write faults
    // and counts also apply to copies. The first error stops the checks, and kinds not reached are
    // not counted.
    if (const auto error = fault(FileOperation::copyRange))
        return error;
    if (const auto error = fault(FileOperation::read))
        return error;
    if (const auto error = fault(FileOperation::write))
        return error;
    // Ends early like a read, but acceptNoWrites does not apply to copies.
    if (endsEarly())
        return std::size_t(0);
    return m_inner.copyRange(from, to, maxBytes);
}

PosixResult<std::int64_t> FaultInjectingFileSystem::seek(const File& file, std::int64_t offset, SeekTo from)
{
    if (const auto error = fault(FileOperation::seek))
        return error;
    return m_inner.seek(file, offset, from);
}

std::error_code FaultInjectingFileSystem::setSize(const File& file, std::int64_t size)
{
    if (const auto error = fault(FileOperation::setSize))
        return error;
    return m_inner.setSize(file, size);
}

PosixResult<FileStatus> FaultInjectingFileSystem::status(const Directory& dir, const std::filesystem::path& relative)
{
    if (const auto error = fault(FileOperation::status))
        return error;
    return m_inner.status(dir, relative);
}

PosixResult<FileStatus> FaultInjectingFileSystem::status(const Descriptor& descriptor)
{
    if (const auto error = fault(FileOperation::status))
        return error;
    return m_inner.status(descriptor);
}

PosixResult<FileStatus> FaultInjectingFileSystem::statusAtPath(const std::filesystem::path& path)
{
    if (const auto error = fault(FileOperation::status))
        return error;
    return m_inner.statusAtPath(path);
}

std::error_code FaultInjectingFileSystem::checkAccess(const Directory& dir, const std::filesystem::path& relative,
                                                      Access access)
{
    if (const auto error = fault(FileOperation::access))
        return error;
    return m_inner.checkAccess(dir, relative, access);
}

PosixResult<std::vector<std::string>> FaultInjectingFileSystem::listDirectory(const Directory& dir)
{
    if (const auto error = fault(FileOperation::list))
        return error;
    return m_inner.listDirectory(dir);
}

std::error_code FaultInjectingFileSystem::createDirectory(const Directory& dir, const std::filesystem::path& relative,
                                                          std::uint32_t permissions)
{
    if (const auto error = fault(FileOperation::createDirectory))
        return error;
    return m_inner.createDirectory(dir, relative, permissions);
}

std::error_code FaultInjectingFileSystem::createSymlink(const Directory& dir, const std::filesystem::path& relative,
                                                        const std::string& target)
{
    // Symlinks and FIFOs share the createSpecial kind, so their calls count and fail together.
    if (const auto error = fault(FileOperation::createSpecial))
        return error;
    return m_inner.createSymlink(dir, relative, target);
}

PosixResult<std::string> FaultInjectingFileSystem::readSymlink(const Directory& dir,
                                                               const std::filesystem::path& relative)
{
    if (const auto error = fault(FileOperation::readLink))
        return error;
    return m_inner.readSymlink(dir, relative);
}

std::error_code FaultInjectingFileSystem::createFifo(const Directory& dir, const std::filesystem::path& relative,
                                                     std::uint32_t permissions)
{
    if (const auto error = fault(FileOperation::createSpecial))
        return error;
    return m_inner.createFifo(dir, relative, permissions);
}

std::error_code FaultInjectingFileSystem::renameEntry(const Directory& fromDir, const std::filesystem::path& from,
                                                      const Directory& toDir, const std::filesystem::path& to,
                                                      RenameMode mode)
{
    // Each rename mode has its own operation kind, so a test can fail only, say, the renames that
    // must not replace. Any mode other than replace and noReplace counts as an exchange.
    const FileOperation operation = mode == RenameMode::replace     ? FileOperation::rename
                                  : mode == RenameMode::noReplace ? FileOperation::renameNoReplace
                                                                  : FileOperation::renameExchange;
    if (const auto error = fault(operation))
        return error;
    return m_inner.renameEntry(fromDir, from, toDir, to, mode);
}

std::error_code FaultInjectingFileSystem::removeFile(const Directory& dir, const std::filesystem::path& relative)
{
    if (const auto error = fault(FileOperation::remove))
        return error;
    return m_inner.removeFile(dir, relative);
}

std::error_code FaultInjectingFileSystem::removeEmptyDirectory(const Directory& dir,
                                                               const std::filesystem::path& relative)
{
    if (const auto error = fault(FileOperation::remove))
        return error;
    return m_inner.removeEmptyDirectory(dir, relative);
}

std::error_code FaultInjectingFileSystem::setPermissions(const Descriptor& descriptor, std::uint32_t permissions)
{
    if (const auto error = fault(FileOperation::setPermissions))
        return error;
    return m_inner.setPermissions(descriptor, permissions);
}

std::error_code FaultInjectingFileSystem::setOwner(const Descriptor& descriptor, std::uint32_t owner,
                                                   std::uint32_t group)
{
    if (const auto error = fault(FileOperation::setOwner))
        return error;
    return m_inner.setOwner(descriptor, owner, group);
}

std::error_code FaultInjectingFileSystem::setTimes(const Descriptor& descriptor, std::timespec accessTime,
                                                   std::timespec modificationTime)
{
    if (const auto error = fault(FileOperation::setTimes))
        return error;
    // Both times are rounded by kept() first, so with keepTimesTo(2) a time of 7.5 s reaches the
    // inner file system as 6 s.
    return m_inner.setTimes(descriptor, kept(accessTime), kept(modificationTime));
}

std::error_code FaultInjectingFileSystem::setPermissionsAt(const Directory& dir,
                                                           const std::filesystem::path& relative,
                                                           std::uint32_t permissions)
{
    if (const auto error = fault(FileOperation::setPermissions))
        return error;
    return m_inner.setPermissionsAt(dir, relative, permissions);
}

std::error_code FaultInjectingFileSystem::setOwnerAt(const Directory& dir, const std::filesystem::path& relative,
                                                     std::uint32_t owner, std::uint32_t group)
{
    if (const auto error = fault(FileOperation::setOwner))
        return error;
    return m_inner.setOwnerAt(dir, relative, owner, group);
}

std::error_code FaultInjectingFileSystem::setTimesAt(const Directory& dir, const std::filesystem::path& relative,
                                                     std::timespec accessTime, std::timespec modificationTime)
{
    if (const auto error = fault(FileOperation::setTimes))
        return error;
    return m_inner.setTimesAt(dir, relative, kept(accessTime), kept(modificationTime));
}

PosixResult<std::vector<std::string>> FaultInjectingFileSystem::listExtendedAttributes(const Descriptor& descriptor)
{
    if (const auto error = fault(FileOperation::readAttributes))
        return error;
    return m_inner.listExtendedAttributes(descriptor);
}

PosixResult<std::string> FaultInjectingFileSystem::extendedAttribute(const Descriptor& descriptor,
                                                                     const std::string& name)
{
    if (const auto error = fault(FileOperation::readAttributes))
        return error;
    return m_inner.extendedAttribute(descriptor, name);
}

std::error_code FaultInjectingFileSystem::setExtendedAttribute(const Descriptor& descriptor, const std::string& name,
                                                               std::string_view value)
{
    if (const auto error = fault(FileOperation::writeAttributes))
        return error;
    return m_inner.setExtendedAttribute(descriptor, name, value);
}

std::error_code FaultInjectingFileSystem::removeExtendedAttribute(const Descriptor& descriptor, const std::string& name)
{
    if (const auto error = fault(FileOperation::writeAttributes))
        return error;
    return m_inner.removeExtendedAttribute(descriptor, name);
}

std::error_code FaultInjectingFileSystem::syncFile(const Descriptor& descriptor)
{
    if (const auto error = fault(FileOperation::sync))
        return error;
    return m_inner.syncFile(descriptor);
}

std::error_code FaultInjectingFileSystem::syncFileSystem(const Descriptor& descriptor)
{
    if (const auto error = fault(FileOperation::sync))
        return error;
    return m_inner.syncFileSystem(descriptor);
}

std::error_code FaultInjectingFileSystem::lockExclusively(const Descriptor& descriptor)
{
    if (const auto error = fault(FileOperation::lock))
        return error;
    return m_inner.lockExclusively(descriptor);
}

StorageKind FaultInjectingFileSystem::storageKind(const Directory&)
{
    // Never asks the inner file system and never faults: every directory reports unknown storage.
    return StorageKind::unknown;
}

} // namespace larkfold::platform
