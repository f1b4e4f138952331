/*
 * Measures how far the text and the marks of a window's widgets stand out from their background,
 * against WCAG thresholds. The window is drawn once at four times its size. For each visible,
 * enabled widget, the area of its text, or of its box, dot or check mark, is mapped into window
 * coordinates. strongestContrast then compares every colour there with the most common one, taken
 * as the background. textContrasts and markContrasts return the measurements, and poorContrasts
 * and poorMarkContrasts turn those below their threshold into readable lines.
 */
#include "support/Contrast.h"

#include "widgets/Theme.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QProgressBar>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace larkfold::test {
namespace {

constexpr int kScale = 4;
// Minimum ratio for normal text; text that isLarge accepts needs only kNeededLarge.
constexpr double kNeeded = 4.5;
constexpr double kNeededLarge = 3.0;
// A mark the user must see to act: a box, a check mark, a status dot (WCAG, non-text).
constexpr double kNeededMark = 3.0;
// Large text: 18 points, or 14 points bold (24 and 18.67 pixels at 96 dpi).
constexpr double kLargePixels = 24.0;
constexpr double kLargeBoldPixels = 18.67;

double pixelSize(const QFont& font)
{
    // pixelSize() is -1 for a font set in points, which are converted at 96 dpi: 12 pt gives 16
    // pixels.
    return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
}

bool isLarge(const QFont& font)
{
    const double pixels = pixelSize(font);
    // 14 points bold is 18.67 pixels and counts as large; the same size at normal weight does not.
    return pixels >= kLargePixels || (font.weight() >= QFont::Bold && pixels >= kLargeBoldPixels);
}

// Where the widget draws its text: a check box's label, not its box.
QRect textArea(const QWidget& widget)
{
    // The contents rect of a check box or radio button leaves out its indicator, whose frame would
    // otherwise be measured as a text colour.
    if (const auto* box = qobject_cast<const QCheckBox*>(&widget)) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        return box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
    }
    if (const auto* radio = qobject_cast<const QRadioButton*>(&widget)) {
        QStyleOptionButton option;
        option.initFrom(radio);
        option.text = radio->text();
        return radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, radio);
    }
    return widget.contentsRect();
}

// The window drawn four times as large, so thin strokes keep their colour.
QImage drawnLarge(QWidget& window)
{
    // Lets pending layout and show events take effect so the rendering matches the widgets'
    // current geometry.
    QCoreApplication::processEvents();
    QImage image(window.size() * kScale, QImage::Format_RGB32);
    // With a device pixel ratio of 4, render works in the window's own coordinates while each of
    // them fills a 4×4 block of pixels.
    image.setDevicePixelRatio(kScale);
    // Where no widget paints, the window colour shows through instead of the image's undefined
    // contents.
    image.fill(window.palette().color(QPalette::Window));
    window.render(&image);
    return image;
}

// The strongest contrast of a colour of `area` (window coordinates) against its most common one.
double strongestContrast(const QImage& image, const QRect& area)
{
    // The area is in window coordinates, so it is scaled by kScale and clipped to the image.
    const QRect scaled = QRect(area.topLeft() * kScale, area.size() * kScale).intersected(image.rect());
    QHash<QRgb, int> counts;
    for (int y = scaled.top(); y <= scaled.bottom(); ++y)
        for (int x = scaled.left(); x <= scaled.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // The strict comparison keeps the first colour met among equal counts, in the hash's
        // iteration order.
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    // 1.0 is a colour against itself, so an area of one colour, or an empty one, yields 1.0.
    double strongest = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        strongest = std::max(strongest, Theme::contrastRatio(QColor(it.key()), QColor(background)));
    return strongest;
}

QString describe(const QWidget& widget)
{
    return QString::fromLatin1(widget.metaObject()->className()) + QLatin1Char(' ') + widget.objectName();
}

} // namespace

