// Millions of deletions in one day, from two backups that share a drive: each backup's "Deleted"
// tab must list exactly its own files, each with its origin known, in bounded memory.
//
//   bench_trash_day [--files N] [--runs R] [--folder DIR]      (defaults 3,000,000, 3)
//
// Made once under DIR (default $TMPDIR or /var/tmp, "larkfold-trash-day-bench") and kept, as making
// the files takes minutes: a destination with two backups, Photos and Docs, of N/2 empty files each
// in the same 1,000 folders ("Project 7/take_3/IMG_1000123.jpg" beside "…/DOC_1000123.txt"). Each
// source keeps one file; both are backed up with the other files' deletion confirmed, so that one
// day of the trash receives all N. Printed: each archival run's time and peak memory, the day's
// index files, then each Deleted tab listed R times, alternated, each in a process of its own: the
// time until all is listed and the process's peak memory (medians with ranges), and what it listed.
//
// RelWithDebInfo, 8 cores shared with other work (load average 18-27), ext4, 3,000,000 files:
//   archival runs            Photos 56.1 s, peak 2072 MiB; Docs 58.3 s, peak 2227 MiB
//   the day's index          .larkfold-trash-index 63 MiB, .larkfold-trash-index.2 51 MiB
//   each Deleted tab         exactly its own 1,500,000 files, every origin known;
//                            14-38 s warm (72-76 s with a cold cache), peak 471-585 MiB
#include "RestoreBenchParts.h"
#include "Spread.h"

#include "copy/FileCopier.h"
#include "copy/TrashDayIndex.h"
#include "status/RestoreFileListModel.h"
#include "status/RestoreViewModel.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace larkfold;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTopFolders = 40;
constexpr int kSubfoldersEach = 25; // 40 × 25 = 1,000 folders
constexpr int kDefaultRuns = 3;

struct Pair {
    const char* name;
    const char* prefix; // of its file names
    const char* extension;
};
constexpr Pair kPairs[] = {{"Photos", "IMG_", ".jpg"}, {"Docs", "DOC_", ".txt"}};

fs::path relativeOf(const Pair& pair, int i)
{
    const int folder = i % (kTopFolders * kSubfoldersEach);
    return fs::path("Project " + std::to_string(folder / kSubfoldersEach)) / ("take_" + std::to_string(folder % kSubfoldersEach))
         / (pair.prefix + std::to_string(1'000'000 + i) + pair.extension);
}

