#include "copy/TrashIndex.h"

#include "copy/TemporaryNames.h"

#include <algorithm>

namespace larkfold {
namespace {

constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kMaxPathBytes = 4096;

void appendEscaped(std::string& out, std::string_view text)
{
    for (const char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        default: out += c;
        }
    }
}

// Appends the unescaped text to `out`; false on an escape that is not one of ours.
template <class Out>
bool appendUnescaped(Out& out, std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out.push_back(text[i]);
            continue;
        }
        if (++i == text.size())
            return false;
        switch (text[i]) {
        case '\\': out.push_back('\\'); break;
        case 't': out.push_back('\t'); break;
        case 'n': out.push_back('\n'); break;
        default: return false;
        }
    }
    return true;
}

bool isPlainName(std::string_view name)
{
    return !name.empty() && name.size() <= kMaxNameBytes && name != "." && name != ".."
        && name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// Names joined by single "/": nothing in it can lead above the folder it is taken in.
bool isPlainPath(std::string_view path)
{
    if (path.empty() || path.size() > kMaxPathBytes)
        return false;
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (!isPlainName(path.substr(start, end - start)))
            return false;
        start = end + 1;
    }
    return true;
}

// The one form of earlier path the program records: an entry that found its name in the day
// taken keeps its folder and gets a collision suffix (sub/f stored as sub/f-7392534D), and one
// whose folder another backup's entry holds goes beside that folder, under a name with such a
// suffix (pkg/doc.txt stored as pkg-7392534D/doc.txt). Any other claim could send a file anywhere
// in a source folder.
bool isRecordedFormer(std::string_view path, std::string_view former)
{
    std::size_t renamed = 0;
    for (std::size_t start = 0, formerStart = 0;;) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::size_t formerEnd = std::min(former.find('/', formerStart), former.size());
        const std::string_view name = path.substr(start, end - start);
        const std::string_view formerName = former.substr(formerStart, formerEnd - formerStart);
        if (name != formerName && (++renamed > 1 || !isCollisionNameOf(name, formerName)))
            return false;
        if ((end == path.size()) != (formerEnd == former.size()))
            return false;
        if (end == path.size())
            return renamed == 1;
        start = end + 1;
        formerStart = formerEnd + 1;
    }
}

} // namespace

void TrashIndex::appendLine(std::string& text, std::string_view backupFolderName, const Filed& entry)
{
    appendEscaped(text, backupFolderName);
    text += '\t';
    appendEscaped(text, entry.inDay.native());
    if (entry.inBackup != entry.inDay) {
        text += '\t';
        appendEscaped(text, entry.inBackup.native());
    }
    text += '\n';
}

TrashIndex::TrashIndex()
    : m_parsed(std::make_unique<Parsed>())
    , m_byPath(0, [parsed = m_parsed.get()](std::size_t index) { return parsed->entries[index].path(parsed->text); })
{
}

void TrashIndex::store(Entry& entry, std::string_view folder, std::string_view path, std::string_view former)
{
    std::string& text = m_parsed->text;
    entry.offset = std::uint32_t(text.size());
    entry.folderBytes = std::uint16_t(folder.size());
    entry.pathBytes = std::uint16_t(path.size());
    entry.formerBytes = std::uint16_t(former.size());
    text.append(folder).append(path).append(former);
}

TrashIndex TrashIndex::parse(std::string_view bytes, std::size_t maxPaths)
{
    return parse(bytes, kHeader.size(), maxPaths);
}

TrashIndex TrashIndex::parse(std::string_view bytes, std::size_t offset, std::size_t maxPaths)
{
    TrashIndex index;
    index.m_end = bytes.size();
    if (!bytes.starts_with(kHeader) || std::int64_t(bytes.size()) > kMaxBytes)
        return index;
    std::vector<Entry>& entries = index.m_parsed->entries;
    const std::string& text = index.m_parsed->text;
    std::string folder;
    std::string path;
    std::string former;
    for (std::size_t start = std::max(offset, kHeader.size()); start < bytes.size();) {
        const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
        const std::string_view line = bytes.substr(start, end - start);
        const std::size_t lineStart = start;
        start = end + 1;
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos)
            continue;
        const std::size_t secondTab = line.find('\t', tab + 1);
        if (secondTab != std::string_view::npos && line.find('\t', secondTab + 1) != std::string_view::npos)
            continue;
        folder.clear();
        path.clear();
        former.clear();
        if (!appendUnescaped(folder, line.substr(0, tab)) || !isPlainName(folder)
            || !appendUnescaped(path, line.substr(tab + 1, secondTab - tab - 1)) || !isPlainPath(path))
            continue;
        if (secondTab != std::string_view::npos
            && (!appendUnescaped(former, line.substr(secondTab + 1)) || !isPlainPath(former)
                || !isRecordedFormer(path, former)))
            continue;
        // The last line for a path holds: an earlier one is dropped as soon as a later one comes,
        // so a file of millions of lines for one path takes no more room than one line.
        if (const auto known = index.m_byPath.find(path)) {
            Entry& entry = entries[*known];
            if (entry.folder(text) != folder || entry.former(text) != former)
                index.store(entry, folder, path, former);
            continue;
        }
        // A full part ends before the first line for a path it has no room for: the next part
        // begins there, so no line is passed over.
        if (entries.size() >= std::max<std::size_t>(maxPaths, 1)) {
            index.m_end = lineStart;
            break;
        }
        index.store(entries.emplace_back(), folder, path, former);
        index.m_byPath.add(entries.size() - 1);
    }
    index.m_parsed->text.shrink_to_fit();
    entries.shrink_to_fit();
    return index;
}

std::optional<TrashIndex::Origin> TrashIndex::originOf(std::string_view path) const
{
    if (empty())
        return std::nullopt;
    const std::string& text = m_parsed->text;
    // A folder that left whole (a package, a folder a file replaced) is recorded by its own path.
    for (std::string_view at = path;;) {
        if (const auto found = m_byPath.find(at)) {
            const Entry& entry = m_parsed->entries[*found];
            const std::string_view former = entry.former(text);
            Origin origin{entry.folder(text), std::string(former.empty() ? entry.path(text) : former), entry.path(text)};
            origin.pathInBackup += path.substr(at.size());
            return origin;
        }
        const std::size_t slash = at.rfind('/');
        if (slash == std::string_view::npos)
            return std::nullopt;
        at = at.substr(0, slash);
    }
}

std::optional<std::string_view> TrashIndex::backupFolderOf(std::string_view path) const
{
    if (empty())
        return std::nullopt;
    const auto found = m_byPath.find(path);
    if (!found)
        return std::nullopt;
    return m_parsed->entries[*found].folder(m_parsed->text);
}

std::size_t TrashIndex::heldBytes() const
{
    if (!m_parsed)
        return m_byPath.heldBytes();
    return sizeof(Parsed) + m_parsed->text.capacity() + m_parsed->entries.capacity() * sizeof(Entry)
         + m_byPath.heldBytes();
}

} // namespace larkfold
