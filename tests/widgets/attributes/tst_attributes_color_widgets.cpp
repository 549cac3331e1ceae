/*
 * Tests a colour menu with three swatch grids, a tool button that opens such a menu, and a combo
 * box of colour ramps. Every test slot builds its own widget on the stack, so no state passes from
 * one slot to the next and their order does not matter. The slots act through setters, triggered
 * actions and simulated clicks, then compare what signal spies recorded with the colours,
 * properties or pixels the widgets show. Two static helpers read the checked swatches back from
 * the grids.
 */
#include "KaColorMenu.h"
#include "KaColorRampComboBox.h"
#include "KaColorToolButton.h"
#include "SAColorGridWidget.h"
#include "SAColorToolButton.h"

#include <QAbstractItemView>
#include <QColorDialog>
#include <QPainter>
#include <QSignalSpy>
#include <QTimer>
#include <QWidgetAction>
#include <QTest>

class TestColorWidgets : public QObject
{
    Q_OBJECT

    static QList<QColor> checkedColors(SAColorGridWidget* grid)
    {
        QList<QColor> out;
        // Colours are collected in the order the grid visits its buttons, so callers can compare
        // the result with a literal list. An empty list means nothing is checked.
        grid->iterationColorBtns([&out](SAColorToolButton* b) {
            if (b->isChecked())
                out.append(b->color());
        });
        return out;
    }
    // Sums over all three grids, so a colour checked in two of them counts twice. A result of 1
    // therefore also proves that the other two grids are clear.
    static int checkedCount(KaColorMenu& menu)
    {
        return checkedColors(menu.themeMainColorPaletteGridWidget()).size()
               + checkedColors(menu.themePaletteColorPaletteGridWidget()).size()
               + checkedColors(menu.standardColorsWidget()).size();
    }

private slots:
    void menuLayout()
    {
        KaColorMenu menu;
        QCOMPARE(menu.noneColorAction()->text(), QStringLiteral("None"));
        QCOMPARE(menu.customColorAction()->text(), QStringLiteral("More Colors..."));
        QCOMPARE(menu.themeMainColorPaletteGridWidget()->colorList().size(), 10);
        // Position matters here, not just membership: the palette grid derives its columns from
        // these ten colours.
        QCOMPARE(menu.themeMainColorPaletteGridWidget()->colorList().at(4), QColor("#4874cb"));
        QCOMPARE(menu.standardColorsWidget()->colorList().first(), QColor("#c00000"));
        QCOMPARE(menu.standardColorsWidget()->colorList().last(), QColor("#7030a0"));
        QCOMPARE(menu.style()->pixelMetric(QStyle::PM_SmallIconSize), 24);

        const QList<QColor> shades = menu.themePaletteColorPaletteGridWidget()->colorList();
        // Ten theme colours with five shades apiece, stored row by row.
        QCOMPARE(shades.size(), 50);
        // Shade r of column j stands at r * 10 + j.
        QCOMPARE(shades.at(0), QColor("#FFFFFF").darker(105));
        // Index 40 is the last shade of column 0. darker(150) divides the HSV value by 1.5, taking
        // white from 255 to 170.
        QCOMPARE(shades.at(4 * 10 + 0), QColor("#FFFFFF").darker(150));
        // Column 1 belongs to black. lighter() multiplies the HSV value, which would leave 0 at 0,
        // so the expected shades are plain greys and not factors of the base colour.
        QCOMPARE(shades.at(1), QColor("#808080"));
        QCOMPARE(shades.at(4 * 10 + 1), QColor("#0c0c0c"));
        QCOMPARE(shades.at(2 * 10 + 2), QColor("#e7e6e6").darker(150));
        QCOMPARE(shades.at(0 * 10 + 9), QColor("#e54c5e").lighter(180));
        // Index 35: row 3, column 5. The checks use different columns because the factor depends
        // on the base colour as well as on the row.
        QCOMPARE(shades.at(3 * 10 + 5), QColor("#ee822f").darker(125));

        QStringList rows;
        // The "row" property marks a button's place in its column: indexes 0 to 9 are "first", 10
        // to 39 "middle" and 40 to 49 "last". The three lookups below pin where the runs begin and
        // end.
        menu.themePaletteColorPaletteGridWidget()->iterationColorBtns(
            [&rows](SAColorToolButton* b) { rows << b->property("row").toString(); });
        QCOMPARE(rows.count("first"), 10);
        QCOMPARE(rows.count("middle"), 30);
        QCOMPARE(rows.count("last"), 10);
        QCOMPARE(rows.at(9), QStringLiteral("first"));
        QCOMPARE(rows.at(10), QStringLiteral("middle"));
        QCOMPARE(rows.at(40), QStringLiteral("last"));
        // A failing QCOMPARE in a lambda returns from the lambda only; the failure is still
        // recorded against this test.
        menu.themeMainColorPaletteGridWidget()->iterationColorBtns(
            [](SAColorToolButton* b) { QCOMPARE(b->maximumSize(), QSize(24, 24)); });
    }

