#include "copy/TrashPlan.h"

#include "ScannedRunFixture.h"
#include "TrashOriginsFixture.h"
#include "copy/Archiver.h"
#include "platform/fakes/FaultInjectingFileSystem.h"
#include "store/BackupProfile.h"
#include "support/TempTree.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>

using namespace larkfold;
using namespace larkfold::test;
namespace fs = std::filesystem;

namespace {

class TrashPlanTest : public ::testing::Test {
protected:
    TrashPlanTest() { fs::create_directories(m_destination.path() / "Docs"); }

    fs::path backup() const { return m_destination.path() / "Docs"; }
    fs::path trash() const { return m_destination.path() / ".Larkfold-Trash"; }
    fs::path day() const { return trash() / Archiver::dateFolderName(QDateTime::currentDateTime()); }
    std::unique_ptr<ScannedRun> scanned() { return std::make_unique<ScannedRun>(m_source.root(), backup(), trash()); }

    // Where each entry goes, "stored as → from" when it goes elsewhere than its own path, with
    // what the day's index says of it.
    std::map<std::string, std::string> placesOf(const TrashPlan& plan, const std::vector<fs::path>& entries) const
    {
        std::map<std::string, std::string> places;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto place = plan.place(i, entries[i]);
            if (!place) {
                places[entries[i]] = "stays";
                continue;
            }
            const auto origin = originIn(day(), place->inDay.native(), m_limits);
            // A collision suffix is random: shown as "-*".
            const std::string stored = std::regex_replace(place->inDay.native(), std::regex("-[0-9A-F]{8}"), "-*");
            places[entries[i]] = stored + (origin ? " " + *origin : "");
        }
        return places;
    }

    TempTree m_source;
    TempDir m_destination;
    TrashDayIndex::Limits m_limits;
};

} // namespace

// Each entry goes to its own path in the day, or beside what stands there already; the index
// names every one, under the name it takes, before anything moves.
TEST_F(TrashPlanTest, EachEntryGoesToItsOwnPathOrBesideWhatIsThere)
{
    const std::vector<fs::path> entries{"a.txt", "sub/b.txt", "sub/taken.txt", std::string(kTrashIndexFileName)};
    fs::create_directories(day() / "sub");
    writeFile(day() / "sub/taken.txt", "filed earlier, before there was an index");
    const auto scan = scanned();

    const TrashPlan plan = TrashPlan::make(platform::systemFileSystem(), scan->run, entries);

    ASSERT_TRUE(plan.day());
    EXPECT_FALSE(plan.dayFolderError());
    EXPECT_EQ(plan.dayFolder(), day());
    EXPECT_EQ(placesOf(plan, entries), (std::map<std::string, std::string>{
                                           {"a.txt", "a.txt Docs a.txt"},
                                           {"sub/b.txt", "sub/b.txt Docs sub/b.txt"},
                                           {"sub/taken.txt", "sub/taken-*.txt Docs sub/taken.txt"},
                                           {std::string(kTrashIndexFileName), ".larkfold-trash-index-* Docs .larkfold-trash-index"},
                                       }));
    EXPECT_FALSE(fs::exists(day() / "a.txt")) << "nothing moves yet";
}

// A trash that cannot be made leaves nothing planned: every entry is at its own path, and the
// plan says why.
TEST_F(TrashPlanTest, WithoutADayFolderNothingIsPlanned)
{
    writeFile(trash(), "a file where the trash belongs");
    const auto scan = scanned();

    const TrashPlan plan = TrashPlan::make(platform::systemFileSystem(), scan->run, {"a.txt"});

    EXPECT_FALSE(plan.day());
    ASSERT_TRUE(plan.dayFolderError());
    EXPECT_EQ(plan.place(0, "a.txt")->inDay, "a.txt");
}

// Nothing goes below a folder of the day that a line gives to another backup: it goes beside, with
// whatever else of the run lies below that folder, so the folder's line speaks only for what left
// with it. Below a folder of its own backup's, or of nobody's, an entry goes in.
TEST_F(TrashPlanTest, NothingGoesBelowAFolderAnotherBackupsLineHolds)
{
    fs::create_directories(day());
    writeFile(day() / ".larkfold-trash-index", "larkfold-trash-index 1\nPhotos\tpkg\nDocs\town\nPhotos\ta/b\n"
                                               "Photos\tmine\nDocs\tmine\n");
    const std::vector<fs::path> entries{"pkg/doc.txt", "pkg/sub/deep.txt", "own/x.txt", "a/b/c.txt",
                                        "a/other.txt", "mine/y.txt", ".larkfold-trash-index.2"};
    const auto scan = scanned();

    const TrashPlan plan = TrashPlan::make(platform::systemFileSystem(), scan->run, entries);

    const auto places = placesOf(plan, entries);
    EXPECT_EQ(places, (std::map<std::string, std::string>{
                          {"pkg/doc.txt", "pkg-*/doc.txt Docs pkg/doc.txt"},
                          {"pkg/sub/deep.txt", "pkg-*/sub/deep.txt Docs pkg/sub/deep.txt"},
                          {"own/x.txt", "own/x.txt Docs own/x.txt"},
                          {"a/b/c.txt", "a/b-*/c.txt Docs a/b/c.txt"},
                          {"a/other.txt", "a/other.txt Docs a/other.txt"},
                          {"mine/y.txt", "mine/y.txt Docs mine/y.txt"},
                          {".larkfold-trash-index.2", ".larkfold-trash-index-*.2 Docs .larkfold-trash-index.2"},
                      }));
    EXPECT_EQ(plan.place(0, entries[0])->inDay.parent_path(), plan.place(1, entries[1])->inDay.parent_path().parent_path())
        << "one folder beside for the run";
}

// An entry whose line could not be written has no place: it stays in the backup.
TEST_F(TrashPlanTest, AnEntryWhoseLineIsNotWrittenHasNoPlace)
{
    const std::vector<fs::path> entries{"a.txt", "b.txt", "c.txt"};
    const auto scan = scanned();
    platform::FaultInjectingFileSystem fileSystem;
    fileSystem.failNth(platform::FileOperation::write, 2, ENOSPC);
    m_limits = {2};

    const TrashPlan plan = TrashPlan::make(fileSystem, scan->run, entries, {}, m_limits);

    EXPECT_EQ(plan.recordError(), std::errc::no_space_on_device);
    EXPECT_EQ(placesOf(plan, entries), (std::map<std::string, std::string>{
                                           {"a.txt", "a.txt Docs a.txt"},
                                           {"b.txt", "b.txt Docs b.txt"},
                                           {"c.txt", "stays"},
                                       }));
}
