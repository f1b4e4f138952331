#include "copy/NameClashes.h"

#include "copy/CopyErrors.h"
#include "copy/CopyRun.h"
#include "copy/Operation.h"
#include "platform/Utf8.h"
#include "platform/SeededHash.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace larkfold {
namespace {

std::string_view fileName(std::string_view relative)
{
    const std::size_t slash = relative.rfind('/');
    return slash == std::string_view::npos ? relative : relative.substr(slash + 1);
}

FileOperationError clashError(const CopyErrorText& text, const std::filesystem::path& url, std::string_view refused,
                              std::string_view kept)
{
    const QString message =
        QString::fromUtf8(text.message).arg(platform::readableText(refused), platform::readableText(kept));
    return FileOperationError::larkfold(text.code, message, url, operationName(Operation::copy));
}

} // namespace

void refuseNameClashes(platform::FileSystem& fileSystem, CopyRun& run)
{
    const NameFolding& folding = run.nameFolding;
    if (!folding.foldsAnything())
        return;
    const PathList& paths = run.scan.paths;
    PathList keys;
    keys.reserve(paths.size());
    for (const std::string_view relative : paths)
        keys.push_back(folding.key(relative));
    // Entries in key order: those the drive takes for one stand together.
    std::vector<std::uint32_t> byKey(paths.size());
    for (std::size_t index = 0; index < byKey.size(); ++index)
        byKey[index] = std::uint32_t(index);
    std::stable_sort(byKey.begin(), byKey.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    // Folded components hold no "/", so each folder on an entry's way ends where its key has one.
    std::unordered_map<std::string_view, std::string_view, platform::SeededStringHash> folders; // key to a spelling in the source
    for (std::size_t index = 0; index < paths.size(); ++index) {
        const std::string_view key = keys[index];
        const std::string_view relative = paths[index];
        for (std::size_t keyEnd = key.find('/'), end = relative.find('/');
             keyEnd != std::string_view::npos && end != std::string_view::npos;
             keyEnd = key.find('/', keyEnd + 1), end = relative.find('/', end + 1))
            folders.emplace(key.substr(0, keyEnd), relative.substr(0, end));
    }

    // For each entry refused, the entry or folder whose name the drive keeps in its place.
    struct Refusal {
        const CopyErrorText* text = nullptr;
        std::string_view keptName;
    };
    std::vector<Refusal> refused(paths.size());
    FolderCache copies(fileSystem, run.backupDir);
    for (std::size_t first = 0; first < byKey.size();) {
        const std::string_view key = keys[byKey[first]];
        std::size_t last = first + 1;
        while (last < byKey.size() && keys[byKey[last]] == key)
            ++last;
        std::vector<std::size_t> members(byKey.begin() + std::ptrdiff_t(first), byKey.begin() + std::ptrdiff_t(last));
        first = last;
        if (const auto folder = folders.find(key); folder != folders.end()) {
            for (const std::size_t index : members)
                refused[index] = {&copyerror::kNameClashWithFolder, folder->second};
            continue;
        }
        if (members.size() < 2)
            continue;
        std::sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) { return paths[a] < paths[b]; });
        // The spelling the backup holds keeps its place, so its copy is never taken for another file's.
        std::size_t kept = members.front();
        if (const auto folder = copies.folder(FolderCache::split(paths[kept]).first)) {
            if (const auto names = fileSystem.listDirectory(**folder)) {
                const std::unordered_set<std::string_view, platform::SeededStringHash> held(names->begin(), names->end());
                const auto holder = std::find_if(members.begin(), members.end(), [&](std::size_t index) {
                    return held.contains(fileName(paths[index]));
                });
                if (holder != members.end())
                    kept = *holder;
            }
        }
        for (const std::size_t index : members) {
            if (index != kept)
                refused[index] = {&copyerror::kNameClash, paths[kept]};
        }
    }

    // Reported in scan order, as the other failures of a run are.
    for (std::size_t index = 0; index < paths.size(); ++index) {
        const Refusal& refusal = refused[index];
        if (!refusal.text)
            continue;
        run.needs[index] = EntryNeed::nameClash;
        run.result.errors.push_back(clashError(*refusal.text, run.source / paths[index], paths[index], refusal.keptName));
    }
}

} // namespace larkfold
