/*
 * Drives runNestingMigration over real temporary folders and checks how it repairs pairs whose
 * content sits one "Larkfold" folder too deep, merging Drive/Larkfold/Larkfold/<name> up into
 * Drive/Larkfold/<name>. Each test fills a TempTree, stores pairs through the fixture's
 * ConfigStore, runs the migration on the real or a fault-injecting file system, and compares a
 * snapshot of the tree with what must remain. Log lines are counted through LogCapture in the
 * migration's category, including checks that no message carries a path or a plain pair name. Bad
 * names, other pairs' folders, differently named destinations, links and failed moves must leave
 * the rest of the tree as it was.
 */
#include "engine/NestingMigration.h"

#include "platform/Bookmark.h"
#include "platform/Log.h"
#include "platform/MountSource.h"
#include "platform/fakes/FaultInjectingFileSystem.h"
#include "store/ConfigStore.h"
#include "support/LogCapture.h"
#include "support/TempTree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

using namespace larkfold;
using namespace larkfold::test;
namespace fs = std::filesystem;

namespace {

// Every count below is filtered to this category, so lines from other components do not change the
// totals.
const QString kCategory = QStringLiteral("NestingMigration");

// Only the destination and name matter to the migration here; a fresh id each call keeps two pairs
// with the same name distinct, and lets a test compare its vector with the store's to prove the
// pairs were left untouched.
BackupPair pairAt(const fs::path& destination, const QString& name)
{
    BackupPair pair;
    pair.id = QUuid::createUuid();
    pair.name = name;
    pair.sourceURL = "/home/ada/Source";
    pair.destinationURL = destination;
    pair.createdAt = QDateTime::currentDateTimeUtc();
    return pair;
}

// Every item below `root`, folders as "/", links as "-> target", files by their content.
std::map<std::string, std::string> snapshot(const fs::path& root)
{
    std::map<std::string, std::string> items;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).string();
        // The link check must come first because is_directory follows links: a linked folder would
        // show as "/" and a linked file as its target's content, hiding a repair that replaced or
        // followed a link.
        if (entry.is_symlink())
            items[relative] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            items[relative] = "/";
        else
            items[relative] = readFile(entry.path());
    }
    return items;
}

// Each test gets a fresh tree, data directory, store and log capture, so pairs and log lines never
// carry over between tests.
class NestingMigrationTest : public ::testing::Test {
protected:
    // The destination the user chose, itself named "Larkfold", on a drive folder.
    fs::path destination() const { return m_tree.path("Drive/Larkfold"); }

    void setPairs(std::vector<BackupPair> pairs) { m_store.setPairs(std::move(pairs)); }
    // Tests that need failures pass a FaultInjectingFileSystem; the rest use the real one.
    void run(platform::FileSystem& fileSystem = platform::systemFileSystem())
    {
        runNestingMigration(m_store, fileSystem, m_bookmarks);
    }

    // A one-line mount table in mountinfo form with only an ext4 root, handed to the bookmark
    // service so every path in the tree lies on that one volume.
    platform::TextMountSource m_mounts{"1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"};
    platform::Bookmarks m_bookmarks{m_mounts};
    TempTree m_tree;
    TempDir m_data;
    ConfigStore m_store{m_data / "Larkfold"};
    LogCapture m_log;
};

