// A view whose edge lies a fraction of a pixel inside or outside the
// layer's edge draws what a larger view draws there, pixel for pixel: a
// marker moved off its point, a wide outline, a wide line and a labelled
// point whose geometry lies just outside the view but whose symbol reaches
// into it are drawn, from memory, a shapefile, a GeoPackage, a layer file
// (one symbol for the layer, or one stored per feature) and KML, read
// afresh or redrawn from what the map kept, and a pan by a tenth of a
// pixel neither cuts nor shows half of them.

#include "KaDrawingFixtures.h"
#include "KaDrawnLayer.h"
#include "KaRenderTestLayers.h"

#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaFeatureIterator.h"
#include "KaFeatureRequest.h"
#include "KaFillSymbol.h"
#include "KaGeometryFactory.h"
#include "KaKMLDataMetadata.h"
#include "KaKMLVectorLayer.h"
#include "KaKeptShapes.h"
#include "KaLayerDataMetadata.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"
#include "KaLayerVectorLayer.h"
#include "KaLineSymbol.h"
#include "KaMapCore.h"
#include "KaMarkerSymbol.h"
#include "KaProviderRegister.h"
#include "KaSimpleFillSymbolLayer.h"
#include "KaSimpleLineSymbolLayer.h"
#include "KaSimpleMarkerSymbolLayer.h"
#include "KaSingleSymbolContent.h"
#include "KaSingleSymbolRenderer.h"
#include "KaTestSupport.h"
#include "KaVectorLayerSimpleLabeling.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QRegularExpressionMatch>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>
#include <QtMath>

#include <cmath>

using namespace katest;

namespace
{
// A mixed layer's feature drawn, its label not.
const int kShownFlags = 0x40000001;

// In map units of EPSG:3857, one to a pixel of the views: the feature at
// the layer's left edge (x = 0 is its leftmost coordinate), then two far
// away that make the views show a small part of the layer.
QStringList shapesOf(const QString& kind)
{
    if (kind == QLatin1String("line"))
        return {QStringLiteral("LINESTRING(0 50,0 250)"), QStringLiteral("LINESTRING(3000 -2000,3010 -2000)"),
                QStringLiteral("LINESTRING(3000 2300,3010 2300)")};
    if (kind == QLatin1String("polygon"))
        return {QStringLiteral("POLYGON((0 100,3 100,3 200,0 200,0 100))"),
                QStringLiteral("POLYGON((3000 -2000,3010 -2000,3010 -1990,3000 -2000))"),
                QStringLiteral("POLYGON((3000 2300,3010 2300,3010 2310,3000 2300))")};
    return {QStringLiteral("POINT(0 150)"), QStringLiteral("POINT(3000 -2000)"), QStringLiteral("POINT(3000 2300)")};
}

KaWkbTypes::GeometryType geometryTypeOf(const QString& kind)
{
    if (kind == QLatin1String("line"))
        return KaWkbTypes::LineGeometry;
    return kind == QLatin1String("polygon") ? KaWkbTypes::PolygonGeometry : KaWkbTypes::PointGeometry;
}

// A layer file of the shapes, in degrees as such files keep them: a mixed
// layer, or a layer of the shapes' type.
bool writeLayerFile(const QString& path, const QStringList& wkts, KaWkbTypes::GeometryType type, bool mixed)
{
    KaLayerSpatialiteDB store(path);
    KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES properties;
    properties.name = QStringLiteral("edge");
    // The store numbers its kinds of layer as simple features do.
    KaMapCore::E_KA_LAYERS_TYPE layerType = KaMapCore::E_KA_LAYERS_POLYGON;
    int storedType = KaWkbTypes::Polygon;
    if (mixed) {
        layerType = KaMapCore::E_KA_LAYERS_MIXED;
        storedType = KaWkbTypes::GeometryCollection;
    } else if (type == KaWkbTypes::PointGeometry) {
        layerType = KaMapCore::E_KA_LAYERS_POINT;
        storedType = KaWkbTypes::Point;
    } else if (type == KaWkbTypes::LineGeometry) {
        layerType = KaMapCore::E_KA_LAYERS_LINE;
        storedType = KaWkbTypes::LineString;
    }
    properties.layerType = storedType;
    properties.fields = KaCoreModule::defaultSystemFeatureDefn(layerType);
    if (!store.isValid() || !store.InitKaLayerDbOnCreate(properties))
        return false;
    QList<KaFeature> features;
    for (const QString& wkt : wkts) {
        KaFeature f(store.featureDefn());
        f.setGeometryDirectly(KaGeometryFactory::fromWKT(KaTest::wktInDegrees(wkt)));
        features << f;
    }
    return store.addFeatures(features);
}

// A KML 2.2 file of the shapes in degrees, lines with a 10-pixel line
// style of their own.
std::unique_ptr<KaVectorLayer> writeKml(const QString& path, const QStringList& wkts)
{
    QByteArray body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>";
    for (const QString& wkt : wkts) {
        const QString head = wkt.section(QLatin1Char('('), 0, 0);
        QString coordinates;
        const QRegularExpression pair(QStringLiteral("(-?[0-9.]+) (-?[0-9.]+)"));
        for (auto it = pair.globalMatch(wkt); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const QPointF d = KaTest::degreesOfMercator(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()));
            coordinates += QStringLiteral("%1,%2 ").arg(d.x(), 0, 'g', 17).arg(d.y(), 0, 'g', 17);
        }
        body += "<Placemark>";
        if (head == QLatin1String("POINT"))
            body += "<Point><coordinates>" + coordinates.toUtf8() + "</coordinates></Point>";
        else if (head == QLatin1String("LINESTRING"))
            body += "<Style><LineStyle><color>ffa01e1e</color><width>10</width></LineStyle></Style>"
                    "<LineString><coordinates>"
                    + coordinates.toUtf8() + "</coordinates></LineString>";
        else
            body += "<Polygon><outerBoundaryIs><LinearRing><coordinates>" + coordinates.toUtf8()
                    + "</coordinates></LinearRing></outerBoundaryIs></Polygon>";
        body += "</Placemark>";
    }
    body += "</Document></kml>\n";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size())
        return nullptr;
    file.close();
    return std::make_unique<KaKMLVectorLayer>(path, QStringLiteral("kml"), QStringLiteral("KML"));
}

