/*
 * A fixed-size window that holds one content widget and chooses its window flags from two states:
 * standalone gives a titled normal window, pinned gives a frameless stay-on-top tool window, and
 * otherwise it is a popup that closes on an outside click. Qt hides a widget whose flags change,
 * so applyFlags shows it again in the same place and marks the switch, which keeps hideEvent from
 * reporting a close. hideEvent starts a timer so that closedJustNow can tell the click that closed
 * the popup apart from one meant to reopen it.
 */
#include "app/PopoverHost.h"

#include "app/AppLog.h"
#include "app/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QToolTip>
#include <QVBoxLayout>

namespace larkfold {
namespace {

// Long enough for the press that closed the popup to arrive as the icon's click.
constexpr qint64 kReopenGuardMs = 300;

} // namespace

PopoverHost::PopoverHost(QWidget* parent) : QWidget(parent)
{
    setWindowFlags(flags());
    setWindowTitle(QStringLiteral("Larkfold"));
    setFixedSize(kWidth, kHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void PopoverHost::setContent(QWidget* content)
{
    // The old content is deleted later, because it may be the widget whose own event is running
    // now.
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    if (content)
        layout()->addWidget(content);
}

void PopoverHost::setStandalone(bool standalone)
{
    if (m_standalone == standalone)
        return;
    m_standalone = standalone;
    applyFlags();
}

void PopoverHost::setPinned(bool pinned)
{
    if (m_pinned == pinned)
        return;
    m_pinned = pinned;
    // While standalone, the pinned state is only recorded, since the standalone flags win. It
    // takes effect when standalone is turned off.
    if (!m_standalone)
        applyFlags();
}

Qt::WindowFlags PopoverHost::flags() const
{
    if (m_standalone)
        return Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    if (m_pinned)
        return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    return Qt::Popup | Qt::FramelessWindowHint;
}

void PopoverHost::applyFlags()
{
    const bool wasVisible = isVisible();
    const QPoint place = pos();
    m_switchingFlags = true;
    setWindowFlags(flags());
    if (wasVisible) {
        move(place);
        show();
        raise();
        activateWindow();
    }
    m_switchingFlags = false;
}

void PopoverHost::showUnder(const std::optional<QRect>& iconGeometry, const QPoint& iconPoint)
{
    // The screen comes from the icon's geometry, then from the click point, then from the primary
    // screen.
    QScreen* screen = iconGeometry ? QGuiApplication::screenAt(iconGeometry->center()) : nullptr;
    if (!screen)
        screen = QGuiApplication::screenAt(iconPoint);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // A standalone window keeps the place the user or window manager gave it.
    if (screen && !m_standalone)
        move(popoverOrigin(iconGeometry, iconPoint, size(), screen->availableGeometry()));
    show();
    raise();
    activateWindow();
}

bool PopoverHost::closedJustNow() const
{
    // The timer is invalid before the first hide, so this returns false until the popover has
    // closed once.
    return m_sinceClosed.isValid() && m_sinceClosed.elapsed() < kReopenGuardMs;
}

void PopoverHost::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_switchingFlags)
        return;
    // A tooltip of the content would stay on: closed from the tray, the popover moves the focus
    // to no window of ours, and nothing else tells the tooltip to go.
    QToolTip::hideText();
    m_sinceClosed.start();
    qCDebug(lcTray) << "popover hidden";
    emit closed();
}

} // namespace larkfold
