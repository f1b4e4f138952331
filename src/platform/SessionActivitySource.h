#pragma once

#include <QObject>

namespace larkfold::platform {

// Tells when the user's session stops being the active one: it is locked, or another session
// (another user, another console) takes over the seat.
class SessionActivitySource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void sessionDidResignActive();
};

} // namespace larkfold::platform