    // Picks once from every grid and then takes None. After each step only the newest pick may be
    // checked, and the menu must have emitted exactly once per pick.
    void picksEmitAndClearOtherGrids()
    {
        KaColorMenu menu;
        QSignalSpy picked(&menu, &KaColorMenu::selectedColor);
        SAColorGridWidget* main = menu.themeMainColorPaletteGridWidget();
        SAColorGridWidget* palette = menu.themePaletteColorPaletteGridWidget();
        SAColorGridWidget* standard = menu.standardColorsWidget();

        // A pick hides the menu, as checked below, so it has to be shown again before the next
        // click.
        menu.show();
        QTest::mouseClick(standard->colorButton(3), Qt::LeftButton);
        QCOMPARE(picked.count(), 1);
        QCOMPARE(picked.last().at(0).value<QColor>(), QColor("#ffff00"));
        QCOMPARE(checkedColors(standard), QList<QColor>{QColor("#ffff00")});
        QVERIFY(menu.isHidden());

        menu.show();
        // Button 15 is row 1, column 5 of the palette grid.
        QTest::mouseClick(palette->colorButton(15), Qt::LeftButton);
        QCOMPARE(picked.last().at(0).value<QColor>(), palette->colorList().at(15));
        QVERIFY(checkedColors(standard).isEmpty());
        QCOMPARE(checkedColors(palette).size(), 1);

        menu.show();
        QTest::mouseClick(main->colorButton(1), Qt::LeftButton);
        QCOMPARE(picked.last().at(0).value<QColor>(), QColor("#000000"));
        QVERIFY(checkedColors(palette).isEmpty());
        QCOMPARE(checkedCount(menu), 1);

        menu.noneColorAction()->trigger();
        const QColor none = picked.last().at(0).value<QColor>();
        // None is reported as a valid, fully transparent colour. Listeners can thus tell it from
        // an invalid QColor, which setSelectedColor() takes as "nothing selected".
        QVERIFY(none.isValid());
        QCOMPARE(none.rgba(), qRgba(0, 0, 0, 0));
        QCOMPARE(checkedCount(menu), 0);
        // Three clicks and None make four signals, so clearing the other grids emitted nothing of
        // its own.
        QCOMPARE(picked.count(), 4);
    }

