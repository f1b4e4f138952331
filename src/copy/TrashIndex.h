#pragma once

#include "copy/KeyIndex.h"
#include "platform/FileSystem.h"

#include <cstdint>
#include <filesystem>
#include <memory>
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
    // Paths an index tells of, beyond which lines for further paths are passed over. Each costs a
    // few dozen bytes however short its line; a real index at kMaxBytes tells of fewer (lines of
    // real paths are longer than 32 bytes), so the parsed index stays within a few times the file.
    static constexpr std::size_t kMaxPaths = 2 * 1024 * 1024;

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

    TrashIndex();
    bool empty() const { return !m_parsed || m_parsed->entries.empty(); }
    // Where the entry at `path` below the day folder, or the folder holding it that left whole,
    // came from; none when the index does not say.
    std::optional<Origin> originOf(std::string_view path) const;
    // The bytes the parsed index holds: a few dozen for each path it tells of, however many
    // lines the file gives for it.
    std::size_t heldBytes() const;

private:
    // One path's newest line: its folder's name, its path and its earlier path (none: the same
    // path), one after the other in the text.
    struct Entry {
        std::uint32_t offset = 0;
        std::uint16_t folderBytes = 0;
        std::uint16_t pathBytes = 0;
        std::uint16_t formerBytes = 0;

        std::string_view folder(const std::string& text) const { return {text.data() + offset, folderBytes}; }
        std::string_view path(const std::string& text) const
        {
            return {text.data() + offset + folderBytes, pathBytes};
        }
        std::string_view former(const std::string& text) const
        {
            return {text.data() + offset + folderBytes + pathBytes, formerBytes};
        }
    };
    // Kept apart, so the table's view of the paths stays right when the index moves.
    struct Parsed {
        std::string text;
        std::vector<Entry> entries; // one each path, in the order first met
    };

    // Sets `entry` to a line's texts, appended to the text.
    void store(Entry& entry, std::string_view folder, std::string_view path, std::string_view former);

    std::unique_ptr<Parsed> m_parsed;
    KeyIndex m_byPath;
};

} // namespace larkfold
