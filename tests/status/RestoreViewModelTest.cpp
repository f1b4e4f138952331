/*
 * Drives RestoreViewModel through the restore window's behaviour on a real temporary tree. It
 * covers loading the backup and trash lists, filtering, ticking and counting rows, showing hidden
 * files, and restoring into the original source or a chosen folder. Each test lays out files with
 * the fixture's backUp and deleted helpers, builds a model, calls loadFiles and waits for both
 * scans. It then acts as the window would and checks rows, texts and files on disk. Scans and
 * restores run as utility tasks, so results are read only after waiting or spinning the event
 * loop.
 */
#include "status/RestoreViewModel.h"

#include "engine/BackupEngine.h"
#include "platform/Bookmark.h"
#include "platform/fakes/FaultInjectingFileSystem.h"
#include "platform/MountSource.h"
#include "platform/UtilityTask.h"
#include "restore/RestoreScan.h"
#include "status/RestoreFileFilter.h"
#include "status/RestoreFileListModel.h"
#include "status/RestoreFixture.h"
#include "support/DeepTree.h"
#include "support/EventLoop.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <latch>
#include <sys/stat.h>

using namespace larkfold;
using larkfold::test::RestoreFixture;
using larkfold::test::spinUntil;
using larkfold::test::timeLimit;
namespace fs = std::filesystem;

namespace {

using Paths = std::vector<std::string>;

// Adds a model factory and helpers that act on rows through the filtered model's roles, as the
// list view would.
class RestoreViewModelTest : public RestoreFixture {
protected:
    std::unique_ptr<RestoreViewModel> loadedModel(RestoreViewModel::Environment env)
    {
        auto model = std::make_unique<RestoreViewModel>(pair, std::move(env));
        // A new model must already report loading before loadFiles is called. The returned model
        // has both its backup and trash lists in.
        EXPECT_TRUE(model->isLoading());
        model->loadFiles();
        waitForFiles(*model);
        return model;
    }
    std::unique_ptr<RestoreViewModel> loadedModel() { return loadedModel(environment()); }

    // Ticks the shown rows with these paths.
    static void tick(RestoreViewModel& model, const Paths& paths)
    {
        auto* rows = model.filteredFiles();
        for (int row = 0; row < rows->rowCount(); ++row) {
            const QModelIndex index = rows->index(row, 0);
            // Rows are matched on the tooltip text, their relative path. Ticking goes through
            // setData with the check-state role, as a checkbox edit would.
            if (std::find(paths.begin(), paths.end(), index.data(Qt::ToolTipRole).toString().toStdString()) != paths.end())
                rows->setData(index, Qt::Checked, Qt::CheckStateRole);
        }
    }

    static Paths selectedPaths(const RestoreViewModel& model)
    {
        Paths paths;
        for (const auto& item : model.selectedItems())
            paths.push_back(item.relativePath);
        return paths;
    }
};

TEST_F(RestoreViewModelTest, TheBackupFolderIsWhereTheBackupsWriteIt)
{
    struct Case {
        fs::path destination;
        QString name;
        fs::path folder;
    } const cases[] = {
        {"/media/disk", QStringLiteral("Photos"), "/media/disk/Larkfold/Photos"},
        {"/media/disk/Larkfold", QStringLiteral("Photos"), "/media/disk/Larkfold/Photos"},
        {"/media/disk/larkfold", QStringLiteral("Photos"), "/media/disk/larkfold/Larkfold/Photos"},
        {"/media/disk", QStringLiteral("../../etc/x"), "/media/disk/Larkfold/etcx"},
    };
    // "Larkfold" is appended unless the destination already ends in a folder named exactly
    // "Larkfold"; case matters, so "larkfold" gets another level. A name like "../../etc/x" gives
    // "etcx", which cannot climb out of the folder. The second check ties the model's folder to
    // the free backupFolder function.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination.string() + " " + c.name.toStdString());
        BackupPair other = pair;
        other.destinationURL = c.destination;
        other.name = c.name;
        const RestoreViewModel model(other, environment());
        EXPECT_EQ(model.backupFolder(), c.folder);
        EXPECT_EQ(model.backupFolder(), larkfold::backupFolder(c.destination, c.name));
    }
}

TEST_F(RestoreViewModelTest, ABackupFolderThatIsALinkIsRefusedWithTheBackupRunsWords)
{
    tree.write("home/.ssh/id_rsa", "the user's key");
    tree.write("other/Documents/id_rsa", "the user's key");
    const QString refusal =
        QStringLiteral("Destination path is a symbolic link — refusing to write to prevent data redirection.");
    struct Case {
        const char* name;
        const char* destination;
        const char* link; // made at this path below the tree, to `target`
        const char* target;
        Paths shown;
        bool refused;
    } const cases[] = {
        {"the pair's folder", "d1", "d1/Larkfold/Documents", "home/.ssh", {}, true},
        {"the Larkfold folder", "d2", "d2/Larkfold", "other", {}, true},
        // Chosen so by the user, as the backups accept it.
        {"the chosen folder", "d3/Larkfold", "d3/Larkfold", "other", {"id_rsa"}, false},
        {"nothing there", "d4", nullptr, nullptr, {}, false},
    };
    // Each case uses its own destination folder, so a link made by one case can't affect the next.
    // A link at the pair's folder or at the Larkfold folder below the destination is refused with
    // the exact refusal text and lists nothing, so the key file behind it never appears. A link
    // the user chose as the destination itself is followed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pair.destinationURL = tree.path(c.destination);
        if (c.link) {
            tree.mkdir(fs::path(c.link).parent_path());
            tree.symlink(c.link, tree.path(c.target));
        }
        const auto model = loadedModel();
        EXPECT_EQ(shownPaths(*model), c.shown);
        EXPECT_EQ(model->backupFolderRefusal(), c.refused ? std::optional(refusal) : std::nullopt);
    }
}

