/*
 * Drives the add-backup sheet offscreen through its steps (choose source, destination, offsite
 * copy, confirm) with drops, clicks, key presses and direct model calls. It then checks labels,
 * warnings, stored pairs and screenshots. The fixture builds one AddBackupView the first time
 * sheet() is called and keeps it for the rest of the test, so every helper works on the same sheet
 * and the same model. Helpers find widgets by object name among those visible to the sheet,
 * running pending events first so a step that just changed is laid out before anything is read.
 * Folder panels take the answers queued in prompts.folderAnswers before the click, and each opened
 * panel is recorded in prompts.panels.
 */
#include "setup/AddBackupView.h"

#include "SheetFixture.h"
#include "platform/fakes/FaultInjectingFileSystem.h"
#include "setup/AddBackupSourceStep.h"
#include "setup/OffsiteIntroHeader.h"
#include "widgets/ElidedText.h"
#include "widgets/FilledButton.h"
#include "widgets/WarningBox.h"
#include "setup/VolumePickerRow.h"
#include "platform/Paths.h"
#include "store/ConfigStore.h"
#include "support/EventLoop.h"
#include "support/Reference.h"
#include "support/Screenshot.h"

#include <QApplication>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

using namespace larkfold;
using namespace larkfold::test;
namespace fs = std::filesystem;
using Step = AddBackupModel::Step;

namespace {

// The sheet is laid out at this size for every screenshot and reference comparison, so changing it
// changes every captured image.
constexpr int kPopoverWidthPixels = 300;
constexpr int kPopoverHeightPixels = 360;


class AddBackupViewTest : public SheetFixture {
protected:
    // A new sheet at the popover's size, shown offscreen.
    AddBackupView& sheet(bool reduceMotion = true)
    {
        // The sheet is built only on the first call and later calls return that same sheet. The
        // reduceMotion argument therefore counts only on the first call, which is why
        // StepsFadeInUnlessMotionIsReduced calls sheet(false) before anything else.
        if (!m_sheet) {
            // The view receives the ForwardingPrompts wrapper by unique_ptr, while prompts itself
            // stays in the fixture so tests can queue answers and read the recorded panels.
            m_sheet = std::make_unique<AddBackupView>(start(), std::make_unique<ForwardingPrompts>(prompts));
            m_sheet->setReduceMotion(reduceMotion);
            m_sheet->resize(kPopoverWidthPixels, kPopoverHeightPixels);
            m_sheet->show();
            // Lets show() lay out and paint before the first lookup or screenshot.
            QCoreApplication::processEvents();
        }
        return *m_sheet;
    }

