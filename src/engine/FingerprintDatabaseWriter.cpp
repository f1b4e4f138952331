// The text of a FingerprintDatabase as the program's JSON encoder writes it.
#include "engine/FingerprintDatabase.h"

#include "platform/HelperThreads.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace larkfold {
namespace {

constexpr std::size_t kWritePieceBytes = 1 << 20;
// About one piece of text at the usual 230 bytes an entry: what a thread encodes at a time.
constexpr std::size_t kBlockRecords = 4096;
// A few threads take most of the encoding off a save's time; more would take cores from the job.
constexpr std::size_t kMostWriteThreads = 4;
// How many encoded blocks each thread may hold ahead of the sink, so memory stays a few pieces.
constexpr std::size_t kBlocksAheadPerThread = 2;
// Room for a block whose paths are twice the usual length, so that a buffer seldom grows on a
// worker: memory taken there stays in that thread's arena, where malloc_trim leaves it.
constexpr std::size_t kBlockBufferBytes = 2 * kWritePieceBytes;
// Slots are written by different threads, so each has a pair of cache lines of its own (the
// processor fetches them in pairs): a string's length written beside another thread's made every
// thread three times slower.
constexpr std::size_t kSlotAlignBytes = 128;

// JSON string content as the program's encoder writes it: control characters escaped ("\b",
// "\t", "\n", "\f", "\r", else "\u00xx"), '"' and '\' escaped, "/" as "\/", everything else
// (valid UTF-8 included) as it is.
void appendEscaped(std::string& out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\' && byte != '/')
            continue;
        out.append(text.substr(plain, i - plain));
        plain = i + 1;
        out += '\\';
        switch (byte) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case '\b': out += 'b'; break;
        case '\t': out += 't'; break;
        case '\n': out += 'n'; break;
        case '\f': out += 'f'; break;
        case '\r': out += 'r'; break;
        default:
            out += "u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0f];
        }
    }
    out.append(text.substr(plain));
}

void appendInteger(std::string& out, std::int64_t value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, std::size_t(end - digits));
}

// Hands `text` to `sink` in pieces of at most kWritePieceBytes, however long its paths made it.
void handOver(const std::function<void(std::string_view)>& sink, std::string_view text)
{
    do {
        sink(text.substr(0, kWritePieceBytes));
        text.remove_prefix(std::min(text.size(), kWritePieceBytes));
    } while (!text.empty());
}

