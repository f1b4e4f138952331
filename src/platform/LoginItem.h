#pragma once

#include <QString>

namespace larkfold::platform {

// Starts the program when the user logs in.
class LoginItem {
public:
    enum class Status {
        notRegistered, // no entry
        enabled,       // an entry that starts this program at login
        other,         // an entry of our name that would not: another program's path, switched off, unreadable
    };

    virtual ~LoginItem() = default;
    virtual Status status() const = 0;
    // Each gives an empty text on success, else why it failed, fit for the log.
    [[nodiscard]] virtual QString registerItem() = 0;
    [[nodiscard]] virtual QString unregisterItem() = 0;
};

} // namespace larkfold::platform
