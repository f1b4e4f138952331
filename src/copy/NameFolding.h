#pragma once

#include "platform/FileSystem.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace larkfold {

// Which spellings of a name a backup folder's file system takes for one: those that differ only
// by letter case, by the drive's own rule (see CaseRule), only by Unicode normalisation
// (precomposed or decomposed accents), or only by trailing dots and spaces. Two source files
// whose names it takes for one cannot both be kept there.
class NameFolding {
public:
    enum class CaseRule : std::uint8_t {
        exact,     // letter case counts
        upperCase, // each UTF-16 unit upper-cased on its own, without normalising, as the up-case
                   // tables of exFAT, FAT and NTFS compare: "K.txt" (KELVIN SIGN) and "k.txt" stay apart
        caseFold,  // Unicode case folding, as casefolded ext4 folders and SMB shares compare
    };

    // Names are told apart byte for byte.
    NameFolding() = default;
    NameFolding(CaseRule caseRule, bool foldsNormalisation, bool dropsTrailingDots)
        : m_caseRule(caseRule), m_foldsNormalisation(foldsNormalisation), m_dropsTrailingDots(dropsTrailingDots)
    {
    }

    // Finds out by making a file in `folder` and looking it up under other spellings; the file is
    // removed again. Where no file can be made there (a full drive), the rule of the drive's format.
    static NameFolding probe(platform::FileSystem& fileSystem, const platform::Directory& folder);
    // How drives of `format` compare names, as their drivers here do: FAT and exFAT by an up-case
    // table; NTFS (whose drivers give names the POSIX namespace) and any other format byte for byte.
    static NameFolding ofFormat(platform::DriveFormat format);

    bool foldsAnything() const { return m_caseRule != CaseRule::exact || m_foldsNormalisation || m_dropsTrailingDots; }
    CaseRule caseRule() const { return m_caseRule; }

    // The form of a relative path ("/" between components) under this rule: two paths the file
    // system takes for one give the same key. Components that are not UTF-8 fold only ASCII
    // letters. A prediction: a drive's table may leave a few letters apart that the rule joins.
    std::string key(std::string_view relative) const;

    // The key of a path where only Unicode normalisation is folded: canonically equivalent
    // spellings (precomposed or decomposed accents) share it. ASCII is its own key.
    static std::string canonicalKey(std::string_view relative);

    bool operator==(const NameFolding&) const = default;

private:
    CaseRule m_caseRule = CaseRule::exact;
    bool m_foldsNormalisation = false;
    bool m_dropsTrailingDots = false;
};

} // namespace larkfold
