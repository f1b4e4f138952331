/*
 * Tests TreeWalker::walk, which calls a visitor for each entry below a root and returns a
 * WalkOutcome. The outcome says whether the root opened, which folders could not be read and with
 * what error, and whether the walk was cancelled. The visitor's return value decides whether a
 * folder is entered. WalkOptions chooses between depth-first order and all of a folder's entries
 * before its sub-folders, and carries a cancel token. TempTree builds each tree, and support
 * helpers run parts as an unprivileged user, under a lowered descriptor limit or within a time
 * limit.
 */
#include "platform/TreeWalker.h"

#include "support/ChildProcess.h"
#include "support/DeepTree.h"
#include "support/OpenFiles.h"
#include "support/TempTree.h"
#include "support/TimeLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace larkfold::platform;
using larkfold::test::TempTree;

namespace {

// Records every entry's relative path and type and enters every folder. The outcome is copied out
// only when a pointer is given.
std::map<std::string, EntryType> walkAll(const std::filesystem::path& root, WalkOutcome* outcome = nullptr)
{
    std::map<std::string, EntryType> seen;
    const WalkOutcome result = TreeWalker::walk(root, [&](const TreeEntry& entry) {
        // emplace keeps the first type seen for a path, so a path visited twice would not change
        // the map's size.
        seen.emplace(entry.relativePath(), entry.type());
        return true;
    });
    if (outcome)
        *outcome = result;
    return seen;
}

} // namespace

TEST(TreeWalkerTest, ReportsLinksAndSpecialFilesWithoutEnteringThem)
{
    TempTree tree{{"a.txt", "a"}, {"sub/b.txt", "b"}, {"sub/deep/c.txt", "c"}, {"empty/", ""}};
    // Links are reported as symlink and never followed: nothing under to-sub appears, and a
    // dangling link is listed like any other.
    tree.symlink("to-sub", "sub");
    tree.symlink("to-a", "a.txt");
    tree.symlink("dangling", "nowhere");
    // The FIFO must come back as other. Opening it to look inside would block with no writer.
    ASSERT_EQ(::mkfifo(tree.path("pipe").c_str(), 0644), 0);

    WalkOutcome outcome;
    const auto seen = walkAll(tree.root(), &outcome);

    // Relative paths carry no leading "./" or slash, and an empty folder still appears as an
    // entry.
    const std::map<std::string, EntryType> expected{
        {"a.txt", EntryType::regularFile},    {"sub", EntryType::directory},
        {"sub/b.txt", EntryType::regularFile}, {"sub/deep", EntryType::directory},
        {"sub/deep/c.txt", EntryType::regularFile}, {"empty", EntryType::directory},
        {"to-sub", EntryType::symlink},       {"to-a", EntryType::symlink},
        {"dangling", EntryType::symlink},     {"pipe", EntryType::other},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(outcome.rootOpened);
    EXPECT_TRUE(outcome.unreadableFolders.empty());
}

TEST(TreeWalkerTest, VisitsAFolderBeforeItsContentsAndSkipsWhatTheVisitorDeclines)
{
    TempTree tree{{"keep/x", ""}, {"keep/w", ""}, {"keep/inner/y", ""}, {"skip/z", ""}};
    // Runs once in each order. The checks before the if hold for both.
    for (const bool together : {false, true}) {
        SCOPED_TRACE(together ? "entries before sub-folders" : "depth first");
        std::vector<std::string> order;
        WalkOptions options;
        options.entriesBeforeSubfolders = together;
        TreeWalker::walk(tree.root(), [&](const TreeEntry& entry) {
            order.emplace_back(entry.relativePath());
            // Returning false for skip keeps the walker out of it, yet skip itself is still
            // visited and recorded.
            return entry.name() != "skip";
        }, options);
        const auto position = [&](const std::string& path) { return std::find(order.begin(), order.end(), path) - order.begin(); };
        EXPECT_EQ(std::count(order.begin(), order.end(), "skip/z"), 0);
        EXPECT_LT(position("keep"), position("keep/x"));
        EXPECT_LT(position("keep/inner"), position("keep/inner/y"));
        // Six visits: keep, keep/x, keep/w, keep/inner, keep/inner/y and skip. skip/z is never
        // reached.
        EXPECT_EQ(order.size(), 6u);
        if (together) {
            // With entriesBeforeSubfolders, keep's three children take three consecutive visits,
            // so their positions span exactly 2. Depth first may put keep/inner/y between them.
            const auto [first, last] = std::minmax({position("keep/x"), position("keep/w"), position("keep/inner")});
            EXPECT_EQ(last - first, 2) << testing::PrintToString(order);
        }
    }
}

TEST(TreeWalkerTest, KeepsOddNamesAsBytes)
{
    // Names with spaces, a newline, the 255-byte maximum length, invalid UTF-8 and valid UTF-8
    // must all come back byte for byte.
    const std::vector<std::string> names{"with space.txt", "new\nline", std::string(255, 'n'), "bad-\xff\xfe-utf8",
                                         "caf\xc3\xa9"};
    TempTree tree;
    for (const auto& name : names)
        tree.write(std::filesystem::path("dir") / name, name);

    const auto seen = walkAll(tree.root());
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(seen.count("dir/" + name), 1u);
    }
    // One more than the names, for dir itself.
    EXPECT_EQ(seen.size(), names.size() + 1);
}

