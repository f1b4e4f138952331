#pragma once

#include "copy/ByteBlocks.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace larkfold {

// Relative paths (bytes, "/" between components, no leading "/") kept as the folder each lies in
// and its name: a folder's path once for each run of consecutive paths in it, the names back to
// back in blocks, eight bytes of index apiece. A tree's list of a million paths costs its
// names and its folders, not every whole path, nor an object and an allocation each. What was put
// stays where it is, so an entry's views hold until the list is changed by keepIf or cleared.
class PathList {
public:
    // One path of the list: the folder it lies in ("" at the top) and its name.
    struct Entry {
        std::string_view folder;
        std::string_view name;

        std::size_t size() const { return folder.empty() ? name.size() : folder.size() + 1 + name.size(); }
        std::string str() const;
        // The whole path: the name itself at the top, else made in `buffer` (use the view
        // returned, never `buffer`); it holds while `buffer` is left alone.
        std::string_view compose(std::string& buffer) const;
        bool operator==(std::string_view path) const;
        bool operator==(const Entry& other) const = default;
        friend std::filesystem::path operator/(const std::filesystem::path& root, const Entry& entry);
    };

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Entry;

        const_iterator() = default;
        const_iterator(const PathList* list, std::size_t index) : m_list(list), m_index(index) {}
        Entry operator*() const { return (*m_list)[m_index]; }
        Entry operator[](difference_type offset) const { return (*m_list)[std::size_t(difference_type(m_index) + offset)]; }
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
    Entry operator[](std::size_t index) const
    {
        const Ref ref = m_refs[index];
        const std::uint32_t block = ByteBlocks::blockOf(ref.name);
        // A name ends where the next one starts, or with what its block holds.
        const bool nextInBlock = index + 1 < m_refs.size() && ByteBlocks::blockOf(m_refs[index + 1].name) == block;
        const std::uint32_t end = nextInBlock ? ByteBlocks::offsetOf(m_refs[index + 1].name) : m_names.used(block);
        return {folder(ref.run), {m_names.at(ref.name), end - ByteBlocks::offsetOf(ref.name)}};
    }
    Entry front() const { return (*this)[0]; }
    Entry back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    // Consecutive paths of one folder are a run; runs are numbered along the list from 0.
    std::size_t runs() const { return m_folders.size(); }
    std::uint32_t runOf(std::size_t index) const { return m_refs[index].run; }
    std::string_view folder(std::uint32_t run) const
    {
        const Folder folder = m_folders[run];
        return {m_folderPaths.at(folder.at), folder.size};
    }

    // Throws std::invalid_argument for a path that starts with "/".
    void push_back(std::string_view path);
    void push_back(const Entry& entry);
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
    struct Ref {
        std::uint32_t run;  // its folder's run
        std::uint32_t name; // where its name starts in m_names
    };
    struct Folder {
        std::uint32_t at; // where its path starts in m_folderPaths
        std::uint32_t size;
    };

    // Moves kept names forward over those left out, and kept runs with them; a name never moves
    // to a later place, so one pass in order never overwrites a name still to be read.
    class Compactor {
    public:
        explicit Compactor(PathList& list) : m_list(list) {}
        void keep(std::size_t index);
        void finish();

    private:
        PathList& m_list;
        std::size_t m_kept = 0;
        std::uint32_t m_block = 0;
        std::uint32_t m_used = 0;
        std::uint32_t m_runs = 0;
        std::uint32_t m_lastRun = UINT32_MAX; // the run, as before, of the last path kept
    };

    ByteBlocks m_names; // back to back in the list's order
    ByteBlocks m_folderPaths;
    std::vector<Folder> m_folders; // by run
    std::vector<Ref> m_refs;
};

} // namespace larkfold
