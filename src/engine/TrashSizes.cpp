#include "engine/TrashSizes.h"

#include "copy/Archiver.h"

#include <algorithm>

namespace larkfold {
namespace {

// Bounds on what a trash on a drive anyone may have prepared can make the process hold: beyond
// them folders are still measured, by walking them each time.
constexpr std::size_t kMaxFoldersPerTrash = 4096; // eleven years of days
constexpr std::size_t kMaxTrashes = 16;

} // namespace

std::optional<std::int64_t> TrashSizes::measure(const platform::Directory& trash, const QDateTime& now,
                                                bool filedInto, const platform::CancelToken& cancel)
{
    const std::lock_guard lock(m_mutex);
    Trash& known = trashAt(trash.device(), trash.inode());
    known.filedInto = known.filedInto || filedInto;
    // Day folders sort by name: a run files into today's, never into one whose name sorts before it.
    const std::string today = Archiver::dateFolderName(now);

    std::unordered_map<std::string, Folder> found;
    std::int64_t total = 0;
    // The folder directly in the trash being walked, and what it holds so far.
    std::optional<std::pair<std::string, Folder>> walking;
    const auto endWalking = [&] {
        if (!walking)
            return;
        total += walking->second.bytes;
        if (found.size() < kMaxFoldersPerTrash)
            found.insert(std::move(*walking));
        walking.reset();
    };
    platform::WalkOptions options;
    options.cancel = cancel;
    const platform::WalkOutcome outcome = platform::TreeWalker::walk(trash, [&](const platform::TreeEntry& entry) {
        const bool top = entry.relativePath().find('/') == std::string_view::npos;
        if (top)
            endWalking();
        if (entry.name().starts_with('.'))
            return false;
        const auto& status = entry.status();
        if (entry.type() == platform::EntryType::regularFile) {
            if (status && status->type == platform::EntryType::regularFile)
                (walking ? walking->second.bytes : total) += status->size;
            return false;
        }
        if (entry.type() != platform::EntryType::directory)
            return false;
        if (!top)
            return true;
        // Gone or replaced since the listing: nothing of it to count.
        if (!status || status->type != platform::EntryType::directory)
            return false;
        const std::string name(entry.name());
        const auto remembered = known.folders.find(name);
        if (remembered != known.folders.end() && remembered->second.status == *status
            && !(known.filedInto && remembered->second.mayGrow)) {
            total += remembered->second.bytes;
            found.insert(*remembered);
            return false;
        }
        walking.emplace(name, Folder{*status, 0, name >= today});
        return true;
    }, options);
    if (!outcome.rootOpened || outcome.cancelled)
        return std::nullopt;
    endWalking();
    // A folder not wholly read is counted as far as it could be, and read again next time.
    for (const platform::UnreadableFolder& unreadable : outcome.unreadableFolders)
        found.erase(unreadable.relativePath.substr(0, unreadable.relativePath.find('/')));
    // Folders no longer in the trash leave the figure with their entries.
    known.folders = std::move(found);
    known.filedInto = false;
    return total;
}

TrashSizes::Trash& TrashSizes::trashAt(std::uint64_t device, std::uint64_t inode)
{
    const auto key = std::pair{device, inode};
    if (!m_trashes.contains(key) && m_trashes.size() >= kMaxTrashes) {
        const auto oldest = std::min_element(m_trashes.begin(), m_trashes.end(), [](const auto& a, const auto& b) {
            return a.second.lastUse < b.second.lastUse;
        });
        m_trashes.erase(oldest);
    }
    Trash& trash = m_trashes[key];
    trash.lastUse = ++m_uses;
    return trash;
}

TrashSizes& processTrashSizes()
{
    static TrashSizes sizes;
    return sizes;
}

} // namespace larkfold
