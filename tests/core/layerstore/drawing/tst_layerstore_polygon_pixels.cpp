// Polygons drawn by the map from memory, a shapefile, a GeoPackage and a
// layer file in degrees give the very pixels a bare QPainter gives for the
// same rings (the default fill symbol: drawPolygon, a path where a ring has
// holes), holes, several parts and rings cut by the view's edge included,
// whether read afresh or redrawn from what the map kept; a redraw of
// polygons or points after a change of the file or of the selection looks as
// a fresh map of it.

#include "KaDrawingFixtures.h"
#include "KaDrawnLayer.h"
#include "KaRenderTestLayers.h"

#include "KaCoordinateTransformation.h"
#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaFeatureIterator.h"
#include "KaFeatureRequest.h"
#include "KaGeometryCollection.h"
#include "KaGeometryFactory.h"
#include "KaKeptShapes.h"
#include "KaLayerDataMetadata.h"
#include "KaLayerSpatialiteDB.h"
#include "KaLayerVectorLayer.h"
#include "KaMapCore.h"
#include "KaProviderRegister.h"
#include "KaSingleSymbolRenderer.h"
#include "KaSymbol.h"
#include "KaTestSupport.h"

#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QRegularExpression>
#include <QRegularExpressionMatch>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>
#include <QtMath>

#include <cmath>

using namespace katest;

namespace
{
// In pixels of the 400 x 300 view (map units of EPSG:3857, y up): a ring of
// many vertices, one with two holes, two parts, and one reaching past the
// view's right edge.
QStringList shapes()
{
    QString circle = QStringLiteral("POLYGON((");
    for (int k = 0; k <= 60; ++k) {
        const double a = 2 * M_PI * (k % 60) / 60;
        circle +=
            QStringLiteral("%1 %2,").arg(90 + 55.3 * std::cos(a), 0, 'f', 4).arg(200 + 47.1 * std::sin(a), 0, 'f', 4);
    }
    circle.chop(1);
    circle += QStringLiteral("))");
    return {circle,
            QStringLiteral("POLYGON((170.5 20.2,330.7 35.1,300.2 140.9,160.1 120.4,170.5 20.2),"
                           "(190 40,230 45,220 80,190 40),(250 60,290 70,270 110,250 60))"),
            QStringLiteral("MULTIPOLYGON(((20 20,80 25,50 90,20 20)),((100 30,140 30,140 70,100 70,100 30)))"),
            QStringLiteral("POLYGON((330.25 180.75,460 200,450 290,340 280,330.25 180.75))")};
}

// Points in pixels of the view: a grid, and one cut by the view's edge.
QStringList points()
{
    QStringList out;
    for (int i = 0; i < 48; ++i)
        out << QStringLiteral("POINT(%1 %2)").arg(20.5 + 45 * (i % 8)).arg(30.25 + 45 * (i / 8));
    out << QStringLiteral("POINT(399 150)");
    return out;
}

// The rings of a polygon or of each part, in pixels: through the map's own
// transformation when the shape is in degrees, then through the view.
QList<QList<QPolygonF>> pixelRings(const KaGeometry* geometry, const KaCoordinateTransformation* transform,
                                   const KaMapToPixel& mapToPixel)
{
    QList<const KaPolygon*> parts;
    if (const KaGeometryCollection* collection = KaGeometryCollection::cast(geometry)) {
        for (int i = 0; i < collection->numGeometries(); ++i)
            parts << dynamic_cast<const KaPolygon*>(collection->geometryN(i));
    } else {
        parts << dynamic_cast<const KaPolygon*>(geometry);
    }
    QList<QList<QPolygonF>> out;
    for (const KaPolygon* polygon : parts) {
        QList<QPolygonF> rings;
        for (int r = -1; r < polygon->numInteriorRing(); ++r) {
            const KaLineString* ring = r < 0 ? polygon->exteriorRing() : polygon->interiorRing(r);
            QPolygonF pixels;
            for (int i = 0; i < ring->numPoints(); ++i) {
                KaPointXY p(ring->xAt(i), ring->yAt(i));
                if (transform)
                    p = transform->transform(p);
                pixels << mapToPixel.locationToScreen(p);
            }
            rings << pixels;
        }
        out << rings;
    }
    return out;
}

// The shapes as a bare QPainter loop draws them with the default fill.
QImage bareDrawing(const QList<QList<QList<QPolygonF>>>& shapes, const QSize& size, const QColor& background)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(QColor(31, 120, 180), 1);
    pen.setJoinStyle(Qt::BevelJoin);
    pen.setCapStyle(Qt::SquareCap);
    painter.setPen(pen);
    painter.setBrush(QColor(166, 206, 227));
    for (const auto& shape : shapes) {
        for (const QList<QPolygonF>& rings : shape) {
            if (rings.size() == 1) {
                painter.drawPolygon(rings.first(), Qt::OddEvenFill);
                continue;
            }
            QPainterPath path;
            path.setFillRule(Qt::OddEvenFill);
            for (const QPolygonF& ring : rings) {
                path.addPolygon(ring);
                path.closeSubpath();
            }
            painter.drawPath(path);
        }
    }
    painter.end();
    return image;
}

