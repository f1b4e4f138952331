#include "PopoverHarness.h"

#include "platform/FileEvents.h"
#include "platform/fakes/FakeVolumeInfo.h"
#include "platform/fakes/FaultInjectingFileSystem.h"
#include "shell/AppNotifications.h"
#include "status/RunErrorsView.h"
#include "support/EditorStandIn.h"
#include "support/Screenshot.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QTableWidget>
#include <QEnterEvent>
#include <QMenu>
#include <QSignalSpy>

using namespace larkfold;
using namespace larkfold::test;
namespace fs = std::filesystem;

namespace {

// Shows the "Show Details…" window; its list when that holds one row, else null.
QTableWidget* shownWithOneRow(RunErrorsView& details)
{
    // Sized and shown before the table is read, so the column widths are real; the wrapping check
    // relies on the advice column being narrower than the advice.
    details.resize(680, 360);
    details.show();
    QCoreApplication::processEvents();
    // Null for zero rows or for several rows as well as for a missing table, so a caller's
    // ASSERT_NE covers all three cases.
    auto* list = details.findChild<QTableWidget*>(QStringLiteral("runErrorsList"));
    return list && list->rowCount() == 1 ? list : nullptr;
}

// Adds to PopoverHarness a settled one-pair setup and two lookups by object name.
class BackupPairRowTest : public PopoverHarness {
protected:
    // One pair over real folders, backed up once and settled.
    BackupPair storeDocs()
    {
        c.tree.write("docs/a.txt", "hello");
        const BackupPair pair = c.storePair(QStringLiteral("Docs"), c.tree.path("docs"), folder("dest"));
        // start launches the manager and settle waits out its first backup, so the row shows a
        // finished status, not one in progress.
        start();
        settle();
        return pair;
    }

    // Whether a part counts as shown is decided by part: a widget it does not return counts as
    // absent.
    bool visible(BackupPairRow& pairRow, const char* name) { return part(pairRow, name) != nullptr; }

    QString toolTip(BackupPairRow& pairRow, const char* name)
    {
        QWidget* widget = part(pairRow, name);
        // A missing part gives an empty tooltip, so a check against real text then fails.
        return widget ? widget->toolTip() : QString();
    }
};

} // namespace

TEST_F(BackupPairRowTest, EveryStatusWithItsTextDotAndControls)
{
    const BackupPair docs = storeDocs();
    // Five minutes before the fixture's clock, which the completed and idle rows show as "5m ago".
    changePair(docs.id, [&](BackupPair& pair) { pair.lastBackupAt = now.addSecs(-300); });
    // Motion on, so the rows for activity pulse; in the fixture's reduced-motion view, a queued
    // row does not pulse.
    view(/*reduceMotion=*/false);
    BackupPairRow& pairRow = row(docs.id);

    // Each case holds the status forced onto the engine, the row's expected text, whether the
    // relink button and the progress bar are present, and whether the dot pulses.
    const struct {
        BackupStatus status;
        const char* text;
        bool relink;
        bool progress;
        bool pulsing;
    } cases[] = {
        {BackupStatus::syncing(0.427, QStringLiteral("Tax/2024.pdf")), "↑ 42%", false, true, true},
        {BackupStatus::completed(1, 0.5), "✓ 5m ago", false, false, false},
        {BackupStatus::error(BackupError::diskSpaceLow(1, 2)), "⚠ Error", true, false, false},
        {BackupStatus::idle(), "✓ 5m ago", false, false, false},
        {BackupStatus::scanning(), "Scanning…", false, false, true},
        {BackupStatus::destinationUnreachable(), "Not connected", true, false, false},
        {BackupStatus::paused(), "Paused", false, false, false},
        {BackupStatus::queued(), "Queued", false, false, true},
    };
    // The figure is cut, not rounded: 0.427 shows 42%, and 0.999 further down shows 99%, not 100%.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        show(docs.id, c.status);
        EXPECT_EQ(pairRow.statusText(), QString::fromUtf8(c.text));
        EXPECT_EQ(visible(pairRow, "relinkButton"), c.relink);
        EXPECT_EQ(visible(pairRow, "progressBar"), c.progress);
        EXPECT_EQ(pairRow.isPulsing(), c.pulsing);
        // The accessible name is the pair name, a comma, then the status text; only the rows that
        // offer relink, the error and the unreachable drive, describe themselves as clickable.
        EXPECT_EQ(pairRow.accessibleName(), QStringLiteral("Docs, ") + QString::fromUtf8(c.text));
        EXPECT_EQ(pairRow.accessibleDescription(), c.relink ? QStringLiteral("Click for details") : QString());
    }

    // The progress and the file being copied follow the engine.
    show(docs.id, BackupStatus::syncing(0.999, QStringLiteral("Tax/2025.pdf")));
    EXPECT_EQ(pairRow.statusText(), QStringLiteral("↑ 99%"));
    // The status text's tooltip names the file being copied and changes with each report.
    EXPECT_EQ(toolTip(pairRow, "statusText"), QStringLiteral("Tax/2025.pdf"));
}

