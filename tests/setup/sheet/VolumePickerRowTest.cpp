/*
 * Checks VolumePickerRow's look and click reporting by sending it real Qt events. Each row is
 * built from a volume record, a selected flag, a click callback and a reduce-motion flag. Child
 * parts are then looked up by object name and compared with Theme values. Hover is faked by
 * sending enter and leave events straight to the row. The last test stacks four rows in a column
 * and compares a screenshot with a stored reference.
 */
#include "setup/VolumePickerRow.h"

#include "widgets/ElidedText.h"
#include "widgets/SymbolView.h"
#include "widgets/Theme.h"
#include "support/EventLoop.h"
#include "support/Reference.h"
#include "support/Screenshot.h"

#include <QApplication>
#include <QEnterEvent>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace larkfold;
using namespace larkfold::test;
using Volume = VolumeMonitor::VolumeInfo;

namespace {

// All three tests use this width, so the detail and name texts have the same room to fit or be cut
// in.
constexpr int kRowWidthPixels = 288;

// The expected "1.23 TB free" matches the fourth number: 1,234,000,000,000 bytes / 10^12 = 1.234,
// shown to two places.
const Volume kDrive{"/media/sam/Backup Drive", "Backup Drive", 2'000'000'000'000, 1'234'000'000'000, false, true};

// Sends the event a pointer crossing the row's edge would, without moving the real cursor. Enter
// uses (5,5) as the local, window and screen point; leave is a bare Leave event. sendEvent
// delivers it at once, so a row with reduced motion shows the change right after the call.
void hover(QWidget& row, bool inside)
{
    if (inside) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&row, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&row, &leave);
    }
}

// Returns null when no descendant of that type has the name; the tests rely on this to show a part
// such as the checkmark was never created.
template <typename T>
T* part(QWidget& row, const char* name)
{
    return row.findChild<T*>(QString::fromLatin1(name));
}

} // namespace

TEST(VolumePickerRow, ShowsTheKindNameAndFreeSpaceAndReportsClicks)
{
    int selections = 0;
    // The callback only counts calls, and the row starts unselected, so the test can show that a
    // click reports but does not select.
    VolumePickerRow row(kDrive, false, [&] { ++selections; }, true);
    // The row is sized before show, so child geometry is already laid out when the second click
    // aims at the kind symbol.
    row.resize(kRowWidthPixels, row.sizeHint().height());
    row.show();
    EXPECT_EQ(part<SymbolView>(row, "kindSymbol")->name(), QStringLiteral("externaldrive"));
    EXPECT_EQ(part<SymbolView>(row, "kindSymbol")->color(), Theme::secondaryLabelColor());
    EXPECT_EQ(part<ElidedText>(row, "volumeName")->text(), QStringLiteral("Backup Drive"));
    EXPECT_EQ(part<ElidedText>(row, "volumeDetail")->text(), QStringLiteral("External Drive · 1.23 TB free"));
    EXPECT_EQ(part<SymbolView>(row, "checkmark"), nullptr);
    EXPECT_EQ(row.fillColor().alpha(), 0) << "neither selected nor hovered: transparent";
    EXPECT_EQ(row.accentBarOpacity(), 0.0);

    // Anywhere in the row, also on its texts and symbol.
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(row.width() - 4, row.height() / 2));
    // The symbol's geometry is in row coordinates, so its centre is a valid click point on the
    // row; the count of two shows the child passes the click on.
    QTest::mouseClick(&row, Qt::LeftButton, {}, part<QWidget>(row, "kindSymbol")->geometry().center());
    EXPECT_EQ(selections, 2);
    EXPECT_FALSE(row.isSelected()) << "selection belongs to the owner";
}

