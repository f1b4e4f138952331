// Time of reading and writing a fingerprint database of N entries (default 1.5 million) held in
// memory, handed over a megabyte at a time as the verifier reads its file:
//  - in the program's own layout, which its quick path reads;
//  - re-indented, with each entry's fields in another order, as another JSON writer would leave
//    it: every member goes through the JSON library;
//  - written back in the program's layout.
// The measurements take turns; prints the median of the runs with their range.
//
//   bench_fingerprint_read [--entries N] [--runs R]
#include "Spread.h"
#include "engine/FingerprintDatabase.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace larkfold;

namespace {

constexpr std::size_t kPieceBytes = 1 << 20;
constexpr const char* kSha = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";

std::string pathOf(long index)
{
    char text[64];
    std::snprintf(text, sizeof text, "d%05ld/photo-%07ld.jpg", index / 250, index);
    return text;
}

FingerprintDatabase makeDatabase(long entries)
{
    FingerprintDatabase database;
    const auto digest = *FingerprintDatabase::digestFromHex(kSha);
    const auto recorded = *FingerprintDatabase::decodeDate("2026-03-01T18:04:05Z");
    for (long i = 0; i < entries; ++i)
        database.set(pathOf(i), {digest, 1000 + i, recorded, i % 3 ? recorded + 86400 : FingerprintDatabase::kNever});
    return database;
}

// The same entries as another writer might lay them out.
std::string reindented(FingerprintDatabase& database)
{
    std::string text = "{";
    bool first = true;
    database.forEach([&](std::string_view path, const FingerprintDatabase::Entry& entry) {
        std::string escaped;
        for (const char c : path)
            escaped += c == '/' ? std::string("\\/") : std::string(1, c);
        text += first ? "\n    \"" : ",\n    \"";
        first = false;
        text += escaped + "\" : {\n        \"relativePath\" : \"" + escaped + "\",\n        \"sha256\" : \""
              + FingerprintDatabase::hexOf(entry.sha256) + "\",\n        \"fileSize\" : "
              + std::to_string(entry.fileSize) + ",\n        \"recordedAt\" : \""
              + FingerprintDatabase::encodeDate(entry.recordedAt) + "\"";
        if (entry.lastVerifiedAt != FingerprintDatabase::kNever)
            text += ",\n        \"lastVerifiedAt\" : \"" + FingerprintDatabase::encodeDate(entry.lastVerifiedAt) + "\"";
        text += "\n    }";
    });
    return text + "\n}\n";
}

double secondsOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

FingerprintDatabase readInPieces(const std::string& text)
{
    std::size_t at = 0;
    return FingerprintDatabase::read(
        [&]() -> std::optional<std::string_view> {
            if (at >= text.size())
                return std::nullopt;
            const std::string_view piece = std::string_view(text).substr(at, kPieceBytes);
            at += piece.size();
            return piece;
        },
        text.size());
}

void report(const char* what, const std::vector<double>& seconds, std::size_t bytes)
{
    const Spread s = spreadOf(seconds);
    std::printf("%-34s %7.0f ms [%.0f-%.0f]  %6.0f MB/s\n", what, s.median * 1000, s.min * 1000, s.max * 1000,
                double(bytes) / s.median / 1e6);
}

} // namespace

int main(int argc, char** argv)
{
    long entries = 1500000;
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--entries")
            entries = std::atol(argv[i + 1]);
        else if (flag == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
    }
    FingerprintDatabase database = makeDatabase(entries);
    const std::string own = database.text();
    const std::string other = reindented(database);
    if (readInPieces(other).text() != own) {
        std::fprintf(stderr, "the re-indented text does not read as the same database\n");
        return 1;
    }
    std::printf("%ld entries: %zu MB in the program's layout, %zu MB re-indented\n", entries, own.size() / 1000000,
                other.size() / 1000000);

    std::vector<double> readOwn, readOther, write;
    for (int run = 0; run < runs; ++run) {
        readOwn.push_back(secondsOf([&] { database = readInPieces(own); }));
        readOther.push_back(secondsOf([&] { database = readInPieces(other); }));
        write.push_back(secondsOf([&] {
            std::size_t written = 0;
            database.write([&](std::string_view piece) { written += piece.size(); });
            if (written != own.size())
                std::abort();
        }));
    }
    report("read, the program's layout", readOwn, own.size());
    report("read, re-indented and reordered", readOther, other.size());
    report("write", write, own.size());
    return 0;
}
