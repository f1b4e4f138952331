/*
 * Drives the popover through the harness on a real coordinator: it stores pairs, starts the
 * engines, waits for them to settle, forces statuses, clicks the footer buttons, then reads back
 * rows, labels and the messages given to `prompts`. A pair stored before `start()` gets an engine
 * at start; later pairs are added through the manager; a record put only into the store gets no
 * engine. Tests sensitive to timing store their pairs paused so no run changes a row underneath
 * them, and they wait with `spinUntil` wherever layout or animation needs more than one pass of
 * events. Screenshots are saved, and most are compared with references, in light and dark
 * palettes.
 */
#include "PopoverHarness.h"

#include "support/Reference.h"
#include "support/Screenshot.h"

#include <QCursor>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

using namespace larkfold;
using namespace larkfold::test;
namespace fs = std::filesystem;

namespace {

class PopoverViewTest : public PopoverHarness {
protected:
    // Empty when no visible pause button is found, so a missing button fails the comparison
    // instead of dereferencing null.
    QString pauseButtonText()
    {
        auto* button = part<QAbstractButton>(view(), "pauseButton");
        return button ? button->text() : QString();
    }

    // Three pairs the screenshots show: one copying, one with an error unfolded, one whose drive is away.
    void storeThreePairs()
    {
        // Each source gets two files. Photos and Documents share a destination that exists;
        // Music's destination is never created, so its engine reports it unreachable.
        writeFiles(c.tree.path("Photos"), 2);
        writeFiles(c.tree.path("Documents"), 2);
        writeFiles(c.tree.path("Music"), 2);
        folder("Drive/Backups");
        m_photos = c.storePair(QStringLiteral("Photos from the summer in Lisbon and Porto"), c.tree.path("Photos"),
                               c.tree.path("Drive/Backups"));
        m_documents = c.storePair(QStringLiteral("Documents"), c.tree.path("Documents"), c.tree.path("Drive/Backups"));
        m_music = c.storePair(QStringLiteral("Music"), c.tree.path("Music"), "/media/nobody/Away Drive/Backups");
        // Documents gets an offsite folder through a store update after it has been stored.
        BackupPair documents = m_documents;
        documents.offsiteURL = folder("Dropbox/Larkfold");
        c.store().updatePair(documents);
        start();
        // Statuses are forced only after settle, so no run still under way overwrites them; show
        // also stops each engine first for the same reason.
        settle();
        show(m_photos.id, BackupStatus::syncing(0.42, QStringLiteral("IMG_0042.CR3")));
        show(m_documents.id, BackupStatus::error(BackupError::partialFailure(3, 120)));
        // With motion, so the busy row's ring shows.
        view(/*reduceMotion=*/false);
        // Unfolding starts a transition. The spin waits up to 10 s for the detail to lose its
        // graphics effect, so the screenshot finds it without one.
        row(m_documents.id).toggleErrorDetail();
        QWidget* detail = row(m_documents.id).findChild<QWidget*>(QStringLiteral("errorDetail"));
        ASSERT_TRUE(spinUntil([&] { return detail->graphicsEffect() == nullptr; }, timeLimit(10'000)));
    }

    // More pairs than the list shows at once; paused, so nothing changes under the test.
    std::vector<BackupPair> storeManyPairs(int count)
    {
        std::vector<BackupPair> pairs;
        for (int i = 0; i < count; ++i) {
            // All pairs share the one `dest` folder, and the trailing false stores each pair
            // paused.
            pairs.push_back(c.storePair(QStringLiteral("Pair %1").arg(i + 1), folder("src" + std::to_string(i)),
                                        folder("dest"), false));
        }
        // The engines are started, but the view is built only when the test first asks for it.
        start();
        return pairs;
    }

    QScrollArea* list() { return view().findChild<QScrollArea*>(QStringLiteral("pairList")); }

    // The whole row lies in the part of the list that shows.
    bool inView(QWidget* widget)
    {
        // The widget's origin is mapped into viewport coordinates and its whole rectangle must
        // fit, so a row cut by either edge counts as out of view.
        QWidget* viewport = list()->viewport();
        return viewport->rect().contains(QRect(widget->mapTo(viewport, QPoint()), widget->size()));
    }

    BackupPair m_photos;
    BackupPair m_documents;
    BackupPair m_music;
};

} // namespace

TEST_F(PopoverViewTest, WithoutPairsSaysHowToBegin)
{
    PopoverView& popover = view();
    EXPECT_NE(part(popover, "emptyState"), nullptr);
    EXPECT_EQ(part(popover, "pairList"), nullptr);
    EXPECT_EQ(popover.lastBackupLine(), QString());
    // The label reads Resume All because, with no engines, none is unpaused.
    EXPECT_EQ(pauseButtonText(), QStringLiteral("Resume All")) << "there is no engine";
    // Nothing to act on: both buttons are off, the label stays.
    EXPECT_FALSE(part<QAbstractButton>(popover, "pauseButton")->isEnabled());
    EXPECT_FALSE(part<QAbstractButton>(popover, "backUpButton")->isEnabled());
    saveScreenshot(popover, QStringLiteral("popover-empty"));
    EXPECT_LOOKS_AS_REFERENCE(popover, "status", QStringLiteral("popover-empty"));
}

// Rows below the fold show a scroll bar, and a row just added or just unfolded is scrolled into view.
TEST_F(PopoverViewTest, RowsBelowTheFoldScrollIntoView)
{
    // Seven rows are more than the 360-pixel popover holds, so the list scrolls; waiting for the
    // bar to become visible waits for that layout.
    const std::vector<BackupPair> pairs = storeManyPairs(7);
    PopoverView& popover = view();
    QScrollBar* bar = list()->verticalScrollBar();
    ASSERT_TRUE(spinUntil([&] { return bar->isVisible(); })) << "the rows overflow";
    EXPECT_TRUE(inView(popover.rows().front()));
    EXPECT_FALSE(inView(popover.rows().back()));

    // Added through the manager after the view exists, the new last row must be scrolled into
    // view.
    const BackupPair added = c.makePair(QStringLiteral("Added last"), folder("added"), folder("dest"), false);
    c.manager().addPair(added);
    EXPECT_TRUE(spinUntil([&] { return inView(&row(added.id)); }));
    saveScreenshot(popover, QStringLiteral("popover-overflow-light"));
    EXPECT_LOOKS_AS_REFERENCE(popover, "status", QStringLiteral("popover-overflow-light"));

    // Scrolled back to the top first, so only the unfolding can bring the last row into view.
    bar->setValue(0);
    show(pairs.back().id, BackupStatus::error(BackupError::partialFailure(2, 40)));
    row(pairs.back().id).toggleErrorDetail();
    EXPECT_TRUE(spinUntil([&] { return inView(&row(pairs.back().id)); })) << "the unfolded detail shows in full";
    EXPECT_TRUE(row(pairs.back().id).isErrorDetailShown());
    {
        // The dark palette holds only within this block and is restored when it closes.
        const ScopedPalette dark(darkPalette());
        saveScreenshot(popover, QStringLiteral("popover-overflow-dark"));
        EXPECT_LOOKS_AS_REFERENCE(popover, "status", QStringLiteral("popover-overflow-dark"));
    }
}

// A row's hover goes when the pointer is no longer over it: the list scrolled under a still
// pointer, or the popover closed under it.
TEST_F(PopoverViewTest, HoverGoesWithThePointer)
{
    storeManyPairs(7);
    PopoverView& popover = view();
    QScrollBar* bar = list()->verticalScrollBar();
    ASSERT_TRUE(spinUntil([&] { return bar->isVisible(); }));
    BackupPairRow* first = popover.rows().front();
    // A real pointer move over the first row's centre sets its hover.
    QTest::mouseMove(first, first->rect().center());
    QCoreApplication::processEvents();
    ASSERT_TRUE(first->isHovered());

    // Scrolling to the end moves other rows under the still pointer. The first row must lose its
    // hover at once, with no fade left, and some row now under the pointer must gain it.
    bar->setValue(bar->maximum());
    EXPECT_FALSE(first->isHovered());
    EXPECT_EQ(first->hoverAmount(), 0.0);
    BackupPairRow* under = nullptr;
    for (BackupPairRow* shown : popover.rows())
        if (shown->isHovered())
            under = shown;
    ASSERT_NE(under, nullptr) << "the row that came under the pointer";

    // Closed, then opened again with the pointer elsewhere (on the tray icon).
    popover.hide();
    EXPECT_FALSE(under->isHovered());
    // A second window 50 pixels to the right of the popover takes the pointer, so no row is under
    // it when the popover shows again, and the row must not get its hover back on showing.
    QWidget elsewhere;
    elsewhere.setGeometry(popover.geometry().translated(popover.width() + 50, 0));
    elsewhere.show();
    QTest::mouseMove(&elsewhere, elsewhere.rect().center());
    popover.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(under->isHovered());
    EXPECT_EQ(under->hoverAmount(), 0.0);
}

TEST_F(PopoverViewTest, LastBackupLineAtEveryBoundary)
{
    // Paused pairs: no run of theirs moves the date while the test sets it.
    const BackupPair first = c.storePair(QStringLiteral("A"), folder("a"), folder("dest"), false);
    const BackupPair second = c.storePair(QStringLiteral("B"), folder("b"), folder("dest"), false);
    PopoverView& popover = view();
    EXPECT_EQ(popover.lastBackupLine(), QString()) << "never backed up";

    // Ages are counted to the harness's `now`, which the view reads through its environment; each
    // case rewrites both pairs' times before reading the line.
    const struct {
        qint64 seconds;
        const char* text;
    } cases[] = {
        {-10, "Last backup: Just now"}, {59, "Last backup: Just now"}, {60, "Last backup: 1m ago"},
        {3599, "Last backup: 59m ago"}, {3600, "Last backup: 1h ago"}, {86399, "Last backup: 23h ago"},
        {86400, "Last backup: 1d ago"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        changePair(first.id, [&](BackupPair& pair) { pair.lastBackupAt = now.addSecs(-c.seconds); });
        // The other pair's backup is older: the newest one counts.
        changePair(second.id, [&](BackupPair& pair) { pair.lastBackupAt = now.addSecs(-c.seconds - 86400 * 3); });
        EXPECT_EQ(popover.lastBackupLine(), QString::fromUtf8(c.text));
    }
}

TEST_F(PopoverViewTest, RowsFollowTheStoreInItsOrderWithDividersBetween)
{
    // Zebra and Apple are stored before start and Mango is added after it, out of alphabetical
    // order, so sorted rows would fail the check.
    const BackupPair a = c.storePair(QStringLiteral("Zebra"), folder("z"), folder("dest"), false);
    const BackupPair b = c.storePair(QStringLiteral("Apple"), folder("a"), folder("dest"), false);
    start();
    const BackupPair d = c.makePair(QStringLiteral("Mango"), folder("m"), folder("dest"), false);
    c.manager().addPair(d);
    PopoverView& popover = view();

    std::vector<QString> names;
    for (BackupPairRow* shown : popover.rows())
        names.push_back(shown->pair().name);
    EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("Zebra"), QStringLiteral("Apple"), QStringLiteral("Mango")}))
        << "no sorting";
    QCoreApplication::processEvents();
    // Dividers are found by name, and the order findChildren gives need not follow the layout, so
    // their tops are sorted before they are matched to the rows.
    const auto dividers = popover.findChildren<QWidget*>(QStringLiteral("rowDivider"));
    ASSERT_EQ(dividers.size(), 2);
    // After the first and the second row only.
    const auto bottom = [&](QWidget* widget) { return widget->mapTo(&popover, QPoint(0, widget->height())).y(); };
    const auto top = [&](QWidget* widget) { return widget->mapTo(&popover, QPoint()).y(); };
    std::vector<int> dividerTops;
    for (QWidget* divider : dividers)
        dividerTops.push_back(top(divider));
    std::sort(dividerTops.begin(), dividerTops.end());
    EXPECT_EQ(dividerTops.at(0), bottom(popover.rows().at(0)));
    EXPECT_EQ(dividerTops.at(1), bottom(popover.rows().at(1)));