std::vector<TextContrast> textContrasts(QWidget& window)
{
    const QImage image = drawnLarge(window);

    std::vector<TextContrast> found;
    QList<QWidget*> widgets = window.findChildren<QWidget*>();
    // The window itself is measured too, in case it carries a text property.
    widgets.prepend(&window);
    for (QWidget* widget : widgets) {
        // Widgets without a text property give an invalid variant, hence an empty string, and are
        // skipped.
        const QString text = widget->property("text").toString().trimmed();
        // Disabled controls need no contrast; nor do texts scrolled out of sight, nor a bar's
        // percentage it does not draw.
        if (text.isEmpty() || !widget->isVisibleTo(&window) || !widget->isEnabled())
            continue;
        if (const auto* bar = qobject_cast<const QProgressBar*>(widget); bar && !bar->isTextVisible())
            continue;
        // visibleRegion and textArea are both in the widget's coordinates, so they are intersected
        // before the corner is mapped into the window's.
        const QRect visible = widget->visibleRegion().boundingRect().intersected(textArea(*widget));
        if (visible.isEmpty())
            continue;
        const QRect area(widget->mapTo(&window, visible.topLeft()), visible.size());
        found.push_back({text, describe(*widget), strongestContrast(image, area),
                         isLarge(widget->font()) ? kNeededLarge : kNeeded});
    }
    return found;
}

QStringList poorContrasts(QWidget& window)
{
    QStringList poor;
    for (const TextContrast& text : textContrasts(window)) {
        // Lines read like "Cancel (QPushButton cancel): 3.20:1, needs 4.5:1", with the text cut to
        // 60 characters.
        if (text.ratio < text.needed)
            poor << QStringLiteral("%1 (%2): %3:1, needs %4:1")
                        .arg(text.text.left(60), text.widget)
                        .arg(text.ratio, 0, 'f', 2)
                        .arg(text.needed);
    }
    return poor;
}

std::vector<MarkContrast> markContrasts(QWidget& window, const std::vector<MarkArea>& extra)
{
    const QImage image = drawnLarge(window);
    std::vector<MarkContrast> found;
    QList<QWidget*> widgets = window.findChildren<QWidget*>();
    // Unlike textContrasts, the window itself is not searched for a mark.
    for (QWidget* widget : widgets) {
        if (!widget->isVisibleTo(&window) || !widget->isEnabled())
            continue;
        QRect mark;
        if (const auto* box = qobject_cast<const QCheckBox*>(widget)) {
            QStyleOptionButton option;
            option.initFrom(box);
            // The indicator rect, in the widget's coordinates, covers the box without its label.
            mark = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        } else if (const auto* radio = qobject_cast<const QRadioButton*>(widget)) {
            QStyleOptionButton option;
            option.initFrom(radio);
            mark = radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio);
        } else if (widget->objectName() == QLatin1String("statusDot")
                   || widget->objectName() == QLatin1String("checkmark")) {
            // Widgets named statusDot or checkmark are marks over their whole rectangle.
            mark = widget->rect();
        } else {
            continue;
        }
        const QRect visible = widget->visibleRegion().boundingRect().intersected(mark);
        if (visible.isEmpty())
            continue;
        found.push_back({describe(*widget), strongestContrast(image, QRect(widget->mapTo(&window, visible.topLeft()), visible.size()))});
    }
    // Extra areas are taken as already in window coordinates and are measured without any
    // visibility check.
    for (const MarkArea& area : extra)
        found.push_back({area.what, strongestContrast(image, area.area)});
    return found;
}

QStringList poorMarkContrasts(QWidget& window, const std::vector<MarkArea>& extra)
{
    QStringList poor;
    for (const MarkContrast& mark : markContrasts(window, extra)) {
        // Every mark needs kNeededMark, whatever its size.
        if (mark.ratio < kNeededMark)
            poor << QStringLiteral("%1: %2:1, needs %3:1").arg(mark.what).arg(mark.ratio, 0, 'f', 2).arg(kNeededMark);
    }
    return poor;
}

} // namespace larkfold::test
