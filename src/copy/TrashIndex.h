#pragma once

#include "copy/KeyIndex.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace larkfold {

// The record, in each day folder of the backup trash, of the backup folder each of its entries
// left and where it was there: the pairs that share a destination share its trash, so a file's
// path alone does not tell whose it is, and an entry that found its place in the day taken got
// another name. Text files of the program's own (TrashDayIndex): a header line, then one line per
// entry of its backup folder's name, its path below the day folder and, when that is not where it
// was in the backup, the path it had there, separated by tabs, with "\\", "\t" and "\n" escaped.
// Written whole and atomically; the last line for a path holds, and of the lines for a path and
// for a folder holding it, the path's.
//
// This is one part of an index file: its lines, from where the part before ended, for as many
// paths as a part holds at most.
class TrashIndex {
public:
    // Far above any real index file; a larger file is not read (nor added to).
    static constexpr std::int64_t kMaxBytes = 64 * 1024 * 1024;
    // The paths one part tells of at most. Each costs a few dozen bytes however short its line; a
    // real index at kMaxBytes tells of fewer (lines of real paths are longer than 32 bytes), so a
    // parsed part stays within a few times its file.
    static constexpr std::size_t kMaxPaths = 2 * 1024 * 1024;
    // How an index file begins.
    static constexpr std::string_view kHeader = "larkfold-trash-index 1\n";

    // One entry filed away: its path below the day folder, and the one it had in the backup.
    struct Filed {
        std::filesystem::path inDay;
        std::filesystem::path inBackup;
    };
    // What the index says of an entry.
    struct Origin {
        std::string_view backupFolder;
        std::string pathInBackup; // where it was in that backup folder
        // The path the line is for: the entry's own, or that of the folder holding it that left whole.
        std::string_view recordedPath;
    };

    // Appends the line that says `entry` left the backup folder named `backupFolderName`.
    static void appendLine(std::string& text, std::string_view backupFolderName, const Filed& entry);

    // The first part of an index file's bytes, which anyone may have written: a file without the
    // header or larger than kMaxBytes is an empty index, and lines whose path could lead out of the
    // day folder are passed over, as are those whose earlier path is not the form the program
    // records (the stored path being the earlier one with a collision suffix on one of its names).
    static TrashIndex parse(std::string_view bytes, std::size_t maxPaths = kMaxPaths);
    // The part of an index file's bytes from `offset` (where the part before ended) on.
    static TrashIndex parse(std::string_view bytes, std::size_t offset, std::size_t maxPaths);

    TrashIndex();
    bool empty() const { return !m_parsed || m_parsed->entries.empty(); }
    // Where in the bytes the part's lines end: the next part begins there, or the file ends.
    std::size_t end() const { return m_end; }
    // The paths the part tells of.
    std::size_t pathCount() const { return m_parsed ? m_parsed->entries.size() : 0; }
    // Where the entry at `path` below the day folder, or the folder holding it that left whole,
    // came from; none when the index does not say.
    std::optional<Origin> originOf(std::string_view path) const;
    // The backup folder the line for exactly `path` names; none when no line is for it.
    std::optional<std::string_view> backupFolderOf(std::string_view path) const;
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
    std::size_t m_end = 0;
};

} // namespace larkfold
