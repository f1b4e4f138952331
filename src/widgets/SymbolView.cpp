/*
 * Shows one symbol from Theme::symbol, centred in the widget and optionally turned about its
 * centre. Its colour is a set colour if there is one; otherwise it follows the tone, or the tone's
 * mark colour when marked. Its side comes from the font's line height or from a fixed side. Each
 * setter skips the repaint when nothing changes.
 */
#include "widgets/SymbolView.h"

#include "widgets/Theme.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace larkfold {

SymbolView::SymbolView(const QString& name, const QFont& font, Tone tone, int boxWidth, QWidget* parent)
    : QWidget(parent), m_name(name), m_font(font), m_tone(tone), m_boxWidth(boxWidth)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

SymbolView::SymbolView(const QString& name, int side, Tone tone, QWidget* parent)
    : SymbolView(name, QFont(), tone, side, parent)
{
    // This is set after delegating, so the box width equals the side, but m_side makes sizeHint
    // and painting ignore the default font.
    m_side = side;
}

void SymbolView::setSymbol(const QString& name, Tone tone)
{
    // A set colour forces the update even when name and tone match, because setSymbol drops the
    // colour to return to the tone's.
    if (m_name == name && m_tone == tone && !m_color)
        return;
    m_name = name;
    m_tone = tone;
    m_color.reset();
    update();
}

void SymbolView::setTone(Tone tone)
{
    setSymbol(m_name, tone);
}

void SymbolView::setColor(const QColor& color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

QColor SymbolView::color() const
{
    if (m_color)
        return *m_color;
    return m_isMark ? toneMarkColor(m_tone) : toneColor(m_tone);
}

void SymbolView::setMark(bool mark)
{
    if (m_isMark == mark)
        return;
    m_isMark = mark;
    update();
}

void SymbolView::setRotation(double degrees)
{
    if (m_rotationDegrees == degrees)
        return;
    m_rotationDegrees = degrees;
    update();
}

QSize SymbolView::sizeHint() const
{
    if (m_side)
        return {*m_side, *m_side};
    const int side = QFontMetrics(m_font).height();
    // The width is at least the line height: a 16-pixel line in a box 24 wide gives 24 by 16.
    return {std::max(side, m_boxWidth), side};
}

void SymbolView::paintEvent(QPaintEvent*)
{
    const QPixmap symbol = m_side ? Theme::symbol(m_name, *m_side, color(), devicePixelRatioF())
                                  : Theme::symbol(m_name, m_font, color(), devicePixelRatioF());
    if (symbol.isNull())
        return;
    const QSizeF size = symbol.deviceIndependentSize();
    QPainter painter(this);
    if (m_rotationDegrees != 0) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate(width() / 2.0, height() / 2.0);
        painter.rotate(m_rotationDegrees);
        painter.drawPixmap(QPointF(-size.width() / 2, -size.height() / 2), symbol);
        return;
    }
    painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), symbol);
}

} // namespace larkfold
