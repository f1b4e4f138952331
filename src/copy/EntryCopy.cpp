#include "copy/EntryCopy.h"

#include "copy/BandwidthThrottle.h"
#include "copy/CopyErrors.h"
#include "copy/CopyRun.h"
#include "copy/PathRules.h"
#include "copy/RefusedNames.h"
#include "copy/FolderCache.h"
#include "copy/FolderSpellings.h"
#include "copy/NameFolding.h"
#include "copy/Operation.h"
#include "copy/TemporaryNames.h"
#include "platform/ByteCount.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace larkfold {

using platform::Directory;
using platform::FileStatus;
using platform::OpenMode;
using std::filesystem::path;

namespace {

constexpr std::size_t kChunkBytes = 1024 * 1024;
constexpr int kTemporaryNameAttempts = 3;
// Ties a resume file to the source it was started from; a different source of the same size
// (the size is all the name tells) starts over instead of splicing two files together.
constexpr const char* kResumeSourceAttribute = "user.larkfold.resume-source";

CopyFileResult failed(UnderlyingError error)
{
    CopyFileResult result;
    result.status = CopyFileResult::Status::failed;
    result.error = std::move(error);
    return result;
}

CopyFileResult withStatus(CopyFileResult::Status status)
{
    CopyFileResult result;
    result.status = status;
    return result;
}

// Whether a copy agrees with its source by what was read of each: both folders, or sizes equal.
bool statusesMatch(const platform::PosixResult<FileStatus>& source, const platform::PosixResult<FileStatus>& copy)
{
    if (!source || !copy)
        return false;
    if (source->isDirectory())
        return copy->isDirectory();
    return !copy->isDirectory() && source->size == copy->size;
}

// The result with the source's size and times as the copy read them.
CopyFileResult withSource(CopyFileResult result, const FileStatus& source)
{
    result.sourceSize = source.size;
    result.sourceAccessed = source.accessTime;
    result.sourceModified = source.modificationTime;
    return result;
}

UnderlyingError posixError(std::error_code error)
{
    return PosixError::fromErrno(error.value());
}

std::string resumeBinding(const FileStatus& source)
{
    return std::to_string(source.device) + ":" + std::to_string(source.inode) + ":" + std::to_string(source.size)
           + ":" + std::to_string(source.modificationTime.tv_sec) + "."
           + std::to_string(source.modificationTime.tv_nsec);
}

bool sameContentStamp(const FileStatus& a, const FileStatus& b)
{
    return a.type == b.type && a.size == b.size && a.modificationTime.tv_sec == b.modificationTime.tv_sec
           && a.modificationTime.tv_nsec == b.modificationTime.tv_nsec;
}

// A source that is gone (a folder on its way too) or may not be read, as its open or look-up failed;
// none for any other failure.
std::optional<CopyFileResult::Status> unreadableSource(std::error_code error)
{
    const int code = error.value();
    if (code == ENOENT || code == ENOTDIR)
        return CopyFileResult::Status::sourceGone;
    if (code == EACCES || code == EPERM)
        return CopyFileResult::Status::sourceDenied;
    return std::nullopt;
}

// The result for a source file whose open for reading failed with `error`.
CopyFileResult unopenedSource(std::error_code error)
{
    if (const auto unreadable = unreadableSource(error))
        return withStatus(*unreadable);
    // A link now stands at the name (O_NOFOLLOW); it must not take the old copy's place.
    const int code = error.value();
    return failed(PosixError::fromErrno(code == ELOOP ? EAGAIN : code));
}

// copy_file_range cannot serve this pair of files; plain reads and writes can.
bool isRangeUnsupported(std::error_code error)
{
    const int code = error.value();
    return code == EXDEV || code == EINVAL || code == ENOSYS || code == EOPNOTSUPP || code == EBADF;
}

QString chunkLabel(const QString& displayName, std::int64_t copied, std::int64_t size)
{
    return QStringLiteral("%1 (%2/%3)")
        .arg(displayName, platform::formatByteCount(copied), platform::formatByteCount(size));
}

} // namespace

