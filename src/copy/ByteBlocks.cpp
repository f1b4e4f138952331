/*
 * Appends byte pieces into heap blocks and returns a 32-bit place holding block number and offset.
 * Pieces never move, so pointers from at() hold until keepUpTo or clear drops their block.
 */
#include "copy/ByteBlocks.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace larkfold {
namespace {

// So a short list costs a page, and a long one few blocks.
constexpr std::size_t kFirstBlockBytes = 4 * 1024;
// 14 bits remain for the block number, so at most 16384 blocks.
constexpr std::size_t kMostBlocks = std::size_t(1) << (32 - ByteBlocks::kOffsetBits);

} // namespace

std::uint32_t ByteBlocks::add(std::string_view bytes)
{
    if (m_blocks.empty() || !fits(std::uint32_t(m_blocks.size() - 1), m_used.back(), bytes.size())) {
        if (m_blocks.size() == kMostBlocks || bytes.size() > UINT32_MAX)
            throw std::length_error("too many bytes for a ByteBlocks");
        // Each new block doubles the last (4096, 8192, ... up to 262144 bytes); a larger piece
        // gets a block of exactly its size.
        const std::size_t grown =
            m_sizes.empty() ? kFirstBlockBytes : std::min(std::size_t(m_sizes.back()) * 2, kLargestBlockBytes);
        const std::size_t size = std::max(grown, bytes.size());
        // Left uninitialised: pages not yet written cost no memory.
        m_blocks.emplace_back(new char[size]);
        m_sizes.push_back(std::uint32_t(size));
        m_used.push_back(0);
    }
    // A piece starts where the last block's used bytes end: 100 bytes then 50 give places 0 and
    // 100.
    const std::uint32_t place = placeOf(std::uint32_t(m_blocks.size() - 1), m_used.back());
    if (!bytes.empty())
        std::memcpy(at(place), bytes.data(), bytes.size());
    m_used.back() += std::uint32_t(bytes.size());
    return place;
}

void ByteBlocks::keepUpTo(std::uint32_t last)
{
    // Shrinking frees the dropped blocks; `last` must be below the block count.
    m_blocks.resize(last + 1);
    m_sizes.resize(last + 1);
    m_used.resize(last + 1);
}

void ByteBlocks::clear()
{
    m_blocks.clear();
    m_sizes.clear();
    m_used.clear();
}

} // namespace larkfold
