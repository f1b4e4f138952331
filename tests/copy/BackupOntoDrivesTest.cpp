// Backup runs onto the drives people plug in, each a real file system through its own driver.
#include "copy/FileCopier.h"

#include "CopyRunFixture.h"
#include "copy/Archiver.h"
#include "platform/fakes/FaultInjectingFileSystem.h"
#include "support/MirrorCheck.h"
#include "support/MountedImage.h"
#include "support/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

using namespace larkfold;
using namespace larkfold::test;
namespace fs = std::filesystem;

namespace {

using Kind = MountedImage::Kind;

constexpr std::int64_t kTime = 1'700'000'000;
// "é" precomposed and decomposed.
const std::string kComposed = "caf\xc3\xa9";
const std::string kDecomposed = "cafe\xcc\x81";
// KELVIN SIGN: Unicode case folding takes it for "k", an up-case table does not.
const std::string kKelvin = "\xe2\x84\xaa.txt";

// A backup folder on a drive with a trash of its own beside it, backed up with `workers` files
// copied at once (0: as many as the run finds suit the drive).
struct PairOnDrive {
    fs::path backup;
    fs::path trash;
    std::size_t workers = 0;

    // `heldTimes`: what the engine would tell the run of earlier copies (KeptHeldTimes).
    BackupResult run(const fs::path& source, const std::vector<std::string>& confirmed = {},
                     platform::FileSystem& fileSystem = platform::systemFileSystem(),
                     const HeldTimeRecord& heldTimes = {}) const
    {
        StaticApplications applications;
        FileCopier copier(fileSystem, applications);
        copier.setCopyWorkers(workers);
        BackupOutcome outcome = copier.backup(source, backup, trash, ExclusionFilter::forProfile(BackupProfile::standard),
                                              {}, {}, confirmed, {}, heldTimes);
        if (const auto* failure = std::get_if<FileOperationError>(&outcome)) {
            ADD_FAILURE() << "run did not start: " << failure->description().toStdString();
            return {};
        }
        return std::get<BackupResult>(std::move(outcome));
    }

    // Where its trash holds `relative`: in its one day folder.
    fs::path trashed(const std::string& relative) const
    {
        const auto days = namesIn(trash);
        EXPECT_EQ(days.size(), 1u);
        return days.empty() ? fs::path() : trash / days.front() / relative;
    }
};

// The pair most tests back up onto `drive`.
PairOnDrive onDrive(const fs::path& drive)
{
    return {drive / "Larkfold" / "Pair", drive / ".Larkfold-Trash"};
}

// `workers`: files copied at once; 0 lets the run find its own count.
BackupResult runBackup(const fs::path& source, const fs::path& drive, const std::vector<std::string>& confirmed = {},
                       std::size_t workers = 0, platform::FileSystem& fileSystem = platform::systemFileSystem(),
                       const HeldTimeRecord& heldTimes = {})
{
    PairOnDrive pair = onDrive(drive);
    pair.workers = workers;
    return pair.run(source, confirmed, fileSystem, heldTimes);
}

// "code path-below-source: message" of each error, sorted.
std::vector<std::string> errorsOf(const BackupResult& result, const fs::path& source)
{
    std::vector<std::string> errors;
    for (const auto& error : result.errors)
        errors.push_back(std::to_string(error.code()) + " " + error.url().lexically_relative(source).native() + ": "
                         + error.description().toStdString());
    std::sort(errors.begin(), errors.end());
    return errors;
}

// The names in a backup folder but the program's own.
std::vector<std::string> userNamesIn(const fs::path& folder)
{
    auto names = namesIn(folder);
    std::erase_if(names, [](const std::string& name) { return name.starts_with(".larkfold-"); });
    return names;
}

// Where the trash of a run on `drive` holds `relative`: in its one day folder.
fs::path trashed(const fs::path& drive, const std::string& relative)
{
    return onDrive(drive).trashed(relative);
}

// 125 Cyrillic letters (250 bytes) and 84 CJK ideographs (252 bytes): names of up to 255 bytes,
// which exFAT and NTFS take (they count 255 UTF-16 units).
std::string longCyrillic()
{
    std::string name;
    for (int i = 0; i < 125; ++i)
        name += "\xd0\x96"; // Ж
    return name;
}

std::string longCjk()
{
    std::string name;
    for (int i = 0; i < 84; ++i)
        name += "\xe6\xbc\xa2"; // 漢
    return name;
}

std::string clash(const std::string& refused, const std::string& kept, bool folder = false)
{
    return "1018 " + refused + ": “" + refused + "” was not backed up: the backup drive doesn't tell its name from "
         + (folder ? "the folder “" : "“") + kept + "” — rename one of them to have both backed up.";
}

struct FoldingDrive {
    Kind kind;
    bool holdsAccents;      // takes names beyond ASCII (fusefat refuses them)
    bool foldsNormalisation; // and folds case by Unicode case folding, not by an up-case table
};

class NameClashTest : public ::testing::TestWithParam<FoldingDrive> {
protected:
    void SetUp() override
    {
        drive = GetParam();
        image.emplace(drive.kind);
        if (!image->isMounted())
            GTEST_SKIP() << image->whyNot();
    }

    FoldingDrive drive{};
    std::optional<MountedImage> image;
};

std::string testName(const ::testing::TestParamInfo<FoldingDrive>& info)
{
    return MountedImage::testName({info.param.kind, info.index});
}

} // namespace

std::string folderClash(const std::string& refused, const std::string& kept, int files)
{
    return "1018 " + refused + ": The folder “" + refused + "” was not backed up, nor the " + std::to_string(files)
         + (files == 1 ? " file" : " files") + " in it: the backup drive doesn't tell its name from the folder “" + kept
         + "” — rename one of them to have both backed up.";
}

