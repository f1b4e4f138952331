#pragma once

#include "copy/TrashDayIndex.h"
#include "platform/CancelToken.h"
#include "platform/FileSystem.h"
#include "restore/RestoreFileItem.h"

#include <QCollator>
#include <QString>

#include <filesystem>
#include <functional>
#include <string_view>

namespace larkfold {

// The pair's backup folder opened as the backups write it: the destination as chosen (links in
// its path followed), then "Larkfold" where the backups add it and the pair's folder, neither of
// which may be a link (ELOOP): the backups refuse such a folder, and a restore through it would
// list and copy out whatever it leads to.
platform::PosixResult<platform::Directory> openBackupFolder(platform::FileSystem& fileSystem,
                                                            const std::filesystem::path& destination,
                                                            const QString& pairName);

// The destination's backup trash, ".Larkfold-Trash", opened as the backups write it: a link at
// its name is refused (ELOOP), as the backups do not follow one.
platform::PosixResult<platform::Directory> openBackupTrash(platform::FileSystem& fileSystem,
                                                           const std::filesystem::path& destination);

// Why a backup folder that is a link is not listed: the words the backups refuse it with.
QString linkedBackupFolderRefusal();

// What a scan of the backup folder listed. Not complete when some folder could not be read (no
// permission, a disk error, one nested too deep to walk): the files in it are missing.
struct RestoreScanResult {
    RestoreFileBatch files;
    bool complete = true;
};

// Whether an entry of this name, at any depth below a backup folder or its trash, is one no
// restore list shows, with all it holds: the program's own files and unfinished copies (the lock,
// checkpoint, fingerprint database and last-check marker, ".larktmp-…", ".larkresume-…", a
// restore's temporaries, the trash) and what drives and desktops leave of their own accord
// (".Trash-1000", "lost+found", ".DS_Store", …). Any other name is the user's, whatever it begins
// with.
bool isNeverListed(std::string_view name, bool isDirectory);

// Every regular file below `backupFolder` that a restore can bring back, in the order
// RestoreFileBatch::sort gives with displayCollator(). Hidden files (a leading dot, or inside a
// folder with one) are listed as such; what isNeverListed names is left out with all it holds,
// and so are links, which are never followed, and special files. Empty when `cancel` fires. Any
// thread.
RestoreScanResult scanBackup(const platform::Directory& backupFolder, const platform::CancelToken& cancel = {});

// The files of the backup trash that a restore can bring back for the pair whose backup folder is
// named `backupFolderName`: those below its day folders (named "yyyy-MM-dd" for a real date), one
// batch per day handed to `deliver` as soon as the day is read, newest day first, with paths below
// the day. A file the day's index says left one of `otherBackupFolders` (the other pairs' on the
// destination) is left out; one it says nothing of, or says left a folder no pair backs up to now,
// is listed with its origin unknown. What scanBackup leaves out is left out here too, and so is
// anything outside a day folder, the index's files, and what the program set aside there. False when some folder could not be read, so not every file was
// listed. Any thread; `deliver` is called on the same thread. However many deletions a day's index
// tells of, no more of it than one part (`indexLimits`) is held at a time.
bool scanTrash(platform::FileSystem& fileSystem, const platform::Directory& trashFolder,
               std::string_view backupFolderName, const std::vector<std::string>& otherBackupFolders,
               const std::function<void(RestoreFileBatch)>& deliver, const platform::CancelToken& cancel = {},
               const TrashDayIndex::Limits& indexLimits = {});

// Whether a name at the top of the backup trash is a day folder's: "2026-03-09", a real date.
bool isTrashDayName(std::string_view name);

// Compares names as a file manager does, in the user's locale: runs of digits by their value,
// letter case and width ignored.
QCollator displayCollator();

} // namespace larkfold
