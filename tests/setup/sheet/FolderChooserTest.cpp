/*
 * Checks the folder chooser dialog: its window title, which folders it lists and in what order,
 * hidden folders shown through a check box, and choosing folders by selection, by entering them,
 * or by typing a path. Each test builds the chooser over a temporary tree and finds its parts by
 * object name. Names whose bytes are not UTF-8 are listed as escaped text but chosen by their raw
 * bytes.
 */
#include "setup/FolderChooser.h"

#include "support/Screenshot.h"
#include "support/TempTree.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace larkfold;
using namespace larkfold::test;
namespace fs = std::filesystem;

namespace {

// A Latin-1 "café": bytes that are no UTF-8, which Qt's own file dialog does not list at all.
const std::string kCafe("caf\xe9");

// Reads the item texts in row order, so tests compare order as well as names.
QStringList shownNames(FolderChooser& chooser)
{
    auto* list = chooser.findChild<QListWidget*>(QStringLiteral("folders"));
    QStringList names;
    for (int row = 0; row < list->count(); ++row)
        names << list->item(row)->text();
    return names;
}

// Selects the single item whose text matches exactly. No match, or several, fails the assertion,
// which returns only from this helper.
void select(FolderChooser& chooser, const QString& name)
{
    auto* list = chooser.findChild<QListWidget*>(QStringLiteral("folders"));
    const auto found = list->findItems(name, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << name.toStdString();
    found.front()->setSelected(true);
}

} // namespace

// The title is a title; the message above the lists keeps its sentence.
TEST(FolderChooser, ItsTitleEndsWithoutTheMessagesFullStop)
{
    TempTree tree{{"Photos/", ""}};
    const QString message = QStringLiteral("Select the folder you want to keep backed up.");
    FolderChooser chooser({QStringLiteral("Choose"), message, tree.root(), false, false});
    EXPECT_EQ(chooser.windowTitle(), QStringLiteral("Select the folder you want to keep backed up"));
    const auto labels = chooser.findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](QLabel* label) { return label->text() == message; }));
}

TEST(FolderChooser, ListsAndChoosesFoldersByTheirBytes)
{
    // Only three folders are listed at first: the file and the dot folder are left out, and
    // Photos/2024 is inside Photos, not at this level.
    TempTree tree{{"Photos/2024/", ""}, {".hidden/", ""}, {"notes.txt", "x"}, {"archive/", ""}};
    tree.mkdir(kCafe);
    FolderChooser chooser({QStringLiteral("Choose Source"), QStringLiteral("Choose one or more folders to back up"),
                           tree.root(), true, false});
    chooser.show();
    EXPECT_EQ(chooser.windowTitle(), QStringLiteral("Choose one or more folders to back up"));
    // The order ignores case, so archive comes before the escaped name and Photos. The byte that
    // is not UTF-8 shows as a backslash escape in the text.
    EXPECT_EQ(shownNames(chooser), (QStringList{"archive", "caf\\xE9", "Photos"}));
    saveScreenshot(chooser, "folder-chooser");

    chooser.findChild<QCheckBox*>(QStringLiteral("showHidden"))->setChecked(true);
    EXPECT_EQ(shownNames(chooser), (QStringList{".hidden", "archive", "caf\\xE9", "Photos"}));

    select(chooser, QStringLiteral("caf\\xE9"));
    select(chooser, QStringLiteral("Photos"));
    QTest::mouseClick(chooser.findChild<QPushButton*>(QStringLiteral("choose")), Qt::LeftButton);
    EXPECT_EQ(chooser.result(), QDialog::Accepted);
    // The chosen paths keep the raw bytes of the folder name, not the escaped text shown in the
    // list.
    EXPECT_EQ(chooser.chosenFolders(), (std::vector<fs::path>{tree.path(kCafe), tree.path("Photos")}));
}

TEST(FolderChooser, ATypedPathOrTheListedFolderIsChosen)
{
    TempTree tree{{"Photos/2024/", ""}, {"Docs/", ""}};
    FolderChooser chooser({QStringLiteral("Choose Destination"), QStringLiteral("Choose or create a folder"),
                           tree.path("missing"), false, true});
    chooser.show();
    EXPECT_FALSE(chooser.folder().empty()) << "a starting folder that is not there opens the home folder";

    chooser.setFolder(tree.path("Photos"));
    auto* list = chooser.findChild<QListWidget*>(QStringLiteral("folders"));
    // Home makes the first row current; that row is 2024, the only folder in Photos.
    QTest::keyClick(list, Qt::Key_Home);
    emit list->itemActivated(list->item(0)); // a double click enters the folder
    EXPECT_EQ(chooser.folder(), tree.path("Photos/2024"));
    QTest::mouseClick(chooser.findChild<QAbstractButton*>(QStringLiteral("upButton")), Qt::LeftButton);
    EXPECT_EQ(chooser.folder(), tree.path("Photos"));
    // With nothing selected, the chosen folder is the one being listed.
    EXPECT_EQ(chooser.chosenFolders(), std::vector<fs::path>{tree.path("Photos")}) << "nothing selected";

    // Return in the location field chooses what was typed; a path that is no folder keeps the panel.
    auto* location = chooser.findChild<QLineEdit*>(QStringLiteral("location"));
    // This path does not exist, so Return leaves the dialog open.
    location->setText(QString::fromStdString(tree.path("nowhere").string()));
    QTest::keyClick(location, Qt::Key_Return);
    EXPECT_TRUE(chooser.isVisible());
    location->setText(QString::fromStdString(tree.path("Docs").string()));
    QTest::keyClick(location, Qt::Key_Return);
    EXPECT_EQ(chooser.result(), QDialog::Accepted);
    EXPECT_EQ(chooser.chosenFolders(), std::vector<fs::path>{tree.path("Docs")});
}
