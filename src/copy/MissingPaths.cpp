/*
 * Finds the entries of one PathList that have no counterpart in another, comparing folder by
 * folder. The folders of others go into a KeyIndex. A folder that appears in several runs of
 * others is chained from its first run through nextOfFolder. For each run of paths, its folder's
 * key is looked up, and a name KeyIndex is built over just that folder's names in others to check
 * each entry. Only non-ASCII parts go through keyOf, and MadeKeys keeps only keys that differ from
 * their part.
 */
#include "copy/MissingPaths.h"

#include "copy/FileNames.h"
#include "copy/KeyIndex.h"
#include "platform/IndicesWhere.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

namespace larkfold {
namespace {

constexpr std::uint32_t kNoRun = UINT32_MAX;

// Where each run of `list` starts, and its end after the last.
std::vector<std::uint32_t> runStarts(const PathList& list)
{
    // Walking backward leaves each run's smallest index. For runs [0, 0, 1, 1], starts become {0,
    // 2, 4}, and the extra last slot ends the final run.
    std::vector<std::uint32_t> starts(list.runs() + 1, std::uint32_t(list.size()));
    for (std::size_t index = list.size(); index-- > 0;)
        starts[list.runOf(index)] = std::uint32_t(index);
    return starts;
}

// Keys made for the parts that are not their own, each beside the number of its part.
class MadeKeys {
public:
    void add(std::uint32_t number, std::string_view part, const PartKey& keyOf)
    {
        // ASCII parts are never stored; key() then falls back to the part itself.
        if (isAscii(part))
            return;
        std::string key = keyOf(part);
        if (key != part)
            m_keys.emplace_back(number, std::move(key));
    }
    // The key of part `number`, which is `part`.
    std::string_view key(std::uint32_t number, std::string_view part) const
    {
        if (m_keys.empty())
            return part;
        // The binary search needs m_keys sorted by number, which holds because callers add in
        // increasing number.
        const auto made = std::lower_bound(m_keys.begin(), m_keys.end(), number,
                                           [](const auto& key, std::uint32_t wanted) { return key.first < wanted; });
        return made != m_keys.end() && made->first == number ? std::string_view(made->second) : part;
    }

private:
    std::vector<std::pair<std::uint32_t, std::string>> m_keys; // added in order of number
};

// The key's bytes live in `made`, so the returned view lasts only until the next call with the
// same string.
std::string_view keyOfPart(std::string_view part, const PartKey& keyOf, std::string& made)
{
    if (isAscii(part))
        return part;
    made = keyOf(part);
    return made;
}

} // namespace

std::vector<std::size_t> pathsMissingFrom(const PathList& paths, const PathList& others, const PartKey& keyOf,
                                          std::size_t perThread, std::size_t mostThreads)
{
    const std::vector<std::uint32_t> starts = runStarts(paths);
    const std::vector<std::uint32_t> otherStarts = runStarts(others);

    // The folders of `others` by key; a folder that comes back in a later run is chained to its first.
    MadeKeys otherFolderKeys;
    for (std::uint32_t run = 0; run < others.runs(); ++run)
        otherFolderKeys.add(run, others.folder(run), keyOf);
    // Built empty and filled one run at a time, so the return of add reveals each folder already
    // seen.
    KeyIndex otherFolders(0, [&](std::size_t run) {
        return otherFolderKeys.key(std::uint32_t(run), others.folder(std::uint32_t(run)));
    });
    std::vector<std::uint32_t> nextOfFolder;
    for (std::uint32_t run = 0; run < others.runs(); ++run) {
        std::size_t first = otherFolders.add(run);
        if (first == run)
            continue;
        // Allocated only at the first repeated folder; when it stays empty, every folder has a
        // single run.
        if (nextOfFolder.empty())
            nextOfFolder.assign(others.runs(), kNoRun);
        // Walks to the end of the chain so the runs stay in order. If runs 2 and 5 share run 0's
        // folder, next[0] = 2, then 5 walks 0→2 and sets next[2] = 5.
        while (nextOfFolder[first] != kNoRun)
            first = nextOfFolder[first];
        nextOfFolder[first] = run;
    }

    std::vector<std::vector<std::uint32_t>> missing(paths.runs());
    const auto findMissing = [&](std::size_t run) {
        std::vector<std::uint32_t>& found = missing[run];
        const std::uint32_t begin = starts[run];
        const std::uint32_t end = starts[run + 1];
        std::string madeFolderKey;
        const std::optional<std::size_t> first =
            otherFolders.find(keyOfPart(paths.folder(std::uint32_t(run)), keyOf, madeFolderKey));
        // A folder absent from others makes every entry of the run missing.
        if (!first) {
            for (std::uint32_t index = begin; index < end; ++index)
                found.push_back(index);
            return true;
        }
        // The names of the folder in `others`, wherever its runs are.
        std::vector<std::uint32_t> names;
        for (std::size_t otherRun = *first; otherRun != kNoRun;
             otherRun = nextOfFolder.empty() ? kNoRun : nextOfFolder[otherRun]) {
            for (std::uint32_t index = otherStarts[otherRun]; index < otherStarts[otherRun + 1]; ++index)
                names.push_back(index);
        }
        MadeKeys nameKeys;
        for (std::uint32_t at = 0; at < names.size(); ++at)
            nameKeys.add(at, others[names[at]].name, keyOf);
        // Names are gathered across all of the folder's runs; where several share a key, add keeps
        // the first.
        const KeyIndex byName(names.size(), [&](std::size_t at) {
            return nameKeys.key(std::uint32_t(at), others[names[at]].name);
        });
        std::string madeNameKey;
        for (std::uint32_t index = begin; index < end; ++index) {
            if (!byName.contains(keyOfPart(paths[index].name, keyOf, madeNameKey)))
                found.push_back(index);
        }
        // True marks a run that contributes indices to the result.
        return !found.empty();
    };
    // Converts a per-thread path count into runs by the average run size. For perThread 1000 with
    // 50 runs over 10000 paths, each thread takes 5 runs. Both max calls guard against zero.
    const std::size_t runsPerThread = std::max<std::size_t>(1, perThread * paths.runs() / std::max<std::size_t>(1, paths.size()));
    std::vector<std::size_t> gone;
    for (const std::size_t run : platform::indicesWhere(paths.runs(), runsPerThread, mostThreads, findMissing))
        gone.insert(gone.end(), missing[run].begin(), missing[run].end());
    return gone;
}

} // namespace larkfold
