// Time and memory of the restore window's list of a large backup trash: a pair whose destination's
// trash holds N files (default 1,000,000) in 10 day folders of 1,000 folders each, every day with
// its index naming the pair. The window's model lists the backup (empty) and the trash; printed
// are the time until the first deleted files are listed, the time until all are, the peak
// resident memory of the process and what stays resident with the list shown.
//
//   bench_restore_list [--files N] [--folder DIR]
//
// The trash is made under DIR (default $TMPDIR or /var/tmp, "larkfold-restore-bench") and kept,
// so later runs reuse it: making a million files takes minutes. The files are empty: what the
// list costs per file is the looking and what it keeps, and empty files take only their inodes.
#include "RestoreBenchParts.h"

#include "copy/TrashDayIndex.h"
#include "platform/FileSystem.h"
#include "status/RestoreFileListModel.h"
#include "status/RestoreViewModel.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

using namespace larkfold;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kDays = 10;
constexpr int kTopFolders = 40;
constexpr int kSubfoldersEach = 25; // 40 × 25 = 1,000 folders a day
constexpr const char* kPairName = "Documents";

void makeTrash(const fs::path& trash, int files)
{
    const int perDay = files / kDays;
    for (int day = 0; day < kDays; ++day) {
        char dayName[16];
        std::snprintf(dayName, sizeof dayName, "2026-01-%02d", day + 1);
        const fs::path dayFolder = trash / dayName;
        std::vector<TrashIndex::Filed> filed;
        filed.reserve(std::size_t(perDay));
        for (int i = 0; i < perDay; ++i) {
            const int folder = i % (kTopFolders * kSubfoldersEach);
            const fs::path relative = fs::path("Project " + std::to_string(folder / kSubfoldersEach))
                / ("take_" + std::to_string(folder % kSubfoldersEach)) / ("IMG_" + std::to_string(100000 + i) + ".jpg");
            if (i < kTopFolders * kSubfoldersEach)
                fs::create_directories(dayFolder / relative.parent_path());
            const int fd = ::open((dayFolder / relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0) {
                std::perror(relative.c_str());
                std::exit(1);
            }
            ::close(fd);
            filed.push_back({relative, relative});
        }
        auto& fileSystem = platform::systemFileSystem();
        const auto opened = fileSystem.openDirectory(dayFolder);
        if (!opened || TrashDayIndex::record(fileSystem, *opened, kPairName, filed).error) {
            std::fprintf(stderr, "could not write the index of %s\n", dayName);
            std::exit(1);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    int files = 1'000'000;
    const char* tmp = std::getenv("TMPDIR");
    fs::path folder = fs::path(tmp ? tmp : "/var/tmp") / "larkfold-restore-bench";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--files")
            files = std::atoi(argv[i + 1]);
        else if (option == "--folder")
            folder = argv[i + 1];
    }
    const fs::path destination = folder / ("dest-" + std::to_string(files));
    const fs::path trash = destination / ".Larkfold-Trash";
    if (!fs::exists(trash / "2026-01-10")) {
        std::printf("making %d files in %s…\n", files, trash.c_str());
        fs::remove_all(trash);
        makeTrash(trash, files);
    }
    fs::create_directories(destination / "Larkfold" / kPairName);

    QCoreApplication app(argc, argv);
    const BackupPair pair = benchPair(kPairName, folder / "source", destination);
    const double before = statusMiB("VmRSS:");

    RestoreViewModel model(pair, {});
    const auto start = Clock::now();
    std::optional<Clock::time_point> firstRows;
    QObject::connect(model.trashFiles(), &QAbstractItemModel::rowsInserted, [&] {
        if (!firstRows)
            firstRows = Clock::now();
    });
    QObject::connect(model.trashFiles(), &QAbstractItemModel::modelReset, [&] {
        if (!firstRows && model.trashFiles()->rowCount() > 0)
            firstRows = Clock::now();
    });
    listToTheEnd(model);
    const auto end = Clock::now();
    const auto seconds = [&](Clock::time_point at) { return std::chrono::duration<double>(at - start).count(); };

    std::printf("deleted files listed:     %d\n", model.trashFiles()->rowCount());
    std::printf("first ones listed after:  %.2f s\n", firstRows ? seconds(*firstRows) : -1.0);
    std::printf("all listed after:         %.2f s\n", seconds(end));
    std::printf("peak resident memory:     %.0f MiB (%.0f MiB before the list)\n", statusMiB("VmHWM:"), before);
    std::printf("resident with the list:   %.0f MiB\n", statusMiB("VmRSS:"));
    return 0;
}
