// "Zoom To Layer" of the layer tree's menu frames the whole layer: every
// feature's pixels inside the map with a little room around them, for a
// layer drawn with the tools in this session and for a shapefile opened from
// its file in another reference system.
#include "KaTestSupport.h"
#include "KaAppTestSeam.h"
#include "KaCoordinateTransformation.h"
#include "KaCoreModule.h"
#include "KaFeatureIterator.h"
#include "KaFeatureRequest.h"
#include "KaGeometry.h"
#include "KaMapAppWindow.h"
#include "KaMapGraphicsView.h"
#include "KaMapTempLayerItem.h"
#include "KaMapWidgetTestSupport.h"
#include "KaPoint.h"
#include "KaVectorLayer.h"
#include "KaVectorTreeItem.h"
#include "TstMapTree.h"

#include <QFileDialog>
#include <QMenu>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <memory>

using Seam = KaAppTestSeam;

void kaTestInitializeCore();

namespace
{
// The layer's ink on the map's white (no basemap is served): the bounding
// box of every pixel drawn, and how many there are.
QRect layerPixels(const QImage& image, int* count)
{
    QRect box;
    *count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qMin(c.red(), qMin(c.green(), c.blue())) < 230) {
                box |= QRect(x, y, 1, 1);
                ++*count;
            }
        }
    return box;
}
}

class TestAppZoomToLayer : public QObject
{
    Q_OBJECT

    std::unique_ptr<KaTest::HttpServer> m_server;
    std::unique_ptr<KaMapAppWindow> m_window;
    KaMapAppWindow* w = nullptr;
    QTemporaryDir m_files;

    KaMapGraphicsView* view() { return Seam::mapWidget(w)->view(); }
    QWidget* viewport() { return view()->viewport(); }

