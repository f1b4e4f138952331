/*
 * Picks the occasional tip shown after a finished run and builds the run's summary sentence.
 * nextBackupTip takes a counter from the user defaults through takeTipCounter, which reads and
 * advances it under a mutex. Only every third counter value gives a tip, and the tip rotates
 * through those that fit what the run did. backupSummaryText joins the file count, the editor-wait
 * text and the tip.
 */
#include "store/BackupTips.h"

#include "platform/UserDefaults.h"

#include <mutex>
#include <vector>

namespace larkfold {
namespace {

const QString kTipCounterKey = QStringLiteral("Larkfold.tipCounter");
constexpr std::int64_t kTipEveryNthRun = 3;

// Two engines finishing together must not read the same counter value.
std::mutex g_counterMutex;

// Returns the value before the increment. The very first call reads the default 0 and stores 1.
std::int64_t takeTipCounter(platform::UserDefaults& defaults)
{
    std::lock_guard lock(g_counterMutex);
    bool ok = false;
    // A stored value that is not a number leaves `ok` false.
    std::int64_t counter = defaults.value(kTipCounterKey, 0).toLongLong(&ok);
    if (!ok || counter < 0)
        counter = 0; // only a hand-edited file holds such a value
    defaults.setValue(kTipCounterKey, qlonglong(counter + 1));
    return counter;
}

} // namespace

std::optional<QString> nextBackupTip(platform::UserDefaults& defaults, std::int64_t fileCount, bool usedChunkedCopy,
                                     bool sampleVerified, bool wasThrottled)
{
    const std::int64_t counter = takeTipCounter(defaults);
    // Counters 0, 3, 6 give a tip; 1, 2, 4, 5 do not, though each still advanced the counter.
    if (counter % kTipEveryNthRun != 0)
        return std::nullopt;

    // The order of the pushes below fixes the order of the rotation.
    std::vector<QString> tips;
    // With no files copied, only the tips tied to the flags can appear.
    if (fileCount >= 1) {
        tips.push_back(QStringLiteral("Every file was verified after copying to make sure nothing was corrupted."));
        tips.push_back(QStringLiteral("Files are written to a safe temporary location first, then swapped into place "
                                      "\u2014 so a crash can never leave you with a half-written file."));
        tips.push_back(QStringLiteral("A unique fingerprint was saved for each file so Larkfold can detect if it ever "
                                      "silently corrupts."));
    }
    if (usedChunkedCopy)
        tips.push_back(
            QStringLiteral("Large files were copied in small chunks so you could cancel anytime without losing progress."));
    if (sampleVerified)
        tips.push_back(
            QStringLiteral("A sample of your existing backups was re-checked \u2014 everything looks healthy."));
    if (wasThrottled)
        tips.push_back(QStringLiteral("Larkfold slowed down while you were working so your computer stayed fast."));

    if (tips.empty())
        return std::nullopt;
    // Example: counter 6, five files, usedChunkedCopy set gives 4 tips; 6/3 = 2 and 2 % 4 = 2, so
    // the fingerprint tip is chosen.
    return tips[std::size_t((counter / kTipEveryNthRun) % std::int64_t(tips.size()))];
}

QString backupSummaryText(std::int64_t fileCount, const std::optional<QString>& tip, const EditorWaits& waits)
{
    const QString waiting = editorWaitsText(waits);
    // With zero files and something waiting, the text starts empty, so the wait text gets no
    // leading space.
    QString text = fileCount == 0
        ? (waiting.isEmpty() ? QStringLiteral("Everything's up to date.") : QString())
        : QStringLiteral("%1 %2 backed up.").arg(fileCount).arg(QLatin1String(fileCount == 1 ? "file" : "files"));
    if (!waiting.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + waiting + QLatin1Char('.');
    // With zero files and nothing waiting, the tip follows "Everything's up to date.".
    if (tip)
        text += QLatin1Char(' ') + *tip;
    return text;
}

} // namespace larkfold
