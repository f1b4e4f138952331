#include "copy/TrashIndex.h"

#include "copy/TemporaryNames.h"
#include "store/BackupProfile.h"
#include "platform/SeededHash.h"

#include <algorithm>
#include <unordered_map>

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

TrashIndex TrashIndex::parse(std::string_view bytes)
{
    TrashIndex index;
    if (!bytes.starts_with(kHeader) || std::int64_t(bytes.size()) > kMaxBytes)
        return index;
    // Unescaped text is never longer than its escaped form: the views below stay where they are.
    index.m_text.reserve(bytes.size());
    std::unordered_map<std::string_view, std::uint32_t, platform::SeededStringHash> folders;
    std::vector<std::pair<Entry, std::size_t>> lines;
    std::string folder;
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
        if (!appendUnescaped(folder, line.substr(0, tab)) || !isPlainName(folder))
            continue;
        const std::size_t pathStart = index.m_text.size();
        if (!appendUnescaped(index.m_text, line.substr(tab + 1, secondTab - tab - 1))
            || !isPlainPath(index.textFrom(pathStart))) {
            index.m_text.resize(pathStart);
            continue;
        }
        const std::size_t formerStart = index.m_text.size();
        if (secondTab != std::string_view::npos
            && (!appendUnescaped(index.m_text, line.substr(secondTab + 1)) || !isPlainPath(index.textFrom(formerStart))
                || !isRecordedFormer(index.textFrom(pathStart).substr(0, formerStart - pathStart),
                                     index.textFrom(formerStart)))) {
            index.m_text.resize(pathStart);
            continue;
        }
        const std::string_view path = index.textFrom(pathStart).substr(0, formerStart - pathStart);
        const std::string_view former = index.textFrom(formerStart);
        // A folder's name is kept once.
        auto known = folders.find(folder);
        if (known == folders.end()) {
            const std::size_t folderStart = index.m_text.size();
            index.m_text.insert(index.m_text.end(), folder.begin(), folder.end());
            const std::string_view kept = index.textFrom(folderStart);
            known = folders.emplace(kept, std::uint32_t(index.m_folders.size())).first;
            index.m_folders.push_back(kept);
        }
        lines.push_back({Entry{path, former, known->second}, lines.size()});
    }
    // By path, the last line for a path first, then one each.
    std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) {
        return a.first.path != b.first.path ? a.first.path < b.first.path : a.second > b.second;
    });
    index.m_entries.reserve(lines.size());
    for (const auto& [entry, order] : lines) {
        if (index.m_entries.empty() || index.m_entries.back().path != entry.path)
            index.m_entries.push_back(entry);
    }
    return index;
}

const TrashIndex::Entry* TrashIndex::find(std::string_view path) const
{
    const auto found = std::lower_bound(m_entries.begin(), m_entries.end(), path,
                                        [](const Entry& entry, std::string_view p) { return entry.path < p; });
    if (found == m_entries.end() || found->path != path)
        return nullptr;
    return &*found;
}

std::optional<TrashIndex::Origin> TrashIndex::originOf(std::string_view path) const
{
    // A folder that left whole (a package, a folder a file replaced) is recorded by its own path.
    for (std::string_view at = path;;) {
        if (const Entry* entry = find(at)) {
            Origin origin{m_folders[entry->folder], std::string(entry->former.empty() ? entry->path : entry->former)};
            origin.pathInBackup += path.substr(at.size());
            return origin;
        }
        const std::size_t slash = at.rfind('/');
        if (slash == std::string_view::npos)
            return std::nullopt;
        at = at.substr(0, slash);
    }
}

} // namespace larkfold
