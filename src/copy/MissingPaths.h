#pragma once

#include "copy/PathList.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace larkfold {

// The key a folder path or a name is compared by; a part that is plain ASCII is its own key and
// is never passed.
using PartKey = std::function<std::string(std::string_view part)>;

// The indices of `paths` whose key no path of `others` has, in order; a path's key is its
// folder's and its name's. Matched folder by folder, through a table of the folders of `others`
// and, for one folder at a time, a table of its names: two trees of a million paths are compared
// holding no table of every path. A long list is shared out over up to `mostThreads` threads, each
// taking `perThread` paths at least.
std::vector<std::size_t> pathsMissingFrom(const PathList& paths, const PathList& others, const PartKey& keyOf,
                                          std::size_t perThread, std::size_t mostThreads);

} // namespace larkfold