TEST_F(NestingMigrationTest, MovesNestedContentsUpAndRemovesTheEmptyFolders)
{
    m_tree.write("Drive/Larkfold/Larkfold/Photos/a.jpg", "A");
    m_tree.write("Drive/Larkfold/Larkfold/Photos/.hidden", "H");
    m_tree.write("Drive/Larkfold/Larkfold/Photos/Trip/b.jpg", "B");
    m_tree.write("Drive/Larkfold/Larkfold/Music/song.flac", "S");
    m_tree.write("Drive/Larkfold/Photos/older.jpg", "O"); // a target folder that already exists
    const std::vector<BackupPair> pairs{pairAt(destination(), QStringLiteral("Photos")),
                                        pairAt(destination(), QStringLiteral("Music"))};
    setPairs(pairs);

    run();

    // Hidden files move too, the older.jpg that was already in the target stays beside the moved
    // items, and no inner Larkfold folder is left.
    const std::map<std::string, std::string> expected{
        {"Music", "/"},  {"Music/song.flac", "S"}, {"Photos", "/"},          {"Photos/.hidden", "H"},
        {"Photos/a.jpg", "A"}, {"Photos/older.jpg", "O"}, {"Photos/Trip", "/"}, {"Photos/Trip/b.jpg", "B"},
    };
    EXPECT_EQ(snapshot(destination()), expected);
    EXPECT_EQ(m_store.pairs(), pairs);
    // Neither setPairs nor the migration has written the config file.
    EXPECT_FALSE(fs::exists(m_store.configFileURL()));

    EXPECT_EQ(m_log.count(QStringLiteral("Detected double-nested path for"), kCategory), 2);
    EXPECT_EQ(m_log.count(QStringLiteral("Moved: <private>"), kCategory), 4);
    EXPECT_EQ(m_log.count(QStringLiteral("Removed empty directory: <private>"), kCategory), 2);
    // The first pair's run leaves the inner folder to the second pair's nested folder.
    EXPECT_EQ(m_log.count(QStringLiteral("Cleaned up empty inner Larkfold directory"), kCategory), 1);
    EXPECT_EQ(m_log.count(QStringLiteral("Migration complete for"), kCategory), 2);
    // No message may contain the temporary root or the plain name "Photos"; the pair appears only
    // as its hashed name in quotes.
    const QString root = QString::fromStdString(m_tree.root().string());
    for (const auto& message : m_log.messages()) {
        EXPECT_FALSE(message.text.contains(root)) << message.text.toStdString();
        EXPECT_FALSE(message.text.contains(QStringLiteral("Photos"))) << message.text.toStdString();
    }
    EXPECT_TRUE(m_log.contains(QStringLiteral("\"%1\"").arg(platform::hashedName(QStringLiteral("Photos")))));

    // A second run finds nothing nested and logs nothing at all, so running the repair at every
    // launch is harmless.
    m_log.clear();
    run();
    EXPECT_EQ(snapshot(destination()), expected);
    EXPECT_TRUE(m_log.messages().empty());
}

TEST_F(NestingMigrationTest, ItemsWhoseNameIsTakenStayAndAreSkippedAgainAtEveryLaunch)
{
    m_tree.write("Drive/Larkfold/Larkfold/Photos/a.jpg", "nested");
    m_tree.write("Drive/Larkfold/Larkfold/Photos/Trip/b.jpg", "nested");
    m_tree.write("Drive/Larkfold/Larkfold/Photos/c.jpg", "C");
    m_tree.write("Drive/Larkfold/Photos/a.jpg", "current");
    m_tree.write("Drive/Larkfold/Photos/Trip/other.jpg", "current");
    setPairs({pairAt(destination(), QStringLiteral("Photos"))});

    run();

    // Trip stays nested even though its file differs from the one in the existing Trip: a taken
    // name keeps the whole item where it is, folders are not merged, so the nested Larkfold and
    // Photos folders survive with a.jpg and Trip.
    const std::map<std::string, std::string> expected{
        {"Larkfold", "/"},
        {"Larkfold/Photos", "/"},
        {"Larkfold/Photos/a.jpg", "nested"},
        {"Larkfold/Photos/Trip", "/"},
        {"Larkfold/Photos/Trip/b.jpg", "nested"},
        {"Photos", "/"},
        {"Photos/a.jpg", "current"},
        {"Photos/c.jpg", "C"},
        {"Photos/Trip", "/"},
        {"Photos/Trip/other.jpg", "current"},
    };
    EXPECT_EQ(snapshot(destination()), expected);

    // Each pass checks the log of the run just made, then reruns: the first launch moves c.jpg,
    // later launches only repeat the same skips.
    for (int launch = 1; launch <= 2; ++launch) {
        SCOPED_TRACE(launch);
        EXPECT_EQ(m_log.count(QStringLiteral("Detected double-nested path for"), kCategory), 1);
        // Two skips: a.jpg and Trip, both of whose names are taken.
        EXPECT_EQ(m_log.count(QStringLiteral("Skipping <private> — already exists at correct location"), kCategory),
                  2);
        EXPECT_EQ(m_log.count(QStringLiteral("Moved:"), kCategory), launch == 1 ? 1 : 0);
        EXPECT_EQ(m_log.count(QStringLiteral("Removed empty directory"), kCategory), 0);
        EXPECT_EQ(m_log.count(QStringLiteral("Cleaned up"), kCategory), 0);
        EXPECT_EQ(m_log.count(QStringLiteral("Migration complete for"), kCategory), 1);
        m_log.clear();
        run();
        EXPECT_EQ(snapshot(destination()), expected);
    }
}

