#pragma once

// Copies whose backup drive holds another modification time than their source's. A time beyond
// what the drive holds (before 1980 on FAT and exFAT, after 2446 on ext4) comes back as its
// limit, and so does every other time beyond it: 1970 and 1975 look alike there. The source's
// own time of each such copy is kept beside its fingerprint, so that a change at the same size
// is still seen.

#include "platform/SeededHash.h"

#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace larkfold {

// One copy of a run held at another time: the source's time it was made from.
struct HeldTime {
    std::string relativePath; // bytes, "/" between components
    std::timespec sourceModified{};
};

// The source times recorded of earlier copies held at another time, as a run's change rule asks
// for them. Copied freely; every copy shares one reading, and any thread may ask.
class HeldTimeRecord {
public:
    using Times = std::unordered_map<std::string, std::timespec, platform::SeededStringHash, std::equal_to<>>;

    // Nothing recorded: every copy held at another time counts as changed.
    HeldTimeRecord() = default;
    // The times `read` gives, read when first asked for, on the thread that asks first (the others
    // wait for it): a run whose drive holds every source's time never reads them.
    explicit HeldTimeRecord(std::function<Times()> read);

    // Whether the copy at `relative` is recorded as made from a source modified at `modified`.
    bool madeFrom(std::string_view relative, std::timespec modified) const;

private:
    struct Reading {
        std::function<Times()> read;
        std::once_flag once;
        Times times;
    };
    std::shared_ptr<Reading> m_reading;
};

} // namespace larkfold
