#pragma once

#include "copy/FileOperationError.h"
#include "copy/TrashDayIndex.h"
#include "copy/TrashIndex.h"
#include "platform/FileSystem.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace larkfold {

struct CopyRun;

// Where archival files the entries that leave a backup: in the trash's folder for the day the run
// started, each at its own path or beside what already stands there. Pairs on one destination
// share its trash, and the day's index tells whose each entry is: it names them all before the
// first moves, so neither a listing made meanwhile nor a run cut short finds one there that the
// index does not claim, and an entry whose line could not be written stays in the backup. Nothing
// goes below a folder of the day that a line gives to another backup: it goes beside, as beside
// any name taken, so that folder's line speaks only for what left with it. A line for an entry
// that stays is harmless; a later one for its path holds.
class TrashPlan {
public:
    // Opens the run's day folder, making it (and the trash) where it is missing, plans a place for
    // each of `entries` and then of `moreEntries` (paths below the backup folder), in that order,
    // and records them in the day's index.
    static TrashPlan make(platform::FileSystem& fileSystem, const CopyRun& run,
                          const std::vector<std::filesystem::path>& entries,
                          const std::vector<std::filesystem::path>& moreEntries = {},
                          const TrashDayIndex::Limits& limits = {});

    // The day folder, below the trash; the path errors name.
    const std::filesystem::path& dayFolder() const { return m_dayFolder; }
    // The open day folder; null when it could not be made or opened (dayFolderError says why).
    const platform::Directory* day() const { return m_day ? &*m_day : nullptr; }
    const std::optional<FileOperationError>& dayFolderError() const { return m_dayFolderError; }
    // Where the `index`th entry, `relative`, goes below the day folder, with its path in the
    // backup; none when its line is not in the index, so it stays (recordError says why).
    std::optional<TrashIndex::Filed> place(std::size_t index, const std::filesystem::path& relative) const;
    const std::error_code& recordError() const { return m_recordError; }

private:
    std::filesystem::path m_dayFolder;
    std::optional<platform::Directory> m_day;
    std::optional<FileOperationError> m_dayFolderError;
    std::vector<TrashIndex::Filed> m_planned;
    std::size_t m_recorded = 0;
    std::error_code m_recordError;
};

} // namespace larkfold
