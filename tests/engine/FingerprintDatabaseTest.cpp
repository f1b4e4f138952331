#include "engine/FingerprintDatabase.h"

#include "platform/Json.h"
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <random>
#include <thread>

using namespace larkfold;
using larkfold::platform::Json;
using Database = larkfold::FingerprintDatabase;

namespace {

constexpr const char* kHelloSha = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
constexpr const char* kEmptySha = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// An entry as the files hold it.
struct StoredEntry {
    std::string sha256;
    std::int64_t fileSize;
    std::string recordedAt;
    std::optional<std::string> lastVerifiedAt;
};

// The text the program wrote before this database type: a JSON tree of the entries, encoded by
// the program's JSON encoder.
std::string writtenByTheJsonEncoder(const std::map<std::string, StoredEntry>& entries)
{
    Json root = Json::object();
    for (const auto& [path, entry] : entries) {
        Json object = Json::object();
        object["relativePath"] = path;
        object["sha256"] = entry.sha256;
        object["fileSize"] = entry.fileSize;
        object["recordedAt"] = entry.recordedAt;
        if (entry.lastVerifiedAt)
            object["lastVerifiedAt"] = *entry.lastVerifiedAt;
        root[path] = object;
    }
    return platform::encodeJsonPretty(root);
}

// Hands `text` over in pieces of `pieceBytes`.
Database readInPieces(std::string_view text, std::size_t pieceBytes, std::size_t* skipped = nullptr)
{
    std::size_t at = 0;
    return Database::read(
        [&]() -> std::optional<std::string_view> {
            if (at >= text.size())
                return std::nullopt;
            const std::string_view piece = text.substr(at, pieceBytes);
            at += piece.size();
            return piece;
        },
        0, skipped);
}

Database::Entry entry(const char* sha, std::int64_t size, const char* recorded, const char* verified = nullptr)
{
    return {*Database::digestFromHex(sha), size, *Database::decodeDate(recorded),
            verified ? *Database::decodeDate(verified) : Database::kNever};
}

std::string entryText(const std::string& path, const std::string& members)
{
    return "\"" + path + "\": {" + members + "}";
}

std::string validMembers(const std::string& path)
{
    return "\"relativePath\": \"" + path + "\", \"sha256\": \"" + kHelloSha
         + "\", \"fileSize\": 5, \"recordedAt\": \"2026-03-01T18:04:05Z\"";
}

// Names that test every escape the encoder makes, multi-byte text in both Unicode forms, and
// keys that share a prefix, so their order is the bytes' order.
TEST(FingerprintDatabase, ADatabaseTheJsonEncoderWroteIsWrittenBackByteForByte)
{
    std::map<std::string, StoredEntry> entries;
    const std::vector<std::string> names = {
        "a.txt", "a", "a/b", "a b", "a.b/c", "Photos/2024/IMG_0001.JPG", "quote\"d", "back\\slash",
        "tab\there", "new\nline", "cr\rform\ffeed\bback", std::string("nul\0byte", 8), "\x01\x1f\x7f",
        "caf\xc3\xa9", "cafe\xcc\x81", "\xe6\x97\xa5\xe6\x9c\xac/\xf0\x9f\x93\xb7.heic", "ends/with/slash\\/",
    };
    const std::vector<StoredEntry> kinds = {
        {kHelloSha, 5, "2026-03-01T18:04:05Z", std::nullopt},
        {kEmptySha, 0, "0001-01-01T00:00:00Z", "9999-12-31T23:59:59Z"},
        {kHelloSha, -1, "2024-02-29T12:00:00Z", "1969-12-31T23:59:59Z"},
        {kEmptySha, std::numeric_limits<std::int64_t>::max(), "1970-01-01T00:00:00Z", "2000-01-01T00:00:00Z"},
        {kHelloSha, std::numeric_limits<std::int64_t>::min(), "1900-02-28T23:59:59Z", std::nullopt},
    };
    for (std::size_t i = 0; i < names.size(); ++i)
        entries[names[i]] = kinds[i % kinds.size()];
    const std::string text = writtenByTheJsonEncoder(entries);

    for (const std::size_t pieceBytes : {std::size_t(1), std::size_t(7), text.size()}) {
        SCOPED_TRACE(pieceBytes);
        std::size_t skipped = 99;
        Database database = readInPieces(text, pieceBytes, &skipped);
        EXPECT_EQ(skipped, 0u);
        EXPECT_EQ(database.size(), names.size());
        EXPECT_EQ(database.text(), text);
    }
    EXPECT_EQ(Database().text(), writtenByTheJsonEncoder({}));

    // Changed, it is written as the encoder would write the changed entries.
    Database database = Database::fromText(text);
    database.set("zz-new", entry(kHelloSha, 7, "2026-03-02T08:00:00Z"));
    database.set("a", entry(kEmptySha, 1, "2026-03-02T08:00:00Z", "2026-03-03T08:00:00Z"));
    database.erase("a b");
    entries["zz-new"] = {kHelloSha, 7, "2026-03-02T08:00:00Z", std::nullopt};
    entries["a"] = {kEmptySha, 1, "2026-03-02T08:00:00Z", "2026-03-03T08:00:00Z"};
    entries.erase("a b");
    EXPECT_EQ(database.text(), writtenByTheJsonEncoder(entries));
}

// Where two long texts first differ, with what follows there in each: GoogleTest's own diff of
// texts of many lines would take minutes.
std::string firstDifference(std::string_view a, std::string_view b)
{
    const std::size_t at = std::size_t(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
    return "at byte " + std::to_string(at) + ": \"" + std::string(a.substr(at, 60)) + "\" against \""
         + std::string(b.substr(at, 60)) + "\"";
}

// Enough entries for several of the writer's blocks of 4096 and part of one more, named in key
// order with escapes at every block boundary and in the last entry.
Database largeDatabase(std::map<std::string, StoredEntry>* stored = nullptr)
{
    constexpr std::size_t kEntries = 3 * 4096 + 1234;
    const char* const tails[] = {".txt", "/quote\"d", "/back\\slash", "/tab\there", "/\x01\x1f", "/caf\xc3\xa9"};
    Database database;
    for (std::size_t i = kEntries; i-- > 0;) {
        char number[24];
        std::snprintf(number, sizeof number, "%06zu", i);
        const std::string path = std::string("d/") + number + tails[i % std::size(tails)];
        const Database::Entry e{*Database::digestFromHex(i % 2 ? kHelloSha : kEmptySha), std::int64_t(i) - 7,
                                std::int64_t(i) * 86'399, i % 3 ? std::int64_t(i) * 3600 : Database::kNever};
        database.set(path, e);
        if (stored)
            (*stored)[path] = {Database::hexOf(e.sha256), e.fileSize, Database::encodeDate(e.recordedAt),
                               e.lastVerifiedAt == Database::kNever
                                   ? std::nullopt
                                   : std::optional(Database::encodeDate(e.lastVerifiedAt))};
    }
    return database;
}

// A large database is encoded on several threads, yet its text is still the encoder's, handed
// over in order on the calling thread in pieces of at most 1 MiB, and it reads back the same.
TEST(FingerprintDatabase, ALargeDatabaseIsWrittenAsTheJsonEncoderWritesIt)
{
    std::map<std::string, StoredEntry> stored;
    Database database = largeDatabase(&stored);
    const std::thread::id caller = std::this_thread::get_id();
    std::string text;
    database.write([&](std::string_view piece) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        EXPECT_LE(piece.size(), std::size_t(1) << 20);
        text.append(piece);
    });
    const std::string expected = writtenByTheJsonEncoder(stored);
    ASSERT_TRUE(text == expected) << firstDifference(text, expected);

    Database readBack = Database::fromText(text);
    EXPECT_EQ(readBack.size(), stored.size());
    const std::string textReadBack = readBack.text();
    EXPECT_TRUE(textReadBack == text) << firstDifference(textReadBack, text);
}

// On one core the saving thread encodes every block itself: no thread is started, and the text
// is the same.
TEST(FingerprintDatabase, OnOneCoreTheSavingThreadWritesAlone)
{
    std::map<std::string, StoredEntry> stored;
    Database database = largeDatabase(&stored);
    const std::string expected = writtenByTheJsonEncoder(stored);
    const auto report = test::runOnCores(1, [&] {
        const std::size_t before = test::threadsOfThisProcess();
        std::size_t most = before;
        std::string text;
        database.write([&](std::string_view piece) {
            most = std::max(most, test::threadsOfThisProcess());
            text.append(piece);
        });
        return std::to_string(most - before) + " " + std::to_string(text == expected);
    });
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, "0 1");
}

// A sink that fails, at whichever piece, stops the writing threads and its exception reaches the
// caller; the database is written whole the next time.
TEST(FingerprintDatabase, ASinkThatThrowsStopsTheWriting)
{
    struct SinkFailed {};
    Database database = largeDatabase();
    std::string whole;
    std::size_t pieces = 0;
    database.write([&](std::string_view piece) {
        whole.append(piece);
        ++pieces;
    });
    ASSERT_GT(pieces, 2u);
    for (const std::size_t failing : {std::size_t(0), std::size_t(1), pieces - 1}) {
        SCOPED_TRACE(failing);
        std::size_t handed = 0;
        const auto sink = [&](std::string_view) {
            if (handed++ == failing)
                throw SinkFailed{};
        };
        EXPECT_THROW(database.write(sink), SinkFailed);
        EXPECT_EQ(handed, failing + 1);
    }
    const std::string text = database.text();
    EXPECT_TRUE(text == whole) << firstDifference(text, whole);
}

// Text as the program writes it is read by a quicker path: whatever is changed in it, it reads as
// the general reader (here: pieces of one byte, too small for the quick path) reads it.
TEST(FingerprintDatabase, TextAsWrittenReadsAsTheGeneralReaderReadsIt)
{
    Database written;
    written.set("Photos/2024/caf\xc3\xa9.jpg", entry(kHelloSha, 5, "2026-03-01T18:04:05Z", "2026-03-02T08:00:00Z"));
    written.set("z", entry(kEmptySha, 0, "2026-03-01T18:04:05Z"));
    written.setSourceModified("z", {-170, 5});
    const std::string text = written.text();
    const std::pair<std::string, std::string> changes[] = {
        {"", ""},
        {"\"fileSize\": 5", "\"fileSize\": -5"},
        {"\"fileSize\": 5", "\"fileSize\": 05"},
        {"\"fileSize\": 5", "\"fileSize\": 5.0"},
        {"\"fileSize\": 5", "\"fileSize\": 123456789012345678"},
        {"\"fileSize\": 5", "\"fileSize\": 1234567890123456789"},
        {"\"fileSize\": 5", "\"fileSize\": 9223372036854775808"},
        {"\"fileSize\": 5", "\"fileSize\": -9223372036854775808"},
        {"\"fileSize\": 5", "\"fileSize\": \"5\""},
        {"2026-03-02T08:00:00Z", "2026-02-30T08:00:00Z"},
        {"\"2026-03-02T08:00:00Z\"", "null"},
        {"\"2026-03-02T08:00:00Z\"", "\"2026-03-02T08:00:00.5Z\""},
        {"\"recordedAt\": \"2026-03-01T18:04:05Z\"", "\"recordedAt\": \"2026-03-01T18:04:0Z\""},
        {"\"relativePath\": \"Photos", "\"relativePath\": \"Other"},
        {"\"relativePath\": \"Photos", "\"relativePath\" : \"Photos"},
        {"2cf24dba", "2CF24DBA"},
        {"2cf24dba", "2cf24db"},
        {"\"\n  },", "\", \"future\": [1]\n  },"},
        {"\"Photos\\/", "\"Photos\\u002f"},
        {"\"Photos\\/", "\"Photos\\x"},
        {"\"Photos\\/", "\"Photos\\"},
        {"caf\xc3\xa9", "caf\xc3("},
        {"caf\xc3\xa9", "caf\xed\xa0\x80"},
        {"caf\xc3\xa9", "caf\x01"},
        {"caf\xc3\xa9", "caf\xe2\x82\xac"},
        {"caf\xc3\xa9", "caf\xe2\x82("},
        {"Photos\\/2024\\/caf\xc3\xa9.jpg", ""},
        {"\n    \"fileSize", " \"fileSize"},
        {"\"sourceModifiedNanoseconds\": 5", "\"sourceModifiedNanoseconds\": 999999999"},
        {"\"sourceModifiedNanoseconds\": 5", "\"sourceModifiedNanoseconds\": 1000000000"},
        {"\"sourceModifiedNanoseconds\": 5", "\"sourceModifiedNanoseconds\": -1"},
        {"\"sourceModifiedNanoseconds\": 5", "\"sourceModifiedNanoseconds\": \"5\""},
        {"\"sourceModifiedNanoseconds\": 5,", ""},
        {"\"sourceModifiedSeconds\": -170", "\"sourceModifiedSeconds\": -9223372036854775808"},
        {"\"sourceModifiedSeconds\": -170", "\"sourceModifiedSeconds\": 1.5"},
        {"\"sourceModifiedSeconds\": -170", "\"sourceModifiedSeconds\": {\"a\": 1}"},
        {",\n    \"sourceModifiedSeconds\": -170", ""},
    };
    for (const auto& [from, to] : changes) {
        SCOPED_TRACE(to);
        // Everywhere: a key's change is made to its "relativePath" too, as the writer would.
        std::string changed = text;
        for (auto at = from.empty() ? std::string::npos : changed.find(from); at != std::string::npos;
             at = changed.find(from, at + to.size()))
            changed.replace(at, from.size(), to);
        EXPECT_TRUE(from.empty() || changed != text);
        std::size_t quickSkipped = 0, generalSkipped = 0;
        std::optional<std::string> quick, general;
        try {
            quick = Database::fromText(changed, &quickSkipped).text();
        } catch (const Database::DecodeError&) {
        }
        try {
            general = readInPieces(changed, 1, &generalSkipped).text();
        } catch (const Database::DecodeError&) {
        }
        EXPECT_EQ(quick, general);
        EXPECT_EQ(quickSkipped, generalSkipped);
    }
    EXPECT_EQ(Database::fromText(text).text(), text);
}

// The short date forms agree with the program's own date reader and writer, which cost too much
// for millions of dates.
TEST(FingerprintDatabase, DatesAreReadAndWrittenAsTheProgramsDateFunctionsDo)
{
    const char* texts[] = {
        "2026-03-01T18:04:05Z", "0001-01-01T00:00:00Z", "9999-12-31T23:59:59Z", "1970-01-01T00:00:00Z",
        "1969-12-31T23:59:59Z", "2000-02-29T00:00:00Z", "2024-02-29T23:59:59Z", "0999-06-15T01:02:03Z",
        // Not dates, or not in this form.
        "1900-02-29T00:00:00Z", "2023-02-29T00:00:00Z", "2026-04-31T00:00:00Z", "0000-01-01T00:00:00Z",
        "2026-13-01T00:00:00Z", "2026-00-10T00:00:00Z", "2026-01-00T00:00:00Z", "2026-03-01T24:00:00Z",
        "2026-03-01T23:60:00Z", "2026-03-01T23:59:60Z", "2026-03-01T18:04:05.5Z", "2026-03-01 18:04:05Z",
        "2026-03-01T18:04:05+00:00", "2026-3-01T18:04:05Z", "+026-03-01T18:04:05Z", "2026-03-01T18:04:05z", "",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const auto expected = platform::decodeDate(text);
        const auto seconds = Database::decodeDate(text);
        ASSERT_EQ(seconds.has_value(), expected.has_value());
        if (!expected)
            continue;
        EXPECT_EQ(*seconds, expected->toSecsSinceEpoch());
        EXPECT_EQ(Database::encodeDate(*seconds), text);
        EXPECT_EQ(Database::encodeDate(*seconds), platform::encodeDate(*expected));
    }
}

// A backup drive may have been prepared by anyone: what is not a database is refused as a whole,
// and an entry that cannot be one is left out, with memory bounded whatever the file holds.
TEST(FingerprintDatabase, TextThatIsNoDatabaseIsRefused)
{
    const std::string good = entryText("a", validMembers("a"));
    const auto withMember = [](const std::string& member) {
        return "{" + entryText("a", "\"relativePath\": \"a\", \"sha256\": \"" + std::string(kHelloSha)
                                        + "\", \"recordedAt\": \"2026-03-01T18:04:05Z\", " + member)
             + "}";
    };
    const std::string cases[] = {
        "",
        "   ",
        "[]",
        "null",
        "\"a\"",
        "{",
        "{" + good,
        "{" + good + ",}",
        "{" + good + "} {}",
        "{" + good + "}x",
        "{\"a\": []}",
        "{\"a\": 5}",
        "{\"a\": {}}",
        "{\"a\": {" + validMembers("a") + ",}}",
        "{\"a\" {" + validMembers("a") + "}}",
        // Missing or mistyped members, dates in other forms.
        "{" + entryText("a", "\"sha256\": \"" + std::string(kHelloSha) + "\", \"fileSize\": 5, \"recordedAt\": \"2026-03-01T18:04:05Z\"") + "}",
        withMember("\"fileSize\": \"5\""),
        withMember("\"fileSize\": 5.0"),
        withMember("\"fileSize\": 5e3"),
        withMember("\"fileSize\": 05"),
        withMember("\"fileSize\": -"),
        withMember("\"fileSize\": 9223372036854775808"),
        withMember("\"fileSize\": -9223372036854775809"),
        withMember("\"fileSize\": 5, \"lastVerifiedAt\": 5"),
        withMember("\"fileSize\": 5, \"lastVerifiedAt\": \"2026-03-01\""),
        withMember("\"fileSize\": true"),
        "{" + entryText("a", "\"relativePath\": 5, \"sha256\": \"" + std::string(kHelloSha) + "\", \"fileSize\": 5, \"recordedAt\": \"2026-03-01T18:04:05Z\"") + "}",
        "{" + entryText("a", "\"relativePath\": \"a\", \"sha256\": 5, \"fileSize\": 5, \"recordedAt\": \"2026-03-01T18:04:05Z\"") + "}",
        "{" + entryText("a", "\"relativePath\": \"a\", \"sha256\": \"" + std::string(kHelloSha) + "\", \"fileSize\": 5, \"recordedAt\": 0") + "}",
        // Strings that are not JSON's or not UTF-8.
        "{" + entryText("a\x01", validMembers("a")) + "}",
        "{" + entryText("a\\x", validMembers("a")) + "}",
        "{" + entryText("a\\u12", validMembers("a")) + "}",
        "{" + entryText("\\ud800", validMembers("a")) + "}",
        "{" + entryText("\\udc00\\ud800", validMembers("a")) + "}",
        "{" + entryText("\xc0\x80", validMembers("a")) + "}",
        "{" + entryText("\xed\xa0\x80", validMembers("a")) + "}",
        "{" + entryText("\xf4\x90\x80\x80", validMembers("a")) + "}",
        "{" + entryText("\xc3", validMembers("a")) + "}",
        "{" + entryText("\xff", validMembers("a")) + "}",
        "{\"a",
        // Unknown members must still be JSON.
        withMember("\"fileSize\": 5, \"future\": [1, 2,]"),
        withMember("\"fileSize\": 5, \"future\": {\"x\" 1}"),
        withMember("\"fileSize\": 5, \"future\": tru"),
        withMember("\"fileSize\": 5, \"future\": -01"),
        withMember("\"fileSize\": 5, \"future\": 1.e5"),
        withMember("\"fileSize\": 5, \"future\": [[[]]"),
        withMember("\"fileSize\": 5, \"future\": " + std::string(100000, '[') + std::string(100000, ']')),
        withMember("\"fileSize\": 5, \"future\": " + std::string(65, '[') + std::string(65, ']')),
        // Tokens run together, where a number stands for another value to the reader.
        withMember("\"fileSize\": 5, \"future\": 1null"),
        withMember("\"fileSize\": 5, \"future\": [-true]"),
        withMember("\"fileSize\": 5, \"future\": [1e400false]"),
        withMember("\"fileSize\": 5, \"future\": [null5]"),
        withMember("\"fileSize\": 5, \"future\": [[]5]"),
        withMember("\"fileSize\": 5, \"future\": [nulltrue]"),
        withMember("\"fileSize\": 1e400"),
        withMember("\"fileSize\": 12345678901234567890123"),
        // A NUL byte, which some readers take for the end of the text.
        "{" + good + "}" + std::string(1, '\0'),
        "{" + good + std::string(1, '\0') + "}",
        withMember("\"fileSize\": 5" + std::string(1, '\0')),
        // A comma with nothing after it, after an entry as the program writes it.
        "{\n  \"a\": {\n    \"fileSize\": 5,\n    \"recordedAt\": \"2026-03-01T18:04:05Z\",\n    "
        "\"relativePath\": \"a\",\n    \"sha256\": \"" + std::string(kHelloSha) + "\"\n  },\n}",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 200));
        EXPECT_THROW(Database::fromText(text), Database::DecodeError);
        EXPECT_THROW(readInPieces(text, 3), Database::DecodeError);
    }
}

