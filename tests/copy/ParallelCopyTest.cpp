#include "copy/FileCopier.h"

#include "CopyRunFixture.h"
#include "copy/BandwidthThrottle.h"
#include "copy/CopyWorkers.h"
#include "platform/StorageKind.h"
#include "platform/fakes/FaultInjectingFileSystem.h"
#include "support/ChildProcess.h"
#include "support/MirrorCheck.h"
#include "support/MountedImage.h"
#include "support/TempTree.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <numeric>
#include <set>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace larkfold;
using namespace larkfold::test;
using platform::FileOperation;
namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

class ParallelCopyTest : public ::testing::Test {
protected:
    BackupResult run(std::size_t workers, const fs::path& source, const fs::path& backup,
                     const FileCopier::ProgressCallback& progress = {}, const platform::CancelToken& cancel = {},
                     platform::FileSystem& fileSystem = platform::systemFileSystem())
    {
        FileCopier copier(fileSystem, m_applications);
        copier.setCopyWorkers(workers);
        const fs::path trash = backup.parent_path() / (backup.filename().native() + "-trash");
        BackupOutcome outcome = copier.backup(source, backup, trash, ExclusionFilter::forProfile(BackupProfile::standard),
                                              progress, cancel);
        if (const auto* failure = std::get_if<FileOperationError>(&outcome)) {
            ADD_FAILURE() << "run did not start: " << failure->description().toStdString();
            return {};
        }
        return std::get<BackupResult>(std::move(outcome));
    }

    StaticApplications m_applications;
};

// Everything of a result that does not depend on time, one fact a line, lists in their order.
std::string summary(const BackupResult& result)
{
    std::string text = "copied " + std::to_string(result.copiedFiles) + ", " + std::to_string(result.bytesTransferred)
                     + " bytes, archived " + std::to_string(result.archivedFiles) + "\n";
    for (const std::string& relative : result.copiedRelativePaths.toStrings())
        text += "  " + relative + "\n";
    for (const FileOperationError& error : result.errors)
        text += "error " + operationName(error.operation()).toStdString() + " " + std::to_string(error.code()) + " "
              + error.url().native() + ": " + error.description().toStdString() + "\n";
    for (const auto& item : result.foreignItems)
        text += "foreign " + item.relativePath + "\n";
    return text;
}

std::vector<std::string> filesBelow(const fs::path& folder)
{
    std::vector<std::string> files;
    for (const std::string& relative : treeOf(folder)) {
        if (!relative.ends_with("/") && fs::path(relative).filename() != ".larkfold-lock")
            files.push_back(relative);
    }
    return files;
}

} // namespace

