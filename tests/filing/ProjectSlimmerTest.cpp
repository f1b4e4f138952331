/*
 * Tests ProjectSlimmer, which lists rebuildable cache folders inside a project's "2 Project
 * Files", sums their sizes, summarises what it found and moves chosen folders to the trash. A
 * scan's Report holds Findings with a project-relative path, name, absolute path and byte count;
 * trash() takes them later and rechecks each before moving it, so some cases change the tree or
 * the mount table between the two calls. Mount sources are either mountinfo text given here or, in
 * a private mount namespace, the real table.
 */
#include "filing/FilingFixture.h"
#include "filing/ProjectSlimmer.h"
#include "platform/MountSource.h"
#include "platform/linux/ProcMountSource.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

using namespace larkfold;
using larkfold::test::TempTree;
namespace fs = std::filesystem;

namespace {

// Relative paths in report order; the expected lists are sorted by path.
std::vector<std::string> foundPaths(const ProjectSlimmer::Report& report)
{
    std::vector<std::string> paths;
    for (const auto& item : report.items)
        paths.push_back(item.relativePath);
    return paths;
}

} // namespace

TEST(ProjectSlimmer, FindsOnlyTheCachesEditingAppsRebuild)
{
    TempTree tree;
    const fs::path project = test::makeProject(tree, "P");
    const std::string files = "P/2 Project Files/";
    // Cache folder names are found at any depth below "2 Project Files".
    for (const char* folder : {"Render Files", "Edit/Render Files", "Edit/Library.fcpbundle/Proxy Media",
                               "Media Cache/Render Files", "Audio/Audio Render Files", "CacheClip"})
        tree.write(files + folder + "/cache.bin", "1234");
    // What the user made, or may need, stays off the list.
    for (const char* folder : {"render files", ".git", "build", "Build", "node_modules", "Pods", "DerivedData",
                               "Adobe Premiere Pro Auto-Save", "Adobe After Effects Auto-Save", ".Trashes",
                               ".Larkfold-Trash/2024-05-01/Render Files"})
        tree.write(files + folder + "/keep.txt", "keep");
    // A file with a cache-like name is not a folder and is not listed.
    tree.write(files + "Loose/Media Cache Files", "a file, not a folder");
    tree.write("P/4 Renders/Render Files/r.bin", "outside");
    // The same cache name outside "2 Project Files" is left alone.
    tree.write("P/Render Files/r.bin", "at the top");
    tree.write("Elsewhere/Render Files/r.bin", "reached through a link");
    // Links are not followed, neither a link named like a cache nor a link to a folder holding
    // one.
    tree.symlink(files + "Linked/Render Files", tree.path("Elsewhere/Render Files"));
    tree.symlink(files + "Through a link", tree.path("Elsewhere"));

    const ProjectSlimmer::Report report = ProjectSlimmer(BackupProfile::film).scan(project);
    // "Media Cache" is reported whole, and the "Render Files" inside it is not listed again.
    EXPECT_EQ(foundPaths(report),
              (std::vector<std::string>{"2 Project Files/Audio/Audio Render Files", "2 Project Files/CacheClip",
                                        "2 Project Files/Edit/Library.fcpbundle/Proxy Media",
                                        "2 Project Files/Edit/Render Files", "2 Project Files/Media Cache",
                                        "2 Project Files/Render Files"}));
    ASSERT_FALSE(report.items.empty());
    EXPECT_EQ(report.items.back().name, "Render Files");
    EXPECT_EQ(report.items.back().url, project / "2 Project Files/Render Files");
    // Four bytes, from "1234".
    EXPECT_EQ(report.items.back().bytes, 4);
}

