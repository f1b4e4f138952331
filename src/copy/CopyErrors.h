#pragma once

#include "copy/FileOperationError.h"
#include "copy/Operation.h"
#include "platform/Utf8.h"

#include <QString>

#include <filesystem>
#include <string_view>

namespace larkfold {

// The copy run's own errors: domain "Larkfold", a code and the message the user sees.
struct CopyErrorText {
    int code;
    const char* message; // UTF-8
};

namespace copyerror {
inline constexpr int kSourceEmptyCode = 1001;
inline constexpr int kTooManyVanishedCode = 1002;
inline constexpr CopyErrorText kSourceEmpty{
    kSourceEmptyCode, "Source appears empty or unreadable — skipped archival of %1 backup file(s) to protect existing backups."};
inline constexpr CopyErrorText kTooManyVanished{
    kTooManyVanishedCode, "Unusually large number of files (%1) would be archived — skipping archival as a safety measure."};
inline constexpr CopyErrorText kDestinationIsLink{
    1003, "Destination path is a symbolic link — refusing to write to prevent data redirection."};
inline constexpr CopyErrorText kSourceNotReadable{
    1004, "Source folder is not readable — check permissions or reconnect the drive."};
inline constexpr CopyErrorText kDestinationNotWritable{
    1005, "Destination folder is not writable — check permissions or disk space."};
inline constexpr CopyErrorText kSourceVolumeLost{
    1006, "Source volume disconnected during backup — aborting to protect existing backups."};
inline constexpr CopyErrorText kSourceGoneBeforeArchival{
    1006, "Source became unreachable before archival — skipping archival to protect backups."};
inline constexpr CopyErrorText kDestinationVolumeLost{1007, "Destination volume disconnected during backup — aborting."};
inline constexpr CopyErrorText kSizeMismatch{
    1009, "File was copied but size doesn't match source — will retry on next backup."};
inline constexpr CopyErrorText kCannotOpenSource{1010, "Could not open source file for reading."};
inline constexpr CopyErrorText kCannotOpenDestination{1011, "Could not open destination file for writing."};
inline constexpr CopyErrorText kReadError{1012, "Read error during streamed copy."};
inline constexpr CopyErrorText kWriteError{1013, "Write error during streamed copy."};
inline constexpr CopyErrorText kOwnFolderInSource{
    1014, "Folder is the backup folder or its trash, mounted inside the source — left out so the backup is not copied "
          "into itself."};
inline constexpr CopyErrorText kReservedName{
    1015, "Name is reserved for Larkfold's own files — rename it to have it backed up."};
inline constexpr CopyErrorText kBackupFolderBusy{
    1016, "Another backup is writing to this folder — this one will try again later."};
inline constexpr CopyErrorText kLockFileNotOurs{
    1017, "An item Larkfold didn't make stands where its lock file belongs in the backup folder and couldn't be moved "
          "away — remove “.larkfold-lock” so backups can go on."};
// "%1" the file left out, "%2" the file or folder whose name took its place.
inline constexpr CopyErrorText kNameClash{
    1018, "“%1” was not backed up: the backup drive doesn't tell its name from “%2” — rename one of them to have "
          "both backed up."};
inline constexpr CopyErrorText kNameClashWithFolder{
    1018, "“%1” was not backed up: the backup drive doesn't tell its name from the folder “%2” — rename one of them "
          "to have both backed up."};
// "%1" the folder left out, "%2" the file or folder whose name took its place, "%3" the files the
// folder holds ("1 file", "60 files").
inline constexpr CopyErrorText kFolderNameClash{
    1018, "The folder “%1” was not backed up, nor the %3 in it: the backup drive doesn't tell its name from "
          "“%2” — rename one of them to have both backed up."};
inline constexpr CopyErrorText kFolderNameClashWithFolder{
    1018, "The folder “%1” was not backed up, nor the %3 in it: the backup drive doesn't tell its name from "
          "the folder “%2” — rename one of them to have both backed up."};
// "%1" the file left out, "%2" the name the drive keeps in its place for now.
inline constexpr CopyErrorText kOtherSpellingStays{
    1018, "“%1” was not backed up: the backup drive doesn't tell its name from “%2”, which is still in the backup "
          "— it is backed up once that has gone to the trash."};
// "%1" the folder left out, "%2" the name the drive keeps in its place for now, "%3" the files the
// folder holds.
inline constexpr CopyErrorText kFolderOtherSpellingStays{
    1018, "The folder “%1” was not backed up, nor the %3 in it: the backup drive doesn't tell its name from "
          "“%2”, which is still in the backup — they are backed up once that has gone to the trash."};
// "%1" the file left out.
inline constexpr CopyErrorText kNameTakenByDrive{
    1018, "“%1” was not backed up: the backup drive takes its name for that of another item in its folder — "
          "rename it to have it backed up."};
inline constexpr CopyErrorText kFolderTakenByDrive{
    1018, "“%1” was not backed up: the backup drive takes the name of a folder on its way for that of another item "
          "— rename that folder to have it backed up."};
inline constexpr CopyErrorText kSourceFileDenied{
    1019, "Permission to read this file was denied — check the permissions of the file and its folder to have it "
          "backed up."};
// "%1" the name, "%2" why the drive does not take it.
inline constexpr CopyErrorText kNameRefused{
    1020, "The backup drive doesn't accept the name “%1”: %2 — rename it to have it backed up."};
// "%1" the folder's name, "%2" why the drive does not take it, "%3" the files it holds ("1 file", "51 files").
inline constexpr CopyErrorText kFolderNameRefused{
    1020, "The backup drive doesn't accept the name of the folder “%1”: %2 — rename it to have the %3 in it backed up."};
// "%1" the deleted files that stay ("1 deleted file", "60 deleted files"), "%2" why.
inline constexpr CopyErrorText kTrashIndexNotWritten{
    1021, "%1 stayed in the backup, as the backup trash couldn't note which backup each one left (%2) — each "
          "moves to the trash at a later backup, once it can."};
inline constexpr CopyErrorText kResumeMismatch{
    1013, "Resume mismatch — source shrank since the previous copy. Restarting next time."};
} // namespace copyerror

// Archival held back because too many backup files vanished at once (1001, 1002): not a failed file.
inline bool isDeletionGuardRefusal(const FileOperationError& error)
{
    return error.isLarkfold(copyerror::kSourceEmptyCode) || error.isLarkfold(copyerror::kTooManyVanishedCode);
}

inline LarkfoldError larkfoldError(const CopyErrorText& text)
{
    return LarkfoldError{text.code, QString::fromUtf8(text.message)};
}

// The error wrapped for `url` and `operation`; "%1" in the message takes `argument` when given.
inline FileOperationError copyError(const CopyErrorText& text, const std::filesystem::path& url, Operation operation,
                                    const QString& argument = {})
{
    QString message = QString::fromUtf8(text.message);
    if (!argument.isNull())
        message = message.arg(argument);
    return FileOperationError::larkfold(text.code, message, url, operation);
}

// "1 file", "60 files".
inline QString filesInWords(std::size_t count)
{
    return count == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(count);
}

// A name clash of the copy (1018): "%1" the entry left out, "%2" the one whose name took its place
// (both relative paths, bytes) and, for a folder, "%3" the number of files it holds, in words.
inline FileOperationError nameClashError(const CopyErrorText& text, const std::filesystem::path& url,
                                         std::string_view refused, std::string_view kept = {}, std::size_t count = 0)
{
    // In one pass, so that a "%2" in a name is never taken for a place to fill.
    const QString format = QString::fromUtf8(text.message);
    const QString message =
        count > 0       ? format.arg(platform::readableText(refused), platform::readableText(kept), filesInWords(count))
        : !kept.empty() ? format.arg(platform::readableText(refused), platform::readableText(kept))
                        : format.arg(platform::readableText(refused));
    return FileOperationError::larkfold(text.code, message, url, Operation::copy);
}

} // namespace larkfold
