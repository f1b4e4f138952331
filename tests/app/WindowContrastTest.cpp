// Every text of every window, at every step, reads against what lies behind it: 4.5:1, or 3:1
// for large text (WCAG), in the light palette the desktop starts with and in a dark one; and
// every mark a user must see to act (check boxes, the check marks of chosen rows, status dots)
// reads 3:1. Each window is measured as it is drawn, and kept as a screenshot.

#include "DelegateFixture.h"
#include "app/AppDelegate.h"
#include "engine/BackupEngine.h"
#include "filing/FilingFixture.h"
#include "filing/FilingWindow.h"
#include "filing/PromoteViewModel.h"
#include "setup/AddBackupView.h"
#include "setup/WelcomeModel.h"
#include "setup/WelcomeView.h"
#include "shell/StatusManager.h"
#include "status/BackupPairRow.h"
#include "status/RestoreFileDelegate.h"
#include "status/RestoreFileListModel.h"
#include "status/RestoreView.h"
#include "store/ConfigStore.h"
#include "support/Contrast.h"
#include "support/EventLoop.h"
#include "support/PairRecord.h"
#include "support/Reference.h"
#include "support/Screenshot.h"
#include "support/TempTree.h"

#include <QApplication>
#include <QGraphicsEffect>
#include <QLineEdit>
#include <QListView>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>

using namespace larkfold;
using namespace larkfold::test;
using Kind = AppDelegate::WindowKind;

