/*
 * Checks that a ribbon main window keeps the parent, ribbon choice and window flags given to its
 * constructor, and that it takes a central widget as its child.
 */
#include "SARibbonMainWindow.h"

#include <QLabel>
#include <QTest>

class TestRibbonMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void constructedWithParentRibbonAndFlags_data()
    {
        QTest::addColumn<bool>("useRibbon");
        QTest::addColumn<int>("extraFlags");
        QTest::newRow("ribbon, no extra flags") << true << 0;
        QTest::newRow("plain, stays on top") << false << int(Qt::WindowStaysOnTopHint);
    }

    void constructedWithParentRibbonAndFlags()
    {
        QFETCH(bool, useRibbon);
        QFETCH(int, extraFlags);
        QWidget owner;
        // The owner deletes this window when it goes out of scope. A plain widget given a parent
        // and no flags would be embedded in that parent, so isWindow() below checks that this one
        // stays a top-level window even with extra flags of 0.
        auto* window = new SARibbonMainWindow(&owner, useRibbon, Qt::WindowFlags(extraFlags));
        QCOMPARE(window->parentWidget(), &owner);
        QCOMPARE(window->isUseRibbon(), useRibbon);
        QVERIFY(window->isWindow());
        QCOMPARE(bool(window->windowFlags() & Qt::WindowStaysOnTopHint), extraFlags != 0);
    }

    void acceptsACentralWidget()
    {
        SARibbonMainWindow window;
        auto* content = new QLabel(QStringLiteral("content"));
        window.setCentralWidget(content);
        QCOMPARE(window.centralWidget(), static_cast<QWidget*>(content));
        QCOMPARE(content->parentWidget(), static_cast<QWidget*>(&window));
    }
};

QTEST_MAIN(TestRibbonMainWindow)
#include "tst_ribbon_mainwindow.moc"
