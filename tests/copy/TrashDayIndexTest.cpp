#include "copy/TrashDayIndex.h"

#include "TrashOriginsFixture.h"
#include "copy/TemporaryNames.h"
#include "platform/fakes/FaultInjectingFileSystem.h"
#include "store/BackupProfile.h"
#include "support/TempTree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace larkfold;
using namespace larkfold::test;
namespace fs = std::filesystem;

namespace {

// A path in the day, and the folder it left with the path it had there ("Documents notes.txt").
using Lookup = std::pair<std::string, std::optional<std::string>>;

void expectLookups(const fs::path& day, const std::vector<Lookup>& lookups, const TrashDayIndex::Limits& limits = {})
{
    std::vector<std::string> paths;
    for (const auto& lookup : lookups)
        paths.push_back(lookup.first);
    const auto found = originsIn(day, paths, limits);
    for (std::size_t i = 0; i < lookups.size(); ++i)
        EXPECT_EQ(found[i], lookups[i].second) << lookups[i].first;
}

// The index's files, in order, and the distinct paths each tells of.
std::vector<std::size_t> pathsPerFile(const fs::path& day)
{
    std::vector<std::size_t> counts;
    for (std::size_t number = 1; fs::exists(day / TrashDayIndex::fileName(number)); ++number)
        counts.push_back(TrashIndex::parse(readFile(day / TrashDayIndex::fileName(number)), SIZE_MAX).pathCount());
    return counts;
}

platform::Directory opened(const fs::path& folder)
{
    auto dir = platform::systemFileSystem().openDirectory(folder);
    EXPECT_TRUE(dir) << folder;
    return dir ? std::move(*dir) : platform::Directory();
}

} // namespace

// What is recorded reads back the same whether it lies in one file or is spread over many.
TEST(TrashDayIndex, WhatIsRecordedIsReadBackWhateverTheNamesAndLimits)
{
    const std::string odd = "tab\there, new\nline and back\\slash \xe9.txt";
    for (const std::size_t paths : {TrashIndex::kMaxPaths, std::size_t(2)}) {
        SCOPED_TRACE(paths);
        TempTree tree;
        const TrashDayIndex::Limits limits{paths};
        const auto day = opened(tree.mkdir("2026-03-09"));
        auto& fileSystem = platform::systemFileSystem();
        const auto record = [&](const char* folder, const std::vector<TrashIndex::Filed>& filed) {
            const auto recorded = TrashDayIndex::record(fileSystem, day, folder, filed, limits);
            EXPECT_FALSE(recorded.error);
            EXPECT_EQ(recorded.count, filed.size());
        };
        record("Documents", {{"Letters/letter-5.txt", "Letters/letter-5.txt"}, {odd, odd},
                             {"Trip-1A2B3C4D.app", "Trip.app"}, {"sub/f", "sub/f"}});
        // A later run of another backup adds to it; the newest line for a path holds.
        record("Pictures", {{"notes.txt", "notes.txt"}, {"Letters/letter-5.txt", "Letters/letter-5.txt"},
                            {"sub/f-5E6F7A8B", "sub/f"}});
        record("Documents", {});

        expectLookups(tree.path("2026-03-09"),
                      {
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
                      },
                      limits);
        EXPECT_TRUE(tree.read("2026-03-09/.larkfold-trash-index").starts_with("larkfold-trash-index 1\n"));
        const std::vector<std::size_t> files = paths == 2 ? std::vector<std::size_t>{2, 2, 2, 1} : std::vector<std::size_t>{6};
        EXPECT_EQ(pathsPerFile(tree.path("2026-03-09")), files);
    }
}

// What the archiver names an entry whose name was taken in the day is believed, however long or
// odd the name: the index and the archiver agree on the one form.
TEST(TrashDayIndex, TheNamesTheArchiverGivesAreBelieved)
{
    const std::string multibyte = "\xc3\xa9"; // "é": a long name is cut before it, never inside
    const std::string names[] = {
        "report.pdf", "archive.tar.gz", "Makefile", ".profile", "trailing.", std::string(250, 'n') + ".txt",
        std::string(255, 'n'), "n." + std::string(250, 'e'), std::string(245, 'n') + multibyte + multibyte + ".txt",
    };
    TempTree tree;
    const auto day = opened(tree.mkdir("2026-03-09"));
    std::vector<TrashIndex::Filed> filed;
    std::vector<Lookup> lookups;
    for (const std::string& name : names) {
        const std::string stored = collisionName(name);
        EXPECT_TRUE(isCollisionNameOf(stored, name)) << stored;
        EXPECT_FALSE(isCollisionNameOf(name, name));
        filed.push_back({fs::path("sub") / stored, fs::path("sub") / name});
        // Beside a folder of another backup's, with what it holds.
        filed.push_back({fs::path(stored) / "inside.txt", fs::path(name) / "inside.txt"});
    }
    for (const auto& [inDay, inBackup] : filed)
        lookups.push_back({inDay.native(), "Documents " + inBackup.native()});
    EXPECT_FALSE(TrashDayIndex::record(platform::systemFileSystem(), day, "Documents", filed).error);
    expectLookups(tree.path("2026-03-09"), lookups);
}

