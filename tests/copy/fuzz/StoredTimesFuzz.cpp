// Fuzz target: the change rule's comparison of modification times, for any times a drive may
// hold and any limits it may keep. Nothing overflows (the sanitizers watch), and a copy that
// carries the time the rule expects of it never counts as changed.
// Input: source and copy times, each 8 bytes of seconds and 8 of nanoseconds; a byte whose bit 0
// asks for an exact drive (else coarse), bit 1 for an earliest and bit 2 for a latest time it
// keeps; then those two times. Missing bytes are zero.

#include "copy/StoredTimes.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    std::int64_t number()
    {
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i)
            value |= std::uint64_t(byte()) << (8 * i);
        std::int64_t number;
        std::memcpy(&number, &value, sizeof number);
        return number;
    }
    std::timespec time()
    {
        const std::int64_t seconds = number();
        return {std::time_t(seconds), long(number())};
    }
    std::uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    const std::timespec source = in.time();
    const std::timespec copy = in.time();
    const std::uint8_t flags = in.byte();
    const std::timespec earliest = in.time();
    const std::timespec latest = in.time();
    const larkfold::StoredTimes times =
        flags & 1 ? larkfold::StoredTimes::exact(flags & 2 ? std::optional(earliest) : std::nullopt,
                                                 flags & 4 ? std::optional(latest) : std::nullopt)
                  : larkfold::StoredTimes();
    times.differ(source, copy);
    times.differ(copy, source);
    times.heldInstead(source);
    if (times.differ(source, times.stored(source)))
        std::abort();
    return 0;
}