// Copies overlap and end in any order, but what a run reports is what copying one file at a time
// reports: the same files in scan order, the same failures in the same order.
TEST_F(ParallelCopyTest, SeveralFilesAtOnceGiveTheResultOfOneAtATime)
{
    TempTree tree;
    TempDir work;
    const fs::path& source = tree.root();
    for (int folder = 0; folder < 12; ++folder) {
        for (int file = 0; file < 20; ++file) {
            const fs::path relative = "d" + std::to_string(folder) + (file % 4 == 0 ? "/sub/" : "/")
                                    + "f" + std::to_string(file) + ".txt";
            tree.write(relative, std::string(std::size_t(folder * 509 + file * 97) % 9000, char('a' + file)));
        }
    }
    tree.write("Trip.photoslibrary/Contents/one", "package");
    tree.write("Trip.photoslibrary/two", "package too");
    makeLargeFile(source / "media/film.mov", 64 * kMebibyte + 1, 'm');
    // Unreadable for the run's user: 1019 each.
    const std::vector<fs::path> locked{"d3/locked.txt", "d7/sub/locked.txt", "d9/z-locked.txt"};
    for (const fs::path& relative : locked)
        tree.write(relative, "secret");
    for (const char* name : {"ro/a.txt", "ro/b.txt"})
        tree.write(name, "cannot be written");

    const bool root = ::geteuid() == 0;
    for (const char* backup : {"one", "four"}) {
        // The run may not write into this folder of the backup: a failed copy each.
        fs::create_directories(work / backup / "ro");
        if (root) {
            ASSERT_EQ(::chown((work / backup).c_str(), kNobody, kNobody), 0);
        }
        ::chmod((work / backup / "ro").c_str(), 0555);
    }
    if (root) {
        ::chmod(work.path().c_str(), 0777);
        for (const auto& entry : fs::recursive_directory_iterator(source))
            ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chown(source.c_str(), kNobody, kNobody), 0);
    }
    for (const fs::path& relative : locked)
        ::chmod((source / relative).c_str(), 0);

    const auto report = runUnprivileged([&] {
        std::string text;
        for (const auto& [workers, backup] : {std::pair{std::size_t(1), "one"}, std::pair{std::size_t(4), "four"}}) {
            const std::thread::id caller = std::this_thread::get_id();
            bool elsewhere = false;
            const BackupResult result = run(workers, source, work / backup, [&](double, const QString&) {
                elsewhere = elsewhere || std::this_thread::get_id() != caller;
            });
            text += summary(result) + (elsewhere ? "progress reported on another thread\n" : "") + "----\n";
        }
        return text;
    });
    if (!report)
        GTEST_SKIP() << "cannot run as an unprivileged user here";

    const std::size_t split = report->find("----\n");
    const std::string one = report->substr(0, split);
    const std::string four = report->substr(split + 5, report->size() - split - 10);
    EXPECT_EQ(four, one);
    // The failures the tree was made with, in scan order, and nothing else.
    std::size_t errors = 0;
    for (std::size_t at = one.find("error "); at != std::string::npos; at = one.find("error ", at + 1))
        ++errors;
    EXPECT_EQ(errors, locked.size() + 2) << one;
    for (const fs::path& relative : locked)
        EXPECT_NE(one.find("error copy 1019 " + (source / relative).native()
                           + ": Permission to read this file was denied — check the permissions of the file and its "
                             "folder to have it backed up.\n"),
                  std::string::npos)
            << relative;
    EXPECT_NE(one.find("error copy 13 " + (source / "ro/a.txt").native() + ": "), std::string::npos);
    EXPECT_TRUE(one.starts_with("copied 242, ")) << one;

    ASSERT_EQ(filesBelow(work / "four"), filesBelow(work / "one"));
    // But for the files it could not read or write, each backup mirrors the source; the read-only
    // folder is the test's own.
    std::vector<std::string> notCopied{"ro/a.txt", "ro/b.txt"};
    for (const fs::path& relative : locked)
        notCopied.push_back(relative.native());
    for (const char* backup : {"one", "four"}) {
        SCOPED_TRACE(backup);
        EXPECT_TRUE(MirrorCheck(source, work / backup).leftOut(notCopied).ownAttributesAside({"ro"}).check());
    }
}

// A stop lets the copies under way end and starts no more: nothing half-written stays behind,
// the run claims exactly the files it put in place, and the next run copies the rest.
TEST_F(ParallelCopyTest, AStoppedRunLeavesNoTemporaryFilesAndTheNextRunCompletesIt)
{
    TempTree source;
    TempDir destination;
    const fs::path backup = destination / "backup";
    constexpr int kFiles = 600;
    for (int i = 0; i < kFiles; ++i)
        source.write("d" + std::to_string(i % 30) + "/f" + std::to_string(i) + ".txt", std::string(2000 + i, 'x'));

    platform::CancelSource cancel;
    int visited = 0;
    const BackupResult stopped = run(4, source.root(), backup, [&](double, const QString&) {
        if (++visited == 100)
            cancel.cancel();
    }, cancel.token());

    EXPECT_TRUE(stopped.errors.empty());
    EXPECT_GE(stopped.copiedFiles, 99) << "the progress counts only files copied";
    EXPECT_LT(stopped.copiedFiles, kFiles);
    const std::vector<std::string> copied = stopped.copiedRelativePaths.toStrings();
    const std::set<std::string> claimed(copied.begin(), copied.end());
    const std::vector<std::string> present = filesBelow(backup);
    // No temporary, resume or checkpoint file either: only what the run says it copied.
    EXPECT_EQ(std::set<std::string>(present.begin(), present.end()), claimed);
    for (const std::string& relative : present)
        EXPECT_TRUE(sameContents(backup / relative, source.path(relative))) << relative;

    const BackupResult rest = run(4, source.root(), backup);
    EXPECT_TRUE(rest.errors.empty());
    EXPECT_EQ(rest.copiedFiles, kFiles - stopped.copiedFiles);
    const std::vector<std::string> all = filesBelow(backup);
    ASSERT_EQ(all.size(), std::size_t(kFiles));
    EXPECT_TRUE(MirrorCheck(source.root(), backup).check());
}

