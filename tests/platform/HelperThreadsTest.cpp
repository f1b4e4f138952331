#include "platform/HelperThreads.h"

#include "support/ChildProcess.h"

#include <gtest/gtest.h>

using namespace larkfold;

TEST(HelperThreadsTest, ReadsCpuQuotas)
{
    const struct {
        const char* text;
        std::optional<unsigned> cores;
    } quotas[] = {
        {"max 100000\n", std::nullopt},  // cgroup v2, no limit
        {"150000 100000\n", 2u},         // a core and a half: the half takes a thread too
        {"50000 100000", 1u},            // half a core
        {"400000 100000", 4u},
        {"-1 100000", std::nullopt},     // cgroup v1, no limit
        {"100000 0", std::nullopt},
        {"", std::nullopt},
        {"many 100000", std::nullopt},
    };
    for (const auto& c : quotas) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(platform::quotaCores(c.text), c.cores);
    }
}

// Work never takes more threads than the cores the process may run on, whatever it asks for.
TEST(HelperThreadsTest, HelpersStayWithinTheAffinityMask)
{
    const auto oneCore = test::runOnCores(1, [] {
        return std::to_string(platform::usableCores()) + " " + std::to_string(platform::helperThreads(8));
    });
    ASSERT_TRUE(oneCore);
    EXPECT_EQ(*oneCore, "1 0");

    const auto twoCores = test::runOnCores(2, [] {
        return std::to_string(platform::usableCores()) + " " + std::to_string(platform::helperThreads(8));
    });
    if (!twoCores)
        GTEST_SKIP() << "fewer than two cores to run on";
    // A CPU quota of a single core counts too.
    EXPECT_TRUE(*twoCores == "2 1" || *twoCores == "1 0") << *twoCores;
}
