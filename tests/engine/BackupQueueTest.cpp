/*
 * Tests BackupQueue, which runs jobs keyed by pair id one at a time in arrival order and answers
 * each enqueue through a future with completed, cancelled or timedOut. Journal records "+" and "-"
 * lines under a mutex, so the tests can wait for a job to start and then compare the full order of
 * starts and ends. HeldJob keeps a job running until it is released, which lets a test enqueue,
 * cancel or step the clock while that job holds the queue. The watchdog tests inject a
 * FakeContinuousClock and step it by hand. Its sleeper count shows when the watchdog is waiting.
 */
#include "engine/BackupQueue.h"
#include "platform/fakes/FakeContinuousClock.h"
#include "support/EventLoop.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <thread>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using larkfold::BackupQueue;
using larkfold::platform::CancelToken;
using larkfold::platform::FakeContinuousClock;
using Outcome = BackupQueue::JobOutcome;

namespace {

// Upper bound on every wait in these tests, so a queue that never answers makes a test fail
// instead of hang.
const auto kWait = larkfold::test::timeLimit(5s);

// What the jobs did, in order: "A+" when A's work starts, "A-" when it returns.
class Journal {
public:
    void add(const std::string& line)
    {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(line);
        m_changed.notify_all();
    }
    std::vector<std::string> lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    bool waitFor(const std::string& line)
    {
        std::unique_lock lock(m_mutex);
        // Returns false if the line has not appeared within kWait.
        return m_changed.wait_for(lock, kWait, [&] { return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end(); });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

// A job that starts, then holds the queue until the test releases it (or, when it honours
// cancellation, until it is cancelled).
class HeldJob {
public:
    HeldJob(std::string name, Journal& journal, bool returnsOnCancel = false)
        : m_state(std::make_shared<State>()), m_name(std::move(name)), m_journal(journal), m_returnsOnCancel(returnsOnCancel)
    {
    }

    BackupQueue::Work work()
    {
        // The state is held by shared pointer, so the work can keep running after the HeldJob
        // itself is destroyed, as in DestroyingTheQueueAnswersEveryCaller where the HeldJob goes
        // out of scope before the queue.
        return [state = m_state, name = m_name, &journal = m_journal, onCancel = m_returnsOnCancel](const CancelToken& token) {
            journal.add(name + "+");
            std::unique_lock lock(state->mutex);
            for (;;) {
                // Rechecked on every pass, so sawCancel shows whether the mark has reached the
                // running work.
                state->sawCancel = token.isCancelled();
                if (state->released || (onCancel && state->sawCancel))
                    break;
                // Wakes every millisecond to poll the token, because a cancel does not notify this
                // condition variable; release does notify it.
                state->changed.wait_for(lock, 1ms);
            }
            lock.unlock();
            journal.add(name + "-");
        };
    }
    void release()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->released = true;
        m_state->changed.notify_all();
    }
    bool sawCancel() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->sawCancel;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        bool sawCancel = false;
    };
    std::shared_ptr<State> m_state;
    std::string m_name;
    Journal& m_journal;
    bool m_returnsOnCancel;
};

BackupQueue::Work quickJob(const std::string& name, Journal& journal)
{
    return [name, &journal](const CancelToken&) {
        journal.add(name + "+");
        journal.add(name + "-");
    };
}

bool isReady(const std::future<Outcome>& future)
{
    // Checks without blocking.
    return future.wait_for(0s) == std::future_status::ready;
}

Outcome outcomeOf(std::future<Outcome>& future)
{
    // Records a failure when no answer arrives within kWait.
    if (future.wait_for(kWait) != std::future_status::ready)
        ADD_FAILURE() << "the job was never answered";
    return future.get();
}

class BackupQueueTest : public ::testing::Test {
protected:
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    const QUuid c = QUuid::createUuid();
    Journal journal;
};

// The watchdog is asleep on the fake clock only once the job runs.
void waitForWatchdog(const FakeContinuousClock& clock)
{
    larkfold::test::spinUntil([&] { return clock.sleeperCount() > 0; });
    // Exactly one sleeper: the watchdog of the one running job.
    ASSERT_EQ(clock.sleeperCount(), 1);
}

} // namespace

