#include "engine/FileDigester.h"

#include "platform/FileSystem.h"
#include "platform/HelperThreads.h"

#include <openssl/evp.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

#include <fcntl.h>

namespace larkfold {
namespace {

// Fetched once: an implicit fetch on every init costs more than hashing a small file.
const EVP_MD* sha256Algorithm()
{
    static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return algorithm;
}

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::string toHex(const unsigned char* bytes, unsigned int count)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(std::size_t(count) * 2, '0');
    for (unsigned int i = 0; i < count; ++i) {
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 0x0f];
    }
    return text;
}

// Pieces read ahead of the hashing: with four, hashing a cached file does not wait for the
// reader to wake, and the ring stays at 1 MiB.
constexpr std::int64_t kRingPieces = 4;

// One file's pieces: a helper thread reads them ahead into a ring of buffers while the calling
// thread hashes them in order. Each side sleeps only when it must (the ring full, or empty), and
// the reader, once woken, fills half the ring before it can sleep again, so a cached file costs a
// wake-up every few pieces instead of one on the hashing's path at every piece.
class PieceRing {
public:
    PieceRing(platform::FileSystem& fileSystem, const platform::File& file, std::byte* buffers)
        : m_fileSystem(fileSystem)
        , m_file(file)
        , m_buffers(buffers)
    {
    }

    std::byte* buffer(std::int64_t piece) const
    {
        return m_buffers + std::size_t(piece % kRingPieces) * FileDigester::kPieceBytes;
    }

    // Reads piece `piece` into its place in the ring.
    platform::PosixResult<std::size_t> readPiece(std::int64_t piece)
    {
        return m_fileSystem.read(m_file, std::span(buffer(piece), FileDigester::kPieceBytes));
    }

    // The helper: every piece from `first` on, until the end, a read error or stop().
    void readFrom(std::int64_t first)
    {
        for (std::int64_t piece = first;; ++piece) {
            {
                std::unique_lock lock(m_mutex);
                if (piece - m_hashed >= kRingPieces)
                    m_roomMade.wait(lock, [&] { return m_stopped || piece - m_hashed <= kRingPieces / 2; });
                if (m_stopped)
                    return;
            }
            auto count = readPiece(piece);
            const bool ended = !count || *count == 0;
            record(piece, std::move(count));
            // Costs no system call unless the hashing waits.
            m_pieceRead.notify_one();
            if (ended)
                return;
        }
    }

    // Records what reading piece `piece` gave, for the hashing.
    void record(std::int64_t piece, platform::PosixResult<std::size_t> count)
    {
        std::lock_guard lock(m_mutex);
        m_counts[std::size_t(piece % kRingPieces)] = std::move(count);
        m_read = piece + 1;
    }

    // The calling thread: hashes every piece in order until the end; false on a failed read or
    // digest. `readAlong` says the helper reads; without it, this thread reads each piece itself.
    bool hashAll(EVP_MD_CTX* context, bool readAlong)
    {
        for (std::int64_t piece = 0;; ++piece) {
            // The first piece is recorded before the hashing starts.
            if (!readAlong && piece > 0)
                record(piece, readPiece(piece));
            std::optional<platform::PosixResult<std::size_t>> count;
            {
                std::unique_lock lock(m_mutex);
                m_pieceRead.wait(lock, [&] { return m_read > piece; });
                count = *m_counts[std::size_t(piece % kRingPieces)];
            }
            if (!*count || **count == 0)
                return bool(*count);
            // The buffer is this thread's until the piece is counted as hashed.
            if (EVP_DigestUpdate(context, buffer(piece), **count) != 1)
                return false;
            bool roomMade = false;
            {
                std::lock_guard lock(m_mutex);
                m_hashed = piece + 1;
                roomMade = m_read - m_hashed <= kRingPieces / 2;
            }
            if (roomMade)
                m_roomMade.notify_one();
        }
    }

    // Ends the helper's reading early.
    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_roomMade.notify_one();
    }

private:
    platform::FileSystem& m_fileSystem;
    const platform::File& m_file;
    std::byte* const m_buffers;
    std::mutex m_mutex;
    std::condition_variable m_pieceRead;
    std::condition_variable m_roomMade;
    std::optional<platform::PosixResult<std::size_t>> m_counts[kRingPieces];
    std::int64_t m_read = 0; // pieces read so far
    std::int64_t m_hashed = 0; // pieces hashed so far
    bool m_stopped = false;
};

} // namespace

FileDigester::FileDigester(platform::FileSystem& fileSystem)
    : m_fileSystem(fileSystem)
    , m_buffers(std::make_unique_for_overwrite<std::byte[]>(std::size_t(kRingPieces) * kPieceBytes))
{
}

FileDigester::~FileDigester() = default;

std::optional<std::string> FileDigester::sha256Hex(const platform::File& file)
{
    const EVP_MD* algorithm = sha256Algorithm();
    std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
    if (!algorithm || !context || EVP_DigestInit_ex(context.get(), algorithm, nullptr) != 1)
        return std::nullopt;
    // Doubles the kernel's read-ahead, so the disk keeps reading while a piece is hashed.
    ::posix_fadvise(file.fd(), 0, 0, POSIX_FADV_SEQUENTIAL);

    PieceRing ring(m_fileSystem, file, m_buffers.get());
    auto first = ring.readPiece(0);
    // Most files end within the first piece; only a larger one is worth a second thread, and only
    // when a core is free for it.
    const bool more = first && *first == kPieceBytes && platform::helperThreads(1) == 1;
    ring.record(0, std::move(first));
    std::jthread helper;
    if (more) {
        try {
            helper = std::jthread([&ring] { ring.readFrom(1); });
        } catch (const std::system_error&) {
            // No thread to spare: this one reads and hashes every piece in turn.
        }
    }
    const bool hashed = ring.hashAll(context.get(), helper.joinable());
    if (helper.joinable()) {
        ring.stop();
        helper.join();
    }
    if (!hashed)
        return std::nullopt;

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return std::nullopt;
    return toHex(digest, length);
}

} // namespace larkfold