// The Linux editors' caches go only where the editor keeps its project: Kdenlive's proxy clips
// and thumbnails and Shotcut's proxies with a film, Ardour's peaks with a music project, whose
// summary speaks of recordings. Folders of those names anywhere else are the user's.
TEST(ProjectSlimmer, FindsTheLinuxEditorsCachesBesideTheirProjects)
{
    TempTree tree;
    const fs::path project = test::makeProject(tree, "P");
    const std::string files = "P/2 Project Files/";
    // "Trip.MLT" shows the extension is matched regardless of case.
    for (const char* file : {"Edit/Wedding.kdenlive", "Trip/Trip.MLT", "Song/Song.ardour", "Scene/scene.blend"})
        tree.write(files + file, "<project/>");
    for (const char* folder : {"Edit/proxy", "Edit/thumbs", "Trip/proxies", "Song/peaks"})
        tree.write(files + folder + "/cache.bin", "1234");
    // Each kept folder misses a condition: the wrong profile (peaks beside .kdenlive, thumbs
    // beside .ardour), no project file beside it (youtube), a level too deep (Edit/clips/proxy),
    // the wrong name (Trip/proxy), a project with no caches (.blend), or "Other/Cut.kdenlive",
    // which is a folder here, not a file.
    for (const char* kept : {"Edit/.backup", "Edit/titles", "Song/interchange", "Song/export", "youtube/thumbs",
                             "youtube/proxy", "Edit/clips/proxy", "Trip/proxy", "Scene/proxies", "Scene/peaks",
                             "Edit/peaks", "Song/thumbs", "Other/Cut.kdenlive", "Other/proxy"})
        tree.write(files + kept + "/keep.bin", "keep");

    EXPECT_EQ(foundPaths(ProjectSlimmer(BackupProfile::film).scan(project)),
              (std::vector<std::string>{"2 Project Files/Edit/proxy", "2 Project Files/Edit/thumbs",
                                        "2 Project Files/Trip/proxies"}));
    const ProjectSlimmer::Report music = ProjectSlimmer(BackupProfile::music).scan(project);
    EXPECT_EQ(foundPaths(music), (std::vector<std::string>{"2 Project Files/Song/peaks"}));
    // The music summary speaks of recordings and mixes, in the singular for one folder.
    EXPECT_EQ(music.summary(), "4 bytes in 1 folder your editing apps rebuild on their own. Removing it won't affect "
                               "your recordings or finished mixes.");
    // The photography profile finds none of these caches.
    EXPECT_TRUE(ProjectSlimmer(BackupProfile::photography).scan(project).items.empty());
}

TEST(ProjectSlimmer, LooksNoFurtherThanARealProjectFilesFolder)
{
    TempTree tree{{"Elsewhere/Render Files/r.bin", "x"}, {"P/6 Finals/f.mp4", "f"}};
    // A link standing in for "2 Project Files" is not followed.
    tree.symlink("P/2 Project Files", tree.path("Elsewhere"));
    const ProjectSlimmer slimmer(BackupProfile::film);
    EXPECT_TRUE(slimmer.scan(tree.path("P")).items.empty());
    // A folder with no "2 Project Files" gives the empty summary.
    EXPECT_EQ(slimmer.scan(tree.path("P/6 Finals")).summary(),
              "Nothing to tidy up — this project has no rebuildable files.");
    EXPECT_TRUE(slimmer.scan(tree.path("missing")).items.empty());
}

