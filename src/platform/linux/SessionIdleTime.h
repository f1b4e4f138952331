#pragma once

#include "platform/IdleTime.h"

#include <QDBusConnection>

#include <memory>
#include <mutex>

namespace larkfold::platform {

// Asks, in this order, GNOME's Mutter idle monitor, the freedesktop screen saver, then the X11
// screen-saver extension (X11 sessions only). Safe to call from any thread.
class SessionIdleTime final : public IdleTime {
public:
    explicit SessionIdleTime(QDBusConnection bus = QDBusConnection::sessionBus());
    ~SessionIdleTime() override;
    std::optional<Duration> sessionIdleTime() override;

private:
    std::optional<Duration> askMutter();
    std::optional<Duration> askScreenSaver();
    std::optional<Duration> askX11();

    QDBusConnection m_bus;
    bool m_useX11 = false;
    std::mutex m_x11Mutex;
    struct X11;
    std::unique_ptr<X11> m_x11;
};

} // namespace larkfold::platform
