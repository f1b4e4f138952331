/*
 * Keeps one trash day's index as numbered files and reads it back one part at a time. record
 * appends to the last file when that file parses whole as a single part, and otherwise starts the
 * next number. It moves on to a new file whenever a line would pass the path or byte limit,
 * writing each file atomically before it moves on. Reader walks the files from number 1, skipping
 * foreign items and files without the header. originsOf runs a Reader over every part and keeps,
 * for each path asked about, the best line found across all files.
 */
#include "copy/TrashDayIndex.h"

#include "platform/SeededHash.h"
#include "store/BackupProfile.h"

#include <unordered_map>

namespace larkfold {
namespace {

// Items at a file's name that are there but not index files of ours: passed over.
bool isForeignItem(const std::error_code& error)
{
    // These errors mean something occupies the name, so the reader steps past that number instead
    // of taking it as the end of the files.
    return error == std::errc::too_many_symbolic_link_levels || error == std::errc::is_a_directory
        || error == std::errc::no_such_device_or_address || error == std::errc::file_too_large
        || error == std::errc::permission_denied;
}

} // namespace

std::string TrashDayIndex::fileName(std::size_t number)
{
    // Number 1 is the bare name, and 2 gives the name with ".2" appended.
    std::string name(kTrashIndexFileName);
    if (number > 1)
        name += "." + std::to_string(number);
    return name;
}

bool TrashDayIndex::isFileName(std::string_view name)
{
    if (!name.starts_with(kTrashIndexFileName))
        return false;
    const std::string_view number = name.substr(kTrashIndexFileName.size());
    if (number.empty())
        return true;
    // Rejects an empty number after the dot and a leading zero, so ".02" is not taken for ".2".
    if (number.size() < 2 || number[0] != '.' || number[1] == '0')
        return false;
    return number.find_first_not_of("0123456789", 1) == std::string_view::npos;
}

TrashDayIndex::Recorded TrashDayIndex::record(platform::FileSystem& fileSystem, const platform::Directory& day,
                                              std::string_view backupFolderName,
                                              const std::vector<TrashIndex::Filed>& filed, const Limits& limits)
{
    Recorded recorded;
    if (filed.empty())
        return recorded;
    std::size_t number = 0;
    // Counts files 1, 2 and on while something is at each name, so number ends as the last one
    // found, or 0 when there is none.
    while (fileSystem.status(day, fileName(number + 1)))
        ++number;
    // The last file takes more lines while it is ours and a reading takes it as one part.
    std::string text;
    std::size_t paths = 0;
    if (number > 0) {
        auto existing = fileSystem.readWholeFile(day, fileName(number), limits.bytes);
        if (existing && existing->starts_with(TrashIndex::kHeader)) {
            const TrashIndex part = TrashIndex::parse(*existing, limits.paths);
            // A file is reused only when a single part reads it to its end, so appended lines
            // still fall inside a part that a reading gives whole.
            if (part.end() == existing->size()) {
                text = std::move(*existing);
                paths = part.pathCount();
                // Makes sure the first appended line starts on a line of its own.
                if (text.back() != '\n')
                    text += '\n';
            }
        }
    }
    if (text.empty()) {
        ++number;
        text = TrashIndex::kHeader;
    }
    std::size_t added = 0; // lines of `text` not written yet
    std::string line;
    for (const TrashIndex::Filed& entry : filed) {
        line.clear();
        TrashIndex::appendLine(line, backupFolderName, entry);
        // paths grows by one for each line, so several lines for the same path each count toward
        // the limit.
        if (paths + 1 > limits.paths || std::int64_t(text.size() + line.size()) > limits.bytes) {
            // A full file is written only when it holds new lines, and an existing file left as it
            // was is not rewritten.
            if (added > 0) {
                if (const std::error_code error = fileSystem.writeFileAtomically(day, fileName(number), text)) {
                    recorded.error = error;
                    return recorded;
                }
                recorded.count += added;
            }
            ++number;
            text = TrashIndex::kHeader;
            paths = 0;
            added = 0;
            // A line too long even for a fresh file ends the call here; the entries counted so far
            // are already on disk.
            if (limits.paths == 0 || std::int64_t(text.size() + line.size()) > limits.bytes) {
                recorded.error = std::make_error_code(std::errc::file_too_large);
                return recorded;
            }
        }
        text += line;
        ++paths;
        ++added;
    }
    // filed is not empty, so the last file holds at least one new line here.
    if (const std::error_code error = fileSystem.writeFileAtomically(day, fileName(number), text)) {
        recorded.error = error;
        return recorded;
    }
    recorded.count += added;
    return recorded;
}

TrashDayIndex::Reader::Reader(platform::FileSystem& fileSystem, const platform::Directory& day, const Limits& limits)
    : m_fileSystem(fileSystem), m_day(day), m_limits(limits)
{
}

bool TrashDayIndex::Reader::loadNextFile()
{
    while (!m_finished) {
        auto bytes = m_fileSystem.readWholeFile(m_day, fileName(++m_number), m_limits.bytes);
        if (!bytes) {
            // The files end at the first number missing; a drive that answers nothing ends them too.
            m_finished = !isForeignItem(bytes.error());
            continue;
        }
        // A file without the header, or holding only the header, gives no part.
        if (!bytes->starts_with(TrashIndex::kHeader) || bytes->size() == TrashIndex::kHeader.size())
            continue;
        m_bytes = std::move(*bytes);
        m_offset = TrashIndex::kHeader.size();
        return true;
    }
    return false;
}

std::optional<TrashIndex> TrashDayIndex::Reader::next()
{
    if (m_offset >= m_bytes.size() && !loadNextFile())
        return std::nullopt;
    // Parsing from m_offset resumes the file at the line the previous part had no room for.
    TrashIndex part = TrashIndex::parse(m_bytes, m_offset, m_limits.paths);
    m_offset = part.end();
    // The file's text is let go with its last part, before the next part is parsed.
    if (m_offset >= m_bytes.size()) {
        std::string().swap(m_bytes);
        m_offset = 0;
    }
    return part;
}

bool TrashDayIndex::Reader::done()
{
    if (m_offset < m_bytes.size())
        return false;
    // With no bytes left, more parts can remain only if something is at the next number; that item
    // is checked for existence but not read.
    return m_finished || !m_fileSystem.status(m_day, fileName(m_number + 1));
}

std::optional<TrashDayIndex::Origins::Origin> TrashDayIndex::Origins::of(std::size_t index) const
{
    const Found& found = m_found[index];
    // recordedLength 0 means no line was found for the path, and index must be below the number of
    // paths given to originsOf.
    if (found.recordedLength == 0)
        return std::nullopt;
    return Origin{m_folders[found.folder],
                  found.pathInBackup == 0 ? std::string_view() : std::string_view(m_pathsInBackup[found.pathInBackup - 1])};
}

TrashDayIndex::Origins TrashDayIndex::originsOf(platform::FileSystem& fileSystem, const platform::Directory& day,
                                                const PathList& paths, const Limits& limits)
{
    Origins origins;
    origins.m_found.resize(paths.size());
    std::unordered_map<std::string, std::uint32_t, platform::SeededStringHash> folders;
    Reader reader(fileSystem, day, limits);
    std::string whole;
    while (const auto part = reader.next()) {
        for (std::size_t index = 0; index < paths.size(); ++index) {
            const std::string_view path = paths[index].compose(whole);
            const auto origin = part->originOf(path);
            if (!origin)
                continue;
            // A line for the path itself holds over one for a folder holding it, and of two for
            // the same path, the later.
            Origins::Found& found = origins.m_found[index];
            // The added one keeps a found entry above 0. A longer recorded path is the path itself
            // rather than a folder above it, and because equal lengths pass, a later part wins the
            // tie.
            const auto recordedLength = std::uint32_t(origin->recordedPath.size() + 1);
            if (recordedLength < found.recordedLength)
                continue;
            found.recordedLength = recordedLength;
            // Each folder name is stored once, and every Found keeps its position in m_folders.
            const auto [folder, added] = folders.try_emplace(std::string(origin->backupFolder),
                                                             std::uint32_t(origins.m_folders.size()));
            if (added)
                origins.m_folders.emplace_back(origin->backupFolder);
            found.folder = folder->second;
            found.pathInBackup = 0;
            // The path in the backup is stored only when it differs from the path, as its position
            // plus one, so 0 stands for the path itself.
            if (origin->pathInBackup != path) {
                origins.m_pathsInBackup.push_back(origin->pathInBackup);
                found.pathInBackup = std::uint32_t(origins.m_pathsInBackup.size());
            }
        }
    }
    return origins;
}

} // namespace larkfold
