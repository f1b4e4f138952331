#include "engine/FingerprintDatabaseCache.h"

#include "copy/Archiver.h"
#include "engine/EngineLog.h"
#include "platform/Log.h"
#include "store/BackupProfile.h"

#include <cerrno>
#include <new>
#include <string>
#include <vector>

namespace larkfold {
namespace {

using platform::Directory;
using Database = FingerprintDatabase;
namespace fs = std::filesystem;

constexpr std::size_t kReadPieceBytes = 1 << 20;

} // namespace

void FingerprintDatabaseCache::drop()
{
    m_database.reset();
    m_databaseFile.reset();
    m_unsaved = false;
}

FingerprintDatabaseCache::FileIdentity FingerprintDatabaseCache::FileIdentity::of(const platform::FileStatus& status)
{
    return {status.device, status.inode, status.size, std::int64_t(status.modificationTime.tv_sec),
            long(status.modificationTime.tv_nsec)};
}

FingerprintDatabase* FingerprintDatabaseCache::load(const Directory& dir, const fs::path& trash,
                                                   const platform::CancelToken& cancel)
{
    if (m_database && m_databaseFile) {
        const auto now = m_fileSystem.status(dir, std::string(kHashesFileName));
        if (now && now->isRegular() && FileIdentity::of(*now) == *m_databaseFile)
            return &*m_database;
    }
    // Dropped first: two databases of a large backup would not fit where one does.
    drop();
    m_database = read(dir, trash, cancel, m_databaseFile);
    return m_database ? &*m_database : nullptr;
}

std::optional<FingerprintDatabase> FingerprintDatabaseCache::read(const Directory& dir, const fs::path& trash,
                                                                 const platform::CancelToken& cancel,
                                                                 std::optional<FileIdentity>& identity) const
{
    const fs::path path = dir.path() / kHashesFileName;
    const std::string name(kHashesFileName);
    // Why the file is not a database: it cannot be decoded, or is too large to be one.
    std::string damage;
    std::error_code readError;
    try {
        platform::FileStatus opened;
        const auto file = m_fileSystem.openRegularFile(dir, name, platform::OpenMode::read, &opened);
        if (!file)
            readError = file.error();
        else if (opened.size > m_maxDatabaseBytes)
            readError = platform::posixError(EFBIG);
        if (!readError) {
            // Read and decoded a piece at a time: the text of a large database is never held whole.
            std::vector<std::byte> buffer(kReadPieceBytes);
            std::int64_t total = 0;
            const auto nextPiece = [&]() -> std::optional<std::string_view> {
                if (readError)
                    return std::nullopt;
                if (cancel.isCancelled()) {
                    readError = platform::posixError(ECANCELED);
                    return std::nullopt;
                }
                const auto count = m_fileSystem.read(*file, buffer);
                if (!count || (total += std::int64_t(*count)) > m_maxDatabaseBytes) {
                    readError = count ? platform::posixError(EFBIG) : count.error();
                    return std::nullopt;
                }
                if (*count == 0)
                    return std::nullopt;
                return std::string_view(reinterpret_cast<const char*>(buffer.data()), *count);
            };
            std::size_t skipped = 0;
            try {
                Database database = Database::read(nextPiece, std::size_t(opened.size), &skipped);
                if (!readError) {
                    if (skipped > 0)
                        qCWarning(lcIntegrityVerifier, "Left out %zu damaged entries of the hash database", skipped);
                    identity = FileIdentity::of(opened);
                    return database;
                }
            } catch (const Database::DecodeError& decodeError) {
                damage = decodeError.what();
                // Damaged only if the rest can be read: a flaky drive is no reason to discard it.
                while (nextPiece()) {
                }
            }
        }
        if (readError == std::errc::no_such_file_or_directory)
            return Database{};
        if (readError == std::errc::operation_canceled)
            return std::nullopt;
        if (readError && readError != std::errc::file_too_large) {
            // Taking it as empty would overwrite fingerprints that may still be on the disk.
            qCCritical(lcIntegrityVerifier, "Failed to read hash database at %s, skipping fingerprints this time: %s",
                       qUtf8Printable(platform::privateArg(path)), readError.message().c_str());
            return std::nullopt;
        }
        if (readError)
            damage = "larger than any real database";
    } catch (const std::bad_alloc&) {
        damage = "too large to read into memory";
    }
    // Kept in the trash rather than overwritten, where no scan of the backup folder sees it.
    const auto movedTo = Archiver(m_fileSystem, m_wallClock).setAsideInTrash(dir, name, trash);
    if (!movedTo) {
        qCCritical(lcIntegrityVerifier,
                   "Hash database at %s cannot be decoded (%s) nor moved to the trash, skipping fingerprints "
                   "this time: %s",
                   qUtf8Printable(platform::privateArg(path)), damage.c_str(),
                   movedTo.error().message().c_str());
        return std::nullopt;
    }
    qCWarning(lcIntegrityVerifier, "Hash database cannot be decoded (%s); moved it to %s and started a new one",
              damage.c_str(), qUtf8Printable(platform::privateArg(*movedTo)));
    return Database{};
}

void FingerprintDatabaseCache::save(FingerprintDatabase& database, const Directory& dir)
{
    const std::string name(kHashesFileName);
    const std::error_code error = m_fileSystem.writeFileAtomicallyInPieces(
        dir, name, [&](const platform::FileSystem::PieceWriter& write) { database.write(write); });
    // Held, the database stands for the file just written; after a failed save the next call
    // reads what the file holds.
    m_databaseFile.reset();
    m_unsaved = false;
    if (!error && isHeld()) {
        if (const auto written = m_fileSystem.status(dir, name); written && written->isRegular())
            m_databaseFile = FileIdentity::of(*written);
    }
    if (error)
        qCCritical(lcIntegrityVerifier, "Failed to write hash database to %s: %s",
                   qUtf8Printable(platform::privateArg(dir.path() / kHashesFileName)),
                   error.message().c_str());
}

} // namespace larkfold
