#pragma once

#include "platform/SeededHash.h"

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class QCollator;

namespace larkfold {

// One listed file, taken out of its list to be restored.
struct RestoreFileItem {
    std::string relativePath;  // bytes below the backup folder: where it was, and where it is restored to
    std::string day;           // the trash's day folder ("2026-03-09"); empty for a file of the backup
    std::int64_t fileSize = 0; // 0 when the size could not be read
    // False for a file of the trash that no record ties to this pair's backup: it may have left
    // another pair's, so it goes only where the user chooses.
    bool originKnown = true;
    // Where it lies below its day folder when that is not its path: the day held a file of that
    // name already when it was deleted. Empty otherwise.
    std::string storedPath = {};

    // Where the file is below the folder listed: the day folder, then its path there, for a file of the trash.
    std::string listedPath() const
    {
        const std::string& path = storedPath.empty() ? relativePath : storedPath;
        return day.empty() ? path : day + "/" + path;
    }
    std::string_view name() const;
};

// The files of one listed folder (the backup, or one day folder of the trash), kept small: a
// million of them take tens of megabytes. Each folder's path is stored once and the names lie in
// one block. Built on one thread, then read only.
class RestoreFileBatch {
public:
    // `day`: the day folder's name, or empty for the backup.
    explicit RestoreFileBatch(std::string day = {});

    const std::string& day() const { return m_day; }
    // "9 Mar 2026"; empty for the backup.
    const QString& displayDay() const { return m_displayDay; }

    // Adds a file by its path below the listed folder, and the path it had in the backup when that
    // was another (a file the trash gave a new name).
    void add(std::string_view storedPath, std::int64_t fileSize, bool originKnown = true,
             std::string_view pathInBackup = {});
    std::size_t size() const { return m_entries.size(); }

    // Where the file was in the backup, and goes when restored.
    std::string relativePath(std::size_t index) const;
    // The same written into `out`, which is cleared first; spares an allocation per file.
    void relativePath(std::size_t index, std::string& out) const;
    // Where it lies below the listed folder.
    std::string storedPath(std::size_t index) const;
    // The last component of relativePath.
    std::string_view name(std::size_t index) const;
    std::int64_t fileSize(std::size_t index) const { return m_entries[index].size; }
    bool originKnown(std::size_t index) const { return m_entries[index].originKnown; }
    // Whether the file is hidden where it lies or where a restore puts it (isHiddenPath).
    bool hidden(std::size_t index) const { return m_entries[index].hidden; }
    std::size_t hiddenCount() const { return m_hiddenCount; }
    RestoreFileItem item(std::size_t index) const;

    // Puts the files in the order a file manager shows the tree, in `collator`'s order: each
    // folder's files and subfolders by name, a subfolder's contents at its place, runs of digits
    // by their value and letter case ignored where `collator` says so. Names the collator holds
    // equal keep the order of their bytes, files before folders and, of two versions of one name
    // in a day, the one the trash renamed (the later) first. Sort keys are made one folder at a
    // time, so the sort needs little memory beyond the list.
    void sort(const QCollator& collator);
    // Frees the room kept for more files; none may be added afterwards.
    void shrink();

private:
    struct Entry {
        std::int64_t size = 0;
        std::uint32_t folder = 0;
        std::uint32_t nameOffset = 0;
        std::uint32_t pathInBackup = 0; // 0: the stored path; otherwise 1 + its place in m_pathsInBackup
        std::uint16_t nameLength = 0;
        bool originKnown = true;
        bool hidden = false;
    };
    std::uint32_t folderIndex(std::string_view folder);
    std::string_view storedName(std::size_t index) const;

    std::string m_day;
    QString m_displayDay;
    std::vector<std::string> m_folders; // "" first: the listed folder itself
    std::vector<std::uint32_t> m_parents; // of each folder, by index; the listed folder's is itself
    std::string m_names;
    std::vector<Entry> m_entries;
    std::vector<std::string> m_pathsInBackup; // the few that differ from where the files lie
    std::size_t m_hiddenCount = 0;
    // While adding: the folders by path, and the last one met, as most files follow one of their folder.
    std::unordered_map<std::string, std::uint32_t, platform::SeededStringHash> m_folderLookup;
    std::uint32_t m_lastFolder = 0;
};

// Whether a path names a hidden file: one of its names begins with ".", as a file manager hides
// ".gitignore" and all of ".config/". On Linux these are a user's own files, listed on request.
bool isHiddenPath(std::string_view path);

// A day folder's name as the window shows it: "2026-03-09" reads "9 Mar 2026".
QString trashDayText(std::string_view day);

} // namespace larkfold