    void sendMouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, const QPoint& at)
    {
        QMouseEvent event(type, QPointF(at), QPointF(viewport()->mapToGlobal(at)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &event);
    }

    // Clicks at each place, a double click at the last: one feature drawn.
    void draw(QAction* tool, const QVector<QPoint>& points)
    {
        const int before = KaCoreModule::undoStackInstance()->count();
        tool->trigger();
        QVERIFY(tool->isChecked());
        for (int i = 0; i < points.size(); ++i) {
            const QPoint at = points[i];
            sendMouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, at);
            sendMouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, at);
            sendMouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, at);
            if (i == points.size() - 1) {
                sendMouse(QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, at);
                sendMouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, at);
            } else {
                QTest::qWait(QApplication::doubleClickInterval() / 4);
            }
        }
        QTRY_VERIFY(KaCoreModule::undoStackInstance()->count() > before);
        QTest::qWait(50);
        Seam::action(w, Seam::Pan)->trigger();
    }

    // The map somewhere else, much closer in: the layer runs far off it.
    void lookElsewhere()
    {
        const KaRectangle now = view()->extent();
        view()->setExtent(KaRectangle(now.xMin() + now.width() * 0.6, now.yMin() + now.height() * 0.6,
                                      now.xMin() + now.width() * 0.7, now.yMin() + now.height() * 0.7));
        QVERIFY(KaMapWidgetTest::waitForRender(view()));
    }

    // A layer right under one of the tree's roots: a walk of the whole tree
    // would also build every feature row of the drawn layer, ten seconds of
    // icons before the layer is even found.
    static KaMapTreeDataItem* layerNamed(KaMapTreeModel* model, const QString& name)
    {
        for (int root = 0; root < model->rowCount(); ++root) {
            const QModelIndex parent = model->index(root, 0);
            while (model->canFetchMore(parent))
                model->fetchMore(parent);
            for (int row = 0; row < model->rowCount(parent); ++row) {
                KaMapTreeDataItem* item = model->itemFromIndex(model->index(row, 0, parent));
                if (item && item->name() == name)
                    return item;
            }
        }
        return nullptr;
    }

    // The tree's "Zoom To Layer" on the layer's row, and the picture after it.
    QImage zoomToLayer(KaMapTreeDataItem* item)
    {
        KaMapTreeWidget* tree = Seam::treeWidget(w);
        const QModelIndex index = tree->mapTreeModel()->indexFromItem(item);
        tree->setCurrentIndex(index);
        tree->scrollTo(index);
        emit tree->customContextMenuRequested(tree->visualRect(index).center());
        QMenu* menu = tree->findChild<QMenu*>();
        QAction* zoom = nullptr;
        for (QAction* action : menu ? menu->actions() : QList<QAction*>())
            if (action->text() == QLatin1String("Zoom To Layer"))
                zoom = action;
        if (!zoom)
            return QImage();
        menu->hide();
        // The map moves, so a render follows; on a busy machine it may start
        // well after the zoom, and a render started before it may finish
        // after it: the picture is the one a render started after the zoom
        // made.
        bool started = false;
        bool finished = false;
        QMetaObject::Connection onStart = connect(view(), &KaMapView::renderStarting, [&] {
            started = true;
            finished = false;
        });
        QMetaObject::Connection onFinish = connect(view(), &KaMapView::renderFinished, [&] { finished = started; });
        zoom->trigger();
        QElapsedTimer clock;
        clock.start();
        while ((!finished || view()->isRendering()) && clock.elapsed() < 20000)
            QTest::qWait(20);
        disconnect(onStart);
        disconnect(onFinish);
        if (view()->isRendering())
            return QImage();
        return view()->renderedImage().convertToFormat(QImage::Format_RGB32);
    }

    // Every vertex of the layer, in pixels of the map as it is now.
    QVector<QPointF> vertexPixels(KaVectorLayer* layer)
    {
        QVector<QPointF> pixels;
        std::unique_ptr<KaCoordinateTransformation> toView(
            KaCoordinateTransformation::create(layer->spatialReference(), view()->spatialReference()));
        KaFeatureIterator it = layer->features(KaFeatureRequest());
        KaFeature feature;
        while (it.next(feature)) {
            if (!feature.hasGeometry())
                continue;
            KaVertexId id;
            KaPoint vertex;
            while (feature.geometry()->nextVertex(id, vertex)) {
                KaPointXY where(vertex.x(), vertex.y());
                if (toView)
                    where = toView->transform(where);
                pixels << view()->mapToPixel().locationToScreen(where);
            }
        }
        return pixels;
    }

    void checkFramed(const QImage& shot, KaVectorLayer* layer, const QString& name)
    {
        QVERIFY(!shot.isNull());
        shot.save(m_files.filePath(QStringLiteral("zoom-%1.png").arg(name)));
        int count = 0;
        const QRect box = layerPixels(shot, &count);
        QVERIFY2(count > 50, qPrintable(QString::number(count)));
        // Nothing of the layer at the map's edges: a margin of a few pixels all round.
        const QRect inside = shot.rect().adjusted(4, 4, -4, -4);
        QVERIFY2(inside.contains(box), qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6")
                                                      .arg(box.x())
                                                      .arg(box.y())
                                                      .arg(box.width())
                                                      .arg(box.height())
                                                      .arg(shot.width())
                                                      .arg(shot.height())));
        // And the layer fills the map in one direction at least: it was zoomed to.
        QVERIFY2(box.width() > shot.width() * 3 / 4 || box.height() > shot.height() * 3 / 4,
                 qPrintable(QStringLiteral("%1x%2").arg(box.width()).arg(box.height())));
        const QVector<QPointF> vertices = vertexPixels(layer);
        QVERIFY(!vertices.isEmpty());
        for (const QPointF& p : vertices)
            QVERIFY2(QRectF(inside).contains(p), qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        TstMapTree::resetProgram();
        kaTestInitializeCore();
        m_server.reset(new KaTest::HttpServer);
        KaMapWidgetTest::useLocalServices(*m_server);
        const QHash<QString, int> ids = TstMapTree::buildCatalogue(QStringLiteral("m:Drawn"));
        QVERIFY(TstMapTree::fillLayer(ids.value(QStringLiteral("Drawn")), KaMapCore::E_KA_LAYERS_MIXED, QString(),
                                      QStringLiteral("Drawn")));
        m_window.reset(new KaMapAppWindow);
        QVERIFY(m_window->buildError().isEmpty());
        w = m_window.get();
        m_window->resize(1200, 800);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QTRY_VERIFY(TstMapTree::itemNamed(Seam::treeWidget(w)->mapTreeModel(), QStringLiteral("Drawn")));
        view()->setExtent(KaRectangle(8.0e6, 1.0e6, 16.5e6, 7.0e6));
        QTRY_VERIFY_WITH_TIMEOUT(!view()->isRendering(), 60000);
    }

    void cleanupTestCase() { m_window.reset(); }

    // A line, and a polygon drawn beside it after a first zoom to the layer.
    void drawnLayer()
    {
        KaMapTreeDataItem* item = TstMapTree::itemNamed(Seam::treeWidget(w)->mapTreeModel(), QStringLiteral("Drawn"));
        QVERIFY(item);
        auto* layerItem = dynamic_cast<KaVectorTreeItem*>(item);
        QVERIFY(layerItem && layerItem->layer());
        Seam::treeWidget(w)->setCurrentItem(item);
        const QRect map = viewport()->rect();
        draw(Seam::action(w, Seam::AddLine),
             {map.topLeft() + QPoint(30, 30), map.center() + QPoint(-40, 10), map.bottomLeft() + QPoint(60, -40)});
        // The layer's extent read once before the next feature is drawn.
        QVERIFY(!zoomToLayer(item).isNull());
        draw(Seam::action(w, Seam::AddPolygon),
             {map.topRight() + QPoint(-40, 40), map.bottomRight() + QPoint(-30, -30), map.center() + QPoint(60, 30)});
        lookElsewhere();
        checkFramed(zoomToLayer(item), layerItem->layer(), QStringLiteral("drawn"));
    }

    // A shapefile of a line and a polygon in a UTM zone, opened from its file.
    void openedLayer()
    {
        const QString csv = m_files.filePath(QStringLiteral("shapes.csv"));
        QFile text(csv);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("id,WKT\n"
                   "1,\"LINESTRING (300000 4400000, 340000 4460000, 310000 4520000)\"\n"
                   "2,\"POLYGON ((360000 4410000, 420000 4410000, 420000 4500000, 360000 4410000))\"\n");
        text.close();
        const QString shp = m_files.filePath(QStringLiteral("shapes.shp"));
        QProcess ogr;
        ogr.start(QStringLiteral("ogr2ogr"),
                  {QStringLiteral("-f"), QStringLiteral("ESRI Shapefile"), QStringLiteral("-a_srs"),
                   QStringLiteral("EPSG:32650"), QStringLiteral("-nlt"), QStringLiteral("GEOMETRY"), shp, csv});
        QVERIFY(ogr.waitForFinished(KaTest::patienceMs()));
        QVERIFY2(QFile::exists(shp), ogr.readAllStandardError().constData());
        // The open dialog answered with the file, as a user picks it.
        QTimer pick;
        pick.setInterval(20);
        connect(&pick, &QTimer::timeout, [&pick, shp] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
                    pick.stop();
                    // The dialog leaves its file name box as it is while
                    // the box has the focus, as it has once the window is
                    // active.
                    if (QWidget* focused = dialog->focusWidget())
                        focused->clearFocus();
                    // Its folder first: the dialog opens where the last
                    // dialog of any program was, and a file name alone would
                    // be read there.
                    dialog->setDirectory(QFileInfo(shp).absolutePath());
                    dialog->selectFile(shp);
                    QMetaObject::invokeMethod(dialog, "accept");
                }
        });
        pick.start();
        KaMapTreeModel* model = Seam::treeWidget(w)->mapTreeModel();
        // The notice that opened files are read-only, answered.
        KaMapWidgetTest::MessageAnswerer answerer;
        QMetaObject::invokeMethod(Seam::treeWidget(w), "slotOpenLayerActionTriggered", Q_ARG(bool, false));
        QTRY_VERIFY(layerNamed(model, QStringLiteral("shapes")));
        KaMapTreeDataItem* item = layerNamed(model, QStringLiteral("shapes"));
        auto* layerItem = dynamic_cast<KaMapTempLayerItem*>(item);
        QVERIFY(layerItem && layerItem->layer());
        // The map takes the tree's new layers in a moment after they come,
        // changes gathered first: a picture taken before then has none of it.
        QTRY_VERIFY(view()->layers().contains(layerItem->layer()));
        QTRY_VERIFY_WITH_TIMEOUT(!view()->isRendering(), 60000);
        lookElsewhere();
        checkFramed(zoomToLayer(item), qobject_cast<KaVectorLayer*>(layerItem->layer()), QStringLiteral("opened"));
    }
};

QTEST_MAIN(TestAppZoomToLayer)
#include "tst_app_zoom_to_layer.moc"
