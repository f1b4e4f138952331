#include "platform/UserDefaults.h"

#include <QSettings>

namespace larkfold::platform {
namespace {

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

UserDefaults& systemUserDefaults()
{
    static SettingsUserDefaults system;
    return system;
}

} // namespace larkfold::platform
