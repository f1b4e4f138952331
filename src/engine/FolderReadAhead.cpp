#include "engine/FolderReadAhead.h"

#include "platform/HelperThreads.h"

#include <algorithm>

namespace larkfold {
namespace {

// Most of a listing's time is the kernel's reading of the folder; on warm caches two threads list
// faster than the walk goes through the listings.
constexpr std::size_t kReadAheadThreads = 2;
// Listings held ahead of the walk: enough to keep the threads busy past a large folder, few
// enough that a backup of millions of files holds only some thousands of names.
constexpr std::size_t kFoldersAhead = 32;
// A folder this deep is left to the walk, which opens it from the folder above: opened from the
// top, each folder of a deep chain would take a step per level.
constexpr std::ptrdiff_t kDeepestLevel = 64;

std::optional<std::vector<std::string>> sortedNames(platform::FileSystem& fileSystem, const platform::Directory& dir)
{
    auto names = fileSystem.listDirectory(dir);
    if (!names)
        return std::nullopt;
    std::sort(names->begin(), names->end());
    return std::move(*names);
}

} // namespace

FolderReadAhead::FolderReadAhead(platform::FileSystem& fileSystem, const platform::Directory& root,
                                 std::vector<std::string> folders)
    : m_fileSystem(fileSystem), m_root(root), m_folders(std::move(folders)), m_slots(kFoldersAhead)
{
    // A single folder has nothing to overlap with; on a busy machine the walk lists its own.
    const std::size_t threads =
        m_folders.size() > 1 ? platform::helperThreads(std::min(kReadAheadThreads, m_folders.size())) : 0;
    for (std::size_t i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { work(); });
}

FolderReadAhead::~FolderReadAhead()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_room.notify_all();
    m_threads.clear();
}

std::optional<std::vector<std::string>> FolderReadAhead::listing(std::string_view folder,
                                                                const platform::Directory* opened)
{
    std::optional<std::vector<std::string>> names;
    {
        std::unique_lock lock(m_mutex);
        if (!m_threads.empty() && m_taken < m_folders.size() && m_folders[m_taken] == folder) {
            Slot& slot = m_slots[m_taken % m_slots.size()];
            // One no thread has started is listed below, so a stalled thread holds up only the
            // folder it lists.
            if (m_next == m_taken)
                ++m_next;
            else
                m_listed.wait(lock, [&] { return slot.done; });
            names = std::move(slot.names);
            slot = Slot();
            ++m_taken;
            m_room.notify_one();
        }
    }
    if (!opened)
        return std::nullopt;
    return names ? std::move(names) : sortedNames(m_fileSystem, *opened);
}

void FolderReadAhead::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_room.wait(lock, [&] {
            return m_stopping || m_next == m_folders.size() || m_next < m_taken + m_slots.size();
        });
        if (m_stopping || m_next == m_folders.size())
            return;
        const std::size_t index = m_next++;
        lock.unlock();
        std::optional<std::vector<std::string>> names = list(m_folders[index]);
        lock.lock();
        m_slots[index % m_slots.size()] = {std::move(names), true};
        m_listed.notify_one();
    }
}

std::optional<std::vector<std::string>> FolderReadAhead::list(const std::string& folder) const
{
    if (std::count(folder.begin(), folder.end(), '/') >= kDeepestLevel)
        return std::nullopt;
    if (folder.empty())
        return sortedNames(m_fileSystem, m_root);
    const auto opened = m_fileSystem.openDirectory(m_root, folder);
    return opened ? sortedNames(m_fileSystem, *opened) : std::nullopt;
}

} // namespace larkfold
