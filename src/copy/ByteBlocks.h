#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace larkfold {

// Bytes back to back in blocks that grow from a page to kLargestBlockBytes (larger only for one
// piece that needs more), each piece left where it was put: a view of it holds while the blocks
// grow. A place is a block's number above the offset in it, in 32 bits.
class ByteBlocks {
public:
    static constexpr int kOffsetBits = 18;
    static constexpr std::uint32_t kOffsetMask = (std::uint32_t(1) << kOffsetBits) - 1;
    static constexpr std::size_t kLargestBlockBytes = std::size_t(1) << kOffsetBits;

    static std::uint32_t blockOf(std::uint32_t place) { return place >> kOffsetBits; }
    static std::uint32_t offsetOf(std::uint32_t place) { return place & kOffsetMask; }
    static std::uint32_t placeOf(std::uint32_t block, std::uint32_t offset) { return block << kOffsetBits | offset; }

    // Puts `bytes` in the last block, or in a new one where they do not fit; their place.
    std::uint32_t add(std::string_view bytes);
    const char* at(std::uint32_t place) const { return m_blocks[blockOf(place)].get() + offsetOf(place); }
    char* at(std::uint32_t place) { return m_blocks[blockOf(place)].get() + offsetOf(place); }
    // The bytes `block` holds from its start.
    std::uint32_t used(std::uint32_t block) const { return m_used[block]; }
    // Whether `bytes` fit in `block` at `offset`.
    bool fits(std::uint32_t block, std::uint32_t offset, std::size_t bytes) const
    {
        return offset <= kOffsetMask && offset + bytes <= m_sizes[block];
    }

    // For moving pieces forward: `block` now holds `used` bytes.
    void setUsed(std::uint32_t block, std::uint32_t used) { m_used[block] = used; }
    // Gives back the blocks after `last`.
    void keepUpTo(std::uint32_t last);
    void clear();

private:
    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::vector<std::uint32_t> m_sizes;
    std::vector<std::uint32_t> m_used;
};

} // namespace larkfold
