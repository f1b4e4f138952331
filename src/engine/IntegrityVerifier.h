#pragma once

#include "copy/PathList.h"
#include "engine/FingerprintDatabase.h"
#include "engine/FingerprintDatabaseCache.h"
#include "platform/CancelToken.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"

#include <QDateTime>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace larkfold {

// Keeps a database of SHA-256 fingerprints of the copied files inside a backup folder and re-reads
// a bounded sample of them to find copies damaged on the backup drive. Holds no state between calls
// unless a DatabaseHold is alive: every operation reads the database file, works on it and writes
// it back. Not thread-safe; one engine's job uses it at a time.
//
// `destination` is always the pair's backup folder as the run opened it, `trash` the destination's
// ".Larkfold-Trash" folder, where a database file that cannot be decoded (or is far too large to
// be one) is moved before a fresh one is started.
class IntegrityVerifier final {
public:
    // The outcome of one sampled check.
    struct IntegrityResult {
        int verified = 0;
        std::vector<std::string> corrupted; // exist but differ or cannot be read, in sample order
        std::vector<std::string> missing;   // no longer exist, in sample order
        QDateTime timestamp;
        int totalTracked = 0;
        int neverVerified = 0;
        std::optional<QDateTime> oldestVerifiedAt; // none when empty or any entry was never verified

        // The one-line status text of this result as seen at `now`.
        QString summary(const QDateTime& now) const;
    };

    struct Limits {
        int sampleSize = 50;                                 // the most entries one check re-reads
        std::int64_t maxBytesPerCheck = std::int64_t(8) << 30; // the size total at which a sample ends
        // Files without a fingerprint that one run catches up on, beside its own copies.
        int catchUpFilesPerRun = 10000;
        std::int64_t catchUpBytesPerRun = std::int64_t(2) << 30;
        // The fewest listed files a thread looks up when finding those without one: a long list is
        // shared out over several threads.
        std::size_t catchUpLookupsPerThread = 50000;
        // Far above any real database (1.5 million entries take about 260 MB): a larger file is
        // damaged or planted and is set aside unread rather than read into memory.
        std::int64_t maxDatabaseBytes = std::int64_t(1) << 30;
        // A real last-check file holds one date.
        std::int64_t maxLastCheckBytes = 4096;
    };

    // While one lives, the database a call read stays in memory for the next call, which reads
    // the file again only when it is no longer the one read or written last: the steps of a job
    // read a large database once. Each call still saves what it changed, unless told to leave it
    // to the next save. Ending the hold drops the database.
    class DatabaseHold {
    public:
        explicit DatabaseHold(IntegrityVerifier& verifier) : m_hold(verifier.m_databases) {}

    private:
        FingerprintDatabaseCache::Hold m_hold;
    };

    // Every file-system call goes through `fileSystem`.
    explicit IntegrityVerifier(platform::FileSystem& fileSystem = platform::systemFileSystem());
    IntegrityVerifier(platform::FileSystem& fileSystem, Limits limits);
    // Dates the fingerprints and checks by `wallClock`.
    IntegrityVerifier(platform::FileSystem& fileSystem, Limits limits, const platform::WallClock& wallClock);

    const Limits& limits() const { return m_limits; }

    // Under a hold of the caller's, reads the database now, so that the next call finds it read.
    // May run on another thread while nothing else uses the verifier. Stops when `cancel` fires,
    // keeping nothing.
    void preload(const platform::Directory& destination, const std::filesystem::path& trash,
                 const platform::CancelToken& cancel);

    // Records a fresh fingerprint for each copied file; a file that cannot be hashed loses its old one.
    void recordHashes(const PathList& relativePaths, const platform::Directory& destination,
                      const std::filesystem::path& trash);
    // The same, after first fingerprinting the files among `listed` (what the backup folder held)
    // that have no entry, as a run stopped before its fingerprints leaves them, up to the limits'
    // catch-up share. A cancel ends the work between files; what was done is kept. The copies
    // among `heldTimes` keep the source's time they were made from beside their fingerprints.
    void recordHashes(const PathList& copied, const PathList& listed, const platform::Directory& destination,
                      const std::filesystem::path& trash, const platform::CancelToken& cancel,
                      const std::vector<HeldTime>& heldTimes = {});

    // The source times recorded beside the fingerprints, by path: from the database a hold keeps,
    // else read now; none when it cannot be read or `cancel` stops the reading.
    HeldTimeRecord::Times heldTimes(const platform::Directory& destination, const std::filesystem::path& trash,
                                    const platform::CancelToken& cancel);

    // What one pruning did.
    struct Pruning {
        // A folder of the backup whose items could not be looked at (no permission, a read error):
        // the entries below it were kept without knowing whether their files are still there.
        struct Unchecked {
            std::string folder; // relative to the backup folder; "" for the backup folder itself
            int entries = 0;
            std::error_code error; // of the first look that failed
        };
        int removed = 0;
        std::vector<Unchecked> unchecked; // in key order, none inside another
    };

    // When pruneMissing writes what it removed.
    enum class PruneSave {
        now,
        // Under a DatabaseHold, by the next call that saves the database (a sampled check always
        // does); dropped with the hold if none does, and found again by the next pruning. Without
        // a hold, now.
        withNextSave,
    };
    // Removes the entries whose file no longer exists.
    Pruning pruneMissing(const platform::Directory& destination, const std::filesystem::path& trash,
                         PruneSave save = PruneSave::now);

    // The time of the last sampled check; none when never recorded or unreadable.
    std::optional<QDateTime> lastCheckDate(const platform::Directory& destination) const;

    // Whether a sampled check is due: none recorded yet, or the last one more than a day ago.
    // Never while something the verifier did not make stands at the last-check file's name: the
    // check could not be recorded, and would run again at every run.
    bool isCheckDue(const platform::Directory& destination) const;

    // Re-reads one sample (never-checked entries first, then the least recently checked) and marks
    // what it read; saves the database with any change left to the next save, even when it read
    // nothing. Stops early, covering only what it checked, when `cancel` fires. None when the
    // database could not be read this time: no check ran, so no check time should be recorded.
    std::optional<IntegrityResult> verifySample(const platform::Directory& destination,
                                                const std::filesystem::path& trash,
                                                const platform::CancelToken& cancel = {});

    // Writes the current time as the time of the last sampled check.
    void recordCheckTime(const platform::Directory& destination);

    // The names of the verifier's two files where something it did not make stands instead (a
    // link, a folder, a FIFO, ...). Such an item is never read, written through or replaced, so
    // while it is there the fingerprints, or the daily check, are off.
    std::vector<std::string> foreignItems(const platform::Directory& destination) const;

private:
    IntegrityResult verifySample(FingerprintDatabase& database, const platform::Directory& destination,
                                 const platform::CancelToken& cancel);

    platform::FileSystem& m_fileSystem;
    Limits m_limits;
    const platform::WallClock& m_wallClock;
    FingerprintDatabaseCache m_databases;
};

} // namespace larkfold
