#pragma once

// A check box whose box reads on light and dark windows alike: the style's own may be drawn dark
// on a dark window.

#include <QCheckBox>
#include <QRectF>

class QPainter;

namespace larkfold {

// Draws a tick box in `box`: an outline in the secondary label colour (at least 3:1 on the
// window), filled green with a white tick when ticked; faded when not enabled.
void drawCheckBox(QPainter& painter, const QRectF& box, bool checked, bool enabled = true);

class CheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit CheckBox(const QString& text = {}, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace larkfold
