#pragma once

#include "platform/TreeWalker.h"
#include "restore/RestoreFileItem.h"

#include <QByteArray>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace larkfold {

struct BackupPair;

// An older version of a file restored beside the newest, under a name that tells its day.
struct OlderVersion {
    std::string path;   // bytes, below the target: the newest version's
    std::string keptAs; // bytes, below the target: the older one's, in the same folder
    std::string day;    // the day folder it was deleted on ("2024-01-03")
    bool operator==(const OlderVersion&) const = default;
};

// What one restore is asked to do.
struct RestoreRequest {
    std::vector<std::string> relativePaths; // bytes, below the backup folder: what is copied
    // Where each goes below the target when that is not its own path (a file of the backup trash
    // goes where it was before its day folder); empty: the same paths.
    std::vector<std::string> targetPaths;
    std::filesystem::path backupFolder;
    // What the backup folder was when it was listed: a folder or link put in its place since is
    // not restored from.
    platform::FolderIdentity backupIdentity;
    std::filesystem::path targetFolder;
    // Set for the pair's source folder: then the target, or the folder nearest to it that still
    // exists, must be on the drive the bookmark recorded, so a missing drive's mount point is
    // never filled on the system disk.
    bool targetMustBeReachable = false;
    std::optional<QByteArray> targetBookmark;
    // Restoring out of the backup trash: each path begins with its day folder, which the folders
    // made for it mirror. The trash keeps every file: a restore only copies.
    bool fromTrash = false;
    // Folders nothing is restored into, nor below: the backups and their trash.
    std::vector<std::filesystem::path> protectedFolders;
    // Which targets are older versions of another target, restored beside it.
    std::vector<OlderVersion> olderVersions;
};

// What restoring `items`, ticked in one list, asks for: the files of `pair`'s backup or, with
// `fromTrash`, of its destination's trash, as listed from the folder that `listed` names, into
// `target` (`toOriginal`: the pair's source, which must be on its own drive). A file of the trash
// goes where it was; of the versions of one path (the trash lists the newest day first) the first
// takes the path and the others go beside it, named by deletedVersionName. Nothing is restored
// into the backups or their trash.
RestoreRequest restoreRequestFor(const BackupPair& pair, const std::vector<RestoreFileItem>& items, bool fromTrash,
                                 platform::FolderIdentity listed, const std::filesystem::path& target, bool toOriginal);

} // namespace larkfold