const BandwidthThrottle& EntryCopy::unthrottled()
{
    static const BandwidthThrottle none;
    return none;
}

bool EntryCopy::isTransientError(const UnderlyingError& error)
{
    const auto* posix = std::get_if<PosixError>(&error);
    if (!posix)
        return false;
    return posix->code == EINTR || posix->code == EIO || posix->code == EBUSY || posix->code == EAGAIN;
}

EntryOutcome EntryCopy::copyListed(const CopyRun& run, FolderCache& sources, FolderCache& copies, std::size_t index,
                                   ProgressSpan span, const QString& label, const CopyProgress& progress) const
{
    const PathList::Entry relative = run.scan.paths[index];
    const bool isPackage = run.scan.entries[index].isPackage;
    const auto [parent, fileName] = relative;
    const path name(fileName);
    EntryOutcome outcome;
    const auto sourceFolder = sources.folder(parent);
    if (!sourceFolder) {
        // A folder deleted during the run (git gc empties and removes whole folders) took the file
        // with it: skipped without an error, as a file deleted since the scan is.
        const int code = sourceFolder.error().value();
        if (code == EACCES || code == EPERM)
            outcome.error = copyError(copyerror::kSourceFileDenied, run.source / relative, Operation::copy);
        else if (code != ENOENT && code != ENOTDIR)
            outcome.error = FileOperationError::posix(code, run.source / relative, Operation::copy);
        return outcome;
    }
    const auto backupFolder = copies.folder(parent);
    if (!backupFolder && backupFolder.error() == std::errc::file_exists && run.writtenFolders.checksSpellings()) {
        outcome.error = nameClashError(copyerror::kFolderTakenByDrive, run.source / relative, relative.str());
        return outcome;
    }
    if (!backupFolder) {
        const auto creation = FileOperationError::posix(backupFolder.error().value(), run.destination / parent,
                                                        Operation::createDirectory);
        outcome.error = explainRefusedName(
            FileOperationError::wrapping(creation, run.source / relative, Operation::copy),
            run.backupRefusals, parent);
        if (outcome.error->isLarkfold(copyerror::kNameRefused.code))
            outcome.refusedFolder = refusedPartOf(run.backupRefusals, parent);
        return outcome;
    }
    // On a drive that takes several spellings of a name for one, whatever it finds at the name of
    // an entry its look-up did not find before (or found under another spelling) is another's.
    const bool isNew = !run.scan.entries[index].foundInBackup || run.needs[index] == EntryNeed::otherSpelling;
    const Placement placement = run.nameFolding.foldsAnything() && isNew ? Placement::onlyNew : Placement::replace;
    const EntryKind kind = isPackage ? EntryKind::package : EntryKind::file;
    // What the drive cannot hold of a package stays out of its copy, and is said for each.
    UnheldRule unheld;
    if (isPackage) {
        unheld = [this, &run](const platform::FileSystem::UncopiedEntry& failed) {
            return unheldByDrive(m_fileSystem, run.backupRefusals, run.nameFolding, failed);
        };
    }
    CopyFileResult copy = copyFile(**sourceFolder, name, **backupFolder, name, label, progress, span, run.cancel, kind,
                                   placement, unheld);
    if (copy.status == CopyFileResult::Status::nameTaken) {
        // A link or special file at the name is no copy: it is replaced, as on any drive.
        if (const auto there = m_fileSystem.status(**backupFolder, name); there && !there->isRegular() && !there->isDirectory())
            copy = copyFile(**sourceFolder, name, **backupFolder, name, label, progress, span, run.cancel, kind,
                            Placement::replace, unheld);
    }
    switch (copy.status) {
    case CopyFileResult::Status::copied:
        outcome.copied = true;
        outcome.bytes = copy.sourceSize;
        if (!isPackage && settleCopyTime(run, **backupFolder, name, copy))
            outcome.heldSourceTime = copy.sourceModified;
        for (const UnheldEntry& entry : copy.unheld)
            outcome.unheld.push_back(unheldEntryError(run.source, relative.str(), run.backupRefusals, entry));
        break;
    case CopyFileResult::Status::sizeMismatch:
        outcome.error = copyError(copyerror::kSizeMismatch, run.source / relative, Operation::verifySize);
        break;
    case CopyFileResult::Status::failed:
        outcome.error = explainRefusedName(
            FileOperationError(run.source / relative, Operation::copy, *copy.error), run.backupRefusals,
            relative.str());
        break;
    case CopyFileResult::Status::sourceDenied:
        outcome.error = copyError(copyerror::kSourceFileDenied, run.source / relative, Operation::copy);
        break;
    case CopyFileResult::Status::nameTaken:
        if (const auto other = FolderSpellings::otherSpellingIn(m_fileSystem, **backupFolder, fileName))
            outcome.error = nameClashError(copyerror::kNameClash, run.source / relative, relative.str(),
                                           (path(parent) / *other).native());
        else
            outcome.error = nameClashError(copyerror::kNameTakenByDrive, run.source / relative, relative.str());
        break;
    case CopyFileResult::Status::sourceGone: // deleted since the scan: as if never listed
        break;
    case CopyFileResult::Status::cancelled:
        break;
    }
    if (copy.foreignItem)
        outcome.foreignItem = (path(parent) / *copy.foreignItem).native();
    return outcome;
}

