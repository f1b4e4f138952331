/*
 * Decodes the text of a fingerprint database into a FingerprintDatabase. FingerprintDatabase::read
 * sizes the buffers, wraps the pieces in TextPieces and has a FingerprintDatabaseReader run the
 * nlohmann SAX parser over FingerprintJsonInput with a FingerprintEntryCollector, whose entries
 * arrive through store. memberAsWritten matches one member laid out exactly as the encoder writes
 * it, returning its length, or none for anything else. Once parsing ends, read puts the records in
 * key order if they are not already, keeps the last entry of each path and builds the index.
 */
#include "engine/FingerprintDatabaseReader.h"

#include "engine/FingerprintEntryCollector.h"
#include "engine/FingerprintJsonInput.h"
#include "platform/Utf8.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>

namespace larkfold {
namespace {

// Keys longer than this are left to the library.
constexpr std::size_t kShortPathBytes = 4096;
constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;

} // namespace

void FingerprintDatabaseReader::failAt(const TextPieces& text, const std::string& what)
{
    // The offset is where the reading stands in the whole text, across pieces.
    throw FingerprintDatabase::DecodeError(what + " at byte " + std::to_string(text.offset()));
}

void FingerprintDatabaseReader::read()
{
    FingerprintJsonInput input(m_text, *this);
    FingerprintEntryCollector collector(*this);
    // sax_parse returns false once the collector reports an error; its message is thrown with the
    // position.
    if (!nlohmann::json::sax_parse(input.begin(), input.end(), &collector))
        failAt(m_text, collector.error());
}

void FingerprintDatabaseReader::store(std::string_view path, const Entry& entry,
                                      std::optional<std::timespec> sourceModified)
{
    // Duplicates of a path are not settled here; read() settles them after parsing by keeping the
    // later record.
    m_database.appendRecord(path, entry);
    // Of two entries of one path the later one counts, with its source time or without.
    if (sourceModified)
        m_database.setSourceModified(path, *sourceModified);
    else
        m_database.forgetSourceModified(path);
}

std::optional<std::size_t> FingerprintDatabaseReader::memberAsWritten(std::string_view text, std::string& path,
                                                                      Entry& entry,
                                                                      std::optional<std::timespec>& sourceModified)
{
    const char* at = text.data();
    const char* const end = at + text.size();
    // Advances only on a match, so a failed probe for an optional member such as lastVerifiedAt
    // leaves the position unchanged for the next one.
    const auto literal = [&](std::string_view expected) {
        if (std::size_t(end - at) < expected.size() || std::memcmp(at, expected.data(), expected.size()) != 0)
            return false;
        at += expected.size();
        return true;
    };
    const auto fixed = [&](std::size_t length, std::string_view& field) {
        if (std::size_t(end - at) < length)
            return false;
        field = std::string_view(at, length);
        at += length;
        return true;
    };
    if (!literal("\""))
        return std::nullopt;
    // The key: plain characters, "\/", and well-formed UTF-8; any other escape is for the library.
    path.clear();
    const char* const keyStart = at;
    for (;;) {
        // A key past kShortPathBytes (4096) bytes, or text that ends inside it, yields none.
        if (at == end || std::size_t(at - keyStart) > kShortPathBytes)
            return std::nullopt;
        const auto byte = static_cast<unsigned char>(*at);
        if (byte == '"')
            break;
        if (byte == '\\') {
            // Only the escape "\/" is taken: the key text "a\/b" gives the path "a/b".
            if (end - at < 2 || at[1] != '/')
                return std::nullopt;
            path += '/';
            at += 2;
        } else if (byte >= 0x80) {
            // The lead byte gives the sequence length and the allowed range of the second byte;
            // each later byte must be a continuation byte (10xxxxxx).
            const auto form = platform::utf8Lead(byte);
            if (!form || std::size_t(end - at) < form->length)
                return std::nullopt;
            const auto second = static_cast<unsigned char>(at[1]);
            if (second < form->secondLow || second > form->secondHigh)
                return std::nullopt;
            for (std::size_t i = 2; i < form->length; ++i)
                if ((static_cast<unsigned char>(at[i]) & 0xC0) != 0x80)
                    return std::nullopt;
            path.append(at, form->length);
            at += form->length;
        } else if (byte < 0x20) {
            return std::nullopt;
        } else {
            const char* const run = at;
            while (at != end && static_cast<unsigned char>(*at) >= 0x20 && static_cast<unsigned char>(*at) < 0x80
                   && *at != '"' && *at != '\\')
                ++at;
            path.append(run, std::size_t(at - run));
        }
    }
    // The key as it stands in the text, escapes included; relativePath must repeat exactly these
    // bytes below.
    const std::string_view key(keyStart, std::size_t(at - keyStart));
    ++at;
    entry = Entry{};
    std::string_view field;
    // An integer as the encoder writes it: no leading zero, short enough not to overflow.
    const auto integer = [&]() -> std::optional<std::int64_t> {
        const bool negative = at != end && *at == '-';
        if (negative)
            ++at;
        const char* const digits = at;
        std::int64_t magnitude = 0;
        while (at != end && *at >= '0' && *at <= '9' && at - digits < 18)
            magnitude = magnitude * 10 + (*at++ - '0');
        if (at == digits || at == end || (*at >= '0' && *at <= '9') || (*digits == '0' && at - digits > 1))
            return std::nullopt;
        return negative ? -magnitude : magnitude;
    };
    // An empty path goes to the general parser, which leaves such entries out.
    if (path.empty() || !literal(": {\n    \"fileSize\": "))
        return std::nullopt;
    const auto size = integer();
    if (!size)
        return std::nullopt;
    entry.fileSize = *size;
    // When absent, lastVerifiedAt keeps kNever from Entry{}.
    if (literal(",\n    \"lastVerifiedAt\": \"")) {
        // 20 bytes is the length of "YYYY-MM-DDTHH:MM:SSZ".
        const auto seconds = fixed(20, field) ? FingerprintDatabase::decodeDate(field) : std::nullopt;
        if (!seconds || !literal("\""))
            return std::nullopt;
        entry.lastVerifiedAt = *seconds;
    }
    // The members must come in sorted key order, as the encoder writes them.
    if (!literal(",\n    \"recordedAt\": \""))
        return std::nullopt;
    const auto recorded = fixed(20, field) ? FingerprintDatabase::decodeDate(field) : std::nullopt;
    if (!recorded)
        return std::nullopt;
    entry.recordedAt = *recorded;
    if (!literal("\",\n    \"relativePath\": \"") || !literal(key) || !literal("\",\n    \"sha256\": \""))
        return std::nullopt;
    const auto digest = fixed(64, field) ? FingerprintDatabase::digestFromHex(field) : std::nullopt;
    if (!digest || !literal("\""))
        return std::nullopt;
    entry.sha256 = *digest;
    sourceModified.reset();
    if (literal(",\n    \"sourceModifiedNanoseconds\": ")) {
        const auto nanoseconds = integer();
        // The nanoseconds must lie in [0, 1'000'000'000).
        if (!nanoseconds || *nanoseconds < 0 || *nanoseconds >= kNanosecondsPerSecond
            || !literal(",\n    \"sourceModifiedSeconds\": "))
            return std::nullopt;
        const auto seconds = integer();
        if (!seconds)
            return std::nullopt;
        sourceModified = std::timespec{std::time_t(*seconds), long(*nanoseconds)};
    }
    if (!literal("\n  }"))
        return std::nullopt;
    // Bytes consumed, from the key's opening quote to the member's closing brace.
    return std::size_t(at - text.data());
}

FingerprintDatabase FingerprintDatabase::read(const std::function<std::optional<std::string_view>()>& nextPiece,
                                              std::size_t expectedBytes, std::size_t* skipped)
{
    FingerprintDatabase database;
    // No entry of the encoder's takes fewer than about 180 bytes, and its path is there twice.
    database.m_records.reserve(expectedBytes / 160);
    database.m_paths.reserve(expectedBytes / 2);
    TextPieces text(nextPiece);
    FingerprintDatabaseReader reader(text, database);
    reader.read();
    if (skipped)
        *skipped = reader.skipped();

    // What the encoder wrote is in key order already; anything else is put in order, and of two
    // entries of one path the later one stays.
    auto& records = database.m_records;
    const auto byPath = [&](const Record& a, const Record& b) { return database.pathOf(a) < database.pathOf(b); };
    // Looks for a pair whose paths are not strictly increasing, so two equal neighbours also count
    // as out of order.
    const bool ordered = std::adjacent_find(records.begin(), records.end(), [&](const Record& a, const Record& b) {
                             return !byPath(a, b);
                         }) == records.end();
    if (!ordered) {
        // Stable, so entries of one path keep their order in the file.
        std::stable_sort(records.begin(), records.end(), byPath);
        // Later duplicates sit after earlier ones: keep the last of each run.
        std::vector<Record> unique;
        unique.reserve(records.size());
        for (std::size_t i = 0; i < records.size(); ++i)
            if (i + 1 == records.size() || byPath(records[i], records[i + 1]))
                unique.push_back(records[i]);
        records = std::move(unique);
    }
    // Every record is now in key order, none added since.
    database.m_sortedCount = records.size();
    database.rebuildIndex();
    return database;
}

FingerprintDatabase FingerprintDatabase::fromText(std::string_view text, std::size_t* skipped)
{
    // Hands the whole text as one piece, then none.
    bool handed = false;
    return read(
        [&]() -> std::optional<std::string_view> {
            if (handed)
                return std::nullopt;
            handed = true;
            return text;
        },
        text.size(), skipped);
}

} // namespace larkfold
