#pragma once

// What a day folder of the backup trash says of its entries, for the tests of archival.

#include "copy/TrashDayIndex.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace larkfold::test {

// What the whole of the day's index says of each of `paths`: "Folder path-in-backup", or none.
inline std::vector<std::optional<std::string>> originsIn(const std::filesystem::path& day,
                                                         const std::vector<std::string>& paths,
                                                         const TrashDayIndex::Limits& limits = {})
{
    auto& fileSystem = platform::systemFileSystem();
    const auto folder = fileSystem.openDirectory(day);
    EXPECT_TRUE(folder) << day;
    std::vector<std::optional<std::string>> found(paths.size());
    if (!folder)
        return found;
    PathList list;
    for (const std::string& path : paths)
        list.push_back(path);
    const auto origins = TrashDayIndex::originsOf(fileSystem, *folder, list, limits);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (const auto origin = origins.of(i))
            found[i] = std::string(origin->backupFolder) + " "
                     + std::string(origin->pathInBackup.empty() ? std::string_view(paths[i]) : origin->pathInBackup);
    }
    return found;
}

inline std::optional<std::string> originIn(const std::filesystem::path& day, const std::string& path,
                                           const TrashDayIndex::Limits& limits = {})
{
    return originsIn(day, {path}, limits).front();
}

} // namespace larkfold::test
