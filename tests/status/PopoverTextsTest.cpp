/*
 * Checks the popover's text and tone functions against a fixed instant, so no result depends on
 * the wall clock. The functions under test take plain values (a status, a pair record, an age
 * measured to `kNow`) and return a string, a tone, an optional or a list. Most tests are therefore
 * tables of cases run in a loop, with SCOPED_TRACE naming the failing row. The tables cover
 * relative ages, the last-backup line, status labels and tones, editor waits, problem texts and
 * actions, the offsite line, the free-space and redundancy warnings, and the footer's pause
 * button.
 */
#include "status/PopoverTexts.h"

#include "support/PairRecord.h"

#include <gtest/gtest.h>

using namespace larkfold;

namespace {

// A fixed instant that every age below is counted against; it is passed in as the current time
// rather than read from a clock.
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);

// The time `seconds` before kNow; a negative count gives a time after kNow, as a clock set back
// would.
QDateTime ago(qint64 seconds)
{
    return kNow.addSecs(-seconds);
}

// A record with a fixed name and folders that varies only in its last backup time; nullopt stands
// for a pair never backed up.
BackupPair pair(std::optional<QDateTime> lastBackupAt = std::nullopt)
{
    BackupPair record = test::pairRecord(QStringLiteral("Photos"), "/home/sam/Photos", "/media/sam/Drive");
    record.lastBackupAt = lastBackupAt;
    return record;
}

} // namespace

