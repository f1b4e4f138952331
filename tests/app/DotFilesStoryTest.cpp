// A Linux user's story with the application delegate in this process: the dot-files of a project
// (".gitignore", a Ruby project's ".bundle/", and files of the user's own whose names begin as
// Larkfold's do) are backed up like any file, listed in the restore window with Show Hidden Files,
// and come back from its Deleted tab once they were deleted. A
// process of its own, as the delegate's quitting ends backup runs for the rest of the process.

#include "DelegateFixture.h"
#include "app/AppDelegate.h"
#include "platform/fakes/FakeVolumeInfo.h"
#include "shell/AppNotifications.h"
#include "status/RestoreFileFilter.h"
#include "status/RestoreFileListModel.h"
#include "status/RestoreView.h"
#include "store/ConfigStore.h"
#include "support/EventLoop.h"
#include "support/PairRecord.h"
#include "support/Screenshot.h"
#include "support/TempTree.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace larkfold;
using namespace larkfold::test;
namespace fs = std::filesystem;
using Kind = AppDelegate::WindowKind;
using Paths = std::vector<std::string>;

namespace {

const int kWaitMs = timeLimit(60'000);

Paths shownPaths(const RestoreViewModel& model)
{
    Paths paths;
    const auto* rows = model.currentFilteredFiles();
    for (int row = 0; row < rows->rowCount(); ++row)
        paths.push_back(rows->index(row, 0).data(RestoreFileListModel::PathRole).toString().toStdString());
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(AppDelegate, DotFilesComeBackWithShowHiddenFiles)
{
    TempDir support;
    TempTree tree{{"code/app/main.c", "int main() {}\n"}, {"code/app/.gitignore", "build/\n"},
                  {"code/web/index.html", "<html>"},      {"dest/", ""}};
    Paths bundle{"web/.bundle/config"};
    for (int gem = 0; gem < 12; ++gem)
        bundle.push_back("web/.bundle/gems/gem-" + std::to_string(gem) + ".rb");
    // Named like Larkfold's files, but none of them: the user's.
    for (const char* file : {"app/.larkfold-notes.txt", ".larkfold-config/settings.ini", ".larkfold-trash-index"})
        bundle.push_back(file);
    for (const std::string& file : bundle)
        tree.write("code/" + file, file);
    // Enough else that deleting the dot-files is not the mass deletion the backups hold back.
    Paths plain{"app/main.c", "web/index.html"};
    for (int note = 0; note < 20; ++note)
        plain.push_back(tree.write("code/notes/note-" + std::to_string(note) + ".txt", "note")
                            .lexically_relative(tree.path("code"))
                            .native());
    std::sort(plain.begin(), plain.end());
    const BackupPair code = pairRecord(QStringLiteral("Code"), tree.path("code"), tree.path("dest"));
    {
        ConfigStore seed(support.path());
        seed.addPair(code);
    }
    Delegate d(support.path(), true, [](AppDelegate::Environment& environment) {
        static_cast<platform::FakeVolumeInfo*>(environment.coordinator.engine.volumes)
            ->setVolume({"/", platform::VolumeSpace{64'000'000'000, 12'000'000'000}, 1, false});
    });
    AppDelegate& app = *d.app;
    Paths deleted = bundle;
    deleted.push_back("app/.gitignore");
    std::sort(deleted.begin(), deleted.end());
    const auto allIn = [&](const fs::path& folder) {
        return std::all_of(deleted.begin(), deleted.end(), [&](const std::string& file) { return fs::exists(folder / file); });
    };
    // Listed once the first backup is over: a listing made while files are renamed into the
    // folder may miss some, until the window lists again after the run.
    const fs::path backup = tree.path("dest/Larkfold/Code");
    ASSERT_TRUE(spinUntil([&] {
        return allIn(backup) && !fs::exists(backup / ".larkfold-checkpoint.json")
            && std::all_of(plain.begin(), plain.end(), [&](const std::string& file) { return fs::exists(backup / file); });
    }, kWaitMs)) << "the first backup, dot-files and all";

    AppNotifications::instance().postShowRestore(code.id);
    RestoreView* view = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        QWidget* window = app.controller(Kind::restore).window();
        view = window ? window->findChild<RestoreView*>() : nullptr;
        return view && !view->model().isLoading() && !view->model().isTrashLoading();
    }, kWaitMs));
    RestoreViewModel& model = view->model();
    EXPECT_EQ(shownPaths(model), plain);
    auto* search = view->findChild<QLineEdit*>(QStringLiteral("filterField"));
    QTest::keyClicks(search, QStringLiteral("gitignore"));
    EXPECT_EQ(shownPaths(model), Paths{});
    QTest::keyClick(search, Qt::Key_H, Qt::ControlModifier);
    EXPECT_EQ(shownPaths(model), Paths{"app/.gitignore"}) << "found once hidden files are shown";
    search->clear();
    EXPECT_EQ(model.listTitle(RestoreList::backup), QStringLiteral("In Backup (39)"));
    view->findChild<QCheckBox*>(QStringLiteral("showHidden"))->click();
    EXPECT_FALSE(model.showHiddenFiles());

    for (const std::string& file : deleted)
        fs::remove(tree.path("code/" + file));
    ASSERT_TRUE(spinUntil([&] {
        std::error_code error;
        for (fs::directory_iterator day(tree.path("dest/.Larkfold-Trash"), error), end; !error && day != end;
             day.increment(error)) {
            // The user's ".larkfold-trash-index" lies beside the day's own, under another name.
            if (std::all_of(deleted.begin(), deleted.end(), [&](const std::string& file) {
                    return fs::exists(day->path() / file) || file == ".larkfold-trash-index";
                }) && !fs::exists(backup / ".larkfold-trash-index"))
                return true;
        }
        return false;
    }, kWaitMs)) << "the run that sets them aside";
    ASSERT_TRUE(spinUntil([&] { return model.trashFiles()->rowCount() == 17 && !model.isTrashLoading(); }, kWaitMs));

    model.setCurrentList(RestoreList::trash);
    EXPECT_EQ(shownPaths(model), Paths{}) << "all of them hidden";
    EXPECT_EQ(model.emptyTitle(), QStringLiteral("Only hidden files here."));
    QTest::keyClick(search, Qt::Key_H, Qt::ControlModifier);
    EXPECT_EQ(shownPaths(model), deleted);
    model.setAllFilteredSelected(true);
    saveScreenshot(*app.controller(Kind::restore).window(), QStringLiteral("app-restore-hidden-deleted-files"));
    model.restoreToOriginal();
    ASSERT_TRUE(spinUntil([&] { return !model.restoreInProgress() && model.restoreMessage().has_value(); }, kWaitMs));
    EXPECT_EQ(model.restoreMessage(), QStringLiteral("17 files restored successfully."));
    EXPECT_EQ(readFile(tree.path("code/app/.gitignore")), "build/\n");
    for (const std::string& file : bundle)
        EXPECT_EQ(readFile(tree.path("code/" + file)), file);
}

} // namespace
