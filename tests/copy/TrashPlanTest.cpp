#include "copy/TrashPlan.h"

#include "ScannedRunFixture.h"
#include "copy/Archiver.h"
#include "copy/TemporaryNames.h"
#include "store/BackupProfile.h"
#include "support/TempTree.h"

#include <gtest/gtest.h>

#include <map>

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
        auto& fileSystem = platform::systemFileSystem();
        const TrashIndex index = TrashIndex::read(fileSystem, *plan.day());
        std::map<std::string, std::string> places;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const TrashIndex::Filed place = plan.place(i, entries[i]);
            const auto origin = index.originOf(place.inDay.native());
            std::string stored = place.inDay.native();
            if (place.inDay != entries[i])
                stored = isCollisionNameOf(place.inDay.filename().native(), entries[i].filename().native())
                           ? "beside" : stored;
            places[entries[i]] = stored + (origin ? " " + std::string(origin->backupFolder) + ":" + origin->pathInBackup : "");
        }
        return places;
    }

    TempTree m_source;
    TempDir m_destination;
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
                                           {"a.txt", "a.txt Docs:a.txt"},
                                           {"sub/b.txt", "sub/b.txt Docs:sub/b.txt"},
                                           {"sub/taken.txt", "beside Docs:sub/taken.txt"},
                                           {std::string(kTrashIndexFileName), "beside Docs:.larkfold-trash-index"},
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
    EXPECT_EQ(plan.place(0, "a.txt").inDay, "a.txt");
}