// A name that is not one folder name would have the repair move a whole destination, or the
// other pairs' folders, up or sideways.
TEST_F(NestingMigrationTest, NamesThatAreNotOneFolderNameMoveNothing)
{
    for (const char* name : {"..", "../x", "a/b", ".", ""}) {
        SCOPED_TRACE(std::string("name \"") + name + "\"");
        // The tree holds a target for what each bad name could resolve to: a/b and x inside the
        // nested folder, a and keep.txt in the destination, and x beside it, so any move would
        // change the snapshot.
        TempTree tree{
            {"Drive/Larkfold/Larkfold/Photos/p.jpg", "P"}, {"Drive/Larkfold/Larkfold/a/b/x.jpg", "X"},
            {"Drive/Larkfold/Larkfold/x/y.jpg", "Y"},      {"Drive/Larkfold/a/", ""},
            {"Drive/Larkfold/keep.txt", "K"},              {"Drive/x/", ""},
        };
        const auto before = snapshot(tree.root());
        // Counts accumulate in the capture, so each name starts from an empty log.
        m_log.clear();
        setPairs({pairAt(tree.path("Drive/Larkfold"), QString::fromUtf8(name))});

        run();

        EXPECT_EQ(snapshot(tree.root()), before);
        EXPECT_EQ(m_log.count(QStringLiteral("is not a single folder name"), kCategory), 1);
        // The name is turned away before any nesting check, so no detection line appears either.
        EXPECT_EQ(m_log.count(QStringLiteral("Detected"), kCategory), 0);
    }
}

TEST_F(NestingMigrationTest, AFolderThatIsAnotherPairsBackupFolderStays)
{
    // The second pair backs up into Drive/Larkfold/Larkfold/Photos, which looks nested for the first.
    m_tree.write("Drive/Larkfold/Larkfold/Photos/b.jpg", "B");
    m_tree.write("Drive/Larkfold/Photos/a.jpg", "A");
    setPairs({pairAt(destination(), QStringLiteral("Photos")),
              pairAt(m_tree.path("Drive/Larkfold/Larkfold"), QStringLiteral("Photos"))});
    const auto before = snapshot(m_tree.root());

    run();

    // The second pair's folder stays where it is even though it looks nested for the first pair,
    // and Drive/Larkfold/Photos keeps only a.jpg.
    EXPECT_EQ(snapshot(m_tree.root()), before);
    EXPECT_EQ(m_log.count(QStringLiteral("Moved:"), kCategory), 0);
}

TEST_F(NestingMigrationTest, OnlyADestinationNamedExactlyLarkfoldIsRepaired)
{
    // Each destination holds a Larkfold/Photos that would look nested, but its own name only
    // resembles Larkfold: the match is case-sensitive, keeps trailing spaces, and a differently
    // named parent is not enough.
    for (const char* folder : {"larkfold", "Larkfold ", "Drive"}) {
        SCOPED_TRACE(folder);
        TempTree tree{{std::string(folder) + "/Larkfold/Larkfold/Photos/a.jpg", "A"},
                      {std::string(folder) + "/Larkfold/Photos/", ""}};
        const auto before = snapshot(tree.root());
        setPairs({pairAt(tree.path(folder), QStringLiteral("Photos"))});

        run();

        EXPECT_EQ(snapshot(tree.root()), before);
    }
    // These destinations produce no log line at all, not even a rejection.
    EXPECT_TRUE(m_log.messages().empty());
}

// A link on the backup drive must not carry the repair's moves out of the destination.
TEST_F(NestingMigrationTest, LinksAreNotFollowed)
{
    struct Case {
        const char* link;
        const char* linkTarget;
        bool nestedFolder;
    };
    // Links sit at the nested pair folder, at the inner Larkfold folder, and at the pair folder
    // the moves would go into, which points outside while a real nested folder waits below.
    for (const Case& c : {Case{"Drive/Larkfold/Larkfold/Photos", "../../../Outside", false},
                          Case{"Drive/Larkfold/Larkfold", "../../Outside/Larkfold", false},
                          Case{"Drive/Larkfold/Photos", "../../Outside", true}}) {
        SCOPED_TRACE(c.link);
        TempTree tree{{"Outside/o.jpg", "O"}, {"Outside/Larkfold/Photos/n.jpg", "N"}};
        if (c.nestedFolder)
            tree.write("Drive/Larkfold/Larkfold/Photos/a.jpg", "A");
        tree.symlink(c.link, c.linkTarget);
        const auto before = snapshot(tree.root());
        setPairs({pairAt(tree.path("Drive/Larkfold"), QStringLiteral("Photos"))});

        run();

        // The snapshot lists links by their targets, so a followed, moved or replaced link would
        // show here as well as files appearing in Outside.
        EXPECT_EQ(snapshot(tree.root()), before);
    }
}

