#include "copy/KeyIndex.h"
#include "copy/PathList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace larkfold;

namespace {

// Paths of many lengths, enough to fill several blocks, one of them larger than any block.
std::vector<std::string> samplePaths()
{
    std::vector<std::string> paths;
    for (int i = 0; i < 20000; ++i)
        paths.push_back("folder" + std::to_string(i % 97) + "/" + std::string(std::size_t(i % 61), 'n') + std::to_string(i));
    paths.insert(paths.begin() + 5000, std::string(300 * 1024, 'L'));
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
    EXPECT_EQ(PathList(list), list);

    // Every third one kept, the long and the empty path among those left out or kept alike.
    std::vector<std::string> kept;
    for (std::size_t index = 0; index < model.size(); ++index) {
        if (index % 3 == 0 || model[index].empty() || model[index].size() > 1000)
            kept.push_back(model[index]);
    }
    list.keepIf([&](std::size_t index) {
        return index % 3 == 0 || model[index].empty() || model[index].size() > 1000;
    });
    EXPECT_EQ(list.toStrings(), kept);

    for (int i = 0; i < 3000; ++i) {
        kept.push_back("after/" + std::to_string(i));
        list.push_back(kept.back());
    }
    EXPECT_EQ(list.toStrings(), kept);

    list.keepIf([](std::size_t) { return false; });
    EXPECT_TRUE(list.empty());
    list.push_back("again");
    EXPECT_EQ(list.toStrings(), std::vector<std::string>{"again"});
}

TEST(KeyIndexTest, FindsEachKeyAndNothingElse)
{
    const std::vector<std::string> keys = [] {
        std::vector<std::string> made = samplePaths();
        made.push_back("folder1/x");
        made.push_back("folder1/x"); // a second item with the same key
        return made;
    }();
    const KeyIndex index(keys.size(), [&](std::size_t at) { return std::string_view(keys[at]); });
    for (std::size_t at = 0; at + 1 < keys.size(); at += 7) {
        const auto found = index.find(keys[at]);
        ASSERT_TRUE(found) << at;
        EXPECT_EQ(keys[*found], keys[at]);
    }
    EXPECT_EQ(index.find("folder1/x"), keys.size() - 2);
    for (const char* absent : {"folder1", "folder1/", "folder1/xx", "nothing"})
        EXPECT_FALSE(index.contains(absent)) << absent;
    EXPECT_TRUE(index.contains("")); // the sample holds an empty path
    EXPECT_FALSE(KeyIndex().contains("a"));
}
