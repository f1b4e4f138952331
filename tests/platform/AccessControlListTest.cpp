/*
 * Checks ownerGroupOtherOnly and owningGroupBits against extended-attribute values built in the
 * test. The acl helper encodes a version and a list of entries. Each case gives the narrowed value
 * and the owning group's bits that are expected, or nullopt where the value is malformed and must
 * be rejected.
 */
#include "platform/AccessControlList.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace larkfold::platform;

namespace {

// Entries that name no user or group take the all-ones default id. The id is still encoded,
// because every entry has the same fixed size.
struct Entry {
    std::uint16_t tag;
    std::uint16_t permissions;
    std::uint32_t id = 0xFFFFFFFF;
};

// An ACL as the kernel keeps it in its extended attribute.
std::string acl(const std::vector<Entry>& entries, std::uint32_t version = 2)
{
    // put appends the lowest byte first, so put(2, 4) adds the bytes 02 00 00 00. Each entry takes
    // 2 + 2 + 4 bytes after the 4-byte version, so three entries make 28 bytes.
    std::string value;
    const auto put = [&](std::uint32_t number, int bytes) {
        for (int i = 0; i < bytes; ++i, number >>= 8)
            value += char(number & 0xFF);
    };
    put(version, 4);
    for (const Entry& entry : entries) {
        put(entry.tag, 2);
        put(entry.permissions, 2);
        put(entry.id, 4);
    }
    return value;
}

// Each tag is a separate bit, so 0x40 in the "an unknown tag" case matches none of them.
constexpr std::uint16_t kOwner = 0x01, kUser = 0x02, kGroupObject = 0x04, kGroup = 0x08, kMask = 0x10, kOther = 0x20;

// A drive's ACL is cut down to what a mode says; one the kernel would not have written is no ACL.
TEST(AccessControlList, KeepsOnlyWhatAModeCanSay)
{
    // Where named entries exist, the expected result drops them and the mask and applies the
    // umask. Under 022 the group and other 7s become 5, and under 002 only other does. An ACL of
    // base entries alone comes back unchanged, even under 077.
    const std::string issueDefault =
        acl({{kOwner, 7}, {kUser, 7, 4242}, {kGroupObject, 7}, {kGroup, 6, 4243}, {kMask, 7}, {kOther, 7}});
    // A nullopt in narrowed and groupBits means the value must be rejected by both functions.
    const struct Case {
        const char* name;
        std::string value;
        std::uint32_t umask;
        std::optional<std::string> narrowed;
        std::optional<std::uint32_t> groupBits;
    } cases[] = {
        {"named entries under umask 022", issueDefault, 022, acl({{kOwner, 7}, {kGroupObject, 5}, {kOther, 5}}), 7},
        {"named entries under umask 002", issueDefault, 002, acl({{kOwner, 7}, {kGroupObject, 7}, {kOther, 5}}), 7},
        {"the mask limits the owning group",
         acl({{kOwner, 6}, {kUser, 7, 4242}, {kGroupObject, 7}, {kMask, 4}, {kOther, 0}}), 0,
         acl({{kOwner, 6}, {kGroupObject, 4}, {kOther, 0}}), 4},
        {"base entries only", acl({{kOwner, 7}, {kGroupObject, 5}, {kOther, 0}}), 077,
         acl({{kOwner, 7}, {kGroupObject, 5}, {kOther, 0}}), 5},
        {"another version", acl({{kOwner, 7}, {kGroupObject, 5}, {kOther, 0}}, 3), 022, std::nullopt, std::nullopt},
        {"cut short", acl({{kOwner, 7}, {kGroupObject, 5}, {kOther, 0}}).substr(0, 27), 022, std::nullopt, std::nullopt},
        {"no other entry", acl({{kOwner, 7}, {kGroupObject, 5}}), 022, std::nullopt, std::nullopt},
        {"two owner entries", acl({{kOwner, 7}, {kOwner, 0}, {kGroupObject, 5}, {kOther, 0}}), 022, std::nullopt,
         std::nullopt},
        {"a named entry without a mask", acl({{kOwner, 7}, {kUser, 7, 4242}, {kGroupObject, 5}, {kOther, 0}}), 022,
         std::nullopt, std::nullopt},
        {"an unknown tag", acl({{kOwner, 7}, {0x40, 7}, {kGroupObject, 5}, {kOther, 0}}), 022, std::nullopt, std::nullopt},
        {"bits beyond rwx", acl({{kOwner, 017}, {kGroupObject, 5}, {kOther, 0}}), 022, std::nullopt, std::nullopt},
        {"empty", "", 022, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In the "cut short" case the 28-byte value loses its last byte, which is enough for
        // rejection.
        EXPECT_EQ(ownerGroupOtherOnly(c.value, c.umask), c.narrowed);
        // The expected bits are the owning-group entry's bits, limited by the mask where there is
        // one: 7 with mask 4 gives 4.
        EXPECT_EQ(owningGroupBits(c.value), c.groupBits);
    }
}

} // namespace
