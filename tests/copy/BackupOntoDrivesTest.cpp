// Backup runs onto the drives people plug in, each a real file system through its own driver.
#include "copy/FileCopier.h"

#include "CopyRunFixture.h"
#include "copy/BandwidthThrottle.h"
#include "support/MountedImage.h"
#include "support/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace larkfold;
using namespace larkfold::test;
namespace fs = std::filesystem;

namespace {

using Kind = MountedImage::Kind;

constexpr std::int64_t kTime = 1'700'000'000;

BackupResult runBackup(const fs::path& source, const fs::path& drive)
{
    StaticApplications applications;
    const FileCopier copier(platform::systemFileSystem(), applications);
    BackupOutcome outcome = copier.backup(source, drive / "Larkfold" / "Pair", drive / ".Larkfold-Trash",
                                          ExclusionFilter::forProfile(BackupProfile::standard), {});
    if (const auto* failure = std::get_if<FileOperationError>(&outcome)) {
        ADD_FAILURE() << "run did not start: " << failure->description().toStdString();
        return {};
    }
    return std::get<BackupResult>(std::move(outcome));
}

// "code path-below-source: message" of each error, sorted.
std::vector<std::string> errorsOf(const BackupResult& result, const fs::path& source)
{
    std::vector<std::string> errors;
    for (const auto& error : result.errors)
        errors.push_back(std::to_string(error.code()) + " " + error.url().lexically_relative(source).native() + ": "
                         + error.description().toStdString());
    std::sort(errors.begin(), errors.end());
    return errors;
}

} // namespace

class NoChangeRunTest : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override { currentBandwidthMode.store(2); }
};

// A run after an unchanged one copies nothing, also for files dated where the drive cannot go
// (ntfs-3g and fusefat wrap such times round, ext4 clamps them), and after the drive was plugged
// in again. The source is a tmpfs, which holds any time.
TEST_P(NoChangeRunTest, CopiesNothingWhenNothingChanged)
{
    MountedImage image(GetParam());
    if (!image.isMounted())
        GTEST_SKIP() << image.whyNot();
    MountedImage source(Kind::tmpfs);
    if (!source.isMounted())
        GTEST_SKIP() << source.whyNot();
    const struct {
        const char* name;
        std::int64_t seconds;
        long nanoseconds;
        bool heldEverywhere; // between 1980 and 2107, as even FAT keeps times
    } files[] = {
        {"now.txt", kTime, 123'456'789, true}, {"odd.txt", kTime + 1, 0, true}, {"epoch.txt", 0, 0, false},
        {"1900.txt", -2'208'988'800, 0, false}, {"2100.txt", 4'102'444'800, 0, true},
        {"far.txt", std::int64_t(1) << 40, 0, false}, {"early.txt", -(std::int64_t(1) << 40), 0, false},
    };
    fs::create_directories(source.path() / "docs");
    for (const auto& file : files) {
        writeFile(source.path() / "docs" / file.name, file.name);
        setModifiedTime(source.path() / "docs" / file.name, file.seconds, file.nanoseconds);
    }

    const BackupResult first = runBackup(source.path(), image.path());
    EXPECT_TRUE(first.errors.empty()) << testing::PrintToString(errorsOf(first, source.path()));
    EXPECT_EQ(first.copiedFiles, int(std::size(files)));
    const BackupResult second = runBackup(source.path(), image.path());
    EXPECT_EQ(second.copiedFiles, 0) << testing::PrintToString(second.copiedRelativePaths);
    ASSERT_TRUE(image.remount());
    const BackupResult replugged = runBackup(source.path(), image.path());
    EXPECT_EQ(replugged.copiedFiles, 0) << testing::PrintToString(replugged.copiedRelativePaths);
    EXPECT_TRUE(replugged.errors.empty());
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const fs::path copy = image.path() / "Larkfold/Pair/docs" / file.name;
        EXPECT_EQ(readFile(copy), file.name);
        // Within the two seconds FAT keeps.
        if (file.heldEverywhere) {
            EXPECT_LE(std::abs(modifiedTime(copy).tv_sec - file.seconds), 2);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Drives, NoChangeRunTest, ::testing::Values(Kind::ntfs, Kind::fat, Kind::ext4),
                         MountedImage::testName);
