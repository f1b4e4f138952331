/*
 * Tests the free functions that fold the statuses of all backup pairs into one. overallStatus
 * picks the status that ranks highest, and statusSummary turns the same list, plus any files
 * waiting for editors, into the tray's sentence. editorNamesText, editorWaitsText and
 * pausedPairsNotice phrase the smaller notices. Each test walks a table of cases under
 * SCOPED_TRACE, so a failed expectation names its case.
 */
#include "shell/OverallStatus.h"

#include <gtest/gtest.h>

using namespace larkfold;

namespace {

// Two different errors, so a case holding both can show which one the overall status keeps.
const BackupStatus kError = BackupStatus::error(BackupError::timedOut());
const BackupStatus kOtherError = BackupStatus::error(BackupError::volumeLost());
const BackupStatus kIdle = BackupStatus::idle();
const BackupStatus kPaused = BackupStatus::paused();
const BackupStatus kQueued = BackupStatus::queued();
const BackupStatus kScanning = BackupStatus::scanning();
const BackupStatus kAway = BackupStatus::destinationUnreachable();

// Short wrappers that keep the case tables on one line each.
BackupStatus syncing(double progress, const char* file) { return BackupStatus::syncing(progress, file); }
BackupStatus completed(int files, double seconds) { return BackupStatus::completed(files, seconds); }

} // namespace

TEST(OverallStatus, PriorityAndSummaryOnTablesOfStates)
{
    struct Case {
        const char* name;
        std::vector<BackupStatus> statuses;
        BackupStatus overall;
        QString summary;
    };
    // The ranking these cases pin down runs: error and unreachable destination, then syncing,
    // scanning, queued, completed, paused, idle. Among syncing statuses the highest progress wins,
    // and on equal progress the last one wins. Among completed statuses the most files wins, and
    // on a tie the first one wins: completed(25, 7) beats completed(25, 9). Errors and unreachable
    // pairs both count as needing attention, so two errors out of three pairs read "2 of 3".
    const Case cases[] = {
        {"none", {}, kIdle, "No backup pairs configured"},
        {"error beats syncing", {syncing(0.5, "a"), kError}, kError, "1 of 2 pair(s) need attention"},
        {"first error wins", {kOtherError, kIdle, kError}, kOtherError, "2 of 3 pair(s) need attention"},
        {"away beats scanning", {kScanning, kAway}, kAway, "1 of 2 pair(s) need attention"},
        {"highest progress", {syncing(0.2, "a"), syncing(0.7, "b"), kScanning}, syncing(0.7, "b"),
         "Backup in progress…"},
        {"last of equal progress", {syncing(0.5, "a"), syncing(0.5, "b")}, syncing(0.5, "b"), "Backup in progress…"},
        {"scanning beats queued", {kQueued, kScanning}, kScanning, "Backup in progress…"},
        {"queued beats completed", {completed(3, 1), kQueued}, kQueued, "Backup in progress…"},
        {"most files", {completed(10, 2), completed(25, 7), completed(25, 9)}, completed(25, 7),
         completed(25, 7).displayText()},
        {"paused beats idle", {kIdle, kPaused}, kPaused, "Paused"},
        {"all idle", {kIdle, kIdle}, kIdle, "Up to date"},
    };
    // SCOPED_TRACE attaches the case name to both expectations below.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(overallStatus(c.statuses), c.overall);
        EXPECT_EQ(statusSummary(c.statuses), c.summary);
    }
}

// Files waiting for editors are told after the pairs that need attention and the backups under
// way, and only for pairs whose status is finished: a paused or failing pair says its own.
TEST(OverallStatus, TheSummaryTellsOfFilesWaitingForEditors)
{
    const EditorWaits audacity{{"Audacity", 1}};
    const EditorWaits two{{"Audacity", 1}, {"Kdenlive", 2}};
    struct Case {
        const char* name;
        std::vector<BackupStatus> statuses;
        std::vector<EditorWaits> waits;
        QString summary;
    };
    // One EditorWaits list per pair, in the order of the statuses. Counts add across pairs and
    // names merge, sorted and joined with commas and "and": 1 + 2 + 1 gives "4 files ... Ardour,
    // Audacity and Kdenlive". The text is singular for one file. Attention and progress outrank
    // the waits, and so does a paused pair.
    const Case cases[] = {
        {"one file", {kIdle}, {audacity}, "1 file waits until you close Audacity"},
        {"after a backup", {completed(4, 1)}, {two}, "3 files wait until you close Audacity and Kdenlive"},
        {"added up over the pairs", {kIdle, completed(1, 1)}, {audacity, {{"Ardour", 2}, {"Kdenlive", 1}}},
         "4 files wait until you close Ardour, Audacity and Kdenlive"},
        {"a pair that needs attention comes first", {kIdle, kError}, {audacity, {}}, "1 of 2 pair(s) need attention"},
        {"a backup under way comes first", {kIdle, kScanning}, {audacity, {}}, "Backup in progress…"},
        {"paused says paused", {kPaused}, {audacity}, "Paused"},
        {"nothing waits", {kIdle, kIdle}, {{}, {}}, "Up to date"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(statusSummary(c.statuses, c.waits), c.summary);
    }
    // Empty input gives an empty string, not a sentence.
    EXPECT_EQ(editorNamesText({}), QString());
    EXPECT_EQ(editorWaitsText({}), QString());
}

// "Back Up Now" says which paused pairs it left out, and how to back them up.
TEST(OverallStatus, TheNoticeOfPausedPairsLeftOut)
{
    // The wording depends on how many pairs are paused compared with the total. Nothing paused
    // gives no notice. If every pair is paused, a single pair omits "left out" and two or more
    // pairs point to Resume All. If only some are paused, the notice names the single pair or
    // gives the count.
    const struct {
        std::vector<QString> paused;
        std::size_t total;
        std::optional<QString> notice;
    } cases[] = {
        {{}, 2, std::nullopt},
        {{"Docs"}, 1, "“Docs” is paused — resume it to back it up."},
        {{"Docs"}, 3, "“Docs” is paused and was left out — resume it to back it up."},
        {{"Docs", "Music"}, 2, "All backups are paused — choose Resume All to back them up."},
        {{"Docs", "Music"}, 3, "2 backups are paused and were left out — resume them to back them up."},
    };
    for (const auto& c : cases) {
        // The expected notice doubles as the trace label, with "none" when no notice is expected.
        SCOPED_TRACE(c.notice.value_or("none").toStdString());
        EXPECT_EQ(pausedPairsNotice(c.paused, c.total), c.notice);
    }
}