    // Returns the last visible match in findChildren order, so a hidden widget of the same name
    // does not count. A miss is a non-fatal failure that names the widget and returns null.
    template <typename T>
    T* part(const char* name)
    {
        // Pending events run first so widgets of a step just switched to exist and are shown
        // before the search.
        QCoreApplication::processEvents();
        T* found = nullptr;
        for (T* candidate : sheet().findChildren<T*>(QString::fromLatin1(name))) {
            if (candidate->isVisibleTo(&sheet()))
                found = candidate;
        }
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // The visible widgets of that name, in layout order.
    template <typename T>
    std::vector<T*> parts(const char* name)
    {
        QCoreApplication::processEvents();
        std::vector<T*> found;
        for (T* candidate : sheet().findChildren<T*>(QString::fromLatin1(name))) {
            if (candidate->isVisibleTo(&sheet()))
                found.push_back(candidate);
        }
        // Sorts by top edge in sheet coordinates. For example, rows at y 120 and y 80 come back as
        // the 80 row then the 120 row, whatever order findChildren gave them, so index 0 is the
        // row shown highest.
        std::sort(found.begin(), found.end(), [this](QWidget* a, QWidget* b) {
            return a->mapTo(&sheet(), QPoint()).y() < b->mapTo(&sheet(), QPoint()).y();
        });
        return found;
    }

    QString text(const char* label) { return part<QLabel>(label)->text(); }

    void click(QWidget* widget)
    {
        ASSERT_NE(widget, nullptr);
        // Clicks the widget's centre, then runs pending events so the step change or signal caused
        // by the click has happened before the test reads the sheet. ASSERT_NE in a void helper
        // returns only from this helper, not from the test.
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        QCoreApplication::processEvents();
    }

    // Clicks a control that opens a panel, and waits for the panel.
    void clickForPanel(QWidget* widget)
    {
        // Counts the panels before the click so the wait is for a new one. With 1 already
        // recorded, it waits until there are 2, or fails at timeLimit(10'000).
        const std::size_t panels = prompts.panels.size();
        click(widget);
        ASSERT_TRUE(spinUntil([&] { return prompts.panels.size() > panels; }, timeLimit(10'000)));
        // Runs events once more so the panel's answer has reached the model and the view.
        QCoreApplication::processEvents();
    }

    // Sends a drag-enter and then a drop, carrying the paths as file URLs, to the visible drop
    // zone. It checks that the zone accepts the drag, shows itself as targeted during it, and is
    // no longer targeted after the drop.
    void drop(const std::vector<fs::path>& paths)
    {
        auto* zone = part<DropZone>("dropZone");
        ASSERT_NE(zone, nullptr);
        QMimeData mime;
        mime.setUrls(fileUrls(paths));
        QDragEnterEvent enter(zone->rect().center(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(zone, &enter);
        EXPECT_TRUE(enter.isAccepted());
        EXPECT_TRUE(zone->isDropTargeted());
        // The targeted look exists only between enter and drop, so a test wanting its screenshot
        // sets m_screenshotNextDrag before the drop. The flag is then cleared so only that one
        // drag is captured.
        if (m_screenshotNextDrag) {
            saveScreenshot(sheet(), "add-backup-source-drop-targeted");
            EXPECT_LOOKS_AS_REFERENCE(sheet(), "setup", "add-backup-source-drop-targeted");
            m_screenshotNextDrag = false;
        }
        QDropEvent dropped(QPointF(zone->rect().center()), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(zone, &dropped);
        EXPECT_FALSE(zone->isDropTargeted());
        QCoreApplication::processEvents();
    }

    // Reads the step from the model rather than the widgets, so where the flow stands is checked
    // apart from what is painted.
    Step step() { return sheet().model().step(); }

    bool m_screenshotNextDrag = false;

private:
    std::unique_ptr<AddBackupView> m_sheet;
};

} // namespace

TEST_F(AddBackupViewTest, FromADropThroughTheDestinationAndItsChecks)
{
    const fs::path photos = folder("Pictures/Photos");
    const fs::path docs = folder("Documents/Tax Papers 2024 and the letters from the bank");
    const fs::path earlier = folder("Backups/Disk");
    // A stored pair whose destination is earlier makes that folder appear as the single
    // earlier-destination row in the destination step.
    c.storePair("Music", folder("Music"), earlier);

    EXPECT_EQ(text("stepTitle"), QStringLiteral("Add Backup"));
    EXPECT_EQ(text("backLabel"), QStringLiteral("Cancel"));
    EXPECT_EQ(text("tip"), QStringLiteral("Tip: Add each important folder separately for more reliable backups."));
    saveScreenshot(sheet(), "add-backup-source");
    EXPECT_LOOKS_AS_REFERENCE(sheet(), "setup", "add-backup-source");

    // A drop holding only a file is not taken, so the sheet stays on the source step.
    drop({c.tree.write("notes.txt", "x")});
    EXPECT_EQ(step(), Step::chooseSource) << "only a file";
    m_screenshotNextDrag = true;
    // A mixed drop keeps the two folders and leaves out the file, which is why exactly two source
    // rows follow.
    drop({photos, c.tree.write("other.txt", "x"), docs});
    ASSERT_EQ(step(), Step::chooseDestination);
    EXPECT_EQ(text("stepTitle"), QStringLiteral("Choose Destination"));
    EXPECT_EQ(text("backLabel"), QStringLiteral("Back"));
    EXPECT_EQ(parts<QWidget>("sourceRow").size(), 2u);
    // The volume rows come from the fixture's volumes. parts() orders them top to bottom, so
    // Backup Drive is shown above nas.
    const auto volumes = parts<VolumePickerRow>("volumeRow");
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[0]->volume().name, QStringLiteral("Backup Drive"));
    EXPECT_EQ(volumes[1]->volume().name, QStringLiteral("nas"));
    const auto earlierRows = parts<RowButton>("earlierDestinationRow");
    ASSERT_EQ(earlierRows.size(), 1u);
    // The earlier destination's row carries its full path as the tooltip.
    EXPECT_EQ(earlierRows[0]->toolTip(), QString::fromStdString(earlier.string()));
    EXPECT_FALSE(sheet().findChild<WarningBox*>(QStringLiteral("validationWarning"))->isVisibleTo(&sheet()));
    EXPECT_TRUE(sheet().findChildren<QLabel*>(QStringLiteral("noDrives")).isEmpty());
    // The note's second line clears the divider under it.
    QLabel* note = part<QLabel>("destinationNote");
    ASSERT_NE(note, nullptr);
    // Measures from the bottom of the label's contents to the divider's top, both in sheet
    // coordinates; at least 6 pixels must lie between them.
    const int textBottom = note->mapTo(&sheet(), note->contentsRect().bottomLeft()).y();
    EXPECT_GE(part<QWidget>("noteDivider")->mapTo(&sheet(), QPoint(0, 0)).y() - textBottom, 6);
    saveScreenshot(sheet(), "add-backup-destination");

    // A volume's row opens the panel inside the volume; a folder in a source is refused there.
    prompts.folderAnswers.push_back({photos / ".." / "Photos" / "Backup"});
    fs::create_directories(photos / "Backup");
    // The first volume row's panel starts at kDriveMountPoint, and the refusal keeps the sheet on
    // the destination step.
    clickForPanel(volumes[0]);
    EXPECT_EQ(prompts.panels.back().startingFolder, fs::path(kDriveMountPoint));
    EXPECT_EQ(step(), Step::chooseDestination);
    EXPECT_EQ(part<WarningBox>("validationWarning")->text(),
              QStringLiteral("The destination can't be inside \"Photos\"."));
    saveScreenshot(sheet(), "add-backup-destination-nested");

    // "Choose any folder" opens the panel where drives are mounted; cancelled, nothing changes.
    clickForPanel(part<QWidget>("chooseAnyFolderButton"));
    EXPECT_EQ(prompts.panels.back().prompt, QStringLiteral("Choose Destination"));
    EXPECT_EQ(step(), Step::chooseDestination);

    // The earlier destination passes the checks and the sheet moves on to the offsite step. With
    // no cloud folder set up, that step shows the noCloudFolders placeholder.
    click(parts<RowButton>("earlierDestinationRow").at(0));
    ASSERT_EQ(step(), Step::chooseOffsite);
    EXPECT_EQ(text("stepTitle"), QStringLiteral("Offsite Copy"));
    EXPECT_EQ(text("offsiteHeading"), OffsiteIntroHeader::heading());
    EXPECT_NE(part<QWidget>("noCloudFolders"), nullptr);
    saveScreenshot(sheet(), "add-backup-offsite-no-cloud");
    EXPECT_LOOKS_AS_REFERENCE(sheet(), "setup", "add-backup-offsite-no-cloud");

    // Going back keeps the chosen destination, and the refusal shown before is gone.
    click(part<QWidget>("backButton"));
    ASSERT_EQ(step(), Step::chooseDestination);
    const auto again = parts<RowButton>("earlierDestinationRow");
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(again[0]->isSelected()) << "the chosen destination shows as chosen when coming back";
    EXPECT_FALSE(sheet().findChild<WarningBox*>(QStringLiteral("validationWarning"))->isVisibleTo(&sheet()));
    saveScreenshot(sheet(), "add-backup-destination-chosen");
}

TEST_F(AddBackupViewTest, ACloudFolderAsOffsiteAndOneSourceConfirmedWithReturn)
{
    // makeDropbox gives one cloud folder, which appears as the single cloudFolderRow named
    // Dropbox; the offsite folder is made inside it.
    const fs::path dropbox = makeDropbox();
    const fs::path offsite = dropbox / "Larkfold Offsite";
    fs::create_directories(offsite);
    const fs::path photos = folder("Photos");
    const fs::path drive = folder("Drive");
    // The spy is set up before the first step so it counts every finished signal of the whole
    // flow.
    QSignalSpy finished(&sheet(), &AddBackupView::finished);
    drop({photos});
    // Choosing the destination on the model skips the panel and moves straight to the offsite
    // step.
    sheet().model().selectDestination(drive);
    ASSERT_EQ(step(), Step::chooseOffsite);

    const auto cloudRows = parts<RowButton>("cloudFolderRow");
    ASSERT_EQ(cloudRows.size(), 1u);
    EXPECT_EQ(cloudRows[0]->accessibleName(), QStringLiteral("Dropbox"));
    saveScreenshot(sheet(), "add-backup-offsite");

    // Offsite inside the source: refused in the step.
    prompts.folderAnswers.push_back({folder("Photos/Cloud")});
    clickForPanel(part<QWidget>("chooseAnyFolderButton"));
    EXPECT_EQ(prompts.panels.back().startingFolder, platform::homeFolder());
    EXPECT_EQ(part<WarningBox>("offsiteWarning")->text(),
              QStringLiteral("The offsite folder can't be inside \"Photos\"."));
    saveScreenshot(sheet(), "add-backup-offsite-nested");

    prompts.folderAnswers.push_back({offsite});
    // A cloud row's panel starts in that cloud folder. The queued offsite folder passes, and the
    // sheet moves to confirm.
    clickForPanel(parts<RowButton>("cloudFolderRow").at(0));
    EXPECT_EQ(prompts.panels.back().startingFolder, dropbox);
    ASSERT_EQ(step(), Step::confirm);
    EXPECT_EQ(text("stepTitle"), QStringLiteral("Confirm"));
    EXPECT_NE(part<QWidget>("fromCard"), nullptr);
    EXPECT_NE(part<QWidget>("toCard"), nullptr);
    EXPECT_EQ(text("summarySentence"), QStringLiteral("Larkfold will copy new and changed files automatically."));
    EXPECT_EQ(text("offsiteLine"), QStringLiteral("Offsite copy: Larkfold Offsite"));
    EXPECT_EQ(part<FilledButton>("addButton")->text(), QStringLiteral("Add This Backup"));
    saveScreenshot(sheet(), "add-backup-confirm-one");
    EXPECT_LOOKS_AS_REFERENCE(sheet(), "setup", "add-backup-confirm-one");

    // Return on the confirm step adds the backup. The sheet emits finished once and stores one
    // pair named after the source folder, with a bookmark for each of its three locations.
    QTest::keyClick(&sheet(), Qt::Key_Return);
    EXPECT_EQ(finished.count(), 1);
    ASSERT_EQ(c.store().pairs().size(), 1u);
    const BackupPair& pair = c.store().pairs()[0];
    EXPECT_EQ(pair.name, QStringLiteral("Photos"));
    EXPECT_EQ(pair.sourceURL, photos);
    EXPECT_EQ(pair.destinationURL, drive);
    EXPECT_EQ(pair.offsiteURL, offsite);
    EXPECT_TRUE(pair.sourceBookmark && pair.destinationBookmark && pair.offsiteBookmark);
}

TEST_F(AddBackupViewTest, ThreeSourcesWithoutOffsiteAddThreePairsInOrder)
{
    const fs::path dest = folder("Drive");
    // An existing pair already named Photos makes the new Photos source take the name Photos 2.
    // The new pairs follow it in the store from index 1.
    c.storePair("Photos", folder("old/Photos"), dest);
    const std::vector<fs::path> sources = {folder("a/Photos"), folder("b/Projects"), folder("c/Music")};
    prompts.folderAnswers.push_back(sources);
    // The source panel allows several folders, and the three queued together come back as one
    // answer.
    clickForPanel(part<QWidget>("chooseFolderButton"));
    EXPECT_TRUE(prompts.panels.back().allowsMultipleSelection);
    ASSERT_EQ(step(), Step::chooseDestination);
    EXPECT_EQ(parts<QWidget>("sourceRow").size(), 3u);
    saveScreenshot(sheet(), "add-backup-destination-three-sources");
    sheet().model().selectDestination(dest);
    // Skipping the offsite copy goes straight to confirm, where the summary counts the folders and
    // the offsite line is hidden.
    click(part<QWidget>("skipOffsiteButton"));
    ASSERT_EQ(step(), Step::confirm);
    const auto names = parts<ElidedText>("summarySource");
    ASSERT_EQ(names.size(), 3u);
    for (const ElidedText* name : names)
        EXPECT_EQ(name->shownText(), name->text()) << "short names are never cut";
    EXPECT_EQ(text("summarySentence"), QStringLiteral("Larkfold will back up 3 folders automatically."));
    EXPECT_FALSE(sheet().findChild<QLabel*>(QStringLiteral("offsiteLine"))->isVisibleTo(&sheet()));
    EXPECT_EQ(part<FilledButton>("addButton")->text(), QStringLiteral("Add 3 Backups"));
    saveScreenshot(sheet(), "add-backup-confirm-three");
    EXPECT_LOOKS_AS_REFERENCE(sheet(), "setup", "add-backup-confirm-three");

    click(part<FilledButton>("addButton"));
    const auto& pairs = c.store().pairs();
    // The store holds four pairs: the earlier one at index 0, then the three new ones in the order
    // the panel returned them.
    ASSERT_EQ(pairs.size(), 4u);
    EXPECT_EQ(pairs[1].name, QStringLiteral("Photos 2"));
    EXPECT_EQ(pairs[2].name, QStringLiteral("Projects"));
    EXPECT_EQ(pairs[3].name, QStringLiteral("Music"));
    for (std::size_t i = 0; i < sources.size(); ++i)
        EXPECT_EQ(pairs[i + 1].sourceURL, sources[i]);
}

TEST_F(AddBackupViewTest, CancelOnTheFirstStepClosesAndNothingIsStored)
{
    QSignalSpy cancelled(&sheet(), &AddBackupView::cancelled);
    // On the first step the back button reads Cancel and emits cancelled instead of stepping back.
    click(part<QWidget>("backButton"));
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_TRUE(c.store().pairs().empty());
}

TEST_F(AddBackupViewTest, WithoutDrivesOrPairsTheDestinationStepSaysSo)
{
    // With no volumes and no stored pairs there are no rows to choose from, so the step shows the
    // noDrives label instead.
    withoutVolumes();
    drop({folder("Photos")});
    ASSERT_EQ(step(), Step::chooseDestination);
    EXPECT_EQ(text("noDrives"), QStringLiteral("No external drives connected."));
    EXPECT_TRUE(parts<VolumePickerRow>("volumeRow").empty());
    saveScreenshot(sheet(), "add-backup-destination-no-drives");
}

TEST_F(AddBackupViewTest, StepsFadeInUnlessMotionIsReduced)
{
    // Built here first because later sheet() calls keep the reduceMotion value the sheet was made
    // with.
    AddBackupView& view = sheet(/*reduceMotion=*/false);
    auto* steps = view.findChild<QStackedWidget*>();
    drop({folder("Photos")});
    ASSERT_EQ(step(), Step::chooseDestination);
    // The fade is a graphics effect on the new step's page, and it is removed when the fade ends.
    // The wait fails if the effect is still there at the time limit.
    EXPECT_NE(steps->currentWidget()->graphicsEffect(), nullptr) << "fading in";
    EXPECT_TRUE(spinUntil([&] { return steps->currentWidget()->graphicsEffect() == nullptr; }, timeLimit(10'000)));

    // With motion reduced afterwards, going back switches pages with no effect at all.
    view.setReduceMotion(true);
    click(part<QWidget>("backButton"));
    ASSERT_EQ(step(), Step::chooseSource);
    EXPECT_EQ(steps->currentWidget()->graphicsEffect(), nullptr) << "at once";
}

// Folders no backup can ever work in are refused in the step, in the backup run's own words.
TEST_F(AddBackupViewTest, RefusalsOfFoldersNoBackupCanWorkIn)
{
    // This file system replaces the engine's so the read-only case can make opening a file fail
    // with EROFS.
    platform::FaultInjectingFileSystem files;
    c.environment.engine.fileSystem = &files;
    const fs::path stick = folder("small stick");
    // Registers the stick folder as a volume with this space, which is what brings the low-space
    // refusal below.
    c.volumes.setVolume({stick, platform::VolumeSpace{300'000'000, 264'300'000}, 9, false});
    const fs::path readOnly = folder("read-only drive");
    drop({folder("Photos")});
    ASSERT_EQ(step(), Step::chooseDestination);

    // The dark palette is set only around each dark screenshot and put back before the next case,
    // so every light screenshot uses the original palette.
    const QPalette original = QApplication::palette();
    const QPalette dark = darkPalette();
    // The refusal is matched with startsWith, so start holds only its opening text.
    struct Case {
        fs::path folder;
        bool readOnly;
        const char* screenshot;
        QString start; // of the refusal
    } cases[] = {
        {"/usr/local/share", false, "add-backup-destination-protected",
         "Destination is a protected system folder. Choose a different destination."},
        {stick, false, "add-backup-destination-low-space", "The backup drive is running low on space. Larkfold keeps "
                                                           "at least 524.3 MB free on it."},
        {readOnly, true, "add-backup-destination-read-only",
         "Destination folder is not writable — check permissions or disk space. Writing a test file there failed: "
         "Read-only file system."},
    };
    for (const Case& refusal : cases) {
        SCOPED_TRACE(refusal.screenshot);
        // Faults are cleared for each case so the EROFS fault set for the read-only case cannot
        // leak into another.
        files.clearFaults();
        if (refusal.readOnly)
            files.failAlways(platform::FileOperation::open, EROFS);
        sheet().model().selectDestination(refusal.folder);
        EXPECT_EQ(step(), Step::chooseDestination);
        EXPECT_TRUE(part<WarningBox>("validationWarning")->text().startsWith(refusal.start))
            << part<WarningBox>("validationWarning")->text().toStdString();
        saveScreenshot(sheet(), refusal.screenshot);
        QApplication::setPalette(dark);
        saveScreenshot(sheet(), QString::fromLatin1(refusal.screenshot) + "-dark");
        QApplication::setPalette(original);
    }
    // With no fault left, a plain folder passes every check and the step moves on to the offsite
    // copy.
    files.clearFaults();
    sheet().model().selectDestination(folder("drive"));
    EXPECT_EQ(step(), Step::chooseOffsite);
}

TEST_F(AddBackupViewTest, DarkAppearance)
{
    const QPalette original = QApplication::palette();
    // Starts from the current palette and changes only the window, text and base colours; the
    // original palette is restored at the end.
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(0x26, 0x26, 0x26));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(0x33, 0x33, 0x33));
    QApplication::setPalette(dark);
    makeDropbox();
    c.storePair("Music", folder("Music"), folder("Backups/Disk"));
    drop({folder("Photos"), folder("Documents")});
    saveScreenshot(sheet(), "add-backup-destination-dark");
    // The stored pair's destination, chosen on the model, reaches the offsite step; skipOffsite
    // then reaches confirm.
    sheet().model().selectDestination(folder("Backups/Disk"));
    saveScreenshot(sheet(), "add-backup-offsite-dark");
    sheet().model().skipOffsite();
    saveScreenshot(sheet(), "add-backup-confirm-dark");
    EXPECT_LOOKS_AS_REFERENCE(sheet(), "setup", "add-backup-confirm-dark");
    QApplication::setPalette(original);
}
