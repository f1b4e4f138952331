#pragma once

// The threads a backup run copies its small files on, when its backup folder's drive takes
// several files at once.

#include "copy/EntryCopy.h"
#include "copy/FolderCache.h"
#include "copy/FileOperationError.h"
#include "platform/CancelToken.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace larkfold {

// Copies entries on threads of their own and hands their outcomes back in the order the entries
// were given, however the copies overlap and however many threads copy, so that a run's result
// does not depend on which copy ended first. Each thread owns the entry it copies and its own open
// folders; nothing of the run is written from them.
class CopyWorkers {
public:
    // Runs on a worker's thread with that thread's folders below the source and the backup folder
    // (made as they are needed, and counted in the WrittenFolders given); `entry` is what add() was given.
    using Copy = std::function<EntryOutcome(FolderCache& sources, FolderCache& copies, std::size_t entry)>;
    // Called on the thread that calls handBack(), in the order the entries were added.
    using Take = std::function<void(std::size_t entry, EntryOutcome& outcome)>;

    // What the threads have copied so far: every entry they finished, and the bytes of the copied ones.
    struct Finished {
        std::uint64_t entries = 0;
        std::uint64_t bytes = 0;
    };

    // Copies on `threads` threads at once. An entry queued once `cancel` is set is handed back
    // without being copied, with no outcome.
    CopyWorkers(std::size_t threads, platform::FileSystem& fileSystem, const platform::Directory& sourceDir,
                const platform::Directory& backupDir, WrittenFolders& written, Copy copy,
                const platform::CancelToken& cancel);
    // Lets the copies under way end and stops the threads; outcomes not handed back are dropped.
    ~CopyWorkers();
    CopyWorkers(const CopyWorkers&) = delete;
    CopyWorkers& operator=(const CopyWorkers&) = delete;

    // Copies on `threads` threads at once from now on (at least one): a thread beyond them ends
    // the copy it has under way and waits until it is needed again.
    void setThreads(std::size_t threads);
    std::size_t threads() const { return m_active; }
    Finished finished() const
    {
        return {m_finishedEntries.load(std::memory_order_relaxed), m_finishedBytes.load(std::memory_order_relaxed)};
    }

    // Queues the entries `first` to `first + count - 1` for the next free thread, which copies them
    // one after another: the entries of one folder, so that each thread works in folders of its own.
    void add(std::size_t first, std::size_t count = 1);
    // Hands the outcomes ready at the front to `take`, waiting until no more than `keepAtMost`
    // entries are left. An exception a copy threw is thrown here, in its entry's turn.
    void handBack(const Take& take, std::size_t keepAtMost);

private:
    struct Slot {
        std::size_t entry = 0;
        bool done = false;
        EntryOutcome outcome;
        std::exception_ptr failure;
    };

    void work(std::size_t index);

    platform::FileSystem& m_fileSystem;
    const platform::Directory& m_sourceDir;
    const platform::Directory& m_backupDir;
    WrittenFolders& m_written;
    const Copy m_copy;
    const platform::CancelToken& m_cancel;

    std::mutex m_mutex;
    // A slot was queued, or the threads are to stop. Only threads below m_active wait on it, so
    // the one a new slot wakes can take it.
    std::condition_variable m_queued;
    std::condition_variable m_resumed;  // m_active grew, or the threads are to stop
    std::condition_variable m_finished; // a slot is done
    std::size_t m_active = 0;           // threads with an index below it take slots
    std::atomic<std::uint64_t> m_finishedEntries{0};
    std::atomic<std::uint64_t> m_finishedBytes{0};
    // Every entry not yet handed back, in order. A deque keeps each slot in place while others are
    // added at the back or taken from the front, so a thread can hold on to the slot it fills.
    std::deque<Slot> m_slots;
    std::deque<std::vector<Slot*>> m_waiting; // queued and not yet taken by a thread
    bool m_stopping = false;
    std::vector<std::jthread> m_threads;
};

} // namespace larkfold
