#pragma once

// The size of each backup trash, kept between runs so that a trash is not walked whole after each.

#include "platform/CancelToken.h"
#include "platform/TreeWalker.h"

#include <QDateTime>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace larkfold {

// Bytes of the files in a backup trash, counted as directorySize counts them,
// without walking the whole trash every time. Each folder directly in a trash (one a day) is
// remembered with its identity and times, and walked again only when those changed, or when files
// were filed into the trash since and the folder may still be written (a day not yet past when it
// was walked). A past day's folder is not written again by a run, so its own times tell what the
// program changes at its top; a file taken out from deep inside it (by hand, or by a restore)
// stays counted until the folder's own entry changes.
// The pairs backing up to one destination share its trash, and their jobs measure it from their
// own threads: one object serves them all, whatever thread calls.
class TrashSizes {
public:
    // The bytes below `trash` (open, so a link at its name is never measured through) at `now`,
    // the time that says which day is today. `filedInto`: the caller moved files into the trash
    // since its last measure. None when `cancel` stopped the walk or the trash cannot be read.
    std::optional<std::int64_t> measure(const platform::Directory& trash, const QDateTime& now, bool filedInto,
                                        const platform::CancelToken& cancel = {});

private:
    struct Folder {
        // Its own entry, whose identity and times change with anything it holds directly.
        platform::EntryStatus status;
        std::int64_t bytes = 0;
        // Its day had not passed when it was walked: a run may still file into it.
        bool mayGrow = false;
    };
    struct Trash {
        std::unordered_map<std::string, Folder> folders; // by name
        bool filedInto = false;
        std::uint64_t lastUse = 0;
    };

    Trash& trashAt(std::uint64_t device, std::uint64_t inode);

    std::mutex m_mutex;
    std::map<std::pair<std::uint64_t, std::uint64_t>, Trash> m_trashes; // by device and inode
    std::uint64_t m_uses = 0;
};

// The one every engine of the process uses unless it is given its own.
TrashSizes& processTrashSizes();

} // namespace larkfold
