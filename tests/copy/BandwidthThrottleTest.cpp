/*
 * Tests a bandwidth throttle that pauses copying according to a mode and to how long the user has
 * been idle, both on its own and inside FileCopier. Fake clocks record or briefly time each sleep
 * instead of really waiting. A fake idle source answers with a fixed idle time and counts how
 * often it is asked. The cases pin the pause each mode gives, that a cancelled token prevents
 * sleeping, that the copier pauses only before files it copies, and that pauses from four copy
 * workers never overlap.
 */
#include "copy/BandwidthThrottle.h"

#include "CopyRunFixture.h"
#include "copy/FileCopier.h"
#include "platform/fakes/FakeIdleTime.h"
#include "support/TempTree.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <set>
#include <thread>

using namespace larkfold;
using platform::FakeIdleTime;
using namespace std::chrono_literals;

namespace {

// Records the sleeps asked of it instead of sleeping.
class RecordingClock final : public platform::ContinuousClock {
public:
    Duration now() const override { return {}; }
    // Logs every call, even one made with a cancelled token, so an empty log proves the throttle
    // never called it at all. The return value reports whether the wait ended uncancelled.
    bool sleepFor(Duration duration, const platform::CancelToken& cancel) override
    {
        std::lock_guard lock(m_mutex);
        m_slept.push_back(duration);
        return !cancel.isCancelled();
    }
    std::vector<Duration> slept() const
    {
        std::lock_guard lock(m_mutex);
        return m_slept;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Duration> m_slept;
};

// Builds a shared mode from its raw byte. Per the cases below, 0 is auto, 1 is quiet, 2 is full,
// and any other value acts as full.
std::shared_ptr<BandwidthMode> modeOf(std::uint8_t raw)
{
    auto mode = std::make_shared<BandwidthMode>();
    mode->setRaw(raw);
    return mode;
}

} // namespace

TEST(BandwidthThrottle, StartsInAutoAndACancelledRunDoesNotSleep)
{
    FakeIdleTime active(1s);
    RecordingClock clock;
    const BandwidthThrottle throttle(std::make_shared<BandwidthMode>(), active, clock);
    // A default-constructed mode behaves as auto, and one second of idleness still counts as
    // active, so the 10 ms pause applies.
    EXPECT_EQ(throttle.pauseBeforeFile(), 10ms);

    platform::CancelSource cancel;
    cancel.cancel();
    throttle.beforeFile(cancel.token());
    EXPECT_TRUE(clock.slept().empty());
}

TEST(BandwidthThrottle, PausesByModeAndUserActivity)
{
    struct Case {
        std::uint8_t mode;
        std::optional<FakeIdleTime::Duration> idle; // none: no source answers
        std::chrono::nanoseconds beforeFile;
        std::chrono::nanoseconds afterChunk;
        bool asksIdleTime;
    };
    // In auto the idle threshold sits at exactly 120 s: 119999 ms still pauses and 120 s does not.
    const Case cases[] = {
        {0, 30s, 10ms, 2ms, true},       // auto, active
        {0, 119999ms, 10ms, 2ms, true},  // auto, just short of idle
        {0, 120s, 0ms, 0ms, true},       // auto, idle from 120 s on
        {0, std::nullopt, 10ms, 2ms, true}, // auto, unknown counts as active
        {1, 3600s, 30ms, 2ms, false},    // quiet, whatever the user does
        {1, 0s, 30ms, 2ms, false},
        {2, 0s, 0ms, 0ms, false},        // full
        {7, 0s, 0ms, 0ms, false},        // unknown values behave as full
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode));
        FakeIdleTime idle(c.idle);
        RecordingClock clock;
        const BandwidthThrottle throttle(modeOf(c.mode), idle, clock);
        EXPECT_EQ(throttle.pauseBeforeFile(), c.beforeFile);
        EXPECT_EQ(throttle.pauseAfterChunk(), c.afterChunk);
        // Only auto mode asks the idle source; quiet and full decide without it.
        EXPECT_EQ(idle.queryCount() > 0, c.asksIdleTime);

        throttle.beforeFile(platform::CancelToken());
        // A zero pause must lead to no sleepFor call, not to a zero-length one.
        const std::vector<std::chrono::nanoseconds> expected =
            c.beforeFile > 0ns ? std::vector{c.beforeFile} : std::vector<std::chrono::nanoseconds>{};
        EXPECT_EQ(clock.slept(), expected);
    }
}

