// A fingerprint database planted on a drive with paths chosen so that an index keyed by
// std::hash<std::string_view> (whose seed is the same in every process) puts them all in one
// slot, against an ordinary database of as many entries with paths of the same length. Each
// run reads both from their text and looks up entries of each, taking turns; prints medians with
// their ranges.
//
//   bench_fingerprint_flood [--entries N] [--runs R] [--lookups K] [--ordinary-only]
//
// --ordinary-only leaves the planted database out, to compare two builds on an ordinary one.
//
// The planted paths are made by running libstdc++'s hash (MurmurHash64A) backwards: every step
// of it can be undone, so for any start of a path the last 8 bytes that give a chosen hash can
// be computed; starts are tried until those bytes are ASCII.
#include "Spread.h"
#include "engine/FingerprintDatabase.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

using namespace larkfold;

namespace {

constexpr std::size_t kPathBytes = 32;
constexpr std::string_view kFloodPrefix = "flooded/";
// libstdc++'s seed of std::hash for strings, and MurmurHash64A's multiplier.
constexpr std::uint64_t kLibstdcxxSeed = 0xc70f6907u;
constexpr std::uint64_t kMul = (std::uint64_t(0xc6a4a793u) << 32) + 0x5bd1e995u;
// What every planted path hashes to.
constexpr std::uint64_t kTargetHash = 0;

struct Options {
    long entries = 400000;
    int runs = 3;
    long lookups = 1000;
    bool ordinaryOnly = false;
};

constexpr std::uint64_t inverseOf(std::uint64_t odd)
{
    std::uint64_t inverse = odd; // right in the lowest 3 bits; each step doubles that
    for (int i = 0; i < 5; ++i)
        inverse *= 2 - odd * inverse;
    return inverse;
}
constexpr std::uint64_t kMulInverse = inverseOf(kMul);
static_assert(kMul * kMulInverse == 1);

// Its own inverse: the shift is more than half the word.
constexpr std::uint64_t shiftMix(std::uint64_t v)
{
    return v ^ (v >> 47);
}

std::uint64_t load(const char* p)
{
    std::uint64_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

std::uint64_t mixBlock(std::uint64_t hash, std::uint64_t block)
{
    return (hash ^ (shiftMix(block * kMul) * kMul)) * kMul;
}

// The hash of a 32-byte path as libstdc++ computes it.
std::uint64_t murmur(std::string_view path)
{
    std::uint64_t hash = kLibstdcxxSeed ^ (path.size() * kMul);
    for (std::size_t at = 0; at < path.size(); at += 8)
        hash = mixBlock(hash, load(path.data() + at));
    return shiftMix(shiftMix(hash) * kMul);
}

// The state before the last block whose path hashes to kTargetHash: the finish run backwards.
constexpr std::uint64_t kStateBeforeFinish = shiftMix(shiftMix(kTargetHash) * kMulInverse);

// Bytes the program's writer puts in a file as they are: the planted paths cost the reader no
// more than ordinary ones, so only the index tells them apart.
bool isPlainByte(unsigned char c)
{
    return c >= 0x20 && c <= 0x7e && c != '"' && c != '\\' && c != '/';
}

// `count` distinct 32-byte paths that all hash to kTargetHash.
std::vector<std::string> collidingPaths(long count)
{
    static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    constexpr std::size_t kBase = sizeof kDigits - 1;
    std::vector<std::string> paths;
    paths.reserve(std::size_t(count));
    // Bytes 8 to 23 count in kDigits, so no two tries share a start; the last 8 are forced.
    std::string path(kPathBytes, kDigits[0]);
    std::memcpy(path.data(), kFloodPrefix.data(), kFloodPrefix.size());
    std::size_t digits[16] = {};
    const std::uint64_t afterPrefix = mixBlock(kLibstdcxxSeed ^ (kPathBytes * kMul), load(path.data()));
    std::uint64_t afterMiddle = mixBlock(afterPrefix, load(path.data() + 8));
    while (std::ptrdiff_t(paths.size()) < count) {
        const std::uint64_t state = mixBlock(afterMiddle, load(path.data() + 16));
        const std::uint64_t data = (kStateBeforeFinish * kMulInverse) ^ state;
        const std::uint64_t last = shiftMix(data * kMulInverse) * kMulInverse;
        bool plain = true;
        for (int byte = 0; plain && byte < 8; ++byte)
            plain = isPlainByte(static_cast<unsigned char>(last >> (8 * byte)));
        if (plain) {
            std::memcpy(path.data() + 24, &last, sizeof last);
            paths.push_back(path);
        }
        // The next start: the count one up, carrying into bytes 8 to 15 now and then.
        std::size_t at = 15;
        while (++digits[at] == kBase) {
            digits[at] = 0;
            path[8 + at] = kDigits[0];
            --at;
        }
        path[8 + at] = kDigits[digits[at]];
        if (at < 8)
            afterMiddle = mixBlock(afterPrefix, load(path.data() + 8));
    }
    return paths;
}

std::vector<std::string> ordinaryPaths(long count)
{
    std::vector<std::string> paths;
    paths.reserve(std::size_t(count));
    char text[64];
    for (long i = 0; i < count; ++i) {
        std::snprintf(text, sizeof text, "ordinary/d%04ld/photo-%07ld.jpg", i / 250 % 10000, i % 10000000);
        paths.emplace_back(text);
    }
    return paths;
}

void appendEscaped(std::string& out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0f];
        } else if (c == '"' || c == '\\' || c == '/') {
            out += '\\';
            out += c;
        } else {
            out += c;
        }
    }
}

