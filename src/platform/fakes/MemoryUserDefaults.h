/*
 * Declares user defaults kept in an ordered map keyed by QString, lost when the object is
 * destroyed.
 */
#pragma once

#include "platform/UserDefaults.h"

#include <map>
#include <mutex>

namespace larkfold::platform {

// Defaults that live and die with the object.
class MemoryUserDefaults final : public UserDefaults {
public:
    QVariant value(const QString& key, const QVariant& fallback = {}) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    bool contains(const QString& key) const override;

private:
    // Mutable so the const value() and contains() can still lock it.
    mutable std::mutex m_mutex;
    std::map<QString, QVariant> m_values;
};

} // namespace larkfold::platform
