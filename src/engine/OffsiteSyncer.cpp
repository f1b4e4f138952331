/*
 * Mirrors a backup folder into an offsite target, adding and replacing files but never deleting.
 * The open-path overload of sync forwards to the open-directory one, which opens or makes the
 * target, lists the backup's regular files and sums what needs copying to check free space. It
 * then handles the files in listing order: checking cancel, rechecking both folders every 25
 * files, throttling, reporting progress, skipping names that reach an already-claimed offsite
 * file, and copying changed files through copyFile's retrying temporary-name copy. Every problem
 * becomes an error in the result, and nothing is kept between calls.
 */
#include "engine/OffsiteSyncer.h"

#include "copy/BandwidthThrottle.h"
#include "copy/CopyErrors.h"
#include "copy/FileNames.h"
#include "platform/TreeWalker.h"
#include "store/BackupProfile.h"

#include <QUuid>

#include <cerrno>
#include <chrono>
#include <set>
#include <utility>

namespace larkfold {

namespace fs = std::filesystem;
using platform::Directory;
using platform::FileStatus;
using platform::PosixResult;

namespace {

// The copy must leave this much free: 100 MB to copy needs about 600 MB available.
constexpr std::int64_t kSpaceMarginBytes = 500LL * 1024 * 1024;
constexpr std::int64_t kBytesPerMegabyte = 1024 * 1024;
// Times up to 2 s apart either way count as equal; exactly 2 s apart is still equal.
constexpr std::int64_t kSameTimeToleranceNanoseconds = 2'000'000'000;
// The wait grows with the attempt: 500 ms before the second attempt, 1000 ms before the third.
constexpr auto kRetryStep = std::chrono::milliseconds(500);
// Both folders are rechecked before files 25, 50, 75 and so on, never before the first file.
constexpr std::size_t kReachabilityInterval = 25;

constexpr CopyErrorText kOffsiteFolderLost{2001,
                                           "Offsite folder became unavailable mid-sync — pausing offsite copy."};
constexpr int kSizeMismatchCode = 2010;
constexpr int kNotEnoughSpaceCode = 2020;
constexpr CopyErrorText kOffsiteNameTaken{
    2030, "Another file of the backup already lands at this name in the offsite folder — left out so that file's "
          "copy is not overwritten."};

// The target path without a trailing "/", so that its last component is the folder's own name.
fs::path withoutTrailingSeparator(const fs::path& path)
{
    // lexically_normal keeps a trailing "/" as an empty filename, so "a/b/" becomes "a/b" through
    // parent_path.
    fs::path normal = path.lexically_normal();
    return normal.has_filename() ? normal : normal.parent_path();
}

// Opens the offsite target, first making the folders between it and the chosen offsite folder.
// The offsite folder itself must exist and not be a link (links above it, a cloud folder reached
// through one, are followed): with its drive or mount gone, making it would put the whole backup
// on the system disk below the empty mount point. Nothing on the way down is followed.
PosixResult<Directory> openOrCreateTarget(platform::FileSystem& fileSystem, const fs::path& offsiteFolder,
                                          const fs::path& target)
{
    auto chosen = fileSystem.openDirectory(offsiteFolder);
    if (!chosen)
        return chosen.error();
    // For offsite "/Cloud/" and target "/Cloud/Lark/Docs" this gives "Lark/Docs"; it is empty when
    // the paths share no root.
    const fs::path inside = target.lexically_relative(withoutTrailingSeparator(offsiteFolder));
    // A target outside the offsite folder is refused rather than made somewhere else.
    if (inside.empty() || *inside.begin() == "..")
        return platform::posixError(EINVAL);
    // The target is the chosen folder itself, so nothing is made.
    if (inside == ".")
        return chosen;
    // The folders are made relative to the opened handle, not by path, so a link swapped in at the
    // chosen folder's path is not followed.
    if (const auto error = fileSystem.createDirectories(*chosen, inside))
        return error;
    return fileSystem.openDirectory(*chosen, inside);
}

std::int64_t nanoseconds(const std::timespec& time)
{
    // Example: 1 s and 500,000,000 ns give 1,500,000,000.
    return std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Size and modification time decide; contents are never compared. A copy newer than its source
// is replaced too.
bool needsCopy(const PosixResult<FileStatus>& source, const PosixResult<FileStatus>& target)
{
    // A missing source, a missing target, or a target that is not a regular file all mean a copy
    // attempt, and copyFile then reports why it fails.
    if (!source || !target || !target->isRegular())
        return true;
    if (source->size != target->size)
        return true;
    // Example: source at 10.0 s and copy at 7.5 s are 2.5e9 ns apart, above the tolerance, so the
    // file is copied.
    const std::int64_t apart = nanoseconds(source->modificationTime) - nanoseconds(target->modificationTime);
    return apart > kSameTimeToleranceNanoseconds || apart < -kSameTimeToleranceNanoseconds;
}

using Identity = std::pair<std::uint64_t, std::uint64_t>;

// Device and inode identify the file whatever name reached it.
Identity identityOf(const FileStatus& status)
{
    return {status.device, status.inode};
}

std::string temporaryName()
{
    // A fresh UUID each call, so no two attempts share a temporary name.
    return std::string(kTemporaryNamePrefix)
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

QString displayName(const std::string& relativePath)
{
    // "a/b/c.txt" shows as "c.txt"; a name without a slash shows whole.
    const auto slash = relativePath.rfind('/');
    return QString::fromUtf8(slash == std::string::npos ? relativePath : relativePath.substr(slash + 1));
}

QString megabytes(std::int64_t bytes)
{
    // Integer division rounds down: 1.5 MiB shows as "1".
    return QString::number(bytes / kBytesPerMegabyte);
}

} // namespace

// Bytes stay 0 when error is set.
struct OffsiteSyncer::CopyOutcome {
    std::int64_t bytes = 0;
    std::optional<UnderlyingError> error;
};

OffsiteSyncer::OffsiteSyncer(platform::FileSystem& fileSystem, const platform::VolumeInfo& volumes,
                             platform::ContinuousClock& clock, BandwidthThrottle throttle)
    : m_fileSystem(fileSystem)
    , m_volumes(volumes)
    , m_clock(clock)
    , m_throttle(std::move(throttle))
{
}

OffsiteSyncResult OffsiteSyncer::sync(const fs::path& backupFolder, const fs::path& offsiteFolder,
                                      const fs::path& offsiteTarget, const ExclusionFilter& filter,
                                      const ProgressCallback& progress, const platform::CancelToken& cancel) const
{
    // A backup folder that is absent is not an error; one that exists but will not open is.
    if (!m_fileSystem.statusAtPath(backupFolder))
        return OffsiteSyncResult{};
    const auto backup = m_fileSystem.openDirectory(backupFolder);
    if (!backup) {
        OffsiteSyncResult result;
        result.errors.push_back(FileOperationError::posix(backup.error().value(), backupFolder, Operation::offsiteCopy));
        return result;
    }
    return sync(*backup, offsiteFolder, offsiteTarget, filter, progress, cancel);
}

OffsiteSyncResult OffsiteSyncer::sync(const Directory& backup, const fs::path& offsiteFolder,
                                      const fs::path& offsiteTarget, const ExclusionFilter& filter,
                                      const ProgressCallback& progress, const platform::CancelToken& cancel) const
{
    const auto start = std::chrono::steady_clock::now();
    OffsiteSyncResult result;
    // Every return of the sync below goes through this, so the duration is always filled in.
    const auto finish = [&] {
        result.duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return std::move(result);
    };
    const fs::path& backupFolder = backup.path();

    const fs::path target = withoutTrailingSeparator(offsiteTarget);
    const auto offsite = openOrCreateTarget(m_fileSystem, offsiteFolder, target);
    if (!offsite) {
        result.errors.push_back(
            FileOperationError::posix(offsite.error().value(), offsiteTarget, Operation::createOffsiteDirectory));
        // Any failure to open or make the target, including EINVAL for a target outside the
        // offsite folder, is treated as folder loss.
        result.abortedDueToFolderLoss = true;
        return finish();
    }

    // Listing errors are kept, and the files that could be listed are still synced.
    const std::vector<std::string> files = enumerateFiles(backup, filter, result.errors);

    std::int64_t bytesToCopy = 0;
    for (const std::string& relative : files) {
        const auto source = m_fileSystem.status(backup, relative);
        // needsCopy is true for a missing source, so the source is tested again to skip files that
        // cannot be sized.
        if (needsCopy(source, m_fileSystem.status(*offsite, relative)) && source)
            bytesToCopy += source->size;
    }
    // The space check runs only when something is to be copied, and is skipped when the volume's
    // space cannot be read.
    if (bytesToCopy >= 1) {
        const auto space = m_volumes.space(target);
        // Example: 300 MB to copy with 700 MB free fails, since 800 MB is needed.
        if (space && space->availableBytes < std::uint64_t(bytesToCopy + kSpaceMarginBytes)) {
            const QString message = QStringLiteral("Not enough room in the offsite folder. Need ~%1 MB, only ~%2 MB "
                                                   "free. Free up space in your cloud folder and try again.")
                                        .arg(megabytes(bytesToCopy), megabytes(std::int64_t(space->availableBytes)));
            result.errors.push_back(
                FileOperationError::larkfold(kNotEnoughSpaceCode, message, offsiteTarget, Operation::offsiteDiskSpaceCheck));
            return finish();
        }
    }

    // Offsite files already taken by an earlier entry of this call. On a file system that does not
    // tell "Photo.jpg" from "photo.jpg" two entries reach one file, and each would overwrite the
    // other's copy at every sync.
    std::set<Identity> claimed;
    // Records whatever stands at the name after a copy attempt, even a failed one, so a later
    // entry reaching the same file is refused.
    const auto claim = [&](const std::string& relative) {
        if (const auto now = m_fileSystem.status(*offsite, relative))
            claimed.insert(identityOf(*now));
    };

    const std::size_t total = files.size();
    for (std::size_t i = 0; i < total; ++i) {
        if (cancel.isCancelled()) {
            result.wasCancelled = true;
            return finish();
        }
        // Checked before file i is touched; a loss here stops the sync without copying it.
        if (i > 0 && i % kReachabilityInterval == 0) {
            if (auto lost = lostFolder(backup, *offsite, backupFolder, offsiteTarget)) {
                result.errors.push_back(std::move(*lost));
                result.abortedDueToFolderLoss = true;
                return finish();
            }
        }
        const std::string& relative = files[i];
        const fs::path sourceFile = backupFolder / relative;

        m_throttle.beforeFile(cancel);

        // Statuses are read again rather than taken from the space pass, since files may have
        // changed in between.
        const auto source = m_fileSystem.status(backup, relative);
        const auto existing = m_fileSystem.status(*offsite, relative);
        // The fraction never reaches 1: 4 files report 0, 0.25, 0.5 and 0.75.
        if (progress)
            progress(double(i) / double(total), displayName(relative));

        // An earlier entry already owns this offsite file; it is left untouched and reported.
        if (existing && claimed.contains(identityOf(*existing))) {
            result.errors.push_back(copyError(kOffsiteNameTaken, sourceFile, Operation::offsiteCopy));
            continue;
        }
        if (!needsCopy(source, existing)) {
            // needsCopy returned false, so both statuses succeeded and existing holds a value.
            claimed.insert(identityOf(*existing));
            continue;
        }

        const CopyOutcome copied = copyFile(backup, *offsite, relative, cancel);
        claim(relative);
        if (!copied.error) {
            result.copiedFiles += 1;
            result.bytesTransferred += copied.bytes;
            continue;
        }
        // The folders are rechecked only after a failed file, since success shows both were still
        // there.
        result.errors.emplace_back(sourceFile, Operation::offsiteCopy, *copied.error);
        // A vanished folder makes every later file fail after its retries: stop at once instead.
        if (auto lost = lostFolder(backup, *offsite, backupFolder, offsiteTarget)) {
            result.errors.push_back(std::move(*lost));
            result.abortedDueToFolderLoss = true;
            return finish();
        }
    }
    return finish();
}

std::vector<std::string> OffsiteSyncer::enumerateFiles(const Directory& backup, const ExclusionFilter& filter,
                                                       std::vector<FileOperationError>& errors) const
{
    const fs::path& backupFolder = backup.path();
    using platform::EntryType;
    std::vector<std::string> files;
    // The callback's return value says whether the walker descends into the entry.
    const auto outcome = platform::TreeWalker::walk(backup, [&](const platform::TreeEntry& entry) {
        const EntryType type = entry.type();
        // Links are never followed or copied; FIFOs, sockets and devices have no place offsite.
        if (type != EntryType::regularFile && type != EntryType::directory)
            return false;
        const std::string_view name = entry.name();
        // A temporary folder is an unfinished copy: nothing in it belongs to the backup.
        if (larkfoldMarkerFileNames().contains(name) || hasTemporaryOrResumeName(name))
            return false;
        if (filter.shouldExclude(entry))
            return false;
        const bool isDirectory = type == EntryType::directory;
        if (!isDirectory)
            files.emplace_back(entry.relativePath());
        // True only for folders that are kept, so the walk enters just those.
        return isDirectory;
    });
    // Files in a folder that could not be listed get no offsite copy; say so rather than report
    // the copy as complete.
    for (const auto& folder : outcome.unreadableFolders) {
        // An empty relative path is the backup folder itself.
        const fs::path url = folder.relativePath.empty() ? backupFolder : backupFolder / folder.relativePath;
        errors.push_back(FileOperationError::posix(folder.errorNumber, url, Operation::offsiteCopy));
    }
    return files;
}

OffsiteSyncer::CopyOutcome OffsiteSyncer::copyFile(const Directory& backup, const Directory& offsite,
                                                   const fs::path& relative, const platform::CancelToken& cancel) const
{
    const auto failure = [](std::error_code error) {
        return CopyOutcome{0, PosixError::fromErrno(error.value())};
    };
    const fs::path parent = relative.parent_path();
    // Top-level files have an empty parent, so no folders are made for them.
    if (!parent.empty()) {
        if (const auto error = m_fileSystem.createDirectories(offsite, parent))
            return failure(error);
    }
    // Replacing a folder with a file would delete everything in it, and the offsite copy never deletes.
    if (const auto there = m_fileSystem.status(offsite, relative); there && there->isDirectory())
        return failure(platform::posixError(EISDIR));

    const auto source = m_fileSystem.status(backup, relative);
    // A source that is there but not a regular file is refused; a missing one goes on to fail in
    // copyItem.
    if (source && !source->isRegular())
        return failure(platform::posixError(EINVAL));
    // Treated as 0 when the source cannot be read, which makes the size check below the only
    // guard.
    const std::int64_t sourceSize = source ? source->size : 0;

    UnderlyingError lastError = PosixError::fromErrno(EIO);
    for (int attempt = 0; attempt < kAttemptsPerFile; ++attempt) {
        // A cancel ends the wait early but not the attempts: the file is finished either way.
        if (attempt > 0)
            m_clock.sleepFor(kRetryStep * attempt, cancel);

        // The temporary copy sits beside its target, so the final move stays within one folder.
        const fs::path temporary = parent / temporaryName();
        // Clears any leftover item at the temporary name before copying into it.
        m_fileSystem.removeItem(offsite, temporary);
        if (const auto error = m_fileSystem.copyItem(backup, relative, offsite, temporary)) {
            m_fileSystem.removeItem(offsite, temporary);
            lastError = PosixError::fromErrno(error.value());
            continue;
        }
        const auto copy = m_fileSystem.status(offsite, temporary);
        const std::int64_t copiedSize = copy ? copy->size : 0;
        // A copy that cannot be read counts as 0 bytes and fails the check unless the source is
        // also empty.
        if (copiedSize != sourceSize) {
            m_fileSystem.removeItem(offsite, temporary);
            const QString message =
                QStringLiteral("Offsite copy size mismatch: source=%1, copied=%2.").arg(sourceSize).arg(copiedSize);
            lastError = LarkfoldError{kSizeMismatchCode, message};
            continue;
        }
        const bool targetExists = bool(m_fileSystem.status(offsite, relative));
        // An existing copy is swapped out by replaceItem; a new name is a plain move.
        const auto error = targetExists ? m_fileSystem.replaceItem(offsite, relative, offsite, temporary)
                                        : m_fileSystem.moveItem(offsite, temporary, offsite, relative);
        if (error) {
            m_fileSystem.removeItem(offsite, temporary);
            lastError = PosixError::fromErrno(error.value());
            continue;
        }
        // Reports the checked source size as the bytes sent.
        return CopyOutcome{sourceSize, std::nullopt};
    }
    // All attempts failed, and only the last attempt's error is returned.
    return CopyOutcome{0, lastError};
}

std::optional<FileOperationError> OffsiteSyncer::lostFolder(const Directory& backup, const Directory& offsite,
                                                            const fs::path& backupFolder,
                                                            const fs::path& offsiteTarget) const
{
    // The offsite folder is checked first, so when both are gone only its loss is reported.
    if (!m_fileSystem.isStillAtPath(offsite))
        return copyError(kOffsiteFolderLost, offsiteTarget, Operation::offsiteReachability);
    if (!m_fileSystem.isStillAtPath(backup))
        return copyError(copyerror::kDestinationVolumeLost, backupFolder, Operation::destinationVolumeCheck);
    return std::nullopt;
}

} // namespace larkfold
