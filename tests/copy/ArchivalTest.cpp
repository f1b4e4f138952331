#include "copy/FileCopier.h"

#include "CopyRunFixture.h"
#include "ScannedRunFixture.h"
#include "TrashOriginsFixture.h"
#include "copy/Archiver.h"
#include "copy/TrashIndex.h"
#include "copy/TrashPlan.h"
#include "platform/Clock.h"
#include "platform/Utf8.h"
#include "platform/fakes/FaultInjectingFileSystem.h"
#include "support/ChildProcess.h"
#include "support/TempTree.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace larkfold;
using namespace larkfold::test;
namespace fs = std::filesystem;

namespace {

class ArchivalTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(m_backup); }

    static void put(const fs::path& file, const std::string& content)
    {
        fs::create_directories(file.parent_path());
        writeFile(file, content);
    }

    BackupResult run(const FileCopier::ProgressCallback& progress = {},
                     const std::vector<std::string>& confirmedDeletions = {},
                     platform::FileSystem& fileSystem = platform::systemFileSystem())
    {
        BackupOutcome outcome = FileCopier(fileSystem, m_applications)
                                    .backup(m_source.root(), m_backup, m_trash,
                                            ExclusionFilter::forProfile(BackupProfile::standard), progress, {},
                                            confirmedDeletions);
        if (!std::holds_alternative<BackupResult>(outcome)) {
            ADD_FAILURE() << std::get<FileOperationError>(outcome).description().toStdString();
            return {};
        }
        return std::get<BackupResult>(std::move(outcome));
    }

    // A backup folder of `backupFiles` files of which the source still holds the first `kept`.
    void populate(int backupFiles, int kept)
    {
        for (int i = 0; i < backupFiles; ++i) {
            const std::string name = "f" + std::to_string(i);
            writeFile(m_backup / name, "x");
            if (i < kept) {
                m_source.write(name, "x");
                setModifiedTime(m_backup / name, 1'700'000'000);
                m_source.setMtime(name, 1'700'000'000);
            }
        }
    }

    fs::path day() const { return m_trash / Archiver::dateFolderName(QDateTime::currentDateTime()); }
    // What the day folder holds beside its index.
    std::vector<std::string> filedInDay() const
    {
        auto names = namesIn(day());
        std::erase(names, std::string(kTrashIndexFileName));
        return names;
    }

    StaticApplications m_applications;
    TempTree m_source;
    TempDir m_destination;
    fs::path m_backup = m_destination / "Pair";
    fs::path m_trash = m_destination / ".Larkfold-Trash";
};

} // namespace

TEST_F(ArchivalTest, TheGuardRefusesWhenNearlyAllOfTheBackupWouldGo)
{
    const struct Case {
        int backupFiles;
        int kept;
        int archived;
        const char* message; // of the refusal, "" when archival goes ahead
    } cases[] = {
        {11, 1, 0, "Unusually large number of files (10) would be archived — skipping archival as a safety measure."},
        {11, 2, 9, ""},
        {100, 11, 89, ""},
        {100, 10, 0, "Unusually large number of files (90) would be archived — skipping archival as a safety measure."},
        {5, 0, 0,
         "Source appears empty or unreadable — skipped archival of 5 backup file(s) to protect existing backups."},
        {0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.backupFiles) + " kept " + std::to_string(c.kept));
        fs::remove_all(m_source.root());
        fs::create_directories(m_source.root());
        fs::remove_all(m_destination.path());
        fs::create_directories(m_backup);
        populate(c.backupFiles, c.kept);

        const BackupResult result = run();

        EXPECT_EQ(result.archivedFiles, c.archived);
        if (*c.message) {
            ASSERT_EQ(result.errors.size(), 1u);
            EXPECT_EQ(result.errors[0].operation(), Operation::archive);
            EXPECT_EQ(result.errors[0].url(), m_source.root());
            EXPECT_EQ(result.errors[0].description().toStdString(), c.message);
            EXPECT_EQ(namesIn(m_backup).size(), std::size_t(c.backupFiles + 1)); // and the lock file
            EXPECT_EQ(result.heldBackDeletions.size(), std::size_t(c.backupFiles - c.kept));
        } else {
            EXPECT_TRUE(result.errors.empty());
            EXPECT_TRUE(result.heldBackDeletions.empty());
            EXPECT_EQ(filedInDay().size(), std::size_t(c.archived));
        }
        EXPECT_FALSE(result.abortedDueToVolumeLoss);
    }
}

