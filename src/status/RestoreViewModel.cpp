/*
 * Keeps the state behind one pair's restore window: two file lists, one for the backup and one for
 * the destination's trash, each wrapped by a filter that shares one search text and one
 * hidden-files setting, with one of the two lists current at a time. loadFiles scans on a utility
 * task and posts results back to the main thread, each tagged with a scan generation so that
 * results from an older scan are dropped. The backup listing arrives first through finishLoading,
 * then the trash arrives day by day through addTrashBatch and ends with finishTrashLoading. A
 * restore runs on another utility task, reports throttled progress and ends in finishRestore.
 * listChanged is the broad signal that selection, filter, tab and loading changes all emit.
 */
#include "status/RestoreViewModel.h"

#include "engine/BackupEngine.h"
#include "engine/BackupRules.h"
#include "platform/FileSystem.h"
#include "platform/MainThread.h"
#include "platform/MountSource.h"
#include "platform/SeededHash.h"
#include "platform/Trash.h"
#include "platform/UtilityTask.h"
#include "restore/RestoreScan.h"
#include "status/RestoreFileFilter.h"
#include "status/RestoreFileListModel.h"
#include "status/RestorePrompts.h"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <unordered_set>
#include <utility>

namespace larkfold {
namespace {

namespace fs = std::filesystem;

// A long restore reports its progress this often, not once per file.
constexpr std::chrono::milliseconds kProgressInterval{100};

// A folder not made yet, or on a drive that is not there, holds nothing to list; any other
// failure (no permission, too many open files) hides what it holds.
bool isNotThere(const std::error_code& error)
{
    // The result becomes a listing's completeness flag, so a missing folder counts as complete and
    // empty, while any other error marks the list incomplete.
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

} // namespace

// The four list models are children of this object, so they are destroyed with it; each filter
// wraps the list built just before it.
RestoreViewModel::RestoreViewModel(BackupPair pair, Environment environment, QObject* parent)
    : QObject(parent)
    , m_pair(std::move(pair))
    , m_environment(std::move(environment))
    , m_files(new RestoreFileListModel(this))
    , m_filter(new RestoreFileFilter(m_files, this))
    , m_trashFiles(new RestoreFileListModel(this))
    , m_trashFilter(new RestoreFileFilter(m_trashFiles, this))
    , m_scanCancel(std::make_unique<platform::CancelSource>())
{
    // Null environment parts are replaced here, so the rest of the code dereferences them without
    // checking.
    if (!m_environment.fileSystem)
        m_environment.fileSystem = &platform::systemFileSystem();
    if (!m_environment.trash)
        m_environment.trash = &platform::systemTrash();
    if (!m_environment.mounts)
        m_environment.mounts = &platform::systemMountSource();
    if (!m_environment.scan)
        m_environment.scan = [](const platform::Directory& folder, const platform::CancelToken& cancel) {
            return scanBackup(folder, cancel);
        };
    // A tick in either list is forwarded as listChanged, so counts and button states refresh
    // whichever tab is shown.
    connect(m_files, &RestoreFileListModel::selectionChanged, this, &RestoreViewModel::listChanged);
    connect(m_trashFiles, &RestoreFileListModel::selectionChanged, this, &RestoreViewModel::listChanged);
}

RestoreViewModel::~RestoreViewModel()
{
    // Stops a scan that is still running; anything it has already posted is dropped by the
    // QPointer check in loadFiles.
    m_scanCancel->cancel();
}

fs::path RestoreViewModel::trashFolder() const
{
    return larkfold::trashFolder(m_pair.destinationURL);
}

void RestoreViewModel::setCurrentList(RestoreList list)
{
    // Returning early keeps both signals from firing when the tab does not change.
    if (list == m_currentList)
        return;
    m_currentList = list;
    emit currentListChanged();
    emit listChanged();
}

RestoreFileListModel* RestoreViewModel::currentFiles() const
{
    return m_currentList == RestoreList::trash ? m_trashFiles : m_files;
}

RestoreFileFilter* RestoreViewModel::currentFilteredFiles() const
{
    return m_currentList == RestoreList::trash ? m_trashFilter : m_filter;
}

int RestoreViewModel::shownCount(RestoreList list) const
{
    const RestoreFileListModel* files = list == RestoreList::trash ? m_trashFiles : m_files;
    // Counts every row except hidden ones while they are not shown; search text is not applied
    // here. With 10 rows, 3 of them hidden and hidden files off, the count is 7.
    return files->rowCount() - (showHiddenFiles() ? 0 : files->hiddenCount());
}

QString RestoreViewModel::listTitle(RestoreList list) const
{
    if (list == RestoreList::backup)
        return QStringLiteral("In Backup (%1)").arg(shownCount(list));
    // The ellipsis appears only while the trash is still being read after the backup listing is
    // done, for example "Deleted (4…)".
    return QStringLiteral("Deleted (%1%2)")
        .arg(shownCount(list))
        .arg(m_trashLoading && !m_isLoading ? QStringLiteral("…") : QString());
}

bool RestoreViewModel::showHiddenFiles() const
{
    // Read from the backup filter alone; setShowHiddenFiles always sets both filters together, so
    // the two agree.
    return m_filter->showsHidden();
}

void RestoreViewModel::setShowHiddenFiles(bool show)
{
    if (show == showHiddenFiles())
        return;
    m_filter->setShowHidden(show);
    m_trashFilter->setShowHidden(show);
    emit showHiddenFilesChanged();
    emit listChanged();
}

bool RestoreViewModel::isCurrentListEmpty() const
{
    return shownCount(m_currentList) == 0;
}

void RestoreViewModel::setTrashSharedWith(const QStringList& pairNames)
{
    // Rescans only once a scan has started (the generation is above zero); before the first load,
    // the first loadFiles reads the sharers itself.
    if (pairNames == m_trashSharers)
        return;
    m_trashSharers = pairNames;
    emit trashSharedChanged();
    // Whose deleted files are whose follows from who shares the trash.
    if (m_scanGeneration > 0)
        rescan();
}

QString RestoreViewModel::trashNoteText() const
{
    QString text = QStringLiteral("Files deleted from %1, kept in the backup trash. A restore copies them: they stay "
                                  "here until you clean up the trash.")
                       .arg(m_pair.name);
    if (m_trashSharers.isEmpty())
        return text;
    // Joins the names as a list, so ["A", "B", "C"] gives "A, B and C". A single name takes the
    // singular forms "backs", "its" and "window".
    QString names = m_trashSharers.constFirst();
    if (m_trashSharers.size() > 1)
        names = QStringList(m_trashSharers.mid(0, m_trashSharers.size() - 1)).join(QStringLiteral(", "))
            + QStringLiteral(" and ") + m_trashSharers.constLast();
    const bool one = m_trashSharers.size() == 1;
    return text
        + QStringLiteral(" %1 %2 up to the same place; %3 deleted files are listed in %4 own restore %5.")
              .arg(names, one ? QStringLiteral("backs") : QStringLiteral("back"),
                   one ? QStringLiteral("its") : QStringLiteral("their"), one ? QStringLiteral("its") : QStringLiteral("their"),
                   one ? QStringLiteral("window") : QStringLiteral("windows"));
}

bool RestoreViewModel::isCurrentListLoading() const
{
    if (m_isLoading)
        return true;
    // Trash loading shows the loading page only while no batch has arrived, so days already listed
    // stay visible as more come in.
    return m_currentList == RestoreList::trash && m_trashLoading && m_trashFiles->rowCount() == 0;
}

QString RestoreViewModel::emptyTitle() const
{
    if (currentFiles()->hiddenCount() > 0 && !showHiddenFiles())
        return QStringLiteral("Only hidden files here.");
    return m_currentList == RestoreList::trash ? QStringLiteral("No deleted files kept.")
                                               : QStringLiteral("No backed-up files found.");
}

QString RestoreViewModel::emptyCaption() const
{
    // An incomplete read is explained before the hidden-files hint or the usual caption.
    if (const auto incomplete = incompleteText())
        return *incomplete;
    if (currentFiles()->hiddenCount() > 0 && !showHiddenFiles())
        return QStringLiteral("Choose Show Hidden Files (Ctrl+H) to list them.");
    if (m_currentList == RestoreList::trash)
        return QStringLiteral("A file deleted from %1 is kept here once the next backup has run.").arg(m_pair.name);
    // A refused backup folder replaces the run-a-backup hint.
    return m_backupFolderRefusal.value_or(QStringLiteral("Run a backup first, then come back here to restore."));
}

std::optional<QString> RestoreViewModel::incompleteText() const
{
    if (m_currentList == RestoreList::trash ? m_trashComplete : m_backupComplete)
        return std::nullopt;
    return QStringLiteral("Some folders here couldn't be read, so not every file is listed.");
}

fs::path RestoreViewModel::backupFolder() const
{
    return larkfold::backupFolder(m_pair.destinationURL, m_pair.name);
}

QString RestoreViewModel::title() const
{
    return QStringLiteral("Restore — ") + m_pair.name;
}

QString RestoreViewModel::accessibleName() const
{
    return QStringLiteral("Restore files from ") + m_pair.name + QStringLiteral(" backup");
}

bool RestoreViewModel::restoreMessageIsError() const
{
    // Whether a message is an error is judged only by whether its text contains "Error".
    return m_restoreMessage && m_restoreMessage->contains(QStringLiteral("Error"));
}

const QString& RestoreViewModel::searchText() const
{
    return m_filter->searchText();
}

void RestoreViewModel::setSearchText(const QString& text)
{
    // The search text is stored in the backup filter and copied to the trash filter, so both tabs
    // filter alike.
    if (text == m_filter->searchText())
        return;
    m_filter->setSearchText(text);
    m_trashFilter->setSearchText(text);
    emit searchTextChanged();
    emit listChanged();
}

std::vector<RestoreFileItem> RestoreViewModel::selectedItems() const
{
    return currentFiles()->selectedItems();
}

int RestoreViewModel::selectedCount() const
{
    return currentFiles()->selectedCount();
}

int RestoreViewModel::filteredCount() const
{
    return currentFilteredFiles()->rowCount();
}

bool RestoreViewModel::allFilteredSelected() const
{
    return currentFilteredFiles()->allSelected();
}

void RestoreViewModel::setAllFilteredSelected(bool selected)
{
    // Ticks or unticks only the rows that pass the current filter, not the whole list.
    currentFilteredFiles()->setAllSelected(selected);
}

QString RestoreViewModel::selectedCountText() const
{
    return QStringLiteral("%1 selected").arg(selectedCount());
}

QString RestoreViewModel::filteredCountText() const
{
    const int count = filteredCount();
    return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? QStringLiteral("file") : QStringLiteral("files"));
}

bool RestoreViewModel::canRestore() const
{
    return selectedCount() > 0 && !m_restoreInProgress;
}

bool RestoreViewModel::canRestoreToOriginal() const
{
    // Restoring to the original place also needs every selected file to have a known origin.
    return canRestore() && !currentFiles()->selectionHasUnknownOrigin();
}

QString RestoreViewModel::restoreToTooltip() const
{
    return selectedCount() == 0 ? QStringLiteral("Select files to restore")
                                : QStringLiteral("Restore selected files to a custom location");
}

QString RestoreViewModel::restoreToOriginalTooltip() const
{
    if (selectedCount() == 0)
        return QStringLiteral("Select files to restore");
    // Its original place may be another backup's source: only the user can say where it goes.
    if (currentFiles()->selectionHasUnknownOrigin())
        return QStringLiteral("Larkfold can't tell which backup some of the selected files were deleted from. Use "
                              "Restore to… for them.");
    return QStringLiteral("Restore selected files to their original location");
}

QString RestoreViewModel::restoreProgressText() const
{
    // One file reads "Restoring 1 file…"; any other total reads like "Restoring 3 of 10 files…".
    if (m_restoreTotal == 1)
        return QStringLiteral("Restoring 1 file…");
    return QStringLiteral("Restoring %1 of %2 files…").arg(m_restoreDone).arg(m_restoreTotal);
}

void RestoreViewModel::loadFiles()
{
    platform::requireMainThread("RestoreViewModel::loadFiles");
    // A scan still running lists what is out of date: it stops, and its result is not taken.
    m_scanCancel->cancel();
    m_scanCancel = std::make_unique<platform::CancelSource>();
    // Every post from this scan carries this number; a later call raises it, so this scan's posts
    // stop being applied.
    const int generation = ++m_scanGeneration;
    // Until the trash has been read whole once, its days are shown as they come, from the first.
    if (!m_trashListed)
        m_trashFiles->setBatches({});
    m_pendingTrash.clear();
    setTrashLoading(true);
    // Wraps each result so it runs on the main thread only if the model still exists and no newer
    // scan has started. If scan 2 starts while scan 1 runs, scan 1's posts carry 1 against a
    // current 2 and are dropped.
    const auto post = [self = QPointer(this), generation](auto work) {
        platform::postToMainThread([self, generation, work = std::move(work)]() mutable {
            if (self && generation == self->m_scanGeneration)
                work(*self);
        });
    };
    // The sharers' folder names are passed to scanTrash together with this pair's own folder name.
    std::vector<std::string> otherFolders;
    for (const QString& other : m_trashSharers)
        otherFolders.push_back(BackupPair::sanitizedFolderName(other).toStdString());
    // Everything the task needs is captured by value, so it never touches the model's members off
    // the main thread.
    platform::startUtilityTask([post, fileSystem = m_environment.fileSystem, destination = m_pair.destinationURL,
                                name = m_pair.name, folderName = backupFolder().filename().native(),
                                otherFolders = std::move(otherFolders), scan = m_environment.scan,
                                cancel = m_scanCancel->token()] {
        Listing listing;
        // Opened without following a link at the backup's own folders, and not kept open, so the
        // drive can still be unmounted while the window stays: restores check that they find this
        // very folder again.
        if (const auto folder = openBackupFolder(*fileSystem, destination, name)) {
            // The folder's device and inode are kept so that a later restore can match the folder
            // it finds.
            listing.folder = platform::FolderIdentity{folder->device(), folder->inode()};
            RestoreScanResult scanned = scan(*folder, cancel);
            listing.complete = scanned.complete;
            listing.batch = std::make_shared<const RestoreFileBatch>(std::move(scanned.files));
        } else if (folder.error() == std::errc::too_many_symbolic_link_levels) {
            listing.refusal = linkedBackupFolderRefusal();
        } else {
            // A missing folder counts as complete with no files; any other open error marks the
            // listing incomplete.
            listing.complete = isNotThere(folder.error());
        }
        if (cancel.isCancelled())
            return;
        // The backup listing is posted before the trash is read, so the backup tab fills without
        // waiting for the trash.
        post([listing = std::move(listing)](RestoreViewModel& model) mutable { model.finishLoading(std::move(listing)); });
        std::optional<platform::FolderIdentity> trashIdentity;
        bool trashComplete = true;
        if (const auto trash = openBackupTrash(*fileSystem, destination)) {
            trashIdentity = platform::FolderIdentity{trash->device(), trash->inode()};
            // Each day of the trash is posted as soon as it is read, with the trash folder's
            // identity attached.
            trashComplete = scanTrash(*fileSystem, *trash, folderName, otherFolders, [&](RestoreFileBatch day) {
                post([day = std::make_shared<const RestoreFileBatch>(std::move(day)),
                      identity = *trashIdentity](RestoreViewModel& model) { model.addTrashBatch(day, identity); });
            }, cancel);
        } else if (trash.error() != std::errc::too_many_symbolic_link_levels) {
            // A trash that cannot be opened leaves no identity, so startRestore refuses restores
            // from the trash tab.
            trashComplete = isNotThere(trash.error());
        }
        if (cancel.isCancelled())
            return;
        // Posted only when the task was not cancelled; it ends the trash's loading state.
        post([trashIdentity, trashComplete](RestoreViewModel& model) {
            model.finishTrashLoading(trashIdentity, trashComplete);
        });
    });
}

void RestoreViewModel::rescan()
{
    loadFiles();
}

void RestoreViewModel::followRuns(const BackupEngine& engine)
{
    // The engine is held through a QPointer, so a status change that arrives after the engine is
    // gone does nothing.
    connect(&engine, &BackupEngine::statusChanged, this, [this, engine = QPointer(&engine)] {
        if (!engine)
            return;
        // Every run ends as completed or as an error; both may have changed the backup and the trash.
        const auto& value = engine->status().value();
        const bool ended = std::holds_alternative<BackupStatus::Completed>(value)
            || std::holds_alternative<BackupStatus::Error>(value);
        // Rescans only on the change into an ended state, so further status updates while the run
        // stays ended do not rescan again.
        if (ended && !m_lastRunEnded)
            rescan();
        m_lastRunEnded = ended;
    });
}

void RestoreViewModel::finishLoading(Listing listing)
{
    m_backupIdentity = listing.folder;
    m_backupFolderRefusal = std::move(listing.refusal);
    m_backupComplete = listing.complete;
    std::vector<RestoreFileListModel::Batch> batches;
    // A failed open gives no batch, which leaves the backup list empty.
    if (listing.batch)
        batches.push_back(std::move(listing.batch));
    m_files->setBatches(std::move(batches));
    setIsLoading(false);
    emit listChanged();
    // Paths asked for while loading are applied now, once the rows exist; std::exchange empties
    // the store so they are applied once.
    if (!m_preselected.empty())
        preselect(std::exchange(m_preselected, {}));
}

void RestoreViewModel::addTrashBatch(RestoreFileListModel::Batch batch, platform::FolderIdentity trash)
{
    // Once the trash has been listed whole, new days are held back, so the shown list never mixes
    // an old scan with a new one.
    if (m_trashListed) {
        m_pendingTrash.push_back(std::move(batch));
        return;
    }
    m_trashIdentity = trash;
    m_trashFiles->appendBatch(std::move(batch));
    emit listChanged();
}

void RestoreViewModel::finishTrashLoading(std::optional<platform::FolderIdentity> trash, bool complete)
{
    m_trashIdentity = trash;
    m_trashComplete = complete;
    // The held-back days replace the old trash list in one step.
    if (m_trashListed)
        m_trashFiles->setBatches(std::exchange(m_pendingTrash, {}));
    m_trashListed = true;
    setTrashLoading(false);
    emit listChanged();
}

void RestoreViewModel::preselect(std::vector<std::string> relativePaths)
{
    // While loading, the paths are stored for finishLoading; a second call before loading ends
    // replaces the first.
    if (m_isLoading) {
        m_preselected = std::move(relativePaths);
        return;
    }
    // Paths not found among the backup rows are ignored without error.
    const std::unordered_set<std::string, platform::SeededStringHash> wanted(relativePaths.begin(), relativePaths.end());
    std::vector<int> rows;
    for (int row = 0; row < m_files->rowCount(); ++row) {
        if (wanted.contains(m_files->relativePath(row)))
            rows.push_back(row);
    }
    m_files->setSelected(rows, true);
    // What is ticked is seen: a hidden file among the files asked for shows the hidden ones.
    if (std::any_of(rows.begin(), rows.end(), [&](int row) { return m_files->isHidden(row); }))
        setShowHiddenFiles(true);
    // Preselection works on the backup list only, so that tab is brought to the front.
    setCurrentList(RestoreList::backup);
}

void RestoreViewModel::openInFileManager()
{
    // Without prompts there is nothing to open the folder with, and the call does nothing.
    if (m_environment.prompts)
        m_environment.prompts->openFolder(m_currentList == RestoreList::trash ? trashFolder() : backupFolder());
}

void RestoreViewModel::chooseRestoreLocation()
{
    if (!canRestore() || !m_environment.prompts)
        return;
    const auto folder = m_environment.prompts->chooseFolder(QStringLiteral("Restore Here"),
                                                            QStringLiteral("Choose where to restore the selected files"));
    // A cancelled folder choice returns no folder, and nothing is restored.
    if (folder)
        restoreSelected(*folder);
}

void RestoreViewModel::restoreToOriginal()
{
    // The original location is the pair's source folder.
    startRestore(m_pair.sourceURL, true);
}

void RestoreViewModel::restoreSelected(const fs::path& target)
{
    startRestore(target, false);
}

void RestoreViewModel::startRestore(const fs::path& target, bool toOriginal)
{
    platform::requireMainThread("RestoreViewModel::restoreSelected");
    // The buttons are disabled meanwhile; this keeps a second start from any caller out too.
    if (m_restoreInProgress || (toOriginal && !canRestoreToOriginal()))
        return;
    const auto items = selectedItems();
    const bool fromTrash = m_currentList == RestoreList::trash;
    // The identity comes from the last scan of the chosen list; with no identity (the folder could
    // not be opened) nothing is restored.
    const auto& identity = fromTrash ? m_trashIdentity : m_backupIdentity;
    if (items.empty() || !identity)
        return;
    // The request carries the scanned folder's identity, so the restore can check that it finds
    // the same folder again.
    RestoreRequest request = restoreRequestFor(m_pair, items, fromTrash, *identity, target, toOriginal);

    // The old message is cleared and progress is set to 0 of N before the task starts, so the view
    // shows the new restore at once.
    setRestoreMessage(std::nullopt);
    setRestoreProgress(0, int(items.size()));
    setRestoreInProgress(true);
    // The Restorer is captured by value, so the task keeps its own copy and does not reach back
    // into the model.
    const Restorer restorer(*m_environment.fileSystem, *m_environment.trash, *m_environment.mounts);
    platform::startUtilityTask([self = QPointer(this), restorer, request = std::move(request)] {
        auto lastReport = std::chrono::steady_clock::now();
        const auto outcome = restorer.run(request, [&](int done, int total) {
            const auto now = std::chrono::steady_clock::now();
            // Reports are skipped within 100 ms of the last one, except the final one where done
            // equals total. For 1,000 files over 2 seconds, about 20 reports are posted.
            if (done < total && now - lastReport < kProgressInterval)
                return;
            lastReport = now;
            platform::postToMainThread([self, done, total] {
                // The QPointer check drops progress for a model that was destroyed while the
                // restore was running.
                if (self)
                    self->setRestoreProgress(done, total);
            });
        });
        platform::postToMainThread([self, outcome] {
            if (self)
                self->finishRestore(outcome);
        });
    });
}

void RestoreViewModel::finishRestore(const RestoreOutcome& outcome)
{
    // The in-progress flag is cleared first, so the buttons come back as soon as the outcome
    // message is shown.
    setRestoreInProgress(false);
    // The lists stay: a restore only copies, and takes nothing out of the backup or its trash.
    setRestoreMessage(larkfold::restoreMessage(outcome));
}

void RestoreViewModel::setIsLoading(bool loading)
{
    if (loading == m_isLoading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged();
}

void RestoreViewModel::setTrashLoading(bool loading)
{
    if (loading == m_trashLoading)
        return;
    m_trashLoading = loading;
    emit isTrashLoadingChanged();
}

void RestoreViewModel::setRestoreInProgress(bool inProgress)
{
    if (inProgress == m_restoreInProgress)
        return;
    m_restoreInProgress = inProgress;
    emit restoreInProgressChanged();
}

void RestoreViewModel::setRestoreMessage(const std::optional<QString>& message)
{
    if (message == m_restoreMessage)
        return;
    m_restoreMessage = message;
    emit restoreMessageChanged();
}

// Both numbers are compared, so a new total with the same done count still emits; like the other
// setters, it emits only on a real change.
void RestoreViewModel::setRestoreProgress(int done, int total)
{
    if (done == m_restoreDone && total == m_restoreTotal)
        return;
    m_restoreDone = done;
    m_restoreTotal = total;
    emit restoreProgressChanged();
}

} // namespace larkfold
