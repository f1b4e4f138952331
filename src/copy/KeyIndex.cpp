#include "copy/KeyIndex.h"

#include "platform/SeededHash.h"

#include <stdexcept>

namespace larkfold {

namespace {

std::uint32_t tagOf(std::size_t hash)
{
    return std::uint32_t(std::uint64_t(hash) >> 32);
}

} // namespace

KeyIndex::KeyIndex(std::size_t count, KeyAt keyAt) : m_keyAt(std::move(keyAt))
{
    if (count >= std::size_t(UINT32_MAX))
        throw std::length_error("too many keys for a KeyIndex");
    // At most half full, so a probe is short.
    std::size_t slots = 16;
    while (slots < 2 * count)
        slots *= 2;
    m_slots.assign(slots, Slot{});
    m_mask = slots - 1;
    for (std::size_t index = 0; index < count; ++index) {
        const std::string_view key = m_keyAt(index);
        const std::size_t hash = platform::seededHash(key);
        const std::uint32_t tag = tagOf(hash);
        for (std::size_t slot = hash & m_mask;; slot = (slot + 1) & m_mask) {
            Slot& at = m_slots[slot];
            if (at.item == 0) {
                at = {std::uint32_t(index + 1), tag};
                break;
            }
            if (at.tag == tag && m_keyAt(at.item - 1) == key)
                break;
        }
    }
}

std::optional<std::size_t> KeyIndex::find(std::string_view key) const
{
    if (m_slots.empty())
        return std::nullopt;
    const std::size_t hash = platform::seededHash(key);
    const std::uint32_t tag = tagOf(hash);
    for (std::size_t slot = hash & m_mask;; slot = (slot + 1) & m_mask) {
        const Slot& at = m_slots[slot];
        if (at.item == 0)
            return std::nullopt;
        if (at.tag == tag && m_keyAt(at.item - 1) == key)
            return at.item - 1;
    }
}

} // namespace larkfold