TEST_F(BackupQueueTest, RunsOneJobAtATimeInOrderOfArrival)
{
    BackupQueue queue;
    HeldJob first("A", journal);
    auto fa = queue.enqueue(a, first.work());
    ASSERT_TRUE(journal.waitFor("A+"));
    auto fb = queue.enqueue(b, quickJob("B", journal));
    auto fc = queue.enqueue(c, quickJob("C", journal));
    // B waits while A holds the queue.
    EXPECT_FALSE(isReady(fb));
    first.release();

    EXPECT_EQ(outcomeOf(fa), Outcome::completed);
    EXPECT_EQ(outcomeOf(fb), Outcome::completed);
    EXPECT_EQ(outcomeOf(fc), Outcome::completed);
    // Each job ends before the next one starts.
    EXPECT_EQ(journal.lines(), (std::vector<std::string>{"A+", "A-", "B+", "B-", "C+", "C-"}));

    // An idle queue starts again on the next job.
    auto again = queue.enqueue(a, quickJob("A2", journal));
    EXPECT_EQ(outcomeOf(again), Outcome::completed);
}

TEST_F(BackupQueueTest, NewJobReplacesTheWaitingJobOfItsPairAndJoinsTheEnd)
{
    BackupQueue queue;
    HeldJob running("A", journal);
    auto fa = queue.enqueue(a, running.work());
    ASSERT_TRUE(journal.waitFor("A+"));
    auto fb1 = queue.enqueue(b, quickJob("B1", journal));
    auto fc = queue.enqueue(c, quickJob("C", journal));
    auto fb2 = queue.enqueue(b, quickJob("B2", journal));

    // Replacing B1 answers its caller with cancelled at once. B2 joins the end of the line, after
    // C.
    ASSERT_TRUE(isReady(fb1)) << "the replaced caller is answered at once";
    EXPECT_EQ(fb1.get(), Outcome::cancelled);
    running.release();
    EXPECT_EQ(outcomeOf(fa), Outcome::completed);
    EXPECT_EQ(outcomeOf(fc), Outcome::completed);
    EXPECT_EQ(outcomeOf(fb2), Outcome::completed);
    EXPECT_EQ(journal.lines(), (std::vector<std::string>{"A+", "A-", "C+", "C-", "B2+", "B2-"}));
}

TEST_F(BackupQueueTest, NewJobOfTheRunningPairWaitsBehindIt)
{
    BackupQueue queue;
    HeldJob running("A1", journal);
    auto f1 = queue.enqueue(a, running.work());
    ASSERT_TRUE(journal.waitFor("A1+"));
    auto fb = queue.enqueue(b, quickJob("B", journal));
    auto f2 = queue.enqueue(a, quickJob("A2", journal));
    // A second job for the running pair neither ends nor cancels the running job.
    EXPECT_FALSE(isReady(f1));
    EXPECT_FALSE(running.sawCancel());
    running.release();
    EXPECT_EQ(outcomeOf(f1), Outcome::completed);
    EXPECT_EQ(outcomeOf(fb), Outcome::completed);
    EXPECT_EQ(outcomeOf(f2), Outcome::completed);
    EXPECT_EQ(journal.lines(), (std::vector<std::string>{"A1+", "A1-", "B+", "B-", "A2+", "A2-"}));
}