// A file an editor holds: the row says so in amber, with the whole sentence in its tooltip, as
// the tray's tooltip does, until a backup has taken the file after the editor quit.
TEST_F(BackupPairRowTest, FilesAnEditorHoldsShowAsWaitingUntilTheyAreBackedUp)
{
    // The engine rechecks held files every 20 ms, so the release is noticed soon after the editor
    // quits.
    c.environment.engine.editorReleaseInterval = std::chrono::milliseconds(20);
    c.tree.write("Music/take1.aup3", "project");
    c.tree.write("Music/notes.txt", "notes");
    // A process named audacity keeps the project file open.
    EditorStandIn audacity("audacity", {c.tree.path("Music/take1.aup3")});
    ASSERT_TRUE(audacity.isHolding());
    const BackupPair music = c.storePair(QStringLiteral("Music"), c.tree.path("Music"), folder("dest"));
    start();
    settle();
    BackupPairRow& pairRow = row(music.id);
    // The row is read once the engine has gone idle with the file still held.
    ASSERT_TRUE(spinUntil([&] { return engine(music.id).status().is<BackupStatus::Idle>(); }, timeLimit(20'000)));
    QCoreApplication::processEvents();

    EXPECT_EQ(pairRow.statusText(), QStringLiteral("◷ Waiting for Audacity"));
    EXPECT_EQ(toolTip(pairRow, "statusText"), QStringLiteral("1 file waits until you close Audacity."));
    // Amber, and the manager's summary uses the same sentence without its final period.
    EXPECT_EQ(part<ToneLabel>(pairRow, "statusText")->tone(), Tone::amber);
    EXPECT_EQ(c.manager().statusSummary(), QStringLiteral("1 file waits until you close Audacity"));
    saveScreenshot(view(), QStringLiteral("popover-row-waiting-for-editor"));
    {
        ScopedPalette dark(darkPalette());
        saveScreenshot(view(), QStringLiteral("popover-row-waiting-for-editor-dark"));
    }

    audacity.quit();
    // After the editor quits, this waits until no file is held and the status is good again,
    // allowing up to a minute for the later copy.
    ASSERT_TRUE(spinUntil(
        [&] {
            const BackupStatus& status = engine(music.id).status();
            return engine(music.id).filesWaitingForEditors().empty()
                && (status.is<BackupStatus::Completed>() || status.is<BackupStatus::Idle>());
        },
        timeLimit(60'000)));
    QCoreApplication::processEvents();
    EXPECT_TRUE(pairRow.statusText().startsWith(QStringLiteral("✓"))) << pairRow.statusText().toStdString();
    EXPECT_FALSE(c.manager().statusSummary().contains(QStringLiteral("close")));
    // The project file reached the backup once the editor let it go.
    EXPECT_TRUE(fs::exists(c.tree.path("dest/Larkfold/Music/take1.aup3")));
}

// "Reconnecting…" only while the reconnector looks for the destination; once it is found the pair
// backs up and shows its last backup again.
TEST_F(BackupPairRowTest, ReconnectingOnlyWhileAnAttemptLooksForTheDestination)
{
    // The destination folder Drive does not exist yet, so the pair starts as Not connected.
    c.tree.write("docs/a.txt", "hello");
    const fs::path drive = c.tree.path("Drive");
    const BackupPair docs = c.storePair(QStringLiteral("Docs"), c.tree.path("docs"), drive);
    start();
    BackupPairRow& pairRow = row(docs.id);
    ASSERT_TRUE(spinUntil([&] { return engine(docs.id).status().is<BackupStatus::DestinationUnreachable>(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(pairRow.statusText(), QStringLiteral("Not connected"));

    // The wake makes an attempt pending, and the row shows "Reconnecting…" without any event
    // processing in between.
    c.wake.simulateWake();
    EXPECT_EQ(pairRow.statusText(), QStringLiteral("Reconnecting…"));
    // Two seconds on, the attempt runs, finds no folder, and the row goes back to "Not connected".
    c.advanceClock(std::chrono::seconds(2));
    EXPECT_TRUE(spinUntil([&] { return pairRow.statusText() == QStringLiteral("Not connected"); }, timeLimit(20'000)))
        << "the attempt found nothing";

    // With the folder made, the next attempt finds the destination, the pair backs up, and the row
    // shows its new last backup as "Just now".
    fs::create_directories(drive);
    c.wake.simulateWake();
    EXPECT_EQ(pairRow.statusText(), QStringLiteral("Reconnecting…"));
    c.advanceClock(std::chrono::seconds(2));
    ASSERT_TRUE(c.waitForEvents(docs.id, BackupEvent::EventType::backup, 1, timeLimit(20'000)));
    settle();
    EXPECT_EQ(pairRow.statusText(), QStringLiteral("✓ Just now"));
}

// While copying, the figure and the bar show one value, also while the bar moves on to a new one.
TEST_F(BackupPairRowTest, TheFigureIsWhatTheBarDraws)
{
    const BackupPair docs = storeDocs();
    view(/*reduceMotion=*/false);
    BackupPairRow& pairRow = row(docs.id);
    show(docs.id, BackupStatus::syncing(0.76, QStringLiteral("film.mov")));
    // With motion on, the bar animates between values. Here the run goes idle between two runs,
    // and then a new run reports 0.31. The bar jumps straight to 0.31 instead of sliding down from
    // 0.76.
    show(docs.id, BackupStatus::idle());
    // A new run's bar starts where the run is, not at the last run's value.
    show(docs.id, BackupStatus::syncing(0.31, QStringLiteral("a.mov")));
    EXPECT_EQ(pairRow.statusText(), QStringLiteral("↑ 31%"));
    EXPECT_DOUBLE_EQ(pairRow.shownProgress(), 0.31);

    // Reports come faster than the bar moves; whatever it draws, the figure says.
    for (int percent = 35; percent <= 90; percent += 5) {
        // Twelve reports, 35% to 90% in steps of 5, each read three times about 10 ms apart while
        // the bar is still moving. Each time, the figure must be progressPercent of the drawn
        // value, not of the reported one.
        engine(docs.id).setStatus(BackupStatus::syncing(percent / 100.0, QStringLiteral("a.mov")));
        for (int turn = 0; turn < 3; ++turn) {
            spinFor(10); // the bar's animation runs on Qt's real-time clock: look at it while it moves
            EXPECT_EQ(pairRow.statusText(), QStringLiteral("↑ %1%").arg(progressPercent(pairRow.shownProgress())));
        }
    }
    // When the animation ends, the drawn value equals the last report, 0.9.
    EXPECT_TRUE(spinUntil([&] { return pairRow.shownProgress() == 0.9; }, timeLimit(10'000))) << "the bar catches up";
    EXPECT_EQ(pairRow.statusText(), QStringLiteral("↑ 90%"));
}

// The destination text is an arrow and the destination's last folder name, with the full path as
// its tooltip; a name too long for the row is cut in the middle, keeping its first and last words.
TEST_F(BackupPairRowTest, NameAndDestinationLine)
{
    c.tree.write("docs/a.txt", "x");
    const BackupPair docs = c.storePair(QStringLiteral("Documents of the household, bank letters and tax returns"),
                                        c.tree.path("docs"), folder("Backup Drive/Larkfold Backups"));
    start();
    settle();
    BackupPairRow& pairRow = row(docs.id);
    auto* destination = part<ElidedText>(pairRow, "destinationText");
    ASSERT_NE(destination, nullptr);
    EXPECT_EQ(destination->text(), QStringLiteral("→ Larkfold Backups"));
    EXPECT_EQ(destination->toolTip(), QString::fromStdString(docs.destinationURL.string()));
    auto* name = part<ElidedText>(pairRow, "pairName");
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->shownText().contains(QStringLiteral("…"))) << "cut in the middle to fit";
    EXPECT_TRUE(name->shownText().startsWith(QStringLiteral("Documents")));
    EXPECT_TRUE(name->shownText().endsWith(QStringLiteral("returns")));
}

// The limit is one gibibyte, 1,073,741,824 bytes: exactly that shows no icon, and one byte less
// shows it.
TEST_F(BackupPairRowTest, FreeSpaceIconBelowOneGibibyteAsTheEngineMeasuredIt)
{
    const BackupPair docs = storeDocs();
    BackupPairRow& pairRow = row(docs.id);
    EXPECT_FALSE(visible(pairRow, "freeSpaceIcon")) << "nothing measured";

    for (const std::int64_t available : {std::int64_t{1'073'741'824}, std::int64_t{1'073'741'823}}) {
        SCOPED_TRACE(available);
        // The fake volume covers the whole temp tree, so it answers for the destination too, with
        // 4,000,000,000 bytes in total.
        c.volumes.setVolume({c.tree.root(), platform::VolumeSpace{4'000'000'000, std::uint64_t(available)}, 1});
        // Free space is measured during a backup run, so one is started and awaited for each
        // value.
        c.manager().backupPairNow(docs.id);
        ASSERT_TRUE(spinUntil([&] { return engine(docs.id).destinationFreeSpace() == available; }, timeLimit(20'000)));
        QCoreApplication::processEvents();
        const bool low = available < 1'073'741'824;
        EXPECT_EQ(visible(pairRow, "freeSpaceIcon"), low);
        if (low) {
            // The tooltip counts in decimal gigabytes: 1,073,741,823 / 1,000,000,000 is about
            // 1.07.
            EXPECT_EQ(toolTip(pairRow, "freeSpaceIcon"), QStringLiteral("1.07 GB free on destination"));
        }
    }
}

TEST_F(BackupPairRowTest, OffsiteAndRedundancyIcons)
{
    const BackupPair docs = storeDocs();
    BackupPairRow& pairRow = row(docs.id);
    // One destination only: one backup.
    ASSERT_EQ(c.manager().copyRedundancy().at(docs.id), CopyRedundancy::singleBackup());
    // Redundancy is read from a map keyed by pair id; with only its destination, the pair counts
    // as a single backup, shown by an amber icon and no cloud.
    EXPECT_FALSE(visible(pairRow, "offsiteIcon"));
    ASSERT_TRUE(visible(pairRow, "redundancyIcon"));
    auto* redundancy = part<SymbolView>(pairRow, "redundancyIcon");
    EXPECT_EQ(redundancy->name(), QStringLiteral("exclamationmark.circle"));
    EXPECT_EQ(redundancy->tone(), Tone::amber);
    // The icon's accessible name is its tooltip text.
    EXPECT_EQ(redundancy->accessibleName(), redundancy->toolTip());
    EXPECT_TRUE(redundancy->toolTip().startsWith(QStringLiteral("There's just one backup of this folder.")));

    // An offsite folder makes a second copy: the warning goes and the cloud shows.
    changePair(docs.id, [&](BackupPair& pair) { pair.offsiteURL = folder("Dropbox/Offsite"); });
    // The icons follow the manager's recomputed redundancy, so it is recomputed after each change
    // to the pair or its folders.
    c.manager().recomputeCopyRedundancy();
    QCoreApplication::processEvents();
    EXPECT_FALSE(visible(pairRow, "redundancyIcon"));
    // The offsite tooltip names the offsite folder's last component and, before any sync, says the
    // first one is coming.
    EXPECT_EQ(toolTip(pairRow, "offsiteIcon"), QStringLiteral("Offsite copy in Offsite — first sync coming soon"));
    // Two days, 172,800 seconds, before the fixture's clock shows as "2d ago"; the tooltip follows
    // without a recompute.
    changePair(docs.id, [&](BackupPair& pair) { pair.lastOffsiteAt = now.addSecs(-2 * 86400); });
    EXPECT_EQ(toolTip(pairRow, "offsiteIcon"), QStringLiteral("Offsite copy in Offsite — last synced 2d ago"));

    // The source is gone from a disk that is there: the backup is the only copy.
    changePair(docs.id, [&](BackupPair& pair) { pair.offsiteURL.reset(); });
    // With no offsite copy and the source deleted while its disk is present, the backup holds the
    // only copy and the icon turns red.
    fs::remove_all(c.tree.path("docs"));
    c.manager().recomputeCopyRedundancy();
    QCoreApplication::processEvents();
    EXPECT_EQ(part<SymbolView>(pairRow, "redundancyIcon")->tone(), Tone::red);
    EXPECT_TRUE(toolTip(pairRow, "redundancyIcon").startsWith(QStringLiteral("This is the only copy of these files.")));
}

// A source the system does not let the program watch is backed up on the schedule; the row says so.
TEST_F(BackupPairRowTest, AWatchWarningWhenChangesAreNotAllWatched)
{
    // A file-event source whose start returns a message, which the engine takes to mean the source
    // can't be watched; stop has nothing to undo.
    class FailingFileEvents final : public platform::FileEvents {
    public:
        std::optional<QString> start(const fs::path&, BatchHandler) override { return QStringLiteral("no watch"); }
        void stop() override {}
    };
    c.environment.engine.fileEvents = [] { return std::make_unique<FailingFileEvents>(); };
    const BackupPair docs = storeDocs();
    BackupPairRow& pairRow = row(docs.id);

    // The warning is amber, and its tooltip, which is also its accessible name, says the schedule
    // takes over.
    ASSERT_TRUE(visible(pairRow, "watchIcon"));
    auto* icon = part<SymbolView>(pairRow, "watchIcon");
    EXPECT_EQ(icon->tone(), Tone::amber);
    EXPECT_EQ(icon->toolTip(), QStringLiteral("Changes here can't be watched, so they're backed up on the schedule."));
    EXPECT_EQ(icon->accessibleName(), icon->toolTip());
    saveScreenshot(view(), QStringLiteral("popover-watch-warning"));
}

TEST_F(BackupPairRowTest, AClickUnfoldsTheProblemAndItFoldsWhenTheProblemGoes)
{
    const BackupPair docs = storeDocs();
    BackupPairRow& pairRow = row(docs.id);
    // While the status is good, a click unfolds nothing.
    click(&pairRow);
    EXPECT_FALSE(pairRow.isErrorDetailShown()) << "nothing to unfold while all is well";

    show(docs.id, BackupStatus::error(BackupError::partialFailure(3, 120)));
    click(&pairRow);
    ASSERT_TRUE(pairRow.isErrorDetailShown());
    auto* description = part<QLabel>(pairRow, "errorDescription");
    auto* suggestion = part<QLabel>(pairRow, "errorSuggestion");
    ASSERT_NE(description, nullptr);
    ASSERT_NE(suggestion, nullptr);
    // A fresh error with the same figures supplies the texts to compare, so the row must show the
    // error's own description and suggestion unchanged.
    const BackupError error = BackupError::partialFailure(3, 120);
    EXPECT_EQ(description->text(), error.errorDescription());
    EXPECT_EQ(suggestion->text(), error.recoverySuggestion());
    // A second click folds the detail again.
    click(&pairRow);
    EXPECT_FALSE(pairRow.isErrorDetailShown());

    // A drive that is away: its details say the destination was not found.
    show(docs.id, BackupStatus::destinationUnreachable());
    // An unreachable drive carries no error value of its own; the row describes it as the
    // destinationNotFound error for the pair's destination.
    click(&pairRow);
    ASSERT_TRUE(pairRow.isErrorDetailShown());
    EXPECT_EQ(part<QLabel>(pairRow, "errorDescription")->text(),
              BackupError::destinationNotFound(docs.destinationURL).errorDescription());

    // A good status folds the detail by itself and removes its widget, so part finds nothing.
    show(docs.id, BackupStatus::syncing(0.1, {}));
    EXPECT_FALSE(pairRow.isErrorDetailShown());
    EXPECT_EQ(part(pairRow, "errorDetail"), nullptr);
}

TEST_F(BackupPairRowTest, HoverAndUnfoldingAnimateUnlessMotionIsReduced)
{
    const BackupPair docs = storeDocs();
    {
        // The fixture's own view uses reduced motion: hover is full at once and a queued row does
        // not pulse.
        BackupPairRow& pairRow = row(docs.id);
        hover(pairRow, true);
        EXPECT_EQ(pairRow.hoverAmount(), 1.0) << "at once";
        show(docs.id, BackupStatus::queued());
        EXPECT_FALSE(pairRow.isPulsing()) << "no ring";
    }
    // A second popover over the same manager with motion on, built from an environment made in
    // place; its prompts forward to the fixture's prompts and its clock is the fixture's now.
    PopoverView moving(c.manager(), {}, [&] {
        PopoverView::Environment environment;
        environment.prompts = std::make_unique<ForwardingPairActionPrompts>(prompts);
        environment.now = [this] { return now; };
        environment.reduceMotion = false;
        return environment;
    }());
    moving.resize(kWidthPixels, kHeightPixels);
    moving.show();
    QCoreApplication::processEvents();
    BackupPairRow& pairRow = *moving.row(docs.id);
    EXPECT_TRUE(pairRow.isPulsing());
    hover(pairRow, true);
    // Just after hovering starts, the amount is partway; it then reaches 1, and after leaving it
    // falls to 0.
    EXPECT_LT(pairRow.hoverAmount(), 1.0) << "fading in";
    EXPECT_TRUE(spinUntil([&] { return pairRow.hoverAmount() == 1.0; }, timeLimit(10'000)));
    hover(pairRow, false);
    EXPECT_TRUE(spinUntil([&] { return pairRow.hoverAmount() == 0.0; }, timeLimit(10'000)));

    show(docs.id, BackupStatus::error(BackupError::timedOut()));
    // Unfolded directly instead of by click. While the detail fades in, it carries a graphics
    // effect, and the effect is removed when the fade ends, leaving the detail visible.
    pairRow.toggleErrorDetail();
    QWidget* detail = pairRow.findChild<QWidget*>(QStringLiteral("errorDetail"));
    ASSERT_NE(detail, nullptr);
    EXPECT_NE(detail->graphicsEffect(), nullptr) << "fading in";
    EXPECT_TRUE(spinUntil([&] { return detail->graphicsEffect() == nullptr; }, timeLimit(10'000)));
    EXPECT_TRUE(detail->isVisible());
}

TEST_F(BackupPairRowTest, TheMenuFollowsThePair)
{
    const BackupPair docs = storeDocs();
    QMenu* menu = row(docs.id).contextMenu();
    std::vector<QString> labels;
    // Separators are recorded as "-" so the expected list also states the menu's grouping.
    for (QAction* action : menu->actions())
        labels.push_back(action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(labels, (std::vector<QString>{QStringLiteral("Back Up Now"), QStringLiteral("Pause"), QStringLiteral("-"),
                                            QStringLiteral("Change Destination…"),
                                            QStringLiteral("Reveal in File Manager"), QStringLiteral("Restore Files…"),
                                            QStringLiteral("Redo Smart Setup…"), QStringLiteral("-"),
                                            QStringLiteral("Remove This Backup…")}));
    EXPECT_TRUE(menu->actions().at(0)->isEnabled());
    // Popped up at a point inside the row only for its screenshot, then hidden.
    menu->popup(row(docs.id).mapToGlobal(QPoint(40, 20)));
    QCoreApplication::processEvents();
    saveScreenshot(*menu, QStringLiteral("popover-row-menu"));
    menu->hide();

    // A disabled pair's menu is rebuilt: Back Up Now is turned off and Pause becomes Resume.
    changePair(docs.id, [](BackupPair& pair) { pair.isEnabled = false; });
    menu = row(docs.id).contextMenu();
    EXPECT_FALSE(menu->actions().at(0)->isEnabled()) << "a paused pair is not backed up now";
    EXPECT_EQ(menu->actions().at(1)->text(), QStringLiteral("Resume"));
}

TEST_F(BackupPairRowTest, RelinkChoosesANewDestination)
{
    c.tree.write("docs/a.txt", "hello");
    // The destination Away/Backups does not exist, so the row offers relink.
    const BackupPair docs = c.storePair(QStringLiteral("Docs"), c.tree.path("docs"), c.tree.path("Away/Backups"));
    start();
    settle();
    PopoverView& popover = view();
    BackupPairRow& pairRow = row(docs.id);
    ASSERT_TRUE(pairRow.status().is<BackupStatus::DestinationUnreachable>());
    QSignalSpy closing(&popover, &PopoverView::closeRequested);
    const fs::path replacement = folder("New Drive");
    // The prompts fake answers the next folder panel with this folder.
    prompts.folderAnswers.push_back({replacement});

    QWidget* relink = part(pairRow, "relinkButton");
    ASSERT_NE(relink, nullptr);
    QTest::mouseClick(relink, Qt::LeftButton, {}, relink->rect().center());
    // The click closes the popover at once, but the folder panel only opens after control returns
    // to the event loop.
    EXPECT_EQ(closing.count(), 1) << "the popover closes first";
    EXPECT_TRUE(prompts.panels.empty()) << "the panel opens once the click has ended";
    ASSERT_TRUE(spinUntil([&] { return !prompts.panels.empty(); }));
    EXPECT_EQ(prompts.panels.front().prompt, QStringLiteral("Choose Destination"));
    EXPECT_EQ(prompts.panels.front().message, QStringLiteral("Choose where \"Docs\" should be backed up to"));
    // The chosen folder becomes the stored destination together with a bookmark, and a backup runs
    // into it.
    ASSERT_TRUE(spinUntil([&] { return c.storedPair(docs.id).destinationURL == replacement; }));
    EXPECT_TRUE(c.storedPair(docs.id).destinationBookmark.has_value());
    EXPECT_TRUE(c.waitForEvents(docs.id, BackupEvent::EventType::backup, 1));
    settle();
    EXPECT_FALSE(row(docs.id).status().is<BackupStatus::DestinationUnreachable>());
    EXPECT_EQ(part<ElidedText>(row(docs.id), "destinationText")->text(), QStringLiteral("→ New Drive"));
}

TEST_F(BackupPairRowTest, HeldDeletionsKeepTheirOwnWordsUntilTheUserRestoresOrConfirms)
{
    // Twenty files are backed up, then eighteen of them (f2 to f19) are deleted at once, and the
    // engine holds those deletions back.
    for (int i = 0; i < 20; ++i)
        c.tree.write("Work/f" + std::to_string(i) + ".txt", "x");
    const BackupPair work = c.storePair(QStringLiteral("Work"), c.tree.path("Work"), folder("dest"));
    start();
    settle();
    BackupPairRow& pairRow = row(work.id);
    for (int i = 2; i < 20; ++i)
        fs::remove(c.tree.path("Work/f" + std::to_string(i) + ".txt"));
    c.manager().backupPairNow(work.id);
    const auto holding = [&] {
        const auto* error = engine(work.id).status().as<BackupStatus::Error>();
        return error && error->error.is<BackupError::DeletionHeld>();
    };
    ASSERT_TRUE(spinUntil(holding, timeLimit(20'000)));
    settle();
    EXPECT_TRUE(holding()) << "no return to a good status while the files wait for an answer";
    // The row says "Many deleted" and offers no relink.
    EXPECT_EQ(pairRow.statusText(), QStringLiteral("⚠ Many deleted"));
    EXPECT_FALSE(visible(pairRow, "relinkButton"));

    click(&pairRow);
    ASSERT_TRUE(pairRow.isErrorDetailShown());
    EXPECT_EQ(part<QLabel>(pairRow, "errorDescription")->text(),
              QStringLiteral("18 files disappeared from Work at once, so Larkfold kept their backups where they are."));
    EXPECT_FALSE(visible(pairRow, "showDetailsButton")) << "no file failed";
    saveScreenshot(view(), QStringLiteral("popover-row-deletions-held"));
    {
        ScopedPalette dark(darkPalette());
        saveScreenshot(view(), QStringLiteral("popover-row-deletions-held-dark"));
    }

    // Restore them: the restore window is asked for with exactly those files.
    std::vector<std::string> ticked;
    // The restore request is emitted during the click, so the connection is only needed for that
    // call and is cut right after it.
    const auto connection = QObject::connect(&AppNotifications::instance(), &AppNotifications::showRestoreRequested,
                                             [&](const QUuid& id, const std::vector<std::string>& tick) {
                                                 EXPECT_EQ(id, work.id);
                                                 ticked = tick;
                                             });
    click(part(pairRow, "restoreHeldButton"));
    QObject::disconnect(connection);
    // Both lists are sorted, so the order of the held files does not matter to the comparison.
    std::sort(ticked.begin(), ticked.end());
    std::vector<std::string> expected;
    for (int i = 2; i < 20; ++i)
        expected.push_back("f" + std::to_string(i) + ".txt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ticked, expected);

    // One of them came back; the others the user confirms gone: only those move, once asked.
    c.tree.write("Work/f3.txt", "back");
    // The confirmation prompt will be answered yes.
    prompts.confirmAnswers.push_back(true);
    click(part(pairRow, "confirmDeletionButton"));
    ASSERT_EQ(prompts.confirmations.size(), 1u);
    EXPECT_EQ(prompts.confirmations[0].confirmButton, QStringLiteral("Confirm Deletion"));
    // After confirming, the hold ends and the list of held deletions empties.
    ASSERT_TRUE(spinUntil([&] { return !holding() && engine(work.id).heldDeletions().empty(); }, timeLimit(30'000)));
    settle();
    const fs::path backup = c.tree.path("dest/Larkfold/Work");
    // f3 came back and is in the backup again, f4 is gone from it, and f0 was never deleted.
    ASSERT_TRUE(spinUntil([&] { return fs::exists(backup / "f3.txt") && !fs::exists(backup / "f4.txt"); }, timeLimit(20'000)));
    EXPECT_TRUE(fs::exists(backup / "f0.txt"));
    std::size_t trashed = 0;
    // Counts regular files in the destination's trash, skipping names that start with a dot: 18
    // held minus the returned f3 leaves 17 moved there.
    for (const auto& entry : fs::recursive_directory_iterator(c.tree.path("dest/.Larkfold-Trash")))
        trashed += entry.is_regular_file() && !entry.path().filename().string().starts_with('.');
    EXPECT_EQ(trashed, 17u);
    EXPECT_FALSE(pairRow.isErrorDetailShown());
}

TEST_F(BackupPairRowTest, ShowDetailsListsWhatFailedWithTheSystemsWords)
{
    c.tree.write("docs/a.txt", "hello");
    // The destination /etc is refused as a protected system folder, so the run fails while
    // checking the folders.
    const BackupPair docs = c.storePair(QStringLiteral("Docs"), c.tree.path("docs"), "/etc");
    start();
    ASSERT_TRUE(spinUntil([&] { return engine(docs.id).status().is<BackupStatus::Error>(); }, timeLimit(20'000)));
    settle();
    BackupPairRow& pairRow = row(docs.id);
    click(&pairRow);
    ASSERT_TRUE(pairRow.isErrorDetailShown());
    EXPECT_EQ(part<QLabel>(pairRow, "errorSuggestion")->text(), QStringLiteral("Show Details… says where and why."));
    // The button only asks for the details window, passing the pair's id as the signal's first
    // argument.
    QSignalSpy asked(&AppNotifications::instance(), &AppNotifications::showRunErrorsRequested);
    click(part(pairRow, "showDetailsButton"));
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked.at(0).at(0).toUuid(), docs.id);

    // The details window is built here directly from the pair's name and engine.
    RunErrorsView details(docs.name, &engine(docs.id));
    QTableWidget* list = shownWithOneRow(details);
    ASSERT_NE(list, nullptr);
    // Column 1 holds the step that failed and column 2 the advice.
    EXPECT_EQ(list->item(0, 1)->text(), QStringLiteral("Checking the folders"));
    EXPECT_EQ(list->item(0, 2)->text(),
              QStringLiteral("Destination is a protected system folder. Choose a different destination."));
    // The advice is longer than its column is wide: it wraps, and its row is tall enough for all
    // of it, not cut short with the rest in a tooltip.
    const QFontMetrics metrics = list->fontMetrics();
    // First this makes sure the advice really is wider than its column, then that its row is at
    // least two lines tall.
    ASSERT_GT(metrics.horizontalAdvance(list->item(0, 2)->text()), list->columnWidth(2));
    EXPECT_GE(list->visualItemRect(list->item(0, 2)).height(), 2 * metrics.lineSpacing());
    EXPECT_EQ(details.findChild<QLabel*>(QStringLiteral("runErrorsHeading"))->text(),
              QStringLiteral("1 problem in the last backup of Docs"));
    // Copying puts the model's own clipboard text on the clipboard.
    click(details.findChild<QPushButton*>(QStringLiteral("copyRunErrorsButton")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), details.model().clipboardText());
    saveScreenshot(details, QStringLiteral("run-errors"));
    ScopedPalette dark(darkPalette());
    saveScreenshot(details, QStringLiteral("run-errors-dark"));
}

// A file deep in the source that cannot be read: the pair row names it and offers nothing another
// destination would mend, and its row in the details keeps the file's name in sight.
TEST_F(BackupPairRowTest, AFileThatFailedKeepsItsNameInSightAndOffersNoRelink)
{
    const std::string deep = "Taxes/2024/Receipts from the accountant/Scanned in March/Originals/locked.pdf";
    c.tree.write("docs/" + deep, "numbers");
    // Every read fails with EACCES, so the deep file can't be copied.
    platform::FaultInjectingFileSystem faults;
    faults.failAlways(platform::FileOperation::read, EACCES);
    c.environment.engine.fileSystem = &faults;
    const BackupPair docs = c.storePair(QStringLiteral("Docs"), c.tree.path("docs"), c.tree.mkdir("dest"));
    start();
    ASSERT_TRUE(spinUntil([&] { return engine(docs.id).status().is<BackupStatus::Error>(); }, timeLimit(20'000)));
    settle();
    BackupPairRow& pairRow = row(docs.id);
    // No relink for a failed file.
    EXPECT_FALSE(visible(pairRow, "relinkButton"));
    // The unfolded row names the file, as the notification does.
    click(&pairRow);
    ASSERT_TRUE(pairRow.isErrorDetailShown());
    // The description names the file by its last component only.
    EXPECT_EQ(part<QLabel>(pairRow, "errorDescription")->text(), QStringLiteral("“locked.pdf” couldn't be backed up."));
    saveScreenshot(view(), QStringLiteral("popover-row-file-failed"));
    {
        ScopedPalette dark(darkPalette());
        saveScreenshot(view(), QStringLiteral("popover-row-file-failed-dark"));
    }

    RunErrorsView details(docs.name, &engine(docs.id));
    QTableWidget* list = shownWithOneRow(details);
    ASSERT_NE(list, nullptr);
    const QString path = QString::fromStdString(c.tree.path("docs/" + deep).native());
    // In the details, column 0 keeps the full native path in its tooltip.
    EXPECT_EQ(list->item(0, 0)->toolTip(), path);
    saveScreenshot(details, QStringLiteral("run-errors-long-path"));
}
