#pragma once

// One entry's copy into the backup folder: temporary and resume files, the check before
// replacing, the retry rule.

#include "copy/BandwidthThrottle.h"
#include "copy/FileOperationError.h"
#include "copy/FolderCache.h"
#include "copy/PackageContents.h"
#include "copy/PathList.h"
#include "platform/CancelToken.h"
#include "platform/FileSystem.h"

#include <QString>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace larkfold {

struct CopyRun;

// Called with the fraction done (0 to 1) and a label (the file's name, with byte counts inside a
// large file).
using CopyProgress = std::function<void(double fraction, const QString& label)>;

// The part of a run's progress one entry stands for: `width` from `from`. A streamed copy moves
// through it as its bytes are written, so a large file does not hold the figure still.
struct ProgressSpan {
    double from = 0;
    double width = 0;
    // The fraction once `done` (0 to 1) of the entry is copied.
    double at(double done) const { return from + width * done; }
};

// What a scan saw at an entry's place: the copy refuses an entry that has since become the other kind.
enum class EntryKind : std::uint8_t { file, package };

// Of an entry inside a package that could not be copied, whether the package is copied without it.
using UnheldRule = std::function<std::optional<UnheldEntry>(const platform::FileSystem::UncopiedEntry& failed)>;

// How a finished copy takes its place: over whatever stands at its name, or only where the drive
// finds nothing there. On a drive that takes several spellings of a name for one, what it finds at
// a new entry's name is another entry's, which must not be written over.
enum class Placement : std::uint8_t { replace, onlyNew };

// What the single-file copy did with one entry.
struct CopyFileResult {
    enum class Status {
        copied,       // in place and checked against the source
        sizeMismatch, // the fresh copy did not match the source; it was dropped, the old copy stays
        failed,       // `error` says why; the old copy stays
        cancelled,    // a streamed copy stopped at a cancel; its resume file stays
        sourceGone,   // the source no longer exists (deleted during the run); nothing was written
        sourceDenied, // the source's permissions do not let it be read; nothing was written
        nameTaken,    // Placement::onlyNew, and the drive finds an entry at the name; it was left alone
    };
    Status status = Status::failed;
    // The source size read at the start; 0 when it could not be read.
    std::int64_t sourceSize = 0;
    std::optional<UnderlyingError> error;
    // The source's times as the copy took them, when copied.
    std::timespec sourceAccessed{};
    std::timespec sourceModified{};
    // The resume name of a streamed entry held something the program did not make; it was left
    // alone and the entry streamed under a temporary name instead.
    std::optional<std::filesystem::path> foreignItem;
    // The entries of a package the copy went on without, in the order it met them.
    std::vector<UnheldEntry> unheld;
};

// What copying one entry of a run came to, before it is counted in the run's result.
struct EntryOutcome {
    bool copied = false;
    std::int64_t bytes = 0; // the source size the copy read, when copied
    // The source's time, when copied and the drive holds another in its place.
    std::optional<std::timespec> heldSourceTime;
    std::optional<FileOperationError> error;
    // Something the program did not make at one of its own names (below the backup folder).
    std::optional<std::string> foreignItem;
    // The folder on the entry's way whose name the drive refuses (a relative path): the run
    // reports it once for all its files, in place of `error`.
    std::optional<std::string> refusedFolder;
    // What the run says of each entry of a copied package that the drive cannot hold.
    std::vector<FileOperationError> unheld;
};

class EntryCopy {
public:
    // Entries this large or larger are streamed in chunks into a resume file.
    static constexpr std::int64_t kStreamThresholdBytes = 64 * 1024 * 1024;

    // `throttle` pauses between a streamed file's chunks; none without one.
    explicit EntryCopy(platform::FileSystem& fileSystem, const BandwidthThrottle& throttle = unthrottled())
        : m_fileSystem(fileSystem), m_throttle(throttle)
    {
    }

