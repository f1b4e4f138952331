/*
 * Watches the X server for switches of the current desktop and emits activeWorkspaceChanged when
 * the value read back differs from the last one seen. The constructor connects, finds the root
 * window of the display's screen, interns the property's atom, subscribes to property changes,
 * reads the starting value, and hands the connection's socket to a QSocketNotifier that calls
 * readEvents. Every failure goes through stopWatching, which logs once and drops the notifier, so
 * isWatching then reports false. createWorkspaceSource uses this class only on Qt's xcb platform
 * and a base WorkspaceSource elsewhere.
 */
#include "platform/linux/X11WorkspaceSource.h"

#include "platform/PlatformLog.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace larkfold::platform {
namespace {

constexpr char kCurrentDesktopAtom[] = "_NET_CURRENT_DESKTOP";

} // namespace

struct X11WorkspaceSource::Connection {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t currentDesktop = XCB_ATOM_NONE;
    // xcb_connect hands back a connection object even when it fails, and that object still has to
    // go through xcb_disconnect; null means no connection was ever made.
    ~Connection()
    {
        if (connection)
            xcb_disconnect(connection);
    }
};

X11WorkspaceSource::X11WorkspaceSource(const QByteArray& display, QObject* parent)
    : WorkspaceSource(parent)
    , m_x11(std::make_unique<Connection>())
{
    int screenNumber = 0;
    // An empty display passes nullptr, so xcb reads DISPLAY; screenNumber receives the screen the
    // name selects, e.g. 1 for ":0.1".
    m_x11->connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber);
    if (xcb_connection_has_error(m_x11->connection)) {
        stopWatching("no connection to the X server");
        return;
    }
    xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(m_x11->connection));
    // rem counts the screens left, so a screen number beyond the server's count ends with rem at 0
    // and is rejected below.
    for (int i = 0; i < screenNumber && screen.rem > 0; ++i)
        xcb_screen_next(&screen);
    if (screen.rem <= 0) {
        stopWatching("the X server has no such screen");
        return;
    }
    m_x11->root = screen.data->root;

    // Interned even before a window manager sets it, so a later one is heard.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        m_x11->connection,
        xcb_intern_atom(m_x11->connection, 0, std::strlen(kCurrentDesktopAtom), kCurrentDesktopAtom), nullptr);
    if (!atom) {
        stopWatching("the X server did not answer");
        return;
    }
    m_x11->currentDesktop = atom->atom;
    // xcb allocates replies with malloc, so they are released with free.
    std::free(atom);

    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // The server then reports a change to any root window property, which is why readEvents
    // filters by atom.
    xcb_change_window_attributes(m_x11->connection, m_x11->root, XCB_CW_EVENT_MASK, &events);
    // Read only after subscribing, so a switch between the two steps still arrives as an event.
    m_currentDesktop = readCurrentDesktop();

    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_x11->connection), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11WorkspaceSource::readEvents);
    // Events may have arrived with the answers above, before anything watched the socket.
    readEvents();
}

X11WorkspaceSource::~X11WorkspaceSource() = default;

std::optional<std::uint32_t> X11WorkspaceSource::readCurrentDesktop()
{
    // Asks for a single 32-bit CARDINAL at offset 0; a missing property or one of another type
    // comes back with format 0 or no value, giving none.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        m_x11->connection,
        xcb_get_property(m_x11->connection, 0, m_x11->root, m_x11->currentDesktop, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    if (!reply)
        return std::nullopt;
    std::optional<std::uint32_t> desktop;
    if (reply->format == 32 && xcb_get_property_value_length(reply) >= int(sizeof(std::uint32_t)))
        desktop = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    std::free(reply);
    return desktop;
}

void X11WorkspaceSource::readEvents()
{
    bool switched = false;
    // Drains the whole queue, because xcb may already hold events read along with earlier replies
    // and the notifier would not fire again for them.
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_x11->connection)) {
        // The high bit marks events delivered through SendEvent; masking it off counts those as
        // well.
        const bool desktopChanged = (event->response_type & ~0x80) == XCB_PROPERTY_NOTIFY
                                    && reinterpret_cast<xcb_property_notify_event_t*>(event)->atom
                                           == m_x11->currentDesktop;
        std::free(event);
        if (!desktopChanged)
            continue;
        // Window managers also write the property again unchanged.
        const std::optional<std::uint32_t> desktop = readCurrentDesktop();
        // A deleted property reads as none, and that also counts as a switch.
        if (desktop != m_currentDesktop) {
            m_currentDesktop = desktop;
            switched = true;
        }
    }
    // Checked after draining, since xcb_poll_for_event returns null both on an empty queue and on
    // a broken connection.
    if (xcb_connection_has_error(m_x11->connection))
        stopWatching("the connection to the X server was lost");
    // At most one signal per batch, however many switches the batch held.
    if (switched)
        emit activeWorkspaceChanged();
}

void X11WorkspaceSource::stopWatching(const char* reason)
{
    // Repeated failures therefore log only once.
    if (m_stopped)
        return;
    m_stopped = true;
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater(); // perhaps from inside its own signal
        // Cleared so isWatching reports false from now on.
        m_notifier = nullptr;
    }
    qCWarning(lcPlatformApp).noquote() << "Workspace switches are not seen:" << reason;
}

std::unique_ptr<WorkspaceSource> createWorkspaceSource(const QString& guiPlatformName)
{
    if (guiPlatformName == QStringLiteral("xcb"))
        return std::make_unique<X11WorkspaceSource>();
    qCInfo(lcPlatformApp).noquote() << "Workspace switches are not seen on the" << guiPlatformName << "platform";
    // The base source never reports a switch.
    return std::make_unique<WorkspaceSource>();
}

} // namespace larkfold::platform