TEST_F(RestoreViewModelTest, FiltersTicksAndCounts)
{
    for (const char* path : {"photo.jpg", "Photos/2024/a.png", "Photos/2024/b.png", "Notes/my notes.txt", "File10.txt",
                             "File2.txt", ".larkfold-hashes.json"})
        backUp(path);
    // The hashes file belongs to the program, so it stays out of the list and out of the count of
    // six.
    const auto model = loadedModel();
    EXPECT_EQ(shownPaths(*model),
              (Paths{"File2.txt", "File10.txt", "Notes/my notes.txt", "photo.jpg", "Photos/2024/a.png", "Photos/2024/b.png"}));
    EXPECT_EQ(model->filteredCountText(), QStringLiteral("6 files"));
    EXPECT_EQ(model->selectedCountText(), QStringLiteral("0 selected"));
    // With nothing ticked, restoring is disabled and both restore tooltips ask for a selection.
    EXPECT_FALSE(model->canRestore());
    EXPECT_EQ(model->restoreToTooltip(), QStringLiteral("Select files to restore"));
    EXPECT_EQ(model->restoreToOriginalTooltip(), QStringLiteral("Select files to restore"));

    struct Search {
        const char* text;
        Paths shown;
    } const searches[] = {
        {"JPG", {"photo.jpg"}},
        {"2024/", {"Photos/2024/a.png", "Photos/2024/b.png"}},
        {" ", {"Notes/my notes.txt"}},
        {"notes", {"Notes/my notes.txt"}}, // the folder's name counts too
        {"", {"File2.txt", "File10.txt", "Notes/my notes.txt", "photo.jpg", "Photos/2024/a.png", "Photos/2024/b.png"}},
    };
    // Search ignores case and matches anywhere in the relative path, including folder names, a
    // slash and a lone space. An empty text shows every row again.
    for (const auto& search : searches) {
        SCOPED_TRACE(search.text);
        model->setSearchText(QString::fromUtf8(search.text));
        EXPECT_EQ(shownPaths(*model), search.shown);
    }

    // "Select All" over a filter ticks what the filter shows and nothing else; cleared, it clears
    // what is shown and leaves hidden ticks alone.
    enum class Act { tick, selectAll, clearAll, none };
    struct Step {
        const char* filter;
        Act act;
        Paths tickPaths;
        Paths selected;
        bool allShownTicked;
    } const steps[] = {
        {"", Act::tick, {"photo.jpg"}, {"photo.jpg"}, false},
        {"2024/", Act::selectAll, {}, {"Photos/2024/a.png", "Photos/2024/b.png"}, true},
        {"", Act::none, {}, {"Photos/2024/a.png", "Photos/2024/b.png"}, false},
        {"", Act::tick, {"photo.jpg"}, {"photo.jpg", "Photos/2024/a.png", "Photos/2024/b.png"}, false},
        {"2024/", Act::clearAll, {}, {"photo.jpg"}, false},
        {"JPG", Act::selectAll, {}, {"photo.jpg"}, true},
        {"nothing like it", Act::selectAll, {}, {"photo.jpg"}, false},
    };
    // Each step sets the filter, acts, then checks the ticked paths, the count text and whether
    // every shown row is ticked. Under the last filter no row is shown, so select-all changes
    // nothing and allFilteredSelected reads false even though no shown row is unticked.
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.filter) + " / " + std::to_string(int(step.act)));
        model->setSearchText(QString::fromUtf8(step.filter));
        if (step.act == Act::tick)
            tick(*model, step.tickPaths);
        else if (step.act != Act::none)
            model->setAllFilteredSelected(step.act == Act::selectAll);
        EXPECT_EQ(selectedPaths(*model), step.selected);
        EXPECT_EQ(model->selectedCountText(), QStringLiteral("%1 selected").arg(step.selected.size()));
        EXPECT_EQ(model->allFilteredSelected(), step.allShownTicked);
    }
    // The filter still matches nothing, so the count reads "0 files". Restore stays enabled
    // because photo.jpg is ticked out of view.
    EXPECT_EQ(model->filteredCountText(), QStringLiteral("0 files"));
    EXPECT_TRUE(model->canRestore());
    EXPECT_EQ(model->restoreToTooltip(), QStringLiteral("Restore selected files to a custom location"));
    EXPECT_EQ(model->restoreToOriginalTooltip(), QStringLiteral("Restore selected files to their original location"));
}