bool EntryCopy::settleCopyTime(const CopyRun& run, const Directory& folder, const path& name,
                                const CopyFileResult& copy) const
{
    // A drive may not keep the time a copy was given: one beyond its limits comes back clamped or
    // wrapped round, and a driver may stamp the time of the rename over it (fusefat). Either way
    // the copy would look changed at every run, so it is given the time the change rule expects.
    const auto modified = run.backupTimes.heldInstead(copy.sourceModified);
    const auto accessed = run.backupTimes.heldInstead(copy.sourceAccessed);
    if (run.backupTimes.keptThroughRename() && !modified && !accessed)
        return false;
    m_fileSystem.setTimesAt(folder, name, accessed.value_or(copy.sourceAccessed),
                            modified.value_or(copy.sourceModified));
    return modified.has_value();
}

bool EntryCopy::copiesMatch(const Directory& sourceDir, const path& sourceRelative, const Directory& copyDir,
                             const path& copyRelative) const
{
    return statusesMatch(m_fileSystem.status(sourceDir, sourceRelative), m_fileSystem.status(copyDir, copyRelative));
}

std::vector<path> EntryCopy::sizeMismatches(const PathList& relativePaths, const path& source,
                                             const Directory& backup) const
{
    const auto sourceDir = m_fileSystem.openDirectory(resolvedSource(source));
    std::vector<path> mismatches;
    if (!sourceDir) {
        for (const PathList::Entry relative : relativePaths)
            mismatches.emplace_back(relative.str());
        return mismatches;
    }
    FolderCache sources(m_fileSystem, *sourceDir);
    FolderCache copies(m_fileSystem, backup);
    for (const PathList::Entry relative : relativePaths) {
        if (!statusesMatch(sources.status(relative.folder, relative.name), copies.status(relative.folder, relative.name)))
            mismatches.emplace_back(relative.str());
    }
    return mismatches;
}