    void moreColorsDialog()
    {
        KaColorMenu menu;
        QSignalSpy picked(&menu, &KaColorMenu::selectedColor);
        // Red is in exactly one grid, which gives the cancel case a check mark that must survive.
        menu.setSelectedColor(QColor("#ff0000"));
        QCOMPARE(checkedCount(menu), 1);

        // Cancelled: nothing changes, no signal.
        QTimer::singleShot(0, [&menu]() {
            // trigger() returns only after the dialog has closed. The timer has to be queued
            // beforehand: it fires in the dialog's own event loop, where the dialog is the active
            // modal widget.
            auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->reject();
        });
        menu.customColorAction()->trigger();
        QCOMPARE(picked.count(), 0);
        QCOMPARE(checkedCount(menu), 1);

        QColorDialog* first = nullptr;
        QTimer::singleShot(0, [&first]() {
            first = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
            QVERIFY(first);
            QVERIFY(first->testOption(QColorDialog::ShowAlphaChannel));
            // The alpha of 40 is deliberate: it must come through to the signal unchanged.
            first->setCurrentColor(QColor(10, 20, 30, 40));
            first->accept();
        });
        menu.customColorAction()->trigger();
        QCOMPARE(picked.count(), 1);
        QCOMPARE(picked.last().at(0).value<QColor>().rgba(), qRgba(10, 20, 30, 40));
        // The accepted colour is in none of the grids, so the red check mark goes and no other
        // takes its place.
        QCOMPARE(checkedCount(menu), 0);

        // The same dialog comes back with its last colour.
        QTimer::singleShot(0, [first]() {
            // Comparing pointers proves that the dialog object is reused and not rebuilt with the
            // same colour.
            auto* again = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
            QCOMPARE(again, first);
            QCOMPARE(again->currentColor().rgba(), qRgba(10, 20, 30, 40));
            again->reject();
        });
        menu.customColorAction()->trigger();
        QCOMPARE(picked.count(), 1);
    }

    // Setting the colour from code only moves the check marks: unlike a click, it neither emits
    // nor hides the menu.
    void setSelectedColorChecksEveryMatch()
    {
        KaColorMenu menu;
        QSignalSpy picked(&menu, &KaColorMenu::selectedColor);
        menu.show();
        menu.setSelectedColor(QColor("#FFFFFF"));
        QCOMPARE(checkedColors(menu.themeMainColorPaletteGridWidget()), QList<QColor>{QColor("#ffffff")});
        QVERIFY(menu.isVisible());
        QCOMPARE(picked.count(), 0);

        // A value present in two grids is checked in both.
        menu.setSelectedColor(QColor("#808080"));
        // This grey is the first shade of column 1. The white checked before it must be gone from
        // the main grid.
        QCOMPARE(checkedColors(menu.themePaletteColorPaletteGridWidget()), QList<QColor>{QColor("#808080")});
        QVERIFY(checkedColors(menu.themeMainColorPaletteGridWidget()).isEmpty());

        // The same value again leaves what the user changed since.
        menu.standardColorsWidget()->colorButton(0)->setChecked(true);
        menu.setSelectedColor(QColor("#808080"));
        // The two are the grey and the standard button checked by hand, so the repeated value did
        // not reset the grids.
        QCOMPARE(checkedCount(menu), 2);

        menu.setSelectedColor(QColor());
        QCOMPARE(checkedCount(menu), 0);
        // The last colour stayed, so the same value is still a no-op.
        menu.setSelectedColor(QColor("#808080"));
        QCOMPARE(checkedCount(menu), 0);
    }