    // A row keeps its unfolded state while its pair stays; a removed pair's row goes.
    c.manager().removePair(b.id);
    QCoreApplication::processEvents();
    ASSERT_EQ(popover.rows().size(), 2u);
    EXPECT_EQ(popover.rows().at(0)->pair().id, a.id);
    EXPECT_EQ(popover.findChildren<QWidget*>(QStringLiteral("rowDivider")).size(), 1);
}

TEST_F(PopoverViewTest, APairWithoutAnEngineShowsAsIdle)
{
    const BackupPair pair = c.storePair(QStringLiteral("Docs"), folder("docs"), folder("dest"), false);
    start();
    PopoverView& popover = view();
    // A record the coordinator made no engine for.
    const BackupPair orphan = c.makePair(QStringLiteral("Notes"), folder("notes"), folder("dest"));
    c.store().addPair(orphan);
    QCoreApplication::processEvents();
    ASSERT_EQ(popover.rows().size(), 2u);
    // Docs was stored paused, so its engine's Paused status shows.
    EXPECT_EQ(row(pair.id).statusText(), QStringLiteral("Paused"));
    EXPECT_EQ(row(orphan.id).statusText(), QStringLiteral("Up to date"));
    EXPECT_TRUE(row(orphan.id).status().is<BackupStatus::Idle>());
}

// The footer's buttons agree with the rows: "Pause All" while any row is not paused, "Resume All"
// resumes every paused pair, and "Back Up Now" says which paused pairs it left out.
TEST_F(PopoverViewTest, PauseAllAndResumeAllAgreeWithTheRows)
{
    // Docs is enabled and Music stored paused, so one engine is unpaused and the button offers
    // Pause All.
    const BackupPair docs = c.storePair(QStringLiteral("Docs"), folder("docs"), folder("dest"));
    const BackupPair music = c.storePair(QStringLiteral("Music"), folder("music"), folder("dest"), false);
    start();
    settle();
    StatusManager& manager = c.manager();
    EXPECT_EQ(pauseButtonText(), QStringLiteral("Pause All")) << "one paused, one idle";

    // Pause All holds each pair in the manager and pauses its engine. The button flips, and the
    // row's menu offers Resume, with Back Up Now (its first action) turned off.
    click(part(view(), "pauseButton"));
    EXPECT_TRUE(manager.isHeld(docs.id));
    EXPECT_TRUE(engine(docs.id).status().is<BackupStatus::Paused>());
    EXPECT_EQ(pauseButtonText(), QStringLiteral("Resume All"));
    EXPECT_EQ(row(docs.id).contextMenu()->actions().at(1)->text(), QStringLiteral("Resume"));
    EXPECT_FALSE(row(docs.id).contextMenu()->actions().at(0)->isEnabled()) << "Back Up Now";

    // Back Up Now runs nothing while every pair is paused, and says so.
    const int runs = c.eventCount(docs.id, BackupEvent::EventType::backup);
    click(part(view(), "backUpButton"));
    ASSERT_EQ(prompts.told.size(), 1u);
    EXPECT_EQ(prompts.told.back(), QStringLiteral("All backups are paused — choose Resume All to back them up."));
    // A pair added meanwhile waits with the others.
    const BackupPair photos = c.makePair(QStringLiteral("Photos"), folder("photos"), folder("dest"));
    manager.addPair(photos);
    QCoreApplication::processEvents();
    EXPECT_EQ(row(photos.id).statusText(), QStringLiteral("Paused"));
    EXPECT_EQ(pauseButtonText(), QStringLiteral("Resume All"));
    // waitForTasks lets any run the click might have started finish before the count is compared.
    ASSERT_TRUE(c.waitForTasks());
    EXPECT_EQ(c.eventCount(docs.id, BackupEvent::EventType::backup), runs);

    // Resume All resumes them all, the pair paused on its own too.
    click(part(view(), "pauseButton"));
    settle();
    for (const BackupPair& pair : {docs, music, photos}) {
        SCOPED_TRACE(pair.name.toStdString());
        EXPECT_FALSE(engine(pair.id).status().is<BackupStatus::Paused>());
        EXPECT_TRUE(c.storedPair(pair.id).isEnabled);
    }
    EXPECT_EQ(pauseButtonText(), QStringLiteral("Pause All"));

    // Every engine paused one by one, one of them for good: the button resumes them all.
    for (const BackupPair& pair : {docs, photos}) {
        engine(pair.id).stop();
        engine(pair.id).setStatus(BackupStatus::paused());
    }
    manager.togglePause(music.id);
    QCoreApplication::processEvents();
    EXPECT_EQ(pauseButtonText(), QStringLiteral("Resume All"));
    click(part(view(), "pauseButton"));
    settle();
    EXPECT_TRUE(c.storedPair(music.id).isEnabled);
    EXPECT_EQ(pauseButtonText(), QStringLiteral("Pause All"));

    // Back Up Now names the paused pair it left out.
    manager.togglePause(music.id);
    click(part(view(), "backUpButton"));
    EXPECT_EQ(prompts.told.back(), QStringLiteral("“Music” is paused and was left out — resume it to back it up."));
    settle();
}

// At quit the coordinator takes the engines out one by one, and each stopping copy says so.
TEST_F(PopoverViewTest, FollowsTheEnginesWhileTheCoordinatorStopsThemAll)
{
    const BackupPair docs = c.storePair(QStringLiteral("Docs"), folder("docs"), folder("dest"));
    const BackupPair music = c.storePair(QStringLiteral("Music"), folder("music"), folder("dest"));
    start();
    settle();
    // The view is built before the statuses are forced, so it follows each change.
    view();
    show(docs.id, BackupStatus::syncing(0.3, QStringLiteral("a.txt")));
    show(music.id, BackupStatus::syncing(0.6, QStringLiteral("b.txt")));
    // stopAll hands back the two engines it took out. Rows left without an engine show as idle,
    // and with no engine left unpaused the button reads Resume All.
    auto stopped = c.manager().stopAll();
    ASSERT_EQ(stopped.size(), 2u);
    QCoreApplication::processEvents();
    EXPECT_EQ(pauseButtonText(), QStringLiteral("Resume All")) << "no engine is left";
    for (BackupPairRow* shown : view().rows())
        EXPECT_TRUE(shown->status().is<BackupStatus::Idle>()) << "without an engine";
}

TEST_F(PopoverViewTest, BackUpNowBacksUpEveryEnabledPair)
{
    // Docs gets a file so its backup has something to copy; Music is stored paused.
    c.tree.write("docs/a.txt", "a");
    const BackupPair docs = c.storePair(QStringLiteral("Docs"), c.tree.path("docs"), folder("dest"));
    const BackupPair music = c.storePair(QStringLiteral("Music"), folder("music"), folder("dest"), false);
    start();
    settle();
    const int runs = c.eventCount(docs.id, BackupEvent::EventType::backup);
    auto* button = part<QAbstractButton>(view(), "backUpButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Back Up Now"));
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Back up all pairs now"));
    click(button);
    // Waiting for one backup event more than before the click shows the click ran Docs, while
    // paused Music never ran.
    EXPECT_TRUE(c.waitForEvents(docs.id, BackupEvent::EventType::backup, runs + 1));
    EXPECT_EQ(c.eventCount(music.id, BackupEvent::EventType::backup), 0);
}