TEST(ProjectSlimmer, CountsRegularFilesOnly)
{
    TempTree tree;
    test::writeFile(tree.mkdir("Render Files") / "big.bin", std::string(1'000'000, 'r'));
    tree.write("elsewhere.bin", std::string(5'000, 'e'));
    tree.symlink("Render Files/link.bin", tree.path("elsewhere.bin"));
    tree.mkdir("Render Files/empty");
    // Only big.bin counts: the linked 5000-byte file and the empty folder add nothing, and a
    // missing folder sums to 0.
    EXPECT_EQ(ProjectSlimmer::size(tree.path("Render Files")), 1'000'000);
    EXPECT_EQ(ProjectSlimmer::size(tree.path("missing")), 0);
}

TEST(ProjectSlimmer, SummarisesTheFindings)
{
    // A finding with a placeholder path and the given size.
    const auto finding = [](std::int64_t bytes) { return ProjectSlimmer::Finding{"/p", "2 Project Files/x", "x", bytes}; };
    EXPECT_EQ(ProjectSlimmer::Report{}.summary(), "Nothing to tidy up — this project has no rebuildable files.");
    // 1,200,000,000 bytes shows as 1.2 GB, so a GB here is 10^9 bytes; 3,000,000,000 + 400,000,000
    // gives 3.4 GB over 2 folders.
    EXPECT_EQ(ProjectSlimmer::Report{{finding(1'200'000'000)}}.summary(),
              "1.2 GB in 1 folder your editing apps rebuild on their own. Removing it won't affect your footage or "
              "finished videos.");
    EXPECT_EQ((ProjectSlimmer::Report{{finding(3'000'000'000), finding(400'000'000)}}.summary()),
              "3.4 GB in 2 folders your editing apps rebuild on their own. Removing it won't affect your footage or "
              "finished videos.");
}

TEST(ProjectSlimmer, MovesWhatItFoundToTheTrash)
{
    TempTree tree;
    const fs::path project = test::makeProject(tree, "P");
    tree.write("P/2 Project Files/Render Files/a.bin", std::string(300, 'a'));
    tree.write("P/2 Project Files/Edit/Media Cache/b.bin", std::string(200, 'b'));
    tree.write("P/2 Project Files/Gone/Proxy Media/c.bin", "c");
    tree.write("P/2 Project Files/Swapped/Optimized Media/d.bin", "d");
    tree.write("Elsewhere/Optimized Media/e.bin", "e");
    const ProjectSlimmer slimmer(BackupProfile::film);
    const ProjectSlimmer::Report report = slimmer.scan(project);
    // Render Files, Edit/Media Cache, Gone/Proxy Media and Swapped/Optimized Media.
    ASSERT_EQ(report.items.size(), 4u);

    // Since the scan, one folder went away and a link took the place of another one's parent.
    fs::remove_all(tree.path("P/2 Project Files/Gone"));
    fs::remove_all(tree.path("P/2 Project Files/Swapped"));
    tree.symlink("P/2 Project Files/Swapped", tree.path("Elsewhere"));

    test::LogCapture log;
    const ProjectSlimmer::TrashResult result = slimmer.trash(report.items);
    // The two untouched folders go, 300 + 200 = 500 bytes; the vanished folder adds no failure
    // line, and the one now reached through a link is refused.
    EXPECT_EQ(result.trashed, 2);
    EXPECT_EQ(result.freedBytes, 500);
    EXPECT_EQ(result.failures, QStringList{"2 Project Files/Swapped/Optimized Media: It is no longer a folder inside "
                                           "the project, so it was left where it is."});
    // One log line for the refusal, with the path shown as private.
    EXPECT_EQ(log.count("Could not trash rebuildable folder <private>: ", "IntegrityVerifier"), 1);
    EXPECT_FALSE(tree.exists("P/2 Project Files/Render Files"));
    EXPECT_FALSE(tree.exists("P/2 Project Files/Edit/Media Cache"));
    // Only the cache folder is moved; its parent Edit stays.
    EXPECT_TRUE(tree.exists("P/2 Project Files/Edit"));
    // Nothing reached through the link is touched.
    EXPECT_TRUE(tree.exists("Elsewhere/Optimized Media/e.bin"));
    EXPECT_TRUE(tree.exists("P/6 Finals/final.mp4"));
}

// Folders where something is mounted, as the mount table tells (a bind mount keeps the device).
TEST(ProjectSlimmer, NeverOffersOrMovesWhatAMountReaches)
{
    TempTree tree;
    const fs::path project = test::makeProject(tree, "P");
    const fs::path files = project / "2 Project Files";
    tree.write("P/2 Project Files/Render Files/r.bin", "rr");
    tree.write("P/2 Project Files/Edit/Media Cache/m.bin", "m");         // below a mount point
    tree.write("P/2 Project Files/Proxy Media/Shared/s.bin", "s");       // holds a mount point
    tree.write("P/2 Project Files/Optimized Media/o.bin", "o");          // gets one after the scan
    // Every line uses device 8:2, as a bind mount would, so only the table, not the device,
    // reveals these mounts.
    const std::string root = "22 1 8:2 / / rw - ext4 /dev/sda2 rw\n";
    const auto mountAt = [](const fs::path& point) { // mountinfo writes a space as \040
        return "40 22 8:2 /other " + QString::fromStdString(point.string()).replace(" ", "\\040").toStdString()
            + " rw - ext4 /dev/sda2 rw\n";
    };
    // Mount points at Edit and at Proxy Media/Shared.
    platform::TextMountSource mounts(root + mountAt(files / "Edit") + mountAt(files / "Proxy Media/Shared"));
    const ProjectSlimmer slimmer(BackupProfile::film, platform::systemTrash(), platform::systemFileSystem(), mounts);
    const ProjectSlimmer::Report report = slimmer.scan(project);
    // Edit/Media Cache lies below a mount and Proxy Media holds one, so both are left off the
    // list.
    EXPECT_EQ(foundPaths(report), (std::vector<std::string>{"2 Project Files/Optimized Media",
                                                            "2 Project Files/Render Files"}));

    // After the scan the table gains a mount inside Optimized Media, and trash() must read it
    // again and refuse that folder.
    mounts.setText(root + mountAt(files / "Optimized Media/Card"));
    const ProjectSlimmer::TrashResult result = slimmer.trash(report.items);
    EXPECT_EQ(result.trashed, 1);
    EXPECT_EQ(result.failures, QStringList{"2 Project Files/Optimized Media: It holds another file system, or is "
                                           "one, so it was left where it is."});
    EXPECT_TRUE(tree.exists("P/2 Project Files/Optimized Media/o.bin"));
    EXPECT_FALSE(tree.exists("P/2 Project Files/Render Files"));
}

// Real file systems of their own inside the project, in a private mount namespace.
TEST(ProjectSlimmer, StaysOnTheProjectsFileSystem)
{
    TempTree tree;
    const fs::path project = test::makeProject(tree, "P");
    tree.write("P/2 Project Files/Render Files/r.bin", "rr");
    tree.mkdir("P/2 Project Files/Drive");
    tree.mkdir("P/2 Project Files/Media Cache/Card");
    const auto outcome = larkfold::test::runInPrivateMountNamespace([&] {
        const fs::path files = project / "2 Project Files";
        for (const fs::path& point : {files / "Drive", files / "Media Cache/Card"}) {
            if (::mount("tmpfs", point.c_str(), "tmpfs", 0, "size=1m") != 0)
                return std::string("skip");
        }
        test::writeFile(files / "Drive/Render Files/on the drive.bin", std::string(1000, 'd'));
        test::writeFile(files / "Media Cache/Card/clip.bin", std::string(1000, 'c'));
        const platform::ProcMountSource mounts;
        const ProjectSlimmer slimmer(BackupProfile::film, platform::systemTrash(), platform::systemFileSystem(),
                                     mounts);
        std::string found;
        // "Drive" is a mount of its own, so the Render Files on it isn't found, and "Media Cache"
        // holds the Card mount, so it isn't offered.
        for (const auto& item : slimmer.scan(project).items)
            found += item.relativePath + ' ' + std::to_string(item.bytes) + '\n';
        // Nothing mounted in the table is seen: the device alone tells.
        const platform::TextMountSource none("22 1 8:2 / / rw - ext4 /dev/sda2 rw\n");
        // With a table that shows no mounts, the same two folders stay out, since their device
        // differs from the project's.
        const ProjectSlimmer blind(BackupProfile::film, platform::systemTrash(), platform::systemFileSystem(), none);
        for (const auto& item : blind.scan(project).items)
            found += "blind: " + item.relativePath + '\n';
        // size counts only files on the folder's own file system: clip.bin lies on Card, so Media
        // Cache sums to 0.
        found += "size " + std::to_string(ProjectSlimmer::size(files / "Media Cache"));
        return found;
    });
    if (!outcome || *outcome == "skip")
        GTEST_SKIP() << "no private mount namespace here";
    // One finding of 2 bytes from "rr", the same finding without the table, and a size of 0.
    EXPECT_EQ(*outcome, "2 Project Files/Render Files 2\nblind: 2 Project Files/Render Files\nsize 0");
}