TEST_F(BackupQueueTest, CancelWithdrawsTheWaitingJobAndCancelsTheRunningOne)
{
    BackupQueue queue;
    queue.cancel(a); // nothing queued: nothing happens

    HeldJob running("A", journal);
    auto fa = queue.enqueue(a, running.work());
    ASSERT_TRUE(journal.waitFor("A+"));
    auto fa2 = queue.enqueue(a, quickJob("A2", journal));
    auto fb = queue.enqueue(b, quickJob("B", journal));
    queue.cancel(c); // another pair's cancel leaves these alone

    queue.cancel(a);
    // The waiting job of pair a is withdrawn and answered at once.
    ASSERT_TRUE(isReady(fa2));
    EXPECT_EQ(fa2.get(), Outcome::cancelled);
    // The running work sees the mark and ignores it for now: its caller and the next job both wait for it.
    ASSERT_TRUE(larkfold::test::spinUntil([&] { return running.sawCancel(); }));
    EXPECT_FALSE(isReady(fa));
    EXPECT_EQ(journal.lines(), (std::vector<std::string>{"A+"}));
    running.release();

    // The work returned normally after release, yet the outcome is cancelled because the mark was
    // set while it ran.
    EXPECT_EQ(outcomeOf(fa), Outcome::cancelled);
    EXPECT_TRUE(running.sawCancel());
    EXPECT_EQ(outcomeOf(fb), Outcome::completed);
    EXPECT_EQ(journal.lines(), (std::vector<std::string>{"A+", "A-", "B+", "B-"}));
}

TEST_F(BackupQueueTest, JobStillRunningAtTheLimitIsLoggedOnceMarkedTimedOutAndCancelled)
{
    larkfold::test::LogCapture log;
    FakeContinuousClock clock;
    BackupQueue queue({.timeLimit = 3600s, .clock = &clock});
    HeldJob slow("A", journal, /*returnsOnCancel=*/true);
    auto fa = queue.enqueue(a, slow.work());
    auto fb = queue.enqueue(b, quickJob("B", journal));
    waitForWatchdog(clock);

    // Time asleep counts: the continuous clock jumps as it does across a suspend. The watchdog has
    // looked at the time once the clock is moved, and is still asleep a second short of the limit.
    clock.advance(3599s);
    // At 3599s the watchdog is still asleep and the job has not been answered.
    EXPECT_EQ(clock.sleeperCount(), 1);
    EXPECT_FALSE(isReady(fa));
    // This brings the total to exactly 3600s, which reaches the limit and times the job out.
    // Because the job returns on cancel, it ends and B can run.
    clock.advance(1s);

    EXPECT_EQ(outcomeOf(fa), Outcome::timedOut);
    EXPECT_TRUE(slow.sawCancel());
    EXPECT_EQ(outcomeOf(fb), Outcome::completed);
    EXPECT_EQ(log.count(QStringLiteral("exceeded the 3600.0 seconds limit — cancelling."), QStringLiteral("BackupEngine")),
              1);
    const QString id = a.toString(QUuid::WithoutBraces);
    // Checks both lower and upper case, so the raw id appears in no form.
    EXPECT_EQ(log.count(id) + log.count(id.toUpper()), 0) << "the pair id is logged only as a hash";
}

TEST_F(BackupQueueTest, LaterMarkWins)
{
    struct Case {
        const char* name;
        bool cancelFirst;
        Outcome expected;
    };
    // Whichever mark lands second decides the outcome: a cancel followed by the limit gives
    // timedOut, and the limit followed by a cancel gives cancelled.
    for (const Case& test : {Case{"cancelled, then the limit", true, Outcome::timedOut},
                             Case{"the limit, then cancelled", false, Outcome::cancelled}}) {
        SCOPED_TRACE(test.name);
        Journal jobs;
        larkfold::test::LogCapture log;
        FakeContinuousClock clock;
        BackupQueue queue({.timeLimit = 10s, .clock = &clock});
        // Ignores both marks until released, so the second mark lands while it still runs.
        HeldJob stubborn("A", jobs);
        auto fa = queue.enqueue(a, stubborn.work());
        waitForWatchdog(clock);
        if (test.cancelFirst) {
            queue.cancel(a);
            clock.advance(10s);
            // Waits for the limit to be logged, so the second mark is in place before the job is
            // released.
            ASSERT_TRUE(larkfold::test::spinUntil([&] { return log.count(QStringLiteral("exceeded")) > 0; }));
        } else {
            clock.advance(10s);
            // Reaching the limit cancels the token. The test waits until the work sees it before
            // adding the explicit cancel.
            ASSERT_TRUE(larkfold::test::spinUntil([&] { return stubborn.sawCancel(); }));
            queue.cancel(a);
        }
        stubborn.release();
        EXPECT_EQ(outcomeOf(fa), test.expected);
    }
}

