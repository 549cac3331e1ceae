#include "KaCore.h"
#include "KaMapAction.h"
#include "KaMapGraphicsView.h"
#include "KaMapMouseEvent.h"
#include "KaViewTransformation.h"
#include "KaViewUtils.h"

#include <QApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
// Records what reaches it; consumes wheel events (no zoom).
class RecordingTool : public KaMapAction
{
public:
    explicit RecordingTool(KaMapGraphicsView* view)
        : KaMapAction(view)
    {
    }

    struct Entry
    {
        QString what;
        KaPointXY mapPoint;
        KaMapGraphicsView* view;
    };
    QList<Entry> log;
    int activations = 0;
    int deactivations = 0;
    bool acceptKeys = false;

    QStringList kinds() const
    {
        QStringList out;
        for (const Entry& e : log)
            out.append(e.what);
        return out;
    }

    void viewMouseMoveEvent(KaMapMouseEvent* e) override { log.append({"move", e->mapPoint(), e->mapView()}); }
    void viewMousePressEvent(KaMapMouseEvent* e) override { log.append({"press", e->mapPoint(), e->mapView()}); }
    void viewMouseReleaseEvent(KaMapMouseEvent* e) override { log.append({"release", e->mapPoint(), e->mapView()}); }
    void viewMouseDoubleClickEvent(KaMapMouseEvent* e) override { log.append({"double", e->mapPoint(), e->mapView()}); }
    void viewMouseWheelEvent(QWheelEvent*) override { log.append({"wheel", KaPointXY(), nullptr}); }
    void viewKeyPressEvent(QKeyEvent* e) override
    {
        log.append({"key " + QKeySequence(e->key()).toString(), KaPointXY(), nullptr});
        if (acceptKeys)
            e->accept();
    }
    void viewKeyReleaseEvent(QKeyEvent*) override { log.append({"keyrelease", KaPointXY(), nullptr}); }
    void activate() override
    {
        ++activations;
        KaMapAction::activate();
    }
    void deactivate() override
    {
        ++deactivations;
        KaMapAction::deactivate();
    }
};

