/*
 * Tests PromoteViewModel, which moves through the choose, review, filing and finished steps as a
 * project folder is picked, named, given a year and an archive folder, and then filed on a worker.
 * Each test gets a fresh temporary tree holding an empty Archive folder and a model wired to the
 * system file system, mount source and Trash. Tests call choose(), setArchiveRoot() and setName()
 * before file(), then spin the event loop until the step reaches finished and check the outcome
 * and the files on disk. The tests also cover reset(), deleting a model mid-filing, and
 * yearFromText().
 */
#include "filing/FilingFixture.h"
#include "filing/PromoteViewModel.h"
#include "platform/Bookmark.h"
#include "platform/MountSource.h"
#include "platform/Trash.h"
#include "platform/fakes/FaultInjectingFileSystem.h"
#include "support/EventLoop.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace larkfold;
using larkfold::test::TempTree;
using Step = PromoteViewModel::Step;
namespace fs = std::filesystem;

using test::kFilingTimeoutMs;
using test::kToday;

namespace {

// Members are built in declaration order, so applications and bookmarks exist before model takes a
// pointer to the one and the other as an argument; keep model last.
class PromoteViewModelTest : public ::testing::Test {
protected:
    PromoteViewModelTest()
        : bookmarks(platform::systemMountSource())
        , model(kToday, ProjectFiler(platform::systemFileSystem(), platform::systemMountSource(), &applications),
                platform::systemTrash(), bookmarks)
    {
        // Made up front so any test can pass tree.path("Archive") as an archive root that already
        // exists.
        tree.mkdir("Archive");
    }

    // Returns false if the step is not finished within kFilingTimeoutMs, so callers ASSERT on it
    // before reading the outcome.
    bool waitUntilFinished() { return test::spinUntil([&] { return model.step() == Step::finished; }, kFilingTimeoutMs); }

    TempTree tree;
    test::NoApplications applications;
    platform::Bookmarks bookmarks;
    PromoteViewModel model;
};

} // namespace

// A fresh model has nothing chosen, and its year comes from kToday, which these tests expect to be
// 2026.
TEST_F(PromoteViewModelTest, StartsOnTheChooseStep)
{
    EXPECT_EQ(model.step(), Step::choose);
    EXPECT_EQ(model.year(), 2026);
    EXPECT_TRUE(model.name().isEmpty());
    EXPECT_FALSE(model.project() || model.inspection() || model.rebuildable() || model.outcome() || model.archiveRoot());
    EXPECT_FALSE(model.canFile());
    EXPECT_TRUE(model.destinationPath().isEmpty());
}

TEST_F(PromoteViewModelTest, ChoosingAProjectProposesItsNameAndYear)
{
    // The folder name has two spaces. Inspection keeps it as is, while the proposed name collapses
    // the run ("Spot FW24"), and "FW24" gives the year 2024.
    const fs::path spot = test::makeProject(tree, "Spot  FW24");
    tree.write("Spot  FW24/2 Project Files/Render Files/r.bin", "r");
    QSignalSpy steps(&model, &PromoteViewModel::stepChanged);

    // Set before choose() to show that choosing a project turns the option back off (checked
    // below).
    model.setRemoveRebuildable(true);
    model.choose(spot);
    EXPECT_EQ(model.step(), Step::review);
    // choose() moves straight to review and emits stepChanged exactly once.
    EXPECT_EQ(steps.count(), 1);
    EXPECT_EQ(model.project(), spot);
    ASSERT_TRUE(model.inspection().has_value());
    EXPECT_EQ(model.inspection()->name, "Spot  FW24");
    EXPECT_EQ(model.name(), "Spot FW24");
    EXPECT_EQ(model.year(), 2024);
    ASSERT_TRUE(model.rebuildable().has_value());
    EXPECT_EQ(model.rebuildable()->items.size(), 1u);
    EXPECT_FALSE(model.removeRebuildable());

    // A second choice replaces the first one's findings: with no year in "Spot" the year falls
    // back to 2026, and its cache list is empty.
    model.choose(test::makeProject(tree, "Spot"));
    EXPECT_EQ(model.year(), 2026);
    EXPECT_TRUE(model.rebuildable()->items.empty());
}

