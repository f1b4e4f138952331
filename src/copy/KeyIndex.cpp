#include "copy/KeyIndex.h"

#include "platform/SeededHash.h"

#include <stdexcept>

namespace larkfold {

KeyIndex::KeyIndex(std::size_t count, KeyAt keyAt) : m_keyAt(std::move(keyAt))
{
    if (count >= std::size_t(UINT32_MAX))
        throw std::length_error("too many keys for a KeyIndex");
    // At most half full, so a probe is short.
    std::size_t slots = 16;
    while (slots < 2 * count)
        slots *= 2;
    m_slots.assign(slots, 0);
    m_mask = slots - 1;
    for (std::size_t index = 0; index < count; ++index) {
        const std::string_view key = m_keyAt(index);
        for (std::size_t slot = platform::seededHash(key) & m_mask;; slot = (slot + 1) & m_mask) {
            if (m_slots[slot] == 0) {
                m_slots[slot] = std::uint32_t(index + 1);
                break;
            }
            if (m_keyAt(m_slots[slot] - 1) == key)
                break;
        }
    }
}

std::optional<std::size_t> KeyIndex::find(std::string_view key) const
{
    if (m_slots.empty())
        return std::nullopt;
    for (std::size_t slot = platform::seededHash(key) & m_mask;; slot = (slot + 1) & m_mask) {
        if (m_slots[slot] == 0)
            return std::nullopt;
        if (m_keyAt(m_slots[slot] - 1) == key)
            return m_slots[slot] - 1;
    }
}

} // namespace larkfold