TEST_F(NestingMigrationTest, AFailedMoveEndsThatPairOnlyAndKeepsWhatMoved)
{
    m_tree.write("Drive/Larkfold/Larkfold/Photos/a.jpg", "A");
    m_tree.write("Drive/Larkfold/Larkfold/Photos/b.jpg", "B");
    m_tree.write("Other/Larkfold/Larkfold/Music/song.flac", "S");
    setPairs({pairAt(destination(), QStringLiteral("Photos")),
              pairAt(m_tree.path("Other/Larkfold"), QStringLiteral("Music"))});
    platform::FaultInjectingFileSystem faults;
    // The second no-replace rename fails with EIO; one photo has moved by then, so the failure
    // lands on the other.
    faults.failNth(platform::FileOperation::renameNoReplace, 2, EIO);

    run(faults);

    // One of the two photos moved before the failure; the other and its folders stay.
    const auto photos = snapshot(destination());
    // Five entries: the new Photos with one photo, plus the nested Larkfold, its Photos and the
    // photo left in it.
    EXPECT_EQ(photos.size(), 5u);
    EXPECT_EQ(photos.count("Photos"), 1u);
    EXPECT_EQ(photos.count("Larkfold/Photos"), 1u);
    // Which photo moves first depends on directory order, so either split is accepted.
    EXPECT_TRUE((photos.count("Photos/a.jpg") && photos.count("Larkfold/Photos/b.jpg"))
                || (photos.count("Photos/b.jpg") && photos.count("Larkfold/Photos/a.jpg")));
    // The Music pair still runs and is repaired after the Photos pair failed.
    EXPECT_EQ(m_tree.read("Other/Larkfold/Music/song.flac"), "S");

    // The failure line names the pair only by its hash and ends with the system's message for EIO.
    const QString failure = QStringLiteral("Migration failed for \"%1\": %2")
                                .arg(platform::hashedName(QStringLiteral("Photos")),
                                     QString::fromStdString(std::error_code(EIO, std::system_category()).message()));
    EXPECT_EQ(m_log.count(failure, kCategory), 1);
    for (const auto& message : m_log.messages()) {
        if (message.text.startsWith(QStringLiteral("Migration failed"))) {
            EXPECT_EQ(message.type, QtCriticalMsg);
        }
    }
    // Only Music reaches completion; the failed pair logs no completion line.
    EXPECT_EQ(m_log.count(QStringLiteral("Migration complete for"), kCategory), 1);
}

TEST_F(NestingMigrationTest, TheBookmarkedFolderIsRepairedWhenTheBookmarkResolves)
{
    m_tree.write("Stored/Larkfold/Larkfold/Photos/a.jpg", "A");
    m_tree.write("Moved/Larkfold/Larkfold/Photos/a.jpg", "A");
    const auto bookmark = m_bookmarks.create(m_tree.path("Moved/Larkfold"));
    ASSERT_TRUE(bookmark.has_value());
    // The first pass uses a real bookmark to Moved/Larkfold, the second a byte string that is not
    // one; Moved was repaired in the first pass, so it stays repaired in the second.
    for (const QByteArray& data : {*bookmark, QByteArray("not a bookmark")}) {
        const bool resolves = data == *bookmark;
        SCOPED_TRACE(resolves ? "resolves" : "does not resolve");
        BackupPair pair = pairAt(m_tree.path("Stored/Larkfold"), QStringLiteral("Photos"));
        pair.destinationBookmark = data;
        setPairs({pair});

        run();

        // The bookmarked folder first; an unresolvable bookmark falls back to the stored path.
        EXPECT_TRUE(fs::exists(m_tree.path("Moved/Larkfold/Photos/a.jpg")));
        // Stored/Larkfold is repaired only when the bookmark cannot be resolved.
        EXPECT_EQ(fs::exists(m_tree.path("Stored/Larkfold/Photos/a.jpg")), !resolves);
        EXPECT_EQ(m_log.count(QStringLiteral("Could not resolve destination bookmark for \"%1\"")
                                  .arg(platform::hashedName(QStringLiteral("Photos"))),
                              kCategory),
                  resolves ? 0 : 1);
    }
}

} // namespace
