// The application's style sheet as the widgets under the main window get it.

#include "KaMapAppWindow.h"

#include <QCheckBox>
#include <QFile>
#include <QTest>
#include <QVBoxLayout>

namespace
{
QString appStyleSheet()
{
    QFile file(QStringLiteral(":/style/default.qss"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool near(const QColor& a, const QColor& b, int tolerance = 40)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) <= tolerance;
}
}

class TestAppStyleSheet : public QObject
{
    Q_OBJECT
private slots:
    void checkBoxShowsItsState_data();
    void checkBoxShowsItsState();
};

void TestAppStyleSheet::checkBoxShowsItsState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("blue");
    QTest::addColumn<bool>("mark");
    QTest::newRow("checked") << int(Qt::Checked) << true << true;
    QTest::newRow("partly") << int(Qt::PartiallyChecked) << true << true;
    QTest::newRow("unchecked") << int(Qt::Unchecked) << false << false;
}

// A checked box is blue with a white tick in it (it was a solid blue square,
// nothing telling it from a coloured swatch); an unchecked one is white.
void TestAppStyleSheet::checkBoxShowsItsState()
{
    QFETCH(int, state);
    QFETCH(bool, blue);
    QFETCH(bool, mark);
    QVERIFY(KaMapAppWindow::staticMetaObject.className());
    QWidget window;
    window.setStyleSheet(appStyleSheet());
    auto* layout = new QVBoxLayout(&window);
    auto* box = new QCheckBox(QStringLiteral("Visible Feature Label"), &window);
    box->setTristate(state == Qt::PartiallyChecked);
    box->setCheckState(Qt::CheckState(state));
    layout->addWidget(box);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage shot = box->grab().toImage();
    // The indicator sits at the left, centred in height; its inside (1 px
    // border excluded) is what the state paints.
    const int side = 14;
    const QRect inside(2, (shot.height() - side) / 2 + 2, side - 2, side - 2);
    int blues = 0;
    int whites = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor colour = shot.pixelColor(x, y);
            blues += near(colour, QColor(0x53, 0x82, 0xE0));
            whites += colour.lightness() > 235;
        }
    }
    const int area = inside.width() * inside.height();
    QVERIFY2((blues > area / 3) == blue, qPrintable(QStringLiteral("%1 of %2 blue").arg(blues).arg(area)));
    if (blue)
        QVERIFY2((whites >= 5) == mark, qPrintable(QStringLiteral("%1 white").arg(whites)));
    else
        QVERIFY2(whites > area / 2, qPrintable(QStringLiteral("%1 of %2 white").arg(whites).arg(area)));
}

QTEST_MAIN(TestAppStyleSheet)
#include "tst_app_style_sheet.moc"
