/*
 * Holds the add-backup sheet's state as it moves through four steps: choose sources, choose a
 * destination, choose or skip an offsite folder, and confirm. Each select action checks the
 * current step and does nothing when called at another step. Each setter emits its change signal
 * only when the value really differs. Picked or dropped paths go through foldersAmong, so only
 * existing folders arrive, standardised and without repeats. A destination must pass
 * user-confirmed alerts and a refusal check before the offsite step opens. addBackups turns every
 * source into one new pair that shares the destination and offsite folder.
 */
#include "setup/AddBackupModel.h"

#include "platform/Bookmark.h"
#include "platform/Drives.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"
#include "setup/SetupLog.h"
#include "setup/SetupPrompts.h"
#include "shell/StatusManager.h"
#include "store/ConfigStore.h"

#include <QDateTime>
#include <QUuid>

#include <algorithm>
#include <set>

namespace larkfold {
namespace {

namespace fs = std::filesystem;

// The error_code overload makes a missing or unreadable path count as "not a folder" instead of
// throwing.
bool isFolder(const fs::path& path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

// The folders among `paths`, standardised, each once, in their order. A folder is what the file
// system says is one (links followed), whatever its name ends with.
std::vector<fs::path> foldersAmong(const std::vector<fs::path>& paths)
{
    std::vector<fs::path> folders;
    for (const fs::path& path : paths) {
        if (path.empty() || !isFolder(path))
            continue;
        fs::path folder = platform::standardized(path);
        // Repeats are judged on the standardised form, so two spellings that standardise alike
        // count once, and the first keeps its place.
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(std::move(folder));
    }
    return folders;
}

// An unset choice matches nothing; otherwise both sides are standardised before they are compared.
bool isSameFolder(const std::optional<fs::path>& chosen, const fs::path& folder)
{
    return chosen && platform::standardized(*chosen) == platform::standardized(folder);
}

} // namespace

AddBackupModel::AddBackupModel(StatusManager& statusManager, SetupPrompts& prompts, QObject* parent)
    : QObject(parent), m_statusManager(statusManager), m_prompts(prompts),
      m_checks(DestinationChecks::of(statusManager))
{
    // Checks that it runs on the main thread. Both saved pairs and mounted drives feed the
    // destination choices, so either change is relayed as one destinationChoicesChanged.
    platform::requireMainThread("AddBackupModel");
    connect(&m_statusManager.configStore(), &ConfigStore::pairsChanged, this,
            &AddBackupModel::destinationChoicesChanged);
    connect(&m_statusManager.volumeMonitor(), &VolumeMonitor::mountedVolumesChanged, this,
            &AddBackupModel::destinationChoicesChanged);
    // rclone's mounts are told apart once its configuration is in.
    m_checks.readRcloneConfigOffMainThread(*this, [this] {
        // Once the rclone configuration has been read, the cloud folders are refreshed only while
        // the offsite step is showing, and the signal fires only if they changed. At other steps,
        // enterOffsiteStep reads them fresh on entry.
        if (m_step != Step::chooseOffsite)
            return;
        auto folders = m_checks.detector().availableProviders();
        if (folders == m_cloudFolders)
            return;
        m_cloudFolders = std::move(folders);
        emit cloudFoldersChanged();
    });
}

std::vector<fs::path> AddBackupModel::earlierDestinations() const
{
    // Seeded with every mounted drive's standardised folder. insert().second is false for anything
    // already there, so a pair pointing at a drive's own folder, or at a folder an earlier pair
    // already listed, is skipped. The first pair's stored spelling is the one kept.
    std::set<fs::path> skipped;
    for (const VolumeMonitor::VolumeInfo& volume : mountedVolumes())
        skipped.insert(platform::standardized(volume.id));
    std::vector<fs::path> destinations;
    for (const BackupPair& pair : m_statusManager.configStore().pairs()) {
        // Both a volume's own folder and a second spelling of an earlier entry are left out.
        if (skipped.insert(platform::standardized(pair.destinationURL)).second)
            destinations.push_back(pair.destinationURL);
    }
    return destinations;
}

const std::vector<VolumeMonitor::VolumeInfo>& AddBackupModel::mountedVolumes() const
{
    return m_statusManager.volumeMonitor().mountedVolumes();
}

bool AddBackupModel::isChosenDestination(const fs::path& folder) const
{
    return isSameFolder(m_destinationURL, folder);
}

bool AddBackupModel::isChosenOffsite(const fs::path& folder) const
{
    return isSameFolder(m_offsiteURL, folder);
}

// Each step clears only what it set on the way in. Going back from confirm re-enters the offsite
// step without clearing the chosen offsite folder, but the cloud folders are read again. Going
// back from the first step cancels the sheet.
void AddBackupModel::goBack()
{
    switch (m_step) {
    case Step::chooseSource:
        emit cancelled();
        return;
    case Step::chooseDestination:
        setDestinationURL(std::nullopt);
        setValidationWarning(std::nullopt);
        setStep(Step::chooseSource);
        return;
    case Step::chooseOffsite:
        setOffsiteURL(std::nullopt);
        setOffsiteWarning(std::nullopt);
        setStep(Step::chooseDestination);
        return;
    case Step::confirm:
        enterOffsiteStep();
        return;
    }
}

void AddBackupModel::chooseSourceFolders()
{
    if (m_step != Step::chooseSource)
        return;
    std::vector<fs::path> folders = foldersAmong(m_prompts.chooseFolders(
        {QStringLiteral("Choose Source"), QStringLiteral("Choose one or more folders to back up"),
         platform::homeFolder(), /*allowsMultipleSelection=*/true, /*canCreateDirectories=*/false}));
    // An empty result, from a cancelled panel or picks that are not folders, leaves the step
    // unchanged.
    if (folders.empty())
        return;
    setSourceURLs(std::move(folders));
    setStep(Step::chooseDestination);
}

bool AddBackupModel::handleDrop(const QList<QUrl>& urls)
{
    // Returns true for any non-empty drop at the source step, even one with no usable folder, and
    // false otherwise. URLs without a local path are dropped.
    if (m_step != Step::chooseSource || urls.isEmpty())
        return false;
    std::vector<fs::path> paths;
    for (const QUrl& url : urls) {
        if (auto path = platform::localPathOfUrl(url))
            paths.push_back(std::move(*path));
    }
    std::vector<fs::path> folders = foldersAmong(paths);
    if (!folders.empty()) {
        setSourceURLs(std::move(folders));
        setStep(Step::chooseDestination);
    }
    return true;
}

void AddBackupModel::chooseDestinationFolder(const std::optional<fs::path>& startingFolder)
{
    // Has no step check of its own; selectDestination applies it. The panel starts at the drives
    // folder unless a starting folder is given, and allows one pick.
    const std::vector<fs::path> chosen = foldersAmong(m_prompts.chooseFolders(
        {QStringLiteral("Choose Destination"), QStringLiteral("Choose or create a folder for your backups"),
         startingFolder ? startingFolder : platform::drivesFolder(), /*allowsMultipleSelection=*/false,
         /*canCreateDirectories=*/true}));
    if (!chosen.empty())
        selectDestination(chosen.front());
}

void AddBackupModel::selectDestination(const fs::path& folder)
{
    if (m_step != Step::chooseDestination)
        return;
    // The alerts are asked in order, and the first one declined abandons the choice with nothing
    // changed.
    for (const FolderAlert& alert : m_checks.destinationAlerts(folder)) {
        if (!m_prompts.confirm(alert))
            return;
    }
    // The destination is stored even when it is then refused, so the warning shows alongside it.
    // The step moves on only when there is no warning.
    setDestinationURL(folder);
    const std::vector<QString> names =
        DestinationChecks::newPairNames(m_sourceURLs, folder, m_statusManager.configStore().pairs());
    setValidationWarning(m_checks.destinationRefusal(m_sourceURLs, folder, names));
    if (!m_validationWarning)
        enterOffsiteStep();
}

void AddBackupModel::chooseOffsiteFolder(const std::optional<fs::path>& startingFolder)
{
    const std::vector<fs::path> chosen = foldersAmong(m_prompts.chooseFolders(
        {QStringLiteral("Choose Offsite Folder"), QStringLiteral("Choose or create a folder in your cloud storage"),
         startingFolder ? startingFolder : platform::homeFolder(), /*allowsMultipleSelection=*/false,
         /*canCreateDirectories=*/true}));
    if (!chosen.empty())
        selectOffsite(chosen.front());
}

void AddBackupModel::selectOffsite(const fs::path& folder)
{
    // Needs a destination, since the refusal check compares the offsite folder against it.
    if (m_step != Step::chooseOffsite || !m_destinationURL)
        return;
    // A cloud folder is what the offsite copy is for; only a drive that is not there is asked about.
    if (const auto alert = m_checks.systemDiskAlert(folder); alert && !m_prompts.confirm(*alert))
        return;
    // A refused folder is never stored as the offsite choice, and the step stays where it is.
    setOffsiteWarning(DestinationChecks::offsiteRefusal(m_sourceURLs, *m_destinationURL, folder));
    if (m_offsiteWarning)
        return;
    setOffsiteURL(folder);
    setStep(Step::confirm);
}

void AddBackupModel::skipOffsite()
{
    if (m_step != Step::chooseOffsite)
        return;
    setOffsiteURL(std::nullopt);
    setOffsiteWarning(std::nullopt);
    setStep(Step::confirm);
}

void AddBackupModel::addBackups()
{
    // Once only: a second press of Return while the sheet closes must not add the pairs again.
    if (m_done || !m_destinationURL || m_sourceURLs.empty())
        return;
    // m_done is set before any pair is added, so a reentrant or repeated call returns at the guard
    // above.
    m_done = true;
    // Names are computed again against the pairs saved now, and names[i] relies on newPairNames
    // giving one name per source, in source order.
    const std::vector<QString> names =
        DestinationChecks::newPairNames(m_sourceURLs, *m_destinationURL, m_statusManager.configStore().pairs());
    for (std::size_t i = 0; i < m_sourceURLs.size(); ++i) {
        BackupPair pair;
        pair.id = QUuid::createUuid();
        pair.name = names[i];
        pair.sourceURL = m_sourceURLs[i];
        pair.destinationURL = *m_destinationURL;
        pair.isEnabled = true;
        // Each pair reads the wall clock separately, so pairs added together can differ slightly
        // in createdAt.
        pair.createdAt = m_statusManager.wallClock().now();
        pair.profile = BackupProfile::standard;
        // Every pair gets bookmarks of its own, also of the folders the pairs share.
        pair.sourceBookmark = makeBookmark(pair.sourceURL, "source");
        pair.destinationBookmark = makeBookmark(pair.destinationURL, "destination");
        if (m_offsiteURL) {
            pair.offsiteURL = m_offsiteURL;
            pair.offsiteBookmark = makeBookmark(*m_offsiteURL, "offsite");
        }
        m_statusManager.addPair(pair);
    }
    emit finished();
}

std::optional<QByteArray> AddBackupModel::makeBookmark(const fs::path& folder, const char* role) const
{
    QString error;
    // Only the folder's last path component is logged, through privateArg; `role` says which
    // bookmark failed.
    auto bookmark = m_statusManager.bookmarks().create(folder, &error);
    if (!bookmark) {
        qCCritical(lcSetupBookmark).noquote()
            << QStringLiteral("Could not create %1 bookmark for %2: %3")
                   .arg(QLatin1String(role), platform::privateArg(platform::lastPathComponent(folder)), error);
    }
    return bookmark;
}

void AddBackupModel::enterOffsiteStep()
{
    // The cloud folders are replaced without emitting cloudFoldersChanged; setStep then emits
    // stepChanged when the step differs.
    m_cloudFolders = m_checks.detector().availableProviders();
    setStep(Step::chooseOffsite);
}

// --- Texts ---

QString AddBackupModel::title(Step step)
{
    switch (step) {
    case Step::chooseSource:
        return QStringLiteral("Add Backup");
    case Step::chooseDestination:
        return QStringLiteral("Choose Destination");
    case Step::chooseOffsite:
        return QStringLiteral("Offsite Copy");
    case Step::confirm:
        return QStringLiteral("Confirm");
    }
    // Reached only for a value outside the enum.
    return {};
}

QString AddBackupModel::backButtonLabel(Step step)
{
    return step == Step::chooseSource ? QStringLiteral("Cancel") : QStringLiteral("Back");
}

QString AddBackupModel::summarySentence(int sourceCount)
{
    // Exactly one folder gets the singular sentence; any other count, including 0, uses the plural
    // form.
    if (sourceCount == 1)
        return QStringLiteral("Larkfold will copy new and changed files automatically.");
    return QStringLiteral("Larkfold will back up %1 folders automatically.").arg(sourceCount);
}

QString AddBackupModel::addButtonLabel(int sourceCount)
{
    if (sourceCount == 1)
        return QStringLiteral("Add This Backup");
    return QStringLiteral("Add %1 Backups").arg(sourceCount);
}

QString AddBackupModel::offsiteLine(const fs::path& offsite)
{
    return QStringLiteral("Offsite copy: ") + folderName(offsite);
}

QString AddBackupModel::folderName(const fs::path& folder)
{
    // Only the last path component is shown, turned into readable text by readableText.
    return platform::readableText(platform::lastPathComponent(folder).native());
}

QString AddBackupModel::pathText(const fs::path& path)
{
    return platform::readableText(path.native());
}

// --- State ---

void AddBackupModel::setStep(Step step)
{
    // Setting the same step again emits nothing; the setters below follow this same guard.
    if (m_step == step)
        return;
    m_step = step;
    emit stepChanged();
}

void AddBackupModel::setSourceURLs(std::vector<fs::path> sources)
{
    if (m_sourceURLs == sources)
        return;
    m_sourceURLs = std::move(sources);
    emit sourceURLsChanged();
}

void AddBackupModel::setDestinationURL(std::optional<fs::path> destination)
{
    // Paths are compared exactly as given, not standardised, so a different spelling of the same
    // folder counts as a change and emits.
    if (m_destinationURL == destination)
        return;
    m_destinationURL = std::move(destination);
    emit destinationURLChanged();
}

void AddBackupModel::setOffsiteURL(std::optional<fs::path> offsite)
{
    if (m_offsiteURL == offsite)
        return;
    m_offsiteURL = std::move(offsite);
    emit offsiteURLChanged();
}

void AddBackupModel::setValidationWarning(std::optional<QString> warning)
{
    if (m_validationWarning == warning)
        return;
    m_validationWarning = std::move(warning);
    emit validationWarningChanged();
}

void AddBackupModel::setOffsiteWarning(std::optional<QString> warning)
{
    if (m_offsiteWarning == warning)
        return;
    m_offsiteWarning = std::move(warning);
    emit offsiteWarningChanged();
}

} // namespace larkfold
