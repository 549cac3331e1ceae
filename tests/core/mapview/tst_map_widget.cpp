/*
 * Drives the map widget against a local HTTP server that stands in for the tile services, with
 * user sources registered in the shared map manager. A test switches basemaps through the switch
 * widget or sends events to the view, waits for rendering where it needs to, then checks layers,
 * status bar, log lines or the stored status. The set-up has to run first: it creates the routes,
 * the sources 1000 to 1002 and the message handler. Server, managers and collected messages
 * outlive a single test, so counts are compared with an earlier count or taken after clearing, and
 * shared layers are removed before their owner deletes them.
 */
#include "KaCore.h"
#include "KaCustomMapInfo.h"
#include "KaDragEvent.h"
#include "KaFeature.h"
#include "KaFeatureFlash.h"
#include "KaMapStatusBar.h"
#include "KaMapSwitchWidget.h"
#include "KaMapTreeView.h"
#include "KaDialogTestSupport.h"
#include "KaMapWidgetTestSupport.h"
#include "KaPoint.h"
#include "KaSearchBar.h"
#include "KaServiceImageTiledLayer.h"
#include "KaSpatialReference.h"
#include "KaVectorDataProvider.h"
#include "KaVectorLayer.h"

#include <QBuffer>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QSignalSpy>
#include <QToolButton>
#include <QTest>

#include <cmath>
#include <limits>

using namespace KaMapWidgetTest;