TEST(FingerprintDatabase, EntriesThatCannotBeOnesAreLeftOutAndTheRestKept)
{
    const auto withDigest = [](const std::string& path, const std::string& digest) {
        return entryText(path, "\"relativePath\": \"" + path + "\", \"sha256\": \"" + digest
                                   + "\", \"fileSize\": 5, \"recordedAt\": \"2026-03-01T18:04:05Z\"");
    };
    const std::string longPath(Database::kMaxPathBytes + 1, 'x');
    const std::string text = "\xef\xbb\xbf {" + withDigest("upper", "2CF24DBA5FB0A30E26E83B2AC5B9E29E1B161E5C1FA7425E73043362938B9824")
                           + ", " + withDigest("short", "2cf24dba") + ", " + withDigest("nothex", std::string(64, 'g'))
                           + ", " + withDigest("", kHelloSha) + ", " + withDigest(longPath, kHelloSha) + ", "
                           + withDigest("kept", kHelloSha) + ", "
                           // Members of a later version, whatever they hold, are passed over.
                           + entryText("later", validMembers("later") + ", \"future\": {\"a\": [1, -2.5e-3, true, false, null, "
                                                  "\"" + std::string(3 << 20, 'y') + "\", {}, []], \"b\": "
                                                  + std::string(60, '[') + std::string(60, ']') + "}, \"lastVerifiedAt\": null")
                           + "\n}\r\n\t ";
    for (const std::size_t pieceBytes : {std::size_t(5), text.size()}) {
        SCOPED_TRACE(pieceBytes);
        std::size_t skipped = 0;
        Database database = readInPieces(text, pieceBytes, &skipped);
        EXPECT_EQ(skipped, 5u);
        EXPECT_EQ(database.size(), 2u);
        ASSERT_TRUE(database.find("kept"));
        EXPECT_EQ(*database.find("kept"), entry(kHelloSha, 5, "2026-03-01T18:04:05Z"));
        ASSERT_TRUE(database.find("later"));
        EXPECT_EQ(database.find("later")->lastVerifiedAt, Database::kNever);
    }
}

