#include "copy/StoredTimes.h"

#include "CopyRunFixture.h"
#include "support/MountedImage.h"

#include <gtest/gtest.h>

#include <limits>

using namespace larkfold;
using namespace larkfold::test;

namespace {

constexpr std::int64_t kTime = 1'700'000'000;
constexpr std::int64_t kFar = std::int64_t(1) << 40;

class StoredTimesTest : public ::testing::TestWithParam<MountedImage::Kind> {};

} // namespace

// Whatever a drive does with a time it cannot hold (ext4 clamps it, ntfs-3g and fusefat wrap it
// round), a copy given heldInstead's time carries what the change rule expects of it; and a time
// every drive holds is never replaced.
TEST_P(StoredTimesTest, ACopyCarriesTheTimeTheChangeRuleExpects)
{
    using Kind = MountedImage::Kind;
    MountedImage drive(GetParam());
    if (!drive.isMounted())
        GTEST_SKIP() << drive.whyNot();
    StoredTimes times;
    {
        auto& fileSystem = platform::systemFileSystem();
        const auto folder = fileSystem.openDirectory(drive.path());
        ASSERT_TRUE(folder);
        times = StoredTimes::probe(fileSystem, *folder);
    }
    EXPECT_EQ(times.isCoarse(), GetParam() == Kind::fat || GetParam() == Kind::exfat);

    const std::timespec sourceTimes[] = {
        {kTime, 123'456'789}, {kTime + 1, 0}, {315'619'200, 0} /* 1980-01-02 */, {4'354'732'800, 0} /* 2107-12-31 */,
        {0, 0}, {-1, 0}, {-2'208'988'800, 0} /* 1900 */, {4'102'444'800, 0} /* 2100 */, {17'179'869'184, 0} /* 2514 */,
        {kFar, 0}, {-kFar, 0},
    };
    for (std::size_t index = 0; index < std::size(sourceTimes); ++index) {
        const std::timespec time = sourceTimes[index];
        SCOPED_TRACE(std::to_string(time.tv_sec) + "." + std::to_string(time.tv_nsec));
        if (index < 4) {
            EXPECT_FALSE(times.heldInstead(time)) << "a time every drive holds";
        }
        const auto copy = drive.path() / ("f" + std::to_string(index));
        writeFile(copy, "x");
        const std::timespec set = times.heldInstead(time).value_or(time);
        setModifiedTime(copy, set.tv_sec, set.tv_nsec);
    }
    const auto checkAll = [&] {
        for (std::size_t index = 0; index < std::size(sourceTimes); ++index) {
            SCOPED_TRACE(std::to_string(sourceTimes[index].tv_sec));
            EXPECT_FALSE(times.differ(sourceTimes[index], modifiedTime(drive.path() / ("f" + std::to_string(index)))));
        }
    };
    checkAll();
    // Plugged in again, the drive gives what it wrote down. (exfat-fuse keeps a set time in memory
    // until it is unmounted and writes 1980 for any earlier one: the format's limits, not what the
    // probe saw, say what stays.)
    if (GetParam() != Kind::tmpfs) {
        ASSERT_TRUE(drive.remount());
        checkAll();
    }
}

INSTANTIATE_TEST_SUITE_P(Drives, StoredTimesTest,
                         ::testing::Values(MountedImage::Kind::tmpfs, MountedImage::Kind::ext4,
                                           MountedImage::Kind::exfat, MountedImage::Kind::fat,
                                           MountedImage::Kind::ntfs),
                         MountedImage::testName);

namespace {

// Times at the ends of what a drive can hold (tmpfs and btrfs keep INT64_MIN seconds) compare
// without overflow, whether the drive's precision was probed (exact) or not (coarse, 2 s).
TEST(StoredTimes, ExtremeTimesCompareWithoutOverflow)
{
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const struct Case {
        std::timespec source, copy;
        bool coarseDiffer, exactDiffer;
    } cases[] = {
        {{kMin, 0}, {kTime, 0}, true, true},
        {{kTime, 0}, {kMin, 0}, true, true},
        {{kMax, 999'999'999}, {kMin, 0}, true, true},
        {{kMin, 0}, {kMax, 999'999'999}, true, true},
        {{kMin, 0}, {kMin, 0}, false, false},
        {{kMax, 999'999'999}, {kMax, 999'999'999}, false, false},
        {{kMin, 0}, {kMin + 1, 999'999'999}, false, true},
        {{kMin + 3, 0}, {kMin, 0}, true, true},
        {{kMax, 0}, {kMax - 2, 0}, false, true},
        {{kMax, 1}, {kMax - 2, 0}, true, true},
    };
    const StoredTimes coarse;
    const StoredTimes exact = StoredTimes::exact();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.source.tv_sec) + "." + std::to_string(c.source.tv_nsec) + " against "
                     + std::to_string(c.copy.tv_sec) + "." + std::to_string(c.copy.tv_nsec));
        EXPECT_EQ(coarse.differ(c.source, c.copy), c.coarseDiffer);
        EXPECT_EQ(exact.differ(c.source, c.copy), c.exactDiffer);
    }
    // A drive that holds less: the extreme time is held at its limit, and a copy carrying that matches.
    const StoredTimes limited = StoredTimes::exact(std::timespec{0, 0}, std::timespec{kTime, 0});
    for (const std::timespec time : {std::timespec{kMin, 0}, std::timespec{kMax, 999'999'999}}) {
        EXPECT_FALSE(limited.differ(time, limited.stored(time)));
        EXPECT_TRUE(limited.heldInstead(time));
    }
}

} // namespace