// Two source names the drive takes for one (a kernel tree holds xt_CONNMARK.h beside
// xt_connmark.h) cannot both be kept there: one is backed up, and every run says the other was
// not, naming both, until one is renamed. Nothing is overwritten by the other's content. A copy
// the backup spells otherwise than any source name is not the source's: it goes to the trash.
TEST_P(NameClashTest, OfTwoNamesTheDriveTakesForOneTheOtherIsReportedAtEveryRun)
{
    TempTree source;
    source.write("README", "one");
    source.write("readme", "second-longer");
    source.write("include/xt_CONNMARK.h", "upper");
    source.write("include/xt_connmark.h", "lower!");
    source.write("include/other.h", "o");
    source.write("Docs/a.txt", "D");
    source.write("docs/a.txt", "d-lower");
    source.write("docs/b.txt", "b");
    source.write("notes", "a file");
    source.write("Notes/x.txt", "in a folder");
    source.write("plain.txt", "p");
    if (drive.holdsAccents) {
        source.write(kComposed, "composed");
        source.write(kDecomposed, "decomposed");
        source.write(kKelvin, "kelvin");
        source.write("k.txt", "k");
    }
    // What an earlier run left: a spelling the source still has, which keeps its place, and one
    // it no longer has, which leaves for the trash before the source's spelling is copied.
    const fs::path backup = image->path() / "Larkfold" / "Pair";
    fs::create_directories(backup / "include");
    writeFile(backup / "include/xt_connmark.h", "stale");
    writeFile(backup / "PLAIN.TXT", "old plain");

    std::vector<std::string> refused{clash("readme", "README"), clash("include/xt_CONNMARK.h", "include/xt_connmark.h"),
                                     folderClash("docs", "Docs", 2), clash("notes", "Notes", true)};
    std::vector<std::string> leftOut{"readme", "include/xt_CONNMARK.h", "docs", "notes"};
    int copied = 6;
    if (drive.holdsAccents && drive.foldsNormalisation) {
        refused.push_back(clash(kComposed, kDecomposed));
        leftOut.push_back(kComposed);
        refused.push_back(clash(kKelvin, "k.txt"));
        leftOut.push_back(kKelvin);
    }
    if (drive.holdsAccents)
        copied += drive.foldsNormalisation ? 2 : 4;
    std::sort(refused.begin(), refused.end());

    const auto expectBackup = [&] {
        EXPECT_EQ(readFile(backup / "README"), "one");
        EXPECT_EQ(readFile(backup / "include/xt_connmark.h"), "lower!");
        EXPECT_EQ(readFile(backup / "include/other.h"), "o");
        EXPECT_EQ(readFile(backup / "Docs/a.txt"), "D");
        // Nothing of the folder refused lands in the one kept.
        EXPECT_EQ(namesIn(backup / "Docs"), std::vector<std::string>{"a.txt"});
        EXPECT_EQ(readFile(backup / "Notes/x.txt"), "in a folder");
        EXPECT_EQ(readFile(backup / "plain.txt"), "p");
        if (drive.holdsAccents && !drive.foldsNormalisation) {
            EXPECT_EQ(readFile(backup / kKelvin), "kelvin");
            EXPECT_EQ(readFile(backup / "k.txt"), "k");
        }
        const auto names = namesIn(backup);
        EXPECT_NE(std::find(names.begin(), names.end(), "README"), names.end());
        EXPECT_EQ(std::find(names.begin(), names.end(), "readme"), names.end());
        EXPECT_NE(std::find(names.begin(), names.end(), "plain.txt"), names.end());
        EXPECT_EQ(countFiles(image->path() / ".Larkfold-Trash"), 1);
        EXPECT_TRUE(MirrorCheck(source.root(), backup).onDrive(drive.kind).leftOut(leftOut).check());
    };

    const BackupResult first = runBackup(source.root(), image->path());
    EXPECT_EQ(errorsOf(first, source.root()), refused);
    EXPECT_EQ(first.copiedFiles, copied);
    EXPECT_EQ(first.archivedFiles, 1);
    EXPECT_EQ(readFile(trashed(image->path(), "PLAIN.TXT")), "old plain");
    expectBackup();

    // Never "nothing to do" while one is missing, also once the drive was plugged in again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 1) {
            ASSERT_TRUE(image->remount());
        }
        const BackupResult again = runBackup(source.root(), image->path());
        EXPECT_EQ(errorsOf(again, source.root()), refused);
        EXPECT_EQ(again.copiedFiles, 0);
        EXPECT_EQ(again.archivedFiles, 0);
        expectBackup();
    }

    // Renamed, it is backed up at the next run.
    fs::rename(source.path("readme"), source.path("readme-2"));
    const BackupResult renamed = runBackup(source.root(), image->path());
    refused.erase(std::find(refused.begin(), refused.end(), clash("readme", "README")));
    leftOut.erase(std::find(leftOut.begin(), leftOut.end(), "readme"));
    EXPECT_EQ(errorsOf(renamed, source.root()), refused);
    EXPECT_EQ(renamed.copiedFiles, 1);
    EXPECT_EQ(readFile(backup / "readme-2"), "second-longer");
    expectBackup();
}

INSTANTIATE_TEST_SUITE_P(Drives, NameClashTest,
                         ::testing::Values(FoldingDrive{Kind::exfat, true, false}, FoldingDrive{Kind::fat, false, false},
                                           FoldingDrive{Kind::ext4Casefold, true, true}),
                         testName);

// Two folders whose names the drive takes for one are a clash like two files: the one refused is
// reported once per run, with the number of files it holds, and nothing of it lands in the other
// (Perl's Pod/ and pod/ put 56 files of one into the other). A clash is one at any depth. What the
// drive keeps apart, although the rule would join it, is backed up whole.
TEST_P(NameClashTest, FoldersTheDriveTakesForOneAreAClashAtAnyDepth)
{
    TempTree source;
    source.write("Dir/same.txt", "A");
    source.write("dir/same.txt", "B");
    source.write("Dir/u.txt", "U");
    source.write("lib/Pod/a.pod", "a");
    source.write("lib/pod/b.pod", "b");
    source.write("lib/pod/deep/c.pod", "c");
    // The backup holds this spelling from before: it keeps its place.
    source.write("Old/x", "x");
    source.write("OLD/y", "y");
    const fs::path backup = image->path() / "Larkfold" / "Pair";
    fs::create_directories(backup / "OLD");
    // The up-case rule joins dotless i with I; exfat-fuse's table keeps them apart.
    const std::string dotless = "\xc4\xb1";
    if (drive.holdsAccents && !drive.foldsNormalisation) {
        source.write(dotless + "/i.txt", "dotless");
        source.write("I/i.txt", "I");
    }
    std::vector<std::string> refused{folderClash("dir", "Dir", 1), folderClash("lib/pod", "lib/Pod", 2),
                                     folderClash("Old", "OLD", 1)};
    std::sort(refused.begin(), refused.end());

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const BackupResult result = runBackup(source.root(), image->path());
        EXPECT_EQ(errorsOf(result, source.root()), refused);
        EXPECT_EQ(namesIn(backup / "Dir"), (std::vector<std::string>{"same.txt", "u.txt"}));
        EXPECT_EQ(readFile(backup / "Dir/same.txt"), "A");
        EXPECT_EQ(treeOf(backup / "lib"), (std::vector<std::string>{"Pod/", "Pod/a.pod"}));
        EXPECT_EQ(treeOf(backup / "OLD"), std::vector<std::string>{"y"});
        if (drive.holdsAccents && !drive.foldsNormalisation) {
            EXPECT_EQ(readFile(backup / dotless / "i.txt"), "dotless");
            EXPECT_EQ(readFile(backup / "I/i.txt"), "I");
        }
        EXPECT_EQ(result.copiedFiles, round == 0 ? (drive.holdsAccents && !drive.foldsNormalisation ? 6 : 4) : 0);
    }
}