// Of a path named twice, and of a member named twice, the later one counts, as JSON readers
// take it; entries out of order are put in order.
TEST(FingerprintDatabase, DuplicatesKeepTheLaterOneAndDisorderIsSorted)
{
    const std::string text = "{" + entryText("b", validMembers("b")) + ", "
                           + entryText("a", validMembers("a") + ", \"fileSize\": 7") + ", "
                           + entryText("b", validMembers("b") + ", \"sha256\": \"" + kEmptySha + "\"") + ", "
                           + entryText("c", validMembers("c") + ", \"sha256\": \"bad\"") + "}";
    std::size_t skipped = 0;
    Database database = Database::fromText(text, &skipped);
    EXPECT_EQ(skipped, 1u);
    EXPECT_EQ(database.size(), 2u);
    EXPECT_EQ(database.find("a")->fileSize, 7);
    EXPECT_EQ(Database::hexOf(database.find("b")->sha256), kEmptySha);
    std::vector<std::string> order;
    database.forEach([&](std::string_view path, const Database::Entry&) { order.emplace_back(path); });
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
}

// A copy's source time, which only a copy whose drive holds another time has, is written after
// the members every version reads, as two integers: a version that does not know them reads the
// entry as ever. One in another form leaves the entry without one, and the database as it is.
TEST(FingerprintDatabase, ASourceTimeIsWrittenAfterTheMembersEveryVersionReads)
{
    Database database;
    database.set("a", entry(kHelloSha, 5, "2026-03-01T18:04:05Z"));
    database.set("b", entry(kEmptySha, 0, "2026-03-01T18:04:05Z"));
    database.setSourceModified("a", {-(std::time_t(1) << 40), 999'999'999});
    const std::string text = database.text();
    EXPECT_EQ(text, std::string("{\n  \"a\": {\n    \"fileSize\": 5,\n    \"recordedAt\": \"2026-03-01T18:04:05Z\",\n")
                        + "    \"relativePath\": \"a\",\n    \"sha256\": \"" + kHelloSha + "\",\n"
                        + "    \"sourceModifiedNanoseconds\": 999999999,\n"
                        + "    \"sourceModifiedSeconds\": -1099511627776\n  },\n"
                        + "  \"b\": {\n    \"fileSize\": 0,\n    \"recordedAt\": \"2026-03-01T18:04:05Z\",\n"
                        + "    \"relativePath\": \"b\",\n    \"sha256\": \"" + kEmptySha + "\"\n  }\n}");
    // Any JSON reader finds the members it knew before, unchanged.
    const Json parsed = Json::parse(text);
    EXPECT_EQ(parsed["a"]["fileSize"], 5);
    EXPECT_EQ(parsed["a"]["sha256"], kHelloSha);
    for (const std::size_t pieceBytes : {std::size_t(1), text.size()}) {
        Database read = readInPieces(text, pieceBytes);
        ASSERT_TRUE(read.sourceModified("a"));
        EXPECT_EQ(read.sourceModified("a")->tv_sec, -(std::time_t(1) << 40));
        EXPECT_EQ(read.sourceModified("a")->tv_nsec, 999'999'999);
        EXPECT_FALSE(read.sourceModified("b"));
        EXPECT_EQ(read.text(), text);
    }

    struct Case {
        std::string members;
        std::optional<std::pair<std::int64_t, long>> time;
    } cases[] = {
        {"\"sourceModifiedSeconds\": 7", std::pair<std::int64_t, long>{7, 0}},
        {"\"sourceModifiedSeconds\": 7, \"sourceModifiedNanoseconds\": 3", std::pair<std::int64_t, long>{7, 3}},
        {"\"sourceModifiedNanoseconds\": 3", std::nullopt},
        {"\"sourceModifiedSeconds\": \"7\"", std::nullopt},
        {"\"sourceModifiedSeconds\": 7, \"sourceModifiedNanoseconds\": 1000000000", std::nullopt},
        {"\"sourceModifiedSeconds\": 7, \"sourceModifiedNanoseconds\": null", std::nullopt},
        {"\"sourceModifiedSeconds\": [7]", std::nullopt},
        {"\"sourceModifiedSeconds\": 18446744073709551616", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        std::size_t skipped = 99;
        const Database read = Database::fromText("{" + entryText("a", validMembers("a") + ", " + c.members) + "}", &skipped);
        EXPECT_EQ(skipped, 0u);
        EXPECT_TRUE(read.find("a"));
        const auto time = read.sourceModified("a");
        EXPECT_EQ(time ? std::optional(std::pair<std::int64_t, long>{time->tv_sec, time->tv_nsec}) : std::nullopt,
                  c.time);
    }
    // Of a path named twice the later entry counts, with its source time or without one.
    const Database twice = Database::fromText("{" + entryText("a", validMembers("a") + ", \"sourceModifiedSeconds\": 7")
                                              + ", " + entryText("a", validMembers("a")) + "}");
    EXPECT_FALSE(twice.sourceModified("a"));
}

// A member of a later version may hold any JSON at all: numbers past any range, every kind of
// value, nesting up to the limit; the entry is kept, whether it is otherwise as written or not.
TEST(FingerprintDatabase, AnyValueOfAMemberItDoesNotKnowIsPassedOver)
{
    const std::string values[] = {
        "1e400",
        "-1e400",
        "1e-400",
        "-0.0",
        std::string(400, '7'),
        "[true, false, null, [], {}, [[]], {\"a\": []}, [{}], -0, 1.5e3]",
        "{\"a\": null, \"b\": true, \"c\": {\"d\": [null]}}",
        std::string(64, '[') + std::string(64, ']'),
        "[\"\\ud83d\\udcf7\", \"\\u0000\", \"caf\xc3\xa9\", \"\\/\"]",
    };
    for (const std::string& value : values) {
        SCOPED_TRACE(value.substr(0, 80));
        Database written;
        written.set("a", entry(kHelloSha, 5, "2026-03-01T18:04:05Z"));
        std::string asWritten = written.text();
        asWritten.insert(asWritten.find("\n    \"recordedAt\""), "\n    \"future\": " + value + ",");
        const std::string otherwise = "{" + entryText("a", validMembers("a") + ", \"future\": " + value) + "}";
        for (const std::string& text : {asWritten, otherwise}) {
            for (const std::size_t pieceBytes : {std::size_t(3), text.size()}) {
                std::size_t skipped = 99;
                Database database = readInPieces(text, pieceBytes, &skipped);
                EXPECT_EQ(skipped, 0u);
                ASSERT_TRUE(database.find("a"));
                EXPECT_EQ(*database.find("a"), entry(kHelloSha, 5, "2026-03-01T18:04:05Z"));
            }
        }
    }
}

// However long a string is, it is judged whole: its length in bytes of its value (a path up to
// the limit is kept, one byte more is too long), and each of its characters, wherever the reader
// cuts it.
TEST(FingerprintDatabase, StringsAreJudgedWholeHoweverLong)
{
    const std::size_t limit = Database::kMaxPathBytes;
    const auto repeated = [](const std::string& text, std::size_t times) {
        std::string out;
        for (std::size_t i = 0; i < times; ++i)
            out += text;
        return out;
    };
    struct Key {
        std::string text;
        std::string path; // none when too long
    } keys[] = {
        {std::string(limit, 'k'), std::string(limit, 'k')},
        {std::string(limit + 1, 'k'), ""},
        {repeated("\\u00e9", limit / 2), repeated("\xc3\xa9", limit / 2)},
        {repeated("\\u20ac", limit / 3) + "k", repeated("\xe2\x82\xac", limit / 3) + "k"},
        {repeated("\\ud83d\\udcf7", limit / 4), repeated("\xf0\x9f\x93\xb7", limit / 4)},
        {repeated("\\ud83d\\udcf7", limit / 4) + "k", ""},
        {std::string(limit - 2, 'k') + "\xc3\xa9", std::string(limit - 2, 'k') + "\xc3\xa9"},
        {std::string(limit - 1, 'k') + "\xc3\xa9", ""},
    };
    for (const Key& key : keys) {
        SCOPED_TRACE(key.text.substr(key.text.size() - 20));
        const std::string text = "{" + entryText(key.text, validMembers("x")) + "}";
        for (const std::size_t pieceBytes : {std::size_t(7), text.size()}) {
            std::size_t skipped = 99;
            Database database = readInPieces(text, pieceBytes, &skipped);
            EXPECT_EQ(database.size(), key.path.empty() ? 0u : 1u);
            EXPECT_EQ(skipped, key.path.empty() ? 1u : 0u);
            if (!key.path.empty()) {
                EXPECT_TRUE(database.find(key.path));
            }
        }
    }

    // Strings of 5 MB of one character, whose characters therefore stand across every place a
    // reader might cut them (a megabyte of text or of value), good ones and ones ending in a bad one.
    const std::string characters[] = {"\\ud83d\\udcf7", "\xf0\x9f\x93\xb7", "\\u00e9", "\xc3\xa9", "\\\"", "v"};
    const std::string badEndings[] = {"\\ud800", "\\udc00", "\\x", "\xc3(", "\xed\xa0\x80", "\x01", "\\u12", "\x80"};
    for (std::size_t i = 0; i < std::size(characters) + std::size(badEndings); ++i) {
        const std::string& character = characters[i % std::size(characters)];
        const bool good = i < std::size(characters);
        SCOPED_TRACE(character + (good ? "" : " ending in " + badEndings[i - std::size(characters)]));
        std::string value;
        while (value.size() < 5000000)
            value += character;
        if (!good)
            value += badEndings[i - std::size(characters)];
        const std::string text = "{" + entryText("a", validMembers("a") + ", \"future\": \"" + value + "\"") + "}";
        for (const std::size_t pieceBytes : {std::size_t(5), text.size()}) {
            if (good) {
                EXPECT_EQ(readInPieces(text, pieceBytes).size(), 1u);
            } else {
                EXPECT_THROW(readInPieces(text, pieceBytes), Database::DecodeError);
            }
        }
    }
}

// Runs a long mixed series of changes on the database and on a plain map side by side: the
// same entries, the same order, the same text.
TEST(FingerprintDatabase, BehavesAsAnOrderedMapThroughAnySeriesOfChanges)
{
    std::mt19937 random(7);
    std::vector<std::string> paths;
    for (int i = 0; i < 3000; ++i)
        paths.push_back("d" + std::to_string(random() % 40) + (i % 3 ? "/" : ".") + "f" + std::to_string(i));
    std::map<std::string, Database::Entry> model;
    // The source times some entries have, which go with their entry.
    std::map<std::string, std::pair<std::int64_t, long>> sourceModel;
    Database database;
    const auto check = [&] {
        ASSERT_EQ(database.size(), model.size());
        std::vector<std::pair<const std::string, Database::Entry>> seen;
        database.forEach([&](std::string_view path, const Database::Entry& e) { seen.emplace_back(path, e); });
        ASSERT_TRUE(std::equal(seen.begin(), seen.end(), model.begin(), model.end()));
        std::map<std::string, std::pair<std::int64_t, long>> sources;
        for (const auto& [path, time] : database.sourceTimes())
            sources[path] = {time.tv_sec, time.tv_nsec};
        ASSERT_EQ(sources, sourceModel);
    };
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        for (int step = 0; step < 4000; ++step) {
            const std::string& path = paths[random() % paths.size()];
            const Database::Entry e{*Database::digestFromHex(random() % 2 ? kHelloSha : kEmptySha),
                                    std::int64_t(random() % 1000), std::int64_t(random() % 100000), Database::kNever};
            switch (random() % 4) {
            case 0:
            case 1:
                database.set(path, e);
                model[path] = e;
                sourceModel.erase(path);
                if (random() % 4 == 0) {
                    const std::pair<std::int64_t, long> time{std::int64_t(random() % 200000) - 100000,
                                                             long(random() % 1000000000)};
                    database.setSourceModified(path, {std::time_t(time.first), time.second});
                    sourceModel[path] = time;
                }
                break;
            case 2:
                EXPECT_EQ(database.erase(path), model.erase(path) == 1);
                sourceModel.erase(path);
                break;
            default: {
                const Database::Entry* found = database.find(path);
                const auto it = model.find(path);
                ASSERT_EQ(found != nullptr, it != model.end());
                if (found) {
                    EXPECT_EQ(*found, it->second);
                    database.find(path)->lastVerifiedAt = step;
                    it->second.lastVerifiedAt = step;
                }
            }
            }
        }
        check();
        // Removal in order, stopping part way.
        std::size_t looked = 0;
        const std::size_t removed = database.removeWhere([&](std::string_view path, const Database::Entry&) {
            if (++looked > model.size() / 2)
                return Database::Verdict::stop;
            return path.back() % 3 == 0 ? Database::Verdict::remove : Database::Verdict::keep;
        });
        std::size_t modelRemoved = 0;
        looked = 0;
        for (auto it = model.begin(); it != model.end() && ++looked <= (model.size() + modelRemoved) / 2;) {
            if (it->first.back() % 3 == 0) {
                sourceModel.erase(it->first);
                it = model.erase(it);
                ++modelRemoved;
            } else {
                ++it;
            }
        }
        EXPECT_EQ(removed, modelRemoved);
        check();
        // And through its text.
        database = Database::fromText(database.text());
        check();
    }
}

