/*
 * Checks five small widgets through their public interface: a sliding button, a table header with
 * a check box, a spin box, a number dialog and a combo box. Each test builds its own widget on the
 * stack, drives it with setters or simulated input, then compares geometry, signals, text or
 * grabbed pixels with fixed values. No widget is shared between tests, so they can run singly or
 * in any order.
 */
#include "KaCheckBoxHeaderView.h"
#include "KaComboBox.h"
#include "KaDoubleSpinBox.h"
#include "KaNumberInputDialog.h"
#include "KaSlipButton.h"

#include <QDialogButtonBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QTest>

// Qt Test runs each private slot as a test, except initTestCase, which runs once before them, and
// the slots ending in _data, which supply rows to the test of the same name. grab stands outside
// the slots section, so it is not run as a test.
class TestSmallWidgets : public QObject
{
    Q_OBJECT

    static QImage grab(QWidget* w) { return w->grab().toImage(); }

private slots:
    // QSignalSpy can only record argument types known to the meta-type system, and
    // headerCheckBoxCycles reads a Qt::CheckState back from its spy.
    void initTestCase() { qRegisterMetaType<Qt::CheckState>(); }

    void slipButtonGeometryWithTextAndPill()
    {
        KaSlipButton button;
        button.setText(QStringLiteral("只显示已选"));
        button.setPillSize(QSizeF(28, 14));
        button.resize(110, 22);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        // For 110 x 22 the margins are 5 x 1. The pill ends at 110 - 5 = 105, so it starts at 105
        // - 28 = 77, and is centred at y = (22 - 14) / 2 = 4. The text stops 6 pixels before it,
        // at 71, which leaves a width of 66.
        QCOMPARE(button.textRect(), QRectF(5, 1, 66, 20));
        QCOMPARE(button.pillRect(), QRectF(77, 4, 28, 14));
        QCOMPARE(button.uncheckedThumbX(), 77.0);
        // The thumb is as wide as the pill is high: checked, it starts at 105 - 14 = 91;
        // unchecked, at the pill's left edge, 77.
        QCOMPARE(button.checkedThumbX(), 91.0);
        QCOMPARE(button.property("offset").toInt(), 77);

        QSignalSpy toggled(&button, &QAbstractButton::toggled);
        QTest::mouseClick(&button, Qt::LeftButton);
        QVERIFY(button.isChecked());
        QCOMPARE(toggled.count(), 1);
        // The offset may reach its end after the click has returned, so the check polls with the
        // event loop running instead of comparing once.
        QTRY_COMPARE(button.property("offset").toInt(), 91);
        QTest::mouseClick(&button, Qt::LeftButton);
        QTRY_COMPARE(button.property("offset").toInt(), 77);
    }

