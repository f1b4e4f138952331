/*
 * Drives the four-step first-run setup: source folder, backup destination, optional offsite
 * folder, then review. Folder dialogs and confirmations go through SetupPrompts, and
 * DestinationChecks judges each choice. A refusal becomes the visible warning, and each alert
 * needs the user's confirmation. Accepting a destination or an offsite folder also moves the
 * wizard to the following step. Every visible change emits changed(). finish() checks the choices
 * again, builds a BackupPair with bookmarks, hands it to StatusManager, marks onboarding done,
 * saves, and emits completed().
 */
#include "setup/WelcomeModel.h"

#include "platform/Bookmark.h"
#include "platform/Drives.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"
#include "setup/SetupLog.h"
#include "shell/StatusManager.h"
#include "store/ConfigStore.h"

#include <QDateTime>

namespace larkfold {

namespace fs = std::filesystem;

WelcomeModel::WelcomeModel(StatusManager& statusManager, ConfigStore& configStore, SetupPrompts& prompts,
                           CloudSyncDetector detector, QObject* parent)
    : QObject(parent), m_statusManager(statusManager), m_configStore(configStore), m_prompts(prompts),
      m_checks(DestinationChecks::of(statusManager, std::move(detector)))
{
    // rclone's mounts are told apart once its configuration is in.
    m_checks.readRcloneConfigOffMainThread(*this, [this] {
        // The callback emits changed() only while the offsite step is shown; other steps are left
        // alone.
        if (m_step == Step::pickOffsite)
            emit changed();
    });
}

void WelcomeModel::setStep(Step step)
{
    if (m_step == step)
        return;
    m_step = step;
    // Changing step clears the warning, so a refusal from one step never shows on another.
    m_warning.clear();
    emit changed();
}

QString WelcomeModel::subtitle(Step step)
{
    switch (step) {
    case Step::pickSource:
        return QStringLiteral("Step 1 of 4 — Choose a folder to protect");
    case Step::pickDestination:
        return QStringLiteral("Step 2 of 4 — Choose a backup destination");
    case Step::pickOffsite:
        return QStringLiteral("Step 3 of 4 — Add an offsite copy (optional)");
    case Step::confirm:
        return QStringLiteral("Step 4 of 4 — Review and start");
    }
    return {};
}

QString WelcomeModel::counterText() const
{
    // The counter is built from stepNumber of the current step and kStepCount.
    return QStringLiteral("Step %1 of %2").arg(stepNumber(m_step)).arg(kStepCount);
}

void WelcomeModel::setSource(std::optional<fs::path> source)
{
    // Setting the same folder again emits nothing.
    if (m_source == source)
        return;
    m_source = std::move(source);
    emit changed();
}

std::optional<fs::path> WelcomeModel::chooseOne(const FolderPanel& panel)
{
    // The dialog may return several folders; only the first is used, standardized. A cancelled
    // dialog gives none.
    const auto folders = m_prompts.chooseFolders(panel);
    if (folders.empty())
        return std::nullopt;
    return platform::standardized(folders.front());
}

void WelcomeModel::setWarning(const QString& warning)
{
    if (m_warning == warning)
        return;
    m_warning = warning;
    emit changed();
}

void WelcomeModel::chooseSourceFolder()
{
    // A cancelled dialog leaves the current source as it was.
    if (auto folder = chooseOne({QStringLiteral("Choose"), QStringLiteral("Select the folder you want to keep backed up."),
                                 platform::homeFolder(), false, false}))
        setSource(std::move(folder));
}

bool WelcomeModel::handleDrop(const QList<QUrl>& urls)
{
    // URLs with no local path are skipped. The first local one ends the loop with true, and false
    // means no URL was local.
    for (const QUrl& url : urls) {
        const auto path = platform::localPathOfUrl(url);
        if (!path)
            continue;
        // Only the first file offered counts; a plain file is accepted but changes nothing.
        std::error_code error;
        // The error_code overload makes a vanished or unreadable path count as not a folder
        // instead of throwing.
        if (fs::is_directory(*path, error))
            setSource(platform::standardized(*path));
        return true;
    }
    return false;
}

void WelcomeModel::clearSource()
{
    setSource(std::nullopt);
}

void WelcomeModel::chooseDestinationFolder(const std::optional<fs::path>& start)
{
    auto folder = chooseOne({QStringLiteral("Choose Destination"),
                             QStringLiteral("Choose or create a folder for your backups"),
                             start ? start : platform::drivesFolder(), false, true});
    // On a refusal or a declined alert, the destination and the step stay as they were, and any
    // refusal stays shown as the warning.
    if (!folder || !acceptDestination(*folder))
        return;
    m_destination = std::move(folder);
    // m_step is set directly instead of through setStep, so the new destination and the new step
    // go out in a single changed() signal.
    m_step = Step::pickOffsite;
    emit changed();
}

std::optional<QString> WelcomeModel::destinationRefusal(const fs::path& folder) const
{
    // With no source yet there is nothing to check against, so no refusal is returned.
    if (!m_source)
        return std::nullopt;
    // The pair names that would be generated are worked out from the existing pairs, so the check
    // sees the name the new pair would take.
    return m_checks.destinationRefusal({*m_source}, folder,
                                       DestinationChecks::newPairNames({*m_source}, folder, m_configStore.pairs()));
}

std::optional<QString> WelcomeModel::offsiteRefusal(const fs::path& folder) const
{
    // Without both a source and a destination, the offsite folder is not checked at all.
    if (!m_source || !m_destination)
        return std::nullopt;
    return DestinationChecks::offsiteRefusal({*m_source}, *m_destination, folder);
}

// Each folder chosen is checked afresh: a warning about an earlier choice never stays with it.
bool WelcomeModel::acceptDestination(const fs::path& folder)
{
    if (const auto refusal = destinationRefusal(folder)) {
        setWarning(*refusal);
        return false;
    }
    setWarning({});
    // The alerts are confirmed one at a time. The first one the user declines rejects the folder,
    // and the alerts after it are not shown.
    for (const FolderAlert& alert : m_checks.destinationAlerts(folder))
        if (!m_prompts.confirm(alert))
            return false;
    return true;
}

void WelcomeModel::chooseOffsiteFolder(const std::optional<fs::path>& start)
{
    auto folder = chooseOne({QStringLiteral("Choose Offsite Folder"),
                             QStringLiteral("Choose or create a folder in your cloud storage"),
                             start ? start : platform::homeFolder(), false, true});
    if (!folder || !acceptOffsite(*folder))
        return;
    m_offsite = std::move(folder);
    m_step = Step::confirm;
    emit changed();
}

bool WelcomeModel::acceptOffsite(const fs::path& folder)
{
    if (const auto refusal = offsiteRefusal(folder)) {
        setWarning(*refusal);
        return false;
    }
    setWarning({});
    // The offsite folder raises at most one alert, about the system disk, and the user's answer
    // decides acceptance.
    if (const auto alert = m_checks.systemDiskAlert(folder))
        return m_prompts.confirm(*alert);
    return true;
}

void WelcomeModel::clearOffsite()
{
    // Emits nothing when there is no offsite folder to clear.
    if (!m_offsite)
        return;
    m_offsite.reset();
    emit changed();
}

std::vector<CloudSyncDetector::AvailableProvider> WelcomeModel::cloudFolders() const
{
    return m_checks.detector().availableProviders();
}

bool WelcomeModel::canContinue() const
{
    switch (m_step) {
    case Step::pickSource:
        return m_source.has_value();
    case Step::pickDestination:
        return m_destination.has_value();
    case Step::pickOffsite:
        // The offsite copy is optional, so this step can always move on.
        return true;
    case Step::confirm:
        // Review needs both required folders, even though the earlier steps already asked for
        // them.
        return m_source && m_destination;
    }
    return false;
}

QString WelcomeModel::primaryButtonTitle() const
{
    return m_step == Step::confirm ? QStringLiteral("Start Backing Up") : QStringLiteral("Next");
}

void WelcomeModel::advance()
{
    // advance() does nothing on a step that cannot continue.
    if (!canContinue())
        return;
    switch (m_step) {
    case Step::pickSource:
        setStep(Step::pickDestination);
        break;
    case Step::pickDestination:
        setStep(Step::pickOffsite);
        break;
    case Step::pickOffsite:
        setStep(Step::confirm);
        break;
    case Step::confirm:
        finish();
        break;
    }
}

void WelcomeModel::goBack()
{
    // Stepping back relies on the Step values being consecutive with pickSource lowest; going
    // through setStep clears the warning.
    if (m_step != Step::pickSource)
        setStep(Step(int(m_step) - 1));
}

void WelcomeModel::finish()
{
    platform::requireMainThread("WelcomeModel::finish");
    if (!m_source || !m_destination)
        return;
    // The source may have changed after the folders were taken, the drive filled up or gone read-only.
    if (const auto refusal = destinationRefusal(*m_destination)) {
        setWarning(*refusal);
        return;
    }
    if (m_offsite) {
        if (const auto refusal = offsiteRefusal(*m_offsite)) {
            setWarning(*refusal);
            return;
        }
    }

    BackupPair pair;
    pair.id = QUuid::createUuid();
    pair.name = DestinationChecks::newPairNames({*m_source}, *m_destination, m_configStore.pairs()).front();
    pair.sourceURL = *m_source;
    pair.destinationURL = *m_destination;
    pair.isEnabled = true;
    pair.createdAt = m_statusManager.wallClock().now();
    pair.profile = BackupProfile::standard;
    QString error;
    // A failed bookmark is logged but does not stop setup: the pair is saved without that
    // bookmark. The same error string is reused for each attempt.
    if (auto bookmark = m_statusManager.bookmarks().create(*m_source, &error))
        pair.sourceBookmark = std::move(bookmark);
    else
        qCCritical(lcSetupBookmark).noquote() << QStringLiteral("Could not create source bookmark: %1").arg(error);
    if (auto bookmark = m_statusManager.bookmarks().create(*m_destination, &error))
        pair.destinationBookmark = std::move(bookmark);
    else
        qCCritical(lcSetupBookmark).noquote() << QStringLiteral("Could not create destination bookmark: %1").arg(error);
    if (m_offsite) {
        pair.offsiteURL = *m_offsite;
        if (auto bookmark = m_statusManager.bookmarks().create(*m_offsite, &error))
            pair.offsiteBookmark = std::move(bookmark);
        else
            qCCritical(lcSetupBookmark).noquote() << QStringLiteral("Could not create offsite bookmark: %1").arg(error);
    }
    // The pair is handed over first. Then onboarding is marked complete and saved, and only after
    // that does completed() go out.
    m_statusManager.addPair(pair);
    AppConfig config = m_configStore.appConfig();
    config.hasCompletedOnboarding = true;
    m_configStore.setAppConfig(config);
    m_configStore.save();
    emit completed();
}

} // namespace larkfold
