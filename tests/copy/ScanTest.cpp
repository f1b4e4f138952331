/*
 * Tests the two tree scans on temporary trees. scanSourceTree lists a source's entries with their
 * sizes and times, and scanBackupTree lists a backup folder's relative paths; both are filtered by
 * an ExclusionFilter built from a BackupProfile. The helpers turn each scan into a sorted list of
 * strings, so the order in which a scan walks the tree never affects a comparison. Further tests
 * cover entries in a source that carry the engine's own names, folders that cannot be read, a
 * missing root, and the day an Archiver date folder is named after.
 */
#include "copy/Archiver.h"
#include "copy/BackupScans.h"
#include "store/BackupProfile.h"

#include "support/ChildProcess.h"
#include "support/TempTree.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

using namespace larkfold;
using larkfold::test::TempTree;
namespace fs = std::filesystem;

namespace {

// Takes the list by value and sorts the copy, so a caller can pass a scan's list or a literal
// without changing it.
std::vector<std::string> sorted(std::vector<std::string> paths)
{
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::vector<std::string> sourcePaths(const SourceScan& scan)
{
    return sorted(scan.paths.toStrings());
}

// The profile defaults to standard, so most tests name one only where packages differ between
// profiles.
std::vector<std::string> scanSourcePaths(const fs::path& root, BackupProfile profile = BackupProfile::standard)
{
    return sourcePaths(scanSourceTree(root, ExclusionFilter::forProfile(profile)));
}

std::vector<std::string> scanDestinationPaths(const fs::path& root, BackupProfile profile = BackupProfile::standard)
{
    return sorted(scanBackupTree(root, ExclusionFilter::forProfile(profile)).relativePaths.toStrings());
}

// A name of 255 bytes, so the scans are shown to keep a name at that length whole.
const std::string kLongName(255, 'L');

// A tree with everything the scans must tell apart.
void buildMixedTree(TempTree& tree)
{
    // Folders, links, a FIFO, excluded folders, engine-named files and packages are mixed here so
    // that each scan must sort every kind.
    tree.write("a.txt", "a");
    tree.write("sub/b.txt", "bb");
    tree.mkdir("empty");
    tree.write("node_modules/lib/index.js", "");
    tree.write("deep/.git/config", "");
    tree.write(".DS_Store", "");
    tree.write(".larkfold-hashes.json", "{}");
    tree.write("sub/.larkfold-checkpoint.json", "{}");
    tree.write("sub/.larkfold-lastcheck", "");
    // The engine's temporary and resume names, in a file and inside a folder, are expected in
    // neither listing below.
    tree.write(".larktmp-1A2B3C4D-report.pdf", "t");
    tree.write("sub/.larkresume-67108864-film.mov", "r");
    tree.write(".larktmp-9F8E7D6C-App.app/Contents/Info.plist", "");
    tree.write("Photos Library.PhotosLibrary/database/x.db", "");
    tree.write("Edit.fcpbundle/project.xml", "");
    tree.write("odd/with space.txt", "");
    // A newline, a space and a byte that is not valid UTF-8 must pass through the scans unchanged.
    tree.write("odd/new\nline.txt", "");
    tree.write("odd/" + kLongName, "");
    tree.write("odd/bad-\xff-utf8", "");
    // Neither link appears in either listing, so the scans neither follow links nor list them as
    // entries.
    tree.symlink("link-to-file", "a.txt");
    tree.symlink("link-to-dir", "sub");
    ::mkfifo(tree.path("pipe").c_str(), 0644);
}

} // namespace

TEST(ScanTest, ListsFilesAndPackagesOnlyAndTheDestinationLeavesOutUnfinishedCopies)
{
    TempTree tree;
    buildMixedTree(tree);
    // Packages are listed as one entry ("Photos Library.PhotosLibrary") while Edit.fcpbundle is
    // listed file by file under the standard profile; the empty folder, node_modules, .git,
    // .DS_Store, engine names, links and the pipe all stay out.
    const std::vector<std::string> common{
        "Photos Library.PhotosLibrary",
        "a.txt",
        "Edit.fcpbundle/project.xml",
        "odd/" + kLongName,
        "odd/bad-\xff-utf8",
        "odd/new\nline.txt",
        "odd/with space.txt",
        "sub/b.txt",
    };
    EXPECT_EQ(scanSourcePaths(tree.root()), sorted(common));
    // The backup scan gives the same list for the same tree, so unfinished copies and engine files
    // are left out on that side too.
    EXPECT_EQ(scanDestinationPaths(tree.root()), sorted(common));
}

// In a source such names are the user's files: left out, since their copies would be taken for
// the engine's own, and listed so the run can say they are not backed up.
TEST(ScanTest, TheSourceScanListsEntriesWithTheEnginesOwnNamesApart)
{
    TempTree tree;
    buildMixedTree(tree);
    // Lies inside node_modules, which is excluded, so it is expected in no list, not even among
    // the reserved names.
    tree.write("node_modules/.larktmp-excluded", "");
    const SourceScan scan = scanSourceTree(tree.root(), ExclusionFilter::forProfile(BackupProfile::standard));
    // Only the engine-named folder itself is reported for .larktmp-9F8E7D6C-App.app, not the
    // Info.plist inside it.
    EXPECT_EQ(sorted(scan.reservedNames),
              sorted({".larkfold-hashes.json", "sub/.larkfold-checkpoint.json", "sub/.larkfold-lastcheck",
                      ".larktmp-1A2B3C4D-report.pdf", "sub/.larkresume-67108864-film.mov", ".larktmp-9F8E7D6C-App.app"}));
}

TEST(ScanTest, ProfilePackagesAreTakenWholeOnlyUnderTheirProfile)
{
    TempTree tree{{"Edit.fcpbundle/project.xml", ""},
                  {"Edit.fcpbundle/Render Files/r.mov", ""},
                  {"Trip.photoslibrary/bin", ""},
                  {"Tools.app/bin", ""},
                  {"web/.bundle/config", ""}};
    // Folders named like the other system's applications and bundles are plain folders here.
    EXPECT_EQ(scanSourcePaths(tree.root(), BackupProfile::film),
              (std::vector<std::string>{"Edit.fcpbundle", "Tools.app/bin", "Trip.photoslibrary", "web/.bundle/config"}));
    // The film profile takes both .fcpbundle and .photoslibrary folders whole, while .app and
    // .bundle stay plain folders and their files are listed.
    EXPECT_EQ(scanDestinationPaths(tree.root(), BackupProfile::film),
              (std::vector<std::string>{"Edit.fcpbundle", "Tools.app/bin", "Trip.photoslibrary", "web/.bundle/config"}));
    // Under music, Edit.fcpbundle is listed file by file, yet Trip.photoslibrary is still one
    // entry.
    EXPECT_EQ(scanSourcePaths(tree.root(), BackupProfile::music),
              (std::vector<std::string>{"Edit.fcpbundle/Render Files/r.mov", "Edit.fcpbundle/project.xml", "Tools.app/bin",
                                        "Trip.photoslibrary", "web/.bundle/config"}));
}

TEST(ScanTest, SourceEntriesCarrySizeAndTimeAndThePathAsGiven)
{
    TempTree tree{{"real/sub/five.txt", "12345"}, {"real/Pkg.photoslibrary/x", "xx"}};
    tree.setMtime("real/sub/five.txt", 1'700'000'000, 123);
    // The source is scanned through this link, so the scan is expected to keep the linked path
    // rather than the folder it leads to.
    tree.symlink("alias", "real");

    const SourceScan scan = scanSourceTree(tree.path("alias"), ExclusionFilter::forProfile(BackupProfile::standard));
    ASSERT_EQ(sourcePaths(scan), (std::vector<std::string>{"Pkg.photoslibrary", "sub/five.txt"}));
    for (std::size_t index = 0; index < scan.entries.size(); ++index) {
        const SourceEntry& entry = scan.entries[index];
        SCOPED_TRACE(scan.paths[index].str());
        // url joins the root as it was given ("alias") with the relative path, with no link
        // resolved.
        EXPECT_EQ(scan.url(index), tree.path("alias") / scan.paths[index]);
        if (entry.isPackage) {
            // A package counts as one entry of size zero; only plain files carry a byte count and
            // times.
            EXPECT_EQ(entry.size, 0);
        } else {
            EXPECT_EQ(entry.size, 5);
            EXPECT_EQ(entry.modifiedSeconds, 1'700'000'000);
            EXPECT_EQ(entry.modifiedNanoseconds, 123);
        }
    }
    EXPECT_TRUE(scan.unscannedFolders.empty());
}

TEST(ScanTest, FoldersThatCannotBeReadAreReportedBesideTheLists)
{
    // Both locked folders hold a file, and neither file may appear among the listed paths.
    TempTree tree{{"open/a.txt", ""}, {"locked/secret.txt", ""}, {"open/inner/b.txt", ""}};
    ::chmod(tree.root().c_str(), 0755);
    ::chmod(tree.path("locked").c_str(), 0);
    ::chmod(tree.path("open/inner").c_str(), 0);

    // The scans run without privileges so the chmod 0 folders really refuse to be read; a report
    // that comes back empty means this could not be arranged here.
    const auto report = larkfold::test::runUnprivileged([&] {
        const auto filter = ExclusionFilter::forProfile(BackupProfile::standard);
        const SourceScan source = scanSourceTree(tree.root(), filter);
        const DestinationScan destination = scanBackupTree(tree.root(), filter);
        std::string text;
        for (const auto& path : sourcePaths(source))
            text += "listed " + path + "\n";
        // Source entries come first and destination entries second, each sorted, so the expected
        // text repeats the pair locked and inner.
        for (const auto* folders : {&source.unscannedFolders, &destination.unscannedFolders}) {
            std::vector<std::string> lines;
            for (const auto& folder : *folders) {
                lines.push_back("unscanned " + folder.relativePath + " " + folder.error.url().native() + " "
                                + operationName(folder.error.operation()).toStdString() + " " + std::to_string(folder.error.code()) + "\n");
            }
            for (const auto& line : sorted(lines))
                text += line;
        }
        return text;
    });
    if (!report)
        GTEST_SKIP() << "cannot run as an unprivileged user here";
    // The error keeps the absolute path of the folder while relativePath is taken from the scanned
    // root, and the operation is "scan" with EACCES.
    const std::string locked = "unscanned locked " + tree.path("locked").native() + " scan " + std::to_string(EACCES) + "\n";
    const std::string inner =
        "unscanned open/inner " + tree.path("open/inner").native() + " scan " + std::to_string(EACCES) + "\n";
    EXPECT_EQ(*report, "listed open/a.txt\n" + locked + inner + locked + inner);
}

TEST(ScanTest, UnscannedFoldersCoverWhatLiesBelowThem)
{
    const auto error = FileOperationError::posix(EACCES, "/x", Operation::scan);
    const std::vector<UnscannedFolder> folders{{"a/locked", error}};
    // Matching goes by whole path components: the folder itself and anything beneath it match, a
    // sibling that merely shares the prefix ("a/locked-not") does not.
    EXPECT_TRUE(liesInUnscannedFolder(folders, "a/locked"));
    EXPECT_TRUE(liesInUnscannedFolder(folders, "a/locked/deep/file.txt"));
    EXPECT_FALSE(liesInUnscannedFolder(folders, "a/locked-not"));
    EXPECT_FALSE(liesInUnscannedFolder(folders, "a/file.txt"));
    // An empty relative path stands for the scanned root, so it covers every path.
    EXPECT_TRUE(liesInUnscannedFolder({{"", error}}, "anything/at/all"));
}

TEST(ScanTest, AMissingFolderGivesEmptyListsAndSaysSo)
{
    TempTree tree;
    const SourceScan scan = scanSourceTree(tree.path("gone"), ExclusionFilter::forProfile(BackupProfile::standard));
    EXPECT_TRUE(scan.entries.empty());
    // A root that is gone gives one unscanned folder at the empty path with ENOENT, rather than a
    // silently empty scan.
    ASSERT_EQ(scan.unscannedFolders.size(), 1u);
    EXPECT_EQ(scan.unscannedFolders[0].relativePath, "");
    EXPECT_TRUE(scan.unscannedFolders[0].error.isPosix(ENOENT));
}

TEST(ScanTest, DateFolderNameIsTheLocalDay)
{
    const QDateTime noon(QDate(2026, 1, 5), QTime(12, 0), Qt::LocalTime);
    EXPECT_EQ(Archiver::dateFolderName(noon), "2026-01-05");
    const QDateTime lateEvening(QDate(2026, 3, 9), QTime(23, 59, 30), Qt::LocalTime);
    // The same moment passed in UTC still gives the local day, so a late evening is never filed
    // under the next UTC date.
    EXPECT_EQ(Archiver::dateFolderName(lateEvening.toUTC()), "2026-03-09");
}
