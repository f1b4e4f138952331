/*
 * Opens a backup destination's backup folder and its trash as directory handles, and lists the
 * regular files a restore can bring back. The open helpers resolve the chosen destination once
 * through canonicalPath, then open each lower step relative to that handle. listFiles walks one
 * folder tree, skipping dot-names and anything but regular files, and notes whether every folder
 * was readable. scanBackup sorts its result; scanTrash runs it per valid day folder, newest day
 * first, and sorts each day on its own. Both give an empty result once the cancel token fires.
 */
#include "status/RestoreScan.h"

#include "copy/CopyErrors.h"
#include "engine/BackupEngine.h"
#include "platform/Paths.h"
#include "platform/TreeWalker.h"

#include <QCollator>
#include <QDate>
#include <QLocale>

#include <algorithm>
#include <numeric>

namespace larkfold {

namespace fs = std::filesystem;
using platform::EntryType;
using platform::TreeEntry;

namespace {

// The destination without a trailing "/", and opened as chosen: links in its path followed.
fs::path chosenFolder(const fs::path& destination)
{
    // A path ending in a separator has an empty filename, so "/mnt/disk/" becomes "/mnt/disk".
    return destination.has_filename() ? destination : destination.parent_path();
}

platform::PosixResult<platform::Directory> openBelowDestination(platform::FileSystem& fileSystem,
                                                                const fs::path& destination, const fs::path& inside)
{
    // canonicalPath resolves links in the chosen folder's own path. Everything below it is opened
    // relative to that handle.
    const auto base = fileSystem.openDirectory(platform::canonicalPath(chosenFolder(destination)));
    if (!base)
        return base.error();
    return fileSystem.openDirectory(*base, inside);
}

} // namespace

platform::PosixResult<platform::Directory> openBackupFolder(platform::FileSystem& fileSystem, const fs::path& destination,
                                                            const QString& pairName)
{
    const fs::path chosen = chosenFolder(destination);
    // Only the part of the backup folder's path below the chosen folder is opened relative to it.
    return openBelowDestination(fileSystem, destination,
                                BackupEngine::backupFolder(destination, pairName).lexically_relative(chosen));
}

platform::PosixResult<platform::Directory> openBackupTrash(platform::FileSystem& fileSystem, const fs::path& destination)
{
    // Only the trash folder's last name is used, since it sits directly in the chosen folder.
    return openBelowDestination(fileSystem, destination, BackupEngine::trashFolder(chosenFolder(destination)).filename());
}

QString linkedBackupFolderRefusal()
{
    return QString::fromUtf8(copyerror::kDestinationIsLink.message);
}

namespace {

// The restorable files below `folder`, unsorted, with `day` as their day.
RestoreScanResult listFiles(const platform::Directory& folder, const std::string& day,
                            const platform::CancelToken& cancel)
{
    RestoreScanResult listed;
    const platform::WalkOutcome outcome = platform::TreeWalker::walk(folder, [&](const TreeEntry& entry) {
        // Returning true descends into a folder and false skips the entry. Dot-names are skipped
        // with all they hold, and a fired token stops any further descent.
        if (cancel.isCancelled() || entry.name().starts_with('.'))
            return false;
        if (entry.type() == EntryType::directory)
            return true;
        if (entry.type() != EntryType::regularFile)
            return false;
        const auto& status = entry.status();
        // Gone, or something else took its place since the listing.
        if (!status || status->type != EntryType::regularFile)
            return false;
        listed.items.push_back(RestoreFileItem::make(std::string(entry.relativePath()), status->size, day));
        return false;
    });
    // Files in folders the walk could not read are absent, so the result is marked incomplete.
    listed.complete = outcome.unreadableFolders.empty();
    return listed;
}

} // namespace

RestoreScanResult scanBackup(const platform::Directory& backupFolder, const platform::CancelToken& cancel)
{
    RestoreScanResult scan = listFiles(backupFolder, {}, cancel);
    // A cancelled scan returns nothing rather than a partial list.
    if (cancel.isCancelled())
        return {};
    sortByDisplayPath(scan.items);
    return scan;
}

bool isTrashDayName(std::string_view name)
{
    if (name.size() != 10)
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const bool dash = i == 4 || i == 7;
        // The shape test runs first: ten characters, dashes at positions 4 and 7, digits
        // elsewhere. QDate then rejects impossible dates such as month 13 or day 31 of a 30-day
        // month.
        if (dash ? name[i] != '-' : (name[i] < '0' || name[i] > '9'))
            return false;
    }
    return QDate::fromString(QString::fromLatin1(name.data(), 10), Qt::ISODate).isValid();
}

RestoreScanResult scanTrash(platform::FileSystem& fileSystem, const platform::Directory& trashFolder,
                            const platform::CancelToken& cancel)
{
    RestoreScanResult scan;
    auto names = fileSystem.listDirectory(trashFolder);
    if (!names) {
        scan.complete = false;
        return scan;
    }
    std::vector<std::string> days;
    std::copy_if(names->begin(), names->end(), std::back_inserter(days), [](const std::string& n) { return isTrashDayName(n); });
    // ISO dates sort as text: the newest first.
    std::sort(days.begin(), days.end(), std::greater<>());
    for (const std::string& day : days) {
        // A link at a day's name is refused: nothing is listed through it.
        const auto folder = fileSystem.openDirectory(trashFolder, day);
        if (!folder) {
            const auto error = folder.error();
            // A day folder that is a link, has vanished or is not a folder is skipped without
            // marking the scan incomplete. Any other open error does mark it incomplete.
            scan.complete = scan.complete && (error == std::errc::too_many_symbolic_link_levels
                                              || error == std::errc::no_such_file_or_directory
                                              || error == std::errc::not_a_directory);
            continue;
        }
        RestoreScanResult ofDay = listFiles(*folder, day, cancel);
        if (cancel.isCancelled())
            return {};
        // Each day is sorted alone and then appended, so days keep their newest-first order and
        // files never mix across days.
        sortByDisplayPath(ofDay.items);
        std::move(ofDay.items.begin(), ofDay.items.end(), std::back_inserter(scan.items));
        scan.complete = scan.complete && ofDay.complete;
    }
    return scan;
}

void sortByDisplayPath(std::vector<RestoreFileItem>& items)
{
    // Qt compares plain code units for the C locale, with neither numbers nor case: the neutral
    // order of English stands in for it.
    const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
    QCollator collator{locale};
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Sort keys make each comparison a byte compare: a backup of many thousands of files sorts quickly.
    std::vector<QCollatorSortKey> keys;
    keys.reserve(items.size());
    // One key is built per item, instead of collating two strings in each of the sort's
    // comparisons.
    for (const RestoreFileItem& item : items)
        keys.push_back(collator.sortKey(item.displayPath));
    std::vector<std::size_t> order(items.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const int byCollation = keys[a].compare(keys[b]);
        // std::sort is not stable, so ties under collation fall back to comparing relativePath
        // bytes. That makes the order the same on every run.
        return byCollation != 0 ? byCollation < 0 : items[a].relativePath < items[b].relativePath;
    });
    std::vector<RestoreFileItem> sorted;
    sorted.reserve(items.size());
    // Items are moved into a new vector in sorted index order, so each item is moved once.
    for (const std::size_t index : order)
        sorted.push_back(std::move(items[index]));
    items = std::move(sorted);
}

} // namespace larkfold
