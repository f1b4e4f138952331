#include "copy/StoredAttributes.h"

#include <array>
#include <cstdint>
#include <string>

namespace larkfold {
namespace {

// Two modes, so a file system that shows one fixed mode whatever is set cannot pass by chance.
constexpr std::array<std::uint32_t, 2> kProbeModes{0640, 0604};
constexpr const char* kUserAttribute = "user.larkfold.probe";
constexpr const char* kAclAttribute = "system.posix_acl_access";
constexpr const char* kCapabilityAttribute = "security.capability";

// Little-endian bytes of `value`, as the kernel's attribute formats are laid out.
void appendLittleEndian(std::string& bytes, std::uint32_t value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes.push_back(char((value >> (8 * i)) & 0xFF));
}

// An access ACL with a named user (id 1, read), in the kernel's xattr format: it holds only where
// the file system keeps ACLs beyond the mode bits.
std::string probeAcl()
{
    constexpr std::uint32_t kVersion = 2;
    constexpr std::uint32_t kNoId = 0xFFFFFFFF;
    struct Entry {
        std::uint16_t tag;
        std::uint16_t permissions;
        std::uint32_t id;
    };
    // ACL_USER_OBJ, ACL_USER, ACL_GROUP_OBJ, ACL_MASK, ACL_OTHER, in the order the kernel wants.
    constexpr Entry kEntries[] = {{0x01, 6, kNoId}, {0x02, 4, 1}, {0x04, 4, kNoId}, {0x10, 4, kNoId}, {0x20, 0, kNoId}};
    std::string bytes;
    appendLittleEndian(bytes, kVersion, 4);
    for (const Entry& entry : kEntries) {
        appendLittleEndian(bytes, entry.tag, 2);
        appendLittleEndian(bytes, entry.permissions, 2);
        appendLittleEndian(bytes, entry.id, 4);
    }
    return bytes;
}

// CAP_NET_BIND_SERVICE, permitted and effective, in the revision-2 format every kernel reads.
std::string probeCapability()
{
    constexpr std::uint32_t kRevision2 = 0x02000000;
    constexpr std::uint32_t kEffective = 0x1;
    constexpr std::uint32_t kNetBindService = 1u << 10;
    std::string bytes;
    appendLittleEndian(bytes, kRevision2 | kEffective, 4);
    for (const std::uint32_t word : {kNetBindService, 0u, 0u, 0u})
        appendLittleEndian(bytes, word, 4);
    return bytes;
}

bool keeps(platform::FileSystem& fileSystem, const platform::File& file, const std::string& name,
           const std::string& value)
{
    if (fileSystem.setExtendedAttribute(file, name, value))
        return false;
    const auto stored = fileSystem.extendedAttribute(file, name);
    return stored && *stored == value;
}

} // namespace

StoredAttributes StoredAttributes::probe(platform::FileSystem& fileSystem, const platform::Directory& folder)
{
    const std::string name = platform::temporaryNameFor("attribute-probe");
    auto file = fileSystem.openFile(folder, name, platform::OpenMode::createNew, 0600);
    if (!file)
        return {};
    StoredAttributes kept;
    kept.m_modes = true;
    for (const std::uint32_t mode : kProbeModes) {
        if (fileSystem.setPermissions(*file, mode)) {
            kept.m_modes = false;
            break;
        }
        const auto status = fileSystem.status(*file);
        kept.m_modes = kept.m_modes && status && status->permissions == mode;
    }
    // Before the capability: a change of owner drops it.
    if (const auto before = fileSystem.status(*file)) {
        const std::uint32_t other = before->owner == 1 ? 2 : 1;
        if (!fileSystem.setOwner(*file, other, other)) {
            const auto after = fileSystem.status(*file);
            kept.m_owners = after && after->owner == other && after->group == other;
        }
    }
    kept.m_userAttributes = keeps(fileSystem, *file, kUserAttribute, "1");
    kept.m_acls = keeps(fileSystem, *file, kAclAttribute, probeAcl());
    kept.m_capabilities = keeps(fileSystem, *file, kCapabilityAttribute, probeCapability());
    file->close();
    fileSystem.removeFile(folder, name);
    return kept;
}

bool StoredAttributes::keepsAttribute(std::string_view name) const
{
    if (!platform::isMirroredAttribute(name))
        return false;
    if (name.starts_with("user."))
        return m_userAttributes;
    if (name.starts_with("system.posix_acl_"))
        return m_acls;
    return m_capabilities;
}

} // namespace larkfold
