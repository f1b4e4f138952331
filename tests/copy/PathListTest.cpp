/*
 * Tests PathList, which stores each path as a folder part and a name part, and KeyIndex, which
 * finds a key's position among items read through an accessor. Each PathList test checks the list
 * against a plain vector model through toStrings(), filters it with keepIf by position, and keeps
 * adding afterwards. Consecutive entries with one folder share a run, and keepIf joins runs that
 * become neighbours. Entries taken from the list are views, checked to stay readable while the
 * list grows.
 */
#include "copy/KeyIndex.h"
#include "copy/PathList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

using namespace larkfold;

namespace {

// Paths of many lengths, enough to fill several blocks, one of them larger than any block.
std::vector<std::string> samplePaths()
{
    // 20000 distinct paths: the folder cycles through 97 names, 0 to 60 padding characters follow,
    // and the index ends each name so no two collide.
    std::vector<std::string> paths;
    for (int i = 0; i < 20000; ++i)
        paths.push_back("folder" + std::to_string(i % 97) + "/" + std::string(std::size_t(i % 61), 'n') + std::to_string(i));
    paths.insert(paths.begin() + 5000, std::string(300 * 1024, 'L'));
    // Inserted after the long path, so it shifts the later entries by one more and lands at
    // position 7000 of the final vector.
    paths.insert(paths.begin() + 7000, std::string());
    return paths;
}

} // namespace

TEST(PathListTest, KeepsPathsInOrderThroughCompactionAndLaterAdditions)
{
    const std::vector<std::string> model = samplePaths();
    PathList list;
    for (const std::string& path : model)
        list.push_back(path);
    ASSERT_EQ(list.toStrings(), model);
    // A copy must compare equal, which exercises both the copy constructor and operator== over
    // every block.
    EXPECT_EQ(PathList(list), list);

    // Every third one kept, the long and the empty path among those left out or kept alike.
    std::vector<std::string> kept;
    for (std::size_t index = 0; index < model.size(); ++index) {
        // keepIf passes positions from before compaction, so this predicate must match the one
        // below exactly for the model to agree.
        if (index % 3 == 0 || model[index].empty() || model[index].size() > 1000)
            kept.push_back(model[index]);
    }
    list.keepIf([&](std::size_t index) {
        return index % 3 == 0 || model[index].empty() || model[index].size() > 1000;
    });
    EXPECT_EQ(list.toStrings(), kept);

    // Additions after compaction must land after the kept entries, in order.
    for (int i = 0; i < 3000; ++i) {
        kept.push_back("after/" + std::to_string(i));
        list.push_back(kept.back());
    }
    EXPECT_EQ(list.toStrings(), kept);

    // Dropping everything leaves an empty list that still accepts new paths.
    list.keepIf([](std::size_t) { return false; });
    EXPECT_TRUE(list.empty());
    list.push_back("again");
    EXPECT_EQ(list.toStrings(), std::vector<std::string>{"again"});
}

TEST(PathListTest, HoldsEachPathAsItsFolderAndNameWithAFolderOncePerRun)
{
    // Each path splits at its last slash only, so "docs/" has an empty name and "a//b" keeps a
    // trailing slash in its folder "a/".
    PathList list{"a.txt", "docs/x", "docs/y", "docs/sub/z", "docs/w", "docs/", "a//b"};
    const std::vector<std::pair<std::string, std::string>> parts = {
        {"", "a.txt"}, {"docs", "x"}, {"docs", "y"}, {"docs/sub", "z"}, {"docs", "w"}, {"docs", ""}, {"a/", "b"}};
    ASSERT_EQ(list.size(), parts.size());
    for (std::size_t index = 0; index < parts.size(); ++index) {
        const PathList::Entry entry = list[index];
        SCOPED_TRACE(entry.str());
        EXPECT_EQ(entry.folder, parts[index].first);
        EXPECT_EQ(entry.name, parts[index].second);
        EXPECT_EQ(list.folder(list.runOf(index)), parts[index].first);
    }
    // The top, docs, docs/sub, docs again, a/.
    EXPECT_EQ(list.runs(), 5u);
    // Neighbours in one folder share a run, but docs at index 4 starts a new run because docs/sub
    // stands between it and index 2.
    EXPECT_EQ(list.runOf(1), list.runOf(2));
    EXPECT_NE(list.runOf(2), list.runOf(4));

    // Left empty, the run between two of one folder goes, and they become one.
    list.keepIf([](std::size_t index) { return index != 3; });
    // Removing docs/sub/z empties its run, so the two docs runs merge: the top, docs and a/ leave
    // 3.
    EXPECT_EQ(list.runs(), 3u);
    // Positions are renumbered after keepIf, so index 3 is now docs/w, in the same run as docs/x.
    EXPECT_EQ(list.runOf(1), list.runOf(3));
    EXPECT_EQ(list.toStrings(), (std::vector<std::string>{"a.txt", "docs/x", "docs/y", "docs/w", "docs/", "a//b"}));

    // An absolute path is refused with invalid_argument before anything is stored, so the size
    // stays 6.
    EXPECT_THROW(list.push_back("/etc/passwd"), std::invalid_argument);
    EXPECT_EQ(list.size(), 6u);
}