// Encodes blocks [0, blockCount) and hands them to `sink` in order on this thread, with
// `helperCount` threads encoding beside it. A block is taken only while it is less than `window`
// blocks ahead of the one being handed over, and that block's slot is free by then. This thread
// encodes too whenever the block it hands over next is not ready, so a helper the machine stalls
// holds up only the block it has. Whatever throws, on either side, the helpers are stopped and
// joined before it reaches the caller.
void encodeInOrder(std::size_t blockCount, std::size_t helperCount,
                   const std::function<void(std::string& out, std::size_t block)>& encode,
                   const std::function<void(std::string_view)>& sink)
{
    struct alignas(kSlotAlignBytes) Slot {
        std::string text;
        bool ready = false;
    };
    const std::size_t window = (helperCount + 1) * kBlocksAheadPerThread;
    std::vector<Slot> slots(std::min(window, blockCount));
    for (Slot& slot : slots)
        slot.text.reserve(kBlockBufferBytes);
    std::mutex mutex;
    std::condition_variable blockTaken; // a block was handed over, or the helpers are to stop
    std::condition_variable blockReady; // the block being waited for is encoded, or a helper failed
    std::size_t nextBlock = 0;
    std::size_t handingOver = 0;
    bool stopping = false;
    std::exception_ptr failure;
    // Under the lock: the next block to encode, if one may be taken now.
    const auto take = [&]() -> std::optional<std::size_t> {
        if (nextBlock >= blockCount || nextBlock >= handingOver + window)
            return std::nullopt;
        return nextBlock++;
    };
    const auto encodeInto = [&](std::size_t block) {
        Slot& slot = slots[block % window];
        slot.text.clear();
        encode(slot.text, block);
    };

    const auto work = [&] {
        std::unique_lock lock(mutex);
        for (;;) {
            std::optional<std::size_t> block;
            blockTaken.wait(lock, [&] { return stopping || nextBlock >= blockCount || (block = take()); });
            if (!block)
                return;
            lock.unlock();
            try {
                encodeInto(*block);
            } catch (...) {
                lock.lock();
                if (!failure)
                    failure = std::current_exception();
                blockReady.notify_one();
                return;
            }
            lock.lock();
            slots[*block % window].ready = true;
            if (*block == handingOver)
                blockReady.notify_one();
        }
    };

    std::vector<std::thread> helpers;
    helpers.reserve(helperCount); // so that keeping a started thread cannot fail
    const auto stopAndJoin = [&] {
        {
            const std::lock_guard lock(mutex);
            stopping = true;
        }
        blockTaken.notify_all();
        for (std::thread& thread : helpers)
            thread.join();
    };
    try {
        try {
            for (std::size_t i = 0; i < helperCount; ++i)
                helpers.emplace_back(work);
        } catch (const std::system_error&) {
            // No thread to spare: those started and this one encode every block.
        }
        for (std::size_t block = 0; block < blockCount; ++block) {
            Slot& slot = slots[block % window];
            std::unique_lock lock(mutex);
            while (!slot.ready) {
                if (failure)
                    std::rethrow_exception(failure);
                if (const std::optional<std::size_t> mine = take()) {
                    lock.unlock();
                    encodeInto(*mine);
                    lock.lock();
                    slots[*mine % window].ready = true;
                } else {
                    blockReady.wait(lock, [&] { return slot.ready || failure; });
                }
            }
            lock.unlock();
            handOver(sink, slot.text);
            lock.lock();
            slot.ready = false;
            ++handingOver;
            lock.unlock();
            // One more block may be taken now, by one thread.
            blockTaken.notify_one();
        }
    } catch (...) {
        stopAndJoin();
        throw;
    }
    stopAndJoin();
}

} // namespace

void FingerprintDatabase::appendRecords(std::string& out, std::size_t first, std::size_t end) const
{
    if (first == 0)
        out += "{\n";
    std::string path; // escaped, as it stands twice
    for (std::size_t i = first; i < end; ++i) {
        const Record& record = m_records[i];
        const Entry& entry = record.entry;
        path.clear();
        appendEscaped(path, pathOf(record));
        out += "  \"";
        out += path;
        out += "\": {\n    \"fileSize\": ";
        appendInteger(out, entry.fileSize);
        if (entry.lastVerifiedAt != kNever) {
            out += ",\n    \"lastVerifiedAt\": \"";
            appendDate(out, entry.lastVerifiedAt);
            out += '"';
        }
        out += ",\n    \"recordedAt\": \"";
        appendDate(out, entry.recordedAt);
        out += "\",\n    \"relativePath\": \"";
        out += path;
        out += "\",\n    \"sha256\": \"";
        appendHex(out, entry.sha256);
        out += '"';
        if (const auto source = sourceModified(pathOf(record))) {
            out += ",\n    \"sourceModifiedNanoseconds\": ";
            appendInteger(out, source->tv_nsec);
            out += ",\n    \"sourceModifiedSeconds\": ";
            appendInteger(out, source->tv_sec);
        }
        out += i + 1 == m_records.size() ? "\n  }\n}" : "\n  },\n";
    }
}

void FingerprintDatabase::write(const std::function<void(std::string_view)>& sink)
{
    sortByKey();
    if (m_records.empty()) {
        sink("{}");
        return;
    }
    const std::size_t blockCount = (m_records.size() + kBlockRecords - 1) / kBlockRecords;
    const auto encodeBlock = [&](std::string& out, std::size_t block) {
        appendRecords(out, block * kBlockRecords, std::min(m_records.size(), (block + 1) * kBlockRecords));
    };
    if (blockCount == 1) {
        std::string text;
        encodeBlock(text, 0);
        handOver(sink, text);
        return;
    }
    encodeInOrder(blockCount, platform::helperThreads(std::min(kMostWriteThreads, blockCount - 1)), encodeBlock, sink);
}

std::string FingerprintDatabase::text()
{
    std::string out;
    write([&](std::string_view piece) { out.append(piece); });
    return out;
}

} // namespace larkfold
