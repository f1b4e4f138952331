#include "engine/DatabasePreload.h"

#include "platform/fakes/FaultInjectingFileSystem.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/TempTree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace larkfold;
using larkfold::platform::FaultInjectingFileSystem;
using larkfold::platform::FileOperation;
using larkfold::test::readFile;
using larkfold::test::TempTree;
namespace fs = std::filesystem;

namespace {

class DatabasePreloadTest : public ::testing::Test {
protected:
    DatabasePreloadTest()
    {
        PathList files;
        for (const char* name : {"a.txt", "b/c.txt", "d.txt"}) {
            m_tree.write(std::string("Larkfold/Photos/") + name, name);
            files.push_back(name);
        }
        IntegrityVerifier().recordHashes(files, folder(), trash());
        m_database = readFile(databasePath());
    }

    platform::Directory folder() const
    {
        auto dir = platform::systemFileSystem().openDirectory(backup());
        EXPECT_TRUE(dir) << dir.error().message();
        return dir ? std::move(*dir) : platform::Directory();
    }
    fs::path backup() const { return m_tree.path("Larkfold/Photos"); }
    fs::path trash() const { return m_tree.path(".Larkfold-Trash"); }
    fs::path databasePath() const { return backup() / ".larkfold-hashes.json"; }

    // Files opened by a sampled check of every entry, after the preload's reading if `preload`.
    int opensOfACheck(bool preload)
    {
        FaultInjectingFileSystem counted;
        IntegrityVerifier verifier(counted);
        const platform::Directory dir = folder();
        std::unique_ptr<IntegrityVerifier::DatabaseHold> hold;
        if (preload)
            hold = DatabasePreload(verifier, dir, trash(), {}).take();
        const int before = counted.callCount(FileOperation::open);
        const auto check = verifier.verifySample(dir, trash());
        EXPECT_TRUE(check && check->verified == 3 && check->corrupted.empty());
        return counted.callCount(FileOperation::open) - before;
    }

    TempTree m_tree{{"Larkfold/Photos/", ""}};
    std::string m_database;
};

// The steps after the run find the database read: the check opens only the files it reads.
TEST_F(DatabasePreloadTest, TheStepsAfterTheRunFindTheDatabaseRead)
{
    EXPECT_EQ(opensOfACheck(true), opensOfACheck(false) - 1);
}

// A stopped job stops the reading, taken or not: the file is neither a damaged one to set aside nor
// one that failed to read, and the next look reads it whole.
TEST_F(DatabasePreloadTest, AStopLeavesTheDatabaseFileAsItIs)
{
    for (const bool taken : {false, true}) {
        SCOPED_TRACE(taken);
        const test::LogCapture log;
        platform::CancelSource stop;
        stop.cancel();
        IntegrityVerifier verifier;
        const platform::Directory dir = folder();
        {
            DatabasePreload preload(verifier, dir, trash(), stop.token());
            if (taken) {
                const auto hold = preload.take();
                fs::remove(backup() / "d.txt");
                EXPECT_EQ(verifier.pruneMissing(dir, trash()).removed, 1);
            }
        }
        EXPECT_FALSE(fs::exists(trash()));
        EXPECT_FALSE(log.contains("hash database"));
        if (!taken) {
            EXPECT_EQ(readFile(databasePath()), m_database);
        }
    }
}

// The run asks for the source times kept beside the fingerprints from several threads at once:
// each gets them once read, from the reading thread or, on one core, read by the first to ask,
// and the steps after the run still find the database read.
TEST_F(DatabasePreloadTest, TheRunFindsTheSourceTimesKeptBesideTheFingerprints)
{
    IntegrityVerifier().recordHashes({"a.txt"}, {}, folder(), trash(), {}, {{"a.txt", {0, 5}}});
    const auto askAtOnce = [this] {
        FaultInjectingFileSystem counted;
        IntegrityVerifier verifier(counted);
        const platform::Directory dir = folder();
        DatabasePreload preload(verifier, dir, trash(), {});
        const HeldTimeRecord record = preload.heldTimeRecord();
        std::atomic<int> found = 0;
        {
            std::vector<std::jthread> threads;
            for (int i = 0; i < 4; ++i)
                threads.emplace_back([&] { found += record.madeFrom("a.txt", {0, 5}) && !record.madeFrom("d.txt", {0, 5}); });
        }
        const auto hold = preload.take();
        const int opens = counted.callCount(FileOperation::open);
        EXPECT_TRUE(verifier.verifySample(dir, trash()));
        return std::to_string(found) + " " + std::to_string(counted.callCount(FileOperation::open) - opens);
    };
    // The check opens what it opens after a reading no one asked: not the database again.
    const std::string expected = "4 " + std::to_string(opensOfACheck(true));
    EXPECT_EQ(askAtOnce(), expected);
    const auto oneCore = test::runOnCores(1, askAtOnce);
    ASSERT_TRUE(oneCore);
    EXPECT_EQ(*oneCore, expected);
}

} // namespace