namespace
{
// Scale denominator at level 0. Each level halves it, so level n stands at kLevel0Scale / 2^n:
// level 12 is 591658710.9 / 4096, about 144448. Fractional levels follow the same formula.
const double kLevel0Scale = 591658710.9091312;

// Encodes a single-coloured tile in memory. The side of 256 equals the tile size that userSource()
// declares, so one image fits one tile.
QByteArray png(const QColor& color)
{
    QImage image(256, 256, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    // The buffer writes straight into the byte array and is destroyed before it, so the array
    // already holds the finished image when it is returned.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Filled for the whole run and emptied only in failedTransformKeepsTheBasemap(). Elsewhere a test
// has to compare two counts, because lines from earlier tests are still in the list.
QStringList g_messages;

// Keeps the bare text and passes nothing on to the handler installed before it, so Qt messages end
// up in the list and not in the test output.
void collect(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_messages << message;
}

// Compares only the beginning of each message, so whatever follows the given prefix may vary.
int countMessages(const QString& start)
{
    int count = 0;
    for (const QString& message : qAsConst(g_messages))
        count += message.startsWith(start) ? 1 : 0;
    return count;
}

// Describes a source with a single enabled type, 1, and no label URL. Tests therefore select it
// with setCurrentMap(id, 1) and expect no label layer. The projection is EPSG:3857 unless another
// code is passed.
KaCustomMapInfo userSource(int id, const QString& name, const QString& url, int proj = 3857)
{
    KaCustomMapInfo info;
    info.setId(id);
    info.setName(name);
    info.setProj(proj);
    info.setTileSize(256);
    info.setEnable(true);
    info.setUrl(1, url);
    info.setTypeEnable(1, true);
    return info;
}

// Records the drag events forwarded to it.
class DragReceiver : public QWidget
{
public:
    // Addresses of events that belong to the sender. They serve for comparing identity and must
    // not be dereferenced once the event has been delivered.
    QList<QEvent*> carried;
    // Read during delivery, while the event certainly exists, so the types can still be checked
    // later.
    QList<int> types;

protected:
    // Unwraps the forwarded event and notes it. Returning true reports it as handled; other events
    // go on to QWidget.
    bool event(QEvent* event) override
    {
        if (event->type() == KaMapTreeView::dragEventType()) {
            // The static cast is justified only by the type comparison just above it.
            auto* drag = static_cast<KaDragEvent*>(event);
            carried << drag->m_pEvent;
            types << drag->m_pEvent->type();
            // Taken, as the layer tree takes files, so the drop follows.
            if (drag->m_pEvent->type() == QEvent::DragEnter)
                static_cast<QDragEnterEvent*>(drag->m_pEvent)->acceptProposedAction();
            return true;
        }
        return QWidget::event(event);
    }
};
}

// The map widget against a local tile server.
class TestMapWidget : public QObject
{
    Q_OBJECT
    std::unique_ptr<KaTest::HttpServer> m_server;

    int tileRequests(const QString& path) const { return m_server->hits(path); }

    // Renders until the server gets no more requests and the view is idle.
    void settle(KaMapWidget* widget)
    {
        KaMapGraphicsView* view = widget->view();
        // No request count can equal -1, so the first round never ends the loop and at least two
        // rounds are made.
        int served = -1;
        QElapsedTimer clock;
        clock.start();
        // After 15 seconds the loop simply ends without failing the test, so callers have to check
        // the result they wait for themselves.
        while (clock.elapsed() < 15000) {
            waitForRender(view, 1000);
            // Lets requests that were started by the last render reach the server before they are
            // counted.
            QTest::qWait(100);
            const int now = m_server->requests().size();
            // Both conditions are needed: an unchanged count alone could fall in a pause of a
            // render still under way, and an idle view alone could be followed by further
            // requests.
            if (now == served && !view->isRendering())
                return;
            served = now;
        }
    }

    // Returns a fractional level, so a view between two levels, such as 5.8, can be told from one
    // standing exactly on a level.
    static double levelOf(KaMapWidget* widget)
    {
        return KaMapViewTestSeam::levelOfScale(widget, widget->view()->mapScale());
    }

private slots:
    // Program directory, settings file and local service addresses are set before
    // KaCore::initialize(), and the catalogue is filled after it. Keep this order, so that
    // start-up already meets the test environment.
    void initTestCase()
    {
        KaTest::resetProgramDir();
        KaBaseMapTest::useSettingsFile();
        m_server.reset(new KaTest::HttpServer);
        useLocalServices(*m_server);
        // Every path answers with the same tile. Tests tell the services apart by the request
        // path, not by the picture.
        for (const char* path :
             {"/img_w/wmts", "/cia_w/wmts", "/vec_w/wmts", "/cva_w/wmts", "/user/tiles", "/geo/tiles"})
            m_server->setRoute(QString::fromLatin1(path), 200, png(QColor(200, 120, 40)));
        // Answers each tile request with status 429 and a quota message, which
        // quotaRefusalSwitchesOnce() relies on.
        KaTest::HttpRoute quota;
        quota.status = 429;
        quota.body = "{\"error\":\"quota limit exceeded\"}";
        m_server->setRoute(QStringLiteral("/quota"), quota);
        KaCore::initialize();
        qInstallMessageHandler(collect);

        const QString base = m_server->baseUrl();
        KaMapManager* catalogue = KaMapManager::instance();
        // The call returns the id under which the source was stored. Comparing it matters, because
        // later tests select the sources by these fixed numbers.
        QCOMPARE(catalogue->appendCustomMapInfo(
                     userSource(1000, QStringLiteral("Quota"), base + QStringLiteral("/quota?z={z}&x={x}&y={y}"))),
                 1000);
        QCOMPARE(catalogue->appendCustomMapInfo(
                     userSource(1001, QStringLiteral("Mine"), base + QStringLiteral("/user/tiles?z={z}&x={x}&y={y}"))),
                 1001);
        // The only source registered here in EPSG:4326, so switching between it and another one
        // forces a change of spatial reference.
        QCOMPARE(catalogue->appendCustomMapInfo(userSource(
                     1002, QStringLiteral("Geographic"), base + QStringLiteral("/geo/tiles?z={z}&x={x}&y={y}"), 4326)),
                 1002);
    }

    void cleanupTestCase() { m_server.reset(); }

    // Takes the expected map from the stored status instead of a constant, then checks that
    // widget, switcher, layers and status bar agree with it.
    void startsWithTheStoredBasemap()
    {
        WidgetPtr widget = makeWidget();
        QCOMPARE(widget->objectName(), QStringLiteral("KaMapWidget"));
        const KaMapViewStatus status = widget->switchWidget()->status();
        QCOMPARE(widget->id(), status.id());
        QCOMPARE(widget->switchWidget()->currentMapIndex(), status.currentMap());
        // Map 0 has a label layer; with labels on it stands right after the basemap.
        KaLayer* basemap = KaMapViewTestSeam::basemapLayer(widget.get());
        KaLayer* labels = KaMapViewTestSeam::labelLayer(widget.get());
        QVERIFY(basemap && labels);
        // Only the first two entries are compared, since further layers may follow the basemap and
        // its labels.
        QCOMPARE(widget->view()->layers().mid(0, 2), (QList<KaLayer*>{basemap, labels}));
        QCOMPARE(widget->view()->spatialReference()->authorityCode(), QStringLiteral("3857"));
        QCOMPARE(KaMapViewTestSeam::statusBar(widget.get())->objectName(), QStringLiteral("Ka_Map_StatusBar"));
        QCOMPARE(KaMapViewTestSeam::switchButton(widget.get())->objectName(), QStringLiteral("SwitchMapButton"));
        // The search bar at the top left looks around this view's centre.
        auto* bar = widget->findChild<KaSearchBar*>();
        QVERIFY(bar);
        QCOMPARE(bar->pos(), QPoint(6, 5));
        QCOMPARE(bar->mapWidgetId(), widget->id());
        // The catalogue name may contain line breaks; the bar shows it without them, so they are
        // removed before comparing.
        QCOMPARE(KaMapViewTestSeam::statusBar(widget.get())->mapName(),
                 KaMapManager::instance()->mapInfo(status.currentMap()).name().remove(QLatin1Char('\n')));
    }

    // Goes from type 2 to type 1 and back, and expects the very same layer objects without a new
    // build or a single tile request.
    void switchingBackReusesCachedLayers()
    {
        WidgetPtr widget = makeWidget();
        KaMapSwitchWidget* switcher = widget->switchWidget();
        switcher->setCurrentMap(3, 2);
        // Metres in EPSG:3857. The same extent stays in use through the switches, so the way back
        // needs the tiles already loaded here.
        widget->view()->setExtent(KaRectangle(8.0e6, 1.0e6, 16.5e6, 7.0e6));
        settle(widget.get());
        // Raw addresses are kept on purpose: equality after the way back proves reuse, where equal
        // names would also fit a rebuilt layer.
        KaLayer* vector = KaMapViewTestSeam::basemapLayer(widget.get());
        KaLayer* vectorLabels = KaMapViewTestSeam::labelLayer(widget.get());
        QVERIFY(tileRequests(QStringLiteral("/vec_w/wmts")) > 0);
        QVERIFY(tileRequests(QStringLiteral("/cva_w/wmts")) > 0);

        switcher->setCurrentMap(3, 1);
        settle(widget.get());
        QVERIFY(KaMapViewTestSeam::basemapLayer(widget.get()) != vector);
        QCOMPARE(widget->view()->layers().mid(0, 2), (QList<KaLayer*>{KaMapViewTestSeam::basemapLayer(widget.get()),
                                                                      KaMapViewTestSeam::labelLayer(widget.get())}));

        // Counted after both types have been shown once, so any increase from here on would mean
        // that a cached layer was built again.
        const int built = countMessages(QStringLiteral("创建影像图层："));
        m_server->clearRequests();
        switcher->setCurrentMap(3, 2);
        QVERIFY(waitForRender(widget->view()));
        settle(widget.get());
        QCOMPARE(KaMapViewTestSeam::basemapLayer(widget.get()), vector);
        QCOMPARE(KaMapViewTestSeam::labelLayer(widget.get()), vectorLabels);
        QCOMPARE(countMessages(QStringLiteral("创建影像图层：")), built);
        // Zero requests shows that the tile images were reused as well, not just the layer
        // objects.
        QCOMPARE(m_server->requests().size(), 0);
    }

    // The state of a switch is written after the redraw, yet never lost: it
    // reaches the file shortly after, or when the widget goes at once.
    void switchedBasemapReachesTheFile_data()
    {
        QTest::addColumn<bool>("closeAtOnce");
        QTest::newRow("widget closed at once") << true;
        QTest::newRow("widget left open") << false;
    }

    void switchedBasemapReachesTheFile()
    {
        QFETCH(bool, closeAtOnce);
        const QString file = KaCoreModule::GetConfigDir() + QStringLiteral("/mapViewStatus.bin");
        WidgetPtr widget = makeWidget();
        // The status file holds an entry per view id, so the id is needed to find the entry of
        // this widget.
        const int id = widget->switchWidget()->status().id();
        // Picks the entry with this id and prints map and type as a compact array, for example
        // [3,2].
        const QString filter = QStringLiteral(".status_list[] | select(.id == %1) | [.map, .type]").arg(id);
        // Two different types in turn, so the second round cannot pass on the value that the first
        // one left in the file.
        for (int type : {2, 1}) {
            widget->switchWidget()->setCurrentMap(3, type);
            if (closeAtOnce)
                widget.reset();
            else
                QTRY_COMPARE(KaBaseMapTest::jq(file, filter), QStringLiteral("[3,%1]").arg(type));
            // Here the file is read once, without polling: destroying the widget must already have
            // written the state. The open widget above is given time instead.
            if (closeAtOnce) {
                QCOMPARE(KaBaseMapTest::jq(file, filter), QStringLiteral("[3,%1]").arg(type));
                widget = makeWidget();
                // A new widget takes over the id that the closed one gave up; without this the
                // filter built before the loop would look at the wrong entry.
                QCOMPARE(widget->switchWidget()->status().id(), id);
            }
            QCOMPARE(KaMapManager::instance()->flushStatus(), true);
        }
    }

    // Switches labels off and on around a user layer, and checks the layer order after each step
    // as well as after the manager sets its list anew.
    void labelsOnAndOff()
    {
        WidgetPtr widget = makeWidget();
        KaMapSwitchWidget* switcher = widget->switchWidget();
        switcher->setCurrentMap(3, 1);
        // Owned by the test, while manager and view hold plain pointers to it.
        auto user = std::make_unique<KaVectorLayer>(QStringLiteral("?geometry=Point&srs=EPSG:3857"),
                                                    QStringLiteral("user"), QStringLiteral("memory"));
        KaMapViewManager::instance()->setLayers({user.get()});
        KaLayer* basemap = KaMapViewTestSeam::basemapLayer(widget.get());
        KaLayer* labels = KaMapViewTestSeam::labelLayer(widget.get());

        switcher->setLabelVisible(false);
        QCOMPARE(widget->view()->layers().mid(0, 2), (QList<KaLayer*>{basemap, user.get()}));
        // The manager's layer list leaves the label layer out while labels are off.
        KaMapViewManager::instance()->setLayers({user.get()});
        QVERIFY(!widget->view()->layers().contains(labels));
        switcher->setLabelVisible(true);
        // Expects the same label layer pointer as before: switching labels off takes the layer out
        // of the view but keeps the object.
        QCOMPARE(widget->view()->layers().mid(0, 3), (QList<KaLayer*>{basemap, labels, user.get()}));

        // A user source without labels: the basemap is followed by the user's layers.
        switcher->setCurrentMap(1001, 1);
        QCOMPARE(KaMapViewTestSeam::labelLayer(widget.get()), nullptr);
        QCOMPARE(widget->view()->layers().mid(0, 2),
                 (QList<KaLayer*>{KaMapViewTestSeam::basemapLayer(widget.get()), user.get()}));
        // The manager outlives this function and the user layer does not, so the list is emptied
        // before the layer is deleted.
        KaMapViewManager::instance()->setLayers({});
    }

    void wheelSnapsToLevels_data()
    {
        QTest::addColumn<double>("level");
        QTest::addColumn<int>("delta");
        QTest::addColumn<bool>("control");
        QTest::addColumn<double>("expected");
        // A whole level only 0.2 away is passed over: 5.8 goes in to 7 rather than 6, and 5.2 goes
        // out to 4 rather than 5. From 5.5 the neighbouring level is taken, 6 inwards and 5
        // outwards.
        QTest::newRow("in from 5.8") << 5.8 << 120 << false << 7.0;
        QTest::newRow("in from 5.5") << 5.5 << 120 << false << 6.0;
        QTest::newRow("out from 5.2") << 5.2 << -120 << false << 4.0;
        QTest::newRow("out from 5.5") << 5.5 << -120 << false << 5.0;
        // The range ends at 21 and 0; a further step in the same direction leaves the level
        // unchanged.
        QTest::newRow("in at the last level") << 21.0 << 120 << false << 21.0;
        QTest::newRow("out at the first level") << 0.0 << -120 << false << 0.0;
        // With Ctrl there is no snapping: the scale denominator is halved, which adds exactly one
        // level and keeps the fraction, 10.3 to 11.3.
        QTest::newRow("ctrl doubles") << 10.3 << 120 << true << 11.3;
    }

    void wheelSnapsToLevels()
    {
        QFETCH(double, level);
        QFETCH(int, delta);
        QFETCH(bool, control);
        QFETCH(double, expected);
        WidgetPtr widget = makeWidget();
        widget->switchWidget()->setCurrentMap(3, 1);
        KaMapGraphicsView* view = widget->view();
        // Level 5.8, for example, gives 591658710.9 / 2^5.8, a scale of about 1 : 10.62 million.
        view->setMapScale(kLevel0Scale / std::pow(2.0, level));
        // Confirms the starting level first, since the expected result holds only from there.
        QVERIFY(qAbs(levelOf(widget.get()) - level) < 1e-6);
        const QPointF centre(view->viewport()->width() / 2.0, view->viewport()->height() / 2.0);
        // An angle delta of 120 is one notch of an ordinary wheel, positive for zooming in. The
        // pixel delta stays empty.
        QWheelEvent wheel(centre, view->viewport()->mapToGlobal(centre.toPoint()), QPoint(), QPoint(0, delta),
                          Qt::NoButton, control ? Qt::ControlModifier : Qt::NoModifier, Qt::NoScrollPhase, false);
        // Delivered to the viewport, where a graphics view receives its wheel input, and handled
        // before the call returns, so the level can be read right away.
        QApplication::sendEvent(view->viewport(), &wheel);
        QVERIFY2(qAbs(levelOf(widget.get()) - expected) < 1e-6, qPrintable(QString::number(levelOf(widget.get()))));
    }

    // Checks the conversions between level, scale and resolution, including values outside the
    // tiling.
    void levelsOfTheTiling()
    {
        WidgetPtr widget = makeWidget();
        widget->switchWidget()->setCurrentMap(3, 1);
        KaMapWidget* w = widget.get();
        QVERIFY(qAbs(KaMapViewTestSeam::mapLevelScale(w, 0) - kLevel0Scale) < 1e-3);
        // Levels outside 0 to 21 are clamped: 30 is treated as 21, and -3 as 0.
        QCOMPARE(KaMapViewTestSeam::mapLevelScale(w, 30), KaMapViewTestSeam::mapLevelScale(w, 21));
        QCOMPARE(KaMapViewTestSeam::mapLevelScale(w, -3), KaMapViewTestSeam::mapLevelScale(w, 0));
        const QList<KaLevelOfDetail> levels = KaMapViewTestSeam::levels(w);
        QCOMPARE(levels.size(), 22);
        // Resolution halves with each level, so level 3 has r0 / 2^3 = r0 / 8 and level 4 has r0 /
        // 16.
        const double r0 = levels.first().resolution();
        QCOMPARE(levels.at(3).resolution(), r0 / 8);
        QCOMPARE(KaMapViewTestSeam::mapLevel(w, r0 / 8), 3);
        // Halfway between levels 3 and 4: the coarser one.
        QCOMPARE(KaMapViewTestSeam::mapLevel(w, (r0 / 8 + r0 / 16) / 2), 3);
        // One percent coarser than level 4 is still far nearer to level 4 than to level 3.
        QCOMPARE(KaMapViewTestSeam::mapLevel(w, r0 / 16 * 1.01), 4);
        // Coarser than the coarsest level, so the result stays at 0.
        QCOMPARE(KaMapViewTestSeam::mapLevel(w, r0 * 4), 0);
    }

    void statusBarFollowsTheView()
    {
        WidgetPtr widget = makeWidget(QSize(800, 400));
        widget->switchWidget()->setCurrentMap(3, 1);
        KaMapGraphicsView* view = widget->view();
        KaMapStatusBar* bar = KaMapViewTestSeam::statusBar(widget.get());
        view->setMapScale(kLevel0Scale / std::pow(2.0, 12.3));
        // The bar cuts the fraction of the scale off instead of rounding it; level 12.3 is roughly
        // 1 : 117328.
        QCOMPARE(bar->scale(), int(view->mapScale()));
        // The level is shown as a whole number although the view stands at 12.3.
        QCOMPARE(bar->level(), 12.0);
        // The bar hugs the bottom right corner.
        QCOMPARE(bar->geometry().right(), widget->width() - 1);
        QCOMPARE(bar->geometry().bottom(), widget->height() - 1);

        // The pointer's position in degrees: the view centre on a known place.
        std::unique_ptr<KaSpatialReference> wgs84(KaSpatialReference::fromEPSG(4326));
        // Longitude first, then latitude. The reference system is declared before the point that
        // uses it and so is destroyed after it.
        KaPoint place(116.391, 39.907);
        place.assignSpatialReference(wgs84.get());
        view->setViewpointGeometry(&place);
        // The pixel is derived from the view's own transform, so the test does not depend on how
        // the centre falls on the pixel grid.
        const QPointF pixel = view->mapToPixel().locationToScreen(view->center());
        QMouseEvent move(QEvent::MouseMove, pixel, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
        // The bar's pos() yields the pointer's map position in degrees here, not the place of the
        // widget as QWidget::pos() does.
        QVERIFY2(qAbs(bar->pos().x() - 116.391) < 1e-4 && qAbs(bar->pos().y() - 39.907) < 1e-4,
                 qPrintable(QStringLiteral("%1 %2").arg(bar->pos().x()).arg(bar->pos().y())));
    }

    // In a narrow map the read-outs are shortened, and those that do not
    // fit beside the switch button even so are left out, the scale last;
    // none runs over another, and each comes back when the map is wide
    // again.
    void statusTextsNeverOverlap()
    {
        WidgetPtr widget = makeWidget(QSize(1400, 400));
        widget->switchWidget()->setCurrentMap(3, 1);
        KaMapGraphicsView* view = widget->view();
        KaMapStatusBar* bar = KaMapViewTestSeam::statusBar(widget.get());
        view->setMapScale(kLevel0Scale / std::pow(2.0, 12.3));
        // Gives the position read-out a value, so that all five read-outs have something to show.
        QMouseEvent move(QEvent::MouseMove, QPointF(50, 50), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
        const QRect button = widget->findChild<QToolButton*>(QStringLiteral("SwitchMapButton"))->geometry();
        const QStringList all = {QStringLiteral("Name"), QStringLiteral("Level"), QStringLiteral("Scale"),
                                 QStringLiteral("GSD"), QStringLiteral("Pos")};
        // Shrinks, grows and returns to the first width, so labels left out at 200 have to come
        // back at 1400.
        for (const int width : {1400, 300, 258, 200, 420, 560, 700, 1400}) {
            widget->resize(width, 400);
            // Layout work may be posted instead of done within resize(), so pending events are
            // handled before anything is measured.
            QCoreApplication::sendPostedEvents();
            QApplication::processEvents();
            QList<QRect> shown;
            QStringList kinds;
            for (QLabel* label : bar->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
                // Asks whether the label would be visible inside the map widget, which does not
                // depend on the window being shown.
                if (!label->isVisibleTo(widget.get()))
                    continue;
                // Label geometry is relative to the bar. It is converted to widget coordinates,
                // because the switch button and the widget's edges are compared in those.
                const QRect place(bar->mapTo(widget.get(), label->geometry().topLeft()), label->size());
                const QString what = QStringLiteral("%1 px: \"%2\" at %3+%4")
                                         .arg(width)
                                         .arg(label->text())
                                         .arg(place.x())
                                         .arg(place.width());
                QVERIFY2(bar->rect().contains(label->geometry()), qPrintable(what));
                QVERIFY2(widget->rect().contains(place), qPrintable(what));
                QVERIFY2(!place.intersects(button), qPrintable(what));
                // Comparing with the labels already accepted is enough to test each pair once.
                for (const QRect& other : qAsConst(shown))
                    QVERIFY2(!place.intersects(other), qPrintable(what));
                shown << place;
                // Told by the whole text, which a shortened read-out keeps
                // in its tool tip.
                const QString whole = label->toolTip();
                // Removes the ellipsis before comparing: a label showing the first characters and
                // an ellipsis has to be a beginning of its tool tip. text() returns a copy, so the
                // label itself stays as it is.
                QVERIFY2(whole.startsWith(label->text().remove(QChar(0x2026))), qPrintable(what));
                // The map name has no fixed prefix and is recognised by its value; the others are
                // named by what stands before the first colon, so "Scale: 100" counts as Scale.
                kinds << (whole == bar->mapName() ? QStringLiteral("Name") : whole.section(QLatin1Char(':'), 0, 0));
            }
            // The bar still hugs the bottom right corner.
            QCOMPARE(bar->geometry().right(), widget->width() - 1);
            // At 258 and 200 pixels even the scale may give way, so it is demanded only from 300
            // upwards.
            if (width >= 300)
                QVERIFY2(kinds.contains(QStringLiteral("Scale")), qPrintable(kinds.join(QLatin1Char(' '))));
            if (width == 1400)
                QCOMPARE(kinds, all);
        }
    }

    // Zoomed out far past level 0 with the keys: the bar never shows a
    // negative scale.
    void statusBarScaleNeverWrapsNegative()
    {
        WidgetPtr widget = makeWidget(QSize(800, 400));
        widget->switchWidget()->setCurrentMap(3, 1);
        KaMapGraphicsView* view = widget->view();
        KaMapStatusBar* bar = KaMapViewTestSeam::statusBar(widget.get());
        // The view gets the focus first, as the zoom is driven by key presses.
        view->setFocus();
        for (int i = 0; i < 12; ++i)
            QTest::keyClick(view->viewport(), Qt::Key_Minus);
        // Makes sure that the case is reached at all: 4.0e9 is beyond the int maximum of
        // 2147483647, which the bar is expected to show instead.
        QVERIFY2(view->mapScale() > 4.0e9, qPrintable(QString::number(view->mapScale(), 'g', 17)));
        QCOMPARE(bar->scale(), std::numeric_limits<int>::max());
    }

    // A basemap with a longer name: the bar grows with it, so the pointer's
    // position at its right end is shown whole, not cut off.
    void statusBarFitsTheNewBasemapName()
    {
        WidgetPtr widget = makeWidget(QSize(1000, 400));
        KaMapStatusBar* bar = KaMapViewTestSeam::statusBar(widget.get());
        widget->switchWidget()->setCurrentMap(1001, 1);
        // A pointer move fills the position read-out, whose full visibility is checked at the end.
        QMouseEvent move(QEvent::MouseMove, QPointF(200, 150), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget->view()->viewport(), &move);
        settle(widget.get());
        const int shortBar = bar->width();

        widget->switchWidget()->setCurrentMap(0, 1);
        settle(widget.get());
        QVERIFY(bar->mapName().size() > QStringLiteral("Mine").size());
        QVERIFY2(bar->width() > shortBar, qPrintable(QString::number(bar->width())));
        // The right edge has not moved, so the additional width was gained towards the left.
        QCOMPARE(bar->geometry().right(), widget->width() - 1);
        QLabel* position = nullptr;
        for (QLabel* label : bar->findChildren<QLabel*>())
            if (label->text().startsWith(QStringLiteral("Pos:")))
                position = label;
        QVERIFY(position && position->isVisible());
        // Label geometry is relative to the bar, so a right edge below the bar's width means that
        // the text is not cut off there.
        QVERIFY2(position->geometry().right() < bar->width(),
                 qPrintable(QStringLiteral("%1 in %2").arg(position->geometry().right()).arg(bar->width())));
    }

    // A tile service that cannot be reached is named in the status bar, in
    // words, once, beside the read-outs; the map stays usable, and the words
    // go when tiles arrive again or another basemap is shown.
    void unreachableTilesAreSaidUntilTheyArrive_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("words");
        const QString base = m_server->baseUrl();
        // Port 1 of the local machine is used as an address where nothing listens, so the
        // connection is refused at once. The other row accepts the request but leaves it
        // unanswered.
        QTest::newRow("refused") << 1003 << QStringLiteral("http://127.0.0.1:1/t?z={z}&x={x}&y={y}")
                                 << QStringLiteral("refused the connection");
        QTest::newRow("no answer") << 1004 << base + QStringLiteral("/slow/tiles?z={z}&x={x}&y={y}")
                                   << QStringLiteral("does not answer");
    }

    void unreachableTilesAreSaidUntilTheyArrive()
    {
        QFETCH(int, source);
        QFETCH(QString, url);
        QFETCH(QString, words);
        KaTest::HttpRoute stall;
        // A stalled route gives no reply, so only the tile request timeout can end the wait.
        stall.stall = true;
        m_server->setRoute(QStringLiteral("/slow/tiles"), stall);
        KaMapManager::instance()->appendCustomMapInfo(
            userSource(source, QString::fromLatin1(QTest::currentDataTag()), url));
        WidgetPtr widget = makeWidget(QSize(900, 400));
        widget->switchWidget()->setCurrentMap(source, 1);
        auto* tiles = static_cast<KaServiceImageTiledLayer*>(KaMapViewTestSeam::basemapLayer(widget.get()));
        QVERIFY(tiles);
        // Shortened to 300 ms so that the failure shows up early; the refresh below then asks for
        // the tiles under the new limit.
        tiles->setTileRequestTimeout(300);
        QSignalSpy unreachable(tiles, &KaServiceImageTiledLayer::tileServiceUnreachable);
        widget->view()->refresh();
        KaMapStatusBar* bar = KaMapViewTestSeam::statusBar(widget.get());
        QTRY_VERIFY_WITH_TIMEOUT(bar->tileProblem().contains(words), 15000);
        auto* said = bar->findChild<QLabel*>(QStringLiteral("Ka_Map_TileProblem"));
        QVERIFY(said && said->isVisible());
        QVERIFY(said->geometry().right() <= bar->width());
        // Every failed tile reports, the bar says it once.
        QTRY_VERIFY_WITH_TIMEOUT(unreachable.size() > 1, 15000);
        // Several failures have been signalled by now, yet the words occur a single time in the
        // text.
        QCOMPARE(bar->tileProblem().count(words), 1);

        if (source == 1004) {
            // The service answers again: the tiles given up before are asked
            // again, and the words go when they arrive.
            m_server->setRoute(QStringLiteral("/slow/tiles"), 200, png(QColor(20, 160, 90)));
            // Without a new render nothing would ask again for the tiles that had been given up.
            widget->view()->refresh();
            QTRY_VERIFY_WITH_TIMEOUT(bar->tileProblem().isEmpty(), 15000);
            QVERIFY(!said->isVisible());
        } else {
            // The refusing address never recovers, so this row uses the other way out. The message
            // has to be gone as soon as the switch returns, hence no polling.
            widget->switchWidget()->setCurrentMap(3, 1);
            QVERIFY(bar->tileProblem().isEmpty());
        }
        settle(widget.get());
    }

    void quotaRefusalSwitchesOnce()
    {
        WidgetPtr widget = makeWidget();
        // Created before the switch so that it is in place when the refusal brings up its message
        // box, and it records the text of each one.
        MessageAnswerer answerer;
        widget->switchWidget()->setCurrentMap(1000, 1);
        widget->view()->setExtent(KaRectangle(8.0e6, 1.0e6, 16.5e6, 7.0e6));
        // The test never selects map 3 itself; the widget must leave source 1000 on its own after
        // the refusal.
        QTRY_COMPARE_WITH_TIMEOUT(widget->switchWidget()->currentMapIndex(), 3, 15000);
        QCOMPARE(widget->switchWidget()->currentMapType(), 1);
        // More than one tile was refused, which gives the check for a single message its meaning.
        QVERIFY(m_server->hits(QStringLiteral("/quota")) > 1);
        // Lets late refusals arrive before the messages are counted.
        settle(widget.get());
        QCOMPARE(answerer.texts.size(), 1);
        QVERIFY(answerer.texts.first().contains(QStringLiteral("restricted")));
        QCOMPARE(widget->switchWidget()->status().currentMap(), 3);
    }

    void editedSourceIsRebuiltAfterTheRender()
    {
        WidgetPtr widget = makeWidget();
        widget->switchWidget()->setCurrentMap(1001, 1);
        // A QPointer turns null when the layer is deleted, which lets the test follow the object's
        // life without owning it.
        QPointer<KaLayer> old = KaMapViewTestSeam::basemapLayer(widget.get());
        QVERIFY(old);
        const int built = countMessages(QStringLiteral("创建影像图层："));

        KaCustomMapInfo edited = KaMapManager::instance()->customMapInfo(1001);
        // The new name stays in the shared manager; the tests after this one use source 1001 by
        // its number only.
        edited.setName(QStringLiteral("Mine, edited"));
        QVERIFY(KaMapManager::instance()->updateCustomMapInfo(edited));
        // Forgotten at once, deleted only after the next render.
        QCOMPARE(KaMapViewTestSeam::basemapLayer(widget.get()), nullptr);
        QCOMPARE(KaMapViewTestSeam::pendingReleases(widget.get()), 1);
        QVERIFY(old);
        widget->view()->refresh();
        QVERIFY(waitForRender(widget->view()));
        // deleteLater() takes effect only when the deferred delete event is handled, so it is
        // delivered here explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(old.isNull());
        QCOMPARE(KaMapViewTestSeam::pendingReleases(widget.get()), 0);

        // A layer is built even with -1 as the type; the source has just type 1 enabled.
        widget->switchWidget()->setCurrentMap(1001, -1);
        QVERIFY(KaMapViewTestSeam::basemapLayer(widget.get()));
        // Exactly one more build: the old layer was not reused, and none was made before the
        // source was selected again.
        QCOMPARE(countMessages(QStringLiteral("创建影像图层：")), built + 1);
        QCOMPARE(KaMapViewTestSeam::basemapLayer(widget.get())->name(), QStringLiteral("Mine, edited"));
    }

    void failedTransformKeepsTheBasemap()
    {
        WidgetPtr widget = makeWidget();
        widget->switchWidget()->setCurrentMap(1002, 1);
        KaMapGraphicsView* view = widget->view();
        QCOMPARE(view->spatialReference()->authorityCode(), QStringLiteral("4326"));
        KaLayer* geographic = KaMapViewTestSeam::basemapLayer(widget.get());
        // The unit is degrees here, so a billion in each direction lies far outside the globe and
        // cannot be converted to EPSG:3857.
        view->setExtent(KaRectangle(-1e9, -1e9, 1e9, 1e9));
        const QList<KaLayer*> before = view->layers();
        // Cleared so that the count below is absolute and covers this one switch.
        g_messages.clear();
        widget->switchWidget()->setCurrentMap(1001, 1);
        QCOMPARE(countMessages(QStringLiteral("[slotMapChanged::transformExtent] ")), 1);
        QCOMPARE(KaMapViewTestSeam::basemapLayer(widget.get()), geographic);
        // A failed switch must leave everything as it was: layer, order and spatial reference.
        QCOMPARE(view->layers(), before);
        QCOMPARE(view->spatialReference()->authorityCode(), QStringLiteral("4326"));
    }

    void destructionDeletesEveryTileLayer()
    {
        WidgetPtr widget = makeWidget();
        KaMapSwitchWidget* switcher = widget->switchWidget();
        switcher->setCurrentMap(3, 1);
        // These two are no longer shown after the next switch but remain cached by the widget, so
        // they test the deletion of layers outside the view.
        QList<QPointer<KaLayer>> layers{KaMapViewTestSeam::basemapLayer(widget.get()),
                                        KaMapViewTestSeam::labelLayer(widget.get())};
        switcher->setCurrentMap(1001, 1);
        layers << KaMapViewTestSeam::basemapLayer(widget.get());
        // One layer waiting for its release, and a flash.
        KaCustomMapInfo edited = KaMapManager::instance()->customMapInfo(1001);
        QVERIFY(KaMapManager::instance()->updateCustomMapInfo(edited));
        auto points = std::make_unique<KaVectorLayer>(QStringLiteral("?geometry=Point&srs=EPSG:3857"),
                                                      QStringLiteral("p"), QStringLiteral("memory"));
        KaFeature feature(points->featureDefn());
        feature.setGeometryDirectly(new KaPoint(1000, 1000));
        widget->flashFeature(points.get(), feature);
        QPointer<KaFeatureFlash> flasher = KaMapViewTestSeam::flasher(widget.get());
        QVERIFY(flasher);
        // Destroyed explicitly, while the vector layer whose feature is flashing still exists.
        widget.reset();
        QVERIFY(flasher.isNull());
        // The flash has to be gone straight away, whereas tile layers may still be waiting for
        // their deferred deletion.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const QPointer<KaLayer>& layer : layers)
            QVERIFY(layer.isNull());
    }

    void dragsReachTheAttachedWidget()
    {
        WidgetPtr widget = makeWidget();
        QVERIFY(widget->acceptDrops());
        QMimeData data;
        data.setText(QStringLiteral("x"));
        QDragEnterEvent unattended(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget.get(), &unattended); // nobody to forward to

        // Attached only now, so the first event above covers the case without a receiver.
        DragReceiver receiver;
        widget->attachDragWidget(&receiver);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget.get(), &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget.get(), &drop);
        // Compares addresses, which proves that the original events are handed on and not copies
        // of them.
        QCOMPARE(receiver.carried, (QList<QEvent*>{&enter, &drop}));
        QCOMPARE(receiver.types, (QList<int>{QEvent::DragEnter, QEvent::Drop}));
    }

    void closingAsksFirst()
    {
        WidgetPtr widget = makeWidget();
        // No comes first, because the widget has to survive it to be closed with Yes.
        for (QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
            QString asked;
            // Arranged before close(), which does not return while the modal question is open.
            KaDialogTest::whenModal<QMessageBox>([&asked, answer](QMessageBox* box) {
                asked = box->text();
                box->button(answer)->click();
            });
            const bool closed = widget->close();
            QCOMPARE(asked, QStringLiteral("确定要关闭吗？"));
            QCOMPARE(closed, answer == QMessageBox::Yes);
            QCOMPARE(widget->isVisible(), answer == QMessageBox::No);
        }
    }

    void cloneShowsTheSameMap()
    {
        KaMapViewManager* manager = KaMapViewManager::instance();
        WidgetPtr widget = makeWidget();
        widget->switchWidget()->setCurrentMap(3, 2);
        widget->switchWidget()->setLabelVisible(false);
        auto user = std::make_unique<KaVectorLayer>(QStringLiteral("?geometry=Point&srs=EPSG:3857"),
                                                    QStringLiteral("user"), QStringLiteral("memory"));
        manager->setLayers({user.get()});
        widget->view()->setCenter(KaPointXY(1.2e7, 4.0e6));
        widget->view()->setMapScale(250000);

        // The caller owns the clone, so it goes straight into a WidgetPtr.
        WidgetPtr clone(manager->cloneMapWidget(widget.get()));
        QVERIFY(clone);
        QVERIFY(clone->id() != widget->id());
        QCOMPARE(manager->mapWidget(clone->id()), clone.get());
        const KaMapViewStatus status = clone->switchWidget()->status();
        QCOMPARE(status.currentMap(), 3);
        QCOMPARE(status.currentType(), 2);
        // With labels off the basemap is followed directly by the user's layers, which the
        // comparison from index 1 below depends on.
        QCOMPARE(status.labelEnable(), false);
        QVERIFY(qAbs(clone->view()->mapScale() - 250000) < 1e-3);
        QVERIFY(qAbs(clone->view()->center().x() - 1.2e7) < 1e-3);
        // Its own tile layers under the same user's layers.
        const QList<KaLayer*> layers = clone->view()->layers();
        QCOMPARE(layers.mid(0, 1), QList<KaLayer*>{KaMapViewTestSeam::basemapLayer(clone.get())});
        QVERIFY(!widget->tileLayers().contains(layers.first()));
        QCOMPARE(layers.mid(1), widget->view()->layers().mid(1));
        // The two keep their own stored states.
        widget->switchWidget()->setCurrentMap(3, 1);
        // The original has moved to type 1, so a status shared by the two widgets would show 1
        // here.
        QCOMPARE(KaMapManager::instance()->mapViewStatus(clone->id()).currentType(), 2);
        // The user layer dies with this function, so the manager has to let go of it first.
        manager->setLayers({});
    }
};

QTEST_MAIN(TestMapWidget)
#include "tst_map_widget.moc"
