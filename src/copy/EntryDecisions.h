#pragma once

// What the change rule says of each entry of a source walk, worked out on several threads while
// the walk goes on listing: the reads of both folders overlap the listing instead of following it.

#include "copy/ChangeRule.h"
#include "copy/ScanResults.h"
#include "platform/CancelToken.h"
#include "platform/FileSystem.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace larkfold {

class EntryDecisions {
public:
    // Entries handed to a thread at once: enough to pay for the hand-over, few enough that the
    // threads are busy while the walk still lists.
    static constexpr std::size_t kBatchSize = 512;
    // Batches that may wait for a thread: beyond them the walking thread decides one itself. The
    // walk (a listing) outruns the decisions (a look at both trees), and each batch waiting holds
    // a view of every path in it.
    static constexpr std::size_t kMostWaiting = 16;

    EntryDecisions(platform::FileSystem& fileSystem, const platform::Directory& sourceDir,
                   const platform::Directory& backupDir, const ChangeRule& rule, std::size_t mostThreads,
                   const platform::CancelToken& cancel);
    // Waits for the threads; what they decided is dropped unless `finish` took it.
    ~EntryDecisions();
    EntryDecisions(const EntryDecisions&) = delete;
    EntryDecisions& operator=(const EntryDecisions&) = delete;

    // Called by the walking thread each time `scan` grew: hands out a batch once enough entries
    // are waiting (none when no thread is allowed: finish() then decides them all), and puts what
    // the threads decided into `scan.entries` as it comes, so that a batch is let go once decided.
    // A listed path stays where it is while the list grows, so the threads read it there.
    void listed(SourceScan& scan);
    // Decides what no thread was given or has taken yet, waits for the threads, and fills `needs`
    // (one per entry of `scan`) and each file's size and time in `scan.entries`.
    void finish(SourceScan& scan, std::vector<EntryNeed>& needs);

private:
    struct Batch {
        std::size_t first = 0;
        std::vector<PathList::Entry> paths;
        std::vector<SourceEntry> entries;
        std::vector<EntryNeed> needs;
        bool done = false;
    };

    void handOut(const SourceScan& scan, std::size_t end);
    void decide(Batch& batch, FolderCache& sources, FolderCache& copies) const;
    // Decides the batches no thread has taken yet on the calling thread, up to `leave` of them left.
    void decideWaiting(std::size_t leave);
    // Takes the decided batches at the front out into `scan.entries` and `m_needs`.
    void gather(SourceScan& scan);
    void work();

    platform::FileSystem& m_fileSystem;
    const platform::Directory& m_sourceDir;
    const platform::Directory& m_backupDir;
    const ChangeRule& m_rule;
    const std::size_t m_mostThreads;
    const platform::CancelToken m_cancel;

    std::size_t m_handedOut = 0; // entries of the scan in a batch so far; the walking thread's own
    std::vector<EntryNeed> m_needs; // of the batches gathered so far, in order; the walking thread's own
    // Of the walking thread, once it decides batches itself.
    std::optional<FolderCache> m_sources;
    std::optional<FolderCache> m_copies;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    // In the scan's order, from the first not gathered; those at `m_waiting` and after wait for a thread.
    std::deque<Batch> m_batches;
    std::size_t m_waiting = 0;
    bool m_closed = false;
    std::vector<std::jthread> m_threads;
};

} // namespace larkfold
