/*
 * Draws one volume in the volume picker as a RowButton. It shows a kind symbol chosen by
 * VolumeKind, the volume's name, its detail line and, when the volume is selected, a check mark.
 * On top of the base fill it paints a green accent bar along the left edge. The bar is fully
 * opaque when the row is selected and follows the hover amount at half strength otherwise. A click
 * calls the given onSelect callback.
 */
#include "setup/VolumePickerRow.h"

#include "setup/VolumeKind.h"
#include "widgets/ElidedText.h"
#include "widgets/SymbolView.h"
#include "widgets/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace larkfold {
namespace {

constexpr int kCornerRadiusPixels = 8;
constexpr int kPaddingHorizontalPixels = 12;
constexpr int kPaddingVerticalPixels = 9;
constexpr int kSpacingPixels = 10;
constexpr int kLineSpacingPixels = 2;
constexpr double kKindSymbolPoints = 18;
constexpr int kKindSymbolWidthPixels = 24;
constexpr double kNamePoints = 13;
constexpr double kDetailPoints = 11;
constexpr double kCheckmarkPoints = 11;
constexpr double kBarWidthPixels = 2;
constexpr double kBarInsetPixels = 6;
constexpr double kBarCornerRadiusPixels = 1;
constexpr double kHoverBarOpacity = 0.5;

} // namespace

VolumePickerRow::VolumePickerRow(const VolumeMonitor::VolumeInfo& volume, bool isSelected,
                                 std::function<void()> onSelect, bool reduceMotion, QWidget* parent)
    : RowButton(kCornerRadiusPixels, reduceMotion, parent), m_volume(volume)
{
    setObjectName(QStringLiteral("volumeRow"));
    setSelected(isSelected);
    // VolumeKind picks the symbol; the same volume also supplies the detail line below.
    const VolumeKind kind = VolumeKind::of(volume);
    setAccessibleName(volume.name);
    // The detail line is also the accessible description, so assistive tools hear both of the
    // visible lines.
    setAccessibleDescription(VolumeKind::detailLine(volume));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kPaddingHorizontalPixels, kPaddingVerticalPixels, kPaddingHorizontalPixels,
                            kPaddingVerticalPixels);
    row->setSpacing(kSpacingPixels);
    // As with the choice rows, the selection at construction fixes the symbol's tone; the width
    // argument gives every row the same symbol box.
    auto* symbol = new SymbolView(kind.symbol, Theme::systemFont(kKindSymbolPoints, QFont::Light),
                                  isSelected ? Tone::green : Tone::secondary, kKindSymbolWidthPixels);
    symbol->setObjectName(QStringLiteral("kindSymbol"));
    row->addWidget(symbol);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(kLineSpacingPixels);
    auto* name
        = new ElidedText(volume.name, Theme::systemFont(kNamePoints, QFont::DemiBold), Tone::label);
    name->setObjectName(QStringLiteral("volumeName"));
    lines->addWidget(name);
    auto* detail = new ElidedText(VolumeKind::detailLine(volume), Theme::systemFont(kDetailPoints),
                                        Tone::secondary);
    detail->setObjectName(QStringLiteral("volumeDetail"));
    lines->addWidget(detail);
    row->addLayout(lines, 1);
    // The check mark is added only when the row is built selected; a later setSelected does not
    // add or remove it.
    if (isSelected) {
        auto* checkmark = new SymbolView(QStringLiteral("checkmark"),
                                         Theme::systemFont(kCheckmarkPoints, QFont::DemiBold), Tone::green);
        checkmark->setObjectName(QStringLiteral("checkmark"));
        checkmark->setMark(true);
        row->addWidget(checkmark);
    }
    // The callback is moved into the lambda. The null check lets a row built without a callback
    // still be clicked without effect.
    connect(this, &QAbstractButton::clicked, this, [onSelect = std::move(onSelect)] {
        if (onSelect)
            onSelect();
    });
}

double VolumePickerRow::accentBarOpacity() const
{
    // A selected row gives 1.0. An unselected row at full hover gives 0.5 × 1 = 0.5, and at no
    // hover it gives 0, which skips the bar.
    return isSelected() ? 1.0 : kHoverBarOpacity * hoverAmount();
}

void VolumePickerRow::paintEvent(QPaintEvent* event)
{
    // The base fill is painted first, so the bar lies over it.
    RowButton::paintEvent(event);
    const double opacity = accentBarOpacity();
    // A zero opacity ends here, before any painter or clip path is set up.
    if (opacity <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The bar follows the row's rounded corners.
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), kCornerRadiusPixels, kCornerRadiusPixels);
    painter.setClipPath(clip);
    QColor bar = Theme::green();
    bar.setAlphaF(float(opacity));
    painter.setPen(Qt::NoPen);
    painter.setBrush(bar);
    // With a row 50 pixels high, the bar runs from y = 6 to y = 44: it is 38 pixels tall and 2
    // wide at the left edge, clipped to the row's rounded corners.
    painter.drawRoundedRect(QRectF(0, kBarInsetPixels, kBarWidthPixels, height() - 2 * kBarInsetPixels),
                            kBarCornerRadiusPixels, kBarCornerRadiusPixels);
}

} // namespace larkfold
