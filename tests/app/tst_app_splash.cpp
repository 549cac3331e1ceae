/*
 * Tests the splash screen in two ways. One test reads its size, labels, texts and layout margins
 * while it is hidden, then shows it and samples the drawn pixels. The other shows it and checks
 * that finishing hides it. Each test builds its own splash on the stack, so no state passes
 * between them.
 */
#include "KaSplashScreen.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QTest>

class TestAppSplash : public QObject
{
    Q_OBJECT
private slots:
    void showsThePictureAndTexts();
    void finishClosesAtOnce();
};

void TestAppSplash::showsThePictureAndTexts()
{
    KaSplashScreen splash;
    QVERIFY(!splash.isVisible());
    QCOMPARE(splash.objectName(), QStringLiteral("KaSplashScreen"));
    QCOMPARE(splash.windowTitle(), QStringLiteral("KaSplashScreen"));
    // The picture decides the size.
    QCOMPARE(splash.pixmap().size(), QSize(659, 406));
    QCOMPARE(splash.size(), QSize(659, 406));
    // Equal limits fix the size, so neither a layout nor the window manager can stretch the splash
    // away from its picture.
    QCOMPARE(splash.minimumSize(), splash.maximumSize());
    auto label = [&](const char* name) { return splash.findChild<QLabel*>(QString::fromLatin1(name)); };
    QVERIFY(label("label_SoftwareName") && label("label_Progress") && label("label_info") && label("label_EarthIcon"));
    QCOMPARE(splash.productText(), QStringLiteral("Kalmora5"));
    QCOMPARE(label("label_SoftwareName")->text(), QStringLiteral("Kalmora5"));
    QCOMPARE(label("label_Progress")->text(), QStringLiteral("Loading..."));
    QVERIFY(!label("label_info")->text().isEmpty());
    QVERIFY(!label("label_EarthIcon")->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(label("label_info")->alignment(), Qt::AlignLeft | Qt::AlignBottom);
    auto* outer = qobject_cast<QVBoxLayout*>(splash.layout());
    QVERIFY(outer);
    QCOMPARE(outer->contentsMargins(), QMargins(0, 72, 60, 6));
    auto* inner = splash.findChild<QVBoxLayout*>("verticalLayout_2");
    QVERIFY(inner);
    QCOMPARE(inner->spacing(), 10);
    QCOMPARE(inner->contentsMargins().top(), 80);
    QCOMPARE(inner->contentsMargins().bottom(), 103);

    // Drawn: the name in white over the picture's blue.
    splash.show();
    QVERIFY(QTest::qWaitForWindowExposed(&splash));
    const QImage shot = splash.grab().toImage();
    const QRect name = label("label_SoftwareName")->geometry();
    bool white = false;
    // Stops at the first nearly white pixel. A label's geometry is relative to its parent widget,
    // so using it on the shot relies on the splash being that parent.
    for (int x = name.left(); x < name.right() && !white; ++x)
        for (int y = name.top(); y < name.bottom() && !white; ++y)
            white = shot.pixelColor(x, y).lightness() > 240;
    QVERIFY(white);
    QVERIFY(shot.pixelColor(5, 5).blue() > shot.pixelColor(5, 5).red());
}

void TestAppSplash::finishClosesAtOnce()
{
    KaSplashScreen splash;
    splash.show();
    QVERIFY(QTest::qWaitForWindowExposed(&splash));
    // With no main window to wait for, the splash has to be hidden by the time the call returns.
    splash.finish(nullptr);
    QVERIFY(!splash.isVisible());
}

QTEST_MAIN(TestAppSplash)
#include "tst_app_splash.moc"