// An Ardour session is slimmed of its peaks, a Kdenlive project of its proxies: the project files
// say which editor's caches to look for.
TEST_F(PromoteViewModelTest, TheProjectsEditorDecidesWhichCachesItOffers)
{
    const fs::path song = test::makeProject(tree, "Song");
    tree.write("Song/2 Project Files/Song.ardour", "<Session/>");
    tree.write("Song/2 Project Files/peaks/take.peak", "p");
    // A proxy folder in a music project is the user's own, so it must not be offered as
    // rebuildable.
    tree.write("Song/2 Project Files/proxy/a.mp4", "a user's own folder in a music project");
    model.choose(song);
    EXPECT_EQ(model.inspection()->editorKind, BackupProfile::music);
    ASSERT_EQ(model.rebuildable()->items.size(), 1u);
    EXPECT_EQ(model.rebuildable()->items.front().name, "peaks");

    // The same two folders under a Kdenlive project: now only proxy is offered.
    const fs::path film = test::makeProject(tree, "Film");
    tree.write("Film/2 Project Files/Film.kdenlive", "<mlt/>");
    tree.write("Film/2 Project Files/peaks/take.peak", "p");
    tree.write("Film/2 Project Files/proxy/a.mp4", "a");
    model.choose(film);
    ASSERT_EQ(model.rebuildable()->items.size(), 1u);
    EXPECT_EQ(model.rebuildable()->items.front().name, "proxy");
}

TEST_F(PromoteViewModelTest, CanFileWithAProjectAnArchiveAndAUsableName)
{
    EXPECT_FALSE(model.canFile());
    model.choose(test::makeProject(tree, "Spot"));
    EXPECT_FALSE(model.canFile()); // no archive folder yet
    model.setArchiveRoot(tree.path("Archive"));
    // A trailing space is accepted. Names that are only white space, a dot name, or a name holding
    // a slash are refused.
    const std::pair<const char*, bool> names[] = {
        {"Spot", true}, {"Spot ", true}, {"   ", false}, {"\t", false}, {".", false}, {"..", false}, {"a/b", false}};
    for (const auto& [name, canFile] : names) {
        SCOPED_TRACE(name);
        model.setName(name);
        EXPECT_EQ(model.canFile(), canFile);
    }
    model.setName("Spot ");
    model.setYear(2019);
    // destinationPath keeps the name as typed, trailing space and all, under the archive root and
    // year folder.
    EXPECT_EQ(model.destinationPath(), QString::fromStdString(tree.path("Archive").native()) + "/2019/Spot ");
}

TEST_F(PromoteViewModelTest, FilesOnAWorkerAndFinishesWithTheOutcome)
{
    const fs::path spot = test::makeProject(tree, "Spot");
    // Twenty takes give the copy more than one file to report on; the test expects at least two
    // progress values.
    for (int i = 0; i < 20; ++i)
        tree.write("Spot/3 Media/take " + std::to_string(i) + ".mov", std::string(100, 't'));
    model.choose(spot);
    model.setArchiveRoot(tree.path("Archive"));
    model.setName("Spot "); // filed without the trailing space
    std::vector<double> fractions;
    QStringList labels;
    QObject::connect(&model, &PromoteViewModel::progressChanged, [&] { fractions.push_back(model.progress()); });
    QObject::connect(&model, &PromoteViewModel::progressLabelChanged, [&] { labels << model.progressLabel(); });
    QSignalSpy outcomes(&model, &PromoteViewModel::outcomeChanged);

    model.file();
    // file() switches to the filing step and zero progress at once, before the worker reports
    // anything.
    EXPECT_EQ(model.step(), Step::filing);
    EXPECT_EQ(model.progress(), 0.0);
    ASSERT_TRUE(waitUntilFinished());

    EXPECT_EQ(outcomes.count(), 1);
    ASSERT_TRUE(model.outcome().has_value());
    EXPECT_TRUE(model.outcome()->isFiled()) << model.outcome()->summary().toStdString();
    // The plan trims the name, so "Spot " is filed as Archive/2026/Spot.
    EXPECT_EQ(model.outcome()->plan.destination, tree.path("Archive/2026/Spot"));
    EXPECT_EQ(model.outcome()->plan.name, "Spot");
    EXPECT_EQ(model.progress(), 1.0);
    EXPECT_TRUE(fs::exists(tree.path("Archive/2026/Spot/6 Finals/final.mp4")));
    ASSERT_GE(fractions.size(), 2u);
    for (const double fraction : fractions) {
        EXPECT_GE(fraction, 0.0);
        EXPECT_LE(fraction, 1.0);
    }
    EXPECT_FALSE(labels.isEmpty());
    // The last progress label stays after the filing has finished.
    EXPECT_EQ(model.progressLabel(), labels.last()); // kept after the end
}