TEST_F(RestoreViewModelTest, TheTrashListsDeletedFilesNewestDayFirst)
{
    const fs::path trash = trashFolder();
    for (const char* path : {"2026-03-09/Letters/letters-3", "2026-03-09/b.txt", "2026-03-10/a.txt", "2025-12-31/File10.txt",
                             "2025-12-31/File2.txt"})
        deleted(path);
    // These are written with no index record and none is listed: a hidden name, a day that doesn't
    // exist on the calendar, a folder that isn't a day, and a loose file at the trash root.
    for (const char* path : {"2026-03-10/.hidden", "2026-02-30/not-a-day.txt", "notes/not-a-day.txt", "loose.txt"})
        deleted(path, "x", std::nullopt);
    // This file is recorded as leaving Pictures, not this pair, and it is absent from the rows
    // below.
    deleted("2026-03-10/theirs.txt", "x", "Pictures");
    tree.write("home/secret.txt", "the user's");
    tree.symlink(trash / "2026-03-11", tree.path("home")); // a link at a day's name is not followed
    // A link placed inside a real day folder is not listed either, so the file it points to stays
    // out.
    tree.symlink(trash / "2026-03-10/linked.txt", tree.path("home/secret.txt"));
    // Pictures backs up to the same place: its files are its own.
    const auto model = std::make_unique<RestoreViewModel>(pair, environment());
    model->setTrashSharedWith({QStringLiteral("Pictures")});
    model->loadFiles();
    waitForFiles(*model);

    model->setCurrentList(RestoreList::trash);
    // Each row is prefixed with its day role, which gives the day in the "D Mon YYYY" form.
    const auto shown = [&] {
        Paths rows;
        const auto* list = model->currentFilteredFiles();
        for (int row = 0; row < list->rowCount(); ++row)
            rows.push_back(list->index(row, 0).data(RestoreFileListModel::DayRole).toString().toStdString() + " "
                           + list->index(row, 0).data(RestoreFileListModel::PathRole).toString().toStdString());
        return rows;
    };
    // Days go newest first. Within a day, rows follow the file-manager order: b.txt precedes
    // Letters/ with case ignored, and File2 precedes File10.
    EXPECT_EQ(shown(), (Paths{"10 Mar 2026 a.txt", "9 Mar 2026 b.txt", "9 Mar 2026 Letters/letters-3",
                              "31 Dec 2025 File2.txt", "31 Dec 2025 File10.txt"}));
    // Each list's title carries its own count, whichever list is current. No file was backed up,
    // so the backup list shows zero.
    EXPECT_EQ(model->listTitle(RestoreList::trash), QStringLiteral("Deleted (5)"));
    EXPECT_EQ(model->listTitle(RestoreList::backup), QStringLiteral("In Backup (0)"));
    model->setSearchText(QStringLiteral("letters-3"));
    EXPECT_EQ(shown(), (Paths{"9 Mar 2026 Letters/letters-3"}));
    EXPECT_EQ(model->filteredCountText(), QStringLiteral("1 file"));
    model->setAllFilteredSelected(true);
    EXPECT_EQ(model->selectedCountText(), QStringLiteral("1 selected"));
    model->setCurrentList(RestoreList::backup);
    EXPECT_EQ(model->selectedCount(), 0) << "each list keeps its own ticks";
    model->setCurrentList(RestoreList::trash);
    // With the trash list current, the file manager is asked to open the trash folder itself.
    model->openInFileManager();
    EXPECT_EQ(prompts.openedFolders, (std::vector<fs::path>{trash}));

    const QString kept = QStringLiteral("Files deleted from Documents, kept in the backup trash. A restore copies them: "
                                        "they stay here until you clean up the trash.");
    const struct {
        QStringList sharers;
        QString text;
    } shared[] = {
        {{}, kept},
        {{QStringLiteral("Work")},
         kept + QStringLiteral(" Work backs up to the same place; its deleted files are listed in its own restore window.")},
        {{QStringLiteral("Work"), QStringLiteral("Photos"), QStringLiteral("Music")},
         kept + QStringLiteral(" Work, Photos and Music back up to the same place; their deleted files are listed in "
                               "their own restore windows.")},
    };
    // With no sharers only the base note shows. One sharer adds a sentence using "backs up" and
    // "its"; several are joined with commas and "and", using "back up" and "their".
    for (const auto& c : shared) {
        SCOPED_TRACE(c.sharers.join(u' ').toStdString());
        model->setTrashSharedWith(c.sharers);
        EXPECT_EQ(model->trashNoteText(), c.text);
    }
}

// A restore copies: whatever the target, the backup trash keeps its copy. A file no index ties
// to this pair may have left another pair's source, so it goes only where the user chooses.
TEST_F(RestoreViewModelTest, RestoresFromTheTrashCopyAndOnlyKnownFilesGoToTheOriginalPlace)
{
    deleted("2026-03-09/Letters/letters-3", "dear landlord");
    deleted("2026-03-09/b.txt", "b");
    deleted("2024-01-03/unrecorded.txt", "from some backup", std::nullopt);
    const auto model = loadedModel();
    model->setCurrentList(RestoreList::trash);
    // The search narrows the selection to letters-3, whose index ties it to this pair, so the
    // first restore to the original place carries only that file.
    model->setSearchText(QStringLiteral("letters"));
    model->setAllFilteredSelected(true);

    model->restoreToOriginal();
    waitForRestore(*model);
    EXPECT_EQ(model->restoreMessage(), QStringLiteral("1 file restored successfully."));
    // The file lands under the source at its path within the day folder; the day itself is not
    // part of the restored path.
    EXPECT_EQ(tree.read("source/Letters/letters-3"), "dear landlord");

    model->setSearchText({});
    model->setAllFilteredSelected(true);
    // Once unrecorded.txt is ticked, restoring to the original place is refused for the whole
    // selection, while restoring to a chosen folder stays allowed.
    EXPECT_FALSE(model->canRestoreToOriginal());
    EXPECT_TRUE(model->canRestore());
    EXPECT_EQ(model->restoreToOriginalTooltip(),
              QStringLiteral("Larkfold can't tell which backup some of the selected files were deleted from. Use "
                             "Restore to… for them."));
    model->restoreToOriginal();
    // The refusal happens at once: no restore starts, so nothing needs waiting on and nothing is
    // written to the source.
    EXPECT_FALSE(model->restoreInProgress()) << "refused";
    EXPECT_FALSE(fs::exists(tree.path("source/unrecorded.txt")));
    // The queued answer is what the fake folder panel returns. The restore then writes all three
    // ticked files into that folder.
    prompts.answers.push_back(tree.mkdir("chosen"));
    model->chooseRestoreLocation();
    waitForRestore(*model);
    EXPECT_EQ(model->restoreMessage(), QStringLiteral("3 files restored successfully."));
    EXPECT_EQ(tree.read("chosen/b.txt"), "b");
    EXPECT_EQ(tree.read("chosen/unrecorded.txt"), "from some backup");

    // Every file is still in the trash afterwards, and the trash list still holds three rows.
    for (const char* kept : {"2026-03-09/Letters/letters-3", "2026-03-09/b.txt", "2024-01-03/unrecorded.txt"})
        EXPECT_TRUE(fs::exists(trashFolder() / kept)) << kept;
    EXPECT_EQ(model->trashFiles()->rowCount(), 3);
}

