#pragma once

#include "platform/FileSystem.h"

#include <string>
#include <string_view>

namespace larkfold {

// Which spellings of a name a backup folder's file system takes for one: those that differ only
// by letter case (exFAT, FAT, SMB shares, ext4 folders with the casefold attribute), only by
// Unicode normalisation (precomposed or decomposed accents), or only by trailing dots and spaces
// (FAT). Two source files whose names it takes for one cannot both be kept there.
class NameFolding {
public:
    // Names are told apart byte for byte.
    NameFolding() = default;
    NameFolding(bool foldsCase, bool foldsNormalisation, bool dropsTrailingDots)
        : m_foldsCase(foldsCase), m_foldsNormalisation(foldsNormalisation), m_dropsTrailingDots(dropsTrailingDots)
    {
    }

    // Finds out by making a file in `folder` and looking it up under other spellings; the file is
    // removed again. A folder where no file can be made gives names told apart byte for byte.
    static NameFolding probe(platform::FileSystem& fileSystem, const platform::Directory& folder);

    bool foldsAnything() const { return m_foldsCase || m_foldsNormalisation || m_dropsTrailingDots; }

    // The form of a relative path ("/" between components) under this rule: two paths the file
    // system takes for one give the same key. Components that are not UTF-8 fold only ASCII letters.
    std::string key(std::string_view relative) const;

    bool operator==(const NameFolding&) const = default;

private:
    bool m_foldsCase = false;
    bool m_foldsNormalisation = false;
    bool m_dropsTrailingDots = false;
};

} // namespace larkfold
