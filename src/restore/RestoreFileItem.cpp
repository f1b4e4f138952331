/*
 * Stores listed files compactly and orders them the way a file manager shows the tree. add splits
 * each path into a folder and a name: the folder is interned once in m_folders along with its
 * parent's index, and the name is appended to one shared string that entries address by offset and
 * length. Paths are rebuilt on demand from folder plus name, or taken from m_pathsInBackup for a
 * file that had another path in the backup. sort rewrites the entry order by a depth-first walk of
 * the folder tree, and shrink drops the folder lookup once adding is done.
 */
#include "restore/RestoreFileItem.h"

#include "platform/Utf8.h"

#include <QCollator>
#include <QDate>
#include <QLocale>

#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace larkfold {
namespace {

std::string_view lastComponent(std::string_view path)
{
    // Without a slash the whole path is the name; a trailing slash yields an empty name.
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string_view RestoreFileItem::name() const
{
    return lastComponent(relativePath);
}

// Folder 0 is the listed folder, with an empty path and itself as parent, so folderIndex and sort
// need no special case for the top level.
RestoreFileBatch::RestoreFileBatch(std::string day) : m_day(std::move(day)), m_folders{std::string()}, m_parents{0}
{
    m_folderLookup.emplace(std::string(), 0);
    if (!m_day.empty())
        m_displayDay = trashDayText(m_day);
}

std::uint32_t RestoreFileBatch::folderIndex(std::string_view folder)
{
    // Fast path: a plain comparison with the previous file's folder, with no hashing.
    if (m_folders[m_lastFolder] == folder)
        return m_lastFolder;
    // Looked up only when the walk moves to another folder; most files are in the one before.
    std::uint32_t index = 0;
    if (const auto found = m_folderLookup.find(std::string(folder)); found != m_folderLookup.end()) {
        index = found->second;
    } else {
        const std::size_t slash = folder.rfind('/');
        // Recursing first registers any missing ancestors, so a parent always has a smaller index
        // than its child; with nothing known yet, "a/b/c" adds "a" as 1, "a/b" as 2 and "a/b/c" as
        // 3.
        const std::uint32_t parent = slash == std::string_view::npos ? 0 : folderIndex(folder.substr(0, slash));
        index = std::uint32_t(m_folders.size());
        m_folders.emplace_back(folder);
        m_parents.push_back(parent);
        m_folderLookup.emplace(folder, index);
    }
    m_lastFolder = index;
    return index;
}

void RestoreFileBatch::add(std::string_view storedPath, std::int64_t fileSize, bool originKnown,
                           std::string_view pathInBackup)
{
    const std::size_t slash = storedPath.rfind('/');
    const std::string_view name = lastComponent(storedPath);
    Entry entry;
    entry.size = fileSize;
    // A top-level file gets the empty folder, which resolves to index 0.
    entry.folder = folderIndex(slash == std::string_view::npos ? std::string_view() : storedPath.substr(0, slash));
    entry.nameOffset = std::uint32_t(m_names.size());
    entry.nameLength = std::uint16_t(name.size());
    entry.originKnown = originKnown;
    // Hidden if either the stored or the backup path is, counted once.
    entry.hidden = isHiddenPath(storedPath) || isHiddenPath(pathInBackup);
    m_hiddenCount += entry.hidden ? 1 : 0;
    // Kept only when it differs, so most entries stay at 0. The stored index is one-based so that
    // 0 can mean none: the first such path is recorded as 1.
    if (!pathInBackup.empty() && pathInBackup != storedPath) {
        m_pathsInBackup.emplace_back(pathInBackup);
        entry.pathInBackup = std::uint32_t(m_pathsInBackup.size());
    }
    m_names.append(name);
    m_entries.push_back(entry);
}

std::string_view RestoreFileBatch::storedName(std::size_t index) const
{
    const Entry& entry = m_entries[index];
    // Names lie back to back in m_names, so an entry's name is the slice it recorded when added.
    return std::string_view(m_names).substr(entry.nameOffset, entry.nameLength);
}

std::string_view RestoreFileBatch::name(std::size_t index) const
{
    const Entry& entry = m_entries[index];
    // A renamed file shows the name it had in the backup, not the one the trash gave it.
    return entry.pathInBackup == 0 ? storedName(index) : lastComponent(m_pathsInBackup[entry.pathInBackup - 1]);
}

void RestoreFileBatch::relativePath(std::size_t index, std::string& out) const
{
    const Entry& entry = m_entries[index];
    // A renamed file's backup path is returned whole; any other file is folder, slash, name, with
    // no slash for the top level.
    if (entry.pathInBackup != 0) {
        out.assign(m_pathsInBackup[entry.pathInBackup - 1]);
        return;
    }
    const std::string& folder = m_folders[entry.folder];
    out.assign(folder);
    if (!folder.empty())
        out += '/';
    out.append(storedName(index));
}

std::string RestoreFileBatch::relativePath(std::size_t index) const
{
    std::string path;
    relativePath(index, path);
    return path;
}

std::string RestoreFileBatch::storedPath(std::size_t index) const
{
    const std::string& folder = m_folders[m_entries[index].folder];
    std::string path = folder;
    if (!folder.empty())
        path += '/';
    path.append(storedName(index));
    return path;
}

RestoreFileItem RestoreFileBatch::item(std::size_t index) const
{
    // storedPath is filled only when it differs, which keeps RestoreFileItem's rule that empty
    // means the same as relativePath.
    RestoreFileItem item{relativePath(index), m_day, fileSize(index), originKnown(index)};
    if (m_entries[index].pathInBackup != 0)
        item.storedPath = storedPath(index);
    return item;
}

void RestoreFileBatch::sort(const QCollator& collator)
{
    // Each folder's subfolders and files.
    std::vector<std::vector<std::uint32_t>> subfolders(m_folders.size());
    // Starts at 1 because folder 0 is its own parent and must not list itself.
    for (std::uint32_t folder = 1; folder < m_folders.size(); ++folder)
        subfolders[m_parents[folder]].push_back(folder);
    // A counting sort by folder. With folder 0 holding two files and folder 1 one, the counts
    // [0,2,1] become the starts [0,2,3], so folder 0's files occupy [0,2) and folder 1's occupy
    // [2,3).
    std::vector<std::uint32_t> fileStart(m_folders.size() + 1, 0);
    for (const Entry& entry : m_entries)
        ++fileStart[entry.folder + 1];
    std::partial_sum(fileStart.begin(), fileStart.end(), fileStart.begin());
    std::vector<std::uint32_t> files(m_entries.size());
    {
        // Each folder's write position starts at its start and advances per file, so files keep
        // their add order within a folder.
        std::vector<std::uint32_t> next(fileStart.begin(), fileStart.end() - 1);
        for (std::uint32_t index = 0; index < m_entries.size(); ++index)
            files[next[m_entries[index].folder]++] = index;
    }

    struct Child {
        std::string_view name;
        std::uint32_t index; // a file's entry, or a folder
        bool isFolder;
    };
    // What a folder (or a group of folders listed as one) shows, in order: a file, or the folders
    // whose names the collator holds equal ("a" and "A"), listed as one.
    struct Step {
        std::uint32_t file = 0;
        std::vector<std::uint32_t> folders; // empty for a file
    };
    // Merges the children of every folder in the group, so folders the collator holds equal show
    // their contents interleaved as one folder.
    const auto stepsOf = [&](const std::vector<std::uint32_t>& group) {
        std::vector<Child> children;
        for (const std::uint32_t folder : group) {
            for (std::uint32_t at = fileStart[folder]; at < fileStart[folder + 1]; ++at)
                children.push_back({name(files[at]), files[at], false});
            for (const std::uint32_t sub : subfolders[folder])
                children.push_back({lastComponent(m_folders[sub]), sub, true});
        }
        std::vector<std::size_t> sorted(children.size());
        std::iota(sorted.begin(), sorted.end(), std::size_t{0});
        std::vector<bool> sameAsBefore(children.size(), false);
        {
            // Keys are built once per child rather than inside the comparator; the block ends
            // their lifetime before the steps are built, so only one group's keys exist at a time.
            std::vector<QCollatorSortKey> keys;
            keys.reserve(children.size());
            for (const Child& child : children)
                keys.push_back(collator.sortKey(platform::readableText(child.name)));
            // Ties are broken in turn by: files before folders, renamed files before the rest,
            // then raw bytes, which makes the order total.
            std::sort(sorted.begin(), sorted.end(), [&](std::size_t a, std::size_t b) {
                if (const int byName = keys[a].compare(keys[b]); byName != 0)
                    return byName < 0;
                if (children[a].isFolder != children[b].isFolder)
                    return children[b].isFolder;
                const bool renamedA = !children[a].isFolder && m_entries[children[a].index].pathInBackup != 0;
                const bool renamedB = !children[b].isFolder && m_entries[children[b].index].pathInBackup != 0;
                if (renamedA != renamedB)
                    return renamedA;
                return children[a].name < children[b].name;
            });
            for (std::size_t at = 1; at < sorted.size(); ++at)
                sameAsBefore[at] = keys[sorted[at]].compare(keys[sorted[at - 1]]) == 0;
        }
        std::vector<Step> steps;
        for (std::size_t at = 0; at < sorted.size();) {
            const Child& child = children[sorted[at]];
            if (!child.isFolder) {
                steps.push_back({child.index, {}});
                ++at;
                continue;
            }
            Step same{0, {child.index}};
            // Among equal keys files sort first, so equal folders sit next to each other and one
            // pass collects them.
            for (++at; at < sorted.size() && sameAsBefore[at] && children[sorted[at]].isFolder; ++at)
                same.folders.push_back(children[sorted[at]].index);
            steps.push_back(std::move(same));
        }
        return steps;
    };

    // Depth first on a stack of its own: a trash on a drive may be nested thousands of folders deep.
    struct Frame {
        std::vector<Step> steps;
        // Index of the next step this frame will take.
        std::size_t next = 0;
    };
    std::vector<std::uint32_t> order;
    order.reserve(m_entries.size());
    std::vector<Frame> frames;
    frames.push_back({stepsOf({0})});
    while (!frames.empty()) {
        // frame and step are not used after frames.push_back, which may move the vector's storage.
        Frame& frame = frames.back();
        if (frame.next == frame.steps.size()) {
            frames.pop_back();
            continue;
        }
        Step& step = frame.steps[frame.next++];
        if (step.folders.empty()) {
            // Each folder appears under exactly one parent, so every entry lands in order exactly
            // once.
            order.push_back(step.file);
            continue;
        }
        std::vector<Step> inner = stepsOf(step.folders);
        frames.push_back({std::move(inner)});
    }

    std::vector<Entry> entries;
    entries.reserve(m_entries.size());
    // Only entries move; m_folders is unchanged, so the folder indices stay valid.
    for (const std::uint32_t index : order)
        entries.push_back(m_entries[index]);
    m_entries = std::move(entries);
}

void RestoreFileBatch::shrink()
{
    // Assigning an empty map releases its memory; add depends on it through folderIndex, which is
    // why none may follow.
    m_folderLookup = {};
    m_names.shrink_to_fit();
    m_entries.shrink_to_fit();
    m_folders.shrink_to_fit();
    m_parents.shrink_to_fit();
    m_pathsInBackup.shrink_to_fit();
}

bool isHiddenPath(std::string_view path)
{
    // Hidden when the path starts with a dot or any component after a slash does: "a/.b/c" is
    // hidden, "a.b" is not.
    return path.starts_with('.') || path.find("/.") != std::string_view::npos;
}

QString trashDayText(std::string_view day)
{
    // Text that is not an ISO date gives an invalid QDate, which formats as an empty string; the
    // English locale keeps the month names fixed whatever the system's locale.
    const QDate date = QDate::fromString(QString::fromLatin1(day.data(), qsizetype(day.size())), Qt::ISODate);
    return QLocale(QLocale::English).toString(date, QStringLiteral("d MMM yyyy"));
}

} // namespace larkfold