TEST(PathListTest, AnEntryGivesItsWholePathAndItsViewsHoldWhileTheListGrows)
{
    PathList list{"top", "folder/name"};
    // Both entries are taken before 50000 additions that force new storage, and they are read only
    // afterwards.
    const PathList::Entry top = list[0];
    const PathList::Entry nested = list[1];
    for (int i = 0; i < 50000; ++i)
        list.push_back("more/" + std::to_string(i));
    EXPECT_EQ(top.folder, "");
    EXPECT_EQ(top.name, "top");
    EXPECT_EQ(nested.folder, "folder");
    EXPECT_EQ(nested.name, "name");

    std::string buffer;
    // compose writes into the caller's buffer, which is reused here for a second entry.
    EXPECT_EQ(top.compose(buffer), "top");
    EXPECT_EQ(nested.compose(buffer), "folder/name");
    EXPECT_EQ(nested.str(), "folder/name");
    // 6 folder characters, one slash and 4 name characters make 11.
    EXPECT_EQ(nested.size(), 11u);
    EXPECT_EQ(std::filesystem::path("/root") / nested, std::filesystem::path("/root/folder/name"));
    // An empty folder adds no leading separator when the entry is joined to a path.
    EXPECT_EQ(std::filesystem::path("/root") / top, std::filesystem::path("/root/top"));
    EXPECT_TRUE(nested == "folder/name");
    // Near misses: a prefix, a longer string, another separator, a moved slash, the name alone and
    // the empty string.
    for (const char* other : {"folder/nam", "folder/namex", "folder_name", "folde/rname", "name", ""})
        EXPECT_FALSE(nested == other) << other;
    EXPECT_TRUE(top == "top");
    EXPECT_FALSE(top == "/top");

    // An entry of the list itself, put in again.
    list.push_back(list[1]);
    EXPECT_EQ(list.back().str(), "folder/name");
}

TEST(KeyIndexTest, FindsEachKeyAndNothingElse)
{
    const std::vector<std::string> keys = [] {
        std::vector<std::string> made = samplePaths();
        made.push_back("folder1/x");
        // The sample paths are all distinct, so these two are the only duplicate key.
        made.push_back("folder1/x"); // a second item with the same key
        return made;
    }();
    const KeyIndex index(keys.size(), [&](std::size_t at) { return std::string_view(keys[at]); });
    // Every seventh key, stopping before the last; keys are compared rather than positions so a
    // duplicate may resolve to either copy.
    for (std::size_t at = 0; at + 1 < keys.size(); at += 7) {
        const auto found = index.find(keys[at]);
        ASSERT_TRUE(found) << at;
        EXPECT_EQ(keys[*found], keys[at]);
    }
    // Of two equal keys, the first position is returned.
    EXPECT_EQ(index.find("folder1/x"), keys.size() - 2);
    for (const char* absent : {"folder1", "folder1/", "folder1/xx", "nothing"})
        EXPECT_FALSE(index.contains(absent)) << absent;
    EXPECT_TRUE(index.contains("")); // the sample holds an empty path
    // A default-constructed index holds no keys.
    EXPECT_FALSE(KeyIndex().contains("a"));
}
