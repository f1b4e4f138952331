// Set-up time of the inotify watcher on trees of 10,000 and 100,000 folders, against `find -type d`
// walking the same tree, and the delay from a write in the tree to the watcher's callback on the main
// thread (the product's 0.5 s batch included).
//   bench_file_watcher [runs]
// The trees are made under $TMPDIR (or /tmp) and removed after.

#include "engine/FileWatcher.h"
#include "platform/linux/InotifyFileEvents.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Timed set-up runs per tree size when no run count is given on the command line.
constexpr int kDefaultRuns = 5;
// Every tree has this many top folders, so a tree's size must be a multiple of it.
constexpr int kTopFolders = 100;
// Writes timed for the delay; each write is to a folder3 under a different top folder.
constexpr int kDelayRuns = 10;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes the vector by value so it can be sorted; for an even count it returns the upper middle
// value. With five runs this is sorted index 2.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// `folders` folders below root: kTopFolders at the top, the rest spread evenly under them.
void makeTree(const fs::path& root, int folders)
{
    // Subtracts one because the top folder counts itself: 10,000 gives 99 children each, so 100 +
    // 100 × 99 = 10,000 folders.
    const int perTop = folders / kTopFolders - 1;
    for (int t = 0; t < kTopFolders; ++t) {
        const fs::path top = root / ("top" + std::to_string(t));
        fs::create_directory(top);
        for (int c = 0; c < perTop; ++c)
            fs::create_directory(top / ("folder" + std::to_string(c)));
    }
}

double timeFind(const fs::path& root)
{
    std::fflush(stdout); // the child must not write our buffered lines a second time
    const auto start = Clock::now();
    // The timer starts before fork, so the time includes process creation and exec, and ends when
    // waitpid returns.
    const pid_t pid = fork();
    if (pid == 0) {
        // The child sends find's listing to /dev/null so that printing does not count. Exit status
        // 127 marks a failed redirect or exec, and the parent does not check it.
        const int devNull = open("/dev/null", O_WRONLY);
        if (devNull < 0 || dup2(devNull, STDOUT_FILENO) < 0)
            _exit(127);
        execlp("find", "find", root.c_str(), "-type", "d", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return msSince(start);
}

void benchSetUp(const fs::path& base, int folders, int runs)
{
    const fs::path root = base / ("tree" + std::to_string(folders));
    fs::create_directory(root);
    makeTree(root, folders);

    std::vector<double> setUp;
    std::vector<double> startCall;
    std::vector<double> find;
    std::size_t watched = 0;
    for (int run = 0; run < runs; ++run) {
        find.push_back(timeFind(root));
        // Each run builds a new watcher, so every set-up begins with no watches.
        larkfold::platform::InotifyFileEvents events;
        const auto start = Clock::now();
        // A non-zero result from start() counts as failure. The callback ignores batches because
        // only set-up time is measured.
        if (events.start(root, [](const larkfold::platform::FileEventBatch&) {})) {
            std::fprintf(stderr, "could not watch %s\n", root.c_str());
            std::exit(1);
        }
        // Time spent inside start() alone. Set-up continues after start() returns, so the loop
        // below polls isSetUp every 200 µs.
        startCall.push_back(msSince(start));
        while (!events.isSetUp())
            QThread::usleep(200);
        setUp.push_back(msSince(start));
        // The watch count from the last run is the one printed.
        watched = events.watchCount();
    }
    const double medianSetUp = median(setUp);
    std::printf("%7d folders: set-up %8.1f ms median (best %.1f), %zu watches; start() on the main thread %.2f ms; "
                "find -type d %.1f ms; set-up / find = %.2f\n",
                folders, medianSetUp, *std::min_element(setUp.begin(), setUp.end()), watched, median(startCall),
                median(find), medianSetUp / median(find));
    fs::remove_all(root);
}

void benchDelay(const fs::path& base, int folders)
{
    const fs::path root = base / "delay";
    fs::create_directory(root);
    makeTree(root, folders);

    auto events = std::make_unique<larkfold::platform::InotifyFileEvents>();
    // Keeps a raw pointer before ownership moves into the watcher, so that isSetUp can still be
    // polled.
    auto* raw = events.get();
    larkfold::FileWatcher watcher(std::move(events));
    QEventLoop loop;
    QTimer guard;
    QTimer settle;
    guard.setSingleShot(true);
    settle.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&settle, &QTimer::timeout, &loop, &QEventLoop::quit);
    Clock::time_point wrote;
    double delay = 0;
    // While settle runs, late events from the previous write are ignored, so each delay comes from
    // its own write.
    watcher.setOnEventsDetected([&] {
        if (settle.isActive())
            return;
        delay = msSince(wrote);
        loop.quit();
    });
    if (watcher.start(root)) {
        std::fprintf(stderr, "could not watch %s\n", root.c_str());
        std::exit(1);
    }
    while (!raw->isSetUp())
        QThread::usleep(200);

    std::vector<double> delays;
    for (int run = 0; run < kDelayRuns; ++run) {
        // run × 7 mod 100 spreads the writes over top0, top7, … top63. Folder3 exists because
        // every top folder has 99 children here.
        const fs::path file = root / ("top" + std::to_string(run * 7 % kTopFolders)) / "folder3" / "file.txt";
        wrote = Clock::now();
        std::ofstream(file, std::ios::binary) << "changed " << run;
        // -1 means no callback yet. If it is still -1 after the guard quits the loop, no callback
        // came within 5 s.
        delay = -1;
        guard.start(5000);
        loop.exec();
        guard.stop();
        if (delay < 0) {
            std::fprintf(stderr, "no callback within 5 s\n");
            std::exit(1);
        }
        delays.push_back(delay);
        // Let the batch window close before the next write.
        settle.start(700);
        loop.exec();
    }
    std::printf("write to callback (%d folders watched): %.1f ms median, %.1f ms best, %.1f ms worst of %d\n", folders,
                median(delays), *std::min_element(delays.begin(), delays.end()),
                *std::max_element(delays.begin(), delays.end()), kDelayRuns);
    fs::remove_all(root);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A non-numeric or zero argument makes atoi return 0, which max raises to one run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRuns;
    const char* tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the X characters in the string
    // itself, so pattern then names the created folder.
    std::string pattern = (fs::path(tmp && *tmp ? tmp : "/tmp") / "larkfold-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return 1;
    const fs::path base(pattern);

    benchSetUp(base, 10000, runs);
    benchSetUp(base, 100000, runs);
    benchDelay(base, 10000);
    fs::remove_all(base);
    return 0;
}
