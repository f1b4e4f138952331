// A user's story with the application delegate in this process: files deleted from two backups
// that share one drive, restored from the restore window's list of the backup trash. A process
// of its own, as the delegate's quitting ends backup runs for the rest of the process.

#include "DelegateFixture.h"
#include "app/AppDelegate.h"
#include "engine/BackupEngine.h"
#include "platform/fakes/FakeVolumeInfo.h"
#include "shell/AppNotifications.h"
#include "shell/StatusManager.h"
#include "status/RestoreFileFilter.h"
#include "status/RestoreFileListModel.h"
#include "status/RestoreView.h"
#include "store/ConfigStore.h"
#include "support/EventLoop.h"
#include "support/PairRecord.h"
#include "support/Screenshot.h"
#include "support/TempTree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace larkfold;
using namespace larkfold::test;
namespace fs = std::filesystem;
using Kind = AppDelegate::WindowKind;
using Paths = std::vector<std::string>;

namespace {

const int kWaitMs = timeLimit(60'000);

RestoreView* openRestore(AppDelegate& app, const QUuid& pairId)
{
    if (QWidget* open = app.controller(Kind::restore).window())
        open->close();
    AppNotifications::instance().postShowRestore(pairId);
    RestoreView* view = nullptr;
    spinUntil([&] {
        QWidget* window = app.controller(Kind::restore).window();
        view = window ? window->findChild<RestoreView*>() : nullptr;
        return view && view->model().pair().id == pairId;
    });
    EXPECT_NE(view, nullptr);
    if (view) {
        EXPECT_TRUE(spinUntil([&] { return !view->model().isLoading() && !view->model().isTrashLoading(); }, kWaitMs));
    }
    return view;
}

Paths deletedPaths(const RestoreViewModel& model)
{
    Paths paths;
    for (int row = 0; row < model.trashFiles()->rowCount(); ++row)
        paths.push_back(model.trashFiles()->relativePath(row));
    std::sort(paths.begin(), paths.end());
    return paths;
}

void tickOnly(RestoreViewModel& model, const Paths& paths)
{
    model.setCurrentList(RestoreList::trash);
    model.setSearchText({});
    model.setAllFilteredSelected(false);
    std::vector<int> rows;
    for (int row = 0; row < model.trashFiles()->rowCount(); ++row) {
        if (std::find(paths.begin(), paths.end(), model.trashFiles()->relativePath(row)) != paths.end())
            rows.push_back(row);
    }
    model.trashFiles()->setSelected(rows, true);
    ASSERT_EQ(model.selectedCount(), int(paths.size()));
}

// When the pair's last run ended its copying and archival; none before its first. Whatever a run
// set aside is in the trash, with its index, by then.
std::optional<QDateTime> lastRunOf(const AppDelegate& app, const QUuid& pairId)
{
    for (const BackupPair& pair : app.configStore()->pairs()) {
        if (pair.id == pairId)
            return pair.lastBackupAt;
    }
    return std::nullopt;
}

// Whether the pair's engine is between runs, its last one wholly done.
bool isResting(const AppDelegate& app, const QUuid& pairId)
{
    const BackupEngine* engine = app.statusManager()->engine(pairId);
    return engine && (engine->status().is<BackupStatus::Completed>() || engine->status().is<BackupStatus::Idle>());
}

void waitForRestore(const RestoreViewModel& model)
{
    ASSERT_TRUE(spinUntil([&] { return !model.restoreInProgress() && model.restoreMessage().has_value(); }, kWaitMs));
}

// Two backups on one drive share its trash. Each restore window lists the files its own backup
// set aside and restores them into its own folder; a restore copies, so the trash keeps them; and
// a program marked set-user-ID on the drive comes back without the bit.
TEST(AppDelegate, DeletedFilesOfTwoBackupsOnOneDriveComeBackEachToItsOwnFolder)
{
    TempDir support;
    TempTree tree{{"docs/Letters/letter-5.txt", "dear landlord"}, {"docs/sub/f", "1"}, {"docs/tool", "#!/bin/sh\n"},
                  {"docs/kept.txt", "kept"},   {"pics/notes.txt", "notes"},  {"pics/sub/f", "2"},
                  {"pics/kept.jpg", "kept"},   {"dest/", ""},                {"Restored/", ""}};
    ASSERT_EQ(::chmod(tree.path("docs/tool").c_str(), 04755), 0);
    const BackupPair documents = pairRecord(QStringLiteral("Documents"), tree.path("docs"), tree.path("dest"));
    const BackupPair pictures = pairRecord(QStringLiteral("Pictures"), tree.path("pics"), tree.path("dest"));
    {
        ConfigStore seed(support.path());
        seed.addPair(documents);
        seed.addPair(pictures);
    }
    // One volume, with room, holds both the sources and the destination.
    Delegate d(support.path(), true, [](AppDelegate::Environment& environment) {
        static_cast<platform::FakeVolumeInfo*>(environment.coordinator.engine.volumes)
            ->setVolume({"/", platform::VolumeSpace{64'000'000'000, 12'000'000'000}, 1, false});
    });
    AppDelegate& app = *d.app;
    // Waited for by the runs, not by the files: a file is in place before its run has ended.
    ASSERT_TRUE(spinUntil([&] {
        return lastRunOf(app, documents.id) && lastRunOf(app, pictures.id) && isResting(app, documents.id)
            && isResting(app, pictures.id);
    }, kWaitMs)) << "the first backups";
    EXPECT_EQ(countFiles(tree.path("dest/Larkfold/Documents")), 4);
    EXPECT_EQ(countFiles(tree.path("dest/Larkfold/Pictures")), 3);
    const auto firstOfDocuments = lastRunOf(app, documents.id);
    const auto firstOfPictures = lastRunOf(app, pictures.id);

    for (const char* gone : {"docs/Letters/letter-5.txt", "docs/sub/f", "docs/tool", "pics/notes.txt", "pics/sub/f"})
        fs::remove(tree.path(gone));
    const fs::path trash = tree.path("dest/.Larkfold-Trash");
    ASSERT_TRUE(spinUntil([&] {
        return lastRunOf(app, documents.id) != firstOfDocuments && lastRunOf(app, pictures.id) != firstOfPictures;
    }, kWaitMs)) << "the runs that set them aside";
    EXPECT_EQ(countFiles(trash), 5);

    RestoreView* view = openRestore(app, documents.id);
    ASSERT_NE(view, nullptr);
    RestoreViewModel& model = view->model();
    EXPECT_EQ(deletedPaths(model), (Paths{"Letters/letter-5.txt", "sub/f", "tool"})) << "Pictures' are not Documents'";
    EXPECT_TRUE(model.trashNoteText().endsWith(
        QStringLiteral("Pictures backs up to the same place; its deleted files are listed in its own restore window.")));

    // "Restore to…" a folder of the user's: the trash keeps its copy.
    tickOnly(model, {"Letters/letter-5.txt"});
    model.restoreSelected(tree.path("Restored"));
    waitForRestore(model);
    EXPECT_EQ(model.restoreMessage(), QStringLiteral("1 file restored successfully."));
    EXPECT_EQ(readFile(tree.path("Restored/Letters/letter-5.txt")), "dear landlord");
    fs::remove_all(tree.path("Restored"));
    std::vector<fs::path> kept;
    for (const auto& entry : fs::recursive_directory_iterator(trash)) {
        if (entry.path().filename() == "letter-5.txt")
            kept.push_back(entry.path());
    }
    ASSERT_EQ(kept.size(), 1u) << "still in the backup trash";
    EXPECT_EQ(readFile(kept.front()), "dear landlord");
    EXPECT_EQ(deletedPaths(model), (Paths{"Letters/letter-5.txt", "sub/f", "tool"}));

    // Restored to their place: Documents' own "sub/f", and the program without its set-user-ID bit.
    tickOnly(model, {"sub/f", "tool"});
    model.setCurrentList(RestoreList::trash);
    saveScreenshot(*app.controller(Kind::restore).window(), QStringLiteral("app-restore-deleted-files"));
    model.restoreToOriginal();
    waitForRestore(model);
    EXPECT_EQ(model.restoreMessage(), QStringLiteral("2 files restored successfully."));
    EXPECT_EQ(readFile(tree.path("docs/sub/f")), "1");
    struct stat tool{};
    ASSERT_EQ(::stat(tree.path("docs/tool").c_str(), &tool), 0);
    EXPECT_EQ(tool.st_mode & 07777, 0755u);
    EXPECT_EQ(tool.st_uid, ::geteuid()) << "owned by the one who restored it";

    view = openRestore(app, pictures.id);
    ASSERT_NE(view, nullptr);
    RestoreViewModel& theirs = view->model();
    EXPECT_EQ(deletedPaths(theirs), (Paths{"notes.txt", "sub/f"}));
    tickOnly(theirs, {"sub/f"});
    theirs.restoreToOriginal();
    waitForRestore(theirs);
    EXPECT_EQ(theirs.restoreMessage(), QStringLiteral("1 file restored successfully."));
    EXPECT_EQ(readFile(tree.path("pics/sub/f")), "2");
    EXPECT_EQ(readFile(tree.path("docs/sub/f")), "1") << "the other pair's file is left as it is";
    EXPECT_FALSE(fs::exists(tree.path("docs/notes.txt")));
}

} // namespace
