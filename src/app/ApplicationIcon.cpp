#include "app/ApplicationIcon.h"

#include "platform/AppIdentity.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace larkfold {
namespace {

// The sizes the package installs, so a window manager that picks one finds it sharp.
constexpr int kPictureSizesPixels[] = {16, 22, 24, 32, 48, 64, 128, 256};

} // namespace

QIcon applicationIcon()
{
    const QIcon themed = QIcon::fromTheme(QString::fromLatin1(platform::kApplicationId));
    if (!themed.isNull())
        return themed;
    // Drawn here rather than handed to QIcon as SVG, which would need Qt's SVG icon plugin.
    QSvgRenderer logo(QStringLiteral(":/LarkLogo.svg"));
    QIcon drawn;
    for (const int size : kPictureSizesPixels) {
        QPixmap picture(size, size);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        logo.render(&painter);
        painter.end();
        drawn.addPixmap(picture);
    }
    return drawn;
}

} // namespace larkfold
