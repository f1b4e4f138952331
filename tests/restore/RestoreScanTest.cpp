#include "restore/RestoreScan.h"

#include "copy/Archiver.h"
#include "copy/CopyErrors.h"
#include "copy/FileCopier.h"
#include "support/ChildProcess.h"
#include "support/TempTree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace larkfold;
using larkfold::test::readFile;
using larkfold::test::TempDir;
using larkfold::test::TempTree;
namespace fs = std::filesystem;

namespace {

RestoreFileBatch scanned(const fs::path& folder, const platform::CancelToken& cancel = {})
{
    const auto opened = platform::systemFileSystem().openDirectory(folder);
    EXPECT_TRUE(opened) << folder;
    return opened ? scanBackup(*opened, cancel).files : RestoreFileBatch{};
}

std::vector<std::string> pathsOf(const RestoreFileBatch& batch)
{
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < batch.size(); ++i)
        paths.push_back(batch.relativePath(i));
    return paths;
}

// Hidden files are a Linux user's own (".gitignore", ".config/"): listed, and marked so. What the
// program keeps for itself and what drives and desktops leave of their own accord never are, nor
// links or special files.
TEST(RestoreScan, ListsTheBackedUpFilesAndMarksTheHiddenOnes)
{
    TempTree tree{{"Photos/a.jpg", "12345"},
                  {"Photos/Trip.app/Contents/info", "package contents are files too"},
                  {"empty.txt", ""},
                  {".hidden.txt", "x"},
                  {".hidden folder/inside.txt", "x"},
                  {"..notes/a.txt", "two dots begin a hidden name too"},
                  {"app/.gitignore", "build/"},
                  {".larkfold-hashes.json", "{}"},
                  {".larkfold-checkpoint.json", "{}"},
                  {".larkfold-lastcheck", "x"},
                  {".larkfold-lock", ""},
                  {"Photos/.larkfold-hashes.json", "{}"},
                  // Named as the program's files begin, but none of them: the user's.
                  {".larkfold-trash-index", "x"},
                  {"proj/.larkfold-notes.txt", "x"},
                  {".larkfold-config/settings.ini", "x"},
                  {".larktmp-1A2B3C4D-a.jpg", "unfinished"},
                  {".larkresume-5-b.mov", "unfinished"},
                  {".Larkfold-Trash/2024-01-01/old.txt", "x"},
                  {"Photos/.a.jpg.restore-1A2B3C4D", "left by a failed restore"},
                  {".Trash-1000/files/x", "a drive's trash"},
                  {"lost+found/x", "x"},
                  {".Spotlight-V100/x", "x"},
                  {".DS_Store", "x"},
                  {"Photos/Thumbs.db", "x"},
                  {"Photos/Desktop.ini", "x"}};
    const TempTree elsewhere{{"reached-only-through-the-link.txt", "x"}};
    tree.symlink("file-link.txt", tree.path("empty.txt"));
    tree.symlink("folder-link", elsewhere.root());
    ASSERT_EQ(::mkfifo(tree.path("pipe").c_str(), 0600), 0);

    const auto batch = scanned(tree.root());

    std::vector<std::string> listed;
    for (std::size_t i = 0; i < batch.size(); ++i)
        listed.push_back(batch.relativePath(i) + (batch.hidden(i) ? " (hidden)" : ""));
    EXPECT_EQ(listed, (std::vector<std::string>{"..notes/a.txt (hidden)", ".hidden folder/inside.txt (hidden)",
                                                ".hidden.txt (hidden)", ".larkfold-config/settings.ini (hidden)",
                                                ".larkfold-trash-index (hidden)", "app/.gitignore (hidden)", "empty.txt",
                                                "Photos/a.jpg", "Photos/Trip.app/Contents/info",
                                                "proj/.larkfold-notes.txt (hidden)"}));
    EXPECT_EQ(batch.hiddenCount(), 7u);
    const auto at = [&](const std::string& path) {
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (batch.relativePath(i) == path)
                return i;
        }
        ADD_FAILURE() << path;
        return std::size_t(0);
    };
    EXPECT_EQ(batch.name(at("Photos/a.jpg")), "a.jpg");
    EXPECT_EQ(batch.fileSize(at("Photos/a.jpg")), 5);
    EXPECT_EQ(batch.fileSize(at("empty.txt")), 0);
    EXPECT_EQ(batch.item(at("Photos/a.jpg")).listedPath(), "Photos/a.jpg");
    EXPECT_TRUE(batch.originKnown(at("Photos/a.jpg")));
}