TEST_F(PopoverViewTest, PlusShowsTheSheetAndTheGearAsksForTheMenu)
{
    PopoverView& popover = view();
    // The spy counts pinnedChanged emissions and keeps each one's argument.
    QSignalSpy pinned(&popover, &PopoverView::pinnedChanged);
    click(part(popover, "addButton"));
    ASSERT_TRUE(popover.isShowingAddBackup());
    EXPECT_TRUE(popover.addBackupView()->isVisible());
    EXPECT_TRUE(popover.isPinned()) << "the sheet's dialogs must not close the popover";
    ASSERT_EQ(pinned.count(), 1);
    EXPECT_TRUE(pinned.at(0).at(0).toBool());
    saveScreenshot(popover, QStringLiteral("popover-add-backup-sheet"));

    // Asking for the sheet while it already shows emits nothing new.
    popover.showAddBackup();
    EXPECT_EQ(pinned.count(), 1) << "one sheet at a time";
    // Going back from the sheet closes it, unpins with a second emission carrying false, and
    // brings the empty state back.
    popover.addBackupView()->model().goBack();
    QCoreApplication::processEvents();
    EXPECT_FALSE(popover.isShowingAddBackup());
    EXPECT_FALSE(popover.isPinned());
    ASSERT_EQ(pinned.count(), 2);
    EXPECT_FALSE(pinned.at(1).at(0).toBool());
    EXPECT_NE(part(popover, "emptyState"), nullptr);

    // The gear calls the callback the harness gave the view, which only counts taps.
    click(part(popover, "gearButton"));
    EXPECT_EQ(gearTaps, 1);
}

