/*
 * Tests for RestoreView that build a window over the fixture's backup pair, drive it with
 * simulated clicks and keys, and check its labels, buttons, list model, restored files and
 * reference screenshots. The part helper finds each child widget by object name, so these tests
 * depend on the view's object names. Where a test must see the window in the middle of a restore
 * or scan, a FaultInjectingFileSystem hook or a replaced scan function blocks the worker thread on
 * a std::latch. The main thread then inspects the window and releases the worker afterwards.
 */
#include "status/RestoreView.h"

#include "platform/fakes/FaultInjectingFileSystem.h"
#include "platform/UtilityTask.h"
#include "restore/RestoreScan.h"
#include "status/BusyIndicator.h"
#include "status/RestoreFileDelegate.h"
#include "status/RestoreFileFilter.h"
#include "status/RestoreFileListModel.h"
#include "status/RestoreFixture.h"
#include "support/EventLoop.h"
#include "support/Reference.h"
#include "support/Screenshot.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QAbstractButton>
#include <QAction>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <latch>

using namespace larkfold;
using larkfold::test::RestoreFixture;
using larkfold::test::saveScreenshot;
using larkfold::test::spinUntil;
using larkfold::test::timeLimit;
namespace fs = std::filesystem;

namespace {

// Wait budget in milliseconds for the spinUntil and utility-task waits below; the
// ten-thousand-file test allows ten times this.
const int kWaitMs = timeLimit(60'000);

// Adds widget lookup helpers and a fixed sample backup to RestoreFixture.
class RestoreViewTest : public RestoreFixture {
protected:
    // Looks up a descendant of the view by object name and type; if none matches, it records a
    // non-fatal failure naming the widget and returns nullptr.
    template <typename T>
    static T* part(RestoreView& view, const char* name)
    {
        T* found = view.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Reads the text of the QLabel with the given object name, looked up through part.
    static QString text(RestoreView& view, const char* label) { return part<QLabel>(view, label)->text(); }

    // Backs up ten files, which is the "10 files" count the tests expect; empty.txt is the
    // zero-byte case.
    void backUpSampleFiles()
    {
        for (const auto& [path, size] : std::initializer_list<std::pair<const char*, int>>{
                 {"Photos/2024/IMG_0002.jpg", 2'400'000},
                 {"Photos/2024/IMG_0010.jpg", 3'100'000},
                 {"Photos/2024/Beach day.mov", 48'000'000},
                 {"Photos/2023/IMG_0999.heic", 1'800'000},
                 {"Documents/Taxes 2024.pdf", 180'000},
                 {"Documents/Letter to the landlord.txt", 2'300},
                 {"Music/Song.flac", 25'000'000},
                 {"Projects/site/index.html", 4'100},
                 {"Archive.zip", 900'000},
                 {"empty.txt", 0}}) {
            // Content is 'x' repeated size/1000 times: Beach day.mov's 48'000'000 gives 48'000
            // bytes, the size checked after restore, and the letter's 2'300 gives 2 bytes.
            backUp(path, std::string(std::size_t(size) / 1000, 'x'));
        }
    }
};

// Ticks files, filters, selects all, restores in place, then restores again after one backed-up
// copy has been removed.
TEST_F(RestoreViewTest, FilterTickAndRestoreToTheOriginalFolder)
{
    backUpSampleFiles();
    platform::FaultInjectingFileSystem faults;
    auto env = environment();
    // Routes the view's file operations through faults so the restore's opens can be intercepted.
    env.fileSystem = &faults;
    RestoreView view(pair, env);
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Restore — Documents"));
    EXPECT_EQ(view.height(), 520);
    EXPECT_GE(view.width(), 480);
    view.show();
    // The scan runs off the main thread, so the counts are only checked once loading has finished.
    ASSERT_TRUE(spinUntil([&] { return !view.model().isLoading(); }, kWaitMs));
    // The restore's first open waits until the window has been seen restoring.
    std::latch restoring(1), goOn(1);
    // When the restore reaches its first open, the worker counts down restoring and then blocks on
    // goOn. This holds the restore in progress until the main thread releases it, after it has
    // checked the busy state.
    faults.beforeNth(platform::FileOperation::open, 1, [&] {
        restoring.count_down();
        goOn.wait();
    });
    for (const char* name : {"openInFileManager", "restoreTo", "restoreToOriginal"}) {
        SCOPED_TRACE(name);
        // Maps each button's top-left corner into view coordinates so the button's rectangle can
        // be tested against the window's own rectangle at its initial size.
        const QRect button(part<QAbstractButton>(view, name)->mapTo(&view, QPoint()), part<QAbstractButton>(view, name)->size());
        EXPECT_TRUE(view.rect().contains(button));
    }
    EXPECT_EQ(text(view, "filteredCount"), QStringLiteral("10 files"));
    EXPECT_EQ(text(view, "selectedCount"), QStringLiteral("0 selected"));
    auto* restoreOriginal = part<QAbstractButton>(view, "restoreToOriginal");
    auto* restoreTo = part<QAbstractButton>(view, "restoreTo");
    EXPECT_FALSE(restoreOriginal->isEnabled());
    EXPECT_EQ(restoreTo->toolTip(), QStringLiteral("Select files to restore"));

    // A click on a row's tick box ticks it; a click beside it does nothing.
    auto* list = part<QListView>(view, "fileList");
    // The option gives checkBoxRect the list's style and palette, so the test clicks the same box
    // geometry the delegate computes.
    QStyleOptionViewItem option;
    option.initFrom(list);
    const QRect firstRow = list->visualRect(list->model()->index(0, 0));
    // The row centre lies outside the tick box, so this click must leave the selection count at
    // zero.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, firstRow.center());
    EXPECT_EQ(view.model().selectedCount(), 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      status::RestoreFileDelegate::checkBoxRect(option, firstRow).center());
    EXPECT_EQ(text(view, "selectedCount"), QStringLiteral("1 selected")); // Archive.zip

    // "2024" matches the three Photos/2024 files and Documents/Taxes 2024.pdf, four in all.
    QTest::keyClicks(part<QLineEdit>(view, "filterField"), QStringLiteral("2024"));
    EXPECT_EQ(text(view, "filteredCount"), QStringLiteral("4 files"));
    // Select All acts only on the rows the filter leaves visible.
    part<QCheckBox>(view, "selectAll")->click();
    EXPECT_TRUE(part<QCheckBox>(view, "selectAll")->isChecked());
    EXPECT_EQ(text(view, "selectedCount"), QStringLiteral("4 selected")); // Archive.zip, hidden, is not among them
    EXPECT_TRUE(restoreOriginal->isEnabled());
    EXPECT_EQ(restoreOriginal->toolTip(), QStringLiteral("Restore selected files to their original location"));
    saveScreenshot(view, QStringLiteral("restore-filtered"));
    EXPECT_LOOKS_AS_REFERENCE(view, "status", QStringLiteral("restore-filtered"));

    QTest::mouseClick(restoreOriginal, Qt::LeftButton);
    // Blocks until the worker has reached its first open, so the restore is known to be running.
    restoring.wait();
    // Lets queued signals update the buttons, spinner and message label before they are checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(restoreOriginal->isEnabled());
    EXPECT_FALSE(restoreTo->isEnabled());
    EXPECT_TRUE(part<status::BusyIndicator>(view, "restoreSpinner")->isVisibleTo(&view));
    EXPECT_FALSE(part<QLabel>(view, "restoreMessage")->isVisibleTo(&view));
    saveScreenshot(view, QStringLiteral("restore-in-progress"));
    // Releases the blocked open so the restore can finish.
    goOn.count_down();
    ASSERT_TRUE(spinUntil([&] { return !view.model().restoreInProgress(); }, kWaitMs));

    EXPECT_EQ(text(view, "restoreMessage"), QStringLiteral("4 files restored successfully."));
    EXPECT_TRUE(part<QLabel>(view, "restoreMessage")->isVisibleTo(&view));
    EXPECT_TRUE(restoreOriginal->isEnabled());
    EXPECT_EQ(restoreOriginal->text(), QStringLiteral("Restore to Original"));
    // The restored file has the 48'000 bytes that backUpSampleFiles wrote for it.
    EXPECT_EQ(tree.read("source/Photos/2024/Beach day.mov").size(), 48'000u);
    EXPECT_EQ(part<QLineEdit>(view, "filterField")->text(), QStringLiteral("2024"));
    saveScreenshot(view, QStringLiteral("restore-finished"));
    EXPECT_LOOKS_AS_REFERENCE(view, "status", QStringLiteral("restore-finished"));

    // The four files are still ticked, so the next click restores them again; three succeed and
    // the removed one is reported with its path and reason.
    fs::remove(backupFolder() / "Photos/2024/IMG_0002.jpg");
    QTest::mouseClick(restoreOriginal, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !view.model().restoreInProgress(); }, kWaitMs));
    EXPECT_EQ(text(view, "restoreMessage"),
              QStringLiteral("Error: Restored 3 files. 1 file failed.\nPhotos/2024/IMG_0002.jpg: It is no longer in the backup."));
    saveScreenshot(view, QStringLiteral("restore-failed"));
    EXPECT_LOOKS_AS_REFERENCE(view, "status", QStringLiteral("restore-failed"));
}

// Checks that the Deleted tab lists trash entries apart from the backup's files, on both palettes.
TEST_F(RestoreViewTest, TheDeletedFilesHaveTheirOwnListOnLightAndDarkPalettes)
{
    backUpSampleFiles();
    // Four deleted entries are created, yet the tab expects three rows, and the note names Work as
    // listing its own deleted files elsewhere.
    deleted("2026-03-10/Documents/Letters/letters-3.txt", std::string(23, 'x'));
    deleted("2026-03-10/Photos/2024/IMG_0003.jpg", std::string(2'100'000, 'x'));
    deleted("2026-03-10/Work/plan.txt", "another pair's", "Work");
    deleted("2026-03-09/Music/Old Song.mp3", std::string(4'000'000, 'x'), std::nullopt);
    // Each pass applies its palette through ScopedPalette for that pass only and builds a fresh
    // view, so ticks and tabs do not carry over between passes.
    for (const bool dark : {false, true}) {
        const char* paletteName = dark ? "dark" : "light";
        SCOPED_TRACE(paletteName);
        const larkfold::test::ScopedPalette scoped(dark ? larkfold::test::darkPalette() : QApplication::palette());
        RestoreView view(pair, environment());
        view.model().setTrashSharedWith({QStringLiteral("Work")});
        view.show();
        waitForFiles(view.model());
        auto* backupTab = part<QAbstractButton>(view, "backupTab");
        auto* trashTab = part<QAbstractButton>(view, "trashTab");
        EXPECT_EQ(backupTab->text(), QStringLiteral("In Backup (10)"));
        EXPECT_EQ(trashTab->text(), QStringLiteral("Deleted (3)"));
        EXPECT_TRUE(backupTab->isChecked());
        EXPECT_FALSE(part<QLabel>(view, "trashNote")->isVisibleTo(&view));
        saveScreenshot(view, QStringLiteral("restore-backup-list-%1").arg(QString::fromLatin1(paletteName)));

        QTest::mouseClick(trashTab, Qt::LeftButton);
        EXPECT_TRUE(trashTab->isChecked());
        EXPECT_FALSE(backupTab->isChecked());
        auto* list = part<QListView>(view, "fileList");
        ASSERT_EQ(list->model()->rowCount(), 3);
        EXPECT_EQ(list->model()->index(0, 0).data(RestoreFileListModel::PathRole).toString(),
                  QStringLiteral("Documents/Letters/letters-3.txt"));
        // Matches the 23-character content written for letters-3.txt.
        EXPECT_EQ(list->model()->index(0, 0).data(RestoreFileListModel::SizeTextRole).toString(), QStringLiteral("23 bytes"));
        // Said whole, however long: what the list holds, and where Work's deleted files are.
        auto* note = part<QLabel>(view, "trashNote");
        EXPECT_TRUE(note->text().endsWith(
            QStringLiteral("Work backs up to the same place; its deleted files are listed in its own restore window.")));
        EXPECT_TRUE(note->isVisibleTo(&view));
        EXPECT_TRUE(note->wordWrap());
        // The wrapped note must be given at least the height its text needs at its current width,
        // so no line is cut off.
        EXPECT_GE(note->height(), note->heightForWidth(note->width()));
        EXPECT_EQ(text(view, "filteredCount"), QStringLiteral("3 files"));
        QStyleOptionViewItem option;
        option.initFrom(list);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          status::RestoreFileDelegate::checkBoxRect(option, list->visualRect(list->model()->index(0, 0))).center());
        EXPECT_EQ(text(view, "selectedCount"), QStringLiteral("1 selected"));
        EXPECT_TRUE(part<QAbstractButton>(view, "restoreToOriginal")->isEnabled());
        // A file whose backup is not known goes only where the user says.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          status::RestoreFileDelegate::checkBoxRect(option, list->visualRect(list->model()->index(2, 0))).center());
        EXPECT_EQ(text(view, "selectedCount"), QStringLiteral("2 selected"));
        EXPECT_FALSE(part<QAbstractButton>(view, "restoreToOriginal")->isEnabled());
        EXPECT_TRUE(part<QAbstractButton>(view, "restoreTo")->isEnabled());
        saveScreenshot(view, QStringLiteral("restore-deleted-list-%1").arg(QString::fromLatin1(paletteName)));
        // Back on the backup's list: its own ticks, none.
        QTest::mouseClick(backupTab, Qt::LeftButton);
        // Each tab keeps its own ticks, so the backup list still shows none after ticks were made
        // on the Deleted tab.
        EXPECT_EQ(text(view, "selectedCount"), QStringLiteral("0 selected"));
    }
}

// Ctrl+H, the check box or the list's menu lists the hidden files, and any of them hides them again.
TEST_F(RestoreViewTest, ShowHiddenFilesListsTheDotFiles)
{
    backUpSampleFiles();
    // These three dot paths raise the count from 10 to 13 once hidden files are shown.
    backUp("Projects/site/.gitignore", "node_modules/\n");
    backUp("Projects/site/.env", "KEY=1\n");
    backUp(".config/editor/settings.ini", "x");
    RestoreView view(pair, environment());
    view.show();
    waitForFiles(view.model());
    auto* box = part<QCheckBox>(view, "showHidden");
    EXPECT_EQ(box->text(), QStringLiteral("Show Hidden Files"));
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(text(view, "filteredCount"), QStringLiteral("10 files"));

    // Sent to the filter field, Ctrl+H still toggles hidden files, and the check box follows the
    // model.
    QTest::keyClick(part<QLineEdit>(view, "filterField"), Qt::Key_H, Qt::ControlModifier);
    EXPECT_TRUE(view.model().showHiddenFiles());
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(text(view, "filteredCount"), QStringLiteral("13 files"));
    EXPECT_EQ(part<QAbstractButton>(view, "backupTab")->text(), QStringLiteral("In Backup (13)"));
    auto* list = part<QListView>(view, "fileList");
    // The list carries exactly one action, which is the context menu's Show Hidden Files item.
    ASSERT_EQ(list->actions().size(), 1);
    QAction* menuItem = list->actions().front();
    EXPECT_EQ(menuItem->text(), QStringLiteral("Show Hidden Files"));
    EXPECT_TRUE(menuItem->isCheckable());
    EXPECT_TRUE(menuItem->isChecked());
    EXPECT_EQ(menuItem->shortcut(), QKeySequence(QStringLiteral("Ctrl+H")));
    // Scrolls to the last row so the screenshot shows the end of the longer list.
    list->scrollTo(list->model()->index(list->model()->rowCount() - 1, 0));
    saveScreenshot(view, QStringLiteral("restore-hidden-files-shown"));

    QTest::keyClicks(part<QLineEdit>(view, "filterField"), QStringLiteral("gitignore"));
    EXPECT_EQ(text(view, "filteredCount"), QStringLiteral("1 file"));
    // Hiding the dot files leaves the "gitignore" filter with nothing to match; the click on the
    // box that follows shows them again and the filter text is kept.
    menuItem->trigger();
    EXPECT_FALSE(view.model().showHiddenFiles());
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(text(view, "filteredCount"), QStringLiteral("0 files"));
    box->click();
    EXPECT_EQ(text(view, "filteredCount"), QStringLiteral("1 file"));
}

// On an empty Deleted tab, the view shows a title and a caption that names the source folder.
TEST_F(RestoreViewTest, AnEmptyTrashSaysWhatItHolds)
{
    backUp("a.txt");
    RestoreView view(pair, environment());
    view.show();
    waitForFiles(view.model());
    QTest::mouseClick(part<QAbstractButton>(view, "trashTab"), Qt::LeftButton);
    EXPECT_EQ(text(view, "emptyTitle"), QStringLiteral("No deleted files kept."));
    EXPECT_EQ(text(view, "emptyCaption"),
              QStringLiteral("A file deleted from Documents is kept here once the next backup has run."));
    saveScreenshot(view, QStringLiteral("restore-deleted-empty"));
}

// With nothing backed up, both restore buttons stay disabled, but Open in File Manager still opens
// the backup folder.
TEST_F(RestoreViewTest, AnEmptyBackupStillOpensInTheFileManager)
{
    RestoreView view(pair, environment());
    view.show();
    ASSERT_TRUE(spinUntil([&] { return !view.model().isLoading(); }, kWaitMs));
    saveScreenshot(view, QStringLiteral("restore-empty"));
    EXPECT_LOOKS_AS_REFERENCE(view, "status", QStringLiteral("restore-empty"));
    EXPECT_EQ(text(view, "emptyCaption"), QStringLiteral("Run a backup first, then come back here to restore."));

    EXPECT_FALSE(part<QAbstractButton>(view, "restoreTo")->isEnabled());
    EXPECT_FALSE(part<QAbstractButton>(view, "restoreToOriginal")->isEnabled());
    auto* open = part<QAbstractButton>(view, "openInFileManager");
    EXPECT_EQ(open->text(), QStringLiteral("Open in File Manager"));
    QTest::mouseClick(open, Qt::LeftButton);
    // The prompts fake records each folder it was asked to open; exactly one, the backup folder,
    // is expected.
    EXPECT_EQ(prompts.openedFolders, (std::vector<fs::path>{backupFolder()}));
}

TEST_F(RestoreViewTest, ABackupFolderThatIsALinkSaysWhyNothingIsListed)
{
    backUp("a.txt");
    // Moves the real folder aside and puts a symbolic link in its place, so the scan finds a link
    // where the backup folder should be.
    fs::rename(backupFolder(), tree.path("elsewhere"));
    tree.symlink(backupFolder(), tree.path("elsewhere"));
    RestoreView view(pair, environment());
    view.show();
    ASSERT_TRUE(spinUntil([&] { return !view.model().isLoading(); }, kWaitMs));
    saveScreenshot(view, QStringLiteral("restore-linked-backup-folder"));
    EXPECT_LOOKS_AS_REFERENCE(view, "status", QStringLiteral("restore-linked-backup-folder"));

    EXPECT_EQ(text(view, "emptyCaption"),
              QStringLiteral("Destination path is a symbolic link — refusing to write to prevent data redirection."));
}

// Checks that the window opens on the loading state and survives being closed while the scan is
// still running.
TEST_F(RestoreViewTest, TheWindowOpensOnTheScanningIndicator)
{
    backUp("a.txt");
    std::latch released(1);
    auto env = environment();
    // The replacement scan blocks until released, so the view stays loading for as long as the
    // test needs.
    env.scan = [&](const platform::Directory& folder, const platform::CancelToken& cancel) {
        released.wait();
        return scanBackup(folder, cancel);
    };
    auto view = std::make_unique<RestoreView>(pair, env);
    view->show();
    EXPECT_TRUE(view->model().isLoading());
    saveScreenshot(*view, QStringLiteral("restore-scanning"));
    // Closed before the scan ends: the result must not reach the destroyed window.
    view.reset();
    // Unblocks the scan only after the view has been destroyed.
    released.count_down();
    // Waits for the scan task to end, so its result is already queued when events are processed
    // next.
    ASSERT_TRUE(platform::waitForUtilityTasks(kWaitMs));
    QCoreApplication::processEvents(); // the scan's result finds no window
}

// The responsiveness the window promises during long restores: its event loop never stalls.
TEST_F(RestoreViewTest, TheWindowStaysResponsiveWhileTenThousandFilesAreRestored)
{
    // Files go into 100 folders of 100 each (i / 100), so the last file is "Folder 99/file
    // 9999.txt".
    constexpr int kFileCount = 10'000;
    for (int i = 0; i < kFileCount; ++i)
        backUp("Folder " + std::to_string(i / 100) + "/file " + std::to_string(i) + ".txt", std::to_string(i));
    platform::FaultInjectingFileSystem faults;
    std::latch halfway(1), goOn(1);
    auto env = environment();
    env.fileSystem = &faults;
    RestoreView view(pair, env);
    view.show();
    ASSERT_TRUE(spinUntil([&] { return !view.model().isLoading(); }, kWaitMs));
    ASSERT_EQ(view.model().files()->rowCount(), kFileCount);
    part<QCheckBox>(view, "selectAll")->click();
    // The queued answer is the folder that the Restore To prompt returns.
    prompts.answers.push_back(tree.mkdir("chosen"));

    // Blocks the worker just before its 10'000th open, with the restore still unfinished.
    faults.beforeNth(platform::FileOperation::open, kFileCount, [&] {
        halfway.count_down();
        goOn.wait();
    });
    int ticks = 0;
    // Counts ticks on the main thread's event loop, one every 10 ms, so that a stalled loop shows
    // up as ticks that stop rising.
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    QTest::mouseClick(part<QAbstractButton>(view, "restoreTo"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return halfway.try_wait(); }, 10 * kWaitMs));
    const int ticksAtHalfway = ticks;
    // While the worker is blocked, three more ticks must arrive, which proves the main loop keeps
    // running during the restore.
    const bool ticking = spinUntil([&] { return ticks >= ticksAtHalfway + 3; }, kWaitMs);
    // Sampled before goOn is released, while the restore is known to be held.
    const bool inProgress = view.model().restoreInProgress();
    // Released before any assertion can end the test, so the worker is never left waiting on goOn.
    goOn.count_down();
    EXPECT_TRUE(ticking) << "the window's event loop stalled during the restore";
    EXPECT_TRUE(inProgress);
    ASSERT_TRUE(spinUntil([&] { return view.model().restoreMessage().has_value(); }, 10 * kWaitMs));
    timer.stop();

    EXPECT_EQ(text(view, "restoreMessage"), QStringLiteral("10000 files restored successfully."));
    EXPECT_EQ(tree.read("chosen/Folder 99/file 9999.txt"), "9999");
    // Waits for the restore's background tasks to end before the test returns.
    ASSERT_TRUE(platform::waitForUtilityTasks(10 * kWaitMs));
}

} // namespace