// Points or polygons, by the shapes' first word.
KaWkbTypes::GeometryType geometryTypeOf(const QStringList& wkts)
{
    return wkts.value(0).startsWith(QLatin1String("POINT")) ? KaWkbTypes::PointGeometry : KaWkbTypes::PolygonGeometry;
}

// The shapefile or GeoPackage writeWithOgr2ogr() writes into folder.
QString ogrFile(const QString& source, const QString& folder)
{
    return QDir(folder).filePath(source == QLatin1String("GPKG") ? QStringLiteral("shapes.gpkg")
                                                                 : QStringLiteral("shapes.shp"));
}

// Writes the shapes with GDAL's own tool into shapes.shp or shapes.gpkg of
// folder, in degrees or in metres of Web Mercator.
bool writeWithOgr2ogr(const QString& driver, const QString& folder, const QStringList& wkts, bool degrees)
{
    return KaTest::writeWithOgr2ogr(ogrFile(driver, folder), wkts,
                                    {QStringLiteral("-overwrite"), QStringLiteral("-f"), driver,
                                     QStringLiteral("-a_srs"),
                                     degrees ? QStringLiteral("EPSG:4326") : QStringLiteral("EPSG:3857")});
}

// A layer on the file writeLayer() wrote into folder, drawn with the
// default symbol of its type.
std::unique_ptr<KaVectorLayer> openLayer(const QString& source, const QString& folder, KaWkbTypes::GeometryType type)
{
    KaTest::DrawnLayer drawn;
    drawn.layerFile = source == QLatin1String("native");
    drawn.path =
        drawn.layerFile ? QDir(folder).filePath(QStringLiteral("polygons/ka_layer.db")) : ogrFile(source, folder);
    drawn.name = drawn.layerFile ? QStringLiteral("polygons") : QStringLiteral("shapes");
    drawn.kind = type;
    return KaTest::openDrawnLayer(drawn);
}