// Backup entries are matched to the source's by the exact names the listings give, never through a
// look-up the drive folds. A copy whose spelling is gone from the source and that is not the
// source's version leaves for the trash before anything is written at the name the drive takes
// for it; then the source's spelling is copied: the twin of a refused name once its sibling is
// deleted (whatever the sizes and times), a file renamed in case only and changed. Held back by
// the guard, the old spellings stay untouched and the new ones wait, each reported, until the
// deletions are confirmed; a folder of thousands such is listed once, not once per file.
TEST_P(NameClashTest, BackupEntriesAreMatchedByTheirExactNames)
{
    constexpr int kPhotos = 120;
    const auto photo = [](int i, const char* name) { return "DCIM/" + std::string(name) + std::to_string(1000 + i) + (name[0] == 'I' ? ".JPG" : ".jpg"); };
    for (const std::size_t workers : {1, 4}) {
        SCOPED_TRACE(workers);
        const PairOnDrive pair{image->path() / ("Pair" + std::to_string(workers)), image->path() / ("Trash" + std::to_string(workers)), workers};
        TempTree source;
        source.write("README", "one");
        source.write("readme", "two, longer");
        source.write("SAME", "AAA");
        source.write("same", "bbb");
        setModifiedTime(source.path("SAME"), kTime);
        setModifiedTime(source.path("same"), kTime);
        source.write("Foo.txt", "foo");
        for (int i = 0; i < kPhotos; ++i)
            source.write(photo(i, "IMG_"), "photo " + std::to_string(i));
        const BackupResult first = pair.run(source.root());
        EXPECT_EQ(errorsOf(first, source.root()), (std::vector<std::string>{clash("readme", "README"), clash("same", "SAME")}));

        fs::remove(source.path("README"));
        fs::remove(source.path("SAME"));
        fs::remove(source.path("Foo.txt"));
        source.write("foo.txt", "foo, changed");
        const BackupResult second = pair.run(source.root());
        EXPECT_EQ(errorsOf(second, source.root()), std::vector<std::string>{});
        EXPECT_EQ(second.archivedFiles, 3);
        EXPECT_EQ(second.copiedFiles, 3);
        EXPECT_EQ(userNamesIn(pair.backup), (std::vector<std::string>{"DCIM", "foo.txt", "readme", "same"}));
        EXPECT_EQ(readFile(pair.backup / "readme"), "two, longer");
        EXPECT_EQ(readFile(pair.backup / "same"), "bbb");
        EXPECT_EQ(readFile(pair.backup / "foo.txt"), "foo, changed");
        EXPECT_EQ(readFile(pair.trashed("README")), "one");
        EXPECT_EQ(readFile(pair.trashed("SAME")), "AAA");
        EXPECT_EQ(readFile(pair.trashed("Foo.txt")), "foo");
        const BackupResult third = pair.run(source.root());
        EXPECT_EQ(third.copiedFiles + third.archivedFiles + int(third.errors.size()), 0);

        // Most of the backup exported again under other names: the guard holds the old spellings
        // back, untouched, and says of each new one that it waits.
        std::vector<std::string> expected{"1002 ."};
        for (int i = 0; i < kPhotos; ++i) {
            fs::remove(source.path(photo(i, "IMG_")));
            source.write(photo(i, "img_"), "exported again " + std::to_string(i));
            expected.push_back("1018 " + photo(i, "img_"));
        }
        std::sort(expected.begin(), expected.end());
        platform::FaultInjectingFileSystem counted;
        const BackupResult held = pair.run(source.root(), {}, counted);
        std::vector<std::string> codes;
        for (const auto& error : held.errors)
            codes.push_back(std::to_string(error.code()) + " " + error.url().lexically_relative(source.root()).native());
        std::sort(codes.begin(), codes.end());
        EXPECT_EQ(codes, expected);
        EXPECT_LT(counted.callCount(platform::FileOperation::list), 20);
        EXPECT_EQ(held.copiedFiles, 0);
        EXPECT_EQ(readFile(pair.backup / photo(7, "IMG_")), "photo 7");
        const BackupResult confirmed = pair.run(source.root(), held.heldBackDeletions);
        EXPECT_EQ(errorsOf(confirmed, source.root()), std::vector<std::string>{});
        EXPECT_EQ(confirmed.archivedFiles, kPhotos);
        EXPECT_EQ(confirmed.copiedFiles, kPhotos);
        EXPECT_EQ(readFile(pair.backup / photo(7, "img_")), "exported again 7");
        EXPECT_TRUE(MirrorCheck(source.root(), pair.backup).onDrive(drive.kind).check());
    }
}

// A file or folder renamed in case only keeps its copy: the copy is renamed the same way, with
// nothing sent to the trash, nothing copied again and the guard not involved, at any depth and for
// a package too. A renamed folder keeps no copy that does not hold its source's bytes, whatever its
// size and time: such a copy goes to the trash first, a changed file's as a deleted twin's (Pod/
// kept while pod/ was refused, then Pod/ deleted).
TEST_P(NameClashTest, ACaseOnlyRenameRenamesTheCopy)
{
    for (const std::size_t workers : {1, 4}) {
        SCOPED_TRACE(workers);
        const PairOnDrive pair{image->path() / ("Pair" + std::to_string(workers)), image->path() / ("Trash" + std::to_string(workers)), workers};
        TempTree source;
        for (int i = 0; i < 20; ++i)
            source.write("Keep/k" + std::to_string(i), "kept " + std::to_string(i));
        source.write("Keep/Sub/deep.txt", "deep");
        source.write("Keep/edited.txt", "old");
        source.write("Foo.txt", "foo");
        source.write("Stay.txt", "stay");
        source.write("Pod/a.pod", "A");
        source.write("Pod/u.pod", "U");
        source.write("pod/a.pod", "B");
        setModifiedTime(source.path("Pod/a.pod"), kTime);
        setModifiedTime(source.path("pod/a.pod"), kTime);
        source.write("Album.photoslibrary/originals/p1.jpg", "p1");
        EXPECT_EQ(errorsOf(pair.run(source.root()), source.root()), std::vector<std::string>{folderClash("pod", "Pod", 1)});

        fs::rename(source.path("Keep"), source.path("keep"));
        fs::rename(source.path("keep/Sub"), source.path("keep/sub"));
        source.write("keep/edited.txt", "new, longer");
        fs::rename(source.path("Foo.txt"), source.path("foo.txt"));
        fs::remove_all(source.path("Pod"));
        fs::rename(source.path("Album.photoslibrary"), source.path("album.photoslibrary"));
        const BackupResult renamed = pair.run(source.root());
        EXPECT_EQ(errorsOf(renamed, source.root()), std::vector<std::string>{});
        EXPECT_EQ(renamed.archivedFiles, 3);
        std::vector<std::string> copied = renamed.copiedRelativePaths.toStrings();
        std::sort(copied.begin(), copied.end());
        EXPECT_EQ(copied, (std::vector<std::string>{"keep/edited.txt", "pod/a.pod"}));
        EXPECT_EQ(userNamesIn(pair.backup),
                  (std::vector<std::string>{"Stay.txt", "album.photoslibrary", "foo.txt", "keep", "pod"}));
        EXPECT_EQ(readFile(pair.backup / "album.photoslibrary/originals/p1.jpg"), "p1");
        EXPECT_EQ(readFile(pair.trashed("keep/edited.txt")), "old");
        EXPECT_EQ(readFile(pair.trashed("pod/a.pod")), "A");
        EXPECT_EQ(readFile(pair.trashed("pod/u.pod")), "U");
        EXPECT_EQ(namesIn(pair.backup / "keep").size(), 22u);
        EXPECT_EQ(namesIn(pair.backup / "keep/sub"), std::vector<std::string>{"deep.txt"});
        EXPECT_EQ(readFile(pair.backup / "keep/edited.txt"), "new, longer");
        EXPECT_EQ(readFile(pair.backup / "pod/a.pod"), "B");
        EXPECT_EQ(readFile(pair.backup / "foo.txt"), "foo");
        EXPECT_FALSE(fs::exists(pair.trashed("Foo.txt"))) << "renamed, not moved to the trash";
        const BackupResult again = pair.run(source.root());
        EXPECT_EQ(again.copiedFiles + again.archivedFiles + int(again.errors.size()), 0);
        EXPECT_TRUE(MirrorCheck(source.root(), pair.backup).onDrive(drive.kind).check());
    }
}

