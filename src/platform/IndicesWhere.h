#pragma once

#include "platform/HelperThreads.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace larkfold::platform {

// The indices in [0, count) that `matches` accepts, in order. `matches` runs on several threads at
// once: a long range is shared out over up to `mostThreads` threads (the caller's among them, and
// no more than helperThreads() allows), each worth at least `perThread` indices, while a short one
// stays on the calling thread. The threads take the range in small chunks, in turn, so a thread the
// machine stalls holds up no more than its chunk: the others take the rest.
template <class Matches>
std::vector<std::size_t> indicesWhere(std::size_t count, std::size_t perThread, std::size_t mostThreads,
                                      const Matches& matches)
{
    // Chunks per thread: enough that a stalled thread's share is small, few enough that taking
    // one costs nothing beside its lookups.
    constexpr std::size_t kChunksPerThread = 16;
    const std::size_t wanted = std::clamp<std::size_t>(count / std::max<std::size_t>(perThread, 1), 1,
                                                       std::max<std::size_t>(mostThreads, 1));
    const std::size_t threads = 1 + (wanted > 1 ? helperThreads(wanted - 1) : 0);
    // Cut as for the threads wanted, so the range is shared out alike however many there are.
    const std::size_t chunk = std::max<std::size_t>(count / (wanted * kChunksPerThread), 1);
    const std::size_t chunks = wanted == 1 ? 1 : (count + chunk - 1) / chunk;
    std::vector<std::vector<std::size_t>> found(chunks);
    std::atomic<std::size_t> next{0};
    const auto search = [&] {
        for (std::size_t taken; (taken = next.fetch_add(1, std::memory_order_relaxed)) < chunks;) {
            const std::size_t end = std::min(count, taken + 1 == chunks ? count : (taken + 1) * chunk);
            for (std::size_t index = taken * chunk; index < end; ++index) {
                if (matches(index))
                    found[taken].push_back(index);
            }
        }
    };
    {
        std::vector<std::jthread> helpers;
        helpers.reserve(threads); // so that keeping a started thread cannot fail
        try {
            for (std::size_t thread = 1; thread < threads; ++thread)
                helpers.emplace_back(search);
        } catch (const std::system_error&) {
            // No thread to spare: those started and this one take every chunk.
        }
        search();
    }
    std::size_t total = 0;
    for (const std::vector<std::size_t>& part : found)
        total += part.size();
    found[0].reserve(total);
    for (std::size_t taken = 1; taken < chunks; ++taken)
        found[0].insert(found[0].end(), found[taken].begin(), found[taken].end());
    return std::move(found[0]);
}

} // namespace larkfold::platform