// A file manager's tree: each folder's files and subfolders by name, a subfolder's files at its
// place, numbers by their value, letter case ignored.
TEST(RestoreScan, SortsAsAFileManagerDoes)
{
    TempTree tree{{"File10.txt", ""}, {"File2.txt", ""},  {"A/c.txt", ""},     {"a/b.txt", ""},
                  {"Zeta.txt", ""},   {"report.txt", ""}, {"Report.txt", ""}, {"b/c/d.txt", ""},
                  {"b.txt", ""},      {"b/a.txt", ""},    {"Photos 2/x.jpg", ""}, {"Photos/y.jpg", ""}};

    EXPECT_EQ(pathsOf(scanned(tree.root())),
              (std::vector<std::string>{"a/b.txt", "A/c.txt", "b/a.txt", "b/c/d.txt", "b.txt", "File2.txt",
                                        "File10.txt", "Photos/y.jpg", "Photos 2/x.jpg", "Report.txt", "report.txt",
                                        "Zeta.txt"}));
}

// Pairs on one destination share its trash: each lists the files its own backup left, and those
// no index tells of or that left a folder no pair backs up to now, as of unknown origin; never
// another pair's.
TEST(RestoreScan, TheTrashListsThePairsOwnFilesAndThoseOfUnknownOrigin)
{
    TempTree tree{{"2026-03-10/mine.txt", "x"},
                  {"2026-03-10/theirs.txt", "x"},
                  {"2026-03-10/Trip.app/Contents/info", "x"},
                  {"2026-03-10/unrecorded.txt", "x"},
                  {"2026-03-10/sub/f-1A2B3C4D", "x"},
                  {"2026-03-10/.larkfold-trash-index",
                   "larkfold-trash-index 1\nDocuments\tmine.txt\nPictures\ttheirs.txt\nDocuments\tTrip.app\n"
                   "Documents\tsub/f-1A2B3C4D\tsub/f\n"},
                  // The index goes on in a second file; a user's files named as the program's begin.
                  {"2026-03-10/.larkfold-trash-index.2",
                   "larkfold-trash-index 1\nDocuments\t.larkfold-trash-index-1A2B3C4D.2\t.larkfold-trash-index.2\n"
                   "Documents\tproj/.larkfold-notes.txt\nDocuments\t.larkfold-hashes-5E6F7A8B.json\n"},
                  {"2026-03-10/.larkfold-trash-index-1A2B3C4D.2", "the user's"},
                  {"2026-03-10/proj/.larkfold-notes.txt", "the user's"},
                  {"2026-03-10/.larkfold-hashes-5E6F7A8B.json", "the user's, named as a set-aside database is"},
                  // Set aside by the program: a damaged fingerprint database, an item at the lock's name.
                  {"2026-03-10/.larkfold-hashes-1A2B3C4D.json", "{"},
                  {"2026-03-10/.larkfold-lock-1A2B3C4D/x", "x"},
                  {"2026-03-10/.larkfold-hashes.json", "{"},
                  {"2024-01-03/old.txt", "before there was an index"},
                  {"2025-06-01/theirs-only.txt", "x"},
                  {"2025-06-01/of-a-removed-pair.txt", "x"},
                  {"2025-06-01/.larkfold-trash-index",
                   "larkfold-trash-index 1\nPictures\ttheirs-only.txt\nOld Name\tof-a-removed-pair.txt\n"}};
    auto& fileSystem = platform::systemFileSystem();
    const auto trash = fileSystem.openDirectory(tree.root());
    ASSERT_TRUE(trash);
    std::vector<std::string> listed;
    scanTrash(fileSystem, *trash, "Documents", {"Pictures"}, [&](RestoreFileBatch day) {
        for (std::size_t i = 0; i < day.size(); ++i) {
            const RestoreFileItem item = day.item(i);
            listed.push_back(item.listedPath() + " as " + item.relativePath + (item.originKnown ? "" : " (unknown)"));
        }
    });

    // A file whose name was taken in the day when it was deleted goes back under its own.
    EXPECT_EQ(listed, (std::vector<std::string>{"2026-03-10/.larkfold-hashes-5E6F7A8B.json as .larkfold-hashes-5E6F7A8B.json",
                                                "2026-03-10/.larkfold-trash-index-1A2B3C4D.2 as .larkfold-trash-index.2",
                                                "2026-03-10/mine.txt as mine.txt",
                                                "2026-03-10/proj/.larkfold-notes.txt as proj/.larkfold-notes.txt",
                                                "2026-03-10/sub/f-1A2B3C4D as sub/f",
                                                "2026-03-10/Trip.app/Contents/info as Trip.app/Contents/info",
                                                "2026-03-10/unrecorded.txt as unrecorded.txt (unknown)",
                                                "2025-06-01/of-a-removed-pair.txt as of-a-removed-pair.txt (unknown)",
                                                "2024-01-03/old.txt as old.txt (unknown)"}));
}

