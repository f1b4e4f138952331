/*
 * Tests the scan that turns a backup folder into the list of restorable files. A folder is opened
 * through the system file system and scanned with an optional cancel token. The resulting items
 * are checked for which entries count, their order, their raw and display names, their sizes and
 * their initial state. The extension-to-symbol mapping is also checked, along with the theme
 * having a drawing for each symbol.
 */
#include "status/RestoreScan.h"

#include "support/TempTree.h"
#include "widgets/Theme.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace larkfold;
using larkfold::test::TempTree;
namespace fs = std::filesystem;

namespace {

// The default token never cancels, so the scan runs to its end. If the folder fails to open, a
// failure is recorded and an empty list is returned.
std::vector<RestoreFileItem> scanned(const fs::path& folder, const platform::CancelToken& cancel = {})
{
    const auto opened = platform::systemFileSystem().openDirectory(folder);
    EXPECT_TRUE(opened) << folder;
    return opened ? scanBackup(*opened, cancel).items : std::vector<RestoreFileItem>{};
}

std::vector<std::string> pathsOf(const std::vector<RestoreFileItem>& items)
{
    std::vector<std::string> paths;
    for (const auto& item : items)
        paths.push_back(item.relativePath);
    return paths;
}

TEST(RestoreScan, ListsTheBackedUpFilesOnly)
{
    // Only three regular files should survive. Every name beginning with a dot is skipped,
    // including names with two leading dots, and so is everything below a dot-named folder. A
    // folder such as Trip.app is walked like any other.
    TempTree tree{{"Photos/a.jpg", "12345"},
                  {"Photos/Trip.app/Contents/info", "package contents are files too"},
                  {"empty.txt", ""},
                  {".hidden.txt", "x"},
                  {".hidden folder/inside.txt", "x"},
                  {".larkfold-hashes.json", "{}"},
                  {".larkfold-checkpoint.json", "{}"},
                  {".larktmp-1A2B3C4D-a.jpg", "unfinished"},
                  {".larkresume-5-b.mov", "unfinished"},
                  {".Larkfold-Trash/2024-01-01/old.txt", "x"},
                  {"Photos/.a.jpg.restore-1A2B3C4D", "left by a failed restore"},
                  {"..notes/a.txt", "two dots begin a hidden name too"}};
    const TempTree elsewhere{{"reached-only-through-the-link.txt", "x"}};
    // Neither link appears in the result, so the file it points to and the other tree's contents
    // stay unlisted. The named pipe is skipped too.
    tree.symlink("file-link.txt", tree.path("empty.txt"));
    tree.symlink("folder-link", elsewhere.root());
    ASSERT_EQ(::mkfifo(tree.path("pipe").c_str(), 0600), 0);

    const auto items = scanned(tree.root());

    // Ordering is case-insensitive, so empty.txt comes before Photos/. The size checks below rely
    // on items[0] being empty.txt and items[1] being Photos/a.jpg.
    EXPECT_EQ(pathsOf(items), (std::vector<std::string>{"empty.txt", "Photos/a.jpg", "Photos/Trip.app/Contents/info"}));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].name, "a.jpg");
    EXPECT_EQ(items[1].fileSize, 5);
    EXPECT_EQ(items[0].fileSize, 0);
    // A freshly scanned item starts unticked, and two items never share an id.
    EXPECT_FALSE(items[0].isSelected);
    EXPECT_NE(items[0].id, items[1].id);
}

TEST(RestoreScan, SortsAsAFileManagerDoes)
{
    TempTree tree{{"File10.txt", ""}, {"File2.txt", ""}, {"A/c.txt", ""}, {"a/b.txt", ""},
                  {"Zeta.txt", ""},   {"report.txt", ""}, {"Report.txt", ""}};

    // Case is ignored first: "a/b.txt" precedes "A/c.txt" because b sorts before c. Digit runs
    // compare as numbers, so 2 precedes 10. Names that differ only in case put the capital first
    // ("Report" before "report").
    EXPECT_EQ(pathsOf(scanned(tree.root())),
              (std::vector<std::string>{"a/b.txt", "A/c.txt", "File2.txt", "File10.txt", "Report.txt", "report.txt",
                                        "Zeta.txt"}));
}

TEST(RestoreScan, AnUndecodableNameIsShownReadablyAndKeptAsBytes)
{
    const std::string name = "caf\xe9.txt";
    TempTree tree;
    tree.write(fs::path("Old") / name, "latin-1");

    const auto items = scanned(tree.root());

    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].relativePath, "Old/" + name);
    // name and relativePath keep the raw bytes for the restore to write. The display fields escape
    // the byte that can't be decoded, so the list stays readable.
    EXPECT_EQ(items[0].name, name);
    EXPECT_EQ(items[0].displayName, QStringLiteral("caf\\xE9.txt"));
    EXPECT_EQ(items[0].displayPath, QStringLiteral("Old/caf\\xE9.txt"));
}

TEST(RestoreScan, AStoppedScanGivesNothing)
{
    TempTree tree{{"a.txt", "x"}};
    platform::CancelSource cancel;
    // The token is cancelled before the scan begins, so the result is empty even though the folder
    // holds a file.
    cancel.cancel();
    EXPECT_TRUE(scanned(tree.root(), cancel.token()).empty());
}

TEST(RestoreScan, IconsFollowTheExtension)
{
    struct Case {
        const char* name;
        const char* icon;
    } const cases[] = {
        {"IMG_0001.JPG", "photo"},      {"drawing.svg", "photo"},          {"clip.mov", "film"},
        {"song.flac", "music.note"},    {"paper.pdf", "doc.richtext"},     {"backup.tar.gz", "doc.zipper"},
        {"main.swift", "chevron.left.forwardslash.chevron.right"},         {"data.JSON", "chevron.left.forwardslash.chevron.right"},
        {"Makefile", "doc"},            {"notes.txt", "doc"},              {"trailing.", "doc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Case in the extension is ignored, a double extension such as .tar.gz maps to the archive
        // symbol, and names with no or an empty extension get "doc". Each symbol name must also
        // resolve in the theme under the "file." prefix.
        EXPECT_EQ(restoreIconName(c.name), QString::fromLatin1(c.icon));
        // The list draws each kind with its own drawing among the symbols.
        EXPECT_FALSE(Theme::symbol(QStringLiteral("file.") + c.icon, 16, Qt::black).isNull());
    }
}

} // namespace