TEST_F(ArchivalTest, DeletionsTheUserConfirmedPassTheGuardAndNothingElseDoes)
{
    const auto names = [](int from, int to) {
        std::vector<std::string> list;
        for (int i = from; i < to; ++i)
            list.push_back("f" + std::to_string(i));
        return list;
    };
    // 18 of 20 files gone: held back, each by its path.
    populate(20, 2);
    BackupResult result = run();
    EXPECT_EQ(result.archivedFiles, 0);
    std::vector<std::string> held = result.heldBackDeletions;
    std::sort(held.begin(), held.end());
    std::vector<std::string> expected = names(2, 20);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(held, expected);

    // Confirmed: those still gone move; one that came back meanwhile stays.
    m_source.write("f3", "x");
    setModifiedTime(m_backup / "f3", 1'700'000'000);
    m_source.setMtime("f3", 1'700'000'000);
    result = run({}, held);
    EXPECT_TRUE(result.errors.empty());
    EXPECT_TRUE(result.heldBackDeletions.empty());
    EXPECT_EQ(result.archivedFiles, 17);
    EXPECT_EQ(readFile(m_backup / "f3"), "x");
    EXPECT_EQ(filedInDay().size(), 17u);

    // With the source emptied, a confirmation of some lets no others past the guard.
    fs::remove_all(m_source.root());
    fs::create_directories(m_source.root());
    fs::remove_all(m_destination.path());
    fs::create_directories(m_backup);
    populate(30, 0);
    result = run({}, names(0, 10));
    EXPECT_EQ(result.archivedFiles, 10);
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0].description().toStdString(),
              "Source appears empty or unreadable — skipped archival of 20 backup file(s) to protect existing backups.");
    EXPECT_EQ(result.heldBackDeletions.size(), 20u);
    EXPECT_EQ(namesIn(m_backup).size(), 21u); // and the lock file
}

TEST_F(ArchivalTest, ATakenNameInTheDayFolderGetsASuffixBeforeItsExtension)
{
    populate(4, 1);
    put(m_backup / "a/b.txt", "vanished");
    put(m_backup / "a/Makefile", "vanished too");
    fs::create_directories(day() / "a");
    put(day() / "a/b.txt", "archived earlier today");
    put(day() / "a/Makefile", "archived earlier today");

    const BackupResult result = run();

    EXPECT_EQ(result.archivedFiles, 5);
    EXPECT_EQ(readFile(day() / "a/b.txt"), "archived earlier today");
    const auto names = namesIn(day() / "a");
    ASSERT_EQ(names.size(), 4u);
    EXPECT_TRUE(std::regex_match(names[1], std::regex("Makefile-[0-9A-F]{8}"))) << names[1];
    EXPECT_TRUE(std::regex_match(names[2], std::regex("b-[0-9A-F]{8}\\.txt"))) << names[2];
    EXPECT_FALSE(fs::exists(m_backup / "a")) << "a folder gone from the source leaves with its files";
}

// Pairs on one destination share its trash: the day's index tells which backup each file left,
// under the name it took there.
TEST_F(ArchivalTest, TheDayIndexSaysWhichBackupEachFileLeft)
{
    populate(4, 1);
    put(m_backup / "notes.txt", "the pair's");
    put(day() / "notes.txt", "set aside before there was an index");
    run();
    TempTree otherSource;
    const fs::path other = m_destination / "Other";
    for (int i = 0; i < 4; ++i) {
        otherSource.write("o" + std::to_string(i), "x");
        put(other / ("o" + std::to_string(i)), "x");
    }
    put(other / "notes.txt", "the other pair's");
    const BackupOutcome outcome = FileCopier(platform::systemFileSystem(), m_applications)
                                      .backup(otherSource.root(), other, m_trash,
                                              ExclusionFilter::forProfile(BackupProfile::standard), {});
    ASSERT_TRUE(std::holds_alternative<BackupResult>(outcome));
    EXPECT_EQ(std::get<BackupResult>(outcome).archivedFiles, 1);

    std::map<std::string, std::string> from;
    for (const std::string& name : namesIn(day())) {
        if (const auto origin = originIn(day(), name))
            from[readFile(day() / name)] = *origin;
    }
    EXPECT_EQ(from, (std::map<std::string, std::string>{{"x", "Pair f3"},
                                                        {"the pair's", "Pair notes.txt"},
                                                        {"the other pair's", "Other notes.txt"}}));
    EXPECT_FALSE(originIn(day(), "notes.txt")) << "what was there before says nothing";
}

