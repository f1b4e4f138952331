/*
 * Puts each kind of backup error into two sentences for the user: what happened, and what to do
 * about it. Both functions visit the error's variant with one lambda per alternative, so adding an
 * alternative without a lambda here fails to compile instead of showing nothing. File counts get
 * "file" or "files" to match the number, and byte amounts are made readable by formatByteCount.
 */
#include "store/BackupError.h"

#include "platform/ByteCount.h"
#include "platform/Paths.h"
#include "store/Overloaded.h"

namespace larkfold {
namespace {

// A suggestion shows only the folder's last name, not its full path.
QString lastPathComponent(const std::filesystem::path& url)
{
    return QString::fromStdString(platform::lastPathComponent(url).string());
}

// For example, 1 gives "1 file", 3 gives "3 files", and 0 gives "0 files".
QString countedFiles(std::int64_t count)
{
    return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? QStringLiteral("file") : QStringLiteral("files"));
}

// Shared by the two folder-access errors, which have the same suggestion.
const QString kReselectFolder = QStringLiteral("Open Larkfold and re-select the folder to grant access again.");

} // namespace

QString BackupError::errorDescription() const
{
    return std::visit(
        Overloaded{
            [](const SourceNotFound&) { return QStringLiteral("The source folder can't be found."); },
            [](const DestinationNotFound&) { return QStringLiteral("The backup drive isn't connected."); },
            [](const BookmarkStale&) { return QStringLiteral("Larkfold needs permission to access this folder again."); },
            [](const BookmarkAccessDenied&) { return QStringLiteral("Access to this folder was denied."); },
            [](const WatcherFailed&) { return QStringLiteral("Couldn't watch for file changes."); },
            [](const DiskSpaceLow&) { return QStringLiteral("The backup drive is running low on space."); },
            [](const PartialFailure& e) {
                // failedCount stays a bare number and totalCount gets the noun. For example, 2 and
                // 10 give "2 of 10 files couldn't be backed up."
                return QStringLiteral("%1 of %2 couldn't be backed up.").arg(e.failedCount).arg(countedFiles(e.totalCount));
            },
            [](const TimedOut&) { return QStringLiteral("This backup took too long and was stopped part-way."); },
            [](const CopyFailed& e) { return e.message; },
            [](const VolumeLost&) {
                return QStringLiteral("Backup aborted — a volume disconnected mid-backup. Your existing backups are safe.");
            },
            [](const DeletionHeld& e) {
                // There are two cases: the source seems empty as a whole, or many of its files
                // vanished together.
                if (e.sourceLooksEmpty)
                    return QStringLiteral("%1 looks empty, so Larkfold kept the backups of its %2 where they are.")
                        .arg(e.folderName, countedFiles(e.fileCount));
                // For example, 12 files gone from Photos give "12 files disappeared from Photos at
                // once, so Larkfold kept their backups where they are."; with one file the text
                // uses "its backup" and "it is".
                return QStringLiteral("%1 disappeared from %2 at once, so Larkfold kept %3 where %4.")
                    .arg(countedFiles(e.fileCount), e.folderName,
                         e.fileCount == 1 ? QStringLiteral("its backup") : QStringLiteral("their backups"),
                         e.fileCount == 1 ? QStringLiteral("it is") : QStringLiteral("they are"));
            },
        },
        m_value);
}

QString BackupError::recoverySuggestion() const
{
    return std::visit(
        Overloaded{
            [](const SourceNotFound& e) {
                return QStringLiteral("Make sure the folder \"%1\" still exists.").arg(lastPathComponent(e.url));
            },
            [](const DestinationNotFound&) { return QStringLiteral("Connect the backup drive and try again."); },
            [](const BookmarkStale&) { return kReselectFolder; },
            [](const BookmarkAccessDenied&) { return kReselectFolder; },
            [](const WatcherFailed&) { return QStringLiteral("Try removing and re-adding this backup pair."); },
            [](const DiskSpaceLow& e) {
                // The space left is e.available, made readable by formatByteCount.
                return QStringLiteral("Free up space or remove old backups. Only %1 left.")
                    .arg(platform::formatByteCount(e.available));
            },
            [](const PartialFailure&) { return QStringLiteral("Show Details… lists which files failed and why."); },
            [](const TimedOut&) {
                return QStringLiteral("The next backup will pick up where this one left off. If it keeps happening, "
                                      "check the drive connection.");
            },
            [](const CopyFailed&) { return QStringLiteral("Show Details… says where and why."); },
            [](const VolumeLost&) {
                return QStringLiteral("Reconnect the drive. The next backup will pick up where this one stopped.");
            },
            [](const DeletionHeld& e) {
                // The empty-source advice starts with an unconnected drive or share, since such a
                // folder would also look empty.
                if (e.sourceLooksEmpty)
                    return QStringLiteral("If the folder is on a drive or share that isn't connected, connect it. If "
                                          "you emptied it on purpose, confirm the deletion; if not, restore the files.");
                return QStringLiteral("If you deleted them on purpose, confirm the deletion and their backups move to "
                                      "the backup trash. If not, restore them.");
            },
        },
        m_value);
}

} // namespace larkfold
