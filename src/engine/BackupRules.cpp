/*
 * Works out where backups and the trash go below a destination, whether a destination can be
 * reached, whether it shares a volume with another path, whether it has room, and how many bytes a
 * folder tree holds. Reachability, volume identity and mount lookups go to platform and engine
 * helpers. The folder naming, the free-space test and the tree sum are worked out here. Both
 * directorySize overloads share one walk through sizeOfTree. No state is kept between calls.
 */
#include "engine/BackupRules.h"

#include "engine/EngineLog.h"
#include "engine/MountTable.h"
#include "platform/Log.h"
#include "platform/Reachability.h"
#include "platform/TreeWalker.h"
#include "platform/VolumeInfo.h"
#include "store/BackupProfile.h"

#include <QStringList>

namespace larkfold {
namespace {

namespace fs = std::filesystem;

// backupFolder adds this folder below the destination unless the destination's last component
// already has this name.
constexpr const char* kBackupRootName = "Larkfold";

// Bytes of the regular files below `root`, hidden items left out; no link below it is followed.
template <class Root>
std::optional<std::int64_t> sizeOfTree(const Root& root)
{
    std::int64_t total = 0;
    const auto outcome = platform::TreeWalker::walk(root, [&](const platform::TreeEntry& entry) {
        // Any name starting with '.' is left out, whether it is a file or a folder.
        if (entry.name().starts_with('.'))
            return false;
        if (entry.type() == platform::EntryType::regularFile) {
            // The listed type and the status must both say regular file. An entry with no status,
            // or one whose status names another kind, adds nothing.
            if (const auto& status = entry.status(); status && status->type == platform::EntryType::regularFile)
                total += status->size;
        }
        return entry.type() == platform::EntryType::directory;
    });
    // A root that cannot be opened gives none rather than 0, so a missing or unreadable folder is
    // told apart from an empty one.
    if (!outcome.rootOpened)
        return std::nullopt;
    return total;
}

} // namespace

ExclusionFilter exclusionFilter(const BackupPair& pair)
{
    return ExclusionFilter::forProfile(pair.profile);
}

fs::path backupFolder(const fs::path& destination, const QString& pairName)
{
    fs::path base = destination;
    // Example: "/mnt/d/" has an empty filename, so it is unchanged by remove_filename and base
    // becomes "/mnt/d", giving "/mnt/d/Larkfold/<pair>". Without this step, "/mnt/Larkfold/" would
    // compare its empty filename and get a second Larkfold level.
    if (fs::path(destination).remove_filename() == destination) // a trailing "/" names the folder before it
        base = destination.parent_path();
    if (base.filename() != kBackupRootName)
        base /= kBackupRootName;
    return base / BackupPair::sanitizedFolderName(pairName).toStdString();
}

// The trash sits directly in the destination as given; no Larkfold level is added here.
fs::path trashFolder(const fs::path& destination)
{
    return destination / kTrashFolderName;
}

bool isDestinationAvailable(const fs::path& destination, const std::optional<QByteArray>& bookmark,
                                          const platform::MountSource& mounts)
{
    return platform::isFolderReachable(destination, bookmark, mounts);
}

std::optional<BackupError> spaceShortfall(std::int64_t available, std::int64_t need)
{
    // Example: with need 100 and available equal to the margin plus 50, the threshold is the
    // margin plus 100, and the shortfall carries that threshold. When need is 0 or less, only the
    // margin must be free.
    const std::int64_t threshold = need + kFreeSpaceMarginBytes;
    if (need >= 1 && available < threshold)
        return BackupError::diskSpaceLow(available, threshold);
    if (available < kFreeSpaceMarginBytes)
        return BackupError::diskSpaceLow(available, kFreeSpaceMarginBytes);
    return std::nullopt;
}

bool isSameVolume(const fs::path& a, const fs::path& b, const platform::VolumeInfo& volumes)
{
    // If either identity is unknown, the result is false, so an unknown volume counts as a
    // different one.
    const auto first = volumes.identity(a);
    const auto second = volumes.identity(b);
    return first && second && *first == *second;
}

void logDuplicateMounts(const fs::path& destination, const platform::MountSource& source)
{
    const auto mounts = MountTable::currentMounts(source);
    // Only a destination on a network mount is checked. same holds every mount of that mount's
    // source, the used one included, so the line is logged from two mounts up.
    const auto mount = MountTable::mount(destination.lexically_normal().native(), mounts);
    if (!mount || !mount->isNetwork)
        return;
    const auto same = MountTable::mounts(mount->source, mounts);
    if (same.size() < 2)
        return;
    QStringList points;
    for (const auto& m : same)
        points << QString::fromStdString(m.mountPoint);
    points.sort();
    // The mount points are sorted, so repeated runs log the same order; both paths go through
    // privateArg.
    qCCritical(lcEngineApp).noquote() << QStringLiteral("Destination volume is mounted %1 times: %2. Using %3.")
                                             .arg(same.size())
                                             .arg(platform::privateArg(points.join(QStringLiteral(", "))),
                                                  platform::privateArg(QString::fromStdString(mount->mountPoint)));
}

std::optional<std::int64_t> directorySize(const fs::path& folder)
{
    return sizeOfTree(folder);
}

std::optional<std::int64_t> directorySize(const platform::Directory& folder)
{
    return sizeOfTree(folder);
}

} // namespace larkfold
