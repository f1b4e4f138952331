/*
 * Stores each pushed path as a folder run plus a name appended to the name blocks, and opens a new
 * run only when the folder differs from the previous entry's. An entry's views are rebuilt from
 * its run and name offsets. keepIf's Compactor slides the kept names and runs forward in one
 * ordered pass, then trims the rest. A copy is rebuilt entry by entry rather than by copying
 * storage.
 */
#include "copy/PathList.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace larkfold {

std::string PathList::Entry::str() const
{
    if (folder.empty())
        return std::string(name);
    std::string path;
    compose(path);
    return path;
}

std::string_view PathList::Entry::compose(std::string& buffer) const
{
    if (folder.empty())
        return name;
    buffer.reserve(size());
    buffer.assign(folder);
    buffer.push_back('/');
    buffer.append(name);
    return buffer;
}

bool PathList::Entry::operator==(std::string_view path) const
{
    if (folder.empty())
        return path == name;
    // Compares without building the path: "a/b/c.txt" matches folder "a/b" and name "c.txt"
    // because its length is 9, it starts with "a/b", byte 3 is '/' and it ends with "c.txt".
    return path.size() == size() && path.starts_with(folder) && path[folder.size()] == '/' && path.ends_with(name);
}

std::filesystem::path operator/(const std::filesystem::path& root, const PathList::Entry& entry)
{
    return entry.folder.empty() ? root / entry.name : root / entry.folder / entry.name;
}

PathList::PathList(std::initializer_list<std::string_view> paths)
{
    reserve(paths.size());
    for (const std::string_view path : paths)
        push_back(path);
}

PathList::PathList(const PathList& other)
{
    *this = other;
}

PathList& PathList::operator=(const PathList& other)
{
    // Needed because clear() below would empty `other` before it is read.
    if (this == &other)
        return *this;
    clear();
    reserve(other.size());
    // Pushing the entries one by one fills this list's own blocks and runs, so none of its views
    // point into `other`.
    for (const Entry entry : other)
        push_back(entry);
    return *this;
}

void PathList::push_back(std::string_view path)
{
    if (path.starts_with('/'))
        throw std::invalid_argument("a PathList holds relative paths");
    // Splits at the last slash: "a/b/c" becomes folder "a/b" and name "c", and "c" gets an empty
    // folder.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        push_back(Entry{{}, path});
    else
        push_back(Entry{path.substr(0, slash), path.substr(slash + 1)});
}

void PathList::push_back(const Entry& entry)
{
    // Only a change of folder opens a run: "a/x", "a/y" share one run, while "a/x", "b/y", "a/z"
    // make three and store "a" twice.
    if (m_folders.empty() || folder(std::uint32_t(m_folders.size() - 1)) != entry.folder)
        m_folders.push_back({m_folderPaths.add(entry.folder), std::uint32_t(entry.folder.size())});
    const std::uint32_t name = m_names.add(entry.name);
    m_refs.push_back({std::uint32_t(m_folders.size() - 1), name});
}

void PathList::clear()
{
    m_names.clear();
    m_folderPaths.clear();
    m_folders.clear();
    m_refs.clear();
}

void PathList::Compactor::keep(std::size_t index)
{
    // Read before anything at or after it moves.
    const Entry entry = m_list[index];
    const std::uint32_t run = m_list.m_refs[index].run;
    // Refilling starts at block 0, offset 0. A name that doesn't fit in the current block closes
    // that block at its used size, which operator[] needs to end the block's last name.
    while (!m_list.m_names.fits(m_block, m_used, entry.name.size())) {
        m_list.m_names.setUsed(m_block, m_used);
        ++m_block;
        m_used = 0;
    }
    char* to = m_list.m_names.at(ByteBlocks::placeOf(m_block, m_used));
    // memmove, because a name's old and new places may overlap.
    if (!entry.name.empty() && to != entry.name.data())
        std::memmove(to, entry.name.data(), entry.name.size());
    if (run != m_lastRun) {
        // Runs left empty between two of one folder join them.
        if (m_runs == 0 || m_list.folder(m_runs - 1) != entry.folder)
            m_list.m_folders[m_runs++] = m_list.m_folders[run];
        m_lastRun = run;
    }
    m_list.m_refs[m_kept++] = {m_runs - 1, ByteBlocks::placeOf(m_block, m_used)};
    m_used += std::uint32_t(entry.name.size());
}

void PathList::Compactor::finish()
{
    if (m_kept == 0) {
        m_list.clear();
        return;
    }
    m_list.m_refs.resize(m_kept);
    // Only where most was left out: the copy costs a moment's room of its own.
    if (m_kept < m_list.m_refs.capacity() / 2)
        m_list.m_refs.shrink_to_fit();
    m_list.m_names.setUsed(m_block, m_used);
    m_list.m_names.keepUpTo(m_block);
    m_list.m_folders.resize(m_runs);
}

std::vector<std::string> PathList::toStrings() const
{
    std::vector<std::string> paths;
    paths.reserve(size());
    for (const Entry entry : *this)
        paths.push_back(entry.str());
    return paths;
}

bool PathList::operator==(const PathList& other) const
{
    // Compares by content, so two lists of the same paths are equal even when their runs or blocks
    // are laid out differently.
    return size() == other.size() && std::equal(begin(), end(), other.begin());
}

} // namespace larkfold