// A drive prepared by someone else plants an index that claims the trash's files were elsewhere
// in the pair's source. The rows show the names a restore writes, which are where the files lie
// in the trash, and with their origin unknown they go only where the user chooses.
TEST_F(RestoreViewModelTest, APlantedTrashIndexSendsNoFileElsewhereInTheSource)
{
    tree.write("source/.bashrc", "the user's own");
    deleted("2024-05-03/Holiday/cat.jpg", "planted", std::nullopt);
    deleted("2024-05-03/notes.txt", "planted", std::nullopt);
    // The index lines name this pair but map the trash paths to different source paths. The rows
    // still show the trash paths, with their origin marked unknown.
    tree.write(trashFolder() / "2024-05-03/.larkfold-trash-index",
               std::string("larkfold-trash-index 1\n") + kPairName + "\tHoliday/cat.jpg\t.config/autostart/evil.desktop\n"
                   + kPairName + "\tnotes.txt\t.bashrc\n");
    const auto model = loadedModel();
    model->setCurrentList(RestoreList::trash);
    const auto* rows = model->currentFilteredFiles();
    Paths shown;
    for (int row = 0; row < rows->rowCount(); ++row)
        shown.push_back(rows->index(row, 0).data(Qt::DisplayRole).toString().toStdString() + " at "
                        + rows->index(row, 0).data(RestoreFileListModel::PathRole).toString().toStdString()
                        + (rows->index(row, 0).data(RestoreFileListModel::OriginKnownRole).toBool() ? "" : " (unknown)"));
    EXPECT_EQ(shown, (Paths{"cat.jpg at Holiday/cat.jpg (unknown)", "notes.txt at notes.txt (unknown)"}));

    model->setAllFilteredSelected(true);
    EXPECT_FALSE(model->canRestoreToOriginal());
    model->restoreToOriginal();
    EXPECT_FALSE(model->restoreInProgress()) << "refused";
    prompts.answers.push_back(tree.mkdir("chosen"));
    model->chooseRestoreLocation();
    waitForRestore(*model);
    EXPECT_EQ(model->restoreMessage(), QStringLiteral("2 files restored successfully."));
    EXPECT_EQ(tree.read("chosen/Holiday/cat.jpg"), "planted");
    EXPECT_EQ(tree.read("chosen/notes.txt"), "planted");
    // Nothing reaches the mapped paths, either under the source or under the chosen folder, and
    // the user's .bashrc keeps its own text.
    for (const char* planted : {"source/.config", "chosen/.config", "chosen/.bashrc"})
        EXPECT_FALSE(fs::exists(tree.path(planted))) << planted;
    EXPECT_EQ(tree.read("source/.bashrc"), "the user's own");
}

// On Linux a leading dot marks a user's own files: both lists hide them, as file managers do,
// until "Show Hidden Files" lists them with all that hidden folders hold; the program's own files
// and a drive's clutter stay unlisted whatever is shown.
TEST_F(RestoreViewModelTest, HiddenFilesAreListedAndRestoredOnRequest)
{
    // Each file's content is its own path. Only the first three are user files. The hashes file,
    // the restore leftover, the .Trash-1000 folder and Thumbs.db are never listed, even with
    // hidden files shown.
    for (const char* file : {"app/main.c", "app/.gitignore", ".config/editor/settings.ini", ".larkfold-hashes.json",
                             "app/..gitignore.restore-1A2B3C4D", ".Trash-1000/files/x", "Thumbs.db"})
        backUp(file, file);
    deleted("2026-03-09/web/index.html", "index");
    deleted("2026-03-09/app/.gitignore", "node_modules/");
    // Twelve gems plus config make 13 files under .bundle. With index.html and .gitignore, the
    // trash lists 15 once hidden files are shown; the .larktmp file never counts.
    Paths bundle;
    for (int gem = 0; gem < 12; ++gem)
        bundle.push_back("web/.bundle/gems/gem-" + std::to_string(gem) + ".rb");
    bundle.push_back("web/.bundle/config");
    for (const std::string& file : bundle)
        deleted("2026-03-09/" + file, file);
    deleted("2026-03-09/.larktmp-1A2B3C4D-index.html", "unfinished");
    const auto model = loadedModel();
    const auto shown = [&] {
        Paths paths;
        const auto* rows = model->currentFilteredFiles();
        for (int row = 0; row < rows->rowCount(); ++row)
            paths.push_back(rows->index(row, 0).data(RestoreFileListModel::PathRole).toString().toStdString());
        return paths;
    };

    const struct {
        bool showHidden;
        RestoreList list;
        QString search;
        Paths rows;
        QString title;
    } cases[] = {
        {false, RestoreList::backup, {}, {"app/main.c"}, QStringLiteral("In Backup (1)")},
        {false, RestoreList::backup, QStringLiteral("gitignore"), {}, QStringLiteral("In Backup (1)")},
        {false, RestoreList::trash, {}, {"web/index.html"}, QStringLiteral("Deleted (1)")},
        {true, RestoreList::backup, {}, {".config/editor/settings.ini", "app/.gitignore", "app/main.c"},
         QStringLiteral("In Backup (3)")},
        {true, RestoreList::backup, QStringLiteral("gitignore"), {"app/.gitignore"}, QStringLiteral("In Backup (3)")},
        {true, RestoreList::trash, QStringLiteral("web/.bundle/gems/gem-1"),
         {"web/.bundle/gems/gem-1.rb", "web/.bundle/gems/gem-10.rb", "web/.bundle/gems/gem-11.rb"},
         QStringLiteral("Deleted (15)")},
    };
    // Titles count what the hidden-file setting lets in, not what the search shows. With hidden
    // files off, searching "gitignore" shows no row, yet the title stays "In Backup (1)" and the
    // list isn't reported empty. The gem search lists gem-1, gem-10 and gem-11 in numeric order.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search.toStdString() + (c.showHidden ? " shown" : " hidden"));
        model->setShowHiddenFiles(c.showHidden);
        model->setCurrentList(c.list);
        model->setSearchText(c.search);
        EXPECT_EQ(shown(), c.rows);
        EXPECT_EQ(model->listTitle(c.list), c.title);
        EXPECT_FALSE(model->isCurrentListEmpty());
    }

    // The deleted .gitignore and the whole of .bundle come back to their places.
    model->setShowHiddenFiles(true);
    model->setCurrentList(RestoreList::trash);
    model->setSearchText({});
    model->setAllFilteredSelected(true);
    // Select-all over the unfiltered trash with hidden files shown ticks all 15 files.
    EXPECT_EQ(model->selectedCount(), 15);
    model->restoreToOriginal();
    waitForRestore(*model);
    EXPECT_EQ(model->restoreMessage(), QStringLiteral("15 files restored successfully."));
    EXPECT_EQ(tree.read("source/app/.gitignore"), "node_modules/");
    for (const std::string& file : bundle)
        EXPECT_EQ(tree.read("source/" + file), file);
}

