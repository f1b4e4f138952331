/*
 * Tests FingerprintDatabaseCache: while at least one Hold exists, load keeps its database in
 * memory and reads the JSON file again only when the file is no longer the one last read or saved,
 * and when the last Hold ends the database is let go. The fixture writes a file holding the single
 * path "a", opens its folder, and sends every file access through a FaultInjectingFileSystem. That
 * file system's record of opened paths is used to count reads, and it can also make saves fail.
 */
#include "engine/FingerprintDatabaseCache.h"

#include "platform/fakes/FaultInjectingFileSystem.h"
#include "support/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace larkfold;
using larkfold::platform::FaultInjectingFileSystem;
using larkfold::platform::FileOperation;
using larkfold::test::TempTree;
namespace fs = std::filesystem;

namespace {

// One fixed digest for every entry; the tests look only at which paths are present.
constexpr const char* kHelloSha = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";

FingerprintDatabase databaseOf(std::initializer_list<const char*> paths)
{
    FingerprintDatabase database;
    for (const char* path : paths)
        database.set(path, {*FingerprintDatabase::digestFromHex(kHelloSha), 5, 0, FingerprintDatabase::kNever});
    return database;
}

std::vector<std::string> pathsOf(FingerprintDatabase& database)
{
    std::vector<std::string> paths;
    // Paths come in forEach order, and the expected lists below are compared with that order
    // exactly.
    database.forEach([&](std::string_view path, const FingerprintDatabase::Entry&) { paths.emplace_back(path); });
    return paths;
}

platform::Directory opened(const fs::path& folder)
{
    auto dir = platform::systemFileSystem().openDirectory(folder);
    EXPECT_TRUE(dir) << dir.error().message();
    // On failure the EXPECT records the error and a default Directory comes back, so the fixture
    // can still be built.
    return dir ? std::move(*dir) : platform::Directory();
}

class FingerprintDatabaseCacheTest : public ::testing::Test {
protected:
    fs::path file() const { return m_tree.path(".larkfold-hashes.json"); }
    fs::path trash() const { return m_tree.path(".Larkfold-Trash"); }
    int readsOfTheFile() const
    {
        // A read is counted as one open of the file's path through this file system; opens of any
        // other path are ignored.
        const auto opened = m_fileSystem.openedPaths();
        return int(std::count(opened.begin(), opened.end(), file()));
    }

    // Members are built in declaration order: the tree exists before m_dir opens its root, and
    // m_fileSystem exists before the cache that uses it.
    TempTree m_tree{{".larkfold-hashes.json", databaseOf({"a"}).text()}};
    FaultInjectingFileSystem m_fileSystem;
    platform::Directory m_dir = opened(m_tree.root());
    FingerprintDatabaseCache m_cache{m_fileSystem, std::int64_t(1) << 30, platform::systemWallClock()};
};

// Between two loads under one hold the file is read again exactly when it is no longer the one
// read or saved last; one that is gone is not looked for in memory either.
TEST_F(FingerprintDatabaseCacheTest, AHeldDatabaseIsReadAgainOnlyWhenItsFileChanged)
{
    struct Case {
        const char* name;
        std::function<void(FingerprintDatabase& loaded)> between;
        bool readsTheFile;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {"nothing", [](FingerprintDatabase&) {}, false, {"a"}},
        {"saved by the cache",
         [&](FingerprintDatabase& loaded) {
             loaded.set("b", *databaseOf({"b"}).find("b"));
             // Saving through the cache makes the written file the one it knows, so the next load
             // keeps the in-memory a and b without reading.
             m_cache.save(loaded, m_dir);
         },
         false, {"a", "b"}},
        {"a save that failed",
         [&](FingerprintDatabase& loaded) {
             loaded.set("b", *databaseOf({"b"}).find("b"));
             // Every write fails with ENOSPC, so the file still holds only a and the next load has
             // to read it, which drops the unsaved b.
             m_fileSystem.failAlways(FileOperation::write, ENOSPC);
             m_cache.save(loaded, m_dir);
             m_fileSystem.clearFaults();
         },
         true, {"a"}},
        {"replaced by another file",
         [&](FingerprintDatabase&) {
             test::writeFile(m_tree.path("other.json"), databaseOf({"c"}).text());
             fs::rename(m_tree.path("other.json"), file());
         },
         true, {"c"}},
        {"rewritten in place",
         [&](FingerprintDatabase&) {
             test::writeFile(file(), databaseOf({"d"}).text());
             // The modification time is moved as well as the content, so the file differs from the
             // one read in its time too.
             m_tree.setMtime(".larkfold-hashes.json", 1000);
         },
         true, {"d"}},
        {"removed", [&](FingerprintDatabase&) { fs::remove(file()); }, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a file holding only a, and its hold ends with the iteration, so
        // the first load reads the file again.
        test::writeFile(file(), databaseOf({"a"}).text());
        const FingerprintDatabaseCache::Hold hold(m_cache);
        FingerprintDatabase* loaded = m_cache.load(m_dir, trash());
        ASSERT_TRUE(loaded);
        c.between(*loaded);
        // Only the opens made by the second load are counted.
        const int readsBefore = readsOfTheFile();
        FingerprintDatabase* again = m_cache.load(m_dir, trash());
        ASSERT_TRUE(again);
        EXPECT_EQ(readsOfTheFile() - readsBefore, c.readsTheFile ? 1 : 0);
        EXPECT_EQ(pathsOf(*again), c.paths);
    }
}

// Holds nest; when the last one ends the database is let go, and the next hold reads the file.
TEST_F(FingerprintDatabaseCacheTest, TheDatabaseGoesWithTheLastHold)
{
    {
        const FingerprintDatabaseCache::Hold outer(m_cache);
        {
            const FingerprintDatabaseCache::Hold inner(m_cache);
            ASSERT_TRUE(m_cache.load(m_dir, trash()));
        }
        EXPECT_TRUE(m_cache.isHeld());
        // The outer hold still keeps the database, so this load reuses it and the file has been
        // read only once.
        ASSERT_TRUE(m_cache.load(m_dir, trash()));
        EXPECT_EQ(readsOfTheFile(), 1);
    }
    EXPECT_FALSE(m_cache.isHeld());
    const FingerprintDatabaseCache::Hold next(m_cache);
    ASSERT_TRUE(m_cache.load(m_dir, trash()));
    // No hold was left, so the database was let go and the new hold's load reads the file a second
    // time.
    EXPECT_EQ(readsOfTheFile(), 2);
}

} // namespace