TEST(RestoreScan, AStoppedScanGivesNothing)
{
    TempTree tree{{"a.txt", "x"}};
    platform::CancelSource cancel;
    cancel.cancel();
    EXPECT_EQ(scanned(tree.root(), cancel.token()).size(), 0u);
}

// Two backups on one drive share its trash. Photos keeps catalogs whole (pkg.lrcat is one entry
// for it); for Docs the same name is a plain folder, whose files leave one by one.
class SharedTrashTest : public ::testing::Test {
protected:
    struct Pair {
        std::string name;
        BackupProfile profile;
        TempTree source;
    };

    fs::path trash() const { return m_drive / ".Larkfold-Trash"; }
    fs::path backup(const Pair& pair) const { return m_drive / "Larkfold" / pair.name; }
    fs::path day() const { return trash() / Archiver::dateFolderName(QDateTime::currentDateTime()); }

    // Ten files that stay, so that a few deletions pass the guard.
    void fill(Pair& pair)
    {
        for (int i = 0; i < 10; ++i)
            pair.source.write("kept" + std::to_string(i), "x");
    }

    BackupResult backUp(Pair& pair)
    {
        FileCopier copier;
        copier.setTrashIndexLimits(m_limits);
        fs::create_directories(backup(pair));
        auto outcome = copier.backup(pair.source.root(), backup(pair), trash(), ExclusionFilter::forProfile(pair.profile), {});
        EXPECT_TRUE(std::holds_alternative<BackupResult>(outcome));
        return std::holds_alternative<BackupResult>(outcome) ? std::get<BackupResult>(std::move(outcome)) : BackupResult{};
    }

    // The pair's Deleted tab: "stored path as path in the backup", "(unknown)" where the origin is not known.
    std::vector<std::string> deleted(const Pair& pair, const Pair& other) const
    {
        auto& fileSystem = platform::systemFileSystem();
        const auto folder = fileSystem.openDirectory(trash());
        EXPECT_TRUE(folder);
        std::vector<std::string> listed;
        if (!folder)
            return listed;
        scanTrash(fileSystem, *folder, pair.name, {other.name}, [&](RestoreFileBatch batch) {
            for (std::size_t i = 0; i < batch.size(); ++i) {
                const RestoreFileItem item = batch.item(i);
                const std::string stored = item.storedPath.empty() ? item.relativePath : item.storedPath;
                // A collision suffix is random: shown as its place.
                const std::string shown = stored == item.relativePath ? stored : "beside";
                listed.push_back(shown + " as " + item.relativePath + (item.originKnown ? "" : " (unknown)"));
            }
        }, {}, m_limits);
        std::sort(listed.begin(), listed.end());
        return listed;
    }

    TempDir m_temporary;
    const fs::path m_drive = m_temporary.path();
    TrashDayIndex::Limits m_limits;
    Pair m_photos{"Photos", BackupProfile::photography, {}};
    Pair m_docs{"Docs", BackupProfile::standard, {}};
};