// A layer of the shapes (points or polygons) from source: memory, a layer
// file (always in degrees, parts as features of their own), or a shapefile
// or GeoPackage written by ogr2ogr; null when it cannot be written.
std::unique_ptr<KaVectorLayer> writeLayer(const QString& source, const QString& folder, const QStringList& wkts,
                                          bool degrees = false)
{
    const KaWkbTypes::GeometryType type = geometryTypeOf(wkts);
    const bool isPoint = type == KaWkbTypes::PointGeometry;
    if (source == QLatin1String("memory")) {
        std::unique_ptr<KaVectorLayer> layer =
            memoryLayer(isPoint ? QStringLiteral("Point") : QStringLiteral("MultiPolygon"),
                        degrees ? QStringLiteral("EPSG:4326") : QStringLiteral("EPSG:3857"));
        QList<KaGeometry*> geometries;
        for (const QString& wkt : wkts)
            geometries << KaGeometryFactory::fromWKT(wkt);
        addGeometries(layer.get(), geometries);
        layer->setRenderer(new KaSingleSymbolRenderer(KaSymbol::defaultSymbol(type)));
        return layer;
    }
    if (source == QLatin1String("native")) {
        const QDir dir(folder);
        if (!dir.mkpath(QStringLiteral("polygons")))
            return nullptr;
        KaLayerSpatialiteDB store(dir.filePath(QStringLiteral("polygons/ka_layer.db")));
        KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES properties;
        properties.name = QStringLiteral("polygons");
        const KaMapCore::E_KA_LAYERS_TYPE layerType =
            isPoint ? KaMapCore::E_KA_LAYERS_POINT : KaMapCore::E_KA_LAYERS_POLYGON;
        properties.layerType = layerType;
        properties.fields = KaCoreModule::defaultSystemFeatureDefn(layerType);
        if (!store.isValid() || !store.InitKaLayerDbOnCreate(properties))
            return nullptr;
        QList<KaFeature> features;
        for (const QString& wkt : wkts) {
            // A polygon layer file keeps single polygons: parts each as a
            // feature of its own.
            std::unique_ptr<KaGeometry> shape(KaGeometryFactory::fromWKT(degrees ? wkt : KaTest::wktInDegrees(wkt)));
            if (!shape)
                return nullptr;
            const KaGeometryCollection* parts = KaGeometryCollection::cast(shape.get());
            for (int i = 0; i < (parts ? parts->numGeometries() : 1); ++i) {
                KaFeature f(store.featureDefn());
                f.setGeometryDirectly((parts ? parts->geometryN(i) : shape.get())->clone());
                features << f;
            }
        }
        if (!store.addFeatures(features))
            return nullptr;
    } else if (!writeWithOgr2ogr(source, folder, wkts, degrees)) {
        return nullptr;
    } else {
        // What the map reads of a file written within the last two seconds
        // serves that draw only; these tests look at what it keeps.
        QThread::msleep(2100);
    }
    return openLayer(source, folder, type);
}
}

