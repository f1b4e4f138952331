#pragma once

// The folders a backup run opens below its source and backup folders, and those it writes into.

#include "copy/BackupNames.h"
#include "platform/FileSystem.h"
#include "platform/SeededHash.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace larkfold {

// The folders of the backup a run writes into, shared by its copying threads. Writing into a
// folder changes its time, so the end of the run gives each of them its source folder's
// attributes again; a folder closed to its owner (the copy of a read-only source folder) is opened
// up for the writing and gets its mode back then too.
class WrittenFolders {
public:
    // Counts `relative` as written into.
    void add(std::string_view relative);
    bool contains(const std::string& relative) const;
    // Opens up `relative` and the folders on the way where the process may not write into them.
    void openUp(platform::FileSystem& fileSystem, const platform::Directory& root, const std::filesystem::path& relative);
    // Opens up the folder `name` below `parent` (the open folder itself for an empty name), whose
    // status is `status`, when the process may not write into it or search it.
    void openUpFolder(platform::FileSystem& fileSystem, const platform::Directory& parent,
                      const std::filesystem::path& name, const platform::FileStatus& status, std::string_view relative);
    // The folders opened up, each with the mode it had.
    std::vector<std::pair<std::string, std::uint32_t>> openedUp() const;

    // On a drive that takes several spellings of a name for one, where a look-up may find a folder
    // under another spelling: the backup's own spellings (`names`, from its listing), which the
    // folders written into must be, unless the run made them.
    void checkSpellings(const BackupNames* names) { m_names = names; }
    bool checksSpellings() const { return m_names != nullptr; }
    // Counts `relative` as a folder the run made under this spelling.
    void made(std::string_view relative);
    // Whether the backup held the folder `relative` so spelled, or the run made it.
    bool isOwnSpelling(std::string_view relative) const;

private:
    mutable std::mutex m_mutex;
    std::unordered_set<std::string> m_written;
    std::vector<std::pair<std::string, std::uint32_t>> m_openedUp;
    const BackupNames* m_names = nullptr;
    std::unordered_set<std::string, platform::SeededStringHash, std::equal_to<>> m_made;
};

// The open folders on the way from a run's root to the folder it works in. A run meets its
// entries folder by folder, parents first, so keeping the chain open lets each folder be opened
// once, relative to its parent, rather than once per entry or component by component from the root.
// One per thread.
class FolderCache {
public:
    // With `written`, the folders asked for are opened to write into: made (owner-only) where
    // missing, opened up where closed to the process, and counted as written into. Where `written`
    // checks spellings, a folder the drive finds under another spelling fails with EEXIST.
    FolderCache(platform::FileSystem& fileSystem, const platform::Directory& root, WrittenFolders* written = nullptr)
        : m_fileSystem(fileSystem), m_root(root), m_written(written)
    {
    }

    // The open folder `relative` below the root; the root itself for an empty path.
    platform::PosixResult<const platform::Directory*> folder(std::string_view relative);
    // The status of the entry `relative` below the root, links never followed.
    platform::PosixResult<platform::FileStatus> status(std::string_view relative);
    // The same for the entry `name` of the folder `folder` ("" for the root).
    platform::PosixResult<platform::FileStatus> status(std::string_view folder, std::string_view name);

    // The folder part and the name of a relative path.
    static std::pair<std::string_view, std::string_view> split(std::string_view relative);

private:
    struct Level {
        std::string relative;
        platform::Directory dir;
        bool made = false;     // made by this cache: nothing is in it but what the run put there
        bool prepared = false; // opened up and counted as written into
    };

    // Makes (where missing) and opens the folder `name` below `parent`, as writing asks.
    platform::PosixResult<platform::Directory> openToWrite(Level* parent, const std::string& name,
                                                           std::string_view relative, bool& made);
    // Counts a folder as written into and opens it up where the process may not write into it.
    void prepare(Level& level);

    platform::FileSystem& m_fileSystem;
    const platform::Directory& m_root;
    WrittenFolders* m_written;
    std::vector<Level> m_levels; // each an ancestor of the next
    // A folder found missing (reading only): everything below it is missing too.
    std::string m_missing;
};

} // namespace larkfold