// Each entry is in the day's index before it is in the day folder: a listing made between two
// moves, or a run cut short there, never finds a file the index does not give to its backup (which
// would show in every backup's list of deleted files, as of a backup not known).
TEST_F(ArchivalTest, TheDayIndexNamesEachEntryBeforeItIsMoved)
{
    populate(6, 1);
    put(m_backup / "deep/er/notes.txt", "vanished");
    put(m_backup / "taken.txt", "vanished");
    put(day() / "taken.txt", "archived earlier, before there was an index");
    platform::FaultInjectingFileSystem fileSystem;
    std::vector<std::string> unclaimed;
    int moves = 0;
    // Moves into the trash never replace: each is one rename that does not.
    const auto look = [&] {
        ++moves;
        for (const std::string& relative : treeOf(day())) {
            if (relative.ends_with("/") || relative == kTrashIndexFileName || relative == "taken.txt")
                continue;
            const auto origin = originIn(day(), relative);
            if (!origin || !origin->starts_with("Pair "))
                unclaimed.push_back(std::to_string(moves) + " " + relative);
        }
    };
    for (int n = 1; n <= 7; ++n)
        fileSystem.beforeNth(platform::FileOperation::renameNoReplace, n, look);

    const BackupResult result = run({}, {}, fileSystem);
    look();

    EXPECT_EQ(result.archivedFiles, 7);
    EXPECT_EQ(moves, 8);
    EXPECT_EQ(unclaimed, std::vector<std::string>{});
}