TEST(VolumePickerRow, HoverFadesInUnlessMotionIsReducedAndNeverChangesASelectedRow)
{
    // Motion is allowed here, so the hover amount climbs from 0 to 1 over time and spinUntil keeps
    // the event loop running until it arrives.
    VolumePickerRow plain(kDrive, false, {}, /*reduceMotion=*/false);
    plain.show();
    hover(plain, true);
    EXPECT_LT(plain.hoverAmount(), 1.0) << "fading in";
    ASSERT_TRUE(spinUntil([&] { return plain.hoverAmount() == 1.0; }, timeLimit(10'000)));
    EXPECT_EQ(plain.fillColor(), Theme::subtleFill());
    // A fully hovered row shows half the accent bar that a selected row shows (1.0 below).
    EXPECT_DOUBLE_EQ(plain.accentBarOpacity(), 0.5);
    hover(plain, false);
    ASSERT_TRUE(spinUntil([&] { return plain.hoverAmount() == 0.0; }, timeLimit(10'000)));
    EXPECT_EQ(plain.accentBarOpacity(), 0.0);

    // This row is never shown: with reduced motion the amount jumps when the event arrives, so no
    // event loop is needed.
    VolumePickerRow reduced(kDrive, false, {}, /*reduceMotion=*/true);
    hover(reduced, true);
    EXPECT_EQ(reduced.hoverAmount(), 1.0) << "at once";
    hover(reduced, false);
    EXPECT_EQ(reduced.hoverAmount(), 0.0);

    VolumePickerRow selected(kDrive, true, {}, true);
    EXPECT_EQ(selected.fillColor(), Theme::selectedFill());
    EXPECT_EQ(selected.accentBarOpacity(), 1.0);
    EXPECT_EQ(part<SymbolView>(selected, "kindSymbol")->color(), Theme::green());
    EXPECT_NE(part<SymbolView>(selected, "checkmark"), nullptr);
    // Hover must not dim or restyle a selected row: fill and bar stay as they were.
    hover(selected, true);
    EXPECT_EQ(selected.fillColor(), Theme::selectedFill());
    EXPECT_EQ(selected.accentBarOpacity(), 1.0);
}

TEST(VolumePickerRow, LongNamesStayOnOneLineCutInTheMiddle)
{
    // A fixed-width host with margins and spacing gives each row the width it would have in a real
    // list.
    QWidget list;
    list.setFixedWidth(kRowWidthPixels);
    auto* column = new QVBoxLayout(&list);
    column->setContentsMargins(6, 4, 6, 4);
    column->setSpacing(3);
    const Volume share{"/home/sam/nas", "nas", 0, 0, true, true};
    const Volume local{"/mnt/Alpha", "Alpha", 0, 512'000'000'000, false, false};
    const Volume longName{"/media/sam/x", "A drive whose name is far too long for the row to show it whole", 0, 0,
                          false, true};
    // Raw pointers are kept to the rows still needed later; addWidget reparents every row to list,
    // which deletes them.
    auto* hovered = new VolumePickerRow(local, false, {}, true);
    auto* cut = new VolumePickerRow(longName, false, {}, true);
    for (QWidget* row : std::initializer_list<QWidget*>{new VolumePickerRow(kDrive, true, {}, true),
                                                        new VolumePickerRow(share, false, {}, true), hovered, cut})
        column->addWidget(row);
    list.show();
    // One row is hovered (reduced motion, so at once), so the screenshot shows selected, plain and
    // hovered rows side by side.
    hover(*hovered, true);
    QCoreApplication::processEvents();

    const auto* name = part<ElidedText>(*cut, "volumeName");
    EXPECT_EQ(name->height(), name->fontMetrics().height());
    // U+2026 is the ellipsis; with both the start and the end of the name kept, the cut has to be
    // in the middle.
    EXPECT_TRUE(name->shownText().contains(QChar(0x2026)));
    EXPECT_TRUE(name->shownText().startsWith(QStringLiteral("A drive")));
    EXPECT_TRUE(name->shownText().endsWith(QStringLiteral("it whole")));
    // itemAt(1) is the second row, the one built from share.
    EXPECT_EQ(part<SymbolView>(*qobject_cast<VolumePickerRow*>(column->itemAt(1)->widget()), "kindSymbol")->name(),
              QStringLiteral("network"));
    saveScreenshot(list, "volume-picker-rows");
    EXPECT_LOOKS_AS_REFERENCE(list, "setup", "volume-picker-rows");
}