// The cache sits under Edit. Only Render Files goes to the Trash, its parent stays, and the
// archive copy lacks it, so the tidy-up runs before the copy.
TEST_F(PromoteViewModelTest, TidyingUpTrashesTheCachesBeforeTheCopy)
{
    const fs::path spot = test::makeProject(tree, "Spot");
    tree.write("Spot/2 Project Files/Edit/Render Files/r.bin", std::string(1000, 'r'));
    model.choose(spot);
    model.setArchiveRoot(tree.path("Archive"));
    model.setRemoveRebuildable(true);

    model.file();
    // With removeRebuildable set, file() shows the tidy-up label at once.
    EXPECT_EQ(model.progressLabel(), "Tidying up files your apps can rebuild…");
    ASSERT_TRUE(waitUntilFinished());
    EXPECT_TRUE(model.outcome()->isFiled()) << model.outcome()->summary().toStdString();
    EXPECT_FALSE(tree.exists("Spot/2 Project Files/Edit/Render Files"));
    EXPECT_TRUE(tree.exists("Spot/2 Project Files/Edit"));
    EXPECT_FALSE(tree.exists("Archive/2026/Spot/2 Project Files/Edit/Render Files"));

    // Nothing found: the label is still the tidy-up text until the first report.
    model.reset();
    // reset() keeps the archive root, so this second filing needs no setArchiveRoot().
    model.choose(test::makeProject(tree, "Plain"));
    model.setRemoveRebuildable(true);
    model.file();
    EXPECT_EQ(model.progressLabel(), "Tidying up files your apps can rebuild…");
    ASSERT_TRUE(waitUntilFinished());
    EXPECT_TRUE(model.outcome()->isFiled());
}

TEST_F(PromoteViewModelTest, AFilingThatIsRefusedTrashesNothing)
{
    const fs::path spot = test::makeProject(tree, "Spot");
    tree.write("Spot/2 Project Files/Render Files/r.bin", "r");
    // An existing Archive/2026/Spot makes the destination taken, so the filing is refused.
    tree.write("Archive/2026/Spot/cut.mov", "filed before");
    model.choose(spot);
    model.setArchiveRoot(tree.path("Archive"));
    model.setRemoveRebuildable(true);
    model.file();
    ASSERT_TRUE(waitUntilFinished());
    EXPECT_TRUE(model.outcome()->summary().startsWith("There's already something filed as \"Spot\" in 2026."));
    // The refused filing left the cache in place; the tidy-up never ran.
    EXPECT_TRUE(tree.exists("Spot/2 Project Files/Render Files/r.bin"));

    // An archive inside the project.
    model.reset();
    model.choose(spot);
    // An archive root inside the project is refused as well, and nothing is written into it.
    model.setArchiveRoot(tree.mkdir("Spot/5 Drafts/Archive"));
    model.setRemoveRebuildable(true);
    model.file();
    ASSERT_TRUE(waitUntilFinished());
    EXPECT_TRUE(model.outcome()->summary().startsWith("The archive folder and \"Spot\" lie inside one another"));
    EXPECT_TRUE(tree.exists("Spot/2 Project Files/Render Files/r.bin"));
    EXPECT_TRUE(test::namesIn(tree.path("Spot/5 Drafts/Archive")).empty());
}

// An archive where the year folder cannot be made (a read-only drive): filing stops before the
// caches go to the Trash, so nothing of the project is lost.
TEST_F(PromoteViewModelTest, CachesStayWhenTheArchiveFoldersCannotBeMade)
{
    // Its own model, because the fixture's model uses the real file system. Every createDirectory
    // fails with EROFS.
    platform::FaultInjectingFileSystem files;
    files.failAlways(platform::FileOperation::createDirectory, EROFS);
    PromoteViewModel readOnly(kToday, ProjectFiler(files, platform::systemMountSource(), &applications),
                              platform::systemTrash(), bookmarks);
    const fs::path spot = test::makeProject(tree, "Spot");
    tree.write("Spot/2 Project Files/Render Files/r.bin", "r");
    readOnly.choose(spot);
    readOnly.setArchiveRoot(tree.path("Archive"));
    readOnly.setRemoveRebuildable(true);
    readOnly.file();
    ASSERT_TRUE(test::spinUntil([&] { return readOnly.step() == Step::finished; }, kFilingTimeoutMs));
    // The summary carries the system's message for EROFS.
    EXPECT_EQ(readOnly.outcome()->summary(), "Couldn't create the folder for 2026: Read-only file system.");
    EXPECT_TRUE(tree.exists("Spot/2 Project Files/Render Files/r.bin"));
    // The year folder was never made, so the archive stays empty.
    EXPECT_TRUE(test::namesIn(tree.path("Archive")).empty());
}

