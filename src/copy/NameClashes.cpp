#include "copy/NameClashes.h"

#include "copy/CopyErrors.h"
#include "copy/CopyRun.h"
#include "copy/Operation.h"
#include "copy/RefusedNames.h"
#include "copy/WholePaths.h"
#include "platform/SeededHash.h"
#include "platform/SiblingTemporary.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

namespace larkfold {
namespace {

// The longest name the drives take, in bytes (see platform::prefixedName).
constexpr std::size_t kMaxNameBytes = 255;

std::string_view parentOf(std::string_view relative)
{
    const std::size_t slash = relative.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
}

std::string_view nameOf(std::string_view relative)
{
    const std::size_t slash = relative.rfind('/');
    return slash == std::string_view::npos ? relative : relative.substr(slash + 1);
}

// A file (or package) or a folder of the source.
struct Spelling {
    std::string_view path;
    bool isFolder = false;
    std::size_t entry = 0; // a file's index in the scan
};

// What the drive keeps in the place of a refused file or folder.
struct Refusal {
    std::string_view kept;
    bool keptIsFolder = false;
};

// Whether the drive takes the names `a` and `b` of one folder for one: a file named after `a` is
// made in `folder` and looked up as `b`. A name the drive refuses (`refusals`) is no clash: each
// is then reported as the drive refuses it. Where the drive cannot answer (names too long to try,
// a probe it will not make for another reason, a full drive) the rule's word holds.
bool driveTakesForOne(platform::FileSystem& fileSystem, const platform::Directory& folder,
                      const NameRefusals& refusals, std::string_view a, std::string_view b)
{
    const std::string prefix = platform::temporaryNameFor({});
    if (prefix.size() + std::max(a.size(), b.size()) > kMaxNameBytes)
        return true;
    const std::string made = prefix + std::string(a);
    if (const auto probe = fileSystem.openFile(folder, made, platform::OpenMode::createNew, 0600); !probe)
        return !(isNameRefusalAnswer(probe.error().value()) && whyDriveRefuses(refusals, a));
    const bool found = bool(fileSystem.status(folder, prefix + std::string(b)));
    fileSystem.removeFile(folder, made);
    return found;
}

} // namespace

void refuseNameClashes(platform::FileSystem& fileSystem, CopyRun& run)
{
    const NameFolding& folding = run.nameFolding;
    if (!folding.foldsAnything())
        return;
    // Whole, as the tables below hold views of them.
    const WholePaths paths(run.scan.paths);
    WholePaths keys;
    keys.reserve(paths.size());
    for (std::size_t index = 0; index < paths.size(); ++index)
        keys.push_back(folding.key(paths[index]));

    // The folders on the entries' way by key, with their spellings in the source. Folded
    // components hold no "/", so each folder on an entry's way ends where its key has one.
    struct Folder {
        std::vector<std::string_view> spellings;
        bool keyOfAFile = false;
    };
    std::unordered_map<std::string_view, Folder, platform::SeededStringHash> folders;
    std::string_view previousParent;
    for (std::size_t index = 0; index < paths.size(); ++index) {
        const std::string_view relative = paths[index];
        const std::string_view parent = parentOf(relative);
        // A folder's entries come together: its way is walked once for them.
        if (index > 0 && parent == previousParent)
            continue;
        previousParent = parent;
        const std::string_view key = keys[index];
        for (std::size_t keyEnd = key.find('/'), end = relative.find('/');
             keyEnd != std::string_view::npos && end != std::string_view::npos;
             keyEnd = key.find('/', keyEnd + 1), end = relative.find('/', end + 1)) {
            std::vector<std::string_view>& spellings = folders[key.substr(0, keyEnd)].spellings;
            const std::string_view spelling = relative.substr(0, end);
            if (std::find(spellings.begin(), spellings.end(), spelling) == spellings.end())
                spellings.push_back(spelling);
        }
    }

    // The spellings the rule takes for one, files and folders together.
    std::vector<std::vector<Spelling>> groups;
    std::vector<std::uint32_t> byKey(paths.size());
    std::iota(byKey.begin(), byKey.end(), std::uint32_t(0));
    std::stable_sort(byKey.begin(), byKey.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    for (std::size_t first = 0; first < byKey.size();) {
        const std::string_view key = keys[byKey[first]];
        std::vector<Spelling> members;
        for (; first < byKey.size() && keys[byKey[first]] == key; ++first)
            members.push_back({paths[byKey[first]], false, byKey[first]});
        if (const auto folder = folders.find(key); folder != folders.end()) {
            folder->second.keyOfAFile = true;
            for (const std::string_view spelling : folder->second.spellings)
                members.push_back({spelling, true});
        }
        if (members.size() > 1)
            groups.push_back(std::move(members));
    }
    for (const auto& [key, folder] : folders) {
        if (folder.keyOfAFile || folder.spellings.size() < 2)
            continue;
        std::vector<Spelling>& members = groups.emplace_back();
        for (const std::string_view spelling : folder.spellings)
            members.push_back({spelling, true});
    }
    if (groups.empty())
        return;

    // Shallow first: what lies in a refused folder is not weighed again.
    const auto depth = [](std::string_view relative) { return std::count(relative.begin(), relative.end(), '/'); };
    for (std::vector<Spelling>& members : groups) {
        std::sort(members.begin(), members.end(), [](const Spelling& a, const Spelling& b) {
            return std::pair(parentOf(a.path), a.path) < std::pair(parentOf(b.path), b.path);
        });
    }
    std::sort(groups.begin(), groups.end(), [&](const std::vector<Spelling>& a, const std::vector<Spelling>& b) {
        return std::pair(depth(a.front().path), a.front().path) < std::pair(depth(b.front().path), b.front().path);
    });
    std::unordered_map<std::string_view, Refusal, platform::SeededStringHash> refusedFolders;
    std::vector<std::pair<std::size_t, Refusal>> refusedFiles; // by the file's index
    // The outermost refused folder `relative` lies in; empty when none.
    const auto refusedFolderOf = [&](std::string_view relative) {
        if (!refusedFolders.empty()) {
            for (std::size_t end = relative.find('/'); end != std::string_view::npos; end = relative.find('/', end + 1)) {
                if (refusedFolders.contains(relative.substr(0, end)))
                    return relative.substr(0, end);
            }
        }
        return std::string_view();
    };
    for (std::vector<Spelling>& members : groups) {
        std::erase_if(members, [&](const Spelling& member) { return !refusedFolderOf(member.path).empty(); });
        // Only names of one folder can clash: folders the drive keeps apart keep their names apart too.
        for (auto first = members.begin(); first != members.end();) {
            const auto last = std::find_if(first, members.end(), [&](const Spelling& member) {
                return parentOf(member.path) != parentOf(first->path);
            });
            // The spelling the backup holds keeps its place, so its copy is never taken for
            // another's; else a folder, whose refusal would leave more out; else the first.
            auto kept = std::find_if(first, last, [&](const Spelling& member) { return run.backupNames.holds(member.path); });
            if (kept == last)
                kept = std::find_if(first, last, [](const Spelling& member) { return member.isFolder; });
            if (kept == last)
                kept = first;
            for (auto member = first; member != last; ++member) {
                if (member == kept
                    || !driveTakesForOne(fileSystem, run.backupDir, run.backupRefusals, nameOf(kept->path),
                                         nameOf(member->path)))
                    continue;
                const Refusal refusal{kept->path, kept->isFolder};
                if (member->isFolder)
                    refusedFolders.emplace(member->path, refusal);
                else
                    refusedFiles.emplace_back(member->entry, refusal);
            }
            first = last;
        }
    }

    // How many entries each refused folder holds.
    std::unordered_map<std::string_view, std::size_t, platform::SeededStringHash> held;
    std::vector<std::string_view> inRefusedFolder;
    if (!refusedFolders.empty()) {
        inRefusedFolder.resize(paths.size());
        for (std::size_t index = 0; index < paths.size(); ++index) {
            const std::string_view relative = paths[index];
            if (index > 0 && parentOf(relative) == parentOf(paths[index - 1]))
                inRefusedFolder[index] = inRefusedFolder[index - 1];
            else
                inRefusedFolder[index] = refusedFolderOf(relative);
            if (!inRefusedFolder[index].empty())
                ++held[inRefusedFolder[index]];
        }
    }
    // Reported in scan order, as the other failures of a run are; a folder once, at its first entry.
    std::sort(refusedFiles.begin(), refusedFiles.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    auto refusedFile = refusedFiles.begin();
    std::unordered_set<std::string_view, platform::SeededStringHash> reported;
    for (std::size_t index = 0; index < paths.size(); ++index) {
        const std::string_view folder = inRefusedFolder.empty() ? std::string_view() : inRefusedFolder[index];
        if (!folder.empty()) {
            run.needs[index] = EntryNeed::nameClash;
            if (reported.insert(folder).second) {
                const Refusal& refusal = refusedFolders.at(folder);
                const CopyErrorText& text =
                    refusal.keptIsFolder ? copyerror::kFolderNameClashWithFolder : copyerror::kFolderNameClash;
                run.result.errors.push_back(nameClashError(text, run.source / folder, folder, refusal.kept, held.at(folder)));
            }
        }
        if (refusedFile != refusedFiles.end() && refusedFile->first == index) {
            const Refusal& refusal = refusedFile->second;
            run.needs[index] = EntryNeed::nameClash;
            const CopyErrorText& text = refusal.keptIsFolder ? copyerror::kNameClashWithFolder : copyerror::kNameClash;
            run.result.errors.push_back(nameClashError(text, run.source / paths[index], paths[index], refusal.kept));
            ++refusedFile;
        }
    }
}

} // namespace larkfold