// A source may hold a file of the index's name: it is filed beside the index, not over it.
TEST_F(ArchivalTest, AFileNamedAsTheIndexIsFiledBesideIt)
{
    populate(4, 1);
    put(m_backup / std::string(kTrashIndexFileName), "the user's own");
    const BackupResult result = run();

    EXPECT_EQ(result.archivedFiles, 4);
    EXPECT_TRUE(originIn(day(), "f1"));
    std::vector<std::string> kept;
    for (const std::string& name : filedInDay()) {
        if (readFile(day() / name) == "the user's own")
            kept.push_back(name);
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(originIn(day(), kept.front()), "Pair " + std::string(kTrashIndexFileName));
}

TEST_F(ArchivalTest, FoldersInTheTrashAreNoMoreOpenThanTheBackupFoldersTheyMirror)
{
    populate(4, 4);
    m_source.write("private/secret.txt", "s");
    m_source.write("shared/readme.txt", "r");
    ::chmod(m_source.root().c_str(), 0700);
    ::chmod(m_source.path("private").c_str(), 0700);
    ::chmod(m_source.path("shared").c_str(), 0755);
    run();
    fs::remove(m_source.path("private/secret.txt"));
    fs::remove(m_source.path("shared/readme.txt"));
    fs::remove(m_source.path("f0"));

    const BackupResult result = run();

    ASSERT_EQ(result.archivedFiles, 3);
    EXPECT_EQ(modesOf(day(), {".", "private", "shared"}), ". 0700\nprivate 0700\nshared 0755\n");

    // Another pair of the destination files into the same day: what one pair closed stays closed.
    TempTree open{{"kept.txt", "k"}, {"gone.txt", "g"}};
    ::chmod(open.root().c_str(), 0755);
    const fs::path otherBackup = m_destination / "Other";
    const auto backUpOther = [&] {
        return FileCopier(platform::systemFileSystem(), m_applications)
            .backup(open.root(), otherBackup, m_trash, ExclusionFilter::forProfile(BackupProfile::standard), {});
    };
    backUpOther();
    fs::remove(open.path("gone.txt"));
    backUpOther();
    EXPECT_EQ(readFile(day() / "gone.txt"), "g");
    EXPECT_EQ(modesOf(day(), {"."}), ". 0700\n");
}

TEST_F(ArchivalTest, ATakenNameAtTheLengthLimitGetsASuffixThatStillFits)
{
    const std::vector<std::string> names = {
        "a." + std::string(250, 'e'),                 // an extension longer than any suffix could leave room for
        std::string(255, 'x'),                        // no extension
        std::string(251, 'y') + ".txt",               // an ordinary extension
        std::string(241, 'z') + "\xc3\xa9" + std::string(7, 'z') + ".pdf", // a character not to be cut in two
    };
    populate(4, 4);
    for (const std::string& name : names) {
        put(m_backup / name, "vanished");
        put(day() / name, "archived earlier today");
    }

    const BackupResult result = run();

    EXPECT_TRUE(result.errors.empty()) << result.errors.front().description().toStdString();
    EXPECT_EQ(result.archivedFiles, int(names.size()));
    for (const std::string& name : filedInDay()) {
        EXPECT_LE(name.size(), 255u);
        EXPECT_TRUE(platform::decodeUtf8(name).has_value()) << name;
    }
    EXPECT_EQ(filedInDay().size(), 2 * names.size());
}

TEST_F(ArchivalTest, NamesAreComparedAsCanonicallyEquivalentAndUndecodableNamesAsBytes)
{
    populate(10, 10);
    // "é" decomposed in the source, precomposed in the backup: the same file.
    m_source.write("Caf\x65\xcc\x81.txt", "x");
    put(m_backup / "Caf\xc3\xa9.txt", "x");
    m_source.write("bad\xff/name", "x");
    put(m_backup / "bad\xff/name", "x");
    put(m_backup / "bad\xfe/name", "x");

    const BackupResult result = run();

    EXPECT_TRUE(result.errors.empty());
    EXPECT_EQ(result.archivedFiles, 1);
    EXPECT_TRUE(fs::exists(m_backup / "Caf\xc3\xa9.txt"));
    EXPECT_TRUE(fs::exists(day() / "bad\xfe/name"));
}

TEST_F(ArchivalTest, ASourceThatGoesAwayBeforeArchivalStopsIt)
{
    populate(3, 2);
    const fs::path moved = m_destination / "moved";
    int visited = 0;
    const BackupResult result = run([&](double, const QString&) {
        if (++visited == 2)
            fs::rename(m_source.root(), moved);
    });
    fs::rename(moved, m_source.root());

    EXPECT_TRUE(result.abortedDueToVolumeLoss);
    EXPECT_EQ(result.archivedFiles, 0);
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0].code(), 1006);
    EXPECT_EQ(result.errors[0].description(),
              "Source became unreachable before archival — skipping archival to protect backups.");
    EXPECT_TRUE(fs::exists(m_backup / "f2"));
}

TEST_F(ArchivalTest, ABackupFolderGoneBeforeArchivalEndsTheRunAsALostVolume)
{
    populate(14, 12);
    const fs::path moved = m_destination / "moved";
    int visited = 0;
    // After the last tenth-file check, as a drive pulled at the very end leaves its mount point.
    const BackupResult result = run([&](double, const QString&) {
        if (++visited == 12) {
            fs::rename(m_backup, moved);
            fs::create_directory(m_backup);
        }
    });

    EXPECT_TRUE(result.abortedDueToVolumeLoss);
    EXPECT_EQ(result.archivedFiles, 0);
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0].operation(), Operation::archive);
    EXPECT_EQ(result.errors[0].code(), 1007);
    EXPECT_TRUE(fs::exists(moved / "f13"));
    EXPECT_FALSE(fs::exists(m_trash));
}