TEST(TreeWalkerTest, StatusReadsSizeAndTimeOfTheEntryItself)
{
    TempTree tree{{"five.txt", "12345"}};
    // The modification time gets a nanosecond part, so nanoseconds are checked as well as seconds.
    tree.setMtime("five.txt", 1'700'000'000, 250);
    tree.symlink("link", "five.txt");

    std::map<std::string, EntryStatus> statuses;
    TreeWalker::walk(tree.root(), [&](const TreeEntry& entry) {
        // status() is optional. Here both the file and the link have one, which gives the two
        // entries asserted below.
        if (entry.status())
            statuses[std::string(entry.name())] = *entry.status();
        return true;
    });
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses["five.txt"].size, 5);
    EXPECT_EQ(statuses["five.txt"].modifiedSeconds, 1'700'000'000);
    EXPECT_EQ(statuses["five.txt"].modifiedNanoseconds, 250);
    // The link's status describes the link itself, not five.txt.
    EXPECT_EQ(statuses["link"].type, EntryType::symlink);
}

TEST(TreeWalkerTest, RootMayBeReachedThroughALink)
{
    TempTree tree{{"real/sub/a.txt", ""}};
    tree.symlink("alias", "real");
    // A link as the root is followed, and paths are relative to it: "sub/a.txt", not
    // "real/sub/a.txt".
    const auto seen = walkAll(tree.path("alias"));
    EXPECT_EQ(seen.count("sub/a.txt"), 1u);
}

TEST(TreeWalkerTest, ReportsARootThatCannotBeOpened)
{
    TempTree tree{{"file", ""}};
    // A missing root gives ENOENT and a regular file gives ENOTDIR. Each is reported as one
    // unreadable folder with an empty relative path.
    for (const auto& [root, error] : {std::pair{tree.path("missing"), ENOENT}, std::pair{tree.path("file"), ENOTDIR}}) {
        WalkOutcome outcome;
        EXPECT_TRUE(walkAll(root, &outcome).empty());
        EXPECT_FALSE(outcome.rootOpened);
        ASSERT_EQ(outcome.unreadableFolders.size(), 1u);
        EXPECT_EQ(outcome.unreadableFolders[0].relativePath, "");
        EXPECT_EQ(outcome.unreadableFolders[0].errorNumber, error);
    }
}

TEST(TreeWalkerTest, ReportsFoldersItCannotReadAndWalksTheRest)
{
    TempTree tree{{"open/a.txt", ""}, {"locked/secret.txt", ""}, {"open/locked-too/b.txt", ""}};
    ::chmod(tree.root().c_str(), 0755);
    ::chmod(tree.path("locked").c_str(), 0);
    ::chmod(tree.path("open/locked-too").c_str(), 0);

    // Permissions only stop an unprivileged user, so the walk runs as one. The result comes back
    // as text, and is empty when that is not possible here.
    const auto report = larkfold::test::runUnprivileged([&] {
        WalkOutcome outcome;
        std::string text;
        // The map keeps paths sorted and the unreadable lines are sorted too, so the text does not
        // depend on directory order.
        for (const auto& [path, type] : walkAll(tree.root(), &outcome))
            text += path + "\n";
        std::vector<std::string> lines;
        for (const auto& folder : outcome.unreadableFolders)
            lines.push_back("unreadable " + folder.relativePath + " " + std::to_string(folder.errorNumber) + "\n");
        std::sort(lines.begin(), lines.end());
        for (const auto& line : lines)
            text += line;
        return text;
    });
    if (!report)
        GTEST_SKIP() << "cannot run as an unprivileged user here";
    // Locked folders are still listed as entries, with nothing from inside them, and each is
    // reported with EACCES.
    EXPECT_EQ(*report, "locked\nopen\nopen/a.txt\nopen/locked-too\n"
                       "unreadable locked " + std::to_string(EACCES) + "\n"
                       "unreadable open/locked-too " + std::to_string(EACCES) + "\n")
        << *report;
}

TEST(TreeWalkerTest, ACancelEndsTheWalkBeforeTheNextEntry)
{
    TempTree tree{{"a/1", ""}, {"a/2", ""}, {"b/3", ""}, {"b/c/4", ""}, {"5", ""}};
    // The cancel is requested from inside the visitor, partway through the walk.
    CancelSource stop;
    WalkOptions options;
    options.cancel = stop.token();
    int visited = 0;
    const WalkOutcome outcome = TreeWalker::walk(
        tree.root(),
        [&](const TreeEntry&) {
            if (++visited == 3)
                stop.cancel();
            return true;
        },
        options);
    // Exactly three visits: the token is checked before each next entry, so the cancel made during
    // the third visit stops the fourth.
    EXPECT_EQ(visited, 3);
    EXPECT_TRUE(outcome.cancelled);
}

// Every folder below the first levels gives its descriptor up while the walk is below it, so a
// deep tree neither stops the walk nor takes the descriptors the program's other work needs.
TEST(TreeWalkerTest, WalksATreeFarDeeperThanTheDescriptorsItMayHold)
{
    // 3000 levels, far more than the few dozen spare descriptors allowed below.
    constexpr int kDepth = 3000;
    TempTree tree;
    // Each of the 3000 folders holds the next folder and the two files, so 6000 files in all.
    larkfold::test::makeFolderChain(tree.root(), "d", kDepth, {"a.txt", "z.txt"});
    const auto report = larkfold::test::runWithin(larkfold::test::timeLimit(std::chrono::seconds(300)), [&] {
        // What the test program holds, and a few dozen more.
        const rlim_t limit = rlim_t(larkfold::test::openDescriptors() + 40);
        const rlimit lowered{limit, limit};
        // Both the soft and the hard limit are lowered. If that is refused, the returned text
        // fails the comparison at the end.
        if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0)
            return std::string("the limit could not be lowered");
        std::string report;
        for (const bool together : {false, true}) {
            int folders = 0, files = 0;
            WalkOptions options;
            options.entriesBeforeSubfolders = together;
            const WalkOutcome outcome = TreeWalker::walk(tree.root(), [&](const TreeEntry& entry) {
                // Files are counted through status(), which shows status can still be read at
                // every depth.
                if (entry.type() == EntryType::directory)
                    ++folders;
                else if (entry.status() && entry.status()->type == EntryType::regularFile)
                    ++files;
                return true;
            }, options);
            report += std::to_string(folders) + " folders, " + std::to_string(files) + " files, "
                    + std::to_string(outcome.unreadableFolders.size()) + " unreadable; ";
        }
        return report;
    });
    ASSERT_TRUE(report);
    // Both orders reach all 3000 folders and 6000 files, and report nothing unreadable.
    EXPECT_EQ(*report, "3000 folders, 6000 files, 0 unreadable; 3000 folders, 6000 files, 0 unreadable; ");
}

