/*
 * Paints a check box by hand. drawCheckBox draws either a green rounded square with a white tick
 * or an outline alone. CheckBox::paintEvent asks the style only where the indicator, label and
 * focus frame go, and lets the style draw the label and frame.
 */
#include "widgets/CheckBox.h"

#include "widgets/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace larkfold {
namespace {

constexpr double kCornerRadiusPx = 3.0;
constexpr double kOutlinePx = 1.5;
constexpr double kTickPx = 1.8;
constexpr double kDisabledOpacity = 0.4;

} // namespace

void drawCheckBox(QPainter& painter, const QRectF& box, bool checked, bool enabled)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The opacity is set between save and restore, so the fading does not carry over to the label
    // that is drawn afterwards.
    if (!enabled)
        painter.setOpacity(kDisabledOpacity);
    // Inside the outline, so the box keeps the size the style gives it.
    const QRectF inner = box.adjusted(kOutlinePx / 2, kOutlinePx / 2, -kOutlinePx / 2, -kOutlinePx / 2);
    if (checked) {
        const QColor fill = Theme::greenButtonFill();
        // Outline and fill share the same green, so the pen adds no visible border around the
        // fill.
        painter.setPen(QPen(fill, kOutlinePx));
        painter.setBrush(fill);
        painter.drawRoundedRect(inner, kCornerRadiusPx, kCornerRadiusPx);
        QPainterPath tick;
        // The tick's three points are shares of the inner box, so it scales with it: in a 16-pixel
        // box it starts near (3.5, 8.3).
        tick.moveTo(inner.left() + inner.width() * 0.22, inner.top() + inner.height() * 0.52);
        tick.lineTo(inner.left() + inner.width() * 0.42, inner.top() + inner.height() * 0.72);
        tick.lineTo(inner.left() + inner.width() * 0.78, inner.top() + inner.height() * 0.30);
        painter.setPen(QPen(Theme::white(), kTickPx, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(tick);
    } else {
        painter.setPen(QPen(Theme::secondaryLabelColor(), kOutlinePx));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(inner, kCornerRadiusPx, kCornerRadiusPx);
    }
    painter.restore();
}

CheckBox::CheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {}

void CheckBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect box = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
    drawCheckBox(painter, box, isChecked(), isEnabled());
    // A box without text draws no label at all.
    if (!text().isEmpty()) {
        QStyleOptionButton label = option;
        label.rect = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
        painter.drawControl(QStyle::CE_CheckBoxLabel, label);
    }
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = style()->subElementRect(QStyle::SE_CheckBoxFocusRect, &option, this);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

} // namespace larkfold