// A list that holds hidden files alone says so, and how to list them.
TEST_F(RestoreViewModelTest, AListOfHiddenFilesAloneSaysHowToShowThem)
{
    backUp(".bashrc");
    const auto model = loadedModel();
    // Hidden files alone leave the visible list empty, and the title and caption say why and how
    // to show them.
    EXPECT_TRUE(model->isCurrentListEmpty());
    EXPECT_EQ(model->emptyTitle(), QStringLiteral("Only hidden files here."));
    EXPECT_EQ(model->emptyCaption(), QStringLiteral("Choose Show Hidden Files (Ctrl+H) to list them."));
    model->setShowHiddenFiles(true);
    EXPECT_FALSE(model->isCurrentListEmpty());
    model->setCurrentList(RestoreList::trash);
    // The trash holds nothing at all here, so its empty title is the plain one even with hidden
    // files shown.
    EXPECT_TRUE(model->isCurrentListEmpty());
    EXPECT_EQ(model->emptyTitle(), QStringLiteral("No deleted files kept."));
}

TEST_F(RestoreViewModelTest, NothingIsRestoredIntoTheBackupOrItsTrash)
{
    backUp("a.txt", "a");
    deleted("2026-03-09/b.txt", "b");
    tree.symlink("link-to-trash", trashFolder());
    const auto model = loadedModel();
    const QString refused = QStringLiteral(
        "Error: Files can't be restored into the backup or its trash. Choose another folder. Nothing was restored.");
    const struct {
        RestoreList list;
        fs::path target;
        bool refusedWhole;
    } cases[] = {
        // Onto itself, and then out of the trash with nothing left: the old fault.
        {RestoreList::trash, trashFolder() / "2026-03-09", true},
        {RestoreList::trash, trashFolder(), true},
        {RestoreList::trash, tree.path("link-to-trash/2026-03-09/sub"), true},
        {RestoreList::trash, backupFolder(), true},
        {RestoreList::backup, backupFolder() / "Letters", true},
        {RestoreList::backup, tree.path("destination/Larkfold"), true},
        {RestoreList::backup, trashFolder() / "2026-03-09", true},
        // The drive itself is the user's: only what would land in the backup is refused.
        {RestoreList::backup, tree.path("destination"), false},
    };
    // Each case ticks every row of one list and restores into a target inside the backup, the
    // Larkfold folder or the trash, including one reached through a link to the trash. Each of
    // these is refused whole with one message. Only the destination root is accepted, and a.txt is
    // restored there.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.string());
        model->setCurrentList(c.list);
        model->setAllFilteredSelected(true);
        model->restoreSelected(c.target);
        waitForRestore(*model);
        if (c.refusedWhole)
            EXPECT_EQ(model->restoreMessage(), refused);
        else
            EXPECT_EQ(model->restoreMessage(), QStringLiteral("1 file restored successfully."));
    }
    // After all the cases, the trash copy and the backup copy keep their text, and no Letters
    // folder was made in the backup.
    EXPECT_EQ(tree.read("destination/.Larkfold-Trash/2026-03-09/b.txt"), "b");
    EXPECT_EQ(tree.read("destination/Larkfold/Documents/a.txt"), "a");
    EXPECT_FALSE(fs::exists(backupFolder() / "Letters"));
    EXPECT_EQ(tree.read("destination/a.txt"), "a");

    // A path that would lead into the backup from a target above it fails alone.
    backUp("Larkfold/Documents/x.txt", "x");
    const auto again = loadedModel();
    again->setAllFilteredSelected(true);
    again->restoreSelected(tree.path("destination"));
    waitForRestore(*again);
    // Restoring into the destination root writes a.txt over the copy left by the last case.
    // Larkfold/Documents/x.txt would land back inside the backup, so that file alone fails and the
    // message names it with its reason.
    EXPECT_EQ(again->restoreMessage(), QStringLiteral("Error: Restored 1 file. 1 file failed.\n"
                                                      "Larkfold/Documents/x.txt: Its place is inside the backup or its trash."));
    EXPECT_FALSE(fs::exists(backupFolder() / "x.txt"));
}