// The shapes of kind from source: memory, a shapefile or GeoPackage
// written by ogr2ogr, or a layer file of their type or a mixed one; null
// when they cannot be written.
std::unique_ptr<KaVectorLayer> writeLayer(const QString& source, const QDir& dir, const QString& kind)
{
    const QStringList wkts = shapesOf(kind);
    const KaWkbTypes::GeometryType type = geometryTypeOf(kind);
    if (source == QLatin1String("memory")) {
        std::unique_ptr<KaVectorLayer> layer =
            memoryLayer(type == KaWkbTypes::PointGeometry  ? QStringLiteral("Point")
                        : type == KaWkbTypes::LineGeometry ? QStringLiteral("LineString")
                                                           : QStringLiteral("Polygon"));
        QList<KaGeometry*> geometries;
        for (const QString& wkt : wkts)
            geometries << KaGeometryFactory::fromWKT(wkt);
        addGeometries(layer.get(), geometries);
        return layer;
    }
    if (source == QLatin1String("native") || source == QLatin1String("mixed")) {
        if (!dir.mkpath(QStringLiteral("edge")))
            return nullptr;
        const QString path = dir.filePath(QStringLiteral("edge/ka_layer.db"));
        if (!writeLayerFile(path, wkts, type, source == QLatin1String("mixed")))
            return nullptr;
        return std::make_unique<KaLayerVectorLayer>(path, QStringLiteral("edge"));
    }
    if (source == QLatin1String("KML"))
        return writeKml(dir.filePath(QStringLiteral("shapes.kml")), wkts);
    KaTest::DrawnLayer drawn;
    drawn.path =
        dir.filePath(source == QLatin1String("GPKG") ? QStringLiteral("shapes.gpkg") : QStringLiteral("shapes.shp"));
    drawn.name = QStringLiteral("shapes");
    drawn.kind = type;
    if (!KaTest::writeWithOgr2ogr(
            drawn.path, wkts, {QStringLiteral("-f"), source, QStringLiteral("-a_srs"), QStringLiteral("EPSG:3857")}))
        return nullptr;
    // What the map reads of a file written within the last two seconds
    // serves that draw only; the rows also look at kept draws.
    QThread::msleep(2100);
    return KaTest::openDrawnLayer(drawn);
}

// A 9-pixel circle whose left side sits on the point, moved 5 pixels
// right: it paints from about 5 to 14 pixels right of its point.
KaSymbol* offsetMarker()
{
    auto* layer =
        new KaSimpleMarkerSymbolLayer(KaSimpleMarkerSymbolLayerBase::Circle, 9, 0, KaMapping::DEFAULT_SCALE_METHOD,
                                      QColor(200, 30, 30), QColor(20, 20, 90));
    layer->setOffset(QPointF(5, 0));
    layer->setHorizontalAnchorPoint(KaMapping::AnchorLeft);
    return new KaMarkerSymbol({layer});
}