// The copier pauses before each file it copies and before no unchanged one; one given no throttle
// never pauses.
TEST(BandwidthThrottle, TheCopierPausesBeforeEachFileItCopies)
{
    test::TempTree source{{"a.txt", "a"}, {"sub/b.txt", "b"}, {"c.txt", "c"}};
    test::TempDir backup;
    test::TempDir trash;
    FakeIdleTime idle(1s);
    RecordingClock clock;
    const auto mode = modeOf(1);
    test::StaticApplications applications;
    FileCopier::Options options;
    options.applications = &applications;
    // The throttle holds the mode through a shared pointer, so the copier uses the same mode
    // object the test created.
    options.throttle = BandwidthThrottle(mode, idle, clock);
    const FileCopier copier(platform::systemFileSystem(), std::move(options));
    const auto copiedBy = [&](const FileCopier& runner) {
        const BackupOutcome outcome = runner.backup(source.root(), backup.path(), trash.path(),
                                                    ExclusionFilter::forProfile(BackupProfile::standard), {});
        return std::get<BackupResult>(outcome).copiedFiles;
    };

    ASSERT_EQ(copiedBy(copier), 3);
    EXPECT_EQ(clock.slept(), (std::vector<std::chrono::nanoseconds>{30ms, 30ms, 30ms}));
    // The second run finds every file unchanged and copies none, so the log stays at three pauses.
    ASSERT_EQ(copiedBy(copier), 0);
    EXPECT_EQ(clock.slept().size(), 3u) << "nothing was copied, so nothing waited";

    source.write("a.txt", "changed");
    // A copier built from the applications alone has no throttle, so even the one changed file
    // adds no sleep.
    ASSERT_EQ(copiedBy(FileCopier(platform::systemFileSystem(), applications)), 1);
    EXPECT_EQ(clock.slept().size(), 3u) << "a copier given no throttle";
}

namespace {

// Sleeps a moment for each pause, noting the threads that paused and how many paused at once.
class OverlapClock final : public platform::ContinuousClock {
public:
    Duration now() const override { return {}; }
    bool sleepFor(Duration, const platform::CancelToken& cancel) override
    {
        {
            std::lock_guard lock(m_mutex);
            ++m_pauses;
            // m_atOnce counts the sleeps in progress, and m_mostAtOnce keeps its peak, so a peak
            // of 1 means no two pauses overlapped.
            m_mostAtOnce = std::max(m_mostAtOnce, ++m_atOnce);
            m_threads.insert(std::this_thread::get_id());
        }
        // This real sleep runs outside the lock and leaves a window in which a concurrent pause
        // would push m_atOnce to 2.
        std::this_thread::sleep_for(2ms);
        std::lock_guard lock(m_mutex);
        --m_atOnce;
        return !cancel.isCancelled();
    }

    mutable std::mutex m_mutex;
    int m_pauses = 0;
    int m_atOnce = 0;
    int m_mostAtOnce = 0;
    std::set<std::thread::id> m_threads;
};

} // namespace

// Four files copied at once each wait their pause on the thread that copies them, as they are
// copied, and the pauses are taken in turn: quiet is as quiet as one file at a time.
TEST(BandwidthThrottle, FilesCopiedAtOnceTakeTheirPausesInTurn)
{
    test::TempTree source;
    // Spreads the 40 files round-robin over four folders; for example, i = 5 goes to d1/f5.
    for (int i = 0; i < 40; ++i)
        source.write("d" + std::to_string(i % 4) + "/f" + std::to_string(i), "data");
    test::TempDir backup;
    test::TempDir trash;
    FakeIdleTime idle(1s);
    OverlapClock clock;
    test::StaticApplications applications;
    FileCopier::Options options;
    options.applications = &applications;
    options.throttle = BandwidthThrottle(modeOf(1), idle, clock);
    FileCopier copier(platform::systemFileSystem(), std::move(options));
    copier.setCopyWorkers(4);
    const BackupOutcome outcome = copier.backup(source.root(), backup.path(), trash.path(),
                                                ExclusionFilter::forProfile(BackupProfile::standard), {});
    ASSERT_EQ(std::get<BackupResult>(outcome).copiedFiles, 40);

    const std::lock_guard lock(clock.m_mutex);
    EXPECT_EQ(clock.m_pauses, 40);
    EXPECT_EQ(clock.m_mostAtOnce, 1);
    // The test thread's id must not appear, which shows every pause ran on a worker thread rather
    // than on the thread that called backup.
    EXPECT_FALSE(clock.m_threads.contains(std::this_thread::get_id())) << "paused where the files were handed out";
}