// The same path deleted on several days and all ticked: the newest version takes the name, the
// others come back beside it under names that tell their day.
TEST_F(RestoreViewModelTest, TheNewestVersionOfAPathTakesItsNameAndOlderOnesGoBeside)
{
    // Three versions of one path sit in different day folders; the middle-named day is the newest
    // and its version should take the plain name.
    deleted("2024-01-03/report.txt", "January's");
    deleted("2024-02-10/report.txt", "February's");
    deleted("2023-12-01/report.txt", "December's");
    deleted("2024-02-10/Taxes/summary.pdf", "new");
    deleted("2024-01-03/Taxes/summary.pdf", "old");
    const auto model = loadedModel();
    model->setCurrentList(RestoreList::trash);
    model->setSearchText(QStringLiteral("report"));
    model->setAllFilteredSelected(true);
    prompts.answers.push_back(tree.mkdir("chosen"));

    model->chooseRestoreLocation();
    waitForRestore(*model);

    // Older versions get the day they were deleted inserted before the extension, and the message
    // counts them.
    EXPECT_EQ(tree.read("chosen/report.txt"), "February's");
    EXPECT_EQ(tree.read("chosen/report (deleted 2024-01-03).txt"), "January's");
    EXPECT_EQ(tree.read("chosen/report (deleted 2023-12-01).txt"), "December's");
    EXPECT_EQ(model->restoreMessage(),
              QStringLiteral("3 files restored successfully. 2 older versions were restored beside the newest, each with "
                             "the day it was deleted in its name."));

    model->setSearchText(QStringLiteral("summary"));
    model->setAllFilteredSelected(true);
    // The same rule holds when restoring to the original place. With a single older version, the
    // message names the file, its day and the name it was given.
    model->restoreToOriginal();
    waitForRestore(*model);
    EXPECT_EQ(tree.read("source/Taxes/summary.pdf"), "new");
    EXPECT_EQ(tree.read("source/Taxes/summary (deleted 2024-01-03).pdf"), "old");
    EXPECT_EQ(model->restoreMessage(),
              QStringLiteral("2 files restored successfully. An older version of Taxes/summary.pdf, deleted 3 Jan 2024, "
                             "was restored beside it as “summary (deleted 2024-01-03).pdf”."));
}