// Coming back up to a deep folder, the walk opens it again without following links, and only
// when it is still the folder it left: one swapped for another meanwhile is reported, not walked.
TEST(TreeWalkerTest, ADeepFolderSwappedWhileTheWalkIsBelowItIsNotWalked)
{
    // 40 levels puts the deep folder below the levels that keep their descriptor, so the walk must
    // reopen it on the way back up.
    constexpr int kDepth = 40;
    constexpr int kFiles = 20;
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "only the folder below moved away");
        TempTree tree;
        larkfold::test::makeFolderChain(tree.root(), "d", kDepth);
        std::string deep = "d";
        for (int level = 1; level < kDepth; ++level)
            deep += "/d";
        for (int i = 0; i < kFiles; ++i)
            tree.write(deep + "/f" + std::to_string(i), "");
        // sub is the folder the walk is inside when the renames happen.
        tree.write(deep + "/sub/inside.txt", "");

        std::set<std::string> seen;
        const WalkOutcome outcome = TreeWalker::walk(tree.root(), [&](const TreeEntry& entry) {
            seen.emplace(entry.relativePath());
            // Fires once, at the only file inside sub.
            if (entry.relativePath() == deep + "/sub/inside.txt") {
                // The folder the walk is in leaves the deep one, whose ".." then leads elsewhere.
                std::filesystem::rename(tree.path(deep + "/sub"), tree.path("sub-moved"));
                if (swapped) {
                    // In the swapped round, the deep folder is renamed away and a new folder
                    // holding planted.txt takes its old path.
                    std::filesystem::rename(tree.path(deep), tree.path(deep + "-old"));
                    tree.write(deep + "/planted.txt", "");
                }
            }
            return true;
        });

        // In neither round is the new folder at the old path walked.
        EXPECT_FALSE(seen.contains(deep + "/planted.txt"));
        int files = 0;
        for (int i = 0; i < kFiles; ++i)
            files += seen.contains(deep + "/f" + std::to_string(i));
        if (swapped) {
            ASSERT_EQ(outcome.unreadableFolders.size(), 1u);
            // The swap is reported at the deep folder's own relative path, with ENOENT.
            EXPECT_EQ(outcome.unreadableFolders[0].relativePath, deep);
            EXPECT_EQ(outcome.unreadableFolders[0].errorNumber, ENOENT);
        } else {
            EXPECT_TRUE(outcome.unreadableFolders.empty());
            // When only sub moved away, the deep folder is reopened and all 20 of its files are
            // seen.
            EXPECT_EQ(files, kFiles);
        }
        // The folders above it are walked to their end either way.
        EXPECT_TRUE(seen.contains("d/d"));
    }
}

TEST(TreeWalkerTest, ReportsAFolderNestedTooDeepToWalk)
{
    TempTree tree;
    const std::string name(255, 'x');
    // 200 levels of 255-byte names give a full path of about 200 × 256 = 51,200 bytes, with one
    // file at each level.
    larkfold::test::makeFolderChain(tree.root(), name, 200, {"file"});
    int files = 0;
    const WalkOutcome outcome = TreeWalker::walk(tree.root(), [&](const TreeEntry& entry) {
        files += entry.type() == EntryType::regularFile;
        return true;
    });
    // Exactly one folder, the first one too deep to enter, is reported with ENAMETOOLONG. Nothing
    // below it is reached.
    ASSERT_EQ(outcome.unreadableFolders.size(), 1u);
    const std::string& tooDeep = outcome.unreadableFolders[0].relativePath;
    EXPECT_EQ(outcome.unreadableFolders[0].errorNumber, ENAMETOOLONG);
    // Everything above the folder it did not enter was walked.
    const auto levels = std::count(tooDeep.begin(), tooDeep.end(), '/') + 1;
    EXPECT_LT(levels, 200);
    // Each folder above the reported one contributes its single file, so files equals levels minus
    // one.
    EXPECT_EQ(files, levels - 1);
}
