/*
 * Checks how KaFramelessAgent divides a frameless window into resize bands, draggable caption and
 * client area. The band arithmetic is tested on a bare rectangle through the static borderHitTest;
 * the other tests ask hitTest on a real window or send mouse events to its native handle. Each of
 * those builds its own Fixture, so an ignored widget, a changed band width or a deleted title bar
 * cannot affect the next test. Where points are derived from widget positions, the window is shown
 * and exposed first, because the layout has to be applied before mapTo gives useful coordinates.
 */
#include "KaFramelessAgent.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWindow>
#include <QTest>

using Hit = KaFramelessAgent::HitResult;
// Lets QVariant carry the enum, which the "expected" column and its QFETCH need.
Q_DECLARE_METATYPE(KaFramelessAgent::HitResult)

namespace
{
// A frameless window with a 30 px title bar holding a label and a button.
struct Fixture
{
    // Owns the title bar, label and button through Qt parentage, so the fixture deletes none of
    // the pointers below.
    QWidget window;
    QWidget* titleBar = nullptr;
    QLabel* label = nullptr;
    QPushButton* button = nullptr;
    KaFramelessAgent* agent = nullptr;

    Fixture()
    {
        window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        titleBar = new QWidget(&window);
        titleBar->setFixedHeight(30);
        auto* row = new QHBoxLayout(titleBar);
        row->setContentsMargins(0, 0, 0, 0);
        label = new QLabel(QStringLiteral("Title"), titleBar);
        button = new QPushButton(QStringLiteral("x"), titleBar);
        button->setFixedSize(40, 30);
        row->addWidget(label);
        // The stretch leaves bare title bar between label and button, which is where the tests
        // look for the caption.
        row->addStretch(1);
        row->addWidget(button);
        layout->addWidget(titleBar);
        // Takes up the remaining height, so the bar stays at y 0 to 29 and everything below it is
        // plain window.
        layout->addStretch(1);
        window.resize(300, 200);
        agent = new KaFramelessAgent(&window);
        agent->setTitleBar(titleBar);
    }
};
}

class TestWindowAgent : public QObject
{
    Q_OBJECT
private slots:
    void borderBands_data()
    {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<bool>("fixedWidth");
        QTest::addColumn<bool>("fixedHeight");
        QTest::addColumn<Hit>("expected");
        // Rectangle 100 x 80 at (10, 20), bands 5 px wide.
        QTest::newRow("inside") << QPoint(50, 50) << false << false << KaFramelessAgent::HitClient;
        QTest::newRow("left") << QPoint(10, 50) << false << false << KaFramelessAgent::HitLeft;
        // The left band covers x 10 to 14, five columns, so 15 is the first client column.
        QTest::newRow("left band end") << QPoint(15, 50) << false << false << KaFramelessAgent::HitClient;
        QTest::newRow("right") << QPoint(109, 50) << false << false << KaFramelessAgent::HitRight;
        // The rectangle covers x 10 to 109, because 10 + 100 = 110 is already the first column
        // outside it; a point outside counts as client, not as the nearest edge.
        QTest::newRow("right outside") << QPoint(110, 50) << false << false << KaFramelessAgent::HitClient;
        QTest::newRow("top") << QPoint(50, 20) << false << false << KaFramelessAgent::HitTop;
        QTest::newRow("bottom") << QPoint(50, 99) << false << false << KaFramelessAgent::HitBottom;
        // The point lies 2 px in from both the left and the top edge, so it is in two bands at
        // once and gives the corner.
        QTest::newRow("top left") << QPoint(12, 22) << false << false << KaFramelessAgent::HitTopLeft;
        QTest::newRow("top right") << QPoint(108, 22) << false << false << KaFramelessAgent::HitTopRight;
        QTest::newRow("bottom left") << QPoint(12, 98) << false << false << KaFramelessAgent::HitBottomLeft;
        QTest::newRow("bottom right") << QPoint(108, 98) << false << false << KaFramelessAgent::HitBottomRight;
        QTest::newRow("fixed width, left") << QPoint(10, 50) << true << false << KaFramelessAgent::HitClient;
        // A fixed dimension removes only its own pair of edges. In the corner the other edge
        // remains: top when the width is fixed, left when the height is.
        QTest::newRow("fixed width, corner") << QPoint(12, 22) << true << false << KaFramelessAgent::HitTop;
        QTest::newRow("fixed height, corner") << QPoint(12, 22) << false << true << KaFramelessAgent::HitLeft;
        QTest::newRow("both fixed, corner") << QPoint(12, 22) << true << true << KaFramelessAgent::HitClient;
    }
    void borderBands()
    {
        QFETCH(QPoint, point);
        QFETCH(bool, fixedWidth);
        QFETCH(bool, fixedHeight);
        QFETCH(Hit, expected);
        QCOMPARE(KaFramelessAgent::borderHitTest(QRect(10, 20, 100, 80), point, 5, fixedWidth, fixedHeight), expected);
    }

