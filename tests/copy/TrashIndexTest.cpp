#include "copy/TrashIndex.h"

#include "copy/TemporaryNames.h"

#include "store/BackupProfile.h"
#include "support/TempTree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace larkfold;
using namespace larkfold::test;
namespace fs = std::filesystem;

namespace {

// A path in the day, and the folder it left with the path it had there ("Documents notes.txt").
using Lookup = std::pair<std::string, std::optional<std::string>>;

void expectLookups(const TrashIndex& index, const std::vector<Lookup>& lookups)
{
    for (const auto& [path, origin] : lookups) {
        SCOPED_TRACE(path);
        const auto found = index.originOf(path);
        EXPECT_EQ(found ? std::optional(std::string(found->backupFolder) + " " + found->pathInBackup) : std::nullopt,
                  origin);
    }
}

TEST(TrashIndex, WhatIsRecordedIsReadBackWhateverTheNames)
{
    TempTree tree;
    auto day = platform::systemFileSystem().openDirectory(tree.mkdir("2026-03-09"));
    ASSERT_TRUE(day);
    auto& fileSystem = platform::systemFileSystem();
    const std::string odd = "tab\there, new\nline and back\\slash \xe9.txt";
    ASSERT_FALSE(TrashIndex::record(fileSystem, *day, "Documents",
                                    {{"Letters/letter-5.txt", "Letters/letter-5.txt"}, {odd, odd},
                                     {"Trip-1A2B3C4D.app", "Trip.app"}, {"sub/f", "sub/f"}}));
    // A later run of another backup adds to it; the newest line for a path holds.
    ASSERT_FALSE(TrashIndex::record(fileSystem, *day, "Pictures",
                                    {{"notes.txt", "notes.txt"}, {"Letters/letter-5.txt", "Letters/letter-5.txt"},
                                     {"sub/f-5E6F7A8B", "sub/f"}}));
    ASSERT_FALSE(TrashIndex::record(fileSystem, *day, "Documents", {}));

    const TrashIndex index = TrashIndex::read(fileSystem, *day);
    expectLookups(index, {
                             {"Letters/letter-5.txt", "Pictures Letters/letter-5.txt"},
                             {odd, "Documents " + odd},
                             {"notes.txt", "Pictures notes.txt"},
                             // Each pair's own "sub/f", the second under the name it took.
                             {"sub/f", "Documents sub/f"},
                             {"sub/f-5E6F7A8B", "Pictures sub/f"},
                             // What is inside a folder that left whole left with it.
                             {"Trip-1A2B3C4D.app/Contents/Info.plist", "Documents Trip.app/Contents/Info.plist"},
                             {"Trip-1A2B3C4D.apple", std::nullopt},
                             {"Letters", std::nullopt},
                             {"other.txt", std::nullopt},
                         });
    EXPECT_TRUE(tree.read("2026-03-09/.larkfold-trash-index").starts_with("larkfold-trash-index 1\n"));
}

// The drive may have been prepared by anyone: an index is read only as far as it is one of ours.
TEST(TrashIndex, LinesThatCouldLeadOutOfTheDayOrAreNotOursArePassedOver)
{
    const std::string header = "larkfold-trash-index 1\n";
    const struct Case {
        const char* name;
        std::string text;
        std::vector<Lookup> lookups;
    } cases[] = {
        {"no header", "Documents\ta.txt\n", {{"a.txt", std::nullopt}}},
        {"another version", "larkfold-trash-index 2\nDocuments\ta.txt\n", {{"a.txt", std::nullopt}}},
        {"good lines among bad ones",
         header + "Documents\t../../etc/passwd\nDocuments\t/etc/passwd\nDocuments\ta//b.txt\nDocuments\t./a.txt\n"
             + "Documents\ta/..\nDocuments\tb.txt\nx/y\tc.txt\n..\td.txt\n\te.txt\nDocuments\t\nDocuments\tbad\\escape\n"
             + "Documents\tg.txt\t../outside.txt\nDocuments\th.txt\tH.txt\tthird\nDocuments\tf.txt",
         {{"../../etc/passwd", std::nullopt}, {"/etc/passwd", std::nullopt}, {"a//b.txt", std::nullopt},
          {"a.txt", std::nullopt}, {"b.txt", "Documents b.txt"}, {"c.txt", std::nullopt}, {"d.txt", std::nullopt},
          {"e.txt", std::nullopt}, {"bad\\escape", std::nullopt}, {"g.txt", std::nullopt}, {"h.txt", std::nullopt},
          {"f.txt", "Documents f.txt"}}},
        {"a name longer than a name may be", header + std::string(256, 'n') + "\ta.txt\n", {{"a.txt", std::nullopt}}},
        // An earlier path is believed only in the form the program records: the same folder, and
        // the stored name that one with a collision suffix. Anything else could send a deleted
        // file anywhere in the source folder.
        {"earlier paths the program never records",
         header + "Home\tHoliday/cat.jpg\t.config/autostart/evil.desktop\nHome\tnotes.txt\t.bashrc\n"
             + "Home\tsub/f-7392534D\tother/f\nHome\tsub/g-7392534D\tg\nHome\th-7392534d.txt\th.txt\n"
             + "Home\ti-7392534D.txt\ti.jpg\nHome\tj.txt-7392534D\tj.txt\nHome\tk-739253.txt\tk.txt\n"
             + "Home\tl-7392534D-1.txt\tl.txt\nHome\tm.txt\tm.txt\nHome\t.n-7392534D\tn\n"
             + "Home\tsub/f-1A2B3C4D\tsub/f\nHome\tarchive.tar-1A2B3C4D.gz\tarchive.tar.gz\n"
             + "Home\t.profile-1A2B3C4D\t.profile\n",
         {{"Holiday/cat.jpg", std::nullopt}, {"notes.txt", std::nullopt}, {"sub/f-7392534D", std::nullopt},
          {"sub/g-7392534D", std::nullopt}, {"h-7392534d.txt", std::nullopt}, {"i-7392534D.txt", std::nullopt},
          {"j.txt-7392534D", std::nullopt}, {"k-739253.txt", std::nullopt}, {"l-7392534D-1.txt", std::nullopt},
          {"m.txt", std::nullopt}, {".n-7392534D", std::nullopt},
          {"sub/f-1A2B3C4D", "Home sub/f"}, {"archive.tar-1A2B3C4D.gz", "Home archive.tar.gz"},
          {".profile-1A2B3C4D", "Home .profile"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectLookups(TrashIndex::parse(c.text), c.lookups);
    }
}

// What the archiver names an entry whose name was taken in the day is believed, however long or
// odd the name: the index and the archiver agree on the one form.
TEST(TrashIndex, TheNamesTheArchiverGivesAreBelieved)
{
    const std::string multibyte = "\xc3\xa9"; // "é": a long name is cut before it, never inside
    const std::string names[] = {
        "report.pdf", "archive.tar.gz", "Makefile", ".profile", "trailing.", std::string(250, 'n') + ".txt",
        std::string(255, 'n'), "n." + std::string(250, 'e'), std::string(245, 'n') + multibyte + multibyte + ".txt",
    };
    TempTree tree;
    auto& fileSystem = platform::systemFileSystem();
    const auto day = fileSystem.openDirectory(tree.mkdir("2026-03-09"));
    ASSERT_TRUE(day);
    std::vector<TrashIndex::Filed> filed;
    for (const std::string& name : names) {
        const std::string stored = collisionName(name);
        EXPECT_TRUE(isCollisionNameOf(stored, name)) << stored;
        EXPECT_FALSE(isCollisionNameOf(name, name));
        filed.push_back({fs::path("sub") / stored, fs::path("sub") / name});
    }
    ASSERT_FALSE(TrashIndex::record(fileSystem, *day, "Documents", filed));
    const TrashIndex index = TrashIndex::read(fileSystem, *day);
    for (const auto& [inDay, inBackup] : filed) {
        SCOPED_TRACE(inDay.native());
        const auto origin = index.originOf(inDay.native());
        ASSERT_TRUE(origin);
        EXPECT_EQ(origin->pathInBackup, inBackup.native());
    }
}

// An index at its size limit, of the shortest lines for one file (16.7 million), or of lines
// going round a thousand files, holds no more than a line for each file: every line a later one
// supersedes is dropped as it is read. Of more files than any real index tells of, it keeps the
// first ones it meets.
TEST(TrashIndex, AnIndexHoldsOneLineForEachPathHoweverManyItGives)
{
    const std::string header = "larkfold-trash-index 1\n";
    const struct Case {
        const char* name;
        std::size_t bytes;
        std::size_t paths;
    } cases[] = {{"one file", std::size_t(TrashIndex::kMaxBytes), 1},
                 {"a thousand files in turn", 4 << 20, 1000},
                 {"three million files", 32 << 20, 3'000'000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = header;
        text.reserve(c.bytes);
        // The shortest lines: a one-byte folder name and path where one file will do.
        const auto pathOf = [&](std::size_t line) { return c.paths == 1 ? std::string("a") : std::to_string(line % c.paths); };
        const std::string last = "Documents\t" + pathOf(0) + "\n"; // the last line for a path holds
        for (std::size_t line = 0;; ++line) {
            const std::string next = "D\t" + pathOf(line) + "\n";
            if (text.size() + next.size() + last.size() > c.bytes)
                break;
            text += next;
        }
        text += last;

        const TrashIndex index = TrashIndex::parse(text);

        EXPECT_LT(index.heldBytes(), 1024 + 64 * std::min(c.paths, TrashIndex::kMaxPaths)) << "for " << text.size() << " bytes";
        std::vector<Lookup> lookups{{pathOf(0), "Documents " + pathOf(0)}, {"other", std::nullopt}};
        if (c.paths > 1)
            lookups.push_back({pathOf(1), "D " + pathOf(1)});
        if (c.paths > TrashIndex::kMaxPaths)
            lookups.push_back({pathOf(TrashIndex::kMaxPaths), std::nullopt});
        expectLookups(index, lookups);
    }
}

TEST(TrashIndex, WhatIsNoIndexOfOursIsNeitherReadNorReplaced)
{
    TempTree tree{{"secret.txt", "larkfold-trash-index 1\nDocuments\ta.txt\n"}};
    auto& fileSystem = platform::systemFileSystem();
    const auto index = [&](const char* day) {
        const auto folder = fileSystem.openDirectory(tree.path(day));
        EXPECT_TRUE(folder);
        return TrashIndex::read(fileSystem, *folder);
    };
    tree.mkdir("link");
    tree.symlink("link/.larkfold-trash-index", tree.path("secret.txt"));
    EXPECT_TRUE(index("link").empty());
    tree.mkdir("fifo");
    ASSERT_EQ(::mkfifo(tree.path("fifo/.larkfold-trash-index").c_str(), 0600), 0);
    EXPECT_TRUE(index("fifo").empty()) << "read without waiting for a writer";
    // Sparse: large without taking the room.
    const fs::path large = tree.write("large/.larkfold-trash-index", "larkfold-trash-index 1\nDocuments\ta.txt\n");
    fs::resize_file(large, TrashIndex::kMaxBytes + 1);
    EXPECT_TRUE(index("large").empty());

    // Nothing but an index of ours is ever replaced: what stands there may be somebody's file.
    tree.write("foreign/.larkfold-trash-index", "a file deleted from a source, under this name");
    for (const char* day : {"link", "fifo", "large", "foreign"}) {
        SCOPED_TRACE(day);
        const auto folder = fileSystem.openDirectory(tree.path(day));
        EXPECT_TRUE(TrashIndex::record(fileSystem, *folder, "Pictures", {{"b.txt", "b.txt"}}));
        expectLookups(index(day), {{"b.txt", std::nullopt}});
    }
    EXPECT_EQ(tree.read("secret.txt"), "larkfold-trash-index 1\nDocuments\ta.txt\n");
    EXPECT_EQ(tree.read("foreign/.larkfold-trash-index"), "a file deleted from a source, under this name");
}

} // namespace