// Anything at a file's name that is not an index file of ours is neither read nor replaced: the
// lines go into the next file, where they are read.
TEST(TrashDayIndex, WhatIsNoIndexOfOursIsNeitherReadNorReplaced)
{
    TempTree tree{{"secret.txt", "larkfold-trash-index 1\nDocuments\ta.txt\n"}};
    tree.mkdir("link");
    tree.symlink("link/.larkfold-trash-index", tree.path("secret.txt"));
    tree.mkdir("fifo");
    ASSERT_EQ(::mkfifo(tree.path("fifo/.larkfold-trash-index").c_str(), 0600), 0);
    // Sparse: large without taking the room.
    const fs::path large = tree.write("large/.larkfold-trash-index", "larkfold-trash-index 1\nDocuments\ta.txt\n");
    fs::resize_file(large, TrashIndex::kMaxBytes + 1);
    tree.write("foreign/.larkfold-trash-index", "a file deleted from a source, under this name");
    tree.mkdir("folder/.larkfold-trash-index");

    for (const char* day : {"link", "fifo", "large", "foreign", "folder"}) {
        SCOPED_TRACE(day);
        expectLookups(tree.path(day), {{"a.txt", std::nullopt}});
        const auto recorded =
            TrashDayIndex::record(platform::systemFileSystem(), opened(tree.path(day)), "Pictures", {{"b.txt", "b.txt"}});
        EXPECT_FALSE(recorded.error);
        EXPECT_EQ(recorded.count, 1u);
        expectLookups(tree.path(day), {{"a.txt", std::nullopt}, {"b.txt", "Pictures b.txt"}});
        EXPECT_TRUE(tree.exists(std::string(day) + "/.larkfold-trash-index.2"));
    }
    EXPECT_EQ(tree.read("secret.txt"), "larkfold-trash-index 1\nDocuments\ta.txt\n");
    EXPECT_EQ(tree.read("foreign/.larkfold-trash-index"), "a file deleted from a source, under this name");
    EXPECT_EQ(fs::file_size(large), std::uintmax_t(TrashIndex::kMaxBytes + 1));
}

// No file is written past what a reading keeps: a full one is left as it is, however it got so,
// and the lines go on in the next. A file of more paths than a part keeps (an index written before
// the limits were kept) is read in parts, so none of its lines is lost: a line for a file inside a
// folder of another backup's holds over that folder's, however far below the limit it comes.
TEST(TrashDayIndex, NoLineIsWrittenOrReadPastWhatAPartKeeps)
{
    TempTree tree;
    const fs::path dayPath = tree.mkdir("2026-03-09");
    const auto day = opened(dayPath);
    const TrashDayIndex::Limits limits{4};
    std::string early = "larkfold-trash-index 1\nPhotos\treal\n";
    for (int i = 0; i < 6; ++i)
        early += "Photos\tp" + std::to_string(i) + "\n";
    early += "Docs\treal/doc.txt\nPhotos\treal/own.txt\n";
    tree.write("2026-03-09/.larkfold-trash-index", early);

    std::vector<TrashIndex::Filed> filed;
    for (int i = 0; i < 6; ++i)
        filed.push_back({"d" + std::to_string(i), "d" + std::to_string(i)});
    const auto recorded = TrashDayIndex::record(platform::systemFileSystem(), day, "Docs", filed, limits);

    EXPECT_FALSE(recorded.error);
    EXPECT_EQ(recorded.count, 6u);
    EXPECT_EQ(tree.read("2026-03-09/.larkfold-trash-index"), early);
    EXPECT_EQ(pathsPerFile(dayPath), (std::vector<std::size_t>{9, 4, 2}));
    // The parts a reading gives: four paths at most each.
    std::vector<std::size_t> parts;
    TrashDayIndex::Reader reader(platform::systemFileSystem(), day, limits);
    while (const auto part = reader.next())
        parts.push_back(part->pathCount());
    EXPECT_TRUE(reader.done());
    EXPECT_EQ(parts, (std::vector<std::size_t>{4, 4, 1, 4, 2}));
    expectLookups(dayPath,
                  {{"real/doc.txt", "Docs real/doc.txt"}, {"real/own.txt", "Photos real/own.txt"},
                   {"real/else.txt", "Photos real/else.txt"}, {"p5", "Photos p5"}, {"d0", "Docs d0"},
                   {"d5", "Docs d5"}},
                  limits);
}

// What cannot be written is not counted: the entries of a file written before stay recorded.
TEST(TrashDayIndex, WhatCouldNotBeWrittenIsNotCounted)
{
    TempTree tree;
    const auto day = opened(tree.mkdir("2026-03-09"));
    platform::FaultInjectingFileSystem fileSystem;
    fileSystem.failNth(platform::FileOperation::write, 2, ENOSPC);
    std::vector<TrashIndex::Filed> filed;
    for (int i = 0; i < 7; ++i)
        filed.push_back({"f" + std::to_string(i), "f" + std::to_string(i)});

    const auto recorded = TrashDayIndex::record(fileSystem, day, "Docs", filed, {3});

    EXPECT_EQ(recorded.error, std::errc::no_space_on_device);
    EXPECT_EQ(recorded.count, 3u);
    expectLookups(tree.path("2026-03-09"), {{"f2", "Docs f2"}, {"f3", std::nullopt}}, {3});
}

TEST(TrashDayIndex, NamesItsFiles)
{
    EXPECT_EQ(TrashDayIndex::fileName(1), ".larkfold-trash-index");
    EXPECT_EQ(TrashDayIndex::fileName(12), ".larkfold-trash-index.12");
    for (const char* name : {".larkfold-trash-index", ".larkfold-trash-index.2", ".larkfold-trash-index.10"})
        EXPECT_TRUE(TrashDayIndex::isFileName(name)) << name;
    for (const char* name : {".larkfold-trash-index.", ".larkfold-trash-index.02", ".larkfold-trash-index.2a",
                             ".larkfold-trash-index-1A2B3C4D", ".larkfold-trash-index-1A2B3C4D.2", "larkfold-trash-index"})
        EXPECT_FALSE(TrashDayIndex::isFileName(name)) << name;
}