namespace {

// `sameEachRun`: the window shows nothing that changes from run to run (a temporary path, an
// age), so it must look exactly as its reference. `extraMarks`: marks no widget of their own draws.
void expectReadable(QWidget& window, const QString& name, bool sameEachRun = false,
                    const std::vector<MarkArea>& extraMarks = {})
{
    SCOPED_TRACE(name.toStdString());
    const std::vector<TextContrast> texts = textContrasts(window);
    EXPECT_FALSE(texts.empty()) << "no text was found to measure";
    const QStringList poor = poorContrasts(window);
    EXPECT_TRUE(poor.isEmpty()) << poor.join(QLatin1Char('\n')).toStdString();
    const QStringList poorMarks = poorMarkContrasts(window, extraMarks);
    EXPECT_TRUE(poorMarks.isEmpty()) << poorMarks.join(QLatin1Char('\n')).toStdString();
    saveScreenshot(window, QStringLiteral("contrast-") + name);
    if (sameEachRun)
        EXPECT_LOOKS_AS_REFERENCE(window, "app", QStringLiteral("contrast-") + name);
}

// Once the step has slid in: an animating part draws faded.
bool settled(QWidget& window)
{
    return spinUntil(
        [&] {
            const auto parts = window.findChildren<QWidget*>();
            return std::none_of(parts.begin(), parts.end(), [](QWidget* part) { return part->graphicsEffect(); });
        },
        timeLimit(10'000));
}

// The tick boxes the restore list draws in its shown rows, in the window's coordinates.
std::vector<MarkArea> restoreListBoxes(QWidget& window)
{
    std::vector<MarkArea> boxes;
    auto* list = window.findChild<QListView*>(QStringLiteral("fileList"));
    if (!list || !list->isVisibleTo(&window))
        return boxes;
    QStyleOptionViewItem option;
    option.initFrom(list);
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QRect rowRect = list->visualRect(list->model()->index(row, 0));
        if (!list->viewport()->rect().contains(rowRect))
            continue;
        const QRect box = status::RestoreFileDelegate::checkBoxRect(option, rowRect);
        boxes.push_back({QStringLiteral("tick box of row %1").arg(row),
                         QRect(list->viewport()->mapTo(&window, box.topLeft()), box.size())});
    }
    return boxes;
}

} // namespace

TEST(WindowContrast, EveryTextAndMarkOfEveryStepReadsInLightAndDark)
{
    for (const bool dark : {false, true}) {
        const QString look = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        const ScopedPalette palette(dark ? darkPalette() : QApplication::palette());
        TempDir support;
        TempTree tree{{"photos/a.jpg", "a"}, {"docs/b.txt", "b"}, {"music/c.mp3", "c"}, {"notes/d.txt", "d"},
                      {"dest/", ""}, {"offsite/", ""}, {"Archive/", ""}, {"new/", ""}};
        // The second pair's backup and what was deleted from it, one file of unknown origin.
        tree.write("dest/Larkfold/docs/b.txt", "b");
        tree.write("dest/Larkfold/docs/Letters/letter-5.txt", "dear landlord");
        tree.write("dest/.Larkfold-Trash/2026-03-10/old.txt", "old");
        tree.write("dest/.Larkfold-Trash/2026-03-10/.larkfold-trash-index",
                   "larkfold-trash-index 1\ndocs\told.txt\n");
        tree.write("dest/.Larkfold-Trash/2025-12-31/unrecorded.txt", "?");
        std::vector<BackupPair> pairs;
        {
            ConfigStore seed(support.path());
            // Paused, so nothing changes the statuses the test sets.
            for (const char* name : {"photos", "docs", "music", "notes"}) {
                BackupPair pair = pairRecord(QString::fromLatin1(name), tree.path(name), tree.path("dest"), false);
                pair.lastBackupAt = QDateTime::currentDateTimeUtc().addSecs(-600);
                if (pairs.empty())
                    pair.offsiteURL = tree.path("offsite");
                seed.addPair(pair);
                pairs.push_back(pair);
            }
        }
        Delegate d(support.path());
        AppDelegate& app = *d.app;
        StatusManager& manager = *app.statusManager();
        manager.engine(pairs[0].id)->setStatus(BackupStatus::syncing(0.42, QStringLiteral("a.jpg")));
        manager.engine(pairs[1].id)->setStatus(BackupStatus::error(BackupError::partialFailure(3, 120)));
        manager.engine(pairs[2].id)->setStatus(BackupStatus::destinationUnreachable());

        app.showPopover();
        ASSERT_TRUE(spinUntil([&] { return app.popover()->isVisible(); }));
        app.popoverView()->row(pairs[1].id)->toggleErrorDetail();
        QWidget* detail = app.popoverView()->row(pairs[1].id)->findChild<QWidget*>(QStringLiteral("errorDetail"));
        ASSERT_NE(detail, nullptr);
        ASSERT_TRUE(spinUntil([&] { return detail->isVisible() && !detail->graphicsEffect(); }, timeLimit(10'000)));
        expectReadable(*app.popover(), QStringLiteral("popover") + look);

        // The add-a-backup sheet, step by step.
        app.showAddBackup();
        ASSERT_TRUE(app.popoverView()->isShowingAddBackup());
        AddBackupModel& sheet = app.popoverView()->addBackupView()->model();
        expectReadable(*app.popover(), QStringLiteral("add-backup") + look, true);
        sheet.handleDrop({QUrl::fromLocalFile(QString::fromStdString(tree.path("new").native()))});
        ASSERT_EQ(sheet.step(), AddBackupModel::Step::chooseDestination);
        ASSERT_TRUE(settled(*app.popover()));
        expectReadable(*app.popover(), QStringLiteral("add-backup-destination") + look);
        sheet.selectDestination(tree.path("dest"));
        ASSERT_EQ(sheet.step(), AddBackupModel::Step::chooseOffsite);
        ASSERT_TRUE(settled(*app.popover()));
        expectReadable(*app.popover(), QStringLiteral("add-backup-offsite") + look);
        sheet.selectOffsite(tree.path("offsite"));
        ASSERT_EQ(sheet.step(), AddBackupModel::Step::confirm);
        ASSERT_TRUE(settled(*app.popover()));
        expectReadable(*app.popover(), QStringLiteral("add-backup-confirm") + look);
        // Back to the destination, now chosen and marked so.
        sheet.goBack();
        sheet.goBack();
        ASSERT_EQ(sheet.step(), AddBackupModel::Step::chooseDestination);
        ASSERT_TRUE(settled(*app.popover()));
        expectReadable(*app.popover(), QStringLiteral("add-backup-destination-chosen") + look);
        sheet.goBack();
        sheet.goBack();
        app.closePopover();

        // The restore window's two lists, a few files ticked, one whose backup is not known.
        app.showRestore(pairs[1].id);
        QWidget* restore = app.controller(Kind::restore).window();
        ASSERT_NE(restore, nullptr);
        auto* view = restore->findChild<RestoreView*>();
        ASSERT_NE(view, nullptr);
        RestoreViewModel& restoring = view->model();
        ASSERT_TRUE(spinUntil([&] { return !restoring.isLoading() && !restoring.isTrashLoading(); }, timeLimit(20'000)));
        restoring.files()->setSelected({0}, true);
        expectReadable(*restore, QStringLiteral("restore") + look, false, restoreListBoxes(*restore));
        restoring.setCurrentList(RestoreList::trash);
        ASSERT_EQ(restoring.trashFiles()->rowCount(), 2);
        restoring.trashFiles()->setSelected({1}, true);
        expectReadable(*restore, QStringLiteral("restore-deleted") + look, false, restoreListBoxes(*restore));

        // The filing window from the project chosen to its result, with a cache to tidy up and
        // things left out of the archive.
        app.openPromote();
        QWidget* filing = app.controller(Kind::promote).window();
        ASSERT_NE(filing, nullptr);
        expectReadable(*filing, QStringLiteral("filing") + look, true);
        PromoteViewModel& filer = filing->findChild<FilingWindow*>()->model();
        const std::filesystem::path project = makeProject(tree, "Spring Lookbook");
        tree.write("Spring Lookbook/notes.txt", "loose");
        tree.write("Spring Lookbook/2 Project Files/Media Cache/m.bin", std::string(1'000, 'm'));
        tree.symlink("Spring Lookbook/3 Media/Footage", tree.path("photos"));
        filer.choose(project);
        ASSERT_TRUE(spinUntil([&] { return filer.step() == PromoteViewModel::Step::review && filer.rebuildable(); }, timeLimit(30'000)));
        filer.setArchiveRoot(tree.path("Archive"));
        filer.setRemoveRebuildable(true);
        expectReadable(*filing, QStringLiteral("filing-review") + look);
        filer.setRemoveRebuildable(false);
        filer.file();
        ASSERT_TRUE(spinUntil([&] { return filer.step() == PromoteViewModel::Step::finished; }, kFilingTimeoutMs));
        ASSERT_TRUE(filer.outcome() && !filer.outcome()->leftOutLines().isEmpty());
        expectReadable(*filing, QStringLiteral("filing-result") + look);
        filing->close();

        app.openLearn();
        app.openAbout();
        app.showProfileSuggestion(pairs[3].id, QStringLiteral("notes"), BackupProfile::documents, 2'400'000);
        const std::pair<Kind, const char*> windows[] = {
            {Kind::learn, "learn"}, {Kind::about, "about"}, {Kind::profileSuggestion, "smart-setup"},
        };
        for (const auto& [kind, name] : windows) {
            QWidget* window = app.controller(kind).window();
            ASSERT_NE(window, nullptr) << name;
            expectReadable(*window, QString::fromLatin1(name) + look, true);
            window->close();
        }

        // The welcome window at each of its steps.
        app.showWelcome();
        QWidget* welcome = app.controller(Kind::welcome).window();
        ASSERT_NE(welcome, nullptr);
        expectReadable(*welcome, QStringLiteral("welcome") + look, true);
        WelcomeModel& onboarding = welcome->findChild<WelcomeView*>()->model();
        for (const auto& [step, name] : {std::pair{WelcomeModel::Step::pickDestination, "welcome-destination"},
                                         std::pair{WelcomeModel::Step::pickOffsite, "welcome-offsite"},
                                         std::pair{WelcomeModel::Step::confirm, "welcome-confirm"}}) {
            onboarding.setStep(step);
            ASSERT_TRUE(settled(*welcome));
            expectReadable(*welcome, QString::fromLatin1(name) + look);
        }
        welcome->close();
        restore->close();
    }
}

// A window opened in the light palette reads as well once the desktop turns dark under it: its
// texts take their colours from the palette of the moment, not the one they were made in.
TEST(WindowContrast, EveryTextFollowsASwitchToDark)
{
    TempDir support;
    TempTree tree{{"photos/a.jpg", "a"}, {"dest/", ""}};
    BackupPair pair = pairRecord(QStringLiteral("photos"), tree.path("photos"), tree.path("dest"), false);
    {
        ConfigStore seed(support.path());
        seed.addPair(pair);
    }
    Delegate d(support.path());
    AppDelegate& app = *d.app;

    app.showPopover();
    ASSERT_TRUE(spinUntil([&] { return app.popover()->isVisible(); }));
    app.showAddBackup();
    AddBackupView* sheet = app.popoverView()->addBackupView();
    ASSERT_NE(sheet, nullptr);
    sheet->model().handleDrop({QUrl::fromLocalFile(QString::fromStdString(tree.path("photos").native()))});
    // A protected system folder: the sheet refuses it with its warning.
    sheet->model().selectDestination("/usr/local/share");
    ASSERT_TRUE(sheet->model().validationWarning().has_value());
    // Once the step has slid in.
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto parts = sheet->findChildren<QWidget*>();
            return std::none_of(parts.begin(), parts.end(), [](QWidget* part) { return part->graphicsEffect(); });
        },
        timeLimit(10'000)));
    {
        const ScopedPalette dark(darkPalette());
        expectReadable(*app.popover(), QStringLiteral("switched-add-backup-dark"));
    }
    app.closePopover();

    app.showRestore(pair.id);
    auto* restoreView = app.controller(Kind::restore).window()->findChild<RestoreView*>();
    ASSERT_NE(restoreView, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !restoreView->model().isLoading(); }, timeLimit(20'000)));
    // A filter typed in: the field's own text must follow too.
    auto* filter = restoreView->findChild<QLineEdit*>(QStringLiteral("filterField"));
    ASSERT_NE(filter, nullptr);
    filter->setText(QStringLiteral("a.jpg"));
    app.openLearn();
    app.openAbout();
    app.openPromote();
    app.showWelcome();
    app.showProfileSuggestion(pair.id, QStringLiteral("photos"), BackupProfile::documents, 2'400'000);
    const std::pair<Kind, const char*> windows[] = {
        {Kind::restore, "restore"}, {Kind::learn, "learn"}, {Kind::about, "about"},
        {Kind::promote, "filing"}, {Kind::welcome, "welcome"}, {Kind::profileSuggestion, "smart-setup"},
    };
    const ScopedPalette dark(darkPalette());
    for (const auto& [kind, name] : windows) {
        QWidget* window = app.controller(kind).window();
        ASSERT_NE(window, nullptr) << name;
        expectReadable(*window, QStringLiteral("switched-") + QString::fromLatin1(name) + QStringLiteral("-dark"));
        window->close();
    }
}