TEST_F(BackupQueueTest, JobThatEndsBeforeTheLimitStopsItsWatchdog)
{
    larkfold::test::LogCapture log;
    FakeContinuousClock clock;
    BackupQueue queue({.timeLimit = 10s, .clock = &clock});
    auto fa = queue.enqueue(a, quickJob("A", journal));
    EXPECT_EQ(outcomeOf(fa), Outcome::completed);
    // Once the job has ended, its watchdog stops sleeping on the clock.
    ASSERT_TRUE(larkfold::test::spinUntil([&] { return clock.sleeperCount() == 0; }));
    // No watchdog is left to wake, so nothing can report the limit.
    clock.advance(20s);
    EXPECT_EQ(log.count(QStringLiteral("exceeded")), 0);
}

TEST_F(BackupQueueTest, ShortLimitOnTheBootTimeClock)
{
    // No clock is given, so the queue uses its default clock and real time. The job returns on
    // cancel, so the 50ms limit ends it.
    BackupQueue queue({.timeLimit = 50ms});
    HeldJob slow("A", journal, /*returnsOnCancel=*/true);
    auto fa = queue.enqueue(a, slow.work());
    EXPECT_EQ(outcomeOf(fa), Outcome::timedOut);
}

TEST_F(BackupQueueTest, DestroyingTheQueueAnswersEveryCaller)
{
    std::future<Outcome> fa;
    std::future<Outcome> fb;
    {
        BackupQueue queue;
        HeldJob running("A", journal, /*returnsOnCancel=*/true);
        fa = queue.enqueue(a, running.work());
        ASSERT_TRUE(journal.waitFor("A+"));
        fb = queue.enqueue(b, quickJob("B", journal));
    }
    EXPECT_EQ(outcomeOf(fa), Outcome::cancelled);
    EXPECT_EQ(outcomeOf(fb), Outcome::cancelled);
    // The running job was cancelled and returned. B was answered without ever running.
    EXPECT_EQ(journal.lines(), (std::vector<std::string>{"A+", "A-"}));
}

// A cancel that lands just as the job is taken from the line must still reach it.
TEST(BackupQueue, ACancelAsTheJobTakesItsTurnIsNotLost)
{
    BackupQueue queue;
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    int lost = 0;
    // Repeats the race up to 1000 times and stops at the first round where the mark is lost.
    for (int round = 0; round < 1000 && lost == 0; ++round) {
        std::atomic<bool> cancelReturned{false};
        std::atomic<bool> release{false};
        // Spins until released, so the test controls when the queue moves on to the second job.
        auto first = queue.enqueue(a, [&](const CancelToken&) {
            while (!release.load())
                std::this_thread::yield();
        });
        auto second = queue.enqueue(b, [&](const CancelToken& token) {
            // Cancelled before it started, so it must see the mark.
            if (cancelReturned.load() && !token.isCancelled())
                ++lost;
        });
        release = true;
        // Cancel as soon as the first job has returned, while the queue moves on to the second.
        while (first.wait_for(0s) != std::future_status::ready)
            ;
        queue.cancel(b);
        // Set only after cancel has returned. If the second job then finds no mark on its token,
        // the cancel was lost.
        cancelReturned = true;
        second.wait();
    }
    EXPECT_EQ(lost, 0);
}
