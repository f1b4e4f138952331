#include "copy/RunMarkers.h"

#include "copy/Archiver.h"
#include "copy/CopyErrors.h"
#include "copy/FileNames.h"
#include "copy/Operation.h"
#include "platform/Json.h"
#include "platform/TreeWalker.h"
#include "store/BackupProfile.h"

namespace larkfold {

namespace fs = std::filesystem;

bool RunMarkers::writeCheckpoint(const platform::Directory& backup, const QDateTime& startTime) const
{
    const std::string name(kCheckpointFileName);
    // Written over nothing but a file of its own kind: a link or a FIFO there is not ours to replace.
    if (m_fileSystem.holdsOtherThanRegularFile(backup, name))
        return false;
    const platform::Json checkpoint{{"phase", "copying"}, {"startTime", platform::encodeDate(startTime)}};
    return !m_fileSystem.writeFileAtomically(backup, name, platform::encodeJsonCompact(checkpoint));
}

void RunMarkers::removeCheckpoint(const platform::Directory& backup) const
{
    // Only a file of its kind: a folder that took its place is left with all it holds, a link or FIFO as it is.
    const std::string name(kCheckpointFileName);
    if (!m_fileSystem.holdsOtherThanRegularFile(backup, name))
        m_fileSystem.removeFile(backup, name);
}

void RunMarkers::unlock(BackupFolder folder) const
{
    // The lock is released as `folder` goes, once its file is gone.
    const std::string name(kLockFileName);
    if (!m_fileSystem.holdsOtherThanRegularFile(folder.directory(), name))
        m_fileSystem.removeFile(folder.directory(), name);
}

std::optional<FileOperationError> RunMarkers::lock(const platform::Directory& folder, const fs::path& trash,
                                                   platform::File& held, std::vector<std::string>& setAside) const
{
    using platform::OpenMode;
    const std::string name(kLockFileName);
    const fs::path url = folder.path() / name;
    // Opened for writing where it may be: on NFS an exclusive lock needs it. Another account's
    // lock file it may only read still locks locally.
    const auto openExisting = [&] {
        auto file = m_fileSystem.openRegularFile(folder, name, OpenMode::append);
        if (!file && file.error() == std::errc::permission_denied)
            file = m_fileSystem.openRegularFile(folder, name, OpenMode::read);
        return file;
    };
    const auto open = [&] {
        auto file = openExisting();
        // Readable by all (as the umask allows), so a run of another account sharing the folder can lock it too.
        if (!file && file.error() == std::errc::no_such_file_or_directory)
            file = m_fileSystem.openRegularFile(folder, name, OpenMode::createNew);
        // Another run made it meanwhile.
        if (!file && file.error() == std::errc::file_exists)
            file = openExisting();
        return file;
    };
    auto file = open();
    if (!file && platform::FileSystem::isNotRegularFile(file.error())) {
        if (!Archiver(m_fileSystem, m_wallClock).setAsideInTrash(folder, name, trash))
            return copyError(copyerror::kLockFileNotOurs, url, Operation::lockBackupFolder);
        setAside.push_back(name);
        file = open();
    }
    if (!file)
        return FileOperationError::posix(file.error().value(), url, Operation::lockBackupFolder);
    const std::error_code error = m_fileSystem.lockExclusively(*file);
    if (error == std::errc::operation_would_block)
        return copyError(copyerror::kBackupFolderBusy, folder.path(), Operation::lockBackupFolder);
    // A file system that keeps no locks (some network shares): the run cannot be guarded there.
    if (error)
        return std::nullopt;
    held = std::move(*file);
    return std::nullopt;
}

void RunMarkers::removeStaleTemporaryItems(const platform::Directory& backupFolder,
                                           const platform::CancelToken& cancel) const
{
    std::vector<std::string> stale;
    platform::WalkOptions options;
    options.cancel = cancel;
    platform::TreeWalker::walk(backupFolder, [&](const platform::TreeEntry& entry) {
        if (hasTemporaryOrResumeName(entry.name())) {
            stale.emplace_back(entry.relativePath());
            return false;
        }
        return entry.type() == platform::EntryType::directory;
    }, options);
    // Relative to the folder, so no link that appeared on the way since the walk is followed.
    for (const std::string& relativePath : stale)
        m_fileSystem.removeItem(backupFolder, relativePath);
}

} // namespace larkfold