// How many entries a child whose address space is limited to `limit` reads from `head`, then
// `piece` handed `times` over, then `tail`; none when it ran out of memory.
std::optional<std::string> entriesReadWithin(std::uint64_t limit, const std::string& head, const std::string& piece,
                                             std::size_t times, const std::string& tail)
{
    return test::runWithAddressSpaceLimit(limit, [&] {
        std::size_t handed = 0;
        Database database = Database::read([&]() -> std::optional<std::string_view> {
            const std::size_t n = handed++;
            if (n == 0)
                return head;
            if (n <= times)
                return piece;
            if (n == times + 1)
                return tail;
            return std::nullopt;
        });
        return std::to_string(database.size());
    });
}

// The text of a database far larger than the memory given is never held: a file of many
// entries is read piece by piece into entries of their own size.
TEST(FingerprintDatabase, MemoryFollowsTheEntriesNotTheText)
{
    // 2 GiB of one unknown member's text, handed over a piece at a time.
    const auto outcome = entriesReadWithin(std::uint64_t(1) << 30, "{\"a\": {" + validMembers("a") + ", \"future\": \"",
                                           std::string(1 << 20, 'z'), 2048, "\"}}");
    ASSERT_TRUE(outcome) << "the reader ran out of memory";
    EXPECT_EQ(*outcome, "1");
}