CopyFileResult EntryCopy::copyFile(const Directory& sourceDir, const path& sourceRelative, const Directory& backup,
                                    const path& targetRelative, const QString& displayName,
                                    const CopyProgress& progress, ProgressSpan span,
                                    const platform::CancelToken& cancel, std::optional<EntryKind> expected,
                                    Placement placement, const UnheldRule& unheld) const
{
    const path parent = targetRelative.parent_path();
    if (!parent.empty()) {
        if (const std::error_code error = m_fileSystem.createDirectories(backup, parent)) {
            return failed(std::make_shared<const FileOperationError>(
                FileOperationError::posix(error.value(), backup.path() / parent, Operation::createDirectory)));
        }
    }

    FileStatus status;
    if (expected == EntryKind::file) {
        // A file the scan listed is opened at once; what was opened says whether it still is one.
        auto input = m_fileSystem.openFileForReading(sourceDir, sourceRelative, status);
        if (!input)
            return unopenedSource(input.error());
        // A FIFO or a folder took the file's place since the scan: it must not take the old copy's
        // place too. Once the scan no longer lists the entry, archival files the old copy away.
        if (!status.isRegular())
            return failed(PosixError::fromErrno(EAGAIN));
        if (status.size < kStreamThresholdBytes) {
            CopyFileResult result = copySmallFile(*input, status, backup, targetRelative, placement);
            input->close();
            if (result.status == CopyFileResult::Status::failed && result.error && isTransientError(*result.error))
                result = copyOnce(sourceDir, sourceRelative, status, backup, targetRelative, displayName, progress,
                                  span, cancel, placement, unheld);
            return withSource(std::move(result), status);
        }
    } else {
        const auto looked = m_fileSystem.status(sourceDir, sourceRelative);
        if (!looked) {
            const auto unreadable = unreadableSource(looked.error());
            return unreadable ? withStatus(*unreadable) : failed(posixError(looked.error()));
        }
        status = *looked;
        // A link or FIFO took the entry's place since the scan: it must not take the old copy's
        // place too. Once the scan no longer lists the entry, archival files the old copy away.
        if (!status.isRegular() && !status.isDirectory())
            return failed(PosixError::fromErrno(EAGAIN));
        // Nor may a folder that took a file's place (or a file a package's): the next scan sees the
        // new kind, and archival moves the old copy to the trash before the entry is copied.
        if (expected && status.isDirectory() != (*expected == EntryKind::package))
            return failed(PosixError::fromErrno(EAGAIN));
        // A file's open says whether it may be read; a package folder is asked first.
        if (status.isDirectory()) {
            if (const std::error_code error = m_fileSystem.checkAccess(sourceDir, sourceRelative, platform::Access::read)) {
                const auto unreadable = unreadableSource(error);
                return unreadable ? withStatus(*unreadable) : failed(posixError(error));
            }
        }
    }

    CopyFileResult result = copyOnce(sourceDir, sourceRelative, status, backup, targetRelative, displayName,
                                     progress, span, cancel, placement, unheld);
    if (result.status == CopyFileResult::Status::failed && result.error && isTransientError(*result.error)) {
        result = copyOnce(sourceDir, sourceRelative, status, backup, targetRelative, displayName, progress,
                          span, cancel, placement, unheld);
    }
    return withSource(std::move(result), status);
}