// The database file of these paths as the program writes it, one entry each.
std::string databaseText(std::vector<std::string> paths)
{
    std::sort(paths.begin(), paths.end());
    std::string text = "{\n";
    std::string escaped;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        escaped.clear();
        appendEscaped(escaped, paths[i]);
        text += "  \"" + escaped + "\": {\n    \"fileSize\": 13,\n    \"recordedAt\": \"2026-03-01T18:04:05Z\",\n"
              + "    \"relativePath\": \"" + escaped + "\",\n    \"sha256\": \""
              + std::string(64, 'a') + (i + 1 == paths.size() ? "\"\n  }\n" : "\"\n  },\n");
    }
    return text + "}";
}

double secondsOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

struct Kind {
    const char* name;
    std::vector<std::string> paths;
    std::string text;
    std::vector<double> readSeconds, lookupSeconds;
};

void line(const char* name, const Spread& s)
{
    std::printf("  %-22s median %9.3f s (%.3f to %.3f)\n", name, s.median, s.min, s.max);
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--ordinary-only") {
            options.ordinaryOnly = true;
            continue;
        }
        if (i + 1 == argc)
            break;
        if (flag == "--entries")
            options.entries = std::max(1L, std::atol(argv[i + 1]));
        else if (flag == "--runs")
            options.runs = std::max(1, std::atoi(argv[i + 1]));
        else if (flag == "--lookups")
            options.lookups = std::max(1L, std::atol(argv[i + 1]));
        ++i;
    }
    std::printf("Making %ld paths of each kind…\n", options.entries);
    std::fflush(stdout);
    std::vector<Kind> kinds;
    kinds.push_back({"ordinary", ordinaryPaths(options.entries), {}, {}, {}});
    if (!options.ordinaryOnly) {
        kinds.push_back({"planted", collidingPaths(options.entries), {}, {}, {}});
        for (const std::string& path : kinds.back().paths) {
            if (murmur(path) != kTargetHash || std::hash<std::string_view>{}(path) != kTargetHash)
                fail("a planted path does not hash as planned");
        }
    }
    for (Kind& kind : kinds)
        kind.text = databaseText(kind.paths);

    for (int run = 0; run < options.runs; ++run) {
        for (Kind& kind : kinds) {
            FingerprintDatabase database;
            kind.readSeconds.push_back(secondsOf([&] { database = FingerprintDatabase::fromText(kind.text); }));
            if (database.size() != kind.paths.size())
                fail("the database did not read back whole");
            // Entries spread over the database, and as many that are not in it.
            const std::size_t step = std::max<std::size_t>(1, kind.paths.size() / std::size_t(options.lookups));
            std::size_t found = 0;
            kind.lookupSeconds.push_back(secondsOf([&] {
                for (std::size_t i = 0; i < kind.paths.size(); i += step) {
                    found += database.find(kind.paths[i]) != nullptr;
                    std::string absent = kind.paths[i];
                    absent.back() ^= 0x40;
                    found += database.find(absent) != nullptr;
                }
            }));
            if (found < kind.paths.size() / step)
                fail("a lookup missed an entry");
        }
    }

    std::printf("\n%d runs, %ld entries each, %ld lookups of present and %ld of absent paths\n", options.runs,
                options.entries, options.lookups, options.lookups);
    for (const Kind& kind : kinds) {
        std::printf("%s database (%.0f MiB)\n", kind.name, double(kind.text.size()) / (1 << 20));
        line("read", spreadOf(kind.readSeconds));
        line("lookups", spreadOf(kind.lookupSeconds));
    }
    if (kinds.size() == 2) {
        const double ratio = spreadOf(kinds[1].readSeconds).median / spreadOf(kinds[0].readSeconds).median;
        std::printf("planted against ordinary, read: %.2f times (target: under 2)\n", ratio);
    }
    return 0;
}
