/*
 * Tests the small widgets of the core module one by one: text wrapping and menu handling of tool
 * buttons, the double-click button, the colour button, the fixed row height of combo lists and the
 * inner shadow. Pixel widths are derived from the metrics of the current font, so the wrapping
 * cases hold for whatever font the machine has. Tests that open a menu first hook closeWhenShown()
 * to it, because the click that opens the menu returns only after the menu has closed.
 */
#include "KaComboBoxItemDelegate.h"
#include "KaCoreModule.h"
#include "SARibbonColorToolButton.h"
#include "KaComboBoxStyle.h"
#include "KaDblClickToolButton.h"
#include "KaInternalShadowWidget.h"
#include "KaToolButton.h"

#include <QApplication>
#include <QComboBox>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTimer>
#include <QTest>

#include <memory>

namespace
{
// Closes a menu as soon as it shows, so the modal exec returns.
void closeWhenShown(QMenu* menu, int* shown)
{
    // aboutToShow comes before the menu is on screen, so closing is put off with a zero timer,
    // which fires inside the menu's own event loop. The counter is written through a plain pointer
    // and has to outlive every showing of the menu.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, shown]() {
        ++*shown;
        QTimer::singleShot(0, menu, &QMenu::close);
    });
}
}

class TestWindowWidgets : public QObject
{
    Q_OBJECT
private slots:
    void wrapText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("widthInChars");
        QTest::addColumn<QStringList>("lines");
        // The doubled backslash makes this the two characters backslash and n, as a user would
        // type them, not a real line feed. wrapText has to turn them into a break.
        QTest::newRow("typed line break") << "Satellite\\nImage" << 20 << QStringList{"Satellite", "Image"};
        QTest::newRow("fits") << "Map" << 20 << QStringList{"Map"};
        QTest::newRow("empty") << "" << 20 << QStringList{};
    }
    void wrapText()
    {
        QFETCH(QString, text);
        QFETCH(int, widthInChars);
        QFETCH(QStringList, lines);
        const QFontMetrics metrics(QApplication::font());
        const QString wrapped =
            KaToolButton::wrapText(text, metrics, metrics.horizontalAdvance(QLatin1Char('M')) * widthInChars);
        // Splitting an empty string gives a list with one empty entry, so the empty case is mapped
        // to an empty list by hand.
        QCOMPARE(wrapped.isEmpty() ? QStringList() : wrapped.split(QLatin1Char('\n')), lines);
    }

    // Lines break between words, never inside a word that fits a line; a name
    // longer than its lines ends in an ellipsis. The width holds the widest
    // word but no two words.
    void wrapBreaksBetweenWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("elided");
        QTest::newRow("four words, four lines")
            << "Satellite Imagery\nNational Mosaic" << 4 << QStringList{"Satellite", "Imagery", "National", "Mosaic"}
            << QString();
        // With two lines, the first takes "Satellite" and the last gets all remaining words on one
        // line, the line feed in the source turned into a space, before it is cut to the width.
        QTest::newRow("four words, two lines")
            << "Satellite Imagery\nNational Mosaic" << 2 << QStringList{"Satellite"} << "Imagery National Mosaic";
        QTest::newRow("Chinese lines whole")
            << QString::fromUtf8("卫星影像\n全国一张图") << 4
            << QStringList{QString::fromUtf8("卫星影像"), QString::fromUtf8("全国一张图")} << QString();
    }
    void wrapBreaksBetweenWords()
    {
        QFETCH(QString, text);
        QFETCH(int, maxLines);
        QFETCH(QStringList, lines);
        QFETCH(QString, elided);
        const QFontMetrics metrics(QApplication::font());
        int width = 0;
        // The copy keeps text unchanged, because replace() works in place and text is still needed
        // for the call under test. Two extra pixels are added to the widest word so that it fits
        // for certain.
        for (const QString& word : QString(text).replace('\n', ' ').split(' '))
            width = qMax(width, metrics.horizontalAdvance(word) + 2);
        // Where the ellipsis falls depends on the font, so the expected last line is computed with
        // the same metrics and width. An empty value means the row expects nothing to be cut.
        if (!elided.isEmpty())
            lines << metrics.elidedText(elided, Qt::ElideRight, width);
        QCOMPARE(KaToolButton::wrapText(text, metrics, width, maxLines).split(QLatin1Char('\n')), lines);
    }

    void longWordsBreakBalancedOrElide()
    {
        const QFontMetrics metrics(QApplication::font());
        const QString word = QStringLiteral("abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz");
        const int wordWidth = metrics.horizontalAdvance(word);

        // One and a half times the width: two lines of about equal width.
        const QStringList balanced = KaToolButton::wrapText(word, metrics, int(wordWidth / 1.5)).split('\n');
        // As an example, a word 300 pixels wide gets lines of 200. Filling the first line would
        // give 200 and 100, a difference of 100; balanced lines come to about 150 each, within the
        // tolerance of two letters m.
        QCOMPARE(balanced.size(), 2);
        // Joining without a separator gives the word back, so no character is lost and no hyphen
        // is added.
        QCOMPARE(balanced.join(QString()), word);
        QVERIFY(qAbs(metrics.horizontalAdvance(balanced[0]) - metrics.horizontalAdvance(balanced[1]))
                <= 2 * metrics.horizontalAdvance(QLatin1Char('m')));

        // Three times the width: the first line is full, the second elided.
        const int width = wordWidth / 3;
        // With the same 300 pixels the lines are 100 wide, and two of them cannot hold the word.
        // No line limit is passed, so this also fixes the default at two lines.
        const QStringList elided = KaToolButton::wrapText(word, metrics, width).split('\n');
        QCOMPARE(elided.size(), 2);
        QVERIFY(word.startsWith(elided[0]));
        QVERIFY(elided[1].endsWith(QChar(0x2026)));
        QVERIFY(metrics.horizontalAdvance(elided[1]) <= width);
    }

    void splitButtonOpensMenuFromLowerPart()
    {
        KaToolButton button;
        button.setText(QStringLiteral("Satellite\\nImage"));
        button.setIconSize(QSize(32, 32));
        button.resize(80, 80);
        button.setPopupMode(KaToolButton::MenuButtonPopup);
        auto* menu = new QMenu;
        menu->addAction(QStringLiteral("Item"));
        int shown = 0;
        // Must be connected before the click, or nothing would close the menu and mouseClick would
        // not return.
        closeWhenShown(menu, &shown);
        button.setMenu(menu);
        QSignalSpy clicked(&button, &KaToolButton::clicked);

        // In an 80 by 80 button, y = 60 falls in the part that opens the menu, and no click may be
        // reported for it.
        QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(40, 60));
        QCOMPARE(shown, 1);
        QCOMPARE(clicked.count(), 0);

        // y = 10 falls in the upper part, which acts as a plain button: the menu count stays at 1
        // and the click is reported.
        QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(40, 10));
        QCOMPARE(shown, 1);
        QCOMPARE(clicked.count(), 1);
    }

    void instantPopupOpensMenuWithoutClick()
    {
        KaToolButton button;
        button.resize(80, 80);
        auto* menu = new QMenu;
        menu->addAction(QStringLiteral("Item"));
        int shown = 0;
        closeWhenShown(menu, &shown);
        button.setMenu(menu);
        // The mode was not set here, so this pins the default. The same upper point that clicked
        // in split mode now opens the menu.
        QCOMPARE(button.popupMode(), KaToolButton::InstantPopup);
        QSignalSpy clicked(&button, &KaToolButton::clicked);
        QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(40, 10));
        QCOMPARE(shown, 1);
        QCOMPARE(clicked.count(), 0);

        // Without a menu the default mode has nothing to open, so the press counts as an ordinary
        // click.
        KaToolButton plain;
        plain.resize(80, 80);
        QSignalSpy plainClicked(&plain, &KaToolButton::clicked);
        QTest::mouseClick(&plain, Qt::LeftButton, Qt::NoModifier, QPoint(40, 10));
        QCOMPARE(plainClicked.count(), 1);
    }

    void marginsAreStored()
    {
        KaToolButton button;
        QCOMPARE(button.iconMargins(), QMargins(3, 3, 3, 3));
        button.setIconLeftMargin(7);
        button.setTextBottomMargin(9);
        // Each setter changes one side of one set: the left icon margin leaves the text margins
        // alone, and the bottom text margin leaves the icon margins alone.
        QCOMPARE(button.iconMargins(), QMargins(7, 3, 3, 3));
        QCOMPARE(button.textMargins(), QMargins(3, 3, 3, 9));
        QCOMPARE(button.minimumSizeHint(), button.sizeHint());
    }

    void doubleClickIsReported()
    {
        KaDblClickToolButton button;
        QSignalSpy doubled(&button, &KaDblClickToolButton::doubleClicked);
        QTest::mouseDClick(&button, Qt::LeftButton);
        QCOMPARE(doubled.count(), 1);
    }

    void colorButtonPicksFromItsMenu()
    {
        // The button comes back without a parent, as checked below, so the test has to own and
        // delete it.
        std::unique_ptr<QWidget> widget(KaCoreModule::Instance()->createColorButton());
        auto* button = qobject_cast<SARibbonColorToolButton*>(widget.get());
        QVERIFY(button);
        QCOMPARE(button->parent(), nullptr);
        QCOMPARE(button->objectName(), QStringLiteral("ColorFillToIcon-LargeColorButton"));
        QCOMPARE(button->text(), QStringLiteral("颜色"));
        QCOMPARE(button->color(), QColor(Qt::red));
        QVERIFY(button->isLargeButton());
        QCOMPARE(button->colorStyle(), SARibbonColorToolButton::ColorFillToIcon);
        // The colour fills the icon.
        const QImage icon = button->icon().pixmap(button->iconSize()).toImage();
        // The middle is taken from the size of the image, not from iconSize(), as a scaled display
        // gives a pixmap with more pixels.
        QCOMPARE(icon.pixelColor(icon.width() / 2, icon.height() / 2), QColor(Qt::red));

        QVERIFY(button->menu());
        QSignalSpy changed(button, &SARibbonColorToolButton::colorChanged);
        // The swatches are looked up by object name. Their order among the menu's children must
        // match standardColors(), since index 7 is used for both below.
        const QList<QToolButton*> swatches =
            button->menu()->findChildren<QToolButton*>(QStringLiteral("SARibbonColorSwatch"));
        QCOMPARE(swatches.size(), SARibbonColorToolButton::standardColors().size());
        swatches.at(7)->click();
        QCOMPARE(button->color(), SARibbonColorToolButton::standardColors().at(7));
        QCOMPARE(changed.count(), 1);
        QSignalSpy clicked(button, &SARibbonColorToolButton::colorClicked);
        // Clicking the button itself reports the colour picked before, as the first argument of
        // colorClicked.
        button->click();
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.first().first().value<QColor>(), SARibbonColorToolButton::standardColors().at(7));
    }

    void comboRowsAre28PixelsHigh_data()
    {
        QTest::addColumn<int>("pixelSize");
        // One font is small enough for a natural row below 28 pixels and the other too large for
        // it, so the height is held in both directions.
        QTest::newRow("small font") << 9;
        QTest::newRow("large font") << 40;
    }
    void comboRowsAre28PixelsHigh()
    {
        QFETCH(int, pixelSize);
        QStandardItemModel model;
        model.appendRow(new QStandardItem(QStringLiteral("A long entry of the list")));
        QListView view;
        QFont font = view.font();
        font.setPixelSize(pixelSize);
        view.setFont(font);
        view.setModel(&model);
        KaComboBoxItemDelegate delegate;
        // No view paints here, so the option is filled by hand. The font and its metrics are
        // separate fields and both must be set.
        QStyleOptionViewItem option;
        option.initFrom(&view);
        option.font = font;
        option.fontMetrics = QFontMetrics(font);
        QCOMPARE(delegate.sizeHint(option, model.index(0, 0)).height(), 28);

        KaComboBoxStyle style;
        option.text = QStringLiteral("A long entry of the list");
        option.features = QStyleOptionViewItem::HasDisplay;
        // The content asks for 60 pixels and still gets 28.
        QCOMPARE(style.sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(10, 60), &view).height(), 28);
        // Other content types keep the height the application style gives them, so the fixed
        // height stays limited to list rows.
        QCOMPARE(
            style.sizeFromContents(QStyle::CT_PushButton, &option, QSize(10, 60), &view).height(),
            QApplication::style()->sizeFromContents(QStyle::CT_PushButton, &option, QSize(10, 60), &view).height());
    }

    void shadowLetsClicksThrough()
    {
        QWidget window;
        window.resize(200, 100);
        auto* button = new QPushButton(QStringLiteral("Below"), &window);
        button->setGeometry(0, 0, 200, 100);
        auto* shadow = new KaInternalShadowWidget(&window);
        shadow->setGeometry(0, 0, 200, 100);
        shadow->raise();
        // The shadow covers the whole window and lies on top. childAt() passes over widgets that
        // are transparent for mouse events, so it finds the button below.
        QCOMPARE(window.childAt(QPoint(5, 50)), button);
        QCOMPARE(shadow->shadowWidth(), 10);

        // The shadow is darkest at the edge and gone in the middle.
        shadow->setStartColor(QColor(0, 0, 0, 200));
        QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Only DrawChildren is passed, so no window background is painted and the alpha values
        // read below come from the shadow alone.
        shadow->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // Both points lie within the shadow width of 10, where the alpha falls from the edge
        // inwards; x = 100 is the middle of the window.
        QVERIFY(qAlpha(image.pixel(0, 50)) > qAlpha(image.pixel(8, 50)));
        QCOMPARE(qAlpha(image.pixel(100, 50)), 0);
    }
};

QTEST_MAIN(TestWindowWidgets)
#include "tst_window_widgets.moc"
