#include "copy/PathList.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace larkfold {
namespace {

// Blocks grow from a page to this size, so a short list costs little and a long one few blocks.
constexpr std::size_t kFirstBlockBytes = 4 * 1024;
constexpr std::size_t kLargestBlockBytes = 256 * 1024;

} // namespace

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
    if (this == &other)
        return *this;
    clear();
    reserve(other.size());
    for (const std::string_view path : other)
        push_back(path);
    return *this;
}

char* PathList::room(std::size_t bytes, std::size_t& block, std::size_t& offset)
{
    if (m_blocks.empty() || m_lastUsed + bytes > m_blockSizes.back()) {
        const std::size_t grown = m_blockSizes.empty() ? kFirstBlockBytes
                                                       : std::min(m_blockSizes.back() * 2, kLargestBlockBytes);
        const std::size_t size = std::max(grown, bytes);
        // Left uninitialised: pages not yet written cost no memory.
        m_blocks.emplace_back(new char[size]);
        m_blockSizes.push_back(size);
        m_lastUsed = 0;
    }
    block = m_blocks.size() - 1;
    offset = m_lastUsed;
    m_lastUsed += bytes;
    return m_blocks.back().get() + offset;
}

void PathList::push_back(std::string_view path)
{
    if (path.size() > kLengthMask)
        throw std::length_error("path too long for a PathList");
    std::size_t block = 0;
    std::size_t offset = 0;
    char* at = room(path.size(), block, offset);
    if (!path.empty())
        std::memcpy(at, path.data(), path.size());
    m_refs.push_back((std::uint64_t(block) << kBlockShift) | (std::uint64_t(offset) << kLengthBits)
                     | std::uint64_t(path.size()));
}

void PathList::clear()
{
    m_blocks.clear();
    m_blockSizes.clear();
    m_lastUsed = 0;
    m_refs.clear();
}

void PathList::Compactor::keep(std::size_t index)
{
    const std::string_view path = m_list[index];
    while (m_used + path.size() > m_list.m_blockSizes[m_block]) {
        ++m_block;
        m_used = 0;
    }
    char* to = m_list.m_blocks[m_block].get() + m_used;
    if (!path.empty() && to != path.data())
        std::memmove(to, path.data(), path.size());
    m_list.m_refs[m_kept++] = (std::uint64_t(m_block) << kBlockShift) | (std::uint64_t(m_used) << kLengthBits)
                            | std::uint64_t(path.size());
    m_used += path.size();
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
    m_list.m_blocks.resize(m_block + 1);
    m_list.m_blockSizes.resize(m_block + 1);
    m_list.m_lastUsed = m_used;
}

std::vector<std::string> PathList::toStrings() const
{
    return std::vector<std::string>(begin(), end());
}

bool PathList::operator==(const PathList& other) const
{
    return size() == other.size() && std::equal(begin(), end(), other.begin());
}

} // namespace larkfold
