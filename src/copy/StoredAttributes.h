#pragma once

#include "platform/FileSystem.h"

#include <string_view>

namespace larkfold {

// What a backup folder's file system keeps of the attributes set on it: permission bits, owners,
// and which kinds of extended attributes (user attributes, ACLs, file capabilities). A run brings
// a copy's attributes in line with its source's only where the drive keeps them, so a drive that
// holds none (FAT, exFAT, NTFS as desktops mount it) is not asked again at every run, file by
// file, for what it cannot hold.
class StoredAttributes {
public:
    // Unknown: nothing is taken for kept, so nothing is compared.
    StoredAttributes() = default;

    // Finds out by setting attributes on a temporary file in `folder`, which is removed again.
    // Owners count as kept only where this process may give a file any owner (root).
    static StoredAttributes probe(platform::FileSystem& fileSystem, const platform::Directory& folder);

    bool keepsModes() const { return m_modes; }
    bool keepsOwners() const { return m_owners; }
    // Whether an extended attribute of this name is kept; only mirrored ones (isMirroredAttribute) count.
    bool keepsAttribute(std::string_view name) const;
    bool keepsAnyAttribute() const { return m_userAttributes || m_acls || m_capabilities; }

private:
    bool m_modes = false;
    bool m_owners = false;
    bool m_userAttributes = false;
    bool m_acls = false;
    bool m_capabilities = false;
};

} // namespace larkfold
