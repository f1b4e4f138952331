#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace larkfold::platform {

// The indices in [0, count) that `matches` accepts, in order. `matches` runs on several threads at
// once: a long range is shared out over up to `mostThreads` threads, each taking at least
// `perThread` indices, while a short one stays on the calling thread.
template <class Matches>
std::vector<std::size_t> indicesWhere(std::size_t count, std::size_t perThread, std::size_t mostThreads,
                                      const Matches& matches)
{
    const auto search = [&](std::size_t begin, std::size_t end, std::vector<std::size_t>& found) {
        for (std::size_t index = begin; index < end; ++index) {
            if (matches(index))
                found.push_back(index);
        }
    };
    const std::size_t threads = std::clamp<std::size_t>(count / std::max<std::size_t>(perThread, 1), 1,
                                                        std::max<std::size_t>(mostThreads, 1));
    std::vector<std::vector<std::size_t>> found(threads);
    {
        std::vector<std::jthread> helpers;
        for (std::size_t thread = 1; thread < threads; ++thread)
            helpers.emplace_back(search, count * thread / threads, count * (thread + 1) / threads,
                                 std::ref(found[thread]));
        search(0, count / threads, found[0]);
    }
    for (std::size_t thread = 1; thread < threads; ++thread)
        found[0].insert(found[0].end(), found[thread].begin(), found[thread].end());
    return std::move(found[0]);
}

} // namespace larkfold::platform
