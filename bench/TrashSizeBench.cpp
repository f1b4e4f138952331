// The trash measure after a run: the whole walk every run used to make, against the remembered
// figure when nothing was filed and when a run filed one file deep in today's folder. Warm (the
// tree in the dentry and inode caches), the cases taking turns; medians with their ranges.
//   bench_trash_size <trash> [runs]
// A missing <trash> is first made: 200,000 files in 30 day folders, the last of them today's.

#include "Spread.h"

#include "copy/Archiver.h"
#include "engine/BackupRules.h"
#include "engine/TrashSizes.h"
#include "platform/FileSystem.h"

#include <QDateTime>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Every file goes to day folder i % 30 and "folder" (i / 30) % 20, so 600 folders in all; file 45,
// for one, lands in day 15, "folder 1".
constexpr int kDays = 30;
constexpr int kFoldersPerDay = 20;
constexpr int kFiles = 200'000;
constexpr int kDefaultRuns = 9;

void makeTrash(const fs::path& trash, const QDateTime& now)
{
    for (int i = 0; i < kFiles; ++i) {
        const int day = i % kDays;
        // Day 0 is 29 days back and day 29 is addDays(0), today's folder.
        const fs::path folder = trash / larkfold::Archiver::dateFolderName(now.addDays(day - kDays + 1))
                              / ("folder " + std::to_string(i / kDays % kFoldersPerDay));
        // The first 600 files meet each (day, folder) pair exactly once, so only they create
        // folders and the rest reuse them.
        if (i < kDays * kFoldersPerDay)
            fs::create_directories(folder);
        const fs::path file = folder / ("IMG_" + std::to_string(100000 + i) + ".jpg");
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // Writes i % 16 bytes of the text, so sizes run 0 to 15 and file 0 is empty; any failure
        // ends the program.
        if (fd < 0 || ::write(fd, "0123456789abcdef", std::size_t(i % 16)) < 0) {
            std::perror(file.c_str());
            std::exit(1);
        }
        ::close(fd);
    }
}

// The first three fields are the 1, 5 and 15 minute load averages.
std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

double seconds(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Times are in seconds and printed in ms; a positive against adds the ratio of this median to that
// figure, and the default 0 leaves it out.
void print(const char* label, const std::vector<double>& times, double against = 0)
{
    const Spread spread = spreadOf(times);
    std::printf("%-42s %9.2f ms (%.2f-%.2f)", label, spread.median * 1000, spread.min * 1000, spread.max * 1000);
    if (against > 0)
        std::printf("  %.4fx the whole walk", spread.median / against);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <trash> [runs]\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    // A zero, negative or unreadable count still gives one run.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : kDefaultRuns;
    const QDateTime now = QDateTime::currentDateTime();
    if (!fs::exists(root)) {
        std::printf("making %d files in %d day folders under %s\n", kFiles, kDays, root.c_str());
        makeTrash(root, now);
    }
    // Made even for a trash that already existed, so the filing case always has today's folder to
    // write into.
    const fs::path today = root / larkfold::Archiver::dateFolderName(now) / "folder 0";
    fs::create_directories(today);

    const auto trash = larkfold::platform::systemFileSystem().openDirectory(root);
    if (!trash) {
        std::fprintf(stderr, "cannot open %s\n", root.c_str());
        return 1;
    }
    std::printf("load average before: %s\n", loadAverage().c_str());
    larkfold::directorySize(*trash); // warm the caches

    larkfold::TrashSizes sizes;
    // An untimed first measure, so the nothing-filed and one-filed cases start from a remembered
    // figure.
    sizes.measure(*trash, now, false);
    std::vector<double> whole, first, nothingFiled, oneFiled;
    int filed = 0;
    const std::vector<std::function<void()>> cases = {
        [&] { whole.push_back(seconds([&] { larkfold::directorySize(*trash); })); },
        [&] {
            // A new TrashSizes on each run, so nothing is remembered from the earlier runs.
            larkfold::TrashSizes fresh;
            first.push_back(seconds([&] { fresh.measure(*trash, now, false); }));
        },
        [&] { nothingFiled.push_back(seconds([&] { sizes.measure(*trash, now, false); })); },
        [&] {
            // What a run's archival does: a file moved deep into today's folder.
            std::ofstream(today / ("filed-" + std::to_string(filed++) + ".txt")) << "filed";
            // This is the only case that passes true, and it does so right after it writes a file.
            oneFiled.push_back(seconds([&] { sizes.measure(*trash, now, true); }));
        },
    };
    // Round r starts at case r % 4: round 1 runs 1, 2, 3, 0. Each case thus takes its turn first.
    for (int round = 0; round < runs; ++round) {
        for (std::size_t i = 0; i < cases.size(); ++i)
            cases[(std::size_t(round) + i) % cases.size()]();
    }

    std::printf("%d runs each, taking turns\n", runs);
    print("whole walk (every run before)", whole);
    // The ratios printed below divide by this median of the whole walks.
    const double against = spreadOf(whole).median;
    print("first measure of the trash in a process", first, against);
    print("after a run that filed nothing", nothingFiled, against);
    print("after a run that filed one file today", oneFiled, against);
    // Both results are dereferenced without a check. The two byte counts are printed side by side
    // so they can be compared.
    std::printf("bytes: remembered %lld, whole walk %lld\n", static_cast<long long>(*sizes.measure(*trash, now, false)),
                static_cast<long long>(*larkfold::directorySize(*trash)));
    std::printf("load average after: %s\n", loadAverage().c_str());
    // Removes the files the filing case wrote, one per round, numbered 0 to filed - 1.
    for (int i = 0; i < filed; ++i)
        fs::remove(today / ("filed-" + std::to_string(i) + ".txt"));
    return 0;
}