KaSymbol* plainMarker()
{
    return new KaMarkerSymbol(
        {new KaSimpleMarkerSymbolLayer(KaSimpleMarkerSymbolLayerBase::Circle, 9, 0, KaMapping::DEFAULT_SCALE_METHOD,
                                       QColor(200, 30, 30), QColor(20, 20, 90))});
}

// A mixed layer stores the symbol (taken) for each of its features, shown.
bool storeForEveryFeature(KaVectorLayer* layer, KaSymbol* symbol)
{
    const std::unique_ptr<KaSymbol> owned(symbol);
    auto* provider = qobject_cast<KaLayerDataProvider*>(layer->dataProvider());
    if (!provider)
        return false;
    QSet<qint64> ids;
    KaFeature feature;
    KaFeatureIterator it = layer->features(KaFeatureRequest());
    while (it.next(feature))
        ids.insert(feature.FID());
    it.close();
    const KaSingleSymbolContent content(symbol);
    if (ids.size() != 3 || provider->addSymbolStyle(&content, ids) < 0)
        return false;
    for (const qint64 id : ids) {
        if (!provider->setFeatureShowFlags(id, kShownFlags))
            return false;
    }
    return true;
}

// Sets the row's symbol (and label) on the layer, or stores it for every
// feature of a mixed layer.
bool styleLayer(KaVectorLayer* layer, const QString& symbol, bool mixed)
{
    KaSymbol* drawn = nullptr;
    if (symbol == QLatin1String("offset marker"))
        drawn = offsetMarker();
    else if (symbol == QLatin1String("marker"))
        drawn = plainMarker();
    else if (symbol == QLatin1String("12 px outline"))
        drawn = new KaFillSymbol(
            {new KaSimpleFillSymbolLayer(QColor(166, 206, 227), Qt::SolidPattern, QColor(30, 90, 30), 12)});
    else if (symbol == QLatin1String("wide line"))
        drawn = new KaLineSymbol({new KaSimpleLineSymbolLayer(QColor(30, 30, 160), 10)});
    if (symbol == QLatin1String("own"))
        return true; // a KML layer draws with its own symbols
    if (drawn && mixed)
        return storeForEveryFeature(layer, drawn);
    if (drawn) {
        layer->setRenderer(new KaSingleSymbolRenderer(drawn));
    } else {
        layer->setRenderer(new KaSingleSymbolRenderer(plainMarker()));
        KaLabelSettings settings;
        settings.setUseExpression(true);
        settings.setFieldNameOrExpr(QStringLiteral("'edge'"));
        settings.setPlacement(KaLabeling::OverPoint);
        settings.setQuadOffset(KaLabeling::QuadrantRight);
        settings.setDistance(2);
        settings.setDistanceUnit(KaUnitTypes::RenderPixels);
        settings.format().setSize(14);
        settings.format().setSizeUnit(KaUnitTypes::RenderPixels);
        settings.format().setColor(Qt::black);
        layer->setLabeling(new KaVectorLayerSimpleLabeling(settings));
        layer->setLabelsEnabled(true);
    }
    return true;
}

// Renders and waits until no render runs: a resize reaching the window
// late, or a refresh scheduled before, cancels the render under way and
// starts another. False when no picture of the view's size came.
bool renderAtSize(KaMapView& view)
{
    QSignalSpy finished(&view, &KaMapView::renderFinished);
    view.refresh();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30000) {
        if (!finished.wait(1000))
            continue;
        QTest::qWait(20);
        if (!view.isRendering())
            return view.renderedImage().size() == view.size();
    }
    return false;
}

// True when some pixel of the first columns differs from the top-right
// corner, which nothing covers.
bool hasInkAtLeftEdge(const QImage& image, int columns)
{
    const QRgb empty = image.pixel(image.width() - 1, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < columns; ++x) {
            if (image.pixel(x, y) != empty)
                return true;
        }
    }
    return false;
}
}

