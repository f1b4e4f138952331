// Files dated where the backup drive cannot go: the drive holds its limit for every such time, and
// the engine keeps the source's own time beside the fingerprint, so a change is still seen.
#include "EngineHarnessFixture.h"

#include "copy/CopyRunFixture.h"
#include "engine/FingerprintDatabase.h"
#include "support/MountedImage.h"

#include <gtest/gtest.h>

#include <set>

using namespace larkfold;
using namespace larkfold::test;
namespace fs = std::filesystem;
using Kind = MountedImage::Kind;

namespace {

constexpr std::int64_t k1970 = 0;
constexpr std::int64_t k1975 = 170'812'800;
constexpr std::int64_t k2020 = 1'577'836'800;
constexpr std::int64_t k2150 = 5'680'281'600;
constexpr std::int64_t k2160 = 5'995'814'400;
constexpr std::int64_t k2500 = 16'725'225'600; // beyond ext4's 2446
constexpr std::int64_t k2600 = 19'880'899'200;

struct File {
    const char* name;
    std::int64_t before;
    std::int64_t after; // the same as before: left alone
};

// Each changed file keeps its size: only its content and its time tell the change.
constexpr File kFiles[] = {
    {"epoch.txt", k1970, k1975},
    {"late.txt", k2150, k2160},
    {"beyond.txt", k2500, k2600},
    {"still-1970.txt", k1970, k1970},
    {"plain.txt", k2020, k2020},
};

// The files whose time the drive cannot hold.
std::set<std::string> heldOn(Kind kind)
{
    switch (kind) {
    case Kind::exfat:
    case Kind::fat:
        return {"docs/beyond.txt", "docs/epoch.txt", "docs/late.txt", "docs/still-1970.txt"};
    case Kind::ext4:
        return {"docs/beyond.txt"};
    default:
        return {};
    }
}

struct Drive {
    Kind kind;
    std::size_t workers;
};

class HeldTimesTest : public ::testing::TestWithParam<Drive> {
protected:
    void SetUp() override
    {
        if (!drive.isMounted())
            GTEST_SKIP() << drive.whyNot();
        if (!source.isMounted())
            GTEST_SKIP() << source.whyNot();
        fs::create_directories(source.path() / "docs");
        harness.environment.copyWorkers = GetParam().workers;
        harness.useFakeTime();
    }

    // Runs the engine once more; the files it copied.
    int runAgain()
    {
        harness.engine().triggerBackup(harness.storedPair(pair.id));
        EXPECT_TRUE(harness.waitUntilIdleAfterRun());
        return int(harness.storedPair(pair.id).lastBackupFileCount.value_or(-1));
    }

    // The source times the fingerprint database keeps, by path.
    std::map<std::string, std::int64_t> recorded() const
    {
        std::map<std::string, std::int64_t> times;
        const FingerprintDatabase saved = FingerprintDatabase::fromText(readFile(database()));
        for (const auto& [path, time] : saved.sourceTimes())
            times[path] = time.tv_sec;
        return times;
    }

    fs::path backup() const { return drive.path() / "Larkfold" / "Docs"; }
    fs::path database() const { return backup() / ".larkfold-hashes.json"; }

    MountedImage drive{GetParam().kind};
    MountedImage source{Kind::tmpfs}; // holds any time
    EngineHarness harness;
    BackupPair pair;
};

std::string testName(const ::testing::TestParamInfo<Drive>& info)
{
    return MountedImage::testName({info.param.kind, info.index}) + std::to_string(info.param.workers);
}

} // namespace

