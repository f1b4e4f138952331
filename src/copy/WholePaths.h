#pragma once

#include "copy/ByteBlocks.h"
#include "copy/PathList.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace larkfold {

// Whole paths back to back in blocks, for work that holds views of whole paths (tables of them,
// sorted groups): the bytes of each path and eight more, and a view of a path holds as the list
// grows. A PathList keeps the same paths for less where its parts will do.
class WholePaths {
public:
    WholePaths() = default;
    explicit WholePaths(const PathList& paths);

    std::size_t size() const { return m_paths.size(); }
    bool empty() const { return m_paths.empty(); }
    std::string_view operator[](std::size_t index) const
    {
        const Path path = m_paths[index];
        return {m_bytes.at(path.at), path.size};
    }

    void push_back(std::string_view path);
    void reserve(std::size_t count) { m_paths.reserve(count); }

private:
    struct Path {
        std::uint32_t at;
        std::uint32_t size;
    };

    ByteBlocks m_bytes;
    std::vector<Path> m_paths;
};

} // namespace larkfold