    void slipButtonGeometryWithoutPillSize_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRectF>("pill");
        QTest::addColumn<QRectF>("textRect");
        // 220 x 44: margins 10 x 2.
        QTest::newRow("no text fills the inner box") << QString() << QRectF(10, 2, 200, 40) << QRectF();
        // The inner width of 200 less the gap of 6 is split in two: 97 each, with the pill at 10 +
        // 97 + 6 = 113.
        QTest::newRow("text and pill share the width")
            << QStringLiteral("abc") << QRectF(113, 2, 97, 40) << QRectF(10, 2, 97, 40);
    }
    void slipButtonGeometryWithoutPillSize()
    {
        QFETCH(QString, text);
        QFETCH(QRectF, pill);
        QFETCH(QRectF, textRect);
        KaSlipButton button;
        button.setText(text);
        button.resize(220, 44);
        QCOMPARE(button.pillRect(), pill);
        QCOMPARE(button.textRect(), textRect);
    }

    void slipButtonDisabledCheckedIsGrey()
    {
        KaSlipButton button;
        button.resize(110, 22);
        button.setPillSize(QSizeF(28, 14));
        button.setChecked(true);
        // Qt holds back the resize event of a widget that is not shown yet, so one is delivered by
        // hand once the pill size and checked state are set.
        QResizeEvent resize(button.size(), QSize());
        QCoreApplication::sendEvent(&button, &resize);
        button.setEnabled(false);
        const QImage image = grab(&button);
        // Left part of the pill: no checked colour while disabled.
        const QColor pill = image.pixelColor(qRound(button.pillRect().left()) + 4, 11);
        QCOMPARE(pill.name(), QStringLiteral("#9f9f9f"));
        // Samples the middle of the 14 pixel thumb, x = 91 + 7 = 98. The pill sample at 77 + 4 =
        // 81 lies clear of it.
        const QColor thumb = image.pixelColor(qRound(button.checkedThumbX()) + 7, 11);
        QCOMPARE(thumb.name(), QStringLiteral("#e0e0e0"));

        button.setEnabled(true);
        const QImage enabled = grab(&button);
        QCOMPARE(enabled.pixelColor(qRound(button.pillRect().left()) + 4, 11).name(), QStringLiteral("#5382e0"));
        QCOMPARE(enabled.pixelColor(qRound(button.checkedThumbX()) + 7, 11).name(), QStringLiteral("#ffffff"));
    }

    void headerCheckBoxCycles()
    {
        QStandardItemModel model(3, 3);
        QTableView view;
        view.setModel(&model);
        auto* header = new KaCheckBoxHeaderView(Qt::Horizontal, &view);
        view.setHorizontalHeader(header);
        view.resize(400, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QSignalSpy states(header, &KaCheckBoxHeaderView::sigCheckStateChanged);
        QSignalSpy clicks(header, &QHeaderView::sectionClicked);

        // Setting the state from code must not emit the signal. From partly checked, the first
        // click gives checked and the second unchecked.
        header->setCheckState(Qt::PartiallyChecked);
        QCOMPARE(states.count(), 0);
        // sectionViewportPosition counts in viewport coordinates, so the clicks have to go to the
        // header's viewport and not to the header.
        const QPoint inCheckColumn(header->sectionViewportPosition(0) + 5, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, inCheckColumn);
        QCOMPARE(header->checkState(), Qt::Checked);
        QCOMPARE(states.count(), 1);
        QCOMPARE(states.last().at(0).value<Qt::CheckState>(), Qt::Checked);
        QVERIFY(clicks.count() >= 1);
        QCOMPARE(clicks.first().at(0).toInt(), 0);

        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, inCheckColumn);
        QCOMPARE(header->checkState(), Qt::Unchecked);
        QCOMPARE(states.count(), 2);

        // Another column reports its click and leaves the check state alone.
        clicks.clear();
        const QPoint inSecond(header->sectionViewportPosition(1) + 5, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, inSecond);
        QCOMPARE(header->checkState(), Qt::Unchecked);
        QCOMPARE(states.count(), 2);
        QVERIFY(clicks.count() >= 1);
        QCOMPARE(clicks.first().at(0).toInt(), 1);
    }

    void spinBoxText_data()
    {
        QTest::addColumn<int>("decimals");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("2.50") << 2 << 2.5 << "2.5";
        QTest::newRow("3.00") << 2 << 3.0 << "3";
        QTest::newRow("no point") << 0 << 120.0 << "120";
        QTest::newRow("no trailing zero") << 3 << 1.125 << "1.125";
        QTest::newRow("zero") << 2 << 0.0 << "0";
    }
    // Zeros are trimmed only behind a decimal point, and the point goes when nothing follows it:
    // 2.50 gives "2.5" and 3.00 gives "3", but 120 with no decimals keeps its zero.
    void spinBoxText()
    {
        QFETCH(int, decimals);
        QFETCH(double, value);
        QFETCH(QString, text);
        KaDoubleSpinBox box;
        box.setRange(-1000, 1000);
        box.setDecimals(decimals);
        QCOMPARE(box.textFromValue(value), text);
    }

    void numberDialogRangeAndOk()
    {
        KaNumberInputDialog dialog;
        QCOMPARE(dialog.size(), QSize(300, 150));
        auto* box = dialog.findChild<KaDoubleSpinBox*>();
        QVERIFY(box);
        QCOMPARE(box->minimum(), 0.0);
        QCOMPARE(box->maximum(), 128.0);
        QCOMPARE(box->decimals(), 0);
        // Values outside 0 to 128 are clamped to the nearer end. With no decimals 12.6 is rounded
        // to 13, in the value as in the shown text.
        dialog.setValue(500);
        QCOMPARE(dialog.value(), 128.0);
        dialog.setValue(-3);
        QCOMPARE(dialog.value(), 0.0);
        dialog.setValue(12.6);
        QCOMPARE(dialog.value(), 13.0);
        QCOMPARE(box->findChild<QLineEdit*>()->text(), QStringLiteral("13"));
        auto* label = dialog.centralWidget()->findChild<QLabel*>();
        QCOMPARE(label->text(), QStringLiteral("Number：")); // full-width colon
        dialog.setLabelText(QStringLiteral("Size："));
        QCOMPARE(label->text(), QStringLiteral("Size："));

        // Typed in and confirmed with OK; the box clamps what it takes.
        QTimer::singleShot(0, &dialog, [&dialog, box]() {
            // Runs inside exec(), which blocks until the dialog closes, so it is queued
            // beforehand. Selecting all lets the typed 64 replace the 13 left there.
            box->findChild<QLineEdit*>()->selectAll();
            QTest::keyClicks(box->findChild<QLineEdit*>(), QStringLiteral("64"));
            dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QCOMPARE(dialog.value(), 64.0);

        QTimer::singleShot(0, &dialog, [&dialog]() {
            dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    }

    void comboPlaceholderOnlyWithoutCurrentItem()
    {
        KaComboBox box;
        box.resize(200, 26);
        box.addItem(QStringLiteral("WWWW"));
        box.setPlaceholderText(QStringLiteral("■■■■■■■■"));
        // Counts pixels of exactly this grey. The frame may contain some too, so the test compares
        // counts between states and not with zero.
        auto greyPixels = [&box]() {
            const QImage image = box.grab().toImage();
            int n = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    if (image.pixel(x, y) == qRgb(160, 160, 160))
                        ++n;
                }
            }
            return n;
        };
        QCOMPARE(box.currentIndex(), 0);
        const int withItem = greyPixels();
        box.setCurrentIndex(-1);
        const int withPlaceholder = greyPixels();
        // The solid block characters cover many pixels, which keeps the margin of 20 well clear of
        // small drawing differences.
        QVERIFY2(withPlaceholder > withItem + 20,
                 qPrintable(QStringLiteral("%1 vs %2").arg(withPlaceholder).arg(withItem)));
        // With neither item nor placeholder the count must fall back to the first one, which shows
        // that the extra grey came from the placeholder alone.
        box.setPlaceholderText(QString());
        QCOMPARE(greyPixels(), withItem);
    }
};

// Supplies a main() with the QApplication that widgets need. The moc include has to follow because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestSmallWidgets)
#include "tst_attributes_small_widgets.moc"
