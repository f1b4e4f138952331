#include "copy/EntryDecisions.h"

namespace larkfold {

EntryDecisions::EntryDecisions(platform::FileSystem& fileSystem, const platform::Directory& sourceDir,
                               const platform::Directory& backupDir, const ChangeRule& rule,
                               std::size_t mostThreads, const platform::CancelToken& cancel)
    : m_fileSystem(fileSystem), m_sourceDir(sourceDir), m_backupDir(backupDir), m_rule(rule),
      m_mostThreads(mostThreads), m_cancel(cancel)
{
}

EntryDecisions::~EntryDecisions()
{
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_ready.notify_all();
    m_threads.clear();
}

void EntryDecisions::listed(SourceScan& scan)
{
    if (m_mostThreads == 0 || scan.paths.size() - m_handedOut < kBatchSize)
        return;
    handOut(scan, scan.paths.size());
    decideWaiting(kMostWaiting);
    gather(scan);
}

void EntryDecisions::decideWaiting(std::size_t leave)
{
    std::unique_lock lock(m_mutex);
    while (m_batches.size() - m_waiting > leave) {
        if (!m_sources) {
            m_sources.emplace(m_fileSystem, m_sourceDir);
            m_copies.emplace(m_fileSystem, m_backupDir);
        }
        // A deque keeps its elements in place as it grows at the end or loses its front.
        Batch& batch = m_batches[m_waiting++];
        lock.unlock();
        decide(batch, *m_sources, *m_copies);
        lock.lock();
        batch.done = true;
    }
}

void EntryDecisions::gather(SourceScan& scan)
{
    for (;;) {
        Batch batch;
        {
            const std::lock_guard lock(m_mutex);
            if (m_batches.empty() || !m_batches.front().done)
                return;
            batch = std::move(m_batches.front());
            m_batches.pop_front();
            --m_waiting;
        }
        m_needs.insert(m_needs.end(), batch.needs.begin(), batch.needs.end());
        std::copy(batch.entries.begin(), batch.entries.end(), scan.entries.begin() + std::ptrdiff_t(batch.first));
    }
}

void EntryDecisions::handOut(const SourceScan& scan, std::size_t end)
{
    Batch batch;
    batch.first = m_handedOut;
    batch.paths.assign(scan.paths.begin() + std::ptrdiff_t(m_handedOut), scan.paths.begin() + std::ptrdiff_t(end));
    batch.entries.assign(scan.entries.begin() + std::ptrdiff_t(m_handedOut), scan.entries.begin() + std::ptrdiff_t(end));
    m_handedOut = end;
    {
        const std::lock_guard lock(m_mutex);
        m_batches.push_back(std::move(batch));
    }
    // A thread more for each batch until there are enough: a small tree starts none.
    if (m_threads.size() < m_mostThreads)
        m_threads.emplace_back([this] { work(); });
    else
        m_ready.notify_one();
}

void EntryDecisions::decide(Batch& batch, FolderCache& sources, FolderCache& copies) const
{
    batch.needs.assign(batch.paths.size(), EntryNeed::unchanged);
    // On a slow drive the reads take a while; the loop that follows stops at once anyway.
    for (std::size_t index = 0; index < batch.paths.size() && !m_cancel.isCancelled(); ++index)
        batch.needs[index] = m_rule.decide(sources, copies, batch.paths[index], batch.entries[index]);
    // Only what was found stays until the batches are gathered.
    batch.paths = {};
}

void EntryDecisions::work()
{
    FolderCache sources(m_fileSystem, m_sourceDir);
    FolderCache copies(m_fileSystem, m_backupDir);
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_ready.wait(lock, [this] { return m_closed || m_waiting < m_batches.size(); });
        if (m_waiting == m_batches.size())
            return;
        // A deque keeps its elements in place as it grows at the end or loses its front.
        Batch& batch = m_batches[m_waiting++];
        lock.unlock();
        decide(batch, sources, copies);
        lock.lock();
        batch.done = true;
    }
}

void EntryDecisions::finish(SourceScan& scan, std::vector<EntryNeed>& needs)
{
    const std::size_t count = scan.paths.size();
    needs = std::move(m_needs);
    needs.resize(count, EntryNeed::unchanged);
    if (m_handedOut < count) {
        if (m_threads.empty()) {
            // Too few entries for a thread, or no thread allowed: decided here, in place.
            FolderCache sources(m_fileSystem, m_sourceDir);
            FolderCache copies(m_fileSystem, m_backupDir);
            for (std::size_t index = m_handedOut; index < count && !m_cancel.isCancelled(); ++index)
                needs[index] = m_rule.decide(sources, copies, scan.paths[index], scan.entries[index]);
            m_handedOut = count;
        } else {
            handOut(scan, count);
        }
    }
    // The batches no thread has taken yet are decided here too, so a thread the machine stalls
    // holds up only the batch it has.
    if (!m_threads.empty())
        decideWaiting(0);
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_ready.notify_all();
    m_threads.clear();
    for (Batch& batch : m_batches) {
        std::copy(batch.needs.begin(), batch.needs.end(), needs.begin() + std::ptrdiff_t(batch.first));
        std::copy(batch.entries.begin(), batch.entries.end(), scan.entries.begin() + std::ptrdiff_t(batch.first));
    }
    m_batches.clear();
    m_waiting = 0;
    m_sources.reset();
    m_copies.reset();
}

} // namespace larkfold