CopyFileResult EntryCopy::copyOnce(const Directory& sourceDir, const path& sourceRelative,
                                    const FileStatus& sourceStatus, const Directory& backup,
                                    const path& targetRelative, const QString& displayName,
                                    const CopyProgress& progress, ProgressSpan span,
                                    const platform::CancelToken& cancel, Placement placement,
                                    const UnheldRule& unheld) const
{
    const path parent = targetRelative.parent_path();
    const std::string name = targetRelative.filename().native();
    const bool streamed = sourceStatus.isRegular() && sourceStatus.size >= kStreamThresholdBytes;

    if (sourceStatus.isRegular() && !streamed) {
        auto input = m_fileSystem.openFile(sourceDir, sourceRelative, OpenMode::read);
        if (!input)
            return unopenedSource(input.error());
        return copySmallFile(*input, sourceStatus, backup, targetRelative, placement);
    }

    path written;
    std::optional<path> foreignItem;
    std::vector<UnheldEntry> leftOut;
    if (streamed) {
        written = parent / resumeName(sourceStatus.size, name);
        // Something the program did not make holds the resume name: it stays, and this copy
        // cannot resume but still goes ahead.
        if (m_fileSystem.holdsOtherThanRegularFile(backup, written)) {
            foreignItem = written;
            written = parent / platform::temporaryNameFor(name);
        }
        CopyFileResult step = streamCopy(sourceDir, sourceRelative, sourceStatus, backup, written, displayName,
                                         progress, span, cancel);
        step.foreignItem = foreignItem;
        if (step.status != CopyFileResult::Status::copied)
            return step;
    } else {
        written = parent / platform::temporaryNameFor(name);
        m_fileSystem.removeItem(backup, written);
        // Only names are let go: the copy stays whole but for them, or is dropped whole.
        platform::FileSystem::LeaveOut leaveOut;
        if (unheld) {
            leaveOut = [&](const platform::FileSystem::UncopiedEntry& failed) {
                auto entry = unheld(failed);
                if (entry)
                    leftOut.push_back(std::move(*entry));
                return entry.has_value();
            };
        }
        if (const std::error_code error = m_fileSystem.copyItem(sourceDir, sourceRelative, backup, written, leaveOut)) {
            m_fileSystem.removeItem(backup, written);
            // The package was deleted while it was copied.
            if (const auto now = m_fileSystem.status(sourceDir, sourceRelative);
                !now && unreadableSource(now.error()) == CopyFileResult::Status::sourceGone)
                return withStatus(CopyFileResult::Status::sourceGone);
            return failed(posixError(error));
        }
    }

    // Checked before the old copy is touched, so a file that changed while it was read leaves
    // the previous version in place rather than none at all.
    const auto now = m_fileSystem.status(sourceDir, sourceRelative);
    const bool sourceUnchanged =
        now && (sourceStatus.isDirectory() ? now->type == sourceStatus.type : sameContentStamp(*now, sourceStatus));
    if (!sourceUnchanged || !copiesMatch(sourceDir, sourceRelative, backup, written)) {
        m_fileSystem.removeItem(backup, written);
        return withStatus(CopyFileResult::Status::sizeMismatch);
    }

    const std::error_code error = placement == Placement::onlyNew
                                      ? placeNew(backup, written, targetRelative)
                                      : m_fileSystem.replaceItem(backup, targetRelative, backup, written);
    if (error) {
        // A resume file is kept for the retry; a temporary is of no further use.
        if (!streamed)
            m_fileSystem.removeItem(backup, written);
        CopyFileResult result = placement == Placement::onlyNew && error == std::errc::file_exists
                                  ? withStatus(CopyFileResult::Status::nameTaken)
                                  : failed(posixError(error));
        result.foreignItem = foreignItem;
        return result;
    }
    CopyFileResult result = withStatus(CopyFileResult::Status::copied);
    result.foreignItem = foreignItem;
    result.unheld = std::move(leftOut);
    return result;
}

