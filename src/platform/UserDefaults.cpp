/*
 * Two stores of user defaults. SettingsUserDefaults opens a fresh user-scope QSettings for the
 * Larkfold file on every call and syncs after each write or removal, so the change is written out
 * before the call returns. MemoryUserDefaults keeps values in a map behind a mutex.
 * systemUserDefaults hands out one settings-backed instance, made on first use.
 */
#include "platform/UserDefaults.h"

#include <QSettings>

namespace larkfold::platform {
namespace {

// Each call builds a new QSettings object on the same file, so calls never share one QSettings
// object between them.
QSettings settings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Larkfold"),
                     QStringLiteral("Larkfold"));
}

} // namespace

QVariant SettingsUserDefaults::value(const QString& key, const QVariant& fallback) const
{
    return settings().value(key, fallback);
}

void SettingsUserDefaults::setValue(const QString& key, const QVariant& value)
{
    QSettings s = settings();
    s.setValue(key, value);
    s.sync();
}

void SettingsUserDefaults::remove(const QString& key)
{
    QSettings s = settings();
    s.remove(key);
    s.sync();
}

bool SettingsUserDefaults::contains(const QString& key) const
{
    return settings().contains(key);
}

QVariant MemoryUserDefaults::value(const QString& key, const QVariant& fallback) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_values.find(key);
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

UserDefaults& systemUserDefaults()
{
    static SettingsUserDefaults system;
    return system;
}

} // namespace larkfold::platform
