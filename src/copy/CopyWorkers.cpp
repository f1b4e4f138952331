/*
 * Runs a pool of copying threads. add() queues consecutive entries as one batch of slots, each
 * thread's work() takes whole batches and fills their slots, and handBack() on the caller's thread
 * drains slots from the front in the order they were added. One mutex guards the slots, the
 * waiting batches, the active count and the stop flag. Three condition variables wake threads for
 * queued work, for a grown count or for a finished front slot.
 */
#include "copy/CopyWorkers.h"

#include <algorithm>
#include <system_error>

namespace larkfold {

CopyWorkers::CopyWorkers(std::size_t threads, platform::FileSystem& fileSystem, const platform::Directory& sourceDir,
                         const platform::Directory& backupDir, WrittenFolders& written, Copy copy,
                         const platform::CancelToken& cancel)
    : m_fileSystem(fileSystem), m_sourceDir(sourceDir), m_backupDir(backupDir), m_written(written),
      m_copy(std::move(copy)), m_cancel(cancel)
{
    setThreads(threads);
    // setThreads swallows a failed thread start, so an empty pool here means not even one thread
    // could be started.
    if (m_threads.empty())
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

CopyWorkers::~CopyWorkers()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_queued.notify_all();
    m_resumed.notify_all();
    // Clearing the jthreads joins them, so the stop flag must be set and both waits woken first,
    // or a waiting thread would never return.
    m_threads.clear(); // joins
}

void CopyWorkers::setThreads(std::size_t threads)
{
    threads = std::max<std::size_t>(threads, 1);
    // Threads are started when first needed and kept, waiting, when no longer.
    try {
        while (m_threads.size() < threads) {
            const std::size_t index = m_threads.size();
            m_threads.emplace_back([this, index] { work(index); });
        }
    } catch (const std::system_error&) {
        // Out of threads: those started do the work.
    }
    {
        const std::lock_guard lock(m_mutex);
        // Capped at the threads that did start: with 4 asked for and 2 started, only indices 0 and
        // 1 take batches.
        m_active = std::min(threads, m_threads.size());
    }
    // Those now beyond the count move over to wait for it to grow; those within it look for slots.
    m_queued.notify_all();
    m_resumed.notify_all();
}

void CopyWorkers::add(std::size_t first, std::size_t count)
{
    {
        const std::lock_guard lock(m_mutex);
        std::vector<Slot*> batch;
        batch.reserve(count);
        for (std::size_t entry = first; entry < first + count; ++entry) {
            Slot& slot = m_slots.emplace_back();
            slot.entry = entry;
            batch.push_back(&slot);
        }
        // The whole range goes to a single thread as one batch.
        m_waiting.push_back(std::move(batch));
    }
    m_queued.notify_one();
}

void CopyWorkers::handBack(const Take& take, std::size_t keepAtMost)
{
    for (;;) {
        std::unique_lock lock(m_mutex);
        // Wakes when few enough slots remain or the front one is done; on an empty deque the size
        // test already holds.
        m_finished.wait(lock, [&] { return m_slots.size() <= keepAtMost || m_slots.front().done; });
        if (m_slots.empty() || !m_slots.front().done)
            return;
        Slot slot = std::move(m_slots.front());
        m_slots.pop_front();
        // Unlocked before take runs, so the workers can keep filling slots meanwhile.
        lock.unlock();
        // A copy's exception is thrown only once its slot reaches the front, after every earlier
        // entry has been taken.
        if (slot.failure)
            std::rethrow_exception(slot.failure);
        take(slot.entry, slot.outcome);
    }
}

void CopyWorkers::work(std::size_t index)
{
    FolderCache sources(m_fileSystem, m_sourceDir);
    FolderCache copies(m_fileSystem, m_backupDir, &m_written);
    for (;;) {
        std::vector<Slot*> batch;
        {
            std::unique_lock lock(m_mutex);
            for (;;) {
                if (m_stopping)
                    return;
                // A thread at or beyond m_active waits on m_resumed rather than m_queued, so the
                // notify_one from add() reaches a thread that can take the batch.
                if (index >= m_active)
                    m_resumed.wait(lock);
                else if (m_waiting.empty())
                    m_queued.wait(lock);
                else
                    break;
            }
            batch = std::move(m_waiting.front());
            m_waiting.pop_front();
        }
        for (Slot* slot : batch) {
            EntryOutcome outcome;
            std::exception_ptr failure;
            // Once cancelled, the remaining slots are still marked done with an empty outcome, so
            // handBack does not wait on them.
            if (!m_cancel.isCancelled()) {
                try {
                    outcome = m_copy(sources, copies, slot->entry);
                } catch (...) {
                    failure = std::current_exception();
                }
                m_finishedEntries.fetch_add(1, std::memory_order_relaxed);
                if (outcome.copied)
                    m_finishedBytes.fetch_add(std::uint64_t(std::max<std::int64_t>(outcome.bytes, 0)),
                                              std::memory_order_relaxed);
            }
            bool first = false;
            {
                const std::lock_guard lock(m_mutex);
                slot->outcome = std::move(outcome);
                slot->failure = failure;
                slot->done = true;
                first = slot == &m_slots.front();
            }
            // The outcomes are handed back in order: only the first one done lets handBack go on,
            // and waking it for any other would cost a switch to no purpose.
            if (first)
                m_finished.notify_one();
        }
    }
}

} // namespace larkfold