// Real drives: a lazy unmount between the last check and archival, and a backup folder that is a
// drive of its own below a trash on the system disk. Moving there would copy the files off the
// drive and delete them from it.
TEST_F(ArchivalTest, NothingIsMovedToATrashOnAnotherFileSystemThanTheBackupFolder)
{
    const struct Case {
        const char* name;
        bool unmountBeforeArchival;
    } cases[] = {{"unmounted before archival", true}, {"backup folder mounted apart", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = runInPrivateMountNamespace([&]() -> std::string {
            const fs::path drive = m_destination / "drive";
            fs::create_directories(drive);
            const fs::path mountPoint = c.unmountBeforeArchival ? drive : drive / "Larkfold" / "Pair";
            fs::create_directories(mountPoint);
            if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=16m") != 0)
                return "no mount";
            m_backup = drive / "Larkfold" / "Pair";
            m_trash = drive / ".Larkfold-Trash";
            fs::create_directories(m_backup);
            populate(14, 12);
            int visited = 0;
            const BackupResult result = run([&](double, const QString&) {
                if (++visited == 12 && c.unmountBeforeArchival)
                    ::umount2(drive.c_str(), MNT_DETACH);
            });
            std::string summary = std::to_string(result.archivedFiles) + (result.abortedDueToVolumeLoss ? " lost" : "");
            for (const auto& error : result.errors)
                summary += " " + operationName(error.operation()).toStdString() + " " + std::to_string(error.code());
            if (fs::exists(m_trash))
                summary += " trash made";
            if (!c.unmountBeforeArchival && !(fs::exists(m_backup / "f12") && fs::exists(m_backup / "f13")))
                summary += " files gone";
            return summary;
        });
        if (!outcome)
            GTEST_SKIP() << "cannot mount here";
        if (c.unmountBeforeArchival)
            EXPECT_EQ(*outcome, "0 lost archive 1007");
        else
            EXPECT_EQ(*outcome, "0 archive 18 archive 18");
    }
}

TEST_F(ArchivalTest, NothingBelowAnUnreadableSourceFolderCountsAsVanished)
{
    m_source.write("open/a", "a");
    m_source.write("locked/b", "b");
    m_source.write("locked/deeper/c", "c");
    ASSERT_EQ(run().copiedFiles, 3);
    ::chmod(m_source.root().c_str(), 0755);
    ::chmod(m_destination.path().c_str(), 0755);
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(m_destination.path(), ignored))
        EXPECT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
    EXPECT_EQ(::chown(m_destination.path().c_str(), 65534, 65534), 0);

    // 0444: the names can be listed, but nothing in the folder can be looked at.
    for (const mode_t mode : {mode_t(0), mode_t(0444)}) {
        SCOPED_TRACE(mode);
        ::chmod(m_source.path("locked").c_str(), mode);
        const auto outcome = runUnprivileged([&] {
            const BackupResult result = run();
            std::string summary = std::to_string(result.archivedFiles);
            for (const auto& error : result.errors)
                summary += " " + operationName(error.operation()).toStdString() + ":"
                           + error.url().lexically_relative(m_source.root()).native();
            return summary;
        });
        ::chmod(m_source.path("locked").c_str(), 0755);
        if (!outcome)
            GTEST_SKIP() << "cannot run as an unprivileged user here";

        EXPECT_TRUE(outcome->starts_with("0 ")) << *outcome;
        EXPECT_NE(outcome->find(" archive:locked"), std::string::npos) << *outcome;
        EXPECT_TRUE(fs::exists(m_backup / "locked/b"));
        EXPECT_TRUE(fs::exists(m_backup / "locked/deeper/c"));
    }
}

TEST_F(ArchivalTest, ALinkStandingForTheTrashOrItsDayFolderIsNotFollowed)
{
    for (const bool linkedDay : {false, true}) {
        SCOPED_TRACE(linkedDay ? "day folder" : "trash");
        fs::remove_all(m_trash);
        fs::remove_all(m_backup);
        fs::create_directories(m_backup);
        populate(2, 1);
        TempDir elsewhere;
        if (linkedDay) {
            fs::create_directories(m_trash);
            fs::create_directory_symlink(elsewhere.path(), day());
        } else {
            fs::create_directory_symlink(elsewhere.path(), m_trash);
        }

        const BackupResult result = run();

        EXPECT_EQ(result.archivedFiles, 0);
        ASSERT_EQ(result.errors.size(), 1u);
        EXPECT_EQ(result.errors[0].operation(), Operation::archive);
        EXPECT_TRUE(fs::exists(m_backup / "f1"));
        EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    }
}