// Neither a long run of values of a member it does not know nor a long number or string of
// escapes is held: the text goes by, a megabyte at a time, in memory that does not grow with it.
TEST(FingerprintDatabase, MemoryStaysBoundedWhateverAMemberItDoesNotKnowHolds)
{
    struct Filler {
        const char* name;
        std::string open, unit, close;
    } fillers[] = {
        {"whitespace", "", " \n\t\r", "1"},
        {"true", "[", "true,", "true]"},
        {"null", "[", "null,", "null]"},
        {"empty arrays", "[", "[],", "[]]"},
        {"empty objects", "[", "{},", "{}]"},
        {"digits of one number", "1", "7", ""},
        {"escapes in a string", "\"", "\\u00e9", "\""},
        {"two-byte characters in a string", "\"", "\xc3\xa9", "\""},
    };
    for (const Filler& filler : fillers) {
        SCOPED_TRACE(filler.name);
        std::string piece;
        while (piece.size() + filler.unit.size() <= (1 << 20))
            piece += filler.unit;
        // 64 MB of it, with 32 MB to spare.
        const std::string head = "{\"a\": {" + validMembers("a") + ", \"future\": " + filler.open;
        const auto outcome =
            entriesReadWithin(test::mappedBytes() + (std::uint64_t(32) << 20), head, piece, 64, filler.close + "}}");
        ASSERT_TRUE(outcome) << "the reader ran out of memory";
        EXPECT_EQ(*outcome, "1");
    }
}

} // namespace
