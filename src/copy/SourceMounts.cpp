/*
 * Turns mount-table entries and remembered mount folders into paths relative to the source root,
 * sorted and without duplicates. This lets a run tell which folders below the source lost their
 * mounted file system. mountPointsBelow takes the mount points at one moment. unmountedSince adds
 * the remembered folders to the set taken before the scan, then compares that set with the one
 * taken after it.
 */
#include "copy/SourceMounts.h"

#include "platform/MountSource.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace larkfold {

using std::filesystem::path;

namespace {

// Relative form of `folder` below `root`; none for the root itself or a folder elsewhere.
std::optional<std::string> relativeBelow(const path& root, const path& folder)
{
    const std::string& rootText = root.native();
    const std::string& folderText = folder.native();
    if (folderText == rootText || !platform::mountPointHolds(rootText, folderText))
        return std::nullopt;
    // Skips the separator after the root, which "/" does not add: root "/home" and "/home/a/b"
    // give "a/b", while root "/" and "/mnt" give "mnt".
    return folderText.substr(rootText == "/" ? 1 : rootText.size() + 1);
}

} // namespace

std::vector<std::string> mountPointsBelow(const platform::MountSource& table, const path& root)
{
    std::vector<std::string> found;
    for (const platform::MountEntry& mount : table.mounts()) {
        if (auto relative = relativeBelow(root, mount.mountPoint))
            found.push_back(std::move(*relative));
    }
    // Sorting and removing duplicates here is needed because unmountedSince's set operations need
    // sorted input for `after`.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

std::vector<std::string> unmountedSince(const path& root, const std::vector<path>& known,
                                        std::vector<std::string> before, const std::vector<std::string>& after,
                                        std::vector<std::string>& all)
{
    for (const path& folder : known) {
        if (auto relative = relativeBelow(root, folder))
            before.push_back(std::move(*relative));
    }
    std::sort(before.begin(), before.end());
    before.erase(std::unique(before.begin(), before.end()), before.end());
    std::vector<std::string> unmounted;
    // Example: before {a, b} and after {b, c} give unmounted {a}, and `all` gains {a, b, c}; `all`
    // is appended to, not cleared.
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(unmounted));
    std::set_union(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(all));
    return unmounted;
}

} // namespace larkfold
