/*
 * Builds the shared pieces of the setup sheets: a rounded button that paints only its own
 * background, a "Choose any folder" link with a chevron, and choice rows that lay a symbol, a
 * title, a subtitle and an optional check mark over such a button. RowButton keeps the selection
 * and hover state and turns them into a fill colour. Child widgets sit in layouts on top of that
 * fill, so the button never draws text itself. makeChoiceRow reads a row's selection only once,
 * when it builds the row.
 */
#include "setup/SheetParts.h"

#include "widgets/ElidedText.h"
#include "widgets/SymbolView.h"
#include "widgets/Theme.h"
#include "widgets/ToneLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace larkfold {
namespace {

constexpr int kChevronSpacingPixels = 4;
constexpr double kChevronPoints = 10;
constexpr int kChoiceRowPaddingHorizontalPixels = 10;
constexpr int kChoiceRowPaddingVerticalPixels = 7;
constexpr int kChoiceRowSpacingPixels = 10;
constexpr int kChoiceRowLineSpacingPixels = 1;
constexpr int kChoiceRowCornerRadiusPixels = 6;

} // namespace

// Takes the font by value, so the caller's font keeps its weight and the adjusted copy is
// returned.
QFont withWeight(QFont font, QFont::Weight weight)
{
    font.setWeight(weight);
    return font;
}

// --- RowButton ---

RowButton::RowButton(int cornerRadius, bool reduceMotion, QWidget* parent)
    : PlainButton(parent), m_cornerRadius(cornerRadius), m_hover(*this, reduceMotion)
{
    // Without WA_Hover Qt does not repaint on mouse enter and leave, and the hover fill would not
    // follow the pointer.
    setAttribute(Qt::WA_Hover);
}

void RowButton::setSelected(bool selected)
{
    // Returning early on an unchanged value spares a repaint.
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

QColor RowButton::fillColor() const
{
    // Selection wins over hover; only an unselected row fades its subtle fill by the hover amount.
    if (m_selected)
        return Theme::selectedFill();
    return Theme::faded(Theme::subtleFill(), m_hover.amount());
}

void RowButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // With no pen only the fill is drawn, with no outline around the rounded rectangle.
    painter.setPen(Qt::NoPen);
    painter.setBrush(fillColor());
    painter.drawRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
}

// Makes a flat button whose label and chevron are child widgets in a layout; its accessible name
// repeats the visible text, so assistive tools read the same words.
PlainButton* makeChooseAnyFolderButton(QWidget* parent)
{
    auto* button = new PlainButton(parent);
    button->setObjectName(QStringLiteral("chooseAnyFolderButton"));
    button->setAccessibleName(QStringLiteral("Choose any folder"));
    auto* layout = new QHBoxLayout(button);
    // Zero margins keep the button's clickable area tight around its label and chevron.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kChevronSpacingPixels);
    layout->addWidget(makeText(QStringLiteral("Choose any folder"), Theme::bodyFont(), Tone::secondary));
    layout->addWidget(new SymbolView(QStringLiteral("chevron.right"),
                                     Theme::systemFont(kChevronPoints, QFont::DemiBold), Tone::secondary));
    return button;
}

// --- Choice rows ---

RowButton* makeChoiceRow(const ChoiceRow& row, bool selected, bool reduceMotion, QWidget* parent)
{
    // The symbol's tone and the check mark are decided here from `selected`; calling setSelected
    // later changes only the fill, so a changed selection needs a new row.
    auto* button = new RowButton(kChoiceRowCornerRadiusPixels, reduceMotion, parent);
    button->setSelected(selected);
    button->setAccessibleName(row.title);
    button->setToolTip(row.toolTip);
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(kChoiceRowPaddingHorizontalPixels, kChoiceRowPaddingVerticalPixels,
                               kChoiceRowPaddingHorizontalPixels, kChoiceRowPaddingVerticalPixels);
    layout->setSpacing(kChoiceRowSpacingPixels);
    layout->addWidget(new SymbolView(row.symbol, Theme::systemFont(row.symbolPoints),
                                     selected ? Tone::green : Tone::secondary, row.symbolBoxWidth));
    auto* lines = new QVBoxLayout;
    lines->setSpacing(kChoiceRowLineSpacingPixels);
    auto* title = new ElidedText(row.title, withWeight(Theme::bodyFont(), QFont::Medium), Tone::label);
    title->setObjectName(QStringLiteral("rowTitle"));
    lines->addWidget(title);
    auto* subtitle = new ElidedText(row.subtitle, Theme::smallFont(), Tone::tertiary);
    subtitle->setObjectName(QStringLiteral("rowSubtitle"));
    lines->addWidget(subtitle);
    // A stretch factor of 1 gives the text column all the spare width, so the symbol and the check
    // keep their natural size.
    layout->addLayout(lines, 1);
    if (selected) {
        auto* check = new SymbolView(row.checkSymbol, row.checkFont, Tone::green);
        check->setObjectName(QStringLiteral("checkmark"));
        check->setMark(true);
        layout->addWidget(check);
    }
    return button;
}

} // namespace larkfold