// Whether one file is copied at a time or four: the progress counts only the files already in the
// backup, each file once in turn, and shows the whole once the run is done.
TEST_F(ParallelCopyTest, TheProgressFollowsTheCopiesToTheWhole)
{
    constexpr int kFiles = 300;
    TempTree source;
    for (int i = 0; i < kFiles; ++i)
        source.write("d" + std::to_string(i % 6) + "/f" + std::to_string(i) + ".txt", std::string(1000 + i, 'x'));
    TempDir work;
    for (const std::size_t workers : {std::size_t(1), std::size_t(4)}) {
        SCOPED_TRACE(std::to_string(workers) + " at once");
        const fs::path backup = work / std::to_string(workers);
        std::vector<double> fractions;
        std::vector<std::string> ahead;
        const BackupResult result = run(workers, source.root(), backup, [&](double fraction, const QString& label) {
            fractions.push_back(fraction);
            std::size_t inPlace = 0;
            for (const std::string& relative : filesBelow(backup))
                inPlace += fs::path(relative).filename().native().starts_with('f');
            if (fraction * kFiles > double(inPlace) + 1e-6)
                ahead.push_back(std::to_string(fraction * kFiles) + " shown with " + std::to_string(inPlace)
                                + " in the backup, at " + label.toStdString());
        });

        EXPECT_EQ(result.copiedFiles, kFiles);
        EXPECT_EQ(result.copyWorkers, workers);
        EXPECT_TRUE(ahead.empty()) << ahead.size() << " reports ran ahead, the first: " << ahead.front();
        std::vector<double> expected;
        for (int i = 0; i <= kFiles; ++i)
            expected.push_back(double(i) / kFiles);
        EXPECT_EQ(fractions, expected);
    }
}

// "operation code" of the run's last error; empty when it had none.
std::string lastError(const BackupResult& result)
{
    if (result.errors.empty())
        return {};
    return operationName(result.errors.back().operation()).toStdString() + " " + std::to_string(result.errors.back().code());
}

// A USB stick pulled out while its files are copied, whether one at a time or four at once: the
// run says the drive went away, having copied at most the files under way and those up to the
// next tenth one after the pull, and writes nothing where the drive was.
TEST_F(ParallelCopyTest, ADrivePulledWhileFilesAreCopiedEndsTheRunAsALostVolume)
{
    constexpr int kFiles = 200;
    // Renames into place: the checkpoint's, then one a file.
    constexpr int kCopiedBeforePull = 40;
    TempTree source;
    for (int i = 0; i < kFiles; ++i)
        source.write("d" + std::to_string(i % 5) + "/f" + std::to_string(i) + ".txt", std::string(1000 + i, 'x'));
    for (const std::size_t workers : {std::size_t(1), std::size_t(4)}) {
        SCOPED_TRACE(std::to_string(workers) + " at once");
        MountedImage drive(MountedImage::Kind::exfat);
        if (!drive.isMounted())
            GTEST_SKIP() << drive.whyNot();
        platform::FaultInjectingFileSystem fileSystem;
        fileSystem.beforeNth(FileOperation::rename, 1 + kCopiedBeforePull, [&] { drive.pull(); });
        const BackupResult result = run(workers, source.root(), drive.path() / "Larkfold" / "Pair", {}, {}, fileSystem);

        EXPECT_TRUE(result.abortedDueToVolumeLoss);
        EXPECT_EQ(lastError(result), "destinationVolumeCheck 1007");
        EXPECT_LE(result.copiedFiles, kCopiedBeforePull + 10 + int(workers)) << summary(result);
        EXPECT_EQ(result.archivedFiles, 0);
        EXPECT_TRUE(namesIn(drive.path()).empty()) << "written where the drive was";
    }
}

// Pulled after the last file was copied, while the run ends: it still says so, rather than
// leaving out its final flush without a word.
TEST_F(ParallelCopyTest, ADrivePulledAsTheRunEndsIsReported)
{
    for (const std::size_t workers : {std::size_t(1), std::size_t(4)}) {
        SCOPED_TRACE(std::to_string(workers) + " at once");
        TempTree source;
        for (int i = 0; i < 25; ++i)
            source.write("f" + std::to_string(i) + ".txt", "data " + std::to_string(i));
        MountedImage drive(MountedImage::Kind::exfat);
        if (!drive.isMounted())
            GTEST_SKIP() << drive.whyNot();
        const fs::path backup = drive.path() / "Larkfold" / "Pair";
        ASSERT_EQ(run(workers, source.root(), backup).copiedFiles, 25);
        writeFile(backup / "gone.txt", "deleted from the source since");
        source.write("f3.txt", "changed");
        platform::FaultInjectingFileSystem fileSystem;
        // As archival moves the vanished file.
        fileSystem.beforeNth(FileOperation::renameNoReplace, 1, [&] { drive.pull(); });
        const BackupResult result = run(workers, source.root(), backup, {}, {}, fileSystem);

        EXPECT_TRUE(result.abortedDueToVolumeLoss) << summary(result);
        EXPECT_EQ(lastError(result), "destinationVolumeCheck 1007");
        EXPECT_TRUE(namesIn(drive.path()).empty()) << "written where the drive was";
    }
}

