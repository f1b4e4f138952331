#include "copy/CopyWorkerTuner.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace larkfold;

namespace {

constexpr double kStepSeconds = 0.005;
constexpr std::uint64_t kSmallFileBytes = 16 * 1024;

// A drive as a run sees it: the files it finishes a second with `count` at once, `seconds` into the run.
using Drive = std::function<double(std::size_t count, double seconds)>;

Drive byCount(std::map<std::size_t, double> filesPerSecond)
{
    return [filesPerSecond](std::size_t count, double) { return filesPerSecond.at(count); };
}

// A run in fake time: after every step it tells the tuner what the drive finished, as a run does
// after each file it queues, and copies with the count the tuner answers from then on.
class Simulation {
public:
    Simulation(CopyWorkerTuner& tuner, Drive drive) : m_tuner(tuner), m_drive(std::move(drive)) {}

    // Runs on for `seconds`; returns the count copied with for the longest time in the last half.
    std::size_t run(double seconds, std::uint64_t fileBytes = kSmallFileBytes)
    {
        std::map<std::size_t, double> late;
        const double end = m_now + seconds;
        for (; m_now < end; m_now += kStepSeconds) {
            const double finished = m_drive(m_tuner.count(), m_now) * kStepSeconds;
            m_files += finished;
            m_bytes += finished * double(fileBytes);
            if (m_now >= end - seconds / 2)
                late[m_tuner.count()] += kStepSeconds;
            m_everTime[m_tuner.count()] += kStepSeconds;
            m_tuner.update({std::uint64_t(m_files), std::uint64_t(m_bytes), m_now + kStepSeconds});
        }
        return longest(late);
    }

    // The count copied with for the longest time since the start.
    std::size_t mostUsed() const { return longest(m_everTime); }

    // Time passes without the workers finishing anything, and the run says so.
    void pause(double seconds)
    {
        m_now += seconds;
        m_tuner.restart({std::uint64_t(m_files), std::uint64_t(m_bytes), m_now});
    }

private:
    static std::size_t longest(const std::map<std::size_t, double>& time)
    {
        std::size_t most = 0;
        for (const auto& [count, seconds] : time) {
            if (most == 0 || seconds > time.at(most))
                most = count;
        }
        return most;
    }

    CopyWorkerTuner& m_tuner;
    Drive m_drive;
    double m_now = 0;
    double m_files = 0;
    double m_bytes = 0;
    std::map<std::size_t, double> m_everTime;
};

} // namespace

// Each drive ends up copying as many files at once as make it faster, whatever the count it started at.
TEST(CopyWorkerTuner, SettlesOnTheCountThatSuitsTheDrive)
{
    const std::map<std::size_t, double> virtualDisk{{1, 10000}, {2, 18000}, {3, 24000}, {4, 27000}};
    const std::map<std::size_t, double> spinningDisk{{1, 2000}, {2, 1800}, {3, 1700}, {4, 1600}};
    const std::map<std::size_t, double> noGain{{1, 5000}, {2, 5000}, {3, 5000}, {4, 5000}};
    const std::map<std::size_t, double> farServer{{1, 200}, {2, 400}, {3, 590}, {4, 780}, {5, 960}, {6, 1140}};
    const std::map<std::size_t, double> smallGains{{1, 10000}, {2, 10500}, {3, 10800}, {4, 11000}};
    const std::map<std::size_t, double> bestAtTwo{{1, 8000}, {2, 16000}, {3, 14000}, {4, 12000}};
    struct Case {
        const char* drive;
        std::map<std::size_t, double> filesPerSecond;
        std::size_t start;
        std::size_t most;
        std::size_t settled;
    } cases[] = {
        {"virtual disk that says it spins", virtualDisk, 1, 4, 4},
        {"SSD", virtualDisk, 4, 4, 4},
        {"spinning disk", spinningDisk, 1, 4, 1},
        {"spinning disk started high", spinningDisk, 4, 4, 1},
        {"drive that does not gain", noGain, 4, 4, 1},
        {"server far away", farServer, 1, 6, 6},
        {"gains too small to pay", smallGains, 1, 4, 1},
        {"more is slower past two", bestAtTwo, 1, 4, 2},
        {"two cores", virtualDisk, 1, 2, 2},
        {"one core", virtualDisk, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drive);
        CopyWorkerTuner tuner(c.start, c.most);
        EXPECT_EQ(Simulation(tuner, byCount(c.filesPerSecond)).run(20), c.settled);
    }
}

// The pace falls (another program takes the drive, the server slows down): fewer files at once
// copy as fast, so the count comes down, and goes up again once more pays again.
TEST(CopyWorkerTuner, FollowsTheDriveWhenItsPaceChanges)
{
    CopyWorkerTuner tuner(1, 4);
    Simulation simulation(tuner, [](std::size_t count, double seconds) {
        return seconds >= 10 && seconds < 20 ? 3000.0 : 10000.0 * double(count);
    });
    EXPECT_EQ(simulation.run(10), 4u);
    EXPECT_EQ(simulation.run(10), 1u);
    EXPECT_EQ(simulation.run(10), 4u);
}

// Two measures of the count kept on either side of a try: when they disagree, the drive's pace
// moved and the try says nothing, however good it looked.
TEST(CopyWorkerTuner, ATryDuringAChangeOfPaceDecidesNothing)
{
    // More files at once gain nothing, but the drive gets three times faster just as two are tried.
    double fasterFrom = -1;
    CopyWorkerTuner tuner(1, 2);
    Simulation simulation(tuner, [&](std::size_t count, double seconds) {
        if (count == 2 && fasterFrom < 0)
            fasterFrom = seconds;
        return fasterFrom >= 0 ? 15000.0 : 5000.0;
    });
    // The first try and the measure after it take 0.3 s; a second try finds no gain.
    EXPECT_EQ(simulation.run(1.2), 1u);
    EXPECT_GE(fasterFrom, 0);
}

// Twice the bytes in as many files is twice the work: a drive that copies larger files with more
// at once gains from them.
TEST(CopyWorkerTuner, BytesCountAsWellAsFiles)
{
    CopyWorkerTuner tuner(1, 2);
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    for (double now = 0; now < 5; now += kStepSeconds) {
        files += 1;
        bytes += std::uint64_t(tuner.count()) * 4 * 1024 * 1024;
        tuner.update({files, bytes, now + kStepSeconds});
    }
    EXPECT_EQ(tuner.count(), 2u);
}

// While the run copies a large file itself, the workers run out of files: the time it takes is no
// measure of their number.
TEST(CopyWorkerTuner, TimeTheWorkersSpentWaitingIsLeftOut)
{
    CopyWorkerTuner tuner(1, 4);
    Simulation simulation(tuner, byCount({{1, 10000}, {2, 20000}, {3, 30000}, {4, 40000}}));
    for (int file = 0; file < 40; ++file) {
        simulation.run(0.4);
        simulation.pause(1);
    }
    EXPECT_EQ(simulation.mostUsed(), 4u);
}