    void captionAndControls()
    {
        Fixture f;
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        // Half of the 300 px width is x 150, clear of the label at the left and of the button,
        // which starts at x 260.
        const QPoint empty = f.titleBar->mapTo(&f.window, QPoint(f.titleBar->width() / 2, 15));
        const QPoint onLabel = f.label->mapTo(&f.window, f.label->rect().center());
        const QPoint onButton = f.button->mapTo(&f.window, f.button->rect().center());
        QCOMPARE(f.agent->hitTest(empty), KaFramelessAgent::HitCaption);
        QCOMPARE(f.agent->hitTest(onButton), KaFramelessAgent::HitClient);
        QCOMPARE(f.agent->hitTest(onLabel), KaFramelessAgent::HitClient);
        // Until it is ignored, a child of the title bar keeps its own mouse input and counts as
        // client; afterwards the point counts as part of the bar.
        f.agent->addIgnoreWidget(f.label);
        QCOMPARE(f.agent->hitTest(onLabel), KaFramelessAgent::HitCaption);
        QCOMPARE(f.agent->hitTest(QPoint(150, 150)), KaFramelessAgent::HitClient);
        QCOMPARE(f.agent->hitTest(QPoint(1, 100)), KaFramelessAgent::HitLeft);

        // Without bands the area beneath decides: (1, 100) is below the 30 px bar and becomes
        // client, while (150, 1) is on it and becomes caption.
        f.agent->setResizeable(false);
        QCOMPARE(f.agent->hitTest(QPoint(1, 100)), KaFramelessAgent::HitClient);
        QCOMPARE(f.agent->hitTest(QPoint(150, 1)), KaFramelessAgent::HitCaption);

        // The agent has to forget a bar destroyed behind its back, or the next hitTest would use a
        // dead widget. The label and button die with the bar, so f.label and f.button must not be
        // used after this.
        delete f.titleBar;
        QCOMPARE(f.agent->titleBar(), nullptr);
        QCOMPARE(f.agent->hitTest(QPoint(150, 1)), KaFramelessAgent::HitClient);
    }

    void bandWidthNeverBelowOne()
    {
        Fixture f;
        f.agent->setResizeableAreaWidth(0);
        QCOMPARE(f.agent->resizeableAreaWidth(), 1);
        f.agent->setResizeableAreaWidth(-4);
        QCOMPARE(f.agent->resizeableAreaWidth(), 1);
        // A band of one pixel holds x 0 alone, so x 1 is already client.
        QCOMPARE(f.agent->hitTest(QPoint(0, 100)), KaFramelessAgent::HitLeft);
        QCOMPARE(f.agent->hitTest(QPoint(1, 100)), KaFramelessAgent::HitClient);
    }

    void fixedWindowHasNoBands()
    {
        Fixture f;
        // Equal minimum and maximum sizes fix both dimensions, so the bands must vanish although
        // setResizeable was not called.
        f.window.setFixedSize(300, 200);
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QCOMPARE(f.agent->hitTest(QPoint(0, 100)), KaFramelessAgent::HitClient);
        QCOMPARE(f.agent->hitTest(QPoint(150, 2)), KaFramelessAgent::HitCaption);
    }

    void draggingTheCaptionMovesTheWindow()
    {
        Fixture f;
        f.window.move(100, 100);
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        // Read back after exposure, since a window manager may place the window elsewhere than
        // asked.
        const QPoint start = f.window.pos();
        // Events go to the QWindow, where platform input enters before Qt hands it to a widget.
        QWindow* handle = f.window.windowHandle();
        const QPoint grab(150, 15);
        const QPoint globalGrab = f.window.mapToGlobal(grab);
        QMouseEvent press(QEvent::MouseButtonPress, grab, globalGrab, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &press);
        // A move event names no button as its cause, but lists the left one as held.
        QMouseEvent move(QEvent::MouseMove, grab + QPoint(30, 20), globalGrab + QPoint(30, 20), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        // The local position is the grab point again, since the window has followed the pointer by
        // (30, 20); the global one stays where the move ended.
        QMouseEvent release(QEvent::MouseButtonRelease, grab, globalGrab + QPoint(30, 20), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(handle, &release);
        // Polls because the platform may apply the move later.
        QTRY_COMPARE(f.window.pos(), start + QPoint(30, 20));

        // A press on a title bar button clicks it and leaves the window in place.
        QSignalSpy clicked(f.button, &QPushButton::clicked);
        const QPoint onButton = f.button->mapTo(&f.window, f.button->rect().center());
        QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, onButton);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(f.window.pos(), start + QPoint(30, 20));
    }

    void savedMarginsSurvive()
    {
        Fixture f;
        f.agent->setContentsMargins(QMargins(1, 2, 3, 4));
        QCOMPARE(f.agent->contentsMargins(), QMargins(1, 2, 3, 4));
        f.window.showMaximized();
        f.window.showNormal();
        QCOMPARE(f.agent->contentsMargins(), QMargins(1, 2, 3, 4));
    }
};

// Supplies the QApplication that widgets need; the moc include is required because the Q_OBJECT
// class is defined in a source file.
QTEST_MAIN(TestWindowAgent)
#include "tst_window_agent.moc"