class OwnNameTest : public ::testing::TestWithParam<Kind> {};

// On a drive that folds case, ".Larkfold-Hashes.json" is the fingerprint database's name and
// ".LARKFOLD-LOCK" the lock's (copying it over the locked file made exfat-fuse fail mid-run): such
// source entries are refused with an error naming each, at any depth, and nothing of the program's
// is overwritten. Where case counts (ntfs-3g) they are the user's own names and are backed up, and
// so everywhere are names that only begin as the program's do.
TEST_P(OwnNameTest, NamesTheDriveTakesForTheProgramsOwnAreRefused)
{
    const Kind kind = GetParam();
    MountedImage image(kind);
    if (!image.isMounted())
        GTEST_SKIP() << image.whyNot();
    const std::vector<std::string> own{".Larkfold-Hashes.json", ".LARKFOLD-LOCK", ".Larkfold-Checkpoint.JSON",
                                       ".LarkFold-LastCheck", ".LARKTMP-notes", ".LarkResume-5-film",
                                       ".LARKFOLD-TRASH", "docs/.LARKFOLD-LOCK"};
    TempTree source;
    for (const std::string& name : own)
        source.write(name == ".LARKFOLD-TRASH" ? name + "/inside" : name, "user's " + name);
    source.write("docs/keep.txt", "keep");
    source.write("docs/.Larkfold-Notes.txt", "notes");
    source.write(".LARKFOLD-TRASH-INDEX", "index");
    const fs::path backup = image.path() / "Larkfold" / "Pair";
    fs::create_directories(backup);
    writeFile(backup / ".larkfold-hashes.json", "database");

    const bool folds = kind != Kind::ntfs;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const BackupResult result = runBackup(source.root(), image.path());
        std::vector<std::string> reported;
        for (const auto& error : result.errors)
            reported.push_back(std::to_string(error.code()) + " " + error.url().lexically_relative(source.root()).native());
        std::sort(reported.begin(), reported.end());
        std::vector<std::string> expected;
        for (const std::string& name : own)
            expected.push_back("1015 " + name);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(reported, folds ? expected : std::vector<std::string>());
        EXPECT_EQ(readFile(backup / "docs/keep.txt"), "keep");
        EXPECT_EQ(readFile(backup / "docs/.Larkfold-Notes.txt"), "notes");
        EXPECT_EQ(readFile(backup / ".LARKFOLD-TRASH-INDEX"), "index");
        EXPECT_EQ(readFile(backup / ".larkfold-hashes.json"), "database");
        EXPECT_EQ(result.archivedFiles, 0);
        if (folds) {
            EXPECT_EQ(namesIn(backup), (std::vector<std::string>{".LARKFOLD-TRASH-INDEX", ".larkfold-hashes.json",
                                                                 ".larkfold-lock", "docs"}));
            EXPECT_EQ(namesIn(backup / "docs"), (std::vector<std::string>{".Larkfold-Notes.txt", "keep.txt"}));
        } else {
            EXPECT_EQ(readFile(backup / ".LARKFOLD-LOCK"), "user's .LARKFOLD-LOCK");
            EXPECT_EQ(readFile(backup / ".LARKFOLD-TRASH/inside"), "user's .LARKFOLD-TRASH");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Drives, OwnNameTest, ::testing::Values(Kind::exfat, Kind::fat, Kind::ntfs),
                         MountedImage::testName);

class LongNameTest : public ::testing::TestWithParam<Kind> {};

// Names of up to 255 bytes in other scripts are valid on these drives (exFAT and NTFS count 255
// UTF-16 units): their temporary and resume names must be too, cut before a character and within
// the limit, or such a file is never backed up. fusefat takes no name beyond ASCII at all: there
// they are reported, as the driver refuses them.
TEST_P(LongNameTest, LongNamesInOtherScriptsAreBackedUp)
{
    const Kind kind = GetParam();
    MountedImage image(kind, 200);
    if (!image.isMounted())
        GTEST_SKIP() << image.whyNot();
    const std::string cyrillic = longCyrillic();
    const std::string cjk = longCjk();
    const std::vector<std::string> names{cyrillic + ".txt", "docs/" + cjk + ".md", "large/" + cyrillic + ".bin"};
    TempTree source;
    source.write(names[0], "cyrillic");
    source.write(names[1], "cjk");
    // Streamed through a resume name.
    makeLargeFile(source.path(names[2]), 64 * kMebibyte + 1, 'L');

    const BackupResult first = runBackup(source.root(), image.path());
    const fs::path backup = image.path() / "Larkfold" / "Pair";
    if (kind == Kind::fat) {
        std::vector<std::string> reported;
        for (const auto& error : first.errors)
            reported.push_back(error.url().lexically_relative(source.root()).native());
        std::sort(reported.begin(), reported.end());
        std::vector<std::string> expected = names;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(reported, expected);
        return;
    }
    EXPECT_TRUE(first.errors.empty()) << testing::PrintToString(errorsOf(first, source.root()));
    EXPECT_EQ(first.copiedFiles, 3);
    EXPECT_EQ(readFile(backup / names[0]), "cyrillic");
    EXPECT_EQ(readFile(backup / names[1]), "cjk");
    EXPECT_TRUE(sameContents(source.path(names[2]), backup / names[2]));
    EXPECT_EQ(treeOf(backup / "large"), std::vector<std::string>{cyrillic + ".bin"});
    const BackupResult again = runBackup(source.root(), image.path());
    EXPECT_TRUE(again.errors.empty()) << testing::PrintToString(errorsOf(again, source.root()));
    EXPECT_EQ(again.copiedFiles, 0);
}

INSTANTIATE_TEST_SUITE_P(Drives, LongNameTest, ::testing::Values(Kind::exfat, Kind::fat, Kind::ntfs),
                         MountedImage::testName);

class EveryNameTest : public ::testing::TestWithParam<Kind> {};

// A tree of the names drives treat apart: case twins of files and of folders, a twin deleted after
// a run, a rename in case only, long Cyrillic and CJK names, names that fold onto the program's own.
// After each run every source file is in the backup under its own name with its content, or
// reported (itself or a folder it lies in), and nothing reported is there; the backup holds
// nothing the source does not; the deleted twin's content is in the trash.
TEST_P(EveryNameTest, EveryEntryIsInTheBackupOrReported)
{
    MountedImage image(GetParam());
    if (!image.isMounted())
        GTEST_SKIP() << image.whyNot();
    const std::string cyrillic = longCyrillic();
    const std::string cjk = longCjk();
    TempTree source;
    for (const auto& [name, content] : std::vector<std::pair<std::string, std::string>>{
             {"README", "one"}, {"readme", "two, longer"}, {"Foo.txt", "foo"}, {"Dir/same.txt", "A"},
             {"dir/same.txt", "B"}, {"Dir/u.txt", "U"}, {"docs/" + cyrillic + ".txt", "cyrillic"},
             {"docs/" + cjk + ".md", "cjk"}, {".Larkfold-Hashes.json", "{}"}, {".LARKFOLD-LOCK", "lock?"},
             {"sub/.LarkTmp-x", "tmp?"}, {".LARKFOLD-TRASH/y", "trash?"}, {"a.txt", "a"}, {"sub/b.txt", "b"}})
        source.write(name, content);
    const fs::path backup = image.path() / "Larkfold" / "Pair";

    const auto compare = [&](const BackupResult& result) {
        std::vector<std::string> reported;
        for (const auto& error : result.errors)
            reported.push_back(error.url().lexically_relative(source.root()).native());
        const auto isReported = [&](const std::string& relative) {
            return std::any_of(reported.begin(), reported.end(), [&](const std::string& entry) {
                return relative == entry || relative.starts_with(entry + "/");
            });
        };
        std::vector<std::string> sourceFiles = treeOf(source.root());
        std::erase_if(sourceFiles, [](const std::string& path) { return path.ends_with('/'); });
        std::vector<std::string> backupFiles = treeOf(backup);
        std::erase_if(backupFiles, [](const std::string& path) {
            return path.ends_with('/') || fs::path(path).filename().native().starts_with(".larkfold-");
        });
        for (const std::string& file : sourceFiles) {
            SCOPED_TRACE(file);
            const bool backedUp = std::binary_search(backupFiles.begin(), backupFiles.end(), file);
            EXPECT_NE(backedUp, isReported(file));
            if (backedUp) {
                EXPECT_EQ(readFile(backup / file), readFile(source.path(file)));
            }
        }
        for (const std::string& file : backupFiles) {
            EXPECT_TRUE(std::binary_search(sourceFiles.begin(), sourceFiles.end(), file)) << file;
        }
    };

    compare(runBackup(source.root(), image.path()));
    fs::remove(source.path("README"));
    fs::rename(source.path("Foo.txt"), source.path("foo.txt"));
    // Where the drive takes both spellings for one, the copy is renamed with its file.
    const bool foldsCase = GetParam() != Kind::ntfs;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const BackupResult result = runBackup(source.root(), image.path());
        compare(result);
        EXPECT_EQ(result.archivedFiles, round > 0 ? 0 : foldsCase ? 1 : 2);
    }
    EXPECT_EQ(readFile(trashed(image.path(), "README")), "one");
    EXPECT_EQ(fs::exists(trashed(image.path(), "Foo.txt")), !foldsCase);
    EXPECT_EQ(readFile(backup / "readme"), "two, longer");
    EXPECT_EQ(readFile(backup / "foo.txt"), "foo");
}