// A file never takes the origin of another backup's folder it lies in: it goes beside that folder
// when it leaves, and a line of its own holds over the folder's wherever it comes in the index.
TEST_F(SharedTrashTest, EachBackupListsItsOwnFilesBesideAnothersFolder)
{
    m_limits = {4};
    for (Pair* pair : {&m_photos, &m_docs}) {
        fill(*pair);
        pair->source.write("pkg.lrcat/" + std::string(pair == &m_photos ? "cat.db" : "doc.txt"), pair->name);
    }
    m_photos.source.write("p1", "x");
    m_photos.source.write("p2", "x");
    m_photos.source.write("p3", "x");
    backUp(m_photos);
    backUp(m_docs);
    // Photos' catalog and three files leave: the day's first index file is full.
    for (const char* gone : {"pkg.lrcat", "p1", "p2", "p3"})
        fs::remove_all(m_photos.source.path(gone));
    EXPECT_EQ(backUp(m_photos).archivedFiles, 4);
    // A file of Docs' that an earlier version filed inside Photos' folder, its line past the first part.
    test::writeFile(day() / "pkg.lrcat/old.txt", "Docs");
    test::writeFile(day() / ".larkfold-trash-index",
                    readFile(day() / ".larkfold-trash-index") + "Photos\tq1\nPhotos\tq2\nDocs\tpkg.lrcat/old.txt\n");

    fs::remove(m_docs.source.path("pkg.lrcat/doc.txt"));
    const BackupResult result = backUp(m_docs);

    EXPECT_TRUE(result.errors.empty());
    EXPECT_EQ(result.archivedFiles, 1);
    EXPECT_EQ(readFile(day() / "pkg.lrcat/cat.db"), "Photos");
    EXPECT_FALSE(fs::exists(day() / "pkg.lrcat/doc.txt"));
    EXPECT_TRUE(fs::exists(day() / ".larkfold-trash-index.2"));
    EXPECT_EQ(deleted(m_docs, m_photos),
              (std::vector<std::string>{"beside as pkg.lrcat/doc.txt", "pkg.lrcat/old.txt as pkg.lrcat/old.txt"}));
    EXPECT_EQ(deleted(m_photos, m_docs), (std::vector<std::string>{"p1 as p1", "p2 as p2", "p3 as p3",
                                                                    "pkg.lrcat/cat.db as pkg.lrcat/cat.db"}));
}

class FullDriveTest : public SharedTrashTest {
protected:
    // Takes what room the drive has left.
    void fillDrive()
    {
        const int fd = ::open((m_drive / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const std::string block(64 * 1024, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        ::close(fd);
    }
};

// A deleted file whose line the drive has no room for stays in the backup, with one error that
// says why, and leaves at a later run that can write it.
TEST_F(FullDriveTest, ADeletedFileStaysInTheBackupWhileTheDriveIsFull)
{
    const auto outcome = test::runInPrivateMountNamespace([&]() -> std::string {
        if (::mount("tmpfs", m_drive.c_str(), "tmpfs", 0, "size=4m") != 0)
            return "no mount";
        for (Pair* pair : {&m_photos, &m_docs}) {
            fill(*pair);
            pair->source.write("pkg.lrcat/" + std::string(pair == &m_photos ? "cat.db" : "doc.txt"), pair->name);
            backUp(*pair);
        }
        fs::remove_all(m_photos.source.path("pkg.lrcat"));
        backUp(m_photos);
        fillDrive();
        fs::remove(m_docs.source.path("pkg.lrcat/doc.txt"));

        std::string summary;
        const BackupResult full = backUp(m_docs);
        summary += "full: " + std::to_string(full.archivedFiles);
        for (const auto& error : full.errors)
            summary += " " + std::to_string(error.code()) + " " + error.description().toStdString();
        summary += fs::exists(backup(m_docs) / "pkg.lrcat/doc.txt") ? ", stays" : ", gone";

        fs::remove(m_drive / "filler");
        const BackupResult later = backUp(m_docs);
        summary += "\nlater: " + std::to_string(later.archivedFiles) + " " + std::to_string(later.errors.size());
        for (const Pair* pair : {&m_docs, &m_photos}) {
            summary += "\n" + pair->name + ":";
            for (const std::string& line : deleted(*pair, pair == &m_docs ? m_photos : m_docs))
                summary += " " + line;
        }
        return summary;
    });
    if (!outcome || *outcome == "no mount")
        GTEST_SKIP() << "cannot mount here";
    EXPECT_EQ(*outcome, "full: 0 1021 1 deleted file stayed in the backup, as the backup trash couldn't note which "
                        "backup each one left (No space left on device) — each moves to the trash at a later backup, "
                        "once it can., stays\n"
                        "later: 1 0\n"
                        "Docs: beside as pkg.lrcat/doc.txt\n"
                        "Photos: pkg.lrcat/cat.db as pkg.lrcat/cat.db");
}

} // namespace
