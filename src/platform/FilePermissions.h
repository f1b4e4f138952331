#pragma once

#include <cstdint>
#include <optional>

namespace larkfold::platform {

// A folder the program makes is closed to everyone but its owner until it has the mode it is meant
// to have, so nobody else reaches in meanwhile.
inline constexpr std::uint32_t kOwnerOnlyFolderMode = 0700;

// How a copy's permissions follow its original's. Set-user-ID and set-group-ID stay only where the
// copy has the original's owner and group (as `cp -a` keeps them), so a program whose owner could
// not be kept never runs as the one who copied it.
struct ModeRule {
    // The umask of the user a restore writes for: the group and other write bits it clears are
    // cleared on the copy too. None for a backup, whose copies keep the original's other bits.
    std::optional<std::uint32_t> userUmask;
    // Set-user-ID and set-group-ID are never given to a file, whoever the owner: a restore takes
    // the bits from a drive on which anyone may have written any owner.
    bool dropSetIdBits = false;
    // A restore from a drive anyone may have written: what it grants is not taken over. No owner
    // or group is set from it; of its extended attributes only the "user." ones are written (never
    // a file capability, a "trusted." or a "security." attribute); ACLs are cut down to the owner,
    // owning group and others, with no more write bits than `userUmask` leaves (a default ACL
    // would otherwise hand its grants to every file the user later saves in the folder).
    bool fromUntrustedDrive = false;

    // How a restore writes for the user whose umask is `umask`.
    static ModeRule restoring(std::uint32_t umask) { return {umask, true, true}; }
};

// The permission bits a copy of an item with `original` bits takes under `rule`; `ownerKept`: the
// copy has the original's owner and group.
std::uint32_t copiedPermissions(std::uint32_t original, bool ownerKept, const ModeRule& rule = {});

// A folder's copy takes its original's bits as copiedPermissions gives them, except that its owner
// may always read, write and search it: the program goes on writing into it, also where the
// original is read-only.
std::uint32_t mirroredFolderPermissions(std::uint32_t original, bool ownerKept, const ModeRule& rule = {});

// The process's umask as it is now, read without changing it (umask(2) would, for every thread);
// none where /proc cannot tell.
std::optional<std::uint32_t> currentUmask();

} // namespace larkfold::platform