INSTANTIATE_TEST_SUITE_P(Drives, EveryNameTest, ::testing::Values(Kind::exfat, Kind::fat, Kind::ntfs),
                         MountedImage::testName);

class NoChangeRunTest : public ::testing::TestWithParam<Kind> {};

// A run after an unchanged one copies nothing, also for files dated where the drive cannot go
// (ntfs-3g and fusefat wrap such times round, ext4 clamps them) once the run is told the source
// times of those copies, and after the drive was plugged in again. The source is a tmpfs, which
// holds any time.
TEST_P(NoChangeRunTest, CopiesNothingWhenNothingChanged)
{
    MountedImage image(GetParam());
    if (!image.isMounted())
        GTEST_SKIP() << image.whyNot();
    MountedImage source(Kind::tmpfs);
    if (!source.isMounted())
        GTEST_SKIP() << source.whyNot();
    const struct {
        const char* name;
        std::int64_t seconds;
        long nanoseconds;
        bool heldEverywhere; // between 1980 and 2107, as even FAT keeps times
    } files[] = {
        {"now.txt", kTime, 123'456'789, true}, {"odd.txt", kTime + 1, 0, true}, {"epoch.txt", 0, 0, false},
        {"1975.txt", 170'812'800, 0, false},
        {"1900.txt", -2'208'988'800, 0, false}, {"2100.txt", 4'102'444'800, 0, true},
        {"far.txt", std::int64_t(1) << 40, 0, false}, {"early.txt", -(std::int64_t(1) << 40), 0, false},
    };
    fs::create_directories(source.path() / "docs");
    for (const auto& file : files) {
        writeFile(source.path() / "docs" / file.name, file.name);
        setModifiedTime(source.path() / "docs" / file.name, file.seconds, file.nanoseconds);
    }

    KeptHeldTimes kept;
    const BackupResult first = runBackup(source.path(), image.path());
    EXPECT_TRUE(first.errors.empty()) << testing::PrintToString(errorsOf(first, source.path()));
    EXPECT_EQ(first.copiedFiles, int(std::size(files)));
    kept.keep(first);
    const BackupResult second = runBackup(source.path(), image.path(), {}, 0, platform::systemFileSystem(), kept.record());
    EXPECT_EQ(second.copiedFiles, 0) << testing::PrintToString(second.copiedRelativePaths.toStrings());
    ASSERT_TRUE(image.remount());
    const BackupResult replugged = runBackup(source.path(), image.path(), {}, 0, platform::systemFileSystem(), kept.record());
    EXPECT_EQ(replugged.copiedFiles, 0) << testing::PrintToString(replugged.copiedRelativePaths.toStrings());
    EXPECT_TRUE(replugged.errors.empty());
    EXPECT_TRUE(MirrorCheck(source.path(), image.path() / "Larkfold/Pair").onDrive(GetParam()).check());
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const fs::path copy = image.path() / "Larkfold/Pair/docs" / file.name;
        EXPECT_EQ(readFile(copy), file.name);
        // Within the two seconds FAT keeps.
        if (file.heldEverywhere) {
            EXPECT_LE(std::abs(modifiedTime(copy).tv_sec - file.seconds), 2);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Drives, NoChangeRunTest, ::testing::Values(Kind::ntfs, Kind::exfat, Kind::fat, Kind::ext4),
                         MountedImage::testName);

class GoneFolderTest : public ::testing::TestWithParam<Kind> {};

// A folder gone from the source leaves the backup once its files are in the trash, deepest
// first. A folder the source still has stays though it lost its files, and so does one that
// still holds anything: a file that could not be moved, what the profile leaves out, a
// temporary of the program's own. While the guard holds files back, their folders stay too, and
// leave once the user confirmed the deletion.
TEST_P(GoneFolderTest, AFolderGoneFromTheSourceLeavesOnceItsFilesAreInTheTrash)
{
    MountedImage image(GetParam());
    if (!image.isMounted())
        GTEST_SKIP() << image.whyNot();
    TempTree source;
    for (int i = 0; i < 12; ++i)
        source.write("keep/f" + std::to_string(i), "kept");
    for (const char* file : {"gone/x/one.txt", "gone/deep/er/est/two.txt", "emptied/three.txt", "stuck/four.txt",
                             "leftout/five.txt", "own/six.txt"})
        source.write(file, file);
    const fs::path backup = image.path() / "Larkfold" / "Pair";
    ASSERT_EQ(runBackup(source.root(), image.path()).copiedFiles, 18);
    fs::create_directories(backup / "gone" / "empty");
    fs::create_directories(backup / "leftout/node_modules");
    writeFile(backup / "leftout/node_modules/x.js", "left out by every profile");
    fs::create_directories(backup / "own/.larktmp-1A2B3C4D-partial");
    // A file where the trash needs a folder: stuck/four.txt cannot be moved there.
    const fs::path day = image.path() / ".Larkfold-Trash" / Archiver::dateFolderName(QDateTime::currentDateTime());
    fs::create_directories(day);
    writeFile(day / "stuck", "in the way");

    for (const char* folder : {"gone", "stuck", "leftout", "own"})
        fs::remove_all(source.path(folder));
    fs::remove(source.path("emptied/three.txt"));
    const BackupResult result = runBackup(source.root(), image.path());

    EXPECT_EQ(result.archivedFiles, 5);
    ASSERT_EQ(result.errors.size(), 1u) << testing::PrintToString(errorsOf(result, source.root()));
    EXPECT_EQ(result.errors[0].url(), backup / "stuck/four.txt");
    EXPECT_EQ(readFile(day / "gone/deep/er/est/two.txt"), "gone/deep/er/est/two.txt");
    std::vector<std::string> folders;
    for (const std::string& relative : treeOf(backup)) {
        if (relative.ends_with("/"))
            folders.push_back(relative);
    }
    EXPECT_EQ(folders, (std::vector<std::string>{"emptied/", "keep/", "leftout/", "leftout/node_modules/", "own/",
                                                 "own/.larktmp-1A2B3C4D-partial/", "stuck/"}));

    // Nearly all of it gone at once: the guard holds the files, and their folder stays.
    fs::remove_all(source.path("keep"));
    source.write("new.txt", "new");
    const BackupResult held = runBackup(source.root(), image.path());
    EXPECT_EQ(held.archivedFiles, 0);
    EXPECT_EQ(held.heldBackDeletions.size(), 13u) << "and the file that could not move";
    EXPECT_TRUE(fs::is_directory(backup / "keep"));
    EXPECT_TRUE(fs::is_directory(backup / "emptied")) << "still in the source";

    const BackupResult confirmed = runBackup(source.root(), image.path(), held.heldBackDeletions);
    EXPECT_EQ(confirmed.archivedFiles, 12);
    EXPECT_FALSE(fs::exists(backup / "keep"));
    EXPECT_TRUE(fs::is_directory(backup / "stuck"));
}

INSTANTIATE_TEST_SUITE_P(Drives, GoneFolderTest, ::testing::Values(Kind::ext4, Kind::exfat, Kind::fat, Kind::ntfs),
                         MountedImage::testName);

class CaseKeepingDriveTest : public ::testing::TestWithParam<Kind> {};

// On a drive that keeps names apart by case, a folder renamed in case only is an ordinary rename:
// its files go to the trash, they are copied under the new name, and the emptied folders leave the
// backup, deepest first. A folder deleted beside its twin of another case leaves too.
TEST_P(CaseKeepingDriveTest, AFolderRenamedInCaseOnlyLeavesOnceEmptied)
{
    MountedImage image(GetParam());
    if (!image.isMounted())
        GTEST_SKIP() << image.whyNot();
    for (const std::size_t workers : {1, 4}) {
        SCOPED_TRACE(workers);
        const PairOnDrive pair{image.path() / ("Pair" + std::to_string(workers)), image.path() / ("Trash" + std::to_string(workers)), workers};
        TempTree source;
        for (const char* file : {"Photos/a.jpg", "Photos/Sub/b.jpg", "Dir/x.txt", "dir/y.txt"})
            source.write(file, file);
        for (int i = 0; i < 10; ++i)
            source.write("other/f" + std::to_string(i), "other");
        ASSERT_EQ(pair.run(source.root()).copiedFiles, 14);

        fs::rename(source.path("Photos"), source.path("photos"));
        fs::remove_all(source.path("Dir"));
        const BackupResult result = pair.run(source.root());
        EXPECT_EQ(errorsOf(result, source.root()), std::vector<std::string>{});
        EXPECT_EQ(result.archivedFiles, 3);
        EXPECT_EQ(result.copiedFiles, 2);
        EXPECT_EQ(readFile(pair.trashed("Photos/Sub/b.jpg")), "Photos/Sub/b.jpg");
        EXPECT_EQ(readFile(pair.trashed("Dir/x.txt")), "Dir/x.txt");
        std::vector<std::string> folders;
        for (const std::string& relative : treeOf(pair.backup)) {
            if (relative.ends_with("/"))
                folders.push_back(relative);
        }
        EXPECT_EQ(folders, (std::vector<std::string>{"dir/", "other/", "photos/", "photos/Sub/"}));
        EXPECT_TRUE(MirrorCheck(source.root(), pair.backup).onDrive(GetParam()).check());
    }
}

INSTANTIATE_TEST_SUITE_P(Drives, CaseKeepingDriveTest, ::testing::Values(Kind::ext4, Kind::ntfs, Kind::tmpfs),
                         MountedImage::testName);

class RefusedNameTest : public ::testing::TestWithParam<Kind> {};

// A name the drive does not take is reported as such, with the reason, rather than as the error
// its driver happens to give ("No such file or directory" from exFAT, "Operation not permitted"
// from fusefat, "Invalid argument" from NTFS as desktops mount it). A folder's name refused keeps
// the files inside it out: the folder is reported once, with how many files it holds. fusefat
// takes no name beyond ASCII at all, whatever FAT itself holds.
TEST_P(RefusedNameTest, ANameTheDriveRefusesIsReportedWithTheReason)
{
    const Kind kind = GetParam();
    const std::string format = MountedImage::name(kind);
    // `why` goes on from "<format> drives".
    const auto refused = [&](const std::string& path, const std::string& name, const std::string& why) {
        return "1020 " + path + ": The backup drive doesn't accept the name “" + name + "”: " + format + " drives"
             + why + " — rename it to have it backed up.";
    };
    TempTree source;
    for (const char* name : {"what?.txt", "a:b|c", "tab\there", "new\nline", "bad\xff.txt", "ends in a dot.",
                             "CON.txt", "plain.txt", "sub/in*/deep/one.txt", "caf\xc3\xa9.txt",
                             "\xc3\x89t\xc3\xa9/a.txt", "\xc3\x84rger.txt", "\xc3\xa4rger.txt"})
        source.write(name, name);
    // 50 files in a folder and one below it.
    for (int i = 0; i < 50; ++i)
        source.write("what?/" + std::to_string(i) + ".txt", "inside");
    source.write("what?/sub/51.txt", "inside too");
    std::vector<std::string> expected{
        refused("what?.txt", "what?.txt", " take no “?” in names"),
        refused("a:b|c", "a:b|c", " take no “:” or “|” in names"),
        refused("tab\there", "tab\\there", " take no tab in names"),
        refused("new\nline", "new\\nline", " take no newline in names"),
        refused("bad\xff.txt", "bad\\xFF.txt", " take only names written as UTF-8 text, and this one is not"),
        "1020 what?: The backup drive doesn't accept the name of the folder “what?”: " + format
            + " drives take no “?” in names — rename it to have the 51 files in it backed up.",
        "1020 sub/in*: The backup drive doesn't accept the name of the folder “in*”: " + format
            + " drives take no “*” in names — rename it to have the 1 file in it backed up.",
    };
    if (kind == Kind::ntfs) {
        expected.push_back(refused("ends in a dot.", "ends in a dot.",
                                   ", as desktops mount them, take no name that ends in a dot or a space"));
        expected.push_back(refused("CON.txt", "CON.txt",
                                   ", as desktops mount them, take none of the old device names such as CON, PRN, "
                                   "AUX, NUL, COM1 or LPT1, whatever follows the dot"));
    }
    // Names an up-case table takes for one: where the drive refuses both, each is reported as
    // refused, not as the other's twin.
    if (kind == Kind::fat) {
        const std::string ascii = ", as this one is mounted, take only plain ASCII in names, no accented letters nor "
                                  "other scripts";
        for (const char* name : {"caf\xc3\xa9.txt", "\xc3\x84rger.txt", "\xc3\xa4rger.txt"})
            expected.push_back(refused(name, name, ascii));
        expected.push_back("1020 \xc3\x89t\xc3\xa9: The backup drive doesn't accept the name of the folder “\xc3\x89t\xc3\xa9”: "
                           + format + " drives" + ascii + " — rename it to have the 1 file in it backed up.");
    } else if (kind == Kind::exfat) {
        expected.push_back(clash("\xc3\xa4rger.txt", "\xc3\x84rger.txt"));
    }
    std::sort(expected.begin(), expected.end());

    for (const std::size_t workers : {std::size_t(1), std::size_t(4)}) {
        SCOPED_TRACE(std::to_string(workers) + " at once");
        MountedImage image(kind);
        if (!image.isMounted())
            GTEST_SKIP() << image.whyNot();
        for (int round = 0; round < 2; ++round) {
            const BackupResult result = runBackup(source.root(), image.path(), {}, workers);
            EXPECT_EQ(errorsOf(result, source.root()), expected);
            // plain.txt, where the drive is not NTFS the name ending in a dot and the device name,
            // and where it is not FAT through fusefat the names with accents (of the case twins
            // only one where the drive takes them for one).
            const int accented = kind == Kind::fat ? 0 : kind == Kind::exfat ? 3 : 4;
            EXPECT_EQ(result.copiedFiles, round > 0 ? 0 : (kind == Kind::ntfs ? 1 : 3) + accented);
        }
        EXPECT_EQ(readFile(image.path() / "Larkfold/Pair/plain.txt"), "plain.txt");
    }
}

INSTANTIATE_TEST_SUITE_P(Drives, RefusedNameTest, ::testing::Values(Kind::exfat, Kind::fat, Kind::ntfs),
                         MountedImage::testName);

class PackageTest : public ::testing::TestWithParam<Kind> {};

// A photo library copied whole holds a name the drive refuses, or two it takes for one: the rest of
// it is backed up, each entry left out is reported at every run with the drive's reason, and the
// library is copied again only when it changes. Any other failure inside it leaves the earlier
// copy as it was.
TEST_P(PackageTest, APackageIsBackedUpWithoutWhatTheDriveCannotHold)
{
    const Kind kind = GetParam();
    const std::string format = MountedImage::name(kind);
    const std::string library = "Holiday.photoslibrary";
    TempTree source;
    source.write(library + "/originals/p1.jpg", "photo one");
    source.write(library + "/originals/what?.jpg", "refused");
    source.write(library + "/database/Photos.db", "upper");
    source.write(library + "/database/photos.db", "lower, longer");
    source.write(library + "/bad:folder/x.jpg", "x");
    source.write(library + "/bad:folder/deeper/y.jpg", "y");
    source.write("plain.txt", "plain");
    std::vector<std::string> expected{
        "1020 " + library + "/originals/what?.jpg: The backup drive doesn't accept the name “what?.jpg”: " + format
            + " drives take no “?” in names — rename it to have it backed up.",
        "1020 " + library + "/bad:folder: The backup drive doesn't accept the name of the folder “bad:folder”: "
            + format + " drives take no “:” in names — rename it to have the 2 files in it backed up.",
    };
    std::vector<std::string> leftOut{library + "/originals/what?.jpg", library + "/bad:folder"};
    // NTFS tells letter case apart.
    if (kind != Kind::ntfs) {
        expected.push_back(clash(library + "/database/photos.db", library + "/database/Photos.db"));
        leftOut.push_back(library + "/database/photos.db");
    }
    std::sort(expected.begin(), expected.end());

    for (const std::size_t workers : {std::size_t(1), std::size_t(4)}) {
        SCOPED_TRACE(std::to_string(workers) + " at once");
        MountedImage image(kind);
        if (!image.isMounted())
            GTEST_SKIP() << image.whyNot();
        const fs::path backup = image.path() / "Larkfold" / "Pair";
        const auto backedUp = [&](const BackupResult& result, int copied) {
            EXPECT_EQ(errorsOf(result, source.root()), expected);
            EXPECT_EQ(result.copiedFiles, copied);
            EXPECT_EQ(readFile(backup / library / "originals/p1.jpg"), readFile(source.path(library + "/originals/p1.jpg")));
            EXPECT_EQ(readFile(backup / library / "database/Photos.db"), "upper");
            EXPECT_EQ(userNamesIn(backup / library / "originals"), std::vector<std::string>{"p1.jpg"});
            EXPECT_TRUE(MirrorCheck(source.root(), backup).onDrive(kind).leftOut(leftOut).check());
        };

        backedUp(runBackup(source.root(), image.path(), {}, workers), 2);
        backedUp(runBackup(source.root(), image.path(), {}, workers), 0);
        ASSERT_TRUE(image.remount());
        backedUp(runBackup(source.root(), image.path(), {}, workers), 0);
        source.write(library + "/originals/p1.jpg", "photo one, edited");
        platform::FaultInjectingFileSystem full;
        full.failAlways(platform::FileOperation::copyRange, ENOSPC);
        const BackupResult failed = runBackup(source.root(), image.path(), {}, workers, full);
        EXPECT_EQ(errorsOf(failed, source.root()),
                  std::vector<std::string>{"28 " + library + ": No space left on device"});
        EXPECT_EQ(failed.copiedFiles, 0);
        EXPECT_EQ(readFile(backup / library / "originals/p1.jpg"), "photo one");
        EXPECT_EQ(userNamesIn(backup), (std::vector<std::string>{library, "plain.txt"}));
        backedUp(runBackup(source.root(), image.path(), {}, workers), 1);
        source.write(library + "/originals/p1.jpg", "photo one");
    }
}

INSTANTIATE_TEST_SUITE_P(Drives, PackageTest, ::testing::Values(Kind::exfat, Kind::fat, Kind::ntfs),
                         MountedImage::testName);

struct FullDrive {
    Kind kind;
    std::size_t workers;
};

class FullDriveTest : public ::testing::TestWithParam<FullDrive> {};

// Fills `drive` to the last cluster, then `folder` with empty files until it can take no more
// names: a new name there needs a cluster the drive no longer has, where a new name in another
// folder with room left needs none. The files have names every backup leaves out, so no run takes
// them for its own.
void fillUp(const fs::path& drive, const fs::path& folder)
{
    {
        std::ofstream filler(drive / "filler", std::ios::binary);
        const std::string chunk(1 << 20, 'f');
        for (std::size_t bytes = chunk.size(); bytes > 0; bytes /= 2) {
            while (filler.write(chunk.data(), std::streamsize(bytes)) && filler.flush()) {
            }
            filler.clear();
        }
    }
    for (int i = 0;; ++i) {
        const fs::path name = folder / (".env." + std::to_string(i) + ".local");
        const int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0) {
            // fusefat says so with EPERM.
            ASSERT_TRUE(errno == ENOSPC || errno == EPERM) << name << ": " << std::strerror(errno);
            return;
        }
        ::close(fd);
    }
}

