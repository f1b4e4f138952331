/*
 * Maps keys to item indices in an open-addressing table with linear probing. Keys are never
 * stored: keyAt fetches them only when a slot's tag matches. add inserts through place, which
 * either claims an empty slot or returns the item already holding that key. grow keeps the table
 * at most half full by rehashing every item from its key. Nothing is ever removed, so an empty
 * slot ends every probe.
 */
#include "copy/KeyIndex.h"

#include "platform/SeededHash.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace larkfold {

namespace {

constexpr std::size_t kMinimumSlots = 16;

std::uint32_t tagOf(std::size_t hash)
{
    // The low bits of the hash pick the slot and the high bits make the tag, so the tag still
    // tells apart keys that land in the same slot.
    return std::uint32_t(std::uint64_t(hash) >> 32);
}

} // namespace

KeyIndex::KeyIndex(std::size_t count, KeyAt keyAt) : m_keyAt(std::move(keyAt))
{
    grow(count);
    for (std::size_t index = 0; index < count; ++index)
        add(index);
}

void KeyIndex::grow(std::size_t count)
{
    // A slot stores item + 1 in 32 bits, so every index plus one must fit.
    if (count >= std::size_t(UINT32_MAX))
        throw std::length_error("too many keys for a KeyIndex");
    // At most half full, so a probe is short.
    std::size_t slots = kMinimumSlots;
    // For count 20, slots go 16, 32, 64, since 32 is still below 40.
    while (slots < 2 * count)
        slots *= 2;
    if (slots <= m_slots.size())
        return;
    std::vector<Slot> old = std::exchange(m_slots, std::vector<Slot>(slots));
    m_mask = slots - 1;
    for (const Slot& slot : old) {
        // Old items are distinct keys, so each lands in a fresh empty slot.
        if (slot.item != 0)
            place(slot.item - 1, platform::seededHash(m_keyAt(slot.item - 1)));
    }
}

std::size_t KeyIndex::add(std::size_t index)
{
    // With 16 slots and 8 items, a 9th gives 18 > 16, so grow(16) doubles to 32 slots.
    if (2 * (m_count + 1) > m_slots.size())
        grow(std::max(m_count + 1, m_slots.size()));
    const std::size_t found = place(index, platform::seededHash(m_keyAt(index)));
    // A duplicate key returns the earlier item and leaves the count unchanged.
    if (found == index)
        ++m_count;
    return found;
}

std::size_t KeyIndex::place(std::size_t index, std::size_t hash)
{
    const std::uint32_t tag = tagOf(hash);
    for (std::size_t slot = hash & m_mask;; slot = (slot + 1) & m_mask) {
        Slot& at = m_slots[slot];
        if (at.item == 0) {
            at = {std::uint32_t(index + 1), tag};
            return index;
        }
        if (at.tag == tag && m_keyAt(at.item - 1) == m_keyAt(index))
            return at.item - 1;
    }
}

std::optional<std::size_t> KeyIndex::find(std::string_view key) const
{
    // A default-constructed index has no slots, and mask 0 would index an empty vector.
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
