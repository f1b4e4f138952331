/*
 * Reads the recorded times lazily: the first madeFrom call runs the reader under call_once while
 * other callers wait. Every copy of the record shares that one Reading, so it is read at most
 * once.
 */
#include "copy/HeldTimes.h"

namespace larkfold {

HeldTimeRecord::HeldTimeRecord(std::function<Times()> read) : m_reading(std::make_shared<Reading>())
{
    m_reading->read = std::move(read);
}

bool HeldTimeRecord::madeFrom(std::string_view relative, std::timespec modified) const
{
    if (!m_reading)
        return false;
    std::call_once(m_reading->once, [this] {
        if (m_reading->read)
            m_reading->times = m_reading->read();
    });
    const auto found = m_reading->times.find(relative);
    return found != m_reading->times.end() && found->second.tv_sec == modified.tv_sec
        && found->second.tv_nsec == modified.tv_nsec;
}

} // namespace larkfold