// The backup folder of a full drive can take no new name, not even the probe's that asks the
// drive which spellings it takes for one: its format's rule answers instead. Here the drive takes
// "readme" for "README", and the new empty "readme" (which needs no room) is refused, where
// taken for a name of its own it was put in the place of README's copy.
TEST_P(FullDriveTest, WhereTheDriveCannotAnswerItsFormatsRuleKeepsTheOtherSpellingOff)
{
    MountedImage image(GetParam().kind);
    if (!image.isMounted())
        GTEST_SKIP() << image.whyNot();
    TempTree source;
    source.write("docs/README", "one");
    const fs::path backup = image.path() / "Larkfold" / "Pair";
    ASSERT_EQ(runBackup(source.root(), image.path(), {}, GetParam().workers).copiedFiles, 1);
    fillUp(image.path(), backup);
    source.write("docs/readme", "");

    const BackupResult result = runBackup(source.root(), image.path(), {}, GetParam().workers);
    EXPECT_EQ(errorsOf(result, source.root()), std::vector<std::string>{clash("docs/readme", "docs/README")});
    EXPECT_EQ(namesIn(backup / "docs"), std::vector<std::string>{"README"});
    EXPECT_EQ(readFile(backup / "docs/README"), "one");
}

INSTANTIATE_TEST_SUITE_P(Drives, FullDriveTest,
                         ::testing::Values(FullDrive{Kind::exfat, 1}, FullDrive{Kind::exfat, 4},
                                           FullDrive{Kind::fat, 1}, FullDrive{Kind::fat, 4}),
                         [](const ::testing::TestParamInfo<FullDrive>& info) {
                             return MountedImage::testName({info.param.kind, info.index})
                                  + std::to_string(info.param.workers);
                         });