CopyFileResult EntryCopy::copySmallFile(const platform::File& input, const FileStatus& sourceStatus,
                                         const Directory& backup, const path& targetRelative,
                                         Placement placement) const
{
    const path parent = targetRelative.parent_path();
    const std::string name = targetRelative.filename().native();
    path written;
    platform::PosixResult<std::int64_t> copied = platform::posixError(EEXIST);
    // A fresh name is only ever taken by a leftover of an earlier process; then it is drawn again.
    for (int attempt = 0; attempt < kTemporaryNameAttempts && !copied && copied.error() == std::errc::file_exists;
         ++attempt) {
        written = parent / platform::temporaryNameFor(name);
        copied = m_fileSystem.copyOpenFile(input, sourceStatus, backup, written);
    }
    if (!copied) {
        if (copied.error() != std::errc::file_exists)
            m_fileSystem.removeFile(backup, written);
        return failed(posixError(copied.error()));
    }

    // Checked on the open file before the old copy is touched: a file that changed (or was
    // swapped for another) since it was looked at leaves the previous version in place rather
    // than none at all.
    const auto now = m_fileSystem.status(input);
    if (!now || !sameContentStamp(*now, sourceStatus) || now->inode != sourceStatus.inode
        || now->device != sourceStatus.device || *copied != sourceStatus.size) {
        m_fileSystem.removeFile(backup, written);
        return withStatus(CopyFileResult::Status::sizeMismatch);
    }

    std::error_code error;
    if (placement == Placement::onlyNew) {
        error = placeNew(backup, written, targetRelative);
    } else {
        // A file over a file (or nothing) is one rename; anything else takes the general way.
        error = m_fileSystem.rename(backup, written, backup, targetRelative, platform::RenameMode::replace);
        if (error && error != std::errc::no_such_file_or_directory)
            error = m_fileSystem.replaceItem(backup, targetRelative, backup, written);
    }
    if (error) {
        m_fileSystem.removeItem(backup, written);
        if (placement == Placement::onlyNew && error == std::errc::file_exists)
            return withStatus(CopyFileResult::Status::nameTaken);
        return failed(posixError(error));
    }
    return withStatus(CopyFileResult::Status::copied);
}

std::error_code EntryCopy::placeNew(const Directory& backup, const path& written, const path& target) const
{
    // The drive's own answer: it finds the name taken or it does not.
    const std::error_code error = m_fileSystem.rename(backup, written, backup, target, platform::RenameMode::noReplace);
    const int code = error.value();
    if (code != EINVAL && code != ENOSYS && code != EOPNOTSUPP)
        return error;
    // Not offered (ntfs-3g): asked first. The run holds the backup folder's lock, so nothing else
    // makes the name meanwhile.
    if (m_fileSystem.status(backup, target))
        return platform::posixError(EEXIST);
    return m_fileSystem.rename(backup, written, backup, target, platform::RenameMode::replace);
}

