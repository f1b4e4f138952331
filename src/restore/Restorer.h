#pragma once

#include "restore/RestoreRequest.h"

#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace larkfold {

namespace platform {
class FileSystem;
class MountSource;
class Trash;
} // namespace platform

// A file that was not restored, and why, in words for the user.
struct RestoreFailure {
    std::string path; // bytes, below the target
    QString reason;
    bool operator==(const RestoreFailure&) const = default;
};

// The file that stood at a restored file's place, kept beside it because the Trash could not take it.
struct KeptAside {
    std::string path;   // bytes, below the target: the restored file's
    std::string keptAs; // bytes: the name it is kept under, in the same folder
    bool operator==(const KeptAside&) const = default;
};

struct RestoreOutcome {
    int restored = 0;
    int failed = 0;
    // Nothing was tried: the target's drive is not there.
    bool targetUnreachable = false;
    // Nothing was tried: a link stands for the backup folder.
    bool backupFolderIsLink = false;
    // Nothing was tried: the target is inside the backups or their trash.
    bool targetProtected = false;
    std::vector<RestoreFailure> failures = {}; // one per failed file, in list order
    std::vector<KeptAside> keptAside = {};
    std::vector<OlderVersion> olderVersions = {}; // those restored

    bool operator==(const RestoreOutcome&) const = default;
};

// The text the restore window shows for an outcome: "3 files restored successfully." or
// "Error: Restored 2 files. 1 file failed." with the reasons of the first failures, a word on
// files kept beside their restored copies and on older versions restored beside the newest, and
// a refusal when the target's drive was missing or the target lies in the backup.
QString restoreMessage(const RestoreOutcome& outcome);

// The name the file at `name` is kept under when the Trash cannot take it: "report.pdf" becomes
// "report (before restore).pdf", then "report (before restore 2).pdf" for `attempt` 2, and so on.
// Bytes in, bytes out; a long name is shortened before its extension to stay a valid name.
std::string beforeRestoreName(std::string_view name, int attempt = 1);
// Whether `name` is one a restore gives its copy until it is in place: "." + the file's name +
// ".restore-" + 8 hexadecimal digits. A failed restore may leave one behind.
bool isRestoreTemporaryName(std::string_view name);
// The name an older version of the file at `name`, deleted on `day`, is restored under beside the
// newest: "report.txt" and "2024-01-03" give "report (deleted 2024-01-03).txt".
std::string deletedVersionName(std::string_view name, std::string_view day);

// Copies files from a backup folder to the same relative paths below a target folder. Each file
// is copied to a hidden temporary beside its place, accepted only when its size equals the
// backup's, and then moved into place; a file already there goes to the user's Trash first (or,
// where the Trash cannot take it, is kept beside under a "(before restore)" name), one whose
// content already equals the backup's is left as it is, and a folder there is never replaced.
// Every entry on the way is opened relative to the folder above it without following links, so
// nothing is written outside the target folder, and nothing into the backups or their trash.
// Nothing is taken out of the backup: a restore only copies. Files and the folders made for them
// take the backup's modes as a file the user makes would: never set-user-ID or set-group-ID
// (anyone can write any owner onto a drive), no write bit for group or others that the user's
// umask clears. Nothing else the drive grants comes with them (ModeRule::restoring): not its
// owners, file capabilities, "trusted." or "security." attributes, nor ACL entries beyond the
// mode. Failures count per file and never stop the run. Any thread; synchronous.
class Restorer {
public:
    // Called after each file with the files handled so far and the total.
    using Progress = std::function<void(int done, int total)>;

    Restorer(platform::FileSystem& fileSystem, const platform::Trash& trash, const platform::MountSource& mounts);

    RestoreOutcome run(const RestoreRequest& request, const Progress& progress = {}) const;

private:
    platform::FileSystem& m_fileSystem;
    const platform::Trash& m_trash;
    const platform::MountSource& m_mounts;
};

} // namespace larkfold
