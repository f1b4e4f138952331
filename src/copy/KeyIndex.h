#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace larkfold {

// Which of a list's items has a given key, found at once: an open table of eight bytes a slot over
// keys the list already holds, so a million paths cost no node or copy each. Keys are hashed
// under the process's own key (platform::seededHash), as every table of names read from a drive is.
class KeyIndex {
public:
    // The key of item `index`; the same for as long as the index is used.
    using KeyAt = std::function<std::string_view(std::size_t index)>;

    KeyIndex() = default;
    KeyIndex(std::size_t count, KeyAt keyAt);

    // The item whose key is `key` (the first, where several share it).
    std::optional<std::size_t> find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key).has_value(); }
    // Adds item `index` (one the list gained since), unless an item of its key is there already;
    // the table grows as needed. The item whose key it is.
    std::size_t add(std::size_t index);
    // The bytes the table holds.
    std::size_t heldBytes() const { return m_slots.capacity() * sizeof(Slot); }

private:
    // The item + 1 (0 for an empty slot) beside the top bits of its key's hash: most slots a probe
    // passes are told apart by those, without reaching for the key itself.
    struct Slot {
        std::uint32_t item = 0;
        std::uint32_t tag = 0;
    };

    // Puts `index` in its slot, or finds the item of its key there; the item found.
    std::size_t place(std::size_t index, std::size_t hash);
    void grow(std::size_t slots);

    KeyAt m_keyAt;
    std::vector<Slot> m_slots;
    std::size_t m_mask = 0;
    std::size_t m_count = 0;
};

} // namespace larkfold
