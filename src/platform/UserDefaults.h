/*
 * Callers hold a UserDefaults reference and read or write single keys through it, whether it is
 * backed by the settings file or by memory. value gives back `fallback` when the key is missing,
 * setValue adds or replaces, and remove drops a key.
 */
#pragma once

#include <QString>
#include <QVariant>

#include <map>
#include <mutex>

namespace larkfold::platform {

// The program's few user defaults ("Larkfold.tipCounter", "didLogPackageUpgrade_<id>").
class UserDefaults {
public:
    virtual ~UserDefaults() = default;
    virtual QVariant value(const QString& key, const QVariant& fallback = {}) const = 0;
    virtual void setValue(const QString& key, const QVariant& value) = 0;
    virtual void remove(const QString& key) = 0;
    virtual bool contains(const QString& key) const = 0;
};

// ~/.config/Larkfold/Larkfold.conf through QSettings.
class SettingsUserDefaults final : public UserDefaults {
public:
    QVariant value(const QString& key, const QVariant& fallback = {}) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    bool contains(const QString& key) const override;
};

class MemoryUserDefaults final : public UserDefaults {
public:
    QVariant value(const QString& key, const QVariant& fallback = {}) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    bool contains(const QString& key) const override;

private:
    // Mutable so the const value and contains can lock it; every member function takes it, so one
    // instance may be used from several threads.
    mutable std::mutex m_mutex;
    std::map<QString, QVariant> m_values;
};

// The user's own defaults file, for objects given no defaults.
UserDefaults& systemUserDefaults();

} // namespace larkfold::platform
