#include "platform/IndicesWhere.h"

#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

using namespace larkfold;

// Whatever the threads and however the range is cut, the indices come back in order, each once.
TEST(IndicesWhereTest, FindsEveryMatchInOrder)
{
    for (const std::size_t count : {std::size_t(0), std::size_t(1), std::size_t(999), std::size_t(200003)}) {
        SCOPED_TRACE(count);
        const auto found = platform::indicesWhere(count, 1000, 8, [](std::size_t index) { return index % 7 == 3; });
        std::vector<std::size_t> expected;
        for (std::size_t index = 3; index < count; index += 7)
            expected.push_back(index);
        EXPECT_EQ(found, expected);
    }
}

// On one core the lookups stay on the calling thread, however many threads they may have.
TEST(IndicesWhereTest, OneCoreTakesNoHelper)
{
    const auto threads = test::runOnCores(1, [] {
        std::mutex mutex;
        std::set<std::thread::id> seen;
        platform::indicesWhere(400000, 1, 8, [&](std::size_t) {
            const std::lock_guard lock(mutex);
            seen.insert(std::this_thread::get_id());
            return false;
        });
        return std::to_string(seen.size()) + " " + std::to_string(seen.count(std::this_thread::get_id()));
    });
    ASSERT_TRUE(threads);
    EXPECT_EQ(*threads, "1 1");
}
