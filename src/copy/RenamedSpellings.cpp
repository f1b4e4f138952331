#include "copy/RenamedSpellings.h"

#include "copy/CopyRun.h"
#include "copy/NameFolding.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace larkfold {
namespace {

std::string_view parentOf(std::string_view relative)
{
    return FolderCache::split(relative).first;
}

std::string joined(std::string_view parent, std::string_view name)
{
    return parent.empty() ? std::string(name) : std::string(parent) + "/" + std::string(name);
}

std::size_t componentsIn(std::string_view relative)
{
    return std::size_t(std::count(relative.begin(), relative.end(), '/')) + 1;
}

// Where the first `count` components of `relative` end.
std::size_t endOfComponents(std::string_view relative, std::size_t count)
{
    std::size_t end = 0;
    for (std::size_t component = 0; component < count; ++component) {
        end = relative.find('/', component == 0 ? 0 : end + 1);
        if (end == std::string_view::npos)
            return relative.size();
    }
    return end;
}

// The change rule finds the copy as new as its source.
bool isUpToDate(EntryNeed need)
{
    return need == EntryNeed::unchanged || need == EntryNeed::attributes;
}

} // namespace

RenamedSpellings::RenamedSpellings(platform::FileSystem& fileSystem, CopyRun& run)
    : m_fileSystem(fileSystem), m_run(run), m_spellings(fileSystem, run.backupDir), m_sources(fileSystem, run.sourceDir),
      m_copies(fileSystem, run.backupDir)
{
}

void RenamedSpellings::follow()
{
    CopyRun& run = m_run;
    if (!run.nameFolding.foldsAnything())
        return;
    const PathList& paths = run.scan.paths;
    std::optional<std::string_view> previousParent;
    bool wayClear = false;
    bool belowRenamed = false;
    // Entries the backup holds under another spelling, with that spelling.
    std::vector<std::pair<std::size_t, FolderSpellings::Spelling>> spelledOtherwise;
    std::string whole;
    for (std::size_t index = 0; index < paths.size() && !run.cancel.isCancelled(); ++index) {
        EntryNeed& need = run.needs[index];
        if (need == EntryNeed::gone || need == EntryNeed::nameClash)
            continue;
        const auto [parent, name] = paths[index];
        // A folder's entries come together and share its way.
        if (parent != previousParent) {
            previousParent = parent;
            std::tie(wayClear, belowRenamed) = followWay(parent);
        }
        if (!wayClear || !run.scan.entries[index].foundInBackup)
            continue;
        const bool held = belowRenamed ? m_spellings.holds(parent, name)
                                       : run.backupNames.holds(paths[index].compose(whole));
        if (!held) {
            // A changed copy leaves for the trash before the source's version is copied, as before.
            if (!isUpToDate(need))
                continue;
            if (auto other = m_spellings.otherSpelling(parent, name); other && *other)
                spelledOtherwise.emplace_back(index, std::move(**other));
            continue;
        }
        // Kept through its folder's rename, a copy that does not hold the source's bytes may be a
        // deleted twin's last: it goes to the trash, and the source's is copied after archival.
        if (belowRenamed && !run.scan.entries[index].isPackage
            && (need == EntryNeed::copy || (isUpToDate(need) && !holdsSourceBytes(parent, name, name))))
            need = EntryNeed::kindChanged;
    }
    // In the order the drive lists them, which drivers that search a folder entry by entry go
    // through fastest: exfat-fuse renamed 8,000 names so in a third of the time the source's
    // order took.
    std::stable_sort(spelledOtherwise.begin(), spelledOtherwise.end(), [&](const auto& a, const auto& b) {
        return std::pair(paths[a.first].folder, a.second.place) < std::pair(paths[b.first].folder, b.second.place);
    });
    for (const auto& [index, other] : spelledOtherwise) {
        if (run.cancel.isCancelled())
            break;
        followEntry(index, other.name);
    }
    if (!m_renamed.empty())
        respellBackupLists();
}

std::pair<bool, bool> RenamedSpellings::followWay(std::string_view way)
{
    bool belowRenamed = false;
    for (std::size_t start = 0; !way.empty() && start <= way.size();) {
        const std::size_t end = std::min(way.find('/', start), way.size());
        start = end + 1;
        const std::string_view folder = way.substr(0, end);
        // Below a folder renamed here the scan's spellings are out of date: the listing says.
        const auto [parent, name] = FolderCache::split(folder);
        const bool held = belowRenamed ? m_spellings.holds(parent, name)
                                       : m_run.backupNames.holds(folder);
        if (held)
            continue;
        auto [known, first] = m_folders.try_emplace(std::string(folder), false);
        if (first)
            known->second = followFolder(folder);
        if (!known->second)
            return {false, belowRenamed};
        belowRenamed = true;
    }
    return {true, belowRenamed};
}