    void toolButtonColours()
    {
        KaColorToolButton button;
        QCOMPARE(button.popupMode(), QToolButton::MenuButtonPopup);
        QSignalSpy selected(&button, &KaColorToolButton::selectColorChanged);
        QSignalSpy defaults(&button, &KaColorToolButton::defaultColorChanged);
        // With MenuButtonPopup the arrow section is at the right end. At 60 by 30 the point (5,
        // 15) falls in the main section, so the clicks below press the button and do not open the
        // menu.
        button.resize(60, 30);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));

        // Fresh: both unset, a click changes nothing.
        QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 15));
        QCOMPARE(selected.count(), 0);
        QVERIFY(!button.property("selectColor").value<QColor>().isValid());

        button.setDefaultColor(QColor("#ff0000"));
        QCOMPARE(defaults.count(), 1);
        // Setting an equal default again must not emit.
        button.setDefaultColor(QColor("#ff0000"));
        QCOMPARE(defaults.count(), 1);
        // A click on the main section copies the default colour into the selected one. The second
        // click finds them equal and emits nothing.
        QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 15));
        QCOMPARE(selected.count(), 1);
        QCOMPARE(button.property("selectColor").value<QColor>(), QColor("#ff0000"));
        // The menu shows the selection.
        QCOMPARE(checkedColors(button.colorMenu()->standardColorsWidget()), QList<QColor>{QColor("#ff0000")});
        QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 15));
        QCOMPARE(selected.count(), 1);

        // A pick in the menu sets the selected colour first, then the default.
        QStringList order;
        // Both lambdas write to one list because two separate spies could not show which signal
        // came first.
        connect(&button, &KaColorToolButton::selectColorChanged, [&order]() { order << "select"; });
        connect(&button, &KaColorToolButton::defaultColorChanged, [&order]() { order << "default"; });
        // Stands in for a click on a swatch, without having to show the menu.
        button.colorMenu()->emitSelectedColor(QColor("#00b050"));
        QCOMPARE(order, (QStringList{"select", "default"}));
        QCOMPARE(button.property("selectColor").value<QColor>(), QColor("#00b050"));
        QCOMPARE(button.property("defaultColor").value<QColor>(), QColor("#00b050"));
        button.repaint(); // paints through the icon hook
    }

    void rampComboBox()
    {
        KaColorRampComboBox box;
        QCOMPARE(box.iconSize(), QSize(116, 16));
        QVERIFY(qobject_cast<KaColorRampDelegate*>(box.itemDelegate()));
        QPixmap pic(116, 16);
        pic.fill(Qt::red);
        box.addColorRamp("Random#1", KaUniqueSymbolContent::RampRandom, pic);
        box.addColorRamp("Slope", KaUniqueSymbolContent::RampSlope, pic);
        box.addColorRamp("Elevation#1", KaUniqueSymbolContent::RampElevation1, pic);
        // Items carry no text of their own: the ramp value is in UserRole and the name in UserRole
        // + 1, from where the delegate and the name getter can take them.
        QCOMPARE(box.itemText(1), QString());
        QCOMPARE(box.itemData(1, Qt::UserRole).toInt(), 0x10000);
        QCOMPARE(box.itemData(1, Qt::UserRole + 1).toString(), QStringLiteral("Slope"));

        box.setCurrentColorRamp(KaUniqueSymbolContent::RampElevation1);
        QCOMPARE(box.currentIndex(), 2);
        QCOMPARE(box.currentColorRamp(), KaUniqueSymbolContent::RampElevation1);
        QCOMPARE(box.currentColorRampName(), QStringLiteral("Elevation#1"));
        // This ramp was never added. The box then drops its selection instead of keeping the old
        // one, and the getters fall back to 0 and an empty name.
        box.setCurrentColorRamp(KaUniqueSymbolContent::RampPrecipitation);
        QCOMPARE(box.currentIndex(), -1);
        QCOMPARE(int(box.currentColorRamp()), 0);
        QCOMPARE(box.currentColorRampName(), QString());

        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 140, 32);
        QCOMPARE(box.itemDelegate()->sizeHint(option, box.model()->index(0, 0)).height(), 32);

        // The preview sits in the lower half, 10 pixels in.
        QImage image(140, 32, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        // No view is involved, so the style option is filled in by hand before the delegate is
        // called directly.
        option.widget = &box;
        option.font = box.font();
        option.fontMetrics = QFontMetrics(box.font());
        option.palette = box.palette();
        option.state = QStyle::State_Enabled;
        box.itemDelegate()->paint(&painter, option, box.model()->index(0, 0));
        painter.end();
        // The lower half spans y 16 to 31, so y 24 is inside the preview and y 6 above it. With
        // the 10 pixel inset, x 20 is inside and x 5 to its left.
        QCOMPARE(image.pixelColor(20, 24), QColor(Qt::red));
        QVERIFY(image.pixelColor(20, 6) != QColor(Qt::red));
        QVERIFY(image.pixelColor(5, 24) != QColor(Qt::red));
    }
};

// The class is declared in a .cpp file, so its moc output has to be included here for the
// meta-object to link.
QTEST_MAIN(TestColorWidgets)
#include "tst_attributes_color_widgets.moc"