TEST_F(PopoverViewTest, AddingABackupThroughTheSheetShowsItsRow)
{
    const fs::path source = folder("Pictures");
    const fs::path destination = folder("Drive");
    PopoverView& popover = view();
    popover.showAddBackup();
    AddBackupModel& model = popover.addBackupView()->model();
    // The source goes in as a dropped file URL; then the destination is chosen and offsite skipped
    // before adding. The new row is named after the source folder.
    ASSERT_TRUE(model.handleDrop({QUrl::fromLocalFile(QString::fromStdString(source.string()))}));
    model.selectDestination(destination);
    model.skipOffsite();
    model.addBackups();
    QCoreApplication::processEvents();
    EXPECT_FALSE(popover.isShowingAddBackup());
    ASSERT_EQ(popover.rows().size(), 1u);
    EXPECT_EQ(popover.rows().front()->pair().name, QStringLiteral("Pictures"));
}

TEST_F(PopoverViewTest, ScreenshotsOfThreePairsLightAndDark)
{
    storeThreePairs();
    PopoverView& popover = view();
    // storeThreePairs built the view with motion, so the busy row pulses; Music's destination does
    // not exist, so its row shows it unreachable.
    EXPECT_TRUE(row(m_photos.id).isPulsing());
    EXPECT_TRUE(row(m_music.id).status().is<BackupStatus::DestinationUnreachable>());
    EXPECT_TRUE(row(m_documents.id).isErrorDetailShown());
    saveScreenshot(popover, QStringLiteral("popover-three-pairs-light"));

    // The application palette is swapped for the dark shot and put back afterwards, so later tests
    // see the original.
    const QPalette original = QApplication::palette();
    QApplication::setPalette(darkPalette());
    QCoreApplication::processEvents();
    saveScreenshot(popover, QStringLiteral("popover-three-pairs-dark"));
    QApplication::setPalette(original);
}

TEST_F(PopoverViewTest, EmptyPopoverInTheDark)
{
    // As above, the dark palette applies to the whole application and is restored once the shot is
    // compared.
    const QPalette original = QApplication::palette();
    QApplication::setPalette(darkPalette());
    saveScreenshot(view(), QStringLiteral("popover-empty-dark"));
    EXPECT_LOOKS_AS_REFERENCE(view(), "status", QStringLiteral("popover-empty-dark"));
    QApplication::setPalette(original);
}
