#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace larkfold {

// Paths (bytes) kept back to back in large blocks and reached by their index: a list of a million
// paths costs their bytes and eight more each, not an object and an allocation apiece. A path
// stays where it was put, so a string_view of it holds until the list is changed by keepIf or
// cleared. Paths of up to 1 MiB.
class PathList {
public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;

        const_iterator() = default;
        const_iterator(const PathList* list, std::size_t index) : m_list(list), m_index(index) {}
        std::string_view operator*() const { return (*m_list)[m_index]; }
        std::string_view operator[](difference_type offset) const { return (*m_list)[std::size_t(difference_type(m_index) + offset)]; }
        const_iterator& operator++() { ++m_index; return *this; }
        const_iterator operator++(int) { const_iterator before = *this; ++m_index; return before; }
        const_iterator& operator--() { --m_index; return *this; }
        const_iterator operator--(int) { const_iterator before = *this; --m_index; return before; }
        const_iterator& operator+=(difference_type offset) { m_index = std::size_t(difference_type(m_index) + offset); return *this; }
        const_iterator& operator-=(difference_type offset) { return *this += -offset; }
        friend const_iterator operator+(const_iterator it, difference_type offset) { return it += offset; }
        friend const_iterator operator+(difference_type offset, const_iterator it) { return it += offset; }
        friend const_iterator operator-(const_iterator it, difference_type offset) { return it -= offset; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b)
        {
            return difference_type(a.m_index) - difference_type(b.m_index);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_index == b.m_index; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.m_index <=> b.m_index; }

    private:
        const PathList* m_list = nullptr;
        std::size_t m_index = 0;
    };

    PathList() = default;
    PathList(std::initializer_list<std::string_view> paths);
    PathList(PathList&&) noexcept = default;
    PathList& operator=(PathList&&) noexcept = default;
    PathList(const PathList& other);
    PathList& operator=(const PathList& other);

    std::size_t size() const { return m_refs.size(); }
    bool empty() const { return m_refs.empty(); }
    std::string_view operator[](std::size_t index) const
    {
        const std::uint64_t ref = m_refs[index];
        return {m_blocks[std::size_t(ref >> kBlockShift)].get() + ((ref >> kLengthBits) & kOffsetMask),
                std::size_t(ref & kLengthMask)};
    }
    std::string_view front() const { return (*this)[0]; }
    std::string_view back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    void push_back(std::string_view path);
    // Room for `count` paths without growing the index again.
    void reserve(std::size_t count) { m_refs.reserve(count); }
    void clear();

    // Keeps the paths whose index `keep` accepts, in their order, and gives back the blocks the
    // others no longer fill.
    template <class Keep>
    void keepIf(Keep&& keep)
    {
        Compactor compactor(*this);
        for (std::size_t index = 0; index < m_refs.size(); ++index) {
            if (keep(index))
                compactor.keep(index);
        }
        compactor.finish();
    }

    std::vector<std::string> toStrings() const;
    bool operator==(const PathList& other) const;

private:
    // A ref: block index, offset in the block, length.
    static constexpr int kLengthBits = 20;
    static constexpr int kOffsetBits = 20;
    static constexpr int kBlockShift = kLengthBits + kOffsetBits;
    static constexpr std::uint64_t kLengthMask = (std::uint64_t(1) << kLengthBits) - 1;
    static constexpr std::uint64_t kOffsetMask = (std::uint64_t(1) << kOffsetBits) - 1;

    // Moves kept paths forward over those left out; a path never moves to a later place, so one
    // pass in order never overwrites a path still to be read.
    class Compactor {
    public:
        explicit Compactor(PathList& list) : m_list(list) {}
        void keep(std::size_t index);
        void finish();

    private:
        PathList& m_list;
        std::size_t m_kept = 0;
        std::size_t m_block = 0;
        std::size_t m_used = 0;
    };

    char* room(std::size_t bytes, std::size_t& block, std::size_t& offset);

    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::vector<std::size_t> m_blockSizes;
    std::size_t m_lastUsed = 0; // bytes taken in the last block
    std::vector<std::uint64_t> m_refs;
};

} // namespace larkfold