    // Puts one source entry (a file, or a package folder whole) at its place below `backup`
    // without ever leaving a half-written item under the final name: the data goes to a
    // temporary (or, from 64 MiB on, a resume file), is checked against the source, and only
    // then takes the old copy's place. A transient error (EINTR, EIO, EBUSY, EAGAIN) is tried
    // once more; a streamed entry then resumes where the first attempt stopped. With `expected`,
    // an entry of the other kind (a folder where the scan saw a file, or the other way) fails
    // with EAGAIN and leaves the old copy alone, as does a link or FIFO in the entry's place.
    // A package is copied without the entries inside it that `unheld` lets go (none without it).
    CopyFileResult copyFile(const platform::Directory& sourceDir, const std::filesystem::path& sourceRelative,
                            const platform::Directory& backup, const std::filesystem::path& targetRelative,
                            const QString& displayName, const CopyProgress& progress, ProgressSpan span,
                            const platform::CancelToken& cancel = {},
                            std::optional<EntryKind> expected = std::nullopt,
                            Placement placement = Placement::replace, const UnheldRule& unheld = {}) const;

    // Copies the run's entry `index` into its folder of the backup without touching the run, so
    // that it may run on any thread; `sources` and `copies` are the calling thread's folders. A
    // failure comes back as the error the run lists.
    EntryOutcome copyListed(const CopyRun& run, FolderCache& sources, FolderCache& copies, std::size_t index,
                            ProgressSpan span, const QString& label, const CopyProgress& progress) const;

    // Whether a copy agrees with its source: both folders, or both sizes known and equal.
    // Anything unreadable gives false.
    bool copiesMatch(const platform::Directory& sourceDir, const std::filesystem::path& sourceRelative,
                     const platform::Directory& copyDir, const std::filesystem::path& copyRelative) const;

    // The relative paths, in input order, whose copy below `backup` does not agree with the
    // entry below `source`.
    std::vector<std::filesystem::path> sizeMismatches(const PathList& relativePaths, const std::filesystem::path& source,
                                                      const platform::Directory& backup) const;

    // EINTR, EIO, EBUSY and EAGAIN from the file system itself, not an error wrapping one.
    static bool isTransientError(const UnderlyingError& error);

private:
    // The throttle that never pauses.
    static const BandwidthThrottle& unthrottled();

    // Gives a fresh copy the time the change rule expects of it where the drive would keep another:
    // on a drive that does not keep a time through the rename, and for a time beyond its limits.
    // Whether the copy's time is then another than the source's (one beyond the limits).
    bool settleCopyTime(const CopyRun& run, const platform::Directory& folder, const std::filesystem::path& name,
                        const CopyFileResult& copy) const;
    CopyFileResult copyOnce(const platform::Directory& sourceDir, const std::filesystem::path& sourceRelative,
                            const platform::FileStatus& sourceStatus, const platform::Directory& backup,
                            const std::filesystem::path& targetRelative, const QString& displayName,
                            const CopyProgress& progress, ProgressSpan span,
                            const platform::CancelToken& cancel, Placement placement,
                            const UnheldRule& unheld) const;
    // A regular file below the streaming size, open as `input` with the status it had when opened:
    // into a fresh temporary, checked, renamed into place.
    CopyFileResult copySmallFile(const platform::File& input, const platform::FileStatus& sourceStatus,
                                 const platform::Directory& backup, const std::filesystem::path& targetRelative,
                                 Placement placement) const;
    // Puts the finished item `written` at `target` where the drive finds nothing there; EEXIST
    // where it does.
    std::error_code placeNew(const platform::Directory& backup, const std::filesystem::path& written,
                             const std::filesystem::path& target) const;
    // Streams the source into the resume file, resuming a matching earlier attempt.
    CopyFileResult streamCopy(const platform::Directory& sourceDir, const std::filesystem::path& sourceRelative,
                              const platform::FileStatus& sourceStatus, const platform::Directory& backup,
                              const std::filesystem::path& resumeRelative, const QString& displayName,
                              const CopyProgress& progress, ProgressSpan span,
                              const platform::CancelToken& cancel) const;

    platform::FileSystem& m_fileSystem;
    const BandwidthThrottle& m_throttle;
};

} // namespace larkfold
