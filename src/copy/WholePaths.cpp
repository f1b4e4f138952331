/*
 * Fills the blocks from a PathList, composing each entry into one reused buffer whose bytes
 * push_back hands to the blocks.
 */
#include "copy/WholePaths.h"

#include <string>

namespace larkfold {

WholePaths::WholePaths(const PathList& paths)
{
    reserve(paths.size());
    std::string whole;
    for (const PathList::Entry entry : paths)
        push_back(entry.compose(whole));
}

void WholePaths::push_back(std::string_view path)
{
    m_paths.push_back({m_bytes.add(path), std::uint32_t(path.size())});
}

} // namespace larkfold
