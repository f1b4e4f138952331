/*
 * Checks the list model behind the restore window's rows. A scanned batch is wrapped in a shared
 * const batch and passed to setBatches. Each row is then read back through item() and through the
 * model's roles. The extension-to-symbol mapping is also checked against the drawings the theme
 * provides.
 */
#include "status/RestoreFileListModel.h"

#include "restore/RestoreScan.h"
#include "support/TempTree.h"
#include "widgets/Theme.h"

#include <gtest/gtest.h>

using namespace larkfold;
using larkfold::test::TempTree;
namespace fs = std::filesystem;

namespace {

// Opens the folder through the system file system and scans it. If the folder fails to open, a
// test failure is recorded and an empty batch is returned, so the test goes on to fail on its row
// count rather than dereference an empty result.
RestoreFileBatch scanned(const fs::path& folder)
{
    const auto opened = platform::systemFileSystem().openDirectory(folder);
    EXPECT_TRUE(opened) << folder;
    return opened ? scanBackup(*opened).files : RestoreFileBatch{};
}

TEST(RestoreFileListModel, AnUndecodableNameIsShownReadablyAndKeptAsBytes)
{
    const std::string name = "caf\xe9.txt";
    TempTree tree;
    tree.write(fs::path("Old") / name, "latin-1");

    RestoreFileListModel model;
    model.setBatches({std::make_shared<const RestoreFileBatch>(scanned(tree.root()))});

    ASSERT_EQ(model.rowCount(), 1);
    // relativePath keeps the exact bytes a restore must write. The display and path roles carry an
    // escaped form of the byte that can't be decoded, so the row stays readable.
    EXPECT_EQ(model.item(0).relativePath, "Old/" + name);
    EXPECT_EQ(model.index(0).data(Qt::DisplayRole).toString(), QStringLiteral("caf\\xE9.txt"));
    EXPECT_EQ(model.index(0).data(RestoreFileListModel::PathRole).toString(), QStringLiteral("Old/caf\\xE9.txt"));
}

TEST(RestoreFileListModel, IconsFollowTheExtension)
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
        // Case in the extension is ignored ("JPG", "JSON"), a double extension such as .tar.gz
        // still maps to the archive symbol, and a name with no extension or an empty one falls
        // back to plain "doc".
        EXPECT_EQ(restoreIconName(c.name), QString::fromLatin1(c.icon));
        // The list draws each kind with its own drawing among the symbols.
        EXPECT_FALSE(Theme::symbol(QStringLiteral("file.") + c.icon, 16, Qt::black).isNull());
    }
}

} // namespace
