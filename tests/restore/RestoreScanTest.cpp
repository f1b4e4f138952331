#include "restore/RestoreScan.h"

#include "support/TempTree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace larkfold;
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
                  {".larkfold-trash-index", "x"},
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
                                                ".hidden.txt (hidden)", "app/.gitignore (hidden)", "empty.txt",
                                                "Photos/a.jpg", "Photos/Trip.app/Contents/info"}));
    EXPECT_EQ(batch.hiddenCount(), 4u);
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
    EXPECT_EQ(listed, (std::vector<std::string>{"2026-03-10/mine.txt as mine.txt",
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

} // namespace
