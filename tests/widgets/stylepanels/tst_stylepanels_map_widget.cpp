// A registered map widget (basemap from the local test server) redraws the
// styled layer on every push, undo and redo of a style command.

#include "KaBaseMapTestSupport.h"
#include "KaConfigIni.h"
#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaCoordinateTransformation.h"
#include "KaLabelingPannel.h"
#include "KaLayerDataMetadata.h"
#include "KaMapWidgetTestSupport.h"
#include "KaProviderRegister.h"
#include "KaSymbolPannel.h"
#include "KaColorToolButton.h"
#include "StylePanelControls.h"
#include "StylePanelsTestUtil.h"

#include <QUndoStack>
#include <QTest>

using namespace StyleTest;

// Keeps one live map widget for all slots and reads back the colour drawn at one geographic point
// while a style command is pushed, undone and redone. The slot polls the picture, since a redraw
// may finish later than the call that caused it.
class tst_stylepanels_map_widget : public QObject
{
    Q_OBJECT

    std::unique_ptr<KaTest::HttpServer> m_server;
    KaMapWidget* m_widget = nullptr;

    // The widget's picture at the point as last rendered.
    QColor shownAt(double lon, double lat)
    {
        // The point is in EPSG:4326, longitude first. It is transformed to the view's own
        // reference system before it is turned into a screen pixel.
        KaMapView* view = m_widget->view();
        std::unique_ptr<KaSpatialReference> wgs(KaSpatialReference::fromEPSG(4326));
        std::unique_ptr<KaCoordinateTransformation> t(
            KaCoordinateTransformation::create(wgs.get(), view->spatialReference()));
        const QPointF at = view->mapToPixel().locationToScreen(t->transform(KaPointXY(lon, lat)));
        const QImage image = view->renderedImage();
        // No picture yet gives an invalid QColor, so polling can start before the first render.
        return image.isNull() ? QColor() : image.pixelColor(at.toPoint());
    }

private slots:
    void initTestCase()
    {
        KaTest::resetProgramDir();
        KaCore::initialize();
        KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
        KaBaseMapTest::useSettingsFile();
        // The server must exist before the local services are set up from it, and both come before
        // the widget is created.
        m_server.reset(new KaTest::HttpServer);
        KaMapWidgetTest::useLocalServices(*m_server);
        m_widget = KaMapViewManager::instance()->createMapWidget(nullptr);
        QVERIFY(m_widget);
        m_widget->resize(400, 300);
        m_widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_widget));
    }

    void cleanupTestCase()
    {
        KaMapViewManager::instance()->setLayers({});
        // The widget was created without a parent, so it is deleted here, after its layers are
        // taken away.
        delete m_widget;
    }

    void pushUndoAndRedoRedrawTheMap()
    {
        NativeLayer m;
        QVERIFY(m.open(7));
        // The returned id is what selects this feature in the pannel further down.
        const qint64 p = m.add(QStringLiteral("POINT (110 30)"), "a", markerContent(Qt::red, 30).get());
        m.reopen();
        KaMapViewManager::instance()->setLayers({m.layer.get()});
        KaMapView* view = m_widget->view();
        std::unique_ptr<KaSpatialReference> wgs(KaSpatialReference::fromEPSG(4326));
        std::unique_ptr<KaCoordinateTransformation> t(
            KaCoordinateTransformation::create(wgs.get(), view->spatialReference()));
        // The extent of 100 to 120 and 20 to 40 degrees keeps the marker at (110, 30) well inside
        // the picture.
        view->setExtent(KaRectangle(t->transform(KaPointXY(100, 20)), t->transform(KaPointXY(120, 40))));
        KaMapViewManager::instance()->refresh();
        // Red has to be on screen first, so that the blue seen later can only come from the edit.
        QTRY_VERIFY_WITH_TIMEOUT(near(shownAt(110, 30), Qt::red), 20000);

        KaSymbolPannel pannel(KaWkbTypes::GeometryType(0));
        pannel.show();
        pannel.setSelectFeature({{m.layer.get(), {p}}});
        SymbolControls(pannel).colorButton->setSelectColor(QColor(0, 0, 255));
        // Blue must be seen before the undo; otherwise the red check below could pass on the old
        // picture.
        QTRY_VERIFY_WITH_TIMEOUT(near(shownAt(110, 30), Qt::blue), 20000);
        KaCoreModule::undoStackInstance()->undo();
        QTRY_VERIFY_WITH_TIMEOUT(near(shownAt(110, 30), Qt::red), 20000);
        KaCoreModule::undoStackInstance()->redo();
        QTRY_VERIFY_WITH_TIMEOUT(near(shownAt(110, 30), Qt::blue), 20000);
        // The layer belongs to the local m, so the manager lets go of it before m is destroyed.
        KaMapViewManager::instance()->setLayers({});
    }
};

QTEST_MAIN(tst_stylepanels_map_widget)
#include "tst_stylepanels_map_widget.moc"
