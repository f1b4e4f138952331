#pragma once

#include "copy/PathList.h"
#include "copy/TrashIndex.h"
#include "platform/FileSystem.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace larkfold {

// The most one file of a day's index holds and one part of it keeps (lowered by tests).
struct TrashIndexLimits {
    std::size_t paths = TrashIndex::kMaxPaths;
    std::int64_t bytes = TrashIndex::kMaxBytes;
};

// The index of one day folder of the backup trash (TrashIndex), in as many files as keep each
// within what one reading holds: ".larkfold-trash-index", then ".larkfold-trash-index.2", ".3"…
// It is read a part at a time, so a day of millions of deletions costs no more memory than one
// part, and no line is written where a reading would not find it.
class TrashDayIndex {
public:
    using Limits = TrashIndexLimits;

    // The name of the index's `number`th file, from 1.
    static std::string fileName(std::size_t number);
    // Whether `name` is that of one of its files.
    static bool isFileName(std::string_view name);

    // How much of a record was written: the first `count` entries; `error` says why the others were not.
    struct Recorded {
        std::size_t count = 0;
        std::error_code error;
    };
    // Adds that `filed` (paths below the day folder `day`) left the backup folder named
    // `backupFolderName`: to the index's last file while it has room, then to new files. Anything at
    // a file's name that is not an index file of ours (a link, a folder, a file of other content or
    // too large) is left as it is, and the lines go into the next file.
    static Recorded record(platform::FileSystem& fileSystem, const platform::Directory& day,
                           std::string_view backupFolderName, const std::vector<TrashIndex::Filed>& filed,
                           const Limits& limits = {});

    // The parts of a day's index, one at a time, in the order they were written: each file's lines
    // for at most `limits.paths` paths a part. Files that are not ours are passed over.
    class Reader {
    public:
        Reader(platform::FileSystem& fileSystem, const platform::Directory& day, const Limits& limits = {});
        // The next part; none after the last.
        std::optional<TrashIndex> next();
        // Whether no part is left to give.
        bool done();

    private:
        // Reads the next file of the index that is ours; false when there is none.
        bool loadNextFile();

        platform::FileSystem& m_fileSystem;
        const platform::Directory& m_day;
        Limits m_limits;
        std::size_t m_number = 0; // of the file read last
        std::string m_bytes;
        std::size_t m_offset = 0;
        bool m_finished = false;
    };

    // Where each of a list of paths below a day folder came from, as the whole of its index says.
    class Origins {
    public:
        struct Origin {
            std::string_view backupFolder;
            std::string_view pathInBackup; // empty when it is the path itself
        };
        std::optional<Origin> of(std::size_t index) const;

    private:
        friend class TrashDayIndex;
        // The length of the path the line found is for, plus one (0: none); the folder it names;
        // the path in the backup when that is not the path itself (its place in m_pathsInBackup, plus one).
        struct Found {
            std::uint32_t recordedLength = 0;
            std::uint32_t folder = 0;
            std::uint32_t pathInBackup = 0;
        };
        std::vector<Found> m_found;
        std::vector<std::string> m_folders;
        std::vector<std::string> m_pathsInBackup;
    };
    static Origins originsOf(platform::FileSystem& fileSystem, const platform::Directory& day, const PathList& paths,
                             const Limits& limits = {});
};

} // namespace larkfold