class tst_layerstore_edge_symbols : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KaTest::resetProgramDir();
        KaCore::initialize();
        KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
        KaProviderRegister::instance()->registerMetadata(new KaKMLDataMetadata);
    }

    void symbolsReachingInAreDrawnAsInALargerView_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("kind");
        // Where the views' left edge lies, in pixels right of the layer's
        // left edge (negative: left of it): each symbol still reaches in,
        // and neighbours a tenth of a pixel apart are a pan by that much.
        QTest::addColumn<QList<double>>("edges");
        const QList<QPair<QString, QString>> sources{{QStringLiteral("memory"), QStringLiteral("memory")},
                                                     {QStringLiteral("shapefile"), QStringLiteral("ESRI Shapefile")},
                                                     {QStringLiteral("GeoPackage"), QStringLiteral("GPKG")},
                                                     {QStringLiteral("layer file"), QStringLiteral("native")},
                                                     {QStringLiteral("mixed layer file"), QStringLiteral("mixed")}};
        for (const auto& source : sources) {
            const QString name = source.first;
            const QString key = source.second;
            // A stored style keeps a marker's size, not its offset.
            if (key == QLatin1String("mixed"))
                QTest::addRow("%s, 9 px marker", qPrintable(name))
                    << key << QStringLiteral("marker") << QStringLiteral("point")
                    << QList<double>{-0.3, 0.3, 0.4, 2.7, 4.1, 4.2};
            else
                QTest::addRow("%s, 9 px marker moved right", qPrintable(name))
                    << key << QStringLiteral("offset marker") << QStringLiteral("point")
                    << QList<double>{-0.3, 0.3, 0.4, 6.6, 13.2, 13.3};
            QTest::addRow("%s, 12 px outline", qPrintable(name))
                << key << QStringLiteral("12 px outline") << QStringLiteral("polygon")
                << QList<double>{-0.3, 0.2, 3.3, 3.4, 7.7, 8.2};
            QTest::addRow("%s, wide line", qPrintable(name))
                << key << QStringLiteral("wide line") << QStringLiteral("line")
                << QList<double>{-0.4, 0.3, 0.4, 2.6, 4.2, 4.3};
            // A mixed layer labels by stored labels of its own.
            if (key == QLatin1String("mixed"))
                continue;
            QTest::addRow("%s, labelled point", qPrintable(name))
                << key << QStringLiteral("labelled") << QStringLiteral("point")
                << QList<double>{-0.3, 0.3, 0.4, 2.7, 4.1, 4.2};
        }
        // A KML layer draws lines with the width of their placemark's style.
        QTest::newRow("KML, wide line") << QStringLiteral("KML") << QStringLiteral("own") << QStringLiteral("line")
                                        << QList<double>{-0.4, 0.3, 0.4, 2.6, 4.2, 4.3};
    }

    void symbolsReachingInAreDrawnAsInALargerView()
    {
        QFETCH(QString, source);
        QFETCH(QString, symbol);
        QFETCH(QString, kind);
        QFETCH(QList<double>, edges);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        std::unique_ptr<KaVectorLayer> layer = writeLayer(source, QDir(dir.path()), kind);
        QVERIFY(layer && layer->isValid());
        QVERIFY(styleLayer(layer.get(), symbol, source == QLatin1String("mixed")));

        auto partial = makeView();
        QVERIFY(partial);
        partial->setLayers({layer.get()});
        // The same map 200 pixels further left, the edge well inside it.
        auto larger = makeView();
        QVERIFY(larger);
        larger->resize(600, 300);
        larger->setLayers({layer.get()});

        // Read afresh first; then, once a view of the whole layer kept its
        // shapes, drawn from those.
        for (const bool kept : {false, true}) {
            if (kept) {
                partial->zoomToLayer(layer.get(), true);
                QVERIFY(renderAtSize(*partial));
                if (symbol != QLatin1String("labelled") && source != QLatin1String("mixed")
                    && source != QLatin1String("KML"))
                    QVERIFY(KaKeptShapesSlot::keptBytes() > 0);
            }
            for (const double edge : edges) {
                partial->setExtent(KaRectangle(edge, 0, edge + 400, 300));
                QVERIFY(renderAtSize(*partial));
                larger->setExtent(KaRectangle(edge - 200, 0, edge + 400, 300));
                QVERIFY(renderAtSize(*larger));
                const QImage expected = larger->renderedImage().copy(200, 0, 400, 300);
                QVERIFY2(hasInkAtLeftEdge(expected, 16), qPrintable(QStringLiteral("edge %1").arg(edge)));
                QVERIFY2(KaTest::differingPixels(partial->renderedImage(), expected) == 0,
                         qPrintable(QStringLiteral("edge %1, %2").arg(edge).arg(kept ? "kept" : "fresh")));
            }
        }
    }
};

QTEST_MAIN(tst_layerstore_edge_symbols)
#include "tst_layerstore_edge_symbols.moc"