class tst_layerstore_polygon_pixels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KaTest::resetProgramDir();
        KaCore::initialize();
        KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
    }

    void polygonsLookAsBareQPainterDrawsThem_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("memory") << QStringLiteral("memory");
        QTest::newRow("shapefile") << QStringLiteral("ESRI Shapefile");
        QTest::newRow("GeoPackage") << QStringLiteral("GPKG");
        QTest::newRow("layer file in degrees") << QStringLiteral("native");
    }

    void polygonsLookAsBareQPainterDrawsThem()
    {
        QFETCH(QString, source);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        std::unique_ptr<KaVectorLayer> layer = writeLayer(source, dir.path(), shapes());
        QVERIFY(layer && layer->isValid());
        auto view = makeView();
        QVERIFY(view);
        view->setLayers({layer.get()});
        // The second draw, moved by a few pixels, draws what the first
        // kept.
        for (const KaRectangle& extent : {KaRectangle(0, 0, 400, 300), KaRectangle(7, -4, 407, 296)}) {
            view->setExtent(extent);
            QVERIFY(renderNow(*view));
            const QImage drawn = view->renderedImage();
            QVERIFY(KaKeptShapesSlot::keptBytes() > 0);

            std::unique_ptr<KaCoordinateTransformation> transform;
            if (source == QLatin1String("native")) {
                transform.reset(
                    KaCoordinateTransformation::create(layer->spatialReference(), view->spatialReference()));
                QVERIFY(transform);
            }
            QList<QList<QList<QPolygonF>>> expected;
            KaFeature feature;
            for (KaFeatureIterator it = layer->features(KaFeatureRequest()); it.next(feature);)
                expected << pixelRings(feature.geometry(), transform.get(), view->mapToPixel());
            QCOMPARE(expected.size(), source == QLatin1String("native") ? shapes().size() + 1 : shapes().size());
            // The top left corner shows the background only.
            const QImage bare = bareDrawing(expected, drawn.size(), drawn.pixelColor(0, 0));
            const int differing = KaTest::differingPixels(drawn, bare);
            if (differing != 0) {
                drawn.save(dir.filePath(QStringLiteral("drawn.png")));
                bare.save(dir.filePath(QStringLiteral("bare.png")));
            }
            QCOMPARE(differing, 0);
            // Not blank: the fill and the outline are there.
            QVERIFY(near(pixelAt(drawn, view->mapToPixel().locationToScreen(KaPointXY(90, 200))), QColor(166, 206, 227),
                         2));
        }
    }

    // A map keeps a file's polygons and points between draws as it brought
    // them into its own system, until anything changes: a write through the
    // layer, a write by another program, an edit still in the layer's buffer,
    // another system for the map. Every redraw after a change, or after
    // another selection, looks as a fresh map of the file looks.
    void redrawsFollowEveryChange_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("wkts");
        const QStringList polygons = shapes();
        QTest::newRow("memory, removed through the layer")
            << QStringLiteral("memory") << QStringLiteral("layer") << polygons;
        QTest::newRow("layer file, removed through the layer")
            << QStringLiteral("native") << QStringLiteral("layer") << polygons;
        QTest::newRow("layer file, removed by sqlite3")
            << QStringLiteral("native") << QStringLiteral("outside") << polygons;
        QTest::newRow("layer file, removed in the edit buffer")
            << QStringLiteral("native") << QStringLiteral("buffer") << polygons;
        QTest::newRow("layer file, map in degrees")
            << QStringLiteral("native") << QStringLiteral("map system") << polygons;
        QTest::newRow("layer file, another system for the layer")
            << QStringLiteral("native") << QStringLiteral("layer system") << polygons;
        QTest::newRow("layer file, selected") << QStringLiteral("native") << QStringLiteral("selection") << polygons;
        QTest::newRow("shapefile, removed through the layer")
            << QStringLiteral("ESRI Shapefile") << QStringLiteral("layer") << polygons;
        QTest::newRow("shapefile, written again by ogr2ogr")
            << QStringLiteral("ESRI Shapefile") << QStringLiteral("outside") << polygons;
        QTest::newRow("GeoPackage, removed through the layer")
            << QStringLiteral("GPKG") << QStringLiteral("layer") << polygons;
        QTest::newRow("GeoPackage, removed by sqlite3")
            << QStringLiteral("GPKG") << QStringLiteral("outside") << polygons;
        const QStringList markers = points();
        QTest::newRow("points, memory, removed through the layer")
            << QStringLiteral("memory") << QStringLiteral("layer") << markers;
        QTest::newRow("points, layer file, removed by sqlite3")
            << QStringLiteral("native") << QStringLiteral("outside") << markers;
        QTest::newRow("points, layer file, removed in the edit buffer")
            << QStringLiteral("native") << QStringLiteral("buffer") << markers;
        QTest::newRow("points, layer file, map in degrees")
            << QStringLiteral("native") << QStringLiteral("map system") << markers;
        QTest::newRow("points, shapefile, written again by ogr2ogr")
            << QStringLiteral("ESRI Shapefile") << QStringLiteral("outside") << markers;
        QTest::newRow("points, shapefile, selected")
            << QStringLiteral("ESRI Shapefile") << QStringLiteral("selection") << markers;
        QTest::newRow("points, GeoPackage, removed through the layer")
            << QStringLiteral("GPKG") << QStringLiteral("layer") << markers;
        QTest::newRow("points, GeoPackage, removed by sqlite3")
            << QStringLiteral("GPKG") << QStringLiteral("outside") << markers;
        QTest::newRow("points, GeoPackage, another system for the layer")
            << QStringLiteral("GPKG") << QStringLiteral("layer system") << markers;
        QTest::newRow("points, GeoPackage, selected")
            << QStringLiteral("GPKG") << QStringLiteral("selection") << markers;
    }

    void redrawsFollowEveryChange()
    {
        QFETCH(QString, source);
        QFETCH(QString, change);
        QFETCH(QStringList, wkts);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // In degrees, so that every draw brings the vertices into the map's
        // system.
        QStringList degrees;
        for (const QString& wkt : wkts)
            degrees << KaTest::wktInDegrees(wkt);
        std::unique_ptr<KaVectorLayer> layer = writeLayer(source, dir.path(), degrees, true);
        QVERIFY(layer && layer->isValid());
        auto view = makeView();
        QVERIFY(view);
        view->setLayers({layer.get()});
        const KaRectangle home(0, 0, 400, 300);
        QVERIFY(renderNow(*view));
        const QImage before = view->renderedImage();
        view->setExtent(KaRectangle(5, 5, 405, 305));
        QVERIFY(renderNow(*view));
        QVERIFY(KaKeptShapesSlot::keptBytes() > 0);

        // The second shape (the polygon with two holes) goes or is
        // selected.
        qint64 second = -1;
        KaFeature feature;
        KaFeatureIterator it = layer->features(KaFeatureRequest());
        for (int i = 0; i < 2 && it.next(feature); ++i)
            second = feature.FID();
        it.close();
        QVERIFY(second >= 0);
        auto removeInBuffer = [&](KaVectorLayer* target) {
            return target->startEditing() && target->deleteFeature(second);
        };
        if (change == QLatin1String("layer")) {
            QVERIFY(removeInBuffer(layer.get()));
            QVERIFY(layer->commitChanges());
        } else if (change == QLatin1String("buffer")) {
            QVERIFY(removeInBuffer(layer.get()));
        } else if (change == QLatin1String("selection")) {
            layer->selectByIDs({second});
        } else if (change == QLatin1String("map system")) {
            std::unique_ptr<KaSpatialReference> srs(KaSpatialReference::fromEPSG(4326));
            view->setSpatialReference(srs.get());
        } else if (change == QLatin1String("layer system")) {
            // The degrees read as metres of World Mercator: every shape at
            // the origin.
            std::unique_ptr<KaSpatialReference> srs(KaSpatialReference::fromEPSG(3395));
            layer->setSpatialReference(srs.get());
        } else if (source == QLatin1String("native")) {
            KaTest::runTool(QStringLiteral("sqlite3"),
                            {dir.filePath(QStringLiteral("polygons/ka_layer.db")),
                             QStringLiteral("UPDATE feature SET deleted = 1 WHERE fid = %1;").arg(second)});
        } else if (source == QLatin1String("GPKG")) {
            KaTest::runTool(QStringLiteral("sqlite3"),
                            {dir.filePath(QStringLiteral("shapes.gpkg")),
                             QStringLiteral("DELETE FROM shapes WHERE fid = %1;").arg(second)});
        } else {
            QStringList rest = degrees;
            rest.removeAt(1);
            QVERIFY(writeWithOgr2ogr(source, dir.path(), rest, true));
        }
        const KaRectangle shown = change == QLatin1String("map system") ? KaRectangle(0, 0, 0.004, 0.003) : home;
        view->setExtent(shown);
        QVERIFY(renderNow(*view));
        const QImage after = view->renderedImage();

        // A fresh layer of the same file (memory: of the same shapes, with
        // the same write), with the same edit in its buffer.
        const bool memory = source == QLatin1String("memory");
        std::unique_ptr<KaVectorLayer> fresh = memory ? writeLayer(source, dir.path(), degrees, true)
                                                      : openLayer(source, dir.path(), geometryTypeOf(wkts));
        QVERIFY(fresh && fresh->isValid());
        if (memory && change == QLatin1String("layer")) {
            QVERIFY(removeInBuffer(fresh.get()));
            QVERIFY(fresh->commitChanges());
        }
        if (change == QLatin1String("buffer"))
            QVERIFY(removeInBuffer(fresh.get()));
        if (change == QLatin1String("selection"))
            fresh->selectByIDs({second});
        if (change == QLatin1String("layer system"))
            fresh->setSpatialReference(layer->spatialReference());
        auto freshView = makeView();
        QVERIFY(freshView);
        if (change == QLatin1String("map system")) {
            std::unique_ptr<KaSpatialReference> srs(KaSpatialReference::fromEPSG(4326));
            freshView->setSpatialReference(srs.get());
        }
        freshView->setLayers({fresh.get()});
        freshView->setExtent(shown);
        QVERIFY(renderNow(*freshView));
        const QImage expected = freshView->renderedImage();
        // A marker is a few dozen pixels.
        QVERIFY(KaTest::differingPixels(after, before)
                > (geometryTypeOf(wkts) == KaWkbTypes::PointGeometry ? 20 : 1000));
        const int differing = KaTest::differingPixels(after, expected);
        if (differing != 0) {
            after.save(dir.filePath(QStringLiteral("after.png")));
            expected.save(dir.filePath(QStringLiteral("expected.png")));
        }
        QCOMPARE(differing, 0);
    }
};

QTEST_MAIN(tst_layerstore_polygon_pixels)
#include "tst_layerstore_polygon_pixels.moc"