bool RenamedSpellings::followFolder(std::string_view folder)
{
    const auto [parent, name] = FolderCache::split(folder);
    const auto other = m_spellings.otherSpelling(parent, name);
    if (!other || !*other)
        return false; // new, with everything below it
    const auto copies = m_copies.folder(parent);
    if (!copies)
        return false;
    const auto copy = m_fileSystem.status(**copies, (*other)->name);
    if (!copy || !copy->isDirectory() || sourceHoldsBoth(parent, (*other)->name, name))
        return false;
    return rename(parent, (*other)->name, name);
}

void RenamedSpellings::followEntry(std::size_t index, const std::string& other)
{
    const auto [parent, name] = m_run.scan.paths[index];
    if (sourceHoldsBoth(parent, other, name))
        return;
    if (m_run.scan.entries[index].isPackage) {
        const auto copies = m_copies.folder(parent);
        const auto copy = copies ? m_fileSystem.status(**copies, other) : copies.error();
        if (!copy || !copy->isDirectory())
            return;
    } else if (!holdsSourceBytes(parent, name, other)) {
        return;
    }
    rename(parent, other, name);
}

bool RenamedSpellings::holdsSourceBytes(std::string_view parent, std::string_view name, std::string_view copyName)
{
    const auto sources = m_sources.folder(parent);
    const auto copies = m_copies.folder(parent);
    if (!sources || !copies)
        return false;
    const auto copy = m_fileSystem.openRegularFile(**copies, std::string(copyName), platform::OpenMode::read);
    if (!copy)
        return false;
    const auto source = m_fileSystem.openRegularFile(**sources, std::string(name), platform::OpenMode::read);
    return source && m_fileSystem.sameContent(*source, *copy);
}

bool RenamedSpellings::rename(std::string_view parent, const std::string& other, std::string_view name)
{
    const auto folder = m_copies.folder(parent);
    // The drive takes both names for one entry: a rename that may replace is the only one it makes.
    if (!folder || m_fileSystem.rename(**folder, other, **folder, std::string(name), platform::RenameMode::replace))
        return false;
    const std::string from = joined(parent, other);
    const std::string to = joined(parent, name);
    m_run.writtenFolders.add(parent);
    m_spellings.renamed(parent, other, name);
    // The scan spelled it as it was before any rename above it.
    std::string before;
    std::string_view rest = from;
    for (std::string_view above = parent; !above.empty(); above = parentOf(above)) {
        if (const auto renamed = m_keyBefore.find(above); renamed != m_keyBefore.end()) {
            before = renamed->second;
            rest = std::string_view(from).substr(above.size() + 1);
            break;
        }
    }
    for (std::size_t start = 0; start <= rest.size();) {
        const std::size_t end = std::min(rest.find('/', start), rest.size());
        if (!before.empty())
            before += '/';
        before += NameFolding::canonicalKey(rest.substr(start, end - start));
        start = end + 1;
    }
    m_keyBefore.emplace(to, before);
    m_renamed.emplace(std::move(before), to);
    return true;
}

bool RenamedSpellings::sourceHoldsBoth(std::string_view parent, const std::string& other, std::string_view name)
{
    const auto folder = m_sources.folder(parent);
    if (!folder)
        return true;
    const auto otherEntry = m_fileSystem.status(**folder, other);
    if (!otherEntry)
        return otherEntry.error() != std::errc::no_such_file_or_directory;
    // A source on a drive that folds names finds its own entry under either spelling.
    const auto own = m_fileSystem.status(**folder, std::string(name));
    return !own || own->device != otherEntry->device || own->inode != otherEntry->inode;
}

void RenamedSpellings::respellBackupLists()
{
    // A path below a renamed one (or itself renamed) takes its new spelling: the deepest rename first.
    const auto respelled = [&](std::string_view relative) -> std::optional<std::string> {
        const std::string key = NameFolding::canonicalKey(relative);
        for (std::size_t end = key.size();;) {
            const std::string_view prefix = std::string_view(key).substr(0, end);
            if (const auto renamed = m_renamed.find(prefix); renamed != m_renamed.end())
                return renamed->second + std::string(relative.substr(endOfComponents(relative, componentsIn(prefix))));
            if (end == 0)
                return std::nullopt;
            end = key.rfind('/', end - 1);
            if (end == std::string::npos)
                return std::nullopt;
        }
    };
    DestinationScan& scan = m_run.backupScan();
    PathList paths;
    paths.reserve(scan.relativePaths.size());
    std::string whole;
    for (const PathList::Entry entry : scan.relativePaths) {
        if (const auto respelt = respelled(entry.compose(whole)))
            paths.push_back(*respelt);
        else
            paths.push_back(entry);
    }
    scan.relativePaths = std::move(paths);
    for (ScannedFolder& folder : scan.folders) {
        if (auto respelt = respelled(folder.relativePath))
            folder.relativePath = std::move(*respelt);
    }
    for (UnscannedFolder& folder : scan.unscannedFolders) {
        if (auto respelt = respelled(folder.relativePath))
            folder.relativePath = std::move(*respelt);
    }
    // Its spellings pointed into the lists replaced.
    m_run.backupNames = BackupNames(scan);
}

} // namespace larkfold
