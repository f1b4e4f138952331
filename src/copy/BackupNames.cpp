/*
 * Gathers a backup scan's file and folder paths so a look-up finds any canonically equivalent
 * spelling: paths that are their own key stay as spelled, the rest only by key.
 */
#include "copy/BackupNames.h"

#include "copy/FileNames.h"
#include "copy/NameFolding.h"

namespace larkfold {

BackupNames::BackupNames(const DestinationScan& scan)
{
    m_paths.reserve(scan.relativePaths.size() + scan.folders.size());
    std::string whole;
    for (const PathList::Entry relative : scan.relativePaths)
        add(relative.compose(whole));
    for (const ScannedFolder& folder : scan.folders)
        add(folder.relativePath);
}

void BackupNames::add(std::string_view relative)
{
    if (isAscii(relative)) {
        m_paths.emplace(relative);
        return;
    }
    std::string key = NameFolding::canonicalKey(relative);
    if (key == relative)
        m_paths.emplace(relative);
    else
        m_otherKeys.insert(std::move(key));
}

bool BackupNames::holds(std::string_view relative) const
{
    if (isAscii(relative))
        return m_paths.contains(relative);
    // Both sets are searched: an entry already composed is stored as spelled, any other only by
    // its key.
    const std::string key = NameFolding::canonicalKey(relative);
    return m_paths.contains(key) || m_otherKeys.contains(key);
}

} // namespace larkfold