// QTest's moves go through the cursor, which offscreen platforms ignore.
void sendMouse(QWidget* viewport, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, const QPoint& at)
{
    QMouseEvent event(type, QPointF(at), QPointF(viewport->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
}

void drag(QWidget* viewport, Qt::MouseButton button, const QList<QPoint>& path)
{
    sendMouse(viewport, QEvent::MouseButtonPress, button, button, path.first());
    for (int i = 1; i < path.size(); ++i)
        sendMouse(viewport, QEvent::MouseMove, Qt::NoButton, button, path[i]);
    sendMouse(viewport, QEvent::MouseButtonRelease, button, Qt::NoButton, path.last());
}

void sendWheel(QWidget* viewport, const QPoint& at, int dy)
{
    QWheelEvent wheel(QPointF(at), QPointF(viewport->mapToGlobal(at)), QPoint(), QPoint(0, dy), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
}

// Viewport 400 x 300 showing (0, 0)-(400, 300): one map unit per pixel.
std::unique_ptr<KaMapGraphicsView> makeView()
{
    std::unique_ptr<KaMapGraphicsView> view(new KaMapGraphicsView);
    view->setFrameShape(QFrame::NoFrame);
    view->resize(400, 300);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        return nullptr;
    view->setExtent(KaRectangle(0, 0, 400, 300));
    return view;
}

bool near(double a, double b, double tolerance = 1e-6)
{
    return std::fabs(a - b) <= tolerance * std::max(1.0, std::fabs(b));
}
}

class TestMapViewEvents : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        KaCore::initialize();
        qRegisterMetaType<KaMapMouseEvent*>();
        qRegisterMetaType<KaMapAction*>();
    }

    void toolGetsMouseWheelAndKeyEvents()
    {
        auto view = makeView();
        QVERIFY(view);
        QCOMPARE(view->viewport()->size(), QSize(400, 300));
        RecordingTool tool(view.get());
        view->setMapAction(&tool);
        const KaRectangle before = view->extent();
        QWidget* vp = view->viewport();

        drag(vp, Qt::LeftButton, {QPoint(100, 50), QPoint(150, 80)});
        QTest::mouseDClick(vp, Qt::LeftButton, Qt::NoModifier, QPoint(20, 30));
        sendWheel(vp, QPoint(200, 150), 120);
        QTest::keyClick(view.get(), Qt::Key_A);

        const QStringList kinds = tool.kinds();
        QVERIFY2(kinds.mid(0, 3) == QStringList({"press", "move", "release"}),
                 qPrintable(kinds.join(QLatin1Char(','))));
        QVERIFY(kinds.contains("double"));
        QVERIFY(kinds.contains("wheel"));
        QVERIFY(kinds.contains("key A"));
        QCOMPARE(kinds.last(), QString("keyrelease"));
        // Viewport pixels map to the view's coordinates (y up).
        QVERIFY(near(tool.log[0].mapPoint.x(), 100) && near(tool.log[0].mapPoint.y(), 250));
        QVERIFY(near(tool.log[1].mapPoint.x(), 150) && near(tool.log[1].mapPoint.y(), 220));
        QCOMPARE(tool.log[0].view, view.get());
        // The tool took them all: no pan, no zoom.
        QCOMPARE(view->extent(), before);
    }

    void withoutToolPansAndZooms()
    {
        auto view = makeView();
        QVERIFY(view);
        QWidget* vp = view->viewport();
        drag(vp, Qt::LeftButton, {QPoint(200, 150), QPoint(220, 160), QPoint(250, 170)});
        // The map point under the pointer followed it.
        QVERIFY(near(view->center().x(), 200 - 50));
        QVERIFY(near(view->center().y(), 150 + 20));

        view->setExtent(KaRectangle(0, 0, 400, 300));
        const KaPointXY under = view->mapToPixel().screenToLocation(QPointF(100, 100));
        sendWheel(vp, QPoint(100, 100), 120);
        QVERIFY(near(view->mapUnitsPerPixel(), 0.5));
        const KaPointXY after = view->mapToPixel().screenToLocation(QPointF(100, 100));
        QVERIFY(near(after.x(), under.x()) && near(after.y(), under.y()));
        sendWheel(vp, QPoint(100, 100), -120);
        QVERIFY(near(view->mapUnitsPerPixel(), 1.0));

        // A middle drag pans even with a tool.
        RecordingTool tool(view.get());
        view->setMapAction(&tool);
        const KaPointXY centre = view->center();
        drag(vp, Qt::MiddleButton, {QPoint(200, 150), QPoint(230, 150)});
        QVERIFY(near(view->center().x(), centre.x() - 30));
        QVERIFY(!tool.kinds().contains("press"));
    }

    void zoomFactorOnWheel_data()
    {
        QTest::addColumn<double>("factor");
        QTest::addColumn<int>("dy");
        QTest::addColumn<int>("sensitivity");
        QTest::addColumn<int>("ticks");
        QTest::addColumn<double>("unitsPerPixel");
        QTest::newRow("in by 2") << 2.0 << 120 << 5 << 1 << 0.5;
        QTest::newRow("out by 2") << 2.0 << -120 << 5 << 1 << 2.0;
        QTest::newRow("in by 1.5") << 1.5 << 120 << 5 << 1 << 1 / 1.5;
        QTest::newRow("in by 4, two ticks") << 4.0 << 120 << 5 << 2 << 1 / 16.0;
        QTest::newRow("half ticks add up") << 2.0 << 60 << 5 << 2 << 0.5;
        QTest::newRow("sensitivity 1 needs five ticks") << 2.0 << 120 << 1 << 4 << 1.0;
        QTest::newRow("sensitivity 1, fifth tick") << 2.0 << 120 << 1 << 5 << 0.5;
        QTest::newRow("sensitivity 10 halves a tick") << 2.0 << 60 << 10 << 1 << 0.5;
    }
    void zoomFactorOnWheel()
    {
        QFETCH(double, factor);
        QFETCH(int, dy);
        QFETCH(int, sensitivity);
        QFETCH(int, ticks);
        QFETCH(double, unitsPerPixel);
        auto view = makeView();
        QVERIFY(view);
        view->setZoomSensitivity(sensitivity);
        view->setZoomFactor(factor);
        for (int i = 0; i < ticks; ++i)
            sendWheel(view->viewport(), QPoint(200, 150), dy);
        QVERIFY2(near(view->mapUnitsPerPixel(), unitsPerPixel), qPrintable(QString::number(view->mapUnitsPerPixel())));
        // Around the pointer: the centre pixel keeps its map point.
        QVERIFY(near(view->center().x(), 200) && near(view->center().y(), 150));
    }

    void viewTransformationsOnAndOff()
    {
        auto view = makeView();
        QVERIFY(view);
        QVERIFY(view->viewTransform(1) && view->viewTransform(2) && view->viewTransform(4));
        QVERIFY(!view->viewTransform(3));
        QWidget* vp = view->viewport();
        for (int kind : {1, 2, 4})
            view->viewTransform(kind)->setEnabled(false);
        const KaRectangle still = view->extent();
        drag(vp, Qt::LeftButton, {QPoint(200, 150), QPoint(260, 150)});
        sendWheel(vp, QPoint(200, 150), 120);
        QTest::keyClick(view.get(), Qt::Key_Right);
        QTest::keyClick(view.get(), Qt::Key_Plus);
        QCOMPARE(view->extent(), still);

        for (int kind : {1, 2, 4})
            view->viewTransform(kind)->setEnabled(true);
        QTest::keyClick(view.get(), Qt::Key_Right);
        QVERIFY(near(view->center().x(), 200 + 100));
        QTest::keyClick(view.get(), Qt::Key_Up);
        QVERIFY(near(view->center().y(), 150 + 75));
        QTest::keyClick(view.get(), Qt::Key_Plus);
        QVERIFY(near(view->mapUnitsPerPixel(), 0.5));
        QTest::keyClick(view.get(), Qt::Key_Minus);
        QVERIFY(near(view->mapUnitsPerPixel(), 1.0));

        // A tool that accepts a key keeps it from navigating.
        RecordingTool tool(view.get());
        tool.acceptKeys = true;
        view->setMapAction(&tool);
        const KaPointXY centre = view->center();
        QTest::keyClick(view.get(), Qt::Key_Left);
        QCOMPARE(view->center(), centre);
    }

    void mouseClickedWithinDragDistance_data()
    {
        QTest::addColumn<int>("distance");
        QTest::addColumn<bool>("clicked");
        const int drag = QApplication::startDragDistance();
        QTest::newRow("still") << 0 << true;
        QTest::newRow("at the drag distance") << drag << true;
        QTest::newRow("past it") << drag + 3 << false;
    }
    void mouseClickedWithinDragDistance()
    {
        QFETCH(int, distance);
        QFETCH(bool, clicked);
        for (bool withTool : {true, false}) {
            auto view = makeView();
            QVERIFY(view);
            RecordingTool tool(view.get());
            if (withTool)
                view->setMapAction(&tool);
            QSignalSpy clicks(view.get(), &KaMapGraphicsView::mouseClicked);
            QSignalSpy moves(view.get(), &KaMapGraphicsView::mouseMoved);
            QWidget* vp = view->viewport();
            drag(vp, Qt::LeftButton, {QPoint(100, 100), QPoint(100 + distance, 100)});
            QCOMPARE(clicks.count(), clicked ? 1 : 0);
            QCOMPARE(moves.count(), 1);
            if (clicked && !withTool)
                QVERIFY(near(view->center().x(), 200)); // a click does not pan
        }
    }

    void toolOnTwoViewsIsActivatedOnlyByItsOwn()
    {
        auto a = makeView();
        auto b = makeView();
        QVERIFY(a && b);
        RecordingTool tool(a.get());
        b->setMapAction(&tool);
        QCOMPARE(tool.activations, 0);
        QVERIFY(!tool.isActive());
        QTest::mouseClick(b->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QCOMPARE(tool.log.first().view, b.get());

        a->setMapAction(&tool);
        QCOMPARE(tool.activations, 1);
        QVERIFY(tool.isActive());
        b->unsetMapAction(&tool);
        QCOMPARE(tool.deactivations, 0);
        QVERIFY(!b->mapAction());
        a->setMapAction(nullptr);
        QCOMPARE(tool.deactivations, 1);
        QVERIFY(!a->mapAction());
    }

    void toolSlotAndTransientTools()
    {
        auto view = makeView();
        QVERIFY(view);
        RecordingTool first(view.get());
        RecordingTool second(view.get());
        QSignalSpy set(view.get(), &KaMapGraphicsView::mapActionSet);

        view->setMapAction(&first);
        view->setMapAction(&second, true);
        QCOMPARE(first.deactivations, 1);
        QCOMPARE(set.count(), 2);
        QCOMPARE(set.last().at(0).value<KaMapAction*>(), &second);
        QCOMPARE(set.last().at(1).value<KaMapAction*>(), &first);
        view->unsetMapAction(&second);
        QCOMPARE(view->mapAction(), &first);
        QCOMPARE(first.activations, 2);

        // With transient tools off the flag is ignored.
        view->setTransientActionEnabled(false);
        view->setMapAction(&second, true);
        view->unsetMapAction(&second);
        QVERIFY(!view->mapAction());

        // A deleted tool leaves the slot.
        {
            RecordingTool gone(view.get());
            view->setMapAction(&gone);
        }
        QVERIFY(!view->mapAction());
    }

    void keySignalsFollowTheTool()
    {
        auto view = makeView();
        QVERIFY(view);
        RecordingTool tool(view.get());
        view->setMapAction(&tool);
        QStringList order;
        connect(view.get(), &KaMapGraphicsView::keyPressed,
                [&](QKeyEvent*) { order.append("pressed:" + QString::number(tool.log.size())); });
        connect(view.get(), &KaMapGraphicsView::keyReleased,
                [&](QKeyEvent*) { order.append("released:" + QString::number(tool.log.size())); });
        QTest::keyClick(view.get(), Qt::Key_Escape);
        QCOMPARE(order, QStringList({"pressed:1", "released:2"}));
    }

    void mouseEventOwnsItsSnapFilter()
    {
        struct CountingFilter : KaPointLocator::MatchFilter
        {
            explicit CountingFilter(int* deleted)
                : m_deleted(deleted)
            {
            }
            ~CountingFilter() override { ++*m_deleted; }
            bool acceptMatch(const KaPointLocator::Match&) override { return true; }
            int* m_deleted;
        };
        auto view = makeView();
        QVERIFY(view);
        int deleted = 0;
        {
            QMouseEvent raw(QEvent::MouseMove, QPointF(40, 60), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            KaMapMouseEvent event(view.get(), &raw);
            event.setSnapMatchFilter(new CountingFilter(&deleted));
            event.setSnapMatchFilter(new CountingFilter(&deleted));
            QCOMPARE(deleted, 1);
            // Nothing snaps yet: the map point is the pointer's.
            QCOMPARE(event.snapPoint(), event.originalMapPoint());
            QVERIFY(!event.isSnapped());
            QVERIFY(!event.mapPointMatch().isValid());
            QVERIFY(near(event.mapPoint().x(), 40) && near(event.mapPoint().y(), 240));
        }
        QCOMPARE(deleted, 2);
    }

    void iconSizeScalesWithDpi()
    {
        const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInch();
        QCOMPARE(KaViewUtils::scaleIconSize(16), int(std::lround(16 * dpi / 96)));
        QCOMPARE(KaViewUtils::scaleIconSize(0), 0);
    }
};

QTEST_MAIN(TestMapViewEvents)
#include "tst_mapview_events.moc"
