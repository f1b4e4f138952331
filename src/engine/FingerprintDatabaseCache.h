#pragma once

#include "engine/FingerprintDatabase.h"
#include "platform/CancelToken.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace larkfold {

// The fingerprint database of a backup folder (".larkfold-hashes.json") as the integrity verifier
// reads and saves it. While a Hold lives, the database read or saved last stays in memory, and the
// next load reads the file again only when it is no longer the one read or written last: the
// steps of a job read a large database once. Without a hold every load reads the file.
class FingerprintDatabaseCache {
public:
    // Keeps the database between loads while it lives; holds nest.
    class Hold {
    public:
        explicit Hold(FingerprintDatabaseCache& cache) : m_cache(cache) { ++m_cache.m_holds; }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        // The last hold to end drops the database.
        ~Hold()
        {
            if (--m_cache.m_holds == 0)
                m_cache.drop();
        }

    private:
        FingerprintDatabaseCache& m_cache;
    };

    // A file larger than `maxDatabaseBytes` is taken for damaged or planted and is never read; one
    // set aside goes to the trash's day folder of `wallClock`.
    FingerprintDatabaseCache(platform::FileSystem& fileSystem, std::int64_t maxDatabaseBytes,
                             const platform::WallClock& wallClock)
        : m_fileSystem(fileSystem), m_maxDatabaseBytes(maxDatabaseBytes), m_wallClock(wallClock)
    {
    }

    // The database of `dir`: the one kept while its file is unchanged, else read now. A file that
    // cannot be decoded, or is too large to be a database, is moved to `trash` and an empty
    // database started. Null when the file could not be read (an I/O error, something other than
    // a file at its name), or could not be decoded nor moved aside: taking it for empty would
    // overwrite fingerprints that may still be on the disk. Call it under a hold: what it returns
    // lives until the next load or the end of the holds.
    // A cancel of `cancel` stops the reading: null, and nothing kept.
    FingerprintDatabase* load(const platform::Directory& dir, const std::filesystem::path& trash,
                              const platform::CancelToken& cancel = {});
    // Replaces the file of `dir` by `database` as a whole; a failure is logged and leaves the old
    // file, which the next load then reads.
    void save(FingerprintDatabase& database, const platform::Directory& dir);
    // Under a hold: the database kept holds changes that the next save writes; the end of the
    // holds drops them unsaved.
    void changedUnsaved() { m_unsaved = m_database.has_value(); }
    bool hasUnsavedChanges() const { return m_unsaved; }

    bool isHeld() const { return m_holds > 0; }

private:
    // What tells one database file from another: each save writes a new file.
    struct FileIdentity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modifiedSeconds = 0;
        long modifiedNanoseconds = 0;

        static FileIdentity of(const platform::FileStatus& status);
        bool operator==(const FileIdentity&) const = default;
    };

    std::optional<FingerprintDatabase> read(const platform::Directory& dir, const std::filesystem::path& trash,
                                            const platform::CancelToken& cancel,
                                            std::optional<FileIdentity>& identity) const;
    void drop();

    platform::FileSystem& m_fileSystem;
    std::int64_t m_maxDatabaseBytes;
    const platform::WallClock& m_wallClock;
    int m_holds = 0;
    std::optional<FingerprintDatabase> m_database;
    // The file m_database was read from or written to last; none when it matches no file.
    std::optional<FileIdentity> m_databaseFile;
    bool m_unsaved = false;
};

} // namespace larkfold
