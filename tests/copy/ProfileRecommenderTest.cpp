/*
 * Tests the choice of a backup profile for a source folder. recommendProfileForFolder inspects the
 * tree on disk, while recommendProfileForFiles takes the file list a backup scan produced plus the
 * root, so one tree may get two answers. Evidence is weighed from marker names at the top, package
 * folders, hits one level down and the share of bytes in telling file kinds; the table cases pin
 * down where each threshold lies. scoreFolder and recommendProfileForFiles also accept an injected
 * folder lister and size reader, which lets the later tests fix the listing order and simulate
 * unreadable folders and sizes.
 */
#include "copy/ProfileRecommender.h"
#include "support/TempTree.h"

#include <gtest/gtest.h>

using namespace larkfold;
using larkfold::test::TempTree;

namespace larkfold {
// Declared in the profile's namespace so googletest finds it by argument-dependent lookup and
// prints stored names in failure messages.
void PrintTo(BackupProfile profile, std::ostream* out)
{
    *out << storedString(profile);
}
} // namespace larkfold

namespace {

// File content of a given length, since only sizes weigh and content does not.
std::string bytes(size_t count)
{
    return std::string(count, 'x');
}

} // namespace

TEST(ProfileRecommender, WeighsStructureAndBytesOnSmallTrees)
{
    struct Case {
        const char* what;
        std::vector<TempTree::Entry> tree;
        std::vector<std::string> scanned; // what a backup scan would hand over
        // The expected answers: forFolder from the tree on disk, forFiles from the scanned list.
        BackupProfile forFolder;
        BackupProfile forFiles;
    };
    using P = BackupProfile;
    // Byte shares decide borderline cases: 50 of 80 bytes in film (five eighths) is short of the
    // film profile from files, while 60 of 80 (three quarters) reaches it; a top marker with 30 of
    // 40 bytes (three quarters) is enough for developer. A folder name matches only with its exact
    // case and kind, and a tree is never looked at two levels down.
    const Case cases[] = {
        {"folder and marker at the top",
         {{"node_modules/", ""}, {"package.json", "{}"}}, {"package.json"}, P::developer, P::developer},
        {"a marker one level down is too weak even with all bytes",
         {{"web/package.json", "{}"}}, {"web/package.json"}, P::standard, P::standard},
        {"a top marker backed by three quarters of the bytes",
         {{"Cargo.toml", bytes(10)}, {"src/main.rs", bytes(20)}, {"data.bin", bytes(10)}},
         {"Cargo.toml", "src/main.rs", "data.bin"}, P::developer, P::developer},
        {"a film folder with five eighths of the bytes in film",
         {{"Render Files/", ""}, {"clip.mov", bytes(50)}, {"other.bin", bytes(30)}},
         {"clip.mov", "other.bin"}, P::film, P::standard},
        {"a film folder with three quarters of the bytes in film",
         {{"Render Files/", ""}, {"clip.mov", bytes(60)}, {"other.bin", bytes(20)}},
         {"clip.mov", "other.bin"}, P::film, P::film},
        {"one photo library taken whole",
         {{"Library.photoslibrary/database/Photos.sqlite", bytes(5)}}, {"Library.photoslibrary"},
         P::standard, P::photography},
        {"every package counts, whatever the case of its extension",
         {{".git/", ""}, {"node_modules/", ""}, {"Makefile", ""}, {"A.fcpbundle/x", ""}, {"B.FCPBundle/x", ""}},
         {"Makefile", "A.fcpbundle", "B.FCPBundle"}, P::developer, P::film},
        {"camera raw bytes alone never reach a profile",
         {{"a.cr2", bytes(40)}, {"b.NEF", bytes(40)}}, {"a.cr2", "b.NEF"}, P::standard, P::standard},
        {"images count at half their size",
         {{"Previews.lrdata/", ""}, {"a.jpg", bytes(100)}}, {"a.jpg"}, P::photography, P::standard},
        {"raw files back a photo structure",
         {{"Previews.lrdata/", ""}, {"a.dng", bytes(100)}}, {"a.dng"}, P::photography, P::photography},
        {"arw and tif are film bytes",
         {{"Render Files/", ""}, {"a.arw", bytes(50)}, {"b.TIF", bytes(50)}}, {"a.arw", "b.TIF"}, P::film, P::film},
        {"bytes get no bonus against other evidence",
         {{".git/", ""}, {"a.mov", bytes(90)}, {"b.txt", bytes(10)}}, {"a.mov", "b.txt"}, P::developer, P::standard},
        {"names match exactly and by kind",
         {{"render files/", ""}, {"Makefile/", ""}, {"node_modules", "file"}}, {"node_modules"}, P::standard,
         P::standard},
        {"two folders down is never looked at",
         {{"a/b/node_modules/", ""}, {"a/b/package.json", "{}"}}, {"a/b/package.json"}, P::standard, P::standard},
        {"two hits one level down are enough for the structure",
         {{"app/package.json", "{}"}, {"lib/Makefile", ""}}, {"app/package.json", "lib/Makefile"}, P::developer,
         P::developer},
        {"photos and documents holding one small git repository are no code project",
         {{"IMG_0001.jpg", bytes(200)}, {"Taxes 2024.pdf", bytes(100)}, {"notes/.git/HEAD", "h"},
          {"notes/package.json", "{}"}, {"notes/Makefile", ""}, {"notes/node_modules/", ""}, {"notes/app.js", bytes(5)}},
         {"IMG_0001.jpg", "Taxes 2024.pdf", "notes/package.json", "notes/Makefile", "notes/app.js"}, P::standard,
         P::standard},
        {"a Kdenlive project folder with its footage and proxies",
         {{"Wedding.kdenlive", bytes(10)}, {"footage/a.mp4", bytes(90)}, {"proxy/a.mp4", bytes(20)}, {"thumbs/", ""}},
         {"Wedding.kdenlive", "footage/a.mp4", "proxy/a.mp4"}, P::film, P::film},
        {"a Shotcut project with its footage",
         {{"Trip.mlt", bytes(10)}, {"clip.MOV", bytes(90)}, {"proxies/", ""}}, {"Trip.mlt", "clip.MOV"}, P::film,
         P::film},
        {"an Ardour session folder",
         {{"Song.ardour", bytes(5)}, {"Song.history", bytes(5)}, {"interchange/Song/audiofiles/take.wav", bytes(100)},
          {"peaks/take.peak", bytes(10)}},
         {"Song.ardour", "Song.history", "interchange/Song/audiofiles/take.wav", "peaks/take.peak"}, P::music,
         P::music},
        {"raw files with darktable's and RawTherapee's sidecars",
         {{"IMG_1.CR2", bytes(100)}, {"IMG_1.CR2.xmp", bytes(2)}, {"IMG_2.NEF", bytes(100)}, {"IMG_2.NEF.pp3", bytes(2)}},
         {"IMG_1.CR2", "IMG_1.CR2.xmp", "IMG_2.NEF", "IMG_2.NEF.pp3"}, P::photography, P::photography},
        {"sidecars beside no raw file are no sign",
         {{"logo.svg.xmp", bytes(2)}, {"a.xmp", bytes(2)}, {"b.jpg.pp3", bytes(2)}}, {"logo.svg.xmp", "a.xmp", "b.jpg.pp3"},
         P::standard, P::standard},
        {"many GIMP images count as one sign, short of a profile in a run",
         {{"a.xcf", bytes(10)}, {"b.xcf", bytes(10)}, {"c.xcf", bytes(10)}, {"d.kra", bytes(10)}},
         {"a.xcf", "b.xcf", "c.xcf", "d.kra"}, P::photography, P::standard},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        for (const auto& [path, content] : c.tree)
            path.ends_with('/') ? (void)tree.mkdir(path) : (void)tree.write(path, content);
        std::vector<std::filesystem::path> scanned;
        // The scanned names become absolute paths under the tree's root, as a scan would hand them
        // over.
        for (const auto& path : c.scanned)
            scanned.push_back(tree.path(path));
        EXPECT_EQ(recommendProfileForFolder(tree.root()), c.forFolder);
        EXPECT_EQ(recommendProfileForFiles(scanned, tree.root()), c.forFiles);
    }
}