TEST(PopoverTexts, RelativeAgeAtEveryBoundary)
{
    // Each case is an age in seconds and the text it must read as. Units floor rather than round:
    // 90 s is still 1m, 3599 s is 59m, 86399 s is 23h and two days plus 5 s is 2d. An age of zero
    // or less reads Just now, so a time an hour ahead of kNow does too.
    const struct {
        qint64 seconds;
        const char* text;
    } cases[] = {
        {-3600, "Just now"}, {0, "Just now"},     {59, "Just now"},     {60, "1m ago"},   {90, "1m ago"},
        {3599, "59m ago"},   {3600, "1h ago"},    {86399, "23h ago"},   {86400, "1d ago"}, {2 * 86400 + 5, "2d ago"},
        {400 * 86400, "400d ago"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(relativeTimeText(ago(c.seconds), kNow), QString::fromUtf8(c.text));
    }
}

TEST(PopoverTexts, LastBackupLineTakesTheNewestOfAllPairs)
{
    // No pairs at all, and pairs that have never backed up, both give no line rather than an empty
    // string.
    EXPECT_EQ(lastBackupText({}, kNow), std::nullopt);
    EXPECT_EQ(lastBackupText({pair(), pair()}, kNow), std::nullopt) << "never backed up";

    // The newest of 7200 s, 120 s and none is the paused pair's 120 s, which reads 2m; isEnabled
    // does not filter the pairs.
    BackupPair paused = pair(ago(120));
    paused.isEnabled = false;
    EXPECT_EQ(lastBackupText({pair(ago(7200)), paused, pair()}, kNow), QStringLiteral("Last backup: 2m ago"))
        << "a paused pair's backup counts too";
    // A backup time 30 s in the future is clamped to Just now instead of showing a negative age.
    EXPECT_EQ(lastBackupText({pair(ago(-30))}, kNow), QStringLiteral("Last backup: Just now")) << "clock moved back";
}

TEST(PopoverTexts, StatusLabelOfEveryStatus)
{
    const std::optional<QDateTime> fiveMinutesAgo = ago(300);
    const std::optional<QDateTime> never;
    // Each case gives a status with a last backup time, the label it must produce, and the tones
    // of its dot and of its text. Percentages floor: 0.427 gives 42% and 0.999 gives 99%. Yet 0.29
    // must give 29%, although 0.29 times 100 in binary floating point falls just short of 29, so a
    // plain truncation of that product would read 28%. Idle and completed show the age when there
    // is one, and Up to date or Done when there is none.
    const struct {
        BackupStatus status;
        std::optional<QDateTime> lastBackupAt;
        const char* text;
        Tone dot;
        Tone label;
    } cases[] = {
        {BackupStatus::syncing(0.427, QStringLiteral("a.mov")), never, "↑ 42%", Tone::amber, Tone::secondary},
        {BackupStatus::syncing(0.999, {}), never, "↑ 99%", Tone::amber, Tone::secondary},
        {BackupStatus::syncing(0.29, {}), never, "↑ 29%", Tone::amber, Tone::secondary},
        {BackupStatus::syncing(1.0, {}), never, "↑ 100%", Tone::amber, Tone::secondary},
        {BackupStatus::completed(3, 1.5), fiveMinutesAgo, "✓ 5m ago", Tone::green, Tone::secondary},
        {BackupStatus::completed(3, 1.5), never, "✓ Done", Tone::green, Tone::secondary},
        {BackupStatus::error(BackupError::timedOut()), fiveMinutesAgo, "⚠ Error", Tone::red, Tone::red},
        {BackupStatus::error(BackupError::deletionHeld(311, "Work", false)), fiveMinutesAgo, "⚠ Many deleted",
         Tone::amber, Tone::amber},
        {BackupStatus::error(BackupError::deletionHeld(333, "Work", true)), fiveMinutesAgo, "⚠ Folder empty",
         Tone::amber, Tone::amber},
        {BackupStatus::idle(), fiveMinutesAgo, "✓ 5m ago", Tone::green, Tone::secondary},
        {BackupStatus::idle(), never, "Up to date", Tone::green, Tone::secondary},
        {BackupStatus::scanning(), never, "Scanning…", Tone::amber, Tone::secondary},
        {BackupStatus::destinationUnreachable(), fiveMinutesAgo, "Not connected", Tone::red, Tone::amber},
        {BackupStatus::paused(), fiveMinutesAgo, "Paused", Tone::tertiary, Tone::tertiary},
        {BackupStatus::queued(), never, "Queued", Tone::amber, Tone::secondary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The last argument is false here, meaning no reconnect attempt is under way; the same
        // call with true follows below.
        EXPECT_EQ(statusLabel(c.status, c.lastBackupAt, kNow, false), QString::fromUtf8(c.text));
        // Note the unreachable destination: its dot is red but its label amber. Held deletions are
        // amber on both, unlike a plain error's red.
        EXPECT_EQ(statusDotTone(c.status), c.dot);
        EXPECT_EQ(statusTextTone(c.status), c.label);
        // Only a destination that cannot be reached speaks of reconnecting, and only while an attempt is on.
        const QString reconnecting = statusLabel(c.status, c.lastBackupAt, kNow, true);
        EXPECT_EQ(reconnecting, c.status.is<BackupStatus::DestinationUnreachable>() ? QStringLiteral("Reconnecting…")
                                                                                    : QString::fromUtf8(c.text));
    }
}

// In place of a finished status only; the sentence goes in the tooltip.
TEST(PopoverTexts, FilesWaitingForEditorsInPlaceOfAFinishedStatus)
{
    // Audacity alone holds two files. In `two`, each of two editors holds one file, which sums to
    // 2 files and names both editors joined by and.
    const EditorWaits audacity{{"Audacity", 2}};
    const EditorWaits two{{"Audacity", 1}, {"Kdenlive", 1}};
    const struct {
        BackupStatus status;
        EditorWaits waits;
        const char* label; // nullptr: the status's own
        const char* toolTip;
    } cases[] = {
        {BackupStatus::idle(), audacity, "◷ Waiting for Audacity", "2 files wait until you close Audacity."},
        {BackupStatus::completed(3, 1), two, "◷ Waiting for editors",
         "2 files wait until you close Audacity and Kdenlive."},
        {BackupStatus::idle(), {}, nullptr, nullptr},
        {BackupStatus::syncing(0.5, {}), audacity, nullptr, nullptr},
        {BackupStatus::queued(), audacity, nullptr, nullptr},
        {BackupStatus::paused(), audacity, nullptr, nullptr},
        {BackupStatus::error(BackupError::partialFailure(1, 3)), audacity, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label ? c.label : "none");
        // Only an idle or completed status gives way to the waits. An empty wait list, or a
        // syncing, queued, paused or failed status, yields nothing, and then no label or tooltip
        // is checked.
        const auto shown = editorWaitsShown(c.status, c.waits);
        ASSERT_EQ(shown.has_value(), c.label != nullptr);
        if (!shown)
            continue;
        EXPECT_EQ(shown->label, QString::fromUtf8(c.label));
        // Whenever waits are shown they are amber, whatever tone the status itself had.
        EXPECT_EQ(shown->tone, Tone::amber);
        EXPECT_EQ(shown->toolTip, QString::fromUtf8(c.toolTip));
    }
}

TEST(PopoverTexts, ProblemsAndTheirDetails)
{
    // An engine error and an unreachable destination both count as problems; none of the fine
    // statuses has a problem or an error to detail.
    EXPECT_TRUE(hasProblem(BackupStatus::error(BackupError::timedOut())));
    EXPECT_TRUE(hasProblem(BackupStatus::destinationUnreachable()));
    for (const BackupStatus& fine : {BackupStatus::idle(), BackupStatus::paused(), BackupStatus::queued(),
                                     BackupStatus::syncing(0.5, {}), BackupStatus::completed(1, 1)}) {
        EXPECT_FALSE(hasProblem(fine));
        EXPECT_EQ(problemError(fine, "/media/sam/Drive"), std::nullopt);
    }
    // An unreachable destination carries no error of its own, so one is made that names the
    // destination path passed in. A real error passes through unchanged.
    EXPECT_EQ(problemError(BackupStatus::destinationUnreachable(), "/media/sam/Drive"),
              BackupError::destinationNotFound("/media/sam/Drive"));
    EXPECT_EQ(problemError(BackupStatus::error(BackupError::timedOut()), "/media/sam/Drive"), BackupError::timedOut());
}

// Failed files are named, as the notification names them; other problems keep their words.
TEST(PopoverTexts, TheProblemNamesTheFileThatFailed)
{
    // The path holds non-ASCII bytes; the sentence must show the file's name alone, with those
    // characters intact, inside curly quotes.
    const std::filesystem::path take = "/home/sam/Music/Caf\xc3\xa9 take1.wav";
    // partialFailure takes the failed count and then the total. With 2 failed, the named file
    // leaves 1 other file; with 3 it leaves 2 other files, and the singular or plural follows that
    // remainder.
    const struct {
        BackupError error;
        std::optional<std::filesystem::path> firstFailed;
        const char* text;
    } cases[] = {
        {BackupError::partialFailure(1, 1), take, "“Café take1.wav” couldn't be backed up."},
        {BackupError::partialFailure(2, 9), take, "“Café take1.wav” and 1 other file couldn't be backed up."},
        {BackupError::partialFailure(3, 10), take, "“Café take1.wav” and 2 other files couldn't be backed up."},
        // No failure kept (a run from before this process): the count is all there is.
        {BackupError::partialFailure(3, 10), std::nullopt, "3 of 10 files couldn't be backed up."},
        {BackupError::timedOut(), take, "This backup took too long and was stopped part-way."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(problemDescription(c.error, c.firstFailed), QString::fromUtf8(c.text)) << c.text;
}

TEST(PopoverTexts, EachProblemOffersItsWaysOut)
{
    using enum ProblemAction;
    const BackupStatus held = BackupStatus::error(BackupError::deletionHeld(311, "Work", false));
    const BackupStatus partial = BackupStatus::error(BackupError::partialFailure(1, 4));
    // hasRunErrors says whether the run left per-file errors; on a problem status it puts Show
    // Details first, as the held case with and without it shows, and on an idle pair it adds
    // nothing. A timed-out run or a lost drive offers no action at all. Relinking is offered only
    // for problems with the pair's folders or drive.
    const struct {
        const char* what;
        BackupStatus status;
        bool hasRunErrors;
        std::vector<ProblemAction> actions;
        bool relink;
    } cases[] = {
        // Another destination mends nothing of files that could not be read.
        {"failed files", partial, true, {showDetails}, false},
        {"a run cut short", BackupStatus::error(BackupError::timedOut()), false, {}, false},
        {"a drive lost mid-run", BackupStatus::error(BackupError::volumeLost()), false, {}, false},
        {"held deletions", held, false, {restoreHeld, confirmDeletion}, false},
        {"held deletions and failed files", held, true, {showDetails, restoreHeld, confirmDeletion}, false},
        // Problems with the pair's folders themselves.
        {"no drive", BackupStatus::destinationUnreachable(), true, {}, true},
        {"destination gone", BackupStatus::error(BackupError::destinationNotFound("/media/d")), false, {}, true},
        {"access refused", BackupStatus::error(BackupError::bookmarkAccessDenied("/media/d")), false, {}, true},
        {"drive full", BackupStatus::error(BackupError::diskSpaceLow(1, 2)), false, {}, true},
        {"could not start", BackupStatus::error(BackupError::copyFailed("Destination path is a link")), false, {}, true},
        {"fine", BackupStatus::idle(), true, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(problemActions(c.status, c.hasRunErrors), c.actions);
        EXPECT_EQ(offersRelink(c.status), c.relink);
    }
    EXPECT_EQ(problemActionLabel(showDetails), "Show Details…");
    EXPECT_EQ(problemActionLabel(restoreHeld), "Restore Them…");
    EXPECT_EQ(problemActionLabel(confirmDeletion), "Confirm Deletion…");
}

TEST(PopoverTexts, OffsiteLine)
{
    // Without an offsite folder the line is empty. With one, only the folder's last path component
    // is named, and the line says first sync coming soon until lastOffsiteAt is set, then gives
    // its age, here 2d.
    BackupPair record = pair();
    EXPECT_EQ(offsiteSummary(record, kNow), QString());
    record.offsiteURL = "/home/sam/Dropbox/Larkfold Offsite";
    EXPECT_EQ(offsiteSummary(record, kNow), QStringLiteral("Offsite copy in Larkfold Offsite — first sync coming soon"));
    record.lastOffsiteAt = ago(2 * 86400);
    EXPECT_EQ(offsiteSummary(record, kNow), QStringLiteral("Offsite copy in Larkfold Offsite — last synced 2d ago"));
}

TEST(PopoverTexts, FreeSpaceWarnsBelowOneGibibyte)
{
    // Unknown free space gives no warning. The limit is exactly 1 GiB, 1,073,741,824 bytes: that
    // many is fine and one byte less warns. The amount is then written in decimal units, so
    // 1,073,741,823 bytes reads 1.07 GB, and zero bytes reads Zero KB.
    EXPECT_EQ(freeSpaceWarning(std::nullopt), std::nullopt);
    EXPECT_EQ(freeSpaceWarning(1'073'741'824), std::nullopt);
    EXPECT_EQ(freeSpaceWarning(1'073'741'823), QStringLiteral("1.07 GB free on destination"));
    EXPECT_EQ(freeSpaceWarning(0), QStringLiteral("Zero KB free on destination"));
}

TEST(PopoverTexts, RedundancyWarnings)
{
    // No known redundancy, and redundant(2), give no warning. The two cases that leave a single
    // copy of the files get the filled triangle in red; a single backup beside the original folder
    // gets the circle symbol in amber.
    EXPECT_EQ(redundancyWarning(std::nullopt), std::nullopt);
    EXPECT_EQ(redundancyWarning(CopyRedundancy::redundant(2)), std::nullopt);

    const auto none = redundancyWarning(CopyRedundancy::noBackup());
    ASSERT_TRUE(none);
    EXPECT_EQ(none->symbol, QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(none->tone, Tone::red);
    EXPECT_EQ(none->text, QStringLiteral("This folder isn't being backed up anywhere yet."));

    const auto only = redundancyWarning(CopyRedundancy::onlyCopy());
    ASSERT_TRUE(only);
    EXPECT_EQ(only->symbol, QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(only->tone, Tone::red);
    EXPECT_EQ(only->text, QStringLiteral("This is the only copy of these files. The original folder is gone, so if "
                                         "this drive stops working they're gone for good."));

    const auto single = redundancyWarning(CopyRedundancy::singleBackup());
    ASSERT_TRUE(single);
    EXPECT_EQ(single->symbol, QStringLiteral("exclamationmark.circle"));
    EXPECT_EQ(single->tone, Tone::amber);
    EXPECT_EQ(single->text, QStringLiteral("There's just one backup of this folder. If this drive stops working, the "
                                           "original folder is all you'd have left."));
}

// The button says what the rows show: "Pause All" while any of them is not paused.
TEST(PopoverTexts, PauseButtonPausesWhileAnyEngineIsNotPaused)
{
    using Action = PauseButtonAction;
    // An empty list gives Resume All, because no engine is unpaused. An unreachable destination
    // counts as not paused, so next to a paused pair it still keeps Pause All.
    const struct {
        const char* what;
        std::vector<BackupStatus> statuses;
        Action action;
    } cases[] = {
        {"no engine", {}, Action::resumeAll},
        {"one paused, one idle", {BackupStatus::paused(), BackupStatus::idle()}, Action::pauseAll},
        {"all paused", {BackupStatus::paused(), BackupStatus::paused()}, Action::resumeAll},
        {"backed up after a pause of all", {BackupStatus::idle(), BackupStatus::idle()}, Action::pauseAll},
        {"waiting for a drive", {BackupStatus::paused(), BackupStatus::destinationUnreachable()}, Action::pauseAll},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pauseButtonAction(c.statuses), c.action);
    }
}
