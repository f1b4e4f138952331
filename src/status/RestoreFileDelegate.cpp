/*
 * Draws each entry of the restore file list from RestoreFileListModel's roles: a check box, a
 * file-kind icon, the name above a second line with the path (and the day of deletion for trash
 * entries), the size text at the right, and a faint divider under every row except the last. Every
 * row is the same height, computed from the fonts. editorEvent toggles the check state through the
 * model's setData on a left-button release inside the box or on Space or Select. checkBoxRect is
 * shared by painting and hit-testing, so the clickable area is exactly the box that is drawn.
 */
#include "status/RestoreFileDelegate.h"

#include "status/RestoreFileListModel.h"
#include "widgets/CheckBox.h"
#include "widgets/Theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace larkfold::status {
namespace {

constexpr int kHorizontalPaddingPx = 16;
constexpr int kVerticalPaddingPx = 8;
constexpr int kSpacingPx = 8;
constexpr int kIconFramePx = 16;
constexpr int kIconPx = 16;
constexpr int kLineSpacingPx = 1;
constexpr int kDividerInsetPx = 48;
constexpr double kDividerOpacity = 0.1;

QStyle* styleOf(const QStyleOptionViewItem& option)
{
    // An option without a widget falls back to the application's style.
    return option.widget ? option.widget->style() : QApplication::style();
}

// The path in the backup, after the day it was deleted for a file of the trash, and whether the
// backup it left is known.
QString secondLine(const QModelIndex& index)
{
    // With no day the line is the bare path; with a day and an unknown origin it reads "Deleted
    // <day> · backup not known · <path>".
    const QString path = index.data(RestoreFileListModel::PathRole).toString();
    const QString day = index.data(RestoreFileListModel::DayRole).toString();
    if (day.isEmpty())
        return path;
    if (!index.data(RestoreFileListModel::OriginKnownRole).toBool())
        return QStringLiteral("Deleted %1 · backup not known · %2").arg(day, path);
    return QStringLiteral("Deleted %1 · %2").arg(day, path);
}

} // namespace

QRect RestoreFileDelegate::checkBoxRect(const QStyleOptionViewItem& option, const QRect& rowRect)
{
    QStyle* style = styleOf(option);
    const int width = style->pixelMetric(QStyle::PM_IndicatorWidth, &option, option.widget);
    const int height = style->pixelMetric(QStyle::PM_IndicatorHeight, &option, option.widget);
    // Centred vertically: for a row with top 100 and height 40 (center y 119) and a 16-pixel
    // indicator, the box's top is at 111.
    return {rowRect.left() + kHorizontalPaddingPx, rowRect.center().y() - height / 2, width, height};
}

QSize RestoreFileDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // A width of 0 leaves the width to the view. With a 16-pixel body line and a 13-pixel caption
    // line, the height is 8 + 16 + 1 + 13 + 8 = 46.
    const int height = kVerticalPaddingPx + QFontMetrics(Theme::bodyFont()).height() + kLineSpacingPx
        + QFontMetrics(Theme::captionFont()).height() + kVerticalPaddingPx;
    return {0, height};
}

void RestoreFileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    const QRect row = option.rect;
    const QRect box = checkBoxRect(option, row);
    drawCheckBox(*painter, box, index.data(Qt::CheckStateRole).toInt() == Qt::Checked);

    // right() is the box's last pixel, so right() + 1 is the first pixel past it.
    int x = box.right() + 1 + kSpacingPx;
    // Draws the symbol at the device's pixel ratio so it stays sharp on high-density screens; 1.0
    // when the painter has no device.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // The kinds of file have drawings of their own among the symbols, under "file.".
    const QPixmap icon = Theme::symbol(QStringLiteral("file.") + index.data(RestoreFileListModel::IconNameRole).toString(),
                                       kIconPx, Theme::tertiaryLabelColor(), ratio);
    // Centres the icon in its frame; with both at 16 the offset is 0.
    painter->drawPixmap(x + (kIconFramePx - kIconPx) / 2, row.center().y() - kIconPx / 2, icon);
    x += kIconFramePx + kSpacingPx;

    int right = row.right() - kHorizontalPaddingPx;
    const QString size = index.data(RestoreFileListModel::SizeTextRole).toString();
    if (!size.isEmpty()) {
        const QFontMetrics metrics(Theme::smallFont());
        const int width = metrics.horizontalAdvance(size);
        painter->setFont(Theme::smallFont());
        painter->setPen(Theme::secondaryLabelColor());
        painter->drawText(QRect(right - width, row.top(), width, row.height()), Qt::AlignRight | Qt::AlignVCenter, size);
        // The text column's right edge moves left by the size text's width plus spacing, so the
        // name and path never run under the size.
        right -= width + kSpacingPx;
    }

    const QFontMetrics nameMetrics(Theme::bodyFont());
    const QFontMetrics pathMetrics(Theme::captionFont());
    // Clamped at zero so a very narrow row elides to nothing instead of getting a negative width.
    const int textWidth = std::max(0, right - x);
    // Centres the two lines as one block within the row.
    const int textTop = row.top() + (row.height() - nameMetrics.height() - kLineSpacingPx - pathMetrics.height()) / 2;
    painter->setFont(Theme::bodyFont());
    painter->setPen(Theme::labelColor());
    painter->drawText(QRect(x, textTop, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, textWidth));
    painter->setFont(Theme::captionFont());
    painter->setPen(Theme::secondaryLabelColor());
    painter->drawText(QRect(x, textTop + nameMetrics.height() + kLineSpacingPx, textWidth, pathMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      // A long path keeps its file's end; a trash row keeps its day too.
                      pathMetrics.elidedText(secondLine(index),
                                             index.data(RestoreFileListModel::DayRole).toString().isEmpty() ? Qt::ElideLeft
                                                                                                            : Qt::ElideMiddle,
                                             textWidth));

    // Rows other than the last get a divider at their bottom edge, inset to start under the text
    // rather than under the box.
    if (index.row() + 1 < index.model()->rowCount()) {
        painter->setPen(Theme::faded(Theme::labelColor(), kDividerOpacity));
        painter->drawLine(row.left() + kDividerInsetPx, row.bottom(), row.right(), row.bottom());
    }
    painter->restore();
}

bool RestoreFileDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                      const QModelIndex& index)
{
    // Presses and double-clicks on the box return true without toggling, so only the release flips
    // the state, once per click. Clicks outside the box or with other buttons return false and go
    // on to the view.
    bool toggle = false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !checkBoxRect(option, option.rect).contains(mouse->position().toPoint()))
            return false;
        toggle = event->type() == QEvent::MouseButtonRelease;
        break;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Space && key != Qt::Key_Select)
            return false;
        // A key toggles on its press, since a key gives no separate release here.
        toggle = true;
        break;
    }
    default:
        return false;
    }
    if (toggle) {
        const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        // Writes the opposite state through the model, which decides how the change is stored.
        model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }
    return true;
}

} // namespace larkfold::status