// fusefat empties a folder it renames: what goes to the trash whole there (a package gone from the
// source or replaced by a file, a folder a file replaced that still holds what the profile leaves
// out) arrives with everything it held, and stays so once the drive is plugged in again.
TEST(ArchivalOntoFat, WhatGoesToTheTrashWholeKeepsItsFiles)
{
    for (const std::size_t workers : {std::size_t(1), std::size_t(4)}) {
        SCOPED_TRACE(std::to_string(workers) + " at once");
        MountedImage image(Kind::fat);
        if (!image.isMounted())
            GTEST_SKIP() << image.whyNot();
        TempTree source;
        for (int i = 0; i < 12; ++i)
            source.write("keep/f" + std::to_string(i), "kept");
        source.write("Holiday.photoslibrary/originals/p1.jpg", "photo one");
        source.write("Holiday.photoslibrary/database/sub/Photos.db", "database");
        source.write("Music.musiclibrary/Library.db", "music");
        source.write("proj/main.c", "main");
        const fs::path backup = image.path() / "Larkfold" / "Pair";
        ASSERT_EQ(runBackup(source.root(), image.path(), {}, workers).copiedFiles, 15);
        fs::create_directories(backup / "proj/node_modules/pkg");
        writeFile(backup / "proj/node_modules/pkg/index.js", "left out by every profile");

        fs::remove_all(source.path("Holiday.photoslibrary"));
        fs::remove_all(source.path("Music.musiclibrary"));
        source.write("Music.musiclibrary", "a file now");
        fs::remove_all(source.path("proj"));
        source.write("proj", "a file now");
        const BackupResult result = runBackup(source.root(), image.path(), {}, workers);
        EXPECT_EQ(errorsOf(result, source.root()), std::vector<std::string>{});
        EXPECT_EQ(result.copiedFiles, 2);
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(readFile(trashed(image.path(), "Holiday.photoslibrary/originals/p1.jpg")), "photo one");
            EXPECT_EQ(readFile(trashed(image.path(), "Holiday.photoslibrary/database/sub/Photos.db")), "database");
            EXPECT_EQ(readFile(trashed(image.path(), "Music.musiclibrary/Library.db")), "music");
            EXPECT_EQ(readFile(trashed(image.path(), "proj/main.c")), "main");
            // The rest of the folder goes beside the file that took its name in the trash.
            const auto day = namesIn(trashed(image.path(), ""));
            const auto beside = std::find_if(day.begin(), day.end(), [](const std::string& name) {
                return name.starts_with("proj-");
            });
            ASSERT_NE(beside, day.end()) << testing::PrintToString(day);
            EXPECT_EQ(readFile(trashed(image.path(), *beside + "/node_modules/pkg/index.js")), "left out by every profile");
            EXPECT_EQ(userNamesIn(backup), (std::vector<std::string>{"Music.musiclibrary", "keep", "proj"}));
            EXPECT_EQ(readFile(backup / "proj"), "a file now");
            if (round == 0) {
                ASSERT_TRUE(image.remount());
            }
        }
    }
}

