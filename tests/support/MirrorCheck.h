#pragma once

#include "store/BackupProfile.h"
#include "support/MountedImage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace larkfold::test {


// Whether a backup folder mirrors its source in everything a backup keeps, as the README lists it:
// the same names, less what every backup leaves out (excluded names, links, empty folders, pipes
// and the like, files named like the program's own), the same bytes, and of each file and folder
// below the backup folder its mode (set-user-ID, set-group-ID and sticky bits included), owner and
// group, modification time as the backup's drive holds it, extended attributes, access and default
// ACLs and file capabilities; and nothing in the backup besides, but the program's own files at its
// top. Folders copied whole (packages) keep their links and empty folders. What the drive cannot
// hold (the README's table for FAT, exFAT and NTFS) is not compared, and on a drive that does not
// tell apart names differing in letter case (or in how an accent is encoded) a source entry is
// found in the backup under the drive's other spelling. Every difference is reported, a line each,
// naming the path and what differs.
//
//   EXPECT_TRUE(MirrorCheck(source, backup).onDrive(MountedImage::Kind::exfat).leftOut({"readme"}).check());
class MirrorCheck {
public:
    MirrorCheck(std::filesystem::path source, std::filesystem::path backup);

    // The kind of drive the backup is on; without one, a drive that keeps everything (ext4, tmpfs).
    MirrorCheck& onDrive(MountedImage::Kind kind);
    // The profile the run backed up with (its exclusions and packages); standard without one.
    MirrorCheck& withProfile(BackupProfile profile);
    // Entries of the source the run did not back up (a file it could not read, a name the drive
    // refuses or takes for another): neither they nor anything below them may be in the backup.
    MirrorCheck& leftOut(const std::vector<std::string>& relativePaths);
    // Folders of the backup the test made or changed itself: they may be there, and their own mode,
    // owner, time and attributes are not compared; what they hold is, all the same.
    MirrorCheck& ownAttributesAside(const std::vector<std::string>& relativePaths);
    // Owners and groups not compared: the run could not give the copies the source's (not root).
    MirrorCheck& withoutOwners();

    // Passes when the backup mirrors the source; otherwise fails with every difference.
    ::testing::AssertionResult check() const;

private:
    struct Keeps {
        bool modesAndOwners = true;
        bool acls = true;
        bool attributes = true; // other extended attributes and file capabilities
    };
    enum class Folding { none, letterCase, letterCaseAndNormalisation };

    std::filesystem::path m_source;
    std::filesystem::path m_backup;
    Keeps m_keeps;
    Folding m_folding = Folding::none;
    BackupProfile m_profile = BackupProfile::standard;
    std::set<std::string> m_leftOut;
    std::set<std::string> m_attributesAside;
    bool m_owners = true;
};

} // namespace larkfold::test
