// The source scan and the destination scan against `find <tree> -printf '%s %T@ %p\n'` on the
// same tree, warm (everything in the dentry and inode caches), best of several runs.
//   bench_scan <tree> [runs]
// A missing <tree> is first made: 100,000 files in 6,000 folders.

#include "copy/BackupScans.h"
#include "store/BackupProfile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kTopFolders = 40;
constexpr int kSubfoldersEach = 149; // 40 + 40 * 149 = 6,000 folders
constexpr int kFiles = 100'000;
constexpr int kDefaultRuns = 7;

// Builds a 40 × 150 folder list, each top folder followed by its 149 takes. Files are then dealt
// out in turn, file i going to folder i mod 6,000, so each folder gets 16 or 17 of the 100,000
// files.
void makeTree(const fs::path& root)
{
    std::vector<fs::path> folders;
    for (int top = 0; top < kTopFolders; ++top) {
        const fs::path topFolder = root / ("Project " + std::to_string(top));
        folders.push_back(topFolder);
        for (int sub = 0; sub < kSubfoldersEach; ++sub)
            folders.push_back(topFolder / ("take_" + std::to_string(sub)));
    }
    for (const auto& folder : folders)
        fs::create_directories(folder);
    // Each file gets i mod 64 bytes of this text, so sizes run from 0 to 63 bytes. Every 64th file
    // is empty, and a zero-byte write returns 0, which the check accepts.
    const std::string content(64, 'x');
    for (int i = 0; i < kFiles; ++i) {
        const fs::path file = folders[i % folders.size()] / ("IMG_" + std::to_string(100000 + i) + ".jpg");
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, content.data(), i % content.size()) < 0) {
            std::perror(file.c_str());
            std::exit(1);
        }
        ::close(fd);
    }
}

// Keeps the fastest of the runs. Main makes runs at least 1, so the starting 1e9 is always
// replaced.
double bestSeconds(int runs, const std::function<void()>& work)
{
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

// Sends find's output to /dev/null, so the timing covers walking the tree and formatting each
// line, not printing it. waitpid makes the measured time include the whole child run.
void runFind(const fs::path& root)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string rootText = root.native();
    // The escaped backslash hands find a literal \n, which find's -printf turns into a newline.
    const char* argv[] = {"find", rootText.c_str(), "-printf", "%s %T@ %p\\n", nullptr};
    pid_t child = 0;
    // posix_spawnp looks find up on PATH and passes on this process's environment.
    if (posix_spawnp(&child, "find", &actions, nullptr, const_cast<char* const*>(argv), environ) != 0) {
        std::perror("find");
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ::waitpid(child, &status, 0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <tree> [runs]\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    // A missing or non-numeric count reads as 0 with atoi and is raised to 1.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : kDefaultRuns;
    // An existing tree is used as it is, whatever it holds.
    if (!fs::exists(root)) {
        std::printf("making %d files in %d folders under %s\n", kFiles, kTopFolders * (1 + kSubfoldersEach),
                    root.c_str());
        makeTree(root);
    }

    const auto filter = larkfold::ExclusionFilter::forProfile(larkfold::BackupProfile::standard);
    std::size_t sourceEntries = 0;
    std::size_t destinationEntries = 0;
    // This untimed walk fills the dentry and inode caches, so every timed run, find's first
    // included, starts warm.
    runFind(root); // warm the caches
    const double find = bestSeconds(runs, [&] { runFind(root); });
    // Both scans use the standard profile's exclusion filter. Their counts are printed to show how
    // much of the tree each kept.
    const double source = bestSeconds(runs, [&] { sourceEntries = larkfold::scanSourceTree(root, filter).entries.size(); });
    const double destination =
        bestSeconds(runs, [&] { destinationEntries = larkfold::scanBackupTree(root, filter).relativePaths.size(); });

    std::printf("find -printf        %8.1f ms\n", find * 1000);
    // Each ratio divides by find's best time: above 1 means slower than find.
    std::printf("source scan         %8.1f ms  %zu entries  ratio %.2f\n", source * 1000, sourceEntries, source / find);
    std::printf("destination scan    %8.1f ms  %zu entries  ratio %.2f\n", destination * 1000, destinationEntries,
                destination / find);
    return 0;
}
