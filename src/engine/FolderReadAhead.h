#pragma once

#include "platform/FileSystem.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace larkfold {

// Lists the folders a walk will look into on a few threads, in the order the walk asks for them
// and a bounded number ahead of it: the walk finds most listings read when it gets there, while
// only a few dozen are held at a time.
class FolderReadAhead {
public:
    // `folders` are below `root` ("" for the root itself), each once, in the order take() will be
    // asked for them.
    FolderReadAhead(platform::FileSystem& fileSystem, const platform::Directory& root, std::vector<std::string> folders);
    // Stops the threads; listings not taken are dropped.
    ~FolderReadAhead();
    FolderReadAhead(const FolderReadAhead&) = delete;
    FolderReadAhead& operator=(const FolderReadAhead&) = delete;

    // The names in `folder`, sorted, with `opened` the folder as the caller opened it (null when it
    // could not be): as read ahead when `folder` is the next of the list and its listing worked,
    // otherwise listed now. None when `opened` is null or the folder cannot be listed.
    std::optional<std::vector<std::string>> listing(std::string_view folder, const platform::Directory* opened);

private:
    struct Slot {
        std::optional<std::vector<std::string>> names;
        bool done = false;
    };

    void work();
    std::optional<std::vector<std::string>> list(const std::string& folder) const;

    platform::FileSystem& m_fileSystem;
    const platform::Directory& m_root;
    const std::vector<std::string> m_folders;

    std::mutex m_mutex;
    std::condition_variable m_listed; // a slot is done
    std::condition_variable m_room;   // a slot was taken, or the threads are to stop
    std::vector<Slot> m_slots;        // a ring: the listing of folder i is in slot i % its size
    std::size_t m_next = 0;           // the first folder no thread has started
    std::size_t m_taken = 0;          // the first folder listing() has not been asked for
    bool m_stopping = false;
    std::vector<std::jthread> m_threads;
};

} // namespace larkfold
