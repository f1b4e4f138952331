#pragma once

#include <QRect>
#include <QString>

#include <vector>

class QWidget;

namespace larkfold::test {

// One text of a window as it is drawn, with its contrast against what lies behind it.
struct TextContrast {
    QString text;
    QString widget; // the class and object name of the widget that shows it
    double ratio = 0;
    double needed = 0; // 4.5, or 3 for large text
};

// Every enabled text the window shows (each visible widget whose "text" property is not empty),
// measured on the window as drawn: the colour of the text's strongest pixels against the most
// common colour of its area, the window drawn four times as large so thin strokes keep their colour.
std::vector<TextContrast> textContrasts(QWidget& window);

// The texts of `window` that fall short of the contrast they need, one line each; empty when none.
QStringList poorContrasts(QWidget& window);

// A mark a user must see to act on, with its contrast against what lies around it.
struct MarkContrast {
    QString what;
    double ratio = 0;
};
// An area of the window (its coordinates) holding a mark no widget of its own draws, such as a
// box an item view paints.
struct MarkArea {
    QString what;
    QRect area;
};

// Every mark of the window as drawn: the boxes of check boxes and radio buttons, status dots
// ("statusDot") and the check marks of chosen rows ("checkmark"), and the areas of `extra`; each
// measured as texts are, its strongest colour against the most common one of its area.
std::vector<MarkContrast> markContrasts(QWidget& window, const std::vector<MarkArea>& extra = {});
// The marks that fall short of 3:1, one line each; empty when none.
QStringList poorMarkContrasts(QWidget& window, const std::vector<MarkArea>& extra = {});

} // namespace larkfold::test
