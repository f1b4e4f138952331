/*
 * Turns the items ticked in one restore list into a RestoreRequest: every item's listed path is
 * copied, and for a trash restore the first item with a given relative path takes that path as its
 * target while later ones are renamed beside it and recorded as older versions.
 */
#include "restore/RestoreRequest.h"

#include "engine/BackupRules.h"
#include "platform/SeededHash.h"
#include "restore/Restorer.h"
#include "store/BackupPair.h"

#include <unordered_set>

namespace larkfold {

namespace fs = std::filesystem;

RestoreRequest restoreRequestFor(const BackupPair& pair, const std::vector<RestoreFileItem>& items, bool fromTrash,
                                 platform::FolderIdentity listed, const fs::path& target, bool toOriginal)
{
    RestoreRequest request;
    request.relativePaths.reserve(items.size());
    std::unordered_set<std::string, platform::SeededStringHash> taken;
    for (const RestoreFileItem& item : items) {
        request.relativePaths.push_back(item.listedPath());
        // A backup restore leaves targetPaths empty, which Restorer::run reads as each file going
        // to its own path.
        if (!fromTrash)
            continue;
        // A repeated path fails the insert; for "a/b.txt" on day D, the second item targets "a/b
        // (deleted D).txt".
        if (taken.insert(item.relativePath).second) {
            request.targetPaths.push_back(item.relativePath);
            continue;
        }
        const fs::path place(item.relativePath);
        const std::string older =
            (place.parent_path() / deletedVersionName(place.filename().native(), item.day)).native();
        request.olderVersions.push_back({item.relativePath, older, item.day});
        request.targetPaths.push_back(older);
    }
    const fs::path backup = backupFolder(pair.destinationURL, pair.name);
    const fs::path trash = trashFolder(pair.destinationURL);
    request.backupFolder = fromTrash ? trash : backup;
    request.backupIdentity = listed;
    request.fromTrash = fromTrash;
    // The backup's parent covers every pair's backup folder below it; Restorer::run refuses any
    // target at or below these folders.
    request.protectedFolders = {backup.parent_path(), trash};
    request.targetFolder = target;
    request.targetMustBeReachable = toOriginal;
    if (toOriginal)
        request.targetBookmark = pair.sourceBookmark;
    return request;
}

} // namespace larkfold
