/*
 * Checks nextBackupTip, which reads a counter from user defaults, stores it plus one on every
 * call, and offers a tip only on some calls. The tip comes from a list built from the backup's
 * facts. The file also checks backupSummaryText, which joins a file count, optional editor waits
 * and an optional tip into one sentence. The fixture runs on in-memory defaults, and one test uses
 * the settings-backed ones.
 */
#include "store/BackupTips.h"

#include "platform/UserDefaults.h"
#include "platform/fakes/MemoryUserDefaults.h"

#include <gtest/gtest.h>

using namespace larkfold;

namespace {

// The expected tips. Which of them are in the list on a given call depends on the file count and
// the three flags passed.
const QString T1 = QStringLiteral("Every file was verified after copying to make sure nothing was corrupted.");
const QString T2 = QString::fromUtf8("Files are written to a safe temporary location first, then swapped into place "
                                     "\u2014 so a crash can never leave you with a half-written file.");
const QString T4 =
    QStringLiteral("Large files were copied in small chunks so you could cancel anytime without losing progress.");
const QString T5 = QString::fromUtf8("A sample of your existing backups was re-checked \u2014 everything looks healthy.");
const QString T6 = QStringLiteral("Larkfold slowed down while you were working so your computer stayed fast.");

class BackupTipsTest : public ::testing::Test {
protected:
    std::optional<QString> tip(std::int64_t fileCount, bool usedChunkedCopy, bool sampleVerified, bool wasThrottled)
    {
        return nextBackupTip(m_defaults, fileCount, usedChunkedCopy, sampleVerified, wasThrottled);
    }
    // Reads the stored counter. A missing key gives an invalid QVariant, which converts to 0.
    qlonglong counter() const { return m_defaults.value("Larkfold.tipCounter").toLongLong(); }

    platform::MemoryUserDefaults m_defaults;
};

} // namespace

TEST_F(BackupTipsTest, EveryThirdCallRotatesThroughTheList)
{
    // The counter before each call picks the tip. A multiple of three offers entry (counter / 3)
    // modulo the list size, and any other value offers nothing. So 0 gives T1, 1 and 2 give
    // nothing, and 3 gives the entry at index 1.
    EXPECT_EQ(tip(5, false, true, false), T1);
    EXPECT_EQ(counter(), 1);
    EXPECT_EQ(tip(5, false, true, false), std::nullopt);
    EXPECT_EQ(tip(5, false, true, false), std::nullopt);
    EXPECT_EQ(tip(5, false, true, false), T2); // c = 3: index 1
    m_defaults.setValue("Larkfold.tipCounter", 12); // index 4 of T1, T2, T3, T4, T5, T6
    // A non-zero file count with all three flags set gives all six tips, and 12 / 3 = 4 picks T5.
    EXPECT_EQ(tip(1, true, true, true), T5);
    m_defaults.setValue("Larkfold.tipCounter", 3); // index 1 of T4, T5, T6
    // With no files, the first three tips drop out, leaving T4, T5 and T6; 3 / 3 = 1 picks T5.
    EXPECT_EQ(tip(0, true, true, true), T5);
    m_defaults.setValue("Larkfold.tipCounter", 6); // index 2 of T4, T6 wraps to 0
    // Without sampleVerified, T5 drops out too. 6 / 3 = 2, which wraps to 0 in a two-entry list,
    // giving T4.
    EXPECT_EQ(tip(0, true, false, true), T4);
    m_defaults.setValue("Larkfold.tipCounter", 3);
    // With only wasThrottled set, the list is T6 alone, so any multiple of three offers it.
    EXPECT_EQ(tip(0, false, false, true), T6);
}

TEST_F(BackupTipsTest, EmptyListGivesNoTipButAdvances)
{
    // No fact set means no tips. The call still counts, so a later tip waits its turn.
    EXPECT_EQ(tip(0, false, false, false), std::nullopt);
    EXPECT_EQ(counter(), 1);
}

TEST_F(BackupTipsTest, HandEditedCounterCountsAsZero)
{
    // A negative number and a non-numeric string are both read as 0, so the call offers T1 and
    // stores 1.
    for (const QVariant& bad : {QVariant(-7), QVariant(QStringLiteral("lots"))}) {
        m_defaults.setValue("Larkfold.tipCounter", bad);
        EXPECT_EQ(tip(2, false, true, false), T1);
        EXPECT_EQ(counter(), 1);
    }
}

TEST(BackupSummaryText, CountsAndTip)
{
    // A zero count with no editor waits reads "up to date". A tip, when given, follows after one
    // space.
    EXPECT_EQ(backupSummaryText(0, std::nullopt), "Everything's up to date.");
    EXPECT_EQ(backupSummaryText(0, QStringLiteral("Tip.")), "Everything's up to date. Tip.");
    EXPECT_EQ(backupSummaryText(1, std::nullopt), "1 file backed up.");
    EXPECT_EQ(backupSummaryText(7, QStringLiteral("Tip.")), "7 files backed up. Tip.");
    // Files left for editors: never "up to date".
    const EditorWaits audacity{{"Audacity", 1}};
    // Files waiting for an editor are reported instead of "up to date", even when nothing was
    // copied.
    EXPECT_EQ(backupSummaryText(0, QStringLiteral("Tip."), audacity), "1 file waits until you close Audacity. Tip.");
    // Wait counts are summed across editors (2 + 1 = 3), and the editor names are joined with
    // "and".
    EXPECT_EQ(backupSummaryText(2, std::nullopt, {{"Ardour", 2}, {"Audacity", 1}}),
              "2 files backed up. 3 files wait until you close Ardour and Audacity.");
}

TEST(BackupTipsOnDisk, CounterLivesInUserDefaults)
{
    // Uses the settings-backed defaults. A second, fresh instance reads the counter back, so the
    // value outlives the object that wrote it.
    platform::SettingsUserDefaults defaults;
    nextBackupTip(defaults, 1, false, true, false);
    nextBackupTip(defaults, 1, false, true, false);
    EXPECT_EQ(platform::SettingsUserDefaults().value("Larkfold.tipCounter").toLongLong(), 2);
}