CopyFileResult EntryCopy::streamCopy(const Directory& sourceDir, const path& sourceRelative,
                                      const FileStatus& sourceStatus, const Directory& backup,
                                      const path& resumeRelative, const QString& displayName,
                                      const CopyProgress& progress, ProgressSpan span,
                                      const platform::CancelToken& cancel) const
{
    auto input = m_fileSystem.openFile(sourceDir, sourceRelative, OpenMode::read);
    if (!input) {
        const auto unreadable = unreadableSource(input.error());
        return unreadable ? withStatus(*unreadable) : failed(larkfoldError(copyerror::kCannotOpenSource));
    }

    const std::string binding = resumeBinding(sourceStatus);
    std::int64_t offset = 0;
    platform::File output;
    // Never through a link, never waiting on a FIFO, and only a regular file: anything else there is left alone.
    auto earlier = m_fileSystem.openRegularFile(backup, resumeRelative, OpenMode::append);
    if (earlier) {
        const auto status = m_fileSystem.status(*earlier);
        const auto boundTo = m_fileSystem.extendedAttribute(*earlier, kResumeSourceAttribute);
        if (status && status->size >= 1 && status->size < sourceStatus.size && boundTo && *boundTo == binding) {
            offset = status->size;
            output = std::move(*earlier);
        }
    }
    if (!output.isOpen()) {
        if (earlier || !platform::FileSystem::isNotRegularFile(earlier.error()))
            m_fileSystem.removeFile(backup, resumeRelative);
        auto created = m_fileSystem.openFile(backup, resumeRelative, OpenMode::createNew, 0600);
        if (!created)
            return failed(larkfoldError(copyerror::kCannotOpenDestination));
        output = std::move(*created);
        // Refused on file systems without user attributes; such a copy simply never resumes.
        m_fileSystem.setExtendedAttribute(output, kResumeSourceAttribute, binding);
    }

    std::vector<std::byte> buffer(kChunkBytes);
    for (std::int64_t skipped = 0; skipped < offset;) {
        if (cancel.isCancelled())
            return withStatus(CopyFileResult::Status::cancelled);
        const std::size_t want = std::size_t(std::min<std::int64_t>(offset - skipped, kChunkBytes));
        const auto count = m_fileSystem.read(*input, std::span(buffer.data(), want));
        if (!count)
            return failed(posixError(count.error()));
        if (*count == 0) {
            m_fileSystem.removeFile(backup, resumeRelative);
            return failed(larkfoldError(copyerror::kResumeMismatch));
        }
        skipped += std::int64_t(*count);
    }

    // copy_file_range keeps the data in the kernel; it cannot write to a file opened for appending.
    bool useRange = offset == 0;
    bool rangeWorked = false;
    // Never past the size the copy began with: a file that grows meanwhile would otherwise be
    // copied without end and could fill the drive. It is not taken (below) and waits for the next run.
    const std::int64_t size = sourceStatus.size;
    // Fewer blocks than bytes: holes, which stay holes in the copy.
    const bool sparse = sourceStatus.allocatedBytes < size;
    std::int64_t copied = offset;
    std::int64_t dataEnd = sparse ? offset : size;
    while (copied < size) {
        if (cancel.isCancelled())
            return withStatus(CopyFileResult::Status::cancelled);
        if (copied == dataEnd) {
            const auto data = m_fileSystem.nextData(*input, copied, size);
            if (!data)
                return failed(posixError(data.error()));
            if (data->begin > copied) {
                // The resume file always holds exactly what is done, a skipped hole included.
                if (const std::error_code error = m_fileSystem.growTo(output, data->begin)) {
                    if (!platform::FileSystem::growsOnlyByWriting(error))
                        return failed(posixError(error));
                    // The rest is copied as it reads, holes as zeros.
                    if (const auto back = m_fileSystem.seek(*input, copied, platform::SeekTo::start); !back)
                        return failed(posixError(back.error()));
                    dataEnd = size;
                    continue;
                }
                copied = data->begin;
            }
            dataEnd = data->end;
            if (copied == size)
                break;
        }
        const std::size_t want = std::size_t(std::min<std::int64_t>(dataEnd - copied, kChunkBytes));
        std::size_t chunk = 0;
        if (useRange) {
            const auto count = m_fileSystem.copyRange(*input, output, want);
            if (!count && isRangeUnsupported(count.error()) && !rangeWorked) {
                useRange = false;
                continue;
            }
            if (!count)
                return failed(posixError(count.error()));
            chunk = *count;
            rangeWorked = true;
        } else {
            const auto count = m_fileSystem.read(*input, std::span(buffer.data(), want));
            if (!count)
                return failed(posixError(count.error()));
            chunk = *count;
            for (std::size_t done = 0; done < chunk;) {
                if (cancel.isCancelled())
                    return withStatus(CopyFileResult::Status::cancelled);
                const auto written =
                    m_fileSystem.write(output, std::span<const std::byte>(buffer.data() + done, chunk - done));
                if (!written)
                    return failed(posixError(written.error()));
                // A write that takes nothing would otherwise be tried for ever.
                if (*written == 0)
                    return failed(larkfoldError(copyerror::kWriteError));
                done += *written;
            }
        }
        if (chunk == 0)
            break; // the source shrank; the check after the copy turns it down
        copied += std::int64_t(chunk);
        m_throttle.afterChunk();
        if (progress && sourceStatus.size >= 1)
            progress(span.at(double(copied) / double(sourceStatus.size)),
                     chunkLabel(displayName, copied, sourceStatus.size));
    }

    // The mark belongs to an unfinished copy only; the finished one carries the source's own attributes.
    m_fileSystem.removeExtendedAttribute(output, kResumeSourceAttribute);
    if (const std::error_code error = m_fileSystem.copyAttributes(*input, output))
        return failed(posixError(error));
    return withStatus(CopyFileResult::Status::copied);
}

} // namespace larkfold
