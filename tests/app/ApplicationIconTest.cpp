// The windows' icon: the installed theme's where the desktop has it, else the logo drawn here.

#include "app/ApplicationIcon.h"

#include "support/TempTree.h"

#include <QIcon>
#include <QImage>

#include <gtest/gtest.h>

using namespace larkfold;
using larkfold::test::TempTree;

namespace {

// Restores the icon theme's search paths when a test ends.
struct ThemePaths {
    explicit ThemePaths(const QStringList& paths) { QIcon::setThemeSearchPaths(paths); }
    ~ThemePaths() { QIcon::setThemeSearchPaths(m_saved); }
    // Default member initialisers run before the constructor's body, so this keeps the search
    // paths as they were before the constructor replaced them.
    QStringList m_saved = QIcon::themeSearchPaths();
};

// How many of the picture's pixels are not transparent.
int paintedPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0;
    return count;
}

} // namespace

TEST(ApplicationIcon, TakesTheInstalledThemesIconElseDrawsTheLogo)
{
    // One 32-pixel application directory, so a 32-pixel lookup in this theme finds the picture
    // saved below.
    TempTree icons{{"hicolor/index.theme",
                    "[Icon Theme]\nName=Hicolor\nDirectories=32x32/apps\n\n[32x32/apps]\nSize=32\nContext=Applications\n"
                    "Type=Threshold\n"}};
    icons.mkdir("hicolor/32x32/apps");
    QImage red(32, 32, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString(icons.path("hicolor/32x32/apps/io.larkfold.Larkfold.png").native())));
    {
        // Scoped so the destructor restores the search paths before the second half swaps in an
        // empty tree.
        ThemePaths installed({QString::fromStdString(icons.root().native())});
        const QImage themed = applicationIcon().pixmap(32).toImage();
        EXPECT_EQ(themed.pixel(16, 16), QColor(Qt::red).rgb());
    }

    TempTree nothing;
    // An empty folder holds no theme, so applicationIcon has nothing installed to take and must
    // draw.
    ThemePaths absent({QString::fromStdString(nothing.root().native())});
    const QIcon drawn = applicationIcon();
    ASSERT_FALSE(drawn.isNull());
    EXPECT_TRUE(drawn.availableSizes().contains(QSize(16, 16)));
    EXPECT_TRUE(drawn.availableSizes().contains(QSize(256, 256)));
    const QImage logo = drawn.pixmap(256).toImage();
    // 256 × 256 / 4 is 16384, so more than a quarter of the 65536 pixels must be painted.
    EXPECT_GT(paintedPixels(logo), 256 * 256 / 4) << "the logo, not an empty picture";
    // A red centre would mean the themed picture from the first half was still in use.
    EXPECT_NE(logo.pixel(128, 128), QColor(Qt::red).rgb());
}
