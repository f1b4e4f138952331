#pragma once

#include "platform/FileSystem.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace larkfold {

// The record, in each day folder of the backup trash, of the backup folder each of its entries
// left and where it was there: the pairs that share a destination share its trash, so a file's
// path alone does not tell whose it is, and an entry that found its place in the day taken got
// another name. A text file of the program's own (kTrashIndexFileName): a header line, then one
// line per entry of its backup folder's name, its path below the day folder and, when that is not
// where it was in the backup, the path it had there, separated by tabs, with "\\", "\t" and
// "\n" escaped. Written whole and atomically; the last line for a path holds.
class TrashIndex {
public:
    // Far above any real index; a larger file is not read (nor added to).
    static constexpr std::int64_t kMaxBytes = 64 * 1024 * 1024;

    // One entry filed away: its path below the day folder, and the one it had in the backup.
    struct Filed {
        std::filesystem::path inDay;
        std::filesystem::path inBackup;
    };
    // What the index says of an entry.
    struct Origin {
        std::string_view backupFolder;
        std::string pathInBackup; // where it was in that backup folder
    };

    // Adds that these entries (below the day folder `day`) left the backup folder named
    // `backupFolderName`. Anything at the index's name that is not an index of ours (a link, a
    // folder, a file of other content) is left as it is, and nothing is recorded.
    static std::error_code record(platform::FileSystem& fileSystem, const platform::Directory& day,
                                  std::string_view backupFolderName, const std::vector<Filed>& filed);

    // The day folder's index as it stands on the drive, which anyone may have written: a missing,
    // oversized or foreign file is an empty index, and lines whose path could lead out of the day
    // folder are passed over, as are those whose earlier path is not the form the program records
    // (the same folder, the stored name being the earlier one with a collision suffix).
    static TrashIndex read(platform::FileSystem& fileSystem, const platform::Directory& day);
    // The same from the file's bytes.
    static TrashIndex parse(std::string_view bytes);

    TrashIndex() = default;
    TrashIndex(TrashIndex&&) = default;
    TrashIndex& operator=(TrashIndex&&) = default;
    // The entries view the text: a copy would view the original's.
    TrashIndex(const TrashIndex&) = delete;
    TrashIndex& operator=(const TrashIndex&) = delete;

    bool empty() const { return m_entries.empty(); }
    // Where the entry at `path` below the day folder, or the folder holding it that left whole,
    // came from; none when the index does not say.
    std::optional<Origin> originOf(std::string_view path) const;

private:
    struct Entry {
        std::string_view path;
        std::string_view former; // empty: the same path
        std::uint32_t folder = 0;
    };

    const Entry* find(std::string_view path) const;
    std::string_view textFrom(std::size_t offset) const
    {
        return {m_text.data() + offset, m_text.size() - offset};
    }

    // The unescaped paths and names, which the entries view; reserved whole before the first, and
    // moved with its storage, so the views stay valid.
    std::vector<char> m_text;
    std::vector<std::string_view> m_folders;
    std::vector<Entry> m_entries; // by path; one each
};

} // namespace larkfold