// Runs `work` in a child process; false when it failed.
template <class Work>
bool inChild(Work&& work)
{
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        const bool done = work();
        std::fflush(stdout);
        std::_Exit(done ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool makeBackup(const fs::path& destination, const Pair& pair, int files)
{
    const fs::path backup = destination / "Larkfold" / pair.name;
    const fs::path source = destination.parent_path() / (std::string("source-") + pair.name);
    fs::create_directories(source);
    std::ofstream(source / "kept.txt") << "kept";
    std::vector<std::string> gone;
    gone.reserve(std::size_t(files));
    for (int i = 0; i < files; ++i) {
        const fs::path relative = relativeOf(pair, i);
        if (i < kTopFolders * kSubfoldersEach)
            fs::create_directories(backup / relative.parent_path());
        const int fd = ::open((backup / relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::perror(relative.c_str());
            return false;
        }
        ::close(fd);
        gone.push_back(relative.native());
    }
    // The archival run, in a process of its own so that its peak is its own.
    return inChild([&] {
        const auto start = Clock::now();
        FileCopier copier;
        const auto outcome = copier.backup(source, backup, destination / ".Larkfold-Trash",
                                           ExclusionFilter::forProfile(BackupProfile::standard), {}, {}, gone);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!std::holds_alternative<BackupResult>(outcome))
            return false;
        const BackupResult& result = std::get<BackupResult>(outcome);
        std::printf("%s: archived %d of %d in %.1f s, %zu errors, peak %.0f MiB\n", pair.name, result.archivedFiles,
                    files, seconds, result.errors.size(), statusMiB("VmHWM:"));
        return result.archivedFiles == files && result.errors.empty();
    });
}

// Lists the pair's Deleted tab as the restore window does, and checks every row. `figures`: the
// seconds until all was listed and the peak memory in MiB.
bool listDeleted(const fs::path& destination, const Pair& pair, const Pair& other, int files, double (&figures)[2])
{
    int argc = 1;
    char name[] = "bench_trash_day";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    RestoreViewModel model(benchPair(pair.name, destination.parent_path() / (std::string("source-") + pair.name),
                                     destination),
                           {});
    model.setTrashSharedWith({QString::fromLatin1(other.name)});
    const auto start = Clock::now();
    listToTheEnd(model);
    figures[0] = std::chrono::duration<double>(Clock::now() - start).count();
    figures[1] = statusMiB("VmHWM:");

    const RestoreFileListModel& rows = *model.trashFiles();
    int own = 0;
    int unknown = 0;
    int others = 0;
    for (int row = 0; row < rows.rowCount(); ++row) {
        const RestoreFileItem item = rows.item(row);
        if (!item.originKnown)
            ++unknown;
        else if (item.name().starts_with(pair.prefix))
            ++own;
        else
            ++others;
    }
    std::printf("  %s: %.2f s, peak %.0f MiB: %d rows, %d its own, %d of unknown origin, %d not its own\n", pair.name,
                figures[0], figures[1], rows.rowCount(), own, unknown, others);
    return own == files && unknown == 0 && others == 0 && rows.rowCount() == files;
}

} // namespace

int main(int argc, char** argv)
{
    int files = 3'000'000;
    int runs = kDefaultRuns;
    const char* tmp = std::getenv("TMPDIR");
    fs::path folder = fs::path(tmp ? tmp : "/var/tmp") / "larkfold-trash-day-bench";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--files")
            files = std::atoi(argv[i + 1]);
        else if (option == "--runs")
            runs = std::atoi(argv[i + 1]);
        else if (option == "--folder")
            folder = argv[i + 1];
    }
    const int perPair = files / 2;
    const fs::path destination = folder / ("dest-" + std::to_string(files));
    const fs::path trash = destination / ".Larkfold-Trash";
    if (!fs::exists(folder / ("made-" + std::to_string(files)))) {
        std::printf("making %d files in %s…\n", files, destination.c_str());
        fs::remove_all(destination);
        for (const Pair& pair : kPairs) {
            if (!makeBackup(destination, pair, perPair))
                return 1;
        }
        std::ofstream(folder / ("made-" + std::to_string(files))) << "made";
    }
    for (const auto& day : fs::directory_iterator(trash)) {
        std::printf("%s:", day.path().filename().c_str());
        for (std::size_t number = 1; fs::exists(day.path() / TrashDayIndex::fileName(number)); ++number)
            std::printf(" %s (%ju MiB)", TrashDayIndex::fileName(number).c_str(),
                        fs::file_size(day.path() / TrashDayIndex::fileName(number)) >> 20);
        std::printf("\n");
    }

    bool allRight = true;
    std::vector<double> seconds[2];
    std::vector<double> peaks[2];
    for (int run = 0; run < runs; ++run) {
        for (int p = 0; p < 2; ++p) {
            const Pair& pair = kPairs[(run + p) % 2];
            const Pair& other = kPairs[(run + p + 1) % 2];
            // The child's figures come back through a pipe, its peak its own.
            int pipeEnds[2];
            if (::pipe(pipeEnds) != 0)
                return 1;
            const bool listed = inChild([&] {
                ::close(pipeEnds[0]);
                double figures[2] = {0, 0};
                const bool right = listDeleted(destination, pair, other, perPair, figures);
                return ::write(pipeEnds[1], figures, sizeof figures) == ssize_t(sizeof figures) && right;
            });
            ::close(pipeEnds[1]);
            double figures[2] = {0, 0};
            if (::read(pipeEnds[0], figures, sizeof figures) == ssize_t(sizeof figures)) {
                seconds[(run + p) % 2].push_back(figures[0]);
                peaks[(run + p) % 2].push_back(figures[1]);
            }
            ::close(pipeEnds[0]);
            allRight = allRight && listed;
        }
    }
    for (int p = 0; p < 2; ++p) {
        if (seconds[p].empty())
            continue;
        const Spread time = spreadOf(seconds[p]);
        const Spread peak = spreadOf(peaks[p]);
        std::printf("%s's Deleted tab, %d runs: %.2f s (%.2f-%.2f), peak %.0f MiB (%.0f-%.0f)\n", kPairs[p].name,
                    int(seconds[p].size()), time.median, time.min, time.max, peak.median, peak.min, peak.max);
    }
    std::printf(allRight ? "each tab lists exactly its own files, every origin known\n" : "WRONG LISTS\n");
    return allRight ? 0 : 1;
}
