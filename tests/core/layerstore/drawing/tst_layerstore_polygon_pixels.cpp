// Polygons drawn by the map from memory, a shapefile, a GeoPackage and a
// layer file in degrees give the very pixels a bare QPainter gives for the
// same rings (the default fill symbol: drawPolygon, a path where a ring has
// holes), holes, several parts and rings cut by the view's edge included.

#include "KaRenderTestLayers.h"

#include "KaCoordinateTransformation.h"
#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaFeatureIterator.h"
#include "KaFeatureRequest.h"
#include "KaGeometryCollection.h"
#include "KaGeometryFactory.h"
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
#include <QTemporaryDir>
#include <QtTest>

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
        circle += QStringLiteral("%1 %2,").arg(90 + 55.3 * std::cos(a), 0, 'f', 4).arg(200 + 47.1 * std::sin(a), 0, 'f', 4);
    }
    circle.chop(1);
    circle += QStringLiteral("))");
    return {circle,
            QStringLiteral("POLYGON((170.5 20.2,330.7 35.1,300.2 140.9,160.1 120.4,170.5 20.2),"
                           "(190 40,230 45,220 80,190 40),(250 60,290 70,270 110,250 60))"),
            QStringLiteral("MULTIPOLYGON(((20 20,80 25,50 90,20 20)),((100 30,140 30,140 70,100 70,100 30)))"),
            QStringLiteral("POLYGON((330.25 180.75,460 200,450 290,340 280,330.25 180.75))")};
}

// Degrees of a point given in metres of Web Mercator.
QPointF degreesOf(double x, double y)
{
    const double r = 6378137.0;
    return QPointF(x / r * 180 / M_PI, (2 * std::atan(std::exp(y / r)) - M_PI / 2) * 180 / M_PI);
}

// The shape with every vertex in degrees: a layer file keeps them so.
QString inDegrees(const QString& wkt)
{
    QString out = wkt.section(QLatin1Char('('), 0, 0);
    QString text = wkt.mid(out.size());
    QRegularExpression pair(QStringLiteral("(-?[0-9.]+) (-?[0-9.]+)"));
    QString result;
    int at = 0;
    for (auto it = pair.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        result += text.mid(at, m.capturedStart() - at);
        const QPointF d = degreesOf(m.captured(1).toDouble(), m.captured(2).toDouble());
        result += QStringLiteral("%1 %2").arg(d.x(), 0, 'g', 17).arg(d.y(), 0, 'g', 17);
        at = m.capturedEnd();
    }
    return out + result + text.mid(at);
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

int differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            differing += p[col] != q[col] ? 1 : 0;
    }
    return differing;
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
        std::unique_ptr<KaVectorLayer> layer;
        if (source == QLatin1String("memory")) {
            layer = memoryLayer(QStringLiteral("MultiPolygon"));
            QList<KaGeometry*> geometries;
            for (const QString& wkt : shapes())
                geometries << KaGeometryFactory::fromWKT(wkt);
            addGeometries(layer.get(), geometries);
        } else if (source == QLatin1String("native")) {
            const QString path = dir.filePath(QStringLiteral("polygons/ka_layer.db"));
            QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("polygons"))));
            {
                KaLayerSpatialiteDB store(path);
                KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES properties;
                properties.name = QStringLiteral("polygons");
                properties.layerType = KaMapCore::E_KA_LAYERS_POLYGON;
                properties.fields = KaCoreModule::defaultSystemFeatureDefn(KaMapCore::E_KA_LAYERS_POLYGON);
                QVERIFY(store.isValid() && store.InitKaLayerDbOnCreate(properties));
                QList<KaFeature> features;
                for (const QString& wkt : shapes()) {
                    // A polygon layer file keeps single polygons: parts
                    // each as a feature of its own.
                    std::unique_ptr<KaGeometry> shape(KaGeometryFactory::fromWKT(inDegrees(wkt)));
                    QVERIFY(shape);
                    const KaGeometryCollection* parts = KaGeometryCollection::cast(shape.get());
                    for (int i = 0; i < (parts ? parts->numGeometries() : 1); ++i) {
                        KaFeature f(store.featureDefn());
                        f.setGeometryDirectly((parts ? parts->geometryN(i) : shape.get())->clone());
                        features << f;
                    }
                }
                QVERIFY(store.addFeatures(features));
            }
            layer = std::make_unique<KaLayerVectorLayer>(path, QStringLiteral("polygons"));
        } else {
            // Written by GDAL's own tool from the same texts.
            QFile csv(dir.filePath(QStringLiteral("shapes.csv")));
            QVERIFY(csv.open(QIODevice::WriteOnly));
            csv.write("WKT,id\n");
            for (int i = 0; i < shapes().size(); ++i)
                csv.write(QStringLiteral("\"%1\",%2\n").arg(shapes().at(i)).arg(i).toUtf8());
            csv.close();
            const QString out =
                dir.filePath(source == QLatin1String("GPKG") ? QStringLiteral("shapes.gpkg") : QStringLiteral("shapes.shp"));
            QProcess ogr2ogr;
            ogr2ogr.setProcessChannelMode(QProcess::MergedChannels);
            ogr2ogr.start(QStringLiteral("ogr2ogr"), {QStringLiteral("-f"), source, QStringLiteral("-a_srs"),
                                                      QStringLiteral("EPSG:3857"), out, csv.fileName()});
            QVERIFY(ogr2ogr.waitForFinished(60000));
            QVERIFY2(ogr2ogr.exitCode() == 0, ogr2ogr.readAll().constData());
            layer = std::make_unique<KaVectorLayer>(out, QStringLiteral("shapes"), QStringLiteral("OGR"));
        }
        QVERIFY(layer->isValid());
        layer->setRenderer(new KaSingleSymbolRenderer(KaSymbol::defaultSymbol(KaWkbTypes::PolygonGeometry)));

        auto view = makeView();
        QVERIFY(view);
        view->setLayers({layer.get()});
        QVERIFY(renderNow(*view));
        const QImage drawn = view->renderedImage();

        std::unique_ptr<KaCoordinateTransformation> transform;
        if (source == QLatin1String("native")) {
            transform.reset(KaCoordinateTransformation::create(layer->spatialReference(), view->spatialReference()));
            QVERIFY(transform);
        }
        QList<QList<QList<QPolygonF>>> expected;
        KaFeature feature;
        for (KaFeatureIterator it = layer->features(KaFeatureRequest()); it.next(feature);)
            expected << pixelRings(feature.geometry(), transform.get(), view->mapToPixel());
        QCOMPARE(expected.size(), source == QLatin1String("native") ? shapes().size() + 1 : shapes().size());
        // The top left corner shows the background only.
        const QImage bare = bareDrawing(expected, drawn.size(), drawn.pixelColor(0, 0));
        const int differing = differingPixels(drawn, bare);
        if (differing != 0) {
            drawn.save(dir.filePath(QStringLiteral("drawn.png")));
            bare.save(dir.filePath(QStringLiteral("bare.png")));
        }
        QCOMPARE(differing, 0);
        // Not blank: the fill and the outline are there.
        QVERIFY(near(pixelAt(drawn, view->mapToPixel().locationToScreen(KaPointXY(90, 200))), QColor(166, 206, 227), 2));
    }
};

QTEST_MAIN(tst_layerstore_polygon_pixels)
#include "tst_layerstore_polygon_pixels.moc"