TEST_F(RestoreViewModelTest, ARunThatEndsWhileTheWindowIsOpenListsTheBackupAgain)
{
    backUp("letters-1.txt", std::string(2000, 'x'));
    backUp("letters-2.txt", "b");
    BackupEngine engine(pair.id);
    const auto model = loadedModel();
    model->followRuns(engine);
    model->setAllFilteredSelected(true);
    int scans = 0;
    // Each reset of the backup list marks one finished rescan.
    QObject::connect(model->files(), &QAbstractItemModel::modelReset, [&] { ++scans; });

    // The run writes a new version of one file and sets another aside.
    backUp("letters-1.txt", std::string(23, 'x'));
    // The disk changes before any status change, so any rescan started early would already see
    // them. The counts below show that none starts while the run is syncing.
    fs::remove(backupFolder() / "letters-2.txt");
    tree.write("destination/.Larkfold-Trash/2026-03-09/letters-2.txt", "b");
    backUp("letters-3.txt", "c");
    engine.setStatus(BackupStatus::syncing(0.5, QStringLiteral("letters-1.txt")));
    // A scan runs as a utility task and hands its list to the main thread.
    ASSERT_TRUE(platform::waitForUtilityTasks(timeLimit(60'000)));
    QCoreApplication::processEvents();
    EXPECT_EQ(scans, 0) << "not while the run goes on";
    // Completion starts exactly one rescan, and the trash list is reloaded after it.
    engine.setStatus(BackupStatus::completed(2, 1.0));
    ASSERT_TRUE(spinUntil([&] { return scans == 1; }, timeLimit(60'000)));
    waitForFiles(*model); // the trash comes after the backup's list
    EXPECT_EQ(shownPaths(*model), (Paths{"letters-1.txt", "letters-3.txt"}));
    // The size role shows the new 23-byte version, not the size from the first scan.
    EXPECT_EQ(model->filteredFiles()->index(0, 0).data(RestoreFileListModel::SizeTextRole).toString(),
              QStringLiteral("23 bytes"));
    EXPECT_EQ(model->trashFiles()->rowCount(), 1);
    // letters-2 left the backup, so its tick is dropped; letters-3 is new and starts unticked.
    EXPECT_EQ(selectedPaths(*model), (Paths{"letters-1.txt"})) << "ticks stay on the files still there";
    // Going idle after a completed run starts no further rescan.
    engine.setStatus(BackupStatus::idle());
    ASSERT_TRUE(platform::waitForUtilityTasks(timeLimit(60'000)));
    QCoreApplication::processEvents();
    EXPECT_EQ(scans, 1);
}

TEST_F(RestoreViewModelTest, RowsShowNameSizeAndSymbol)
{
    backUp("Photos/IMG_0001.jpg", std::string(1500, 'x'));
    backUp("empty.txt", "");
    const auto model = loadedModel();
    const auto* rows = model->filteredFiles();
    // Rows sort with case ignored, so empty.txt is row 0 and the photo row 1.
    ASSERT_EQ(rows->rowCount(), 2);
    const QModelIndex empty = rows->index(0, 0);
    const QModelIndex photo = rows->index(1, 0);
    EXPECT_EQ(photo.data(Qt::DisplayRole).toString(), QStringLiteral("IMG_0001.jpg"));
    EXPECT_EQ(photo.data(RestoreFileListModel::PathRole).toString(), QStringLiteral("Photos/IMG_0001.jpg"));
    // 1500 bytes read as "2 KB", and a zero-size file shows no size text at all.
    EXPECT_EQ(photo.data(RestoreFileListModel::SizeTextRole).toString(), QStringLiteral("2 KB"));
    EXPECT_EQ(photo.data(RestoreFileListModel::IconNameRole).toString(), QStringLiteral("photo"));
    EXPECT_TRUE(empty.data(RestoreFileListModel::SizeTextRole).toString().isEmpty());
}

TEST_F(RestoreViewModelTest, AMissingBackupIsAnEmptyList)
{
    // The destination doesn't exist. Loading gives an empty list rather than an error, and the
    // file manager is still asked for the backup folder's path.
    pair.destinationURL = tree.path("unplugged");
    const auto model = loadedModel();
    EXPECT_EQ(model->files()->rowCount(), 0);
    model->openInFileManager();
    EXPECT_EQ(prompts.openedFolders, (std::vector<fs::path>{tree.path("unplugged/Larkfold/Documents")}));
}

// A trash nested far deeper than a walk holds folders open is listed to its bottom; a tree nested
// too deep to walk at all is said to be, not shown as a list with nothing in it.
TEST_F(RestoreViewModelTest, ATreeTooDeepToListIsSaidNotShownAsEmpty)
{
    const fs::path day = tree.mkdir("destination/.Larkfold-Trash/2026-03-09");
    // A chain of 3000 nested folders ends in deepest.txt. The trash lists it, and no incomplete
    // text is reported.
    test::makeFolderChain(day, "d", 3000, {}, {"deepest.txt"});
    auto model = loadedModel();
    model->setCurrentList(RestoreList::trash);
    ASSERT_EQ(model->trashFiles()->rowCount(), 1);
    EXPECT_TRUE(model->trashFiles()->item(0).relativePath.ends_with("/d/deepest.txt"));
    EXPECT_EQ(model->incompleteText(), std::nullopt);

    // Names as long as names may be run past any real tree within a few hundred levels.
    backUp("shown.txt");
    // A chain of 200 folders, each with a 255-character name, can't be walked to its end. The
    // backup list shows only shown.txt and says it is incomplete.
    test::makeFolderChain(tree.path("destination/Larkfold/Documents"), std::string(255, 'x'), 200, {}, {"deep.txt"});
    const QString incomplete = QStringLiteral("Some folders here couldn't be read, so not every file is listed.");
    model = loadedModel();
    EXPECT_EQ(shownPaths(*model), (Paths{"shown.txt"}));
    EXPECT_EQ(model->incompleteText(), incomplete);
    model->setCurrentList(RestoreList::trash);
    // The incomplete text belongs to the list that hit the limit, so switching to the trash clears
    // it.
    EXPECT_EQ(model->incompleteText(), std::nullopt);

    fs::remove(backupFolder() / "shown.txt");
    model = loadedModel();
    EXPECT_EQ(model->files()->rowCount(), 0);
    // With no rows at all, the empty caption carries the incomplete text instead of a plain empty
    // message.
    EXPECT_EQ(model->emptyCaption(), incomplete);
}

TEST_F(RestoreViewModelTest, RestoresToTheOriginalFolderAndToAChosenOne)
{
    backUp("Photos/2024/a.jpg", "a");
    backUp("b.txt", "b");
    backUp("c.txt", "c");
    const auto model = loadedModel();
    model->setAllFilteredSelected(true);
    std::vector<bool> busyStates;
    // Records every change of the busy state. While busy, restoring must be disabled and any
    // earlier message cleared.
    QObject::connect(model.get(), &RestoreViewModel::restoreInProgressChanged, [&] {
        busyStates.push_back(model->restoreInProgress());
        if (model->restoreInProgress()) {
            EXPECT_FALSE(model->canRestore());
            EXPECT_FALSE(model->restoreMessage().has_value());
        }
    });

    // The user deleted the source folder: it is made again.
    fs::remove_all(pair.sourceURL);
    model->restoreToOriginal();
    waitForRestore(*model);
    // One restore gives exactly one busy-then-idle pair of changes.
    EXPECT_EQ(busyStates, (std::vector<bool>{true, false}));
    EXPECT_EQ(model->restoreMessage(), QStringLiteral("3 files restored successfully."));
    EXPECT_FALSE(model->restoreMessageIsError());
    EXPECT_EQ(tree.read("source/Photos/2024/a.jpg"), "a");
    EXPECT_EQ(model->selectedCount(), 3); // the ticks stay
    EXPECT_TRUE(model->canRestore());

    // "Restore to…": the panel is cancelled, then a folder is chosen.
    model->chooseRestoreLocation();
    // No answer is queued, so the fake panel cancels. No restore runs and the earlier message
    // stays.
    EXPECT_EQ(model->restoreMessage(), QStringLiteral("3 files restored successfully."));
    ASSERT_EQ(prompts.panels.size(), 1u);
    EXPECT_EQ(prompts.panels[0].acceptLabel, QStringLiteral("Restore Here"));
    EXPECT_EQ(prompts.panels[0].message, QStringLiteral("Choose where to restore the selected files"));
    model->setAllFilteredSelected(false);
    tick(*model, {"Photos/2024/a.jpg"});
    prompts.answers.push_back(tree.mkdir("chosen"));
    model->chooseRestoreLocation();
    waitForRestore(*model);
    EXPECT_EQ(model->restoreMessage(), QStringLiteral("1 file restored successfully."));
    EXPECT_EQ(tree.read("chosen/Photos/2024/a.jpg"), "a");

    // Restored again over the first copies, with one file gone from the backup since the scan.
    tree.write("source/b.txt", "changed by the user");
    model->setAllFilteredSelected(true);
    fs::remove(backupFolder() / "c.txt");
    model->restoreToOriginal();
    waitForRestore(*model);
    // b.txt is overwritten with the backup's copy. c.txt, removed from the backup after the scan,
    // fails with its reason, and the message is flagged as an error.
    EXPECT_EQ(model->restoreMessage(),
              QStringLiteral("Error: Restored 2 files. 1 file failed.\nc.txt: It is no longer in the backup."));
    EXPECT_TRUE(model->restoreMessageIsError());
    EXPECT_EQ(tree.read("source/b.txt"), "b");
}

TEST_F(RestoreViewModelTest, RestoreToOriginalRefusesWhileTheSourceDriveIsAway)
{
    backUp("a.txt", "a");
    // The source lived on a drive mounted at "drive"; the drive is not there now.
    const fs::path drive = tree.mkdir("drive");
    struct stat st{};
    ASSERT_EQ(::stat(drive.c_str(), &st), 0);
    // The bookmark ties the source to the drive folder's device id. The given mount table lists
    // only the root filesystem, so the drive counts as not connected.
    platform::BookmarkRecord record{fs::canonical(drive) / "source", st.st_dev, 0, "", "source"};
    pair.sourceURL = drive / "source";
    pair.sourceBookmark = record.encode();
    const platform::TextMountSource mounts("1 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
    auto env = environment();
    env.mounts = &mounts;
    const auto model = loadedModel(env);
    model->setAllFilteredSelected(true);

    model->restoreToOriginal();
    waitForRestore(*model);

    EXPECT_EQ(model->restoreMessage(),
              QStringLiteral("Error: The drive that holds the original folder is not connected. Nothing was restored."));
    EXPECT_TRUE(model->restoreMessageIsError());
    // Nothing was written under the drive folder, not even a recreated source folder.
    EXPECT_TRUE(fs::is_empty(drive));
}

TEST_F(RestoreViewModelTest, WorkThatOutlivesTheWindowDeliversNothing)
{
    backUp("a.txt", "a");
    // A scan still running when the window goes is stopped, and its result goes nowhere.
    std::latch scanning(1), released(1);
    bool cancelledWhenReleased = false;
    auto env = environment();
    // The replacement scan signals that it has started and blocks until released. It then records
    // whether its token was cancelled, and scans without the token so it still returns a result.
    env.scan = [&](const platform::Directory& folder, const platform::CancelToken& cancel) {
        scanning.count_down();
        released.wait();
        cancelledWhenReleased = cancel.isCancelled();
        return scanBackup(folder, {});
    };
    auto scanned = std::make_unique<RestoreViewModel>(pair, env);
    scanned->loadFiles();
    scanning.wait();
    // The model is destroyed while its scan is blocked, which must cancel the token the scan was
    // given.
    scanned.reset();
    released.count_down();
    ASSERT_TRUE(platform::waitForUtilityTasks(timeLimit(60'000)));
    QCoreApplication::processEvents(); // what the task handed back finds no model
    EXPECT_TRUE(cancelledWhenReleased);

    // A restore goes on to its end; only its result has nowhere to go.
    platform::FaultInjectingFileSystem faults;
    env = environment();
    env.fileSystem = &faults;
    auto model = loadedModel(env);
    std::latch restoring(1), goOn(1);
    // The first open blocks the restore so the model can be destroyed mid-restore. Once released,
    // the restore still finishes and the file arrives in the source.
    faults.beforeNth(platform::FileOperation::open, 1, [&] {
        restoring.count_down();
        goOn.wait();
    });
    model->setAllFilteredSelected(true);
    model->restoreToOriginal();
    restoring.wait();
    model.reset();
    goOn.count_down();
    ASSERT_TRUE(platform::waitForUtilityTasks(timeLimit(60'000)));
    QCoreApplication::processEvents(); // what the task handed back finds no model
    EXPECT_EQ(tree.read("source/a.txt"), "a");
}

} // namespace

// "Restore them" from a pair row: the files named are ticked once listed, and no others.
TEST_F(RestoreViewModelTest, FilesNamedBeforeOrAfterTheScanAreTicked)
{
    for (const char* name : {"Letters/letters-1", "Letters/letters-2", "notes.txt"})
        backUp(name);
    RestoreViewModel early(pair, environment());
    // Names given before loading are kept and ticked once listed. gone-meanwhile.txt is never
    // listed, so it is dropped.
    early.preselect({"Letters/letters-1", "notes.txt", "gone-meanwhile.txt"});
    early.loadFiles();
    waitForFiles(early);
    auto selected = selectedPaths(early);
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, (Paths{"Letters/letters-1", "notes.txt"}));

    EXPECT_FALSE(early.showHiddenFiles());

    // A hidden file among them: what is ticked is shown.
    backUp(".env");
    auto late = loadedModel();
    // After loading, the names are ticked at once. Because .env is hidden, hidden files are turned
    // on so the tick is visible, and the count becomes four files.
    late->preselect({"Letters/letters-2", ".env"});
    EXPECT_EQ(selectedPaths(*late), (Paths{".env", "Letters/letters-2"}));
    EXPECT_EQ(late->selectedCountText(), QStringLiteral("2 selected"));
    EXPECT_TRUE(late->showHiddenFiles());
    EXPECT_EQ(late->filteredCountText(), QStringLiteral("4 files"));
}