// FAT and exFAT drives ignore case and drop trailing dots and spaces, so a source name opens a
// backup file stored under another spelling. Hard links give a backup the same two names here.
TEST_F(ArchivalTest, ABackupFileThatASourceNameOpensUnderAnotherSpellingIsNotVanished)
{
    populate(10, 10);
    for (const auto& [stored, sourceName] : {std::pair{"Report.txt", "report.txt"}, std::pair{"notes", "notes. "},
                                              std::pair{"Docs/A.txt", "docs/a.txt"}}) {
        m_source.write(sourceName, "x");
        put(m_backup / stored, "x");
        const std::timespec sourceTime = modifiedTime(m_source.path(sourceName));
        setModifiedTime(m_backup / stored, sourceTime.tv_sec, sourceTime.tv_nsec);
        fs::create_directories((m_backup / sourceName).parent_path());
        if (!fs::exists(m_backup / sourceName))
            fs::create_hard_link(m_backup / stored, m_backup / sourceName);
    }
    put(m_backup / "gone.txt", "vanished");

    const BackupResult result = run();

    EXPECT_TRUE(result.errors.empty());
    EXPECT_EQ(result.archivedFiles, 1);
    EXPECT_TRUE(fs::exists(day() / "gone.txt"));
    EXPECT_TRUE(fs::exists(m_backup / "Report.txt"));
    EXPECT_TRUE(fs::exists(m_backup / "notes"));
    EXPECT_TRUE(fs::exists(m_backup / "Docs/A.txt"));
}

namespace {

class ArchiverStepTest : public ArchivalTest {
protected:
    std::unique_ptr<ScannedRun> scanned() { return std::make_unique<ScannedRun>(m_source.root(), m_backup, m_trash); }
    Archiver archiver() const { return Archiver(platform::systemFileSystem(), m_clock); }

    platform::SystemWallClock m_clock;
};

std::vector<std::string> sorted(const std::vector<fs::path>& paths)
{
    std::vector<std::string> texts(paths.begin(), paths.end());
    std::sort(texts.begin(), texts.end());
    return texts;
}

} // namespace

// Vanished: what the backup holds and the source does not, compared as canonically equivalent
// names; nothing below a source folder whose contents are not known.
TEST_F(ArchiverStepTest, FindsWhatTheSourceNoLongerHasBelowFoldersItKnows)
{
    for (const char* kept : {"kept.txt", "Caf\x65\xcc\x81.txt", "unread/x.txt", "mounted/m.txt"})
        m_source.write(kept, "x");
    for (const char* held : {"kept.txt", "gone.txt", "sub/gone.txt", "Caf\xc3\xa9.txt", "unread/y.txt",
                             "mounted/n.txt"})
        put(m_backup / held, "x");
    const auto scan = scanned();
    CopyRun& run = scan->run;
    run.scan.unscannedFolders.push_back(
        {"unread", FileOperationError::posix(EACCES, m_source.path("unread"), Operation::scan)});
    // A drive unmounted from "mounted" leaves its part of the backup; one of which the backup holds
    // nothing is forgotten.
    run.unmountedFolders = {"mounted", "elsewhere"};
    run.result.unmountedFolders = {m_source.path("mounted"), m_source.path("elsewhere")};

    const auto vanished = archiver().findVanished(run);

    ASSERT_TRUE(vanished);
    EXPECT_EQ(sorted(vanished->files), (std::vector<std::string>{"gone.txt", "sub/gone.txt"}));
    EXPECT_TRUE(vanished->replacedFolders.empty());
    EXPECT_EQ(vanished->keptKeys, (std::vector<std::string>{"unread", "mounted"}));
    EXPECT_EQ(run.result.unmountedFolders, std::vector<fs::path>{m_source.path("mounted")});
    ASSERT_EQ(run.result.errors.size(), 1u);
    EXPECT_EQ(run.result.errors[0].operation(), Operation::archive);
    EXPECT_EQ(run.backupRelativePaths.size(), 6u);

    // Lists cut short by a stop say nothing of what vanished.
    const auto stopped = scanned();
    stopped->stop();
    EXPECT_FALSE(archiver().findVanished(stopped->run));
}

