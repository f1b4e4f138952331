/*
 * Checks pathsMissingFrom, which gives the indexes of the paths of one list that the other list
 * lacks, comparing the keys that the given function makes of them. The helpers map the indexes
 * back to the paths so that each case reads as text. The long test also checks that the indexes
 * come back in list order when the work is shared out.
 */
#include "copy/MissingPaths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace larkfold;

namespace {

// Folds only what a test needs: a decomposed "é" (e + U+0301) to the composed one.
std::string composed(std::string_view part)
{
    std::string key(part);
    // Each match turns three bytes into two that hold no e, so the loop ends once no decomposed
    // form is left; a name without one comes back unchanged.
    for (std::size_t at; (at = key.find("e\xCC\x81")) != std::string::npos;)
        key.replace(at, 3, "\xC3\xA9");
    return key;
}

std::vector<std::string> missing(const PathList& paths, const PathList& others, std::size_t perThread = 1000)
{
    std::vector<std::string> found;
    for (const std::size_t index : pathsMissingFrom(paths, others, composed, perThread, 4))
        found.push_back(paths[index].str());
    return found;
}

} // namespace

TEST(MissingPathsTest, FindsThePathsTheOtherListLacksFolderByFolder)
{
    struct Case {
        const char* what;
        PathList paths;
        PathList others;
        std::vector<std::string> missing;
    };
    // The other list need not be sorted or grouped by folder, and only é is folded, so d/cafe
    // stays apart from the accented name.
    const std::vector<Case> cases = {
        {"nothing on the other side", {"a", "d/b"}, {}, {"a", "d/b"}},
        {"nothing to look for", {}, {"a"}, {}},
        {"the same lists", {"a", "d/b", "d/e/c"}, {"d/e/c", "a", "d/b"}, {}},
        {"a name gone from a folder that stays", {"d/a", "d/b", "d/c"}, {"d/c", "d/a"}, {"d/b"}},
        {"a folder gone whole", {"x", "gone/a", "gone/b", "kept/c"}, {"x", "kept/c"}, {"gone/a", "gone/b"}},
        {"a name in another folder is another path", {"d/a", "a"}, {"e/a", "d/aa"}, {"d/a", "a"}},
        {"a folder met in two runs of the other list", {"d/a", "d/b", "d/c"}, {"d/a", "e/x", "d/c", "e/y", "d/b"}, {}},
        {"and in two runs of this one", {"d/a", "e/x", "d/z"}, {"e/x", "d/a"}, {"d/z"}},
        {"folder and name in the other form", {"caf\xC3\xA9/r\xC3\xA9sum\xC3\xA9"}, {"cafe\xCC\x81/re\xCC\x81sume\xCC\x81"}, {}},
        {"only the form of the name differs", {"d/caf\xC3\xA9", "d/cafe"}, {"d/cafe\xCC\x81"}, {"d/cafe"}},
        {"bytes that are no UTF-8", {"d/\xFF", "\xFE/a"}, {"d/\xFF"}, {"\xFE/a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(missing(c.paths, c.others), c.missing);
    }
}

TEST(MissingPathsTest, ALongListSharedOutOverThreadsGivesItsPathsInOrder)
{
    PathList paths;
    PathList others;
    std::vector<std::string> expected;
    // 400 folders of 250 files make 100,000 paths. 8 folders go whole and the other 392 lose 36
    // files each, so 16,112 paths are expected, in list order.
    for (int folder = 0; folder < 400; ++folder) {
        for (int file = 0; file < 250; ++file) {
            const std::string path = "f" + std::to_string(folder) + "/n" + std::to_string(file);
            paths.push_back(path);
            // Every seventh gone, and every folder that is a multiple of 50 gone whole.
            if (file % 7 == 3 || folder % 50 == 0)
                expected.push_back(path);
            else
                others.push_back(path);
        }
    }
    EXPECT_EQ(missing(paths, others, 500), expected);
}
