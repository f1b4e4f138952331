// Reading a planted trash index at its size limit: the time and the peak memory of the process,
// one case per run, as the peak is the process's own.
//   bench_trash_index one|distinct [runs]
// "one": the shortest lines, all for one file ("D\ta"), 16.7 million of them. "distinct": short
// lines each for another file (three-byte names), 11.2 million of them, 10.6 million distinct.
//
// RelWithDebInfo, 8 cores, idle; peak memory above the 70 MiB the index text itself takes:
//   every line kept and sorted:               one 784 MiB, 3.1 s   distinct 956 MiB, 8.1 s
//   superseded lines dropped, 2 Mi paths max: one   0 MiB, 0.7 s   distinct 113 MiB, 3.1 s

#include "Spread.h"

#include "copy/TrashIndex.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kIndexBytes = larkfold::TrashIndex::kMaxBytes;
constexpr int kDefaultRuns = 5;

std::string makeIndex(bool distinct)
{
    std::string text = "larkfold-trash-index 1\n";
    text.reserve(kIndexBytes);
    // Three bytes from 0x21..0xff, none a "/" or "\\": 10.6 million names, one a line.
    std::vector<char> usable;
    for (int c = 0x21; c <= 0xff; ++c) {
        if (c != '/' && c != '\\')
            usable.push_back(char(c));
    }
    for (std::size_t line = 0;; ++line) {
        const std::size_t length = distinct ? 6 : 4;
        if (text.size() + length > kIndexBytes)
            break;
        text += "D\t";
        if (distinct) {
            std::size_t n = line;
            for (int i = 0; i < 3; ++i, n /= usable.size())
                text += usable[n % usable.size()];
        } else {
            text += 'a';
        }
        text += '\n';
    }
    return text;
}

long peakKilobytes()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || (std::string_view(argv[1]) != "one" && std::string_view(argv[1]) != "distinct")) {
        std::fprintf(stderr, "usage: %s one|distinct [runs]\n", argv[0]);
        return 2;
    }
    const bool distinct = std::string_view(argv[1]) == "distinct";
    const int runs = argc > 2 ? std::atoi(argv[2]) : kDefaultRuns;
    const std::string index = makeIndex(distinct);
    const long before = peakKilobytes();
    std::vector<double> seconds;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        const larkfold::TrashIndex parsed = larkfold::TrashIndex::parse(index);
        seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (!parsed.originOf(distinct ? "!!!" : "a")) {
            std::fprintf(stderr, "the index lost its entries\n");
            return 1;
        }
    }
    const Spread spread = spreadOf(seconds);
    std::printf("%s: %zu MiB index, parse %.2f s (%.2f-%.2f), peak %ld MiB (%ld MiB before parsing)\n", argv[1],
                index.size() >> 20, spread.median, spread.min, spread.max, peakKilobytes() >> 10, before >> 10);
    return 0;
}
