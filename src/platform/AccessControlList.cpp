/*
 * Reads an access control list stored as a byte value and rewrites it with only the owner,
 * owning-group and other entries, or reports its effective group bits. The value is a 4-byte
 * little-endian version followed by 8-byte entries, each holding a tag, permission bits and an id.
 * `baseEntries` validates the whole value first, and both public functions return none for
 * anything it rejects.
 */
#include "platform/AccessControlList.h"

#include <array>

namespace larkfold::platform {
namespace {

constexpr std::uint32_t kVersion = 2;
constexpr std::size_t kHeaderBytes = 4;
constexpr std::size_t kEntryBytes = 8;
constexpr std::uint16_t kUserObject = 0x01;
constexpr std::uint16_t kUser = 0x02;
constexpr std::uint16_t kGroupObject = 0x04;
constexpr std::uint16_t kGroup = 0x08;
constexpr std::uint16_t kMask = 0x10;
constexpr std::uint16_t kOther = 0x20;
constexpr std::uint16_t kPermissionBits = 07;
constexpr std::uint16_t kWriteBit = 02;
// Named entries carry an id; the others carry this.
constexpr std::uint32_t kNoId = 0xFFFFFFFF;

struct Entry {
    std::uint16_t tag = 0;
    std::uint16_t permissions = 0;
    std::uint32_t id = kNoId;
};

// The owner, owning-group, mask and other entries (none for a missing mask), as the value holds them.
struct BaseEntries {
    std::uint16_t owner = 0;
    std::uint16_t group = 0;
    std::optional<std::uint16_t> mask;
    std::uint16_t other = 0;
};

// Reads `width` bytes, most significant first from the end; for example, bytes 02 00 00 00 at
// width 4 give 2. `width` must be at most 4.
std::uint32_t littleEndian(std::string_view bytes, std::size_t at, std::size_t width)
{
    std::uint32_t value = 0;
    for (std::size_t i = width; i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

void appendLittleEndian(std::string& out, std::uint32_t value, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i, value >>= 8)
        out += char(value & 0xFF);
}

// The base entries of a well-formed ACL: the version, whole entries, each base tag once, and a
// mask wherever a named entry needs one.
std::optional<BaseEntries> baseEntries(std::string_view value)
{
    // Rejects a value that is too short, that ends with a partial entry, or whose version is not
    // 2.
    if (value.size() < kHeaderBytes || (value.size() - kHeaderBytes) % kEntryBytes != 0
        || littleEndian(value, 0, 4) != kVersion)
        return std::nullopt;
    BaseEntries base;
    std::array<int, 4> seen{}; // owner, group, mask, other
    bool named = false;
    for (std::size_t at = kHeaderBytes; at < value.size(); at += kEntryBytes) {
        const Entry entry{std::uint16_t(littleEndian(value, at, 2)), std::uint16_t(littleEndian(value, at + 2, 2)),
                          littleEndian(value, at + 4, 4)};
        // Only the read, write and execute bits may be set in an entry.
        if ((entry.permissions & ~kPermissionBits) != 0)
            return std::nullopt;
        switch (entry.tag) {
        case kUserObject: base.owner = entry.permissions; ++seen[0]; break;
        case kGroupObject: base.group = entry.permissions; ++seen[1]; break;
        case kMask: base.mask = entry.permissions; ++seen[2]; break;
        case kOther: base.other = entry.permissions; ++seen[3]; break;
        case kUser:
        // The users and ids of named entries are not kept; they only make a mask compulsory.
        case kGroup: named = true; break;
        default: return std::nullopt;
        }
    }
    // Owner, group and other must each appear exactly once, and the mask at most once.
    if (seen[0] != 1 || seen[1] != 1 || seen[3] != 1 || seen[2] > 1 || (named && seen[2] == 0))
        return std::nullopt;
    return base;
}

} // namespace

std::optional<std::string> ownerGroupOtherOnly(std::string_view value, std::uint32_t umask)
{
    const auto base = baseEntries(value);
    if (!base)
        return std::nullopt;
    // The group's bits are limited by the mask, or by nothing when there is no mask, and the umask
    // removes only its group write bit. For example, group 6 with mask 7 and umask 022 gives 4.
    const std::uint16_t group = std::uint16_t(base->group & base->mask.value_or(kPermissionBits)
                                              & ~((umask >> 3) & kWriteBit));
    // Only the other-write bit of the umask is applied; read and execute stay as they were.
    const std::uint16_t other = std::uint16_t(base->other & ~(umask & kWriteBit));
    std::string narrowed;
    appendLittleEndian(narrowed, kVersion, 4);
    for (const Entry& entry : {Entry{kUserObject, base->owner}, Entry{kGroupObject, group}, Entry{kOther, other}}) {
        appendLittleEndian(narrowed, entry.tag, 2);
        appendLittleEndian(narrowed, entry.permissions, 2);
        appendLittleEndian(narrowed, entry.id, 4);
    }
    return narrowed;
}

std::optional<std::uint32_t> owningGroupBits(std::string_view value)
{
    const auto base = baseEntries(value);
    if (!base)
        return std::nullopt;
    return std::uint32_t(base->group & base->mask.value_or(kPermissionBits));
}

} // namespace larkfold::platform
