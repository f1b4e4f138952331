/*
 * Decides, without showing anything, what questions or stops a folder chosen as a destination or
 * offsite folder, and names new backup pairs. Alerts come from the cloud detector (the folder is
 * synced) and from the mount table (a media folder whose drive is absent). Refusals come from
 * nesting tests on canonical paths, the copy engine's path rules, a test write and the volume's
 * free space. The detector's rclone configuration is replaced only on the main thread: a
 * default-constructed one at once, then the one a utility task reads. The mount, volume and
 * file-system services are held by reference.
 */
#include "setup/DestinationChecks.h"

#include "copy/CopyErrors.h"
#include "copy/PathRules.h"
#include "engine/BackupRules.h"
#include "platform/ByteCount.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"
#include "platform/Reachability.h"
#include "platform/UtilityTask.h"
#include "setup/RcloneConfig.h"
#include "shell/StatusManager.h"
#include "store/BackupPair.h"

#include <QPointer>
#include <QSet>

namespace larkfold {
namespace {

namespace fs = std::filesystem;

const QString kChooseAnotherFolder = QStringLiteral("Choose Another Folder");
const QString kUseAnyway = QStringLiteral("Use Anyway");

// The name used in the nesting messages and, through newPairNames, as the base of each new pair's
// folder name.
QString folderName(const fs::path& folder)
{
    return QString::fromStdString(platform::lastPathComponent(folder).string());
}

// `folderWord` names the chosen folder in the message: "destination", "offsite folder".
std::optional<QString> nestingMessage(const std::vector<fs::path>& sources, const fs::path& chosen,
                                      const QString& folderWord)
{
    const fs::path folder = platform::canonicalPath(chosen);
    for (const fs::path& source : sources) {
        const fs::path sourcePath = platform::canonicalPath(source);
        // The first test catches the chosen folder equal to or inside this source; the second
        // catches the source strictly inside the chosen folder, since equality was already caught.
        // Example: chosen /home/u/Photos/Backup with source /home/u/Photos gives "The destination
        // can't be inside "Photos"." The first source that fails either test decides the message,
        // so the order of `sources` matters.
        if (platform::isSameOrBelow(folder, sourcePath))
            return QStringLiteral("The %1 can't be inside \"%2\".").arg(folderWord, folderName(source));
        if (platform::isBelow(sourcePath, folder))
            return QStringLiteral("\"%2\" can't be inside the %1.").arg(folderWord, folderName(source));
    }
    return std::nullopt;
}

// The "Larkfold" folder that receives the pair folders of a destination, links resolved.
fs::path backupRoot(const fs::path& destination)
{
    // Builds one pair's backup folder from a placeholder name and takes its parent, so the root
    // follows backupFolder's layout instead of repeating it here.
    return platform::canonicalPath(backupFolder(destination, QStringLiteral("pair")).parent_path());
}

// A missing path or denied access counts as not a directory; the error_code form never throws.
bool isDirectory(const fs::path& path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

} // namespace

DestinationChecks::DestinationChecks(CloudSyncDetector detector, const platform::MountSource& mounts,
                                     const platform::VolumeInfo& volumes, platform::FileSystem& fileSystem)
    : m_detector(std::move(detector)), m_mounts(mounts), m_volumes(volumes), m_fileSystem(fileSystem)
{
}

DestinationChecks DestinationChecks::of(const StatusManager& coordinator, CloudSyncDetector detector)
{
    return DestinationChecks(std::move(detector), coordinator.mounts(), coordinator.volumes(),
                             coordinator.fileSystem());
}

void DestinationChecks::readRcloneConfigOffMainThread(QObject& owner, std::function<void()> read)
{
    const fs::path file = m_detector.rcloneConfigFile();
    // With no configuration file to read, nothing is scheduled and the detector keeps what it
    // already had.
    if (file.empty())
        return;
    // Installed at once so that calls made before the read finishes use this configuration instead
    // of each reading the file on the main thread.
    m_detector.setRcloneConfig(std::make_shared<const RcloneConfig>());
    // The task captures `this` but touches it only on the main thread. The QPointer to `owner`,
    // which holds these checks, drops the result once owner is gone.
    platform::startUtilityTask([this, file, owner = QPointer<QObject>(&owner), read = std::move(read)] {
        auto config = std::make_shared<const RcloneConfig>(RcloneConfig::read(file));
        platform::postToMainThread([this, owner, config = std::move(config), read] {
            if (!owner)
                return;
            m_detector.setRcloneConfig(config);
            // `read` may be empty; then only the configuration is replaced.
            if (read)
                read();
        });
    });
}

std::vector<FolderAlert> DestinationChecks::destinationAlerts(const fs::path& folder) const
{
    std::vector<FolderAlert> alerts;
    // Both alerts are computed every time; cloud comes before system disk because that is the
    // order in which the user is asked.
    for (auto alert : {cloudFolderAlert(folder), systemDiskAlert(folder)}) {
        if (alert)
            alerts.push_back(std::move(*alert));
    }
    return alerts;
}

std::optional<FolderAlert> DestinationChecks::cloudFolderAlert(const fs::path& folder) const
{
    const auto provider = m_detector.provider(folder);
    if (!provider)
        return std::nullopt;
    const QString message = QStringLiteral("This folder is synced with ") + CloudSyncDetector::displayName(*provider);
    // The warning opens with the alert's own message: once is enough.
    QString warning = CloudSyncDetector::destinationWarning(*provider);
    // Example: when the warning begins "This folder is synced with Dropbox. ", that opening is cut
    // so the alert does not say it twice. A warning that begins otherwise stays whole.
    if (const QString opening = message + QStringLiteral(". "); warning.startsWith(opening))
        warning.remove(0, opening.size());
    return FolderAlert{message, warning, kChooseAnotherFolder, kUseAnyway};
}

std::optional<FolderAlert> DestinationChecks::systemDiskAlert(const fs::path& folder) const
{
    // The path is resolved first, so a link into a media folder is judged by where it leads. An
    // alert needs all three conditions: inside a media folder, an existing directory, and not
    // reachable by the mount table's rule.
    const fs::path path = platform::canonicalPath(folder);
    // A folder that is not there is not on any disk; the reachability rule alone would refuse it too.
    if (!platform::isInMediaFolder(path) || !isDirectory(path)
        || platform::isFolderReachable(path, std::nullopt, m_mounts))
        return std::nullopt;
    return FolderAlert{QStringLiteral("This folder is on the computer's own disk, not on a drive."), QString(),
                       kChooseAnotherFolder, kUseAnyway};
}

std::optional<QString> DestinationChecks::destinationNestingMessage(const std::vector<fs::path>& sources,
                                                                    const fs::path& destination)
{
    return nestingMessage(sources, destination, QStringLiteral("destination"));
}

std::optional<QString> DestinationChecks::offsiteNestingMessage(const std::vector<fs::path>& sources,
                                                                const fs::path& offsite)
{
    return nestingMessage(sources, offsite, QStringLiteral("offsite folder"));
}

std::optional<QString> DestinationChecks::destinationRefusal(const std::vector<fs::path>& sources,
                                                             const fs::path& destination,
                                                             const std::vector<QString>& names) const
{
    // Nesting is checked before the path rules, so a nested source is reported in these words
    // rather than in the rules' own.
    if (auto nested = destinationNestingMessage(sources, destination))
        return nested;
    const PathRules rules(m_fileSystem);
    // Sources and names are paired by index and the loop stops at the shorter list. The first pair
    // that breaks a rule returns that rule's description.
    for (std::size_t i = 0; i < sources.size() && i < names.size(); ++i) {
        if (const auto invalid = rules.validatePaths(sources[i], backupFolder(destination, names[i])))
            return invalid->description();
    }

    // Where the first run writes: its backup folder, else the "Larkfold" folder, else the destination.
    const fs::path backup = backupFolder(destination, names.empty() ? QString() : names.front());
    // Test-writes only into the deepest of the three folders that already exists. If only
    // "Larkfold" exists, the write goes there; if none exists, nothing is written. With no names,
    // the backup folder is built from an empty name.
    for (const fs::path& folder : {backup, backup.parent_path(), destination}) {
        if (!isDirectory(folder))
            continue;
        if (const auto failed = rules.testWrite(folder))
            return QString::fromUtf8(copyerror::kDestinationNotWritable.message)
                + QStringLiteral(" Writing a test file there failed: ") + failed->description() + u'.';
        // Reached only after a successful test, so the shallower folders are never tried.
        break;
    }

    // When no space figure is known for the destination, the space check is skipped.
    if (const auto space = m_volumes.space(destination)) {
        // Nothing copied yet counts: the margin alone must fit.
        if (const auto low = spaceShortfall(std::int64_t(space->availableBytes), 0)) {
            // The message joins the shortfall's description, its threshold as a byte count, and
            // its recovery suggestion.
            const auto& details = std::get<BackupError::DiskSpaceLow>(low->value());
            return low->errorDescription()
                + QStringLiteral(" Larkfold keeps at least %1 free on it. ").arg(platform::formatByteCount(details.threshold))
                + low->recoverySuggestion();
        }
    }
    return std::nullopt;
}

std::optional<QString> DestinationChecks::offsiteRefusal(const std::vector<fs::path>& sources,
                                                         const fs::path& destination, const fs::path& offsite)
{
    if (auto nested = offsiteNestingMessage(sources, offsite))
        return nested;
    // The same two tests as the sources' nesting check, applied to the resolved "Larkfold" folder:
    // offsite equal to or inside it, then offsite holding it.
    const fs::path root = backupRoot(destination);
    const fs::path folder = platform::canonicalPath(offsite);
    if (platform::isSameOrBelow(folder, root))
        return QStringLiteral("The offsite folder can't be inside the destination's \"Larkfold\" folder.");
    if (platform::isBelow(root, folder))
        return QStringLiteral("The offsite folder can't hold the destination's \"Larkfold\" folder.");
    return std::nullopt;
}

std::vector<QString> DestinationChecks::newPairNames(const std::vector<fs::path>& sources, const fs::path& destination,
                                                     const std::vector<BackupPair>& existingPairs)
{
    // Existing pairs claim a name only if they back up into this same resolved "Larkfold" folder;
    // pairs on other destinations do not.
    const fs::path root = backupRoot(destination);
    QSet<QString> taken;
    for (const BackupPair& pair : existingPairs) {
        if (backupRoot(pair.destinationURL) == root)
            taken.insert(BackupPair::sanitizedFolderName(pair.name).toCaseFolded());
    }
    std::vector<QString> names;
    for (const fs::path& source : sources) {
        const QString base = BackupPair::sanitizedFolderName(folderName(source));
        QString name = base;
        // Example: with "photos" taken, a source named Photos folds to a taken name, so "Photos 2"
        // is tried, then "Photos 3", and so on.
        for (int number = 2; taken.contains(name.toCaseFolded()); ++number)
            name = base + QLatin1Char(' ') + QString::number(number);
        // Each new name is claimed at once, so two sources both named Photos in one call get
        // "Photos" and "Photos 2".
        taken.insert(name.toCaseFolded());
        names.push_back(name);
    }
    return names;
}

} // namespace larkfold
