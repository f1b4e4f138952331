#pragma once

// The paths a backup folder holds, spelled as its listing gives them. On a drive that takes
// several spellings of a name for one, a look-up by name finds an entry under any of them; only
// the listing says which spelling the drive keeps.

#include "copy/ScanResults.h"
#include "platform/SeededHash.h"

#include <string>
#include <string_view>
#include <unordered_set>

namespace larkfold {

class BackupNames {
public:
    BackupNames() = default;
    // The files, packages and folders of `scan`.
    explicit BackupNames(const DestinationScan& scan);

    // Whether the backup holds an entry spelled `relative`; canonically equivalent spellings
    // (precomposed or decomposed accents) count as one, as archival counts them.
    bool holds(std::string_view relative) const;

private:
    void add(std::string_view relative);

    // Paths that are their own key (ASCII, or already composed), and the keys of the others.
    std::unordered_set<std::string, platform::SeededStringHash, std::equal_to<>> m_paths;
    std::unordered_set<std::string, platform::SeededStringHash, std::equal_to<>> m_otherKeys;
};

} // namespace larkfold