TEST(ProfileRecommender, WalksAtMostThirtySubFoldersAndScoresEveryTopEntry)
{
    // A fixed listing order: the bundle comes first and uses one of the descents.
    std::vector<FolderListingEntry> top{{"App.xcodeproj", true}};
    // With the bundle, 31 sub folders at the top, one more than the descent limit; Makefile, a
    // file, comes last.
    for (int i = 1; i <= 30; ++i)
        top.push_back({"d" + std::to_string(i), true});
    top.push_back({"Makefile", false});
    std::vector<std::filesystem::path> listed;
    // Records every folder listed; only d30 holds package.json, so seeing it would show the limit
    // was crossed.
    const FolderLister lister = [&](const std::filesystem::path& folder) -> std::optional<std::vector<FolderListingEntry>> {
        listed.push_back(folder);
        if (folder == "/src")
            return top;
        if (folder == "/src/d30")
            return std::vector<FolderListingEntry>{{"package.json", false}};
        return std::vector<FolderListingEntry>{};
    };
    ProfileScores scores;
    scoreFolder("/src", false, lister, scores);
    // d30 is never listed, so the score comes from the top entries alone.
    EXPECT_EQ(scores, (ProfileScores{{BackupProfile::developer, 40.0}}));
    // /src itself plus 30 descents, the bundle among them, so d29 is the last folder listed.
    EXPECT_EQ(listed.size(), 31u);
    EXPECT_EQ(listed.back(), "/src/d29");
}

TEST(ProfileRecommender, DegradesToWhatItCanReadAndListsNothingForNoEntries)
{
    int listings = 0;
    const FolderLister unreadable = [&](const std::filesystem::path&) -> std::optional<std::vector<FolderListingEntry>> {
        ++listings;
        return std::nullopt;
    };
    // An empty file list yields standard without listing any folder.
    EXPECT_EQ(recommendProfileForFiles({}, "/src", unreadable), BackupProfile::standard);
    EXPECT_EQ(listings, 0);

    // An unlistable folder still lets package hits decide; unreadable sizes are left out.
    const FileSizeReader noSize = [](const std::filesystem::path&) { return std::nullopt; };
    // The package name Song.logicx still decides music although its folder cannot be listed.
    EXPECT_EQ(recommendProfileForFiles({"/src/Song.logicx", "/src/mix.wav"}, "/src", unreadable, noSize),
              BackupProfile::music);
    // A folder that does not exist falls back to standard.
    EXPECT_EQ(recommendProfileForFolder("/nonexistent/larkfold"), BackupProfile::standard);
}
