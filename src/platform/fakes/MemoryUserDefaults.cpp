/*
 * Keeps user defaults in a map held only in memory. Every call takes the same mutex, so reads,
 * writes, removals and lookups from several threads never interleave.
 */
#include "platform/fakes/MemoryUserDefaults.h"

namespace larkfold::platform {

QVariant MemoryUserDefaults::value(const QString& key, const QVariant& fallback) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_values.find(key);
    // A missing key yields the caller's fallback, not a stored empty value.
    return it == m_values.end() ? fallback : it->second;
}

void MemoryUserDefaults::setValue(const QString& key, const QVariant& value)
{
    std::lock_guard lock(m_mutex);
    m_values[key] = value;
}

void MemoryUserDefaults::remove(const QString& key)
{
    std::lock_guard lock(m_mutex);
    m_values.erase(key);
}

bool MemoryUserDefaults::contains(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return m_values.count(key) > 0;
}

} // namespace larkfold::platform