// The guard: fewer than ten vanished entries always go; more only while under 90 % of the backup;
// a source that lists nothing lets only what the user confirmed go.
TEST_F(ArchiverStepTest, TheGuardWeighsTheUnconfirmedAgainstTheBackup)
{
    const struct Case {
        std::size_t unconfirmed, confirmed, sourceFiles, backupFiles;
        std::optional<int> code; // of the refusal
        std::size_t count;       // its words give
    } cases[] = {
        {9, 0, 1, 10, std::nullopt, 0},  {10, 0, 1, 11, 1002, 10}, {9, 0, 2, 11, std::nullopt, 0},
        {89, 0, 11, 100, std::nullopt, 0}, {90, 0, 10, 100, 1002, 90},
        // Confirmed entries neither count nor pass anything else.
        {9, 500, 10, 600, std::nullopt, 0}, {90, 5, 10, 100, 1002, 90},
        {0, 0, 0, 5, 1001, 5}, {0, 3, 0, 5, std::nullopt, 0}, {2, 3, 0, 5, 1001, 2},
        {0, 0, 0, 0, std::nullopt, 0},   {0, 0, 3, 0, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.unconfirmed << "+" << c.confirmed << " of " << c.backupFiles
                                        << ", source " << c.sourceFiles);
        const auto refusal = Archiver::weighVanished(c.unconfirmed, c.confirmed, c.sourceFiles, c.backupFiles);
        EXPECT_EQ(refusal ? std::optional(refusal->text->code) : std::nullopt, c.code);
        EXPECT_EQ(refusal ? refusal->count : 0, c.count);
    }
}

// Each entry that cannot reach its place stays, with its own error; the others go on.
TEST_F(ArchiverStepTest, AnEntryThatCannotReachItsPlaceStaysWithItsError)
{
    populate(12, 10);
    put(m_backup / "blocked/a.txt", "stays");
    put(day() / "blocked", "a file where the folder belongs");
    const auto scan = scanned();
    CopyRun& run = scan->run;
    auto vanished = archiver().findVanished(run);
    ASSERT_TRUE(vanished);
    ASSERT_EQ(vanished->files.size(), 3u);

    archiver().moveIntoTrash(run, *vanished, TrashPlan::make(platform::systemFileSystem(), run, vanished->files));

    EXPECT_EQ(run.result.archivedFiles, 2);
    ASSERT_EQ(run.result.errors.size(), 1u);
    EXPECT_EQ(run.result.errors[0].url(), m_backup / "blocked/a.txt");
    EXPECT_TRUE(fs::exists(m_backup / "blocked/a.txt"));
    EXPECT_EQ(filedInDay(), (std::vector<std::string>{"blocked", "f10", "f11"}));

    // Without a day folder every entry says why it stays.
    fs::remove_all(m_trash);
    put(m_trash, "a file where the trash belongs");
    populate(12, 10);
    const auto again = scanned();
    vanished = archiver().findVanished(again->run);
    ASSERT_TRUE(vanished);
    archiver().moveIntoTrash(again->run, *vanished,
                             TrashPlan::make(platform::systemFileSystem(), again->run, vanished->files));
    EXPECT_EQ(again->run.result.archivedFiles, 0);
    EXPECT_EQ(again->run.result.errors.size(), 3u);
}

// Gone folders leave deepest first once empty; one still holding anything stays, and so does
// everything at or below a folder whose contents are not known.
TEST_F(ArchiverStepTest, GoneFoldersLeaveOnlyWhenEmptyAndKnown)
{
    m_source.write("kept/a.txt", "x");
    for (const char* folder : {"gone/deeper/deepest", "unknown/inside", "kept/gone"})
        fs::create_directories(m_backup / folder);
    put(m_backup / "kept/a.txt", "x");
    put(m_backup / "full/left.txt", "x");
    const auto scan = scanned();
    CopyRun& run = scan->run;
    ASSERT_TRUE(archiver().findVanished(run));

    archiver().removeGoneFolders(run, {"unknown"});

    EXPECT_EQ(treeOf(m_backup),
              (std::vector<std::string>{"full/", "full/left.txt", "kept/", "kept/a.txt", "unknown/", "unknown/inside/"}));
}