class SparseFileTest : public ::testing::TestWithParam<Kind> {};

// Files with holes (disk images, databases) are backed up byte for byte, holes inside and at the
// end, through a temporary and from 64 MiB on through a resume file: also onto fusefat, which
// grows a file only by writing to its end (a longer ftruncate, a write past the end give EPERM).
TEST_P(SparseFileTest, FilesWithHolesAreBackedUpWithTheirBytes)
{
    MountedImage image(GetParam(), 300);
    if (!image.isMounted())
        GTEST_SKIP() << image.whyNot();
    // A tmpfs keeps holes wherever the test runs.
    MountedImage source(Kind::tmpfs, 300);
    if (!source.isMounted())
        GTEST_SKIP() << source.whyNot();
    const struct {
        const char* name;
        std::int64_t size;
        bool endsInAHole;
    } files[] = {
        {"disk.img", 8 * kMebibyte, false},
        {"ends-in-a-hole.img", 8 * kMebibyte, true},
        {"vm/vm.img", EntryCopy::kStreamThresholdBytes + kMebibyte, true},
    };
    for (const auto& file : files) {
        const fs::path path = source.path() / file.name;
        makeLargeFile(path, file.size, 'h');
        if (file.endsInAHole) {
            fs::resize_file(path, file.size - 4096);
            fs::resize_file(path, file.size);
        }
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        ASSERT_LT(std::int64_t(st.st_blocks) * 512, file.size) << file.name << " has no holes";
    }

    const BackupResult result = runBackup(source.path(), image.path());
    EXPECT_TRUE(result.errors.empty()) << testing::PrintToString(errorsOf(result, source.path()));
    EXPECT_EQ(result.copiedFiles, int(std::size(files)));
    EXPECT_TRUE(MirrorCheck(source.path(), image.path() / "Larkfold/Pair").onDrive(GetParam()).check());
}

INSTANTIATE_TEST_SUITE_P(Drives, SparseFileTest, ::testing::Values(Kind::fat, Kind::exfat, Kind::ntfs, Kind::ext4),
                         MountedImage::testName);