class DriverEndTest : public ParallelCopyTest, public ::testing::WithParamInterface<MountedImage::Kind> {};

// A drive whose driver ends (exfat-fuse killed, fusefat crashing) fails every write at once while
// a look at its path may still find it there: the first copy or move that fails so ends the run
// as a lost drive, rather than every file left failing in turn. Once the drive is back, nothing
// is lost: each file gone from the source is in the trash or still in the backup.
TEST_P(DriverEndTest, ADriveWhoseDriverEndsIsTakenForLostAtOnce)
{
    constexpr int kFiles = 200;
    constexpr int kDeleted = 150;
    // Renames into place: the checkpoint's, then one a file.
    constexpr int kCopiedBeforeEnd = 40;
    constexpr int kMovedBeforeEnd = 40;
    const auto fileName = [](int i) { return "d" + std::to_string(i % 5) + "/f" + std::to_string(i) + ".txt"; };
    const auto onlyTheLoss = [](const BackupResult& result) {
        EXPECT_TRUE(result.abortedDueToVolumeLoss);
        ASSERT_EQ(result.errors.size(), 1u) << summary(result);
        EXPECT_EQ(lastError(result), "destinationVolumeCheck 1007");
    };
    for (const std::size_t workers : {std::size_t(1), std::size_t(4)}) {
        SCOPED_TRACE(std::to_string(workers) + " at once");
        TempTree source;
        for (int i = 0; i < kFiles; ++i)
            source.write(fileName(i), std::string(std::size_t(1000 + i), 'x'));
        MountedImage drive(GetParam());
        if (!drive.isMounted())
            GTEST_SKIP() << drive.whyNot();
        const fs::path backup = drive.path() / "Larkfold" / "Pair";
        {
            SCOPED_TRACE("while files are copied");
            platform::FaultInjectingFileSystem fileSystem;
            fileSystem.beforeNth(FileOperation::rename, 1 + kCopiedBeforeEnd, [&] { drive.killDriver(); });
            const BackupResult result = run(workers, source.root(), backup, {}, {}, fileSystem);
            onlyTheLoss(result);
            EXPECT_GT(result.copiedFiles, 0);
            EXPECT_LE(result.copiedFiles, kCopiedBeforeEnd) << summary(result);
        }
        ASSERT_TRUE(drive.remount());
        ASSERT_EQ(run(workers, source.root(), backup).errors.size(), 0u);

        SCOPED_TRACE("while deleted files move to the trash");
        for (int i = 0; i < kDeleted; ++i)
            fs::remove(source.path(fileName(i)));
        platform::FaultInjectingFileSystem fileSystem;
        fileSystem.beforeNth(FileOperation::renameNoReplace, kMovedBeforeEnd, [&] { drive.killDriver(); });
        const BackupResult result = run(workers, source.root(), backup, {}, {}, fileSystem);
        onlyTheLoss(result);
        EXPECT_LT(result.archivedFiles, kMovedBeforeEnd);

        ASSERT_TRUE(drive.remount());
        const fs::path trash = drive.path() / "Larkfold" / "Pair-trash";
        const auto inTrash = [&](const std::string& file) {
            return std::ranges::any_of(namesIn(trash), [&](const std::string& day) { return fs::exists(trash / day / file); });
        };
        for (int i = 0; i < kFiles; ++i) {
            const std::string file = fileName(i);
            EXPECT_TRUE(fs::exists(backup / file) || (i < kDeleted && inTrash(file))) << file << " lost";
        }
        const BackupResult after = run(workers, source.root(), backup);
        EXPECT_TRUE(after.errors.empty()) << summary(after);
        // Moves the driver answered but never wrote out are undone by its end and made again.
        EXPECT_GE(after.archivedFiles + result.archivedFiles, kDeleted);
        for (int i = 0; i < kDeleted; ++i) {
            const std::string file = fileName(i);
            EXPECT_FALSE(fs::exists(backup / file)) << file << " left in the backup";
            EXPECT_TRUE(inTrash(file)) << file << " not in the trash";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Drives, DriverEndTest,
                         ::testing::Values(MountedImage::Kind::exfat, MountedImage::Kind::fat, MountedImage::Kind::ntfs),
                         MountedImage::testName);

// How many files a run starts copying at once, from what holds the backup folder; it then finds
// its own count as it copies.
TEST(CopyWorkers, StartFromTheBackupFoldersStorage)
{
    struct Case {
        const char* fileSystemType;
        std::optional<bool> rotational;
        unsigned cores;
        std::size_t workers;
    } cases[] = {
        {"ext4", true, 8, 1},         // a spinning disk (or a virtual one that says it spins)
        {"ext4", false, 8, 4},        // SSD or NVMe
        {"btrfs", false, 2, 2},       // never more than the cores
        {"xfs", false, 0, 1},         // cores unknown
        {"tmpfs", std::nullopt, 8, 4}, // memory
        {"nfs4", std::nullopt, 8, 1},
        {"cifs", std::nullopt, 8, 1},
        {"fuse.sshfs", std::nullopt, 8, 1},
        {"fuse", false, 8, 1},        // any FUSE server, even on an SSD
        {"overlay", std::nullopt, 8, 1}, // unknown
        {"ext4", std::nullopt, 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fileSystemType) + " rotational "
                     + (c.rotational ? std::to_string(*c.rotational) : "unknown") + ", " + std::to_string(c.cores)
                     + " cores");
        EXPECT_EQ(FileCopier::copyWorkersFor(platform::storageKindFor(c.fileSystemType, c.rotational), c.cores),
                  c.workers);
    }
}

// A run changes how many files it copies at once as it measures: threads beyond the count end the
// copy under way and wait, and take files again when the count grows; the outcomes come back in
// the order the entries were given throughout.
TEST(CopyWorkers, CopyOnAsManyThreadsAsTheRunAsksAndKeepTheOrder)
{
    using namespace std::chrono_literals;
    TempDir folder;
    platform::FileSystem& fileSystem = platform::systemFileSystem();
    const auto dir = fileSystem.openDirectory(folder.path());
    ASSERT_TRUE(dir);

    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int mostRunning = 0;
    int together = 1;
    int left = 0; // entries of the batch not copied yet
    // Each copy waits until `together` copies run at once (or all the batch has left), then holds
    // on a moment, so a thread copying beyond the count would be seen beside them.
    const CopyWorkers::Copy copy = [&](FolderCache&, FolderCache&, std::size_t entry) {
        std::unique_lock lock(mutex);
        ++running;
        mostRunning = std::max(mostRunning, running);
        changed.notify_all();
        changed.wait(lock, [&] { return running >= std::min(together, left); });
        lock.unlock();
        std::this_thread::sleep_for(2ms);
        lock.lock();
        --running;
        --left;
        changed.notify_all();
        EntryOutcome outcome;
        outcome.copied = true;
        outcome.bytes = std::int64_t(entry);
        return outcome;
    };
    const platform::CancelToken cancel;
    WrittenFolders written;
    CopyWorkers workers(4, fileSystem, *dir, *dir, written, copy, cancel);
    std::vector<std::size_t> handedBack;
    const CopyWorkers::Take take = [&](std::size_t entry, EntryOutcome& outcome) {
        EXPECT_EQ(outcome.bytes, std::int64_t(entry));
        handedBack.push_back(entry);
    };
    std::size_t next = 0;
    // The most copies that ran at once for a batch of entries on `threads` threads.
    const auto copyWith = [&](std::size_t threads, int entries) {
        workers.setThreads(threads);
        {
            const std::lock_guard lock(mutex);
            mostRunning = 0;
            together = int(threads);
            left = entries;
        }
        for (int i = 0; i < entries; ++i)
            workers.add(next++);
        workers.handBack(take, 0);
        const std::lock_guard lock(mutex);
        return mostRunning;
    };
    EXPECT_EQ(copyWith(4, 20), 4);
    EXPECT_EQ(copyWith(1, 20), 1);
    EXPECT_EQ(copyWith(3, 20), 3);
    EXPECT_EQ(copyWith(2, 20), 2);

    std::vector<std::size_t> all(next);
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(handedBack, all);
    EXPECT_EQ(workers.finished().entries, next);
}
