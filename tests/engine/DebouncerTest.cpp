#include "engine/Debouncer.h"

#include <gtest/gtest.h>

using larkfold::Debouncer;
using larkfold::platform::FakeContinuousClock;
using larkfold::platform::FakeContinuousTimers;
using namespace std::chrono_literals;

namespace {

// The real delays and counts, on a clock the test moves: nothing waits.
class DebouncerTest : public ::testing::Test {
protected:
    Debouncer make() { return Debouncer(Debouncer::Settings{}, clock, timers.factory()()); }

    void request(int times = 1)
    {
        for (int i = 0; i < times; ++i)
            debouncer.schedule([this] { ++runs; });
    }

    FakeContinuousClock clock;
    FakeContinuousTimers timers{clock};
    Debouncer debouncer = make();
    int runs = 0;
};

} // namespace

TEST_F(DebouncerTest, RunsTheLatestActionOnceAfterRequestsPause)
{
    QString ran;
    // Requests every second for a minute: each one restarts the wait.
    for (int i = 0; i < 60; ++i) {
        debouncer.schedule([&ran, i] { ran += QString::number(i); });
        timers.advance(1s);
    }
    EXPECT_TRUE(ran.isEmpty());
    timers.advance(999ms);
    EXPECT_TRUE(ran.isEmpty());
    timers.advance(1ms);
    EXPECT_EQ(ran, QStringLiteral("59"));
    timers.advance(1h);
    EXPECT_EQ(ran, QStringLiteral("59"));
}

TEST_F(DebouncerTest, LongDelayWhileMoreThanThresholdRequestsFellWithinTheWindow)
{
    struct Case {
        const char* name;
        int earlier; // requests at the start
        std::chrono::milliseconds later; // when the last request comes
        bool burst;
    };
    const Case cases[] = {
        {"500 requests in all", 499, 0ms, false},
        {"501 requests in all", 500, 0ms, true},
        {"a request exactly one window after 500 still counts them", 500, 5000ms, true},
        {"a request just over one window later counts only itself", 500, 5001ms, false},
        {"6 s after a burst of 600", 600, 6000ms, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Debouncer fresh = make();
        int ran = 0;
        for (int i = 0; i < test.earlier; ++i)
            fresh.schedule([&] { ++ran; });
        // Moved on without firing what the earlier requests set up.
        clock.advance(test.later);
        fresh.schedule([&] { ++ran; });

        timers.advance(1999ms);
        EXPECT_EQ(ran, 0);
        timers.advance(1ms);
        EXPECT_EQ(ran, test.burst ? 0 : 1);
        timers.advance(7999ms);
        EXPECT_EQ(ran, test.burst ? 0 : 1);
        timers.advance(1ms);
        EXPECT_EQ(ran, 1);
    }
}

TEST_F(DebouncerTest, CancelDropsThePendingActionButKeepsTheBurstCount)
{
    request();
    debouncer.cancel();
    EXPECT_FALSE(debouncer.isPending());
    timers.advance(1h);
    EXPECT_EQ(runs, 0);

    request();
    timers.advance(2s);
    EXPECT_EQ(runs, 1);

    // 502 requests in the window after the cancel: still a burst.
    request(499);
    debouncer.cancel();
    request();
    timers.advance(9999ms);
    EXPECT_EQ(runs, 1);
    timers.advance(1ms);
    EXPECT_EQ(runs, 2);
}