TEST_F(PromoteViewModelTest, OneFilingAtATime)
{
    const fs::path spot = test::makeProject(tree, "Spot");
    model.choose(spot);
    model.setArchiveRoot(tree.path("Archive"));
    QSignalSpy outcomes(&model, &PromoteViewModel::outcomeChanged);

    model.file();
    // While it runs, nothing starts another filing or leaves the filing step.
    model.file();
    model.reset();
    model.choose(test::makeProject(tree, "Other"));
    EXPECT_EQ(model.step(), Step::filing);
    EXPECT_EQ(model.project(), spot);
    ASSERT_TRUE(waitUntilFinished());
    // The outcome is the last report a filing sends: any other it sent is queued before it.
    QCoreApplication::processEvents();
    EXPECT_EQ(outcomes.count(), 1);
    EXPECT_TRUE(model.outcome()->isFiled());
    // Only Spot reached the archive; "Other" was never filed.
    EXPECT_EQ(test::namesIn(tree.path("Archive/2026")), std::vector<std::string>{"Spot"});
}

TEST_F(PromoteViewModelTest, ResetKeepsTheArchiveFolder)
{
    model.choose(test::makeProject(tree, "Spot FW24"));
    model.setArchiveRoot(tree.path("Archive"));
    model.file();
    ASSERT_TRUE(waitUntilFinished());

    // A second project keeps the last outcome until the next filing or a reset.
    model.choose(test::makeProject(tree, "Next"));
    EXPECT_EQ(model.step(), Step::review);
    EXPECT_TRUE(model.outcome().has_value());

    model.reset();
    EXPECT_EQ(model.step(), Step::choose);
    EXPECT_FALSE(model.project() || model.inspection() || model.rebuildable() || model.outcome());
    EXPECT_TRUE(model.name().isEmpty());
    EXPECT_EQ(model.year(), 2026);
    EXPECT_EQ(model.progress(), 0.0);
    EXPECT_TRUE(model.progressLabel().isEmpty());
    // The archive root alone survives reset().
    EXPECT_EQ(model.archiveRoot(), tree.path("Archive"));

    // "Next" already exists. The kept archive root plus the proposed name are enough to file
    // without setting anything else.
    model.choose(tree.path("Next"));
    EXPECT_TRUE(model.canFile());
}

TEST_F(PromoteViewModelTest, AModelGoneBeforeItsFilingEndsReceivesNothing)
{
    const fs::path spot = test::makeProject(tree, "Spot");
    // On the heap so it can be deleted while its worker is still running.
    auto* doomed = new PromoteViewModel(
        kToday, ProjectFiler(platform::systemFileSystem(), platform::systemMountSource(), &applications),
        platform::systemTrash(), bookmarks);
    doomed->choose(spot);
    doomed->setArchiveRoot(tree.path("Archive"));
    doomed->file();
    delete doomed; // stops the copy between files and waits for it
    QCoreApplication::processEvents(); // the reports already queued find no model
    // The source project is still in place: filing copies, it does not move.
    EXPECT_TRUE(tree.exists("Spot/6 Finals/final.mp4"));
}

// yearFromText accepts whole numbers from 1990 to 2100 inclusive and trims surrounding spaces.
// Decimals, group separators, empty text and words give nullopt.
TEST(PromoteViewModelYear, TypedYearsFrom1990To2100)
{
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"2024", 2024}, {"1990", 1990}, {"2100", 2100}, {" 2031 ", 2031}, {"1989", std::nullopt},
        {"2101", std::nullopt}, {"20.5", std::nullopt}, {"2,024", std::nullopt}, {"", std::nullopt}, {"next", std::nullopt}};
    for (const auto& [text, year] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(PromoteViewModel::yearFromText(text), year);
    }
}
