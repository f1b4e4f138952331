#include "copy/TrashIndex.h"

#include "copy/TemporaryNames.h"
#include "store/BackupProfile.h"

#include <algorithm>

namespace larkfold {
namespace {

constexpr std::string_view kHeader = "larkfold-trash-index 1\n";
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

std::string_view lastComponent(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The one form of earlier path the program records: an entry that found its name in the day
// taken keeps its folder and gets a collision suffix (sub/f stored as sub/f-7392534D). Any other
// claim could send a file anywhere in a source folder.
bool isRecordedFormer(std::string_view path, std::string_view former)
{
    const std::string_view name = lastComponent(path);
    const std::string_view formerName = lastComponent(former);
    return path.substr(0, path.size() - name.size()) == former.substr(0, former.size() - formerName.size())
        && isCollisionNameOf(name, formerName);
}

} // namespace

std::error_code TrashIndex::record(platform::FileSystem& fileSystem, const platform::Directory& day,
                                   std::string_view backupFolderName, const std::vector<Filed>& filed)
{
    if (filed.empty())
        return {};
    // Only an index of ours is ever replaced: anything else at the name may be somebody's file.
    auto existing = fileSystem.readWholeFile(day, kTrashIndexFileName, kMaxBytes);
    std::string text;
    if (existing) {
        if (!existing->starts_with(kHeader))
            return std::make_error_code(std::errc::file_exists);
        text = std::move(*existing);
        if (text.back() != '\n')
            text += '\n';
    } else if (existing.error() == std::errc::no_such_file_or_directory) {
        text = kHeader;
    } else {
        return existing.error();
    }
    for (const Filed& entry : filed) {
        appendEscaped(text, backupFolderName);
        text += '\t';
        appendEscaped(text, entry.inDay.native());
        if (entry.inBackup != entry.inDay) {
            text += '\t';
            appendEscaped(text, entry.inBackup.native());
        }
        text += '\n';
    }
    if (std::int64_t(text.size()) > kMaxBytes)
        return std::make_error_code(std::errc::file_too_large);
    return fileSystem.writeFileAtomically(day, kTrashIndexFileName, text);
}

TrashIndex TrashIndex::read(platform::FileSystem& fileSystem, const platform::Directory& day)
{
    const auto bytes = fileSystem.readWholeFile(day, kTrashIndexFileName, kMaxBytes);
    return bytes ? parse(*bytes) : TrashIndex{};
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

TrashIndex TrashIndex::parse(std::string_view bytes)
{
    TrashIndex index;
    if (!bytes.starts_with(kHeader) || std::int64_t(bytes.size()) > kMaxBytes)
        return index;
    std::vector<Entry>& entries = index.m_parsed->entries;
    const std::string& text = index.m_parsed->text;
    std::string folder;
    std::string path;
    std::string former;
    for (std::size_t start = kHeader.size(); start < bytes.size();) {
        const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
        const std::string_view line = bytes.substr(start, end - start);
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
        if (entries.size() == kMaxPaths)
            continue;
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
            Origin origin{entry.folder(text), std::string(former.empty() ? entry.path(text) : former)};
            origin.pathInBackup += path.substr(at.size());
            return origin;
        }
        const std::size_t slash = at.rfind('/');
        if (slash == std::string_view::npos)
            return std::nullopt;
        at = at.substr(0, slash);
    }
}

std::size_t TrashIndex::heldBytes() const
{
    if (!m_parsed)
        return m_byPath.heldBytes();
    return sizeof(Parsed) + m_parsed->text.capacity() + m_parsed->entries.capacity() * sizeof(Entry)
         + m_byPath.heldBytes();
}

} // namespace larkfold