// A file dated 1970 changes at the same size and is dated 1975 (or 2150 changed to 2160, 2500 to
// 2600): the next run copies it, on every drive. No run after that copies it again, also after
// the drive was plugged in again, and a file dated 1970 that did not change is never copied again.
TEST_P(HeldTimesTest, AChangeIsSeenWhereTheDriveHoldsItsLimitInsteadOfTheTime)
{
    for (const File& file : kFiles) {
        writeFile(source.path() / "docs" / file.name, std::string("old ") + file.name);
        setModifiedTime(source.path() / "docs" / file.name, file.before);
    }
    pair = harness.addPair("Docs", source.path(), drive.path());
    harness.startEngine(pair);
    ASSERT_TRUE(harness.waitUntilIdleAfterRun());
    ASSERT_EQ(harness.storedPair(pair.id).lastBackupFileCount, std::int64_t(std::size(kFiles)));
    std::map<std::string, std::int64_t> expected;
    for (const File& file : kFiles) {
        if (heldOn(GetParam().kind).contains(std::string("docs/") + file.name))
            expected[std::string("docs/") + file.name] = file.before;
    }
    EXPECT_EQ(recorded(), expected);
    EXPECT_EQ(runAgain(), 0);

    int changed = 0;
    for (const File& file : kFiles) {
        if (file.after == file.before)
            continue;
        writeFile(source.path() / "docs" / file.name, std::string("new ") + file.name);
        setModifiedTime(source.path() / "docs" / file.name, file.after);
        ++changed;
        if (expected.contains(std::string("docs/") + file.name))
            expected[std::string("docs/") + file.name] = file.after;
    }
    EXPECT_EQ(runAgain(), changed);
    for (const File& file : kFiles) {
        SCOPED_TRACE(file.name);
        EXPECT_EQ(readFile(backup() / "docs" / file.name), readFile(source.path() / "docs" / file.name));
    }
    EXPECT_EQ(recorded(), expected);

    ASSERT_TRUE(drive.remount());
    EXPECT_EQ(runAgain(), 0);
}

// A version that knows nothing of the source times reads the database as ever and drops them when
// it saves it: each file whose time the drive cannot hold is then copied once more, and recorded.
TEST_P(HeldTimesTest, AFileWhoseRecordAnEarlierVersionDroppedIsCopiedOnce)
{
    for (const File& file : kFiles) {
        writeFile(source.path() / "docs" / file.name, file.name);
        setModifiedTime(source.path() / "docs" / file.name, file.before);
    }
    pair = harness.addPair("Docs", source.path(), drive.path());
    harness.startEngine(pair);
    ASSERT_TRUE(harness.waitUntilIdleAfterRun());

    FingerprintDatabase saved = FingerprintDatabase::fromText(readFile(database()));
    std::string earlier;
    saved.forEach([&](std::string_view path, const FingerprintDatabase::Entry& entry) {
        earlier += (earlier.empty() ? "{" : ",") + ("\"" + std::string(path) + "\": {\"fileSize\": ")
                 + std::to_string(entry.fileSize) + ", \"recordedAt\": \""
                 + FingerprintDatabase::encodeDate(entry.recordedAt) + "\", \"relativePath\": \"" + std::string(path)
                 + "\", \"sha256\": \"" + FingerprintDatabase::hexOf(entry.sha256) + "\"}";
    });
    // A new file, as the program's saves make: fusefat does not cut a file rewritten in place.
    fs::remove(database());
    writeFile(database(), earlier + "}");
    ASSERT_TRUE(recorded().empty());

    EXPECT_EQ(runAgain(), int(heldOn(GetParam().kind).size()));
    EXPECT_EQ(recorded().size(), heldOn(GetParam().kind).size());
    EXPECT_EQ(runAgain(), 0);
}

INSTANTIATE_TEST_SUITE_P(Drives, HeldTimesTest,
                         ::testing::Values(Drive{Kind::exfat, 1}, Drive{Kind::exfat, 4}, Drive{Kind::fat, 1},
                                           Drive{Kind::fat, 4}, Drive{Kind::ext4, 1}, Drive{Kind::ext4, 4},
                                           Drive{Kind::ntfs, 1}, Drive{Kind::ntfs, 4}),
                         testName);
