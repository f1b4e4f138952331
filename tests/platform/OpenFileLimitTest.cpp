/*
 * Checks that raiseOpenFileLimit lifts the soft open-file limit to the hard one and returns that
 * value. The work runs through runWithin under a sixty-second limit.
 */
#include "platform/OpenFileLimit.h"

#include "support/ChildProcess.h"
#include "support/TimeLimit.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <string>

using namespace larkfold;

TEST(OpenFileLimitTest, RaisesTheSoftLimitToTheHardOne)
{
    const auto report = test::runWithin(test::timeLimit(std::chrono::seconds(60)), [] {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        // The hard limit is capped at 4096, so it stays finite and small.
        const rlim_t hard = std::min<rlim_t>(limit.rlim_max, 4096);
        const rlimit lowered{256, hard};
        if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0)
            return std::string("the limit could not be lowered");
        const std::uint64_t raised = platform::raiseOpenFileLimit();
        ::getrlimit(RLIMIT_NOFILE, &limit);
        // Three flags in one string, so a failure shows which of the three checks was false.
        return std::to_string(raised == hard) + " " + std::to_string(limit.rlim_cur == hard)
            + " " + std::to_string(limit.rlim_max == hard);
    });
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, "1 1 1");
}
