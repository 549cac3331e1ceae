#include "KaCore.h"
#include "KaFeature.h"
#include "KaFillSymbol.h"
#include "KaGeometry.h"
#include "KaGeometryCollection.h"
#include "KaGeometryFactory.h"
#include "KaHighlight.h"
#include "KaMapGraphicsView.h"
#include "KaMarkerSymbol.h"
#include "KaRasterMarkerSymbolLayer.h"
#include "KaRubberBand.h"
#include "KaSimpleFillSymbolLayer.h"
#include "KaSimpleMarkerSymbolLayer.h"
#include "KaSingleSymbolRenderer.h"
#include "KaSpatialReference.h"
#include "KaSvgMarkerSymbolLayer.h"
#include "KaVectorLayer.h"
#include "KaVertexMarker.h"

#include <QFile>
#include <QGraphicsScene>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
std::unique_ptr<KaMapGraphicsView> makeView(int width = 400, int height = 300)
{
    std::unique_ptr<KaMapGraphicsView> view(new KaMapGraphicsView);
    view->setFrameShape(QFrame::NoFrame);
    view->resize(width, height);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        return nullptr;
    view->setExtent(KaRectangle(0, 0, width, height));
    return view;
}

// The items alone, on a white background.
QImage renderItems(KaMapGraphicsView* view)
{
    QImage image(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    view->scene()->render(&painter, QRectF(image.rect()), QRectF(image.rect()));
    painter.end();
    return image;
}

std::unique_ptr<KaGeometry> geometryFromWkt(const QString& wkt)
{
    return std::unique_ptr<KaGeometry>(KaGeometryFactory::fromWKT(wkt));
}

QString normalised(const QString& wkt)
{
    auto geometry = geometryFromWkt(wkt);
    return geometry ? geometry->asWkt() : QStringLiteral("invalid: ") + wkt;
}

bool near(double a, double b, double tolerance)
{
    return std::fabs(a - b) <= tolerance;
}

bool isColor(QRgb pixel, const QColor& color, int tolerance = 3)
{
    return qAbs(qRed(pixel) - color.red()) <= tolerance && qAbs(qGreen(pixel) - color.green()) <= tolerance
           && qAbs(qBlue(pixel) - color.blue()) <= tolerance;
}

// Sees the renderer it is handed and the symbol it draws with.
class SpyHighlight : public KaHighlight
{
public:
    using KaHighlight::KaHighlight;
    KaFeatureRenderer* seenRenderer = nullptr;
    int symbolsSeen = 0;

protected:
    void beforeUpdateRenderer(KaFeatureRenderer* renderer) override
    {
        seenRenderer = renderer;
        KaHighlight::beforeUpdateRenderer(renderer);
    }
    void beforeUpdateSymbol(KaSymbol* symbol) override
    {
        ++symbolsSeen;
        KaHighlight::beforeUpdateSymbol(symbol);
    }
};
}

class TestMapViewItems : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { KaCore::initialize(); }

    void rubberBandGeometries_data()
    {
        QTest::addColumn<int>("kind");
        // geometry index, ring index, x, y per point
        QTest::addColumn<QList<QVector<double>>>("points");
        QTest::addColumn<QString>("expected");
        QTest::newRow("points") << int(KaWkbTypes::PointGeometry)
                                << QList<QVector<double>>{{0, 0, 1, 2}, {0, 0, 3, 4}, {1, 0, 5, 6}}
                                << "MULTIPOINT ((1 2),(3 4),(5 6))";
        QTest::newRow("one line") << int(KaWkbTypes::LineGeometry)
                                  << QList<QVector<double>>{{0, 0, 0, 0}, {0, 0, 10, 0}, {0, 0, 10, 10}}
                                  << "LINESTRING (0 0,10 0,10 10)";
        QTest::newRow("two lines") << int(KaWkbTypes::LineGeometry)
                                   << QList<QVector<double>>{{0, 0, 0, 0}, {0, 0, 1, 1}, {1, 0, 5, 5}, {1, 0, 6, 5}}
                                   << "MULTILINESTRING ((0 0,1 1),(5 5,6 5))";
        QTest::newRow("polygon closed") << int(KaWkbTypes::PolygonGeometry)
                                        << QList<QVector<double>>{{0, 0, 0, 0}, {0, 0, 10, 0}, {0, 0, 10, 10}}
                                        << "MULTIPOLYGON (((0 0,10 0,10 10,0 0)))";
        QTest::newRow("polygon with a hole")
            << int(KaWkbTypes::PolygonGeometry)
            << QList<QVector<double>>{{0, 0, 0, 0}, {0, 0, 10, 0}, {0, 0, 10, 10}, {0, 0, 0, 10},
                                      {0, 1, 2, 2}, {0, 1, 4, 2},  {0, 1, 4, 4}}
            << "MULTIPOLYGON (((0 0,10 0,10 10,0 10,0 0),(2 2,4 2,4 4,2 2)))";
    }
    void rubberBandGeometries()
    {
        QFETCH(int, kind);
        QFETCH(QList<QVector<double>>, points);
        QFETCH(QString, expected);
        auto view = makeView();
        QVERIFY(view);
        std::unique_ptr<KaSpatialReference> srs(KaSpatialReference::fromEPSG(3857));
        view->setSpatialReference(srs.get());
        KaRubberBand band(view.get(), KaWkbTypes::GeometryType(kind));
        for (const QVector<double>& p : points)
            band.addPoint(KaPointXY(p[2], p[3]), true, int(p[0]), int(p[1]));
        QCOMPARE(band.numOfVertices(), points.size());
        std::unique_ptr<KaGeometry> geometry(band.asGeometry());
        QVERIFY(geometry);
        QCOMPARE(geometry->asWkt(), normalised(expected));
        QVERIFY(geometry->spatialReference() && geometry->spatialReference()->isSame(srs.get()));
        if (kind == KaWkbTypes::PolygonGeometry) {
            auto* multi = KaGeometryCollection::cast(geometry.get());
            QVERIFY(multi && multi->geometryN(0));
            QCOMPARE(multi->geometryN(0)->geometryType(), KaWkbTypes::PolygonGeometry);
        }
        band.reset(KaWkbTypes::LineGeometry);
        QCOMPARE(band.numOfVertices(), 0);
        QVERIFY(!std::unique_ptr<KaGeometry>(band.asGeometry()));
    }

    void rubberBandIgnoresIndexesOutOfRange_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("geometryIndex");
        QTest::addColumn<int>("ringIndex");
        for (const char* op : {"move", "remove", "removeLast", "moveLast", "pointAt"}) {
            QTest::addRow("%s index -1", op) << op << -1 << 0 << 0;
            QTest::addRow("%s index 3", op) << op << 3 << 0 << 0;
            QTest::addRow("%s geometry -1", op) << op << 0 << -1 << 0;
            QTest::addRow("%s geometry 1", op) << op << 0 << 1 << 0;
            QTest::addRow("%s ring -1", op) << op << 0 << 0 << -1;
            QTest::addRow("%s ring 1", op) << op << 0 << 0 << 1;
        }
        QTest::newRow("add geometry -1") << "add" << 0 << -1 << 0;
        QTest::newRow("add ring -1") << "add" << 0 << 0 << -1;
    }
    void rubberBandIgnoresIndexesOutOfRange()
    {
        QFETCH(QString, operation);
        QFETCH(int, index);
        QFETCH(int, geometryIndex);
        QFETCH(int, ringIndex);
        auto view = makeView();
        QVERIFY(view);
        KaRubberBand band(view.get(), KaWkbTypes::LineGeometry);
        const QVector<KaPointXY> points{KaPointXY(1, 1), KaPointXY(2, 2), KaPointXY(3, 3)};
        for (const KaPointXY& p : points)
            band.addPoint(p);
        const bool lastOps = operation == "removeLast" || operation == "moveLast";
        // The *Last operations have no point index: only their other indexes can be out of range.
        if (lastOps && geometryIndex == 0 && ringIndex == 0)
            return;
        if (operation == "move")
            band.movePoint(index, KaPointXY(9, 9), geometryIndex, ringIndex);
        else if (operation == "remove")
            band.removePoint(index, true, geometryIndex, ringIndex);
        else if (operation == "removeLast")
            band.removeLastPoint(geometryIndex, true, ringIndex);
        else if (operation == "moveLast")
            band.moveLastPoint(KaPointXY(9, 9), geometryIndex, ringIndex);
        else if (operation == "pointAt")
            QVERIFY(band.pointAt(geometryIndex, index, ringIndex).isEmpty());
        else if (operation == "add")
            band.addPoint(KaPointXY(9, 9), true, geometryIndex, ringIndex);
        QCOMPARE(band.numOfVertices(), 3);
        for (int i = 0; i < points.size(); ++i)
            QCOMPARE(band.pointAt(0, i), points[i]);
    }

    void rubberBandPointEdits()
    {
        auto view = makeView();
        QVERIFY(view);
        KaRubberBand band(view.get(), KaWkbTypes::LineGeometry);
        band.addPoint(KaPointXY(0, 0));
        band.addPoint(KaPointXY(1, 0), false);
        band.addPoint(KaPointXY(2, 0));
        band.movePoint(1, KaPointXY(1, 5));
        band.moveLastPoint(KaPointXY(3, 3));
        QCOMPARE(band.pointAt(0, 1), KaPointXY(1, 5));
        QCOMPARE(band.pointAt(0, 2), KaPointXY(3, 3));
        band.removePoint(0);
        QCOMPARE(band.geomVertexCount(0), 2);
        QCOMPARE(band.pointAt(0, 0), KaPointXY(1, 5));
        band.removeLastPoint();
        band.removeLastPoint();
        band.removeLastPoint();
        QCOMPARE(band.numOfVertices(), 0);
    }

    // The box of a band covers all its points, so a repaint of a part far
    // from its first point still draws it there.
    void rubberBandBoundsCoverEveryPoint()
    {
        auto view = makeView();
        QVERIFY(view);
        KaRubberBand band(view.get(), KaWkbTypes::PointGeometry);
        band.addPoint(KaPointXY(20, 20), false);
        band.addPoint(KaPointXY(380, 280));
        band.setVisible(true);
        QVERIFY(band.boundingRect().contains(QPointF(20, 280)));
        QVERIFY(band.boundingRect().contains(QPointF(380, 20)));
        const QImage corner = view->viewport()->grab(QRect(360, 0, 40, 40)).toImage();
        int red = 0;
        for (int y = 14; y < 27; ++y)
            for (int x = 14; x < 27; ++x)
                red += corner.pixelColor(x, y).red() > 200 && corner.pixelColor(x, y).green() < 100;
        QVERIFY(red > 0);
    }

    // A band of many points repaints from an image of itself: the image sits
    // where the band would be drawn, a small repaint takes its part of it,
    // and every change of points or look is seen at once.
    void manyPointBandsRepaintFromTheirImage()
    {
        auto view = makeView();
        QVERIFY(view);
        auto lineBand = [&](int count, double y) {
            auto band = std::make_unique<KaRubberBand>(view.get(), KaWkbTypes::LineGeometry);
            band->setStrokeWidth(3);
            // The ends reach 50 up and down, so later moves inside keep the bounds.
            for (int i = 0; i < count; ++i)
                band->addPoint(KaPointXY(20 + 360.0 * i / (count - 1), i == 0           ? y - 50
                                                                       : i == count - 1 ? y + 50
                                                                                        : y),
                               false);
            band->update();
            band->setVisible(true);
            return band;
        };
        auto row = [](const QImage& image, int y) {
            QVector<QRgb> pixels;
            for (int x = 40; x < 360; ++x)
                pixels.append(image.pixel(x, y));
            return pixels;
        };
        // Map y = 150 is pixel row 150; the few-point band is drawn directly.
        QImage direct, imaged;
        {
            auto few = lineBand(1000, 150);
            direct = view->viewport()->grab().toImage();
        }
        auto many = lineBand(5000, 150);
        imaged = view->viewport()->grab().toImage();
        for (int y = 146; y <= 154; ++y)
            QCOMPARE(row(imaged, y), row(direct, y));
        // A part of the view alone.
        QImage part(40, 40, QImage::Format_ARGB32_Premultiplied);
        part.fill(Qt::white);
        {
            QPainter painter(&part);
            view->scene()->render(&painter, QRectF(0, 0, 40, 40), QRectF(180, 130, 40, 40));
        }
        QVERIFY(isColor(part.pixel(20, 20), Qt::red));
        QVERIFY(isColor(part.pixel(20, 5), Qt::white));
        many->setColor(Qt::blue);
        QVERIFY(isColor(view->viewport()->grab().toImage().pixel(200, 150), Qt::blue));
        for (int i = 2400; i <= 2600; ++i)
            many->movePoint(i, KaPointXY(many->pointAt(0, i).x(), 120));
        const QImage moved = view->viewport()->grab().toImage();
        QVERIFY(isColor(moved.pixel(200, 150), Qt::white));
        QVERIFY(isColor(moved.pixel(200, 180), Qt::blue));
    }

    // Points of a band hidden while a vertex is dragged leave the picture a
    // band without them gives, neighbours overlapping their icons included,
    // whether the band draws directly or from its image; shown again, the
    // band looks as before.
    void hiddenPointsLookLeftOut_data()
    {
        QTest::addColumn<int>("columns"); // points 3 pixels apart, 60 rows
        QTest::newRow("few points, drawn directly") << 2;
        QTest::newRow("many points, drawn from an image") << 90;
    }
    void hiddenPointsLookLeftOut()
    {
        QFETCH(int, columns);
        auto view = makeView();
        QVERIFY(view);
        QVector<KaPointXY> points;
        for (int r = 0; r < 60; ++r) {
            for (int c = 0; c < columns; ++c)
                points << KaPointXY(30 + 3 * c + 0.25 * (r % 3), 60 + 3 * r);
        }
        auto bandOf = [&](const QVector<int>& without) {
            auto band = std::make_unique<KaRubberBand>(view.get(), KaWkbTypes::PointGeometry);
            band->setIcon(KaRubberBand::ICON_FULL_BOX);
            band->setIconSize(7);
            band->setColor(QColor(200, 0, 0));
            for (int i = 0; i < points.size(); ++i) {
                if (!without.contains(i))
                    band->addPoint(points.at(i), false);
            }
            band->update();
            band->setVisible(true);
            return band;
        };
        const QVector<int> hidden{columns * 30 + columns / 2, columns + 1};
        auto band = bandOf({});
        const QImage whole = view->viewport()->grab().toImage();
        band->setHiddenPoints(hidden);
        const QImage withHidden = view->viewport()->grab().toImage();
        QVERIFY(withHidden != whole);
        band->setVisible(false);
        QImage leftOut;
        {
            auto other = bandOf(hidden);
            leftOut = view->viewport()->grab().toImage();
        }
        QVERIFY(withHidden == leftOut);
        band->setVisible(true);
        band->setHiddenPoints({});
        QVERIFY(view->viewport()->grab().toImage() == whole);
    }

    // Icons on a plain pixel grid are stamped; they look as icons drawn one
    // by one do (here through a painter that is not a plain grid).
    void stampedIconsLookDrawn()
    {
        auto view = makeView();
        QVERIFY(view);
        KaRubberBand points(view.get(), KaWkbTypes::PointGeometry);
        points.setIcon(KaRubberBand::ICON_CIRCLE);
        points.setColor(Qt::red);
        points.setBrushStyle(Qt::NoBrush);
        points.setStrokeWidth(2);
        points.setIconSize(7);
        for (int i = 0; i < 12; ++i)
            points.addPoint(KaPointXY(30 + 31.3 * i, 40 + 17.77 * i), false);
        points.update();
        const QImage stamped = renderItems(view.get());
        QImage drawn(stamped.size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::white);
        {
            QPainter painter(&drawn);
            painter.setTransform(QTransform(1, 1e-9, 0, 1, 0, 0));
            view->scene()->render(&painter, QRectF(drawn.rect()), QRectF(drawn.rect()));
        }
        int worst = 0, inked = 0;
        for (int y = 0; y < stamped.height(); ++y) {
            for (int x = 0; x < stamped.width(); ++x) {
                const QRgb a = stamped.pixel(x, y), b = drawn.pixel(x, y);
                worst = qMax(worst, qAbs(qGreen(a) - qGreen(b)));
                inked += qGreen(a) < 128;
            }
        }
        QVERIFY(inked > 12 * 10);
        QVERIFY2(worst <= 64, qPrintable(QString::number(worst)));
    }

    void rubberBandFromLayerReferenceSystem()
    {
        auto view = makeView();
        QVERIFY(view);
        std::unique_ptr<KaSpatialReference> mercator(KaSpatialReference::fromEPSG(3857));
        view->setSpatialReference(mercator.get());
        KaVectorLayer layer(QStringLiteral("?geometry=LineString&srs=EPSG:4326"), QStringLiteral("lines"),
                            QStringLiteral("memory"), KaVectorLayer::LayerOptions(false));
        auto line = geometryFromWkt(QStringLiteral("LINESTRING (10 20, 30 40)"));
        // From the layer's system.
        KaRubberBand band(view.get(), KaWkbTypes::LineGeometry);
        band.setGeometry(line.get(), &layer);
        // cs2cs +init=epsg:4326 +to +init=epsg:3857
        QCOMPARE(band.numOfVertices(), 2);
        QVERIFY(near(band.pointAt(0, 0).x(), 1113194.9079327357, 1e-3));
        QVERIFY(near(band.pointAt(0, 0).y(), 2273030.926987689, 1e-3));
        QVERIFY(near(band.pointAt(0, 1).x(), 3339584.723798207, 1e-3));
        QVERIFY(near(band.pointAt(0, 1).y(), 4865942.279503176, 1e-3));
        // From the geometry's own tag when there is no layer.
        std::unique_ptr<KaSpatialReference> wgs84(KaSpatialReference::fromEPSG(4326));
        line->assignSpatialReference(wgs84.get());
        KaRubberBand tagged(view.get(), KaWkbTypes::LineGeometry);
        tagged.setGeometry(line.get(), nullptr);
        QVERIFY(near(tagged.pointAt(0, 1).y(), 4865942.279503176, 1e-3));
        // A polygon's closing vertex is not kept; asGeometry closes again.
        auto polygon = geometryFromWkt(QStringLiteral("POLYGON ((0 0, 10 0, 10 10, 0 0))"));
        KaRubberBand area(view.get(), KaWkbTypes::PolygonGeometry);
        area.setGeometry(polygon.get(), nullptr);
        QCOMPARE(area.numOfVertices(), 3);
        std::unique_ptr<KaGeometry> back(area.asGeometry());
        QCOMPARE(back->asWkt(), normalised(QStringLiteral("MULTIPOLYGON (((0 0,10 0,10 10,0 0)))")));
    }

    void rubberBandLook()
    {
        auto view = makeView();
        QVERIFY(view);
        KaRubberBand polygon(view.get(), KaWkbTypes::PolygonGeometry);
        polygon.setColor(QColor(255, 0, 0));
        QCOMPARE(polygon.brushColor().alpha(), 63);
        polygon.setStrokeWidth(3);
        polygon.setSecondaryStrokeColor(Qt::blue);
        polygon.setSecondaryStrokeWidthOffset(6);
        for (const KaPointXY& p : {KaPointXY(100, 100), KaPointXY(300, 100), KaPointXY(300, 250), KaPointXY(100, 250)})
            polygon.addPoint(p);
        // Map (100, 100) is pixel (100, 200) in a 400 x 300 view of (0, 0)-(400, 300).
        const QImage image = renderItems(view.get());
        const QRgb inside = image.pixel(200, 120);
        QVERIFY(qRed(inside) == 255 && qGreen(inside) < 255 && qGreen(inside) > 150); // red at alpha 63 over white
        QVERIFY(isColor(image.pixel(200, 200), Qt::red));                             // the stroke on the edge y = 100
        QVERIFY(isColor(image.pixel(200, 203), Qt::blue));                            // the halo, wider than the stroke
        polygon.setSecondaryStrokeColor(QColor());
        QVERIFY(!polygon.secondaryStrokeColor().isValid());
        QVERIFY(!isColor(renderItems(view.get()).pixel(200, 203), Qt::blue));

        KaRubberBand points(view.get(), KaWkbTypes::PointGeometry);
        points.setColor(Qt::darkGreen);
        points.setIcon(KaRubberBand::ICON_FULL_BOX);
        points.setIconSize(10);
        points.addPoint(KaPointXY(20, 280));
        QCOMPARE(points.iconType(), KaRubberBand::ICON_FULL_BOX);
        const QRgb box = renderItems(view.get()).pixel(20, 20); // map (20, 280)
        QVERIFY(qGreen(box) > qRed(box) + 20 && qGreen(box) > qBlue(box) + 20);
        QVERIFY(isColor(renderItems(view.get()).pixel(40, 20), Qt::white));

        // An SVG picture, its top-left corner offset from the point.
        QTemporaryDir dir;
        const QString svgPath = dir.filePath(QStringLiteral("vertex.svg"));
        QFile svg(svgPath);
        QVERIFY(svg.open(QIODevice::WriteOnly));
        svg.write("<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
                  "<rect width='10' height='10' fill='#0000ff'/></svg>");
        svg.close();
        KaRubberBand vertices(view.get(), KaWkbTypes::PointGeometry);
        vertices.setIcon(8);
        vertices.setIconSize(10);
        vertices.setSvgIcon(svgPath, QPoint(0, 0));
        vertices.addPoint(KaPointXY(360, 40)); // pixel (360, 260)
        const QImage withSvg = renderItems(view.get());
        QVERIFY(isColor(withSvg.pixel(365, 265), Qt::blue));
        QVERIFY(isColor(withSvg.pixel(355, 255), Qt::white));
    }

    void itemsFollowExtentChanges()
    {
        auto view = makeView();
        QVERIFY(view);
        KaVertexMarker marker(view.get());
        marker.setCenter(KaPointXY(100, 100));
        QCOMPARE(marker.pos(), QPointF(100, 200));
        marker.translate(0, -3);
        QCOMPARE(marker.pos(), QPointF(100, 197));

        KaMapViewItem box(view.get());
        box.setMapRect(KaRectangle(50, 50, 150, 100));
        QCOMPARE(box.pos(), QPointF(50, 200));
        QCOMPARE(box.boundingRect(), QRectF(0, 0, 100, 50));

        KaRubberBand band(view.get(), KaWkbTypes::LineGeometry);
        band.addPoint(KaPointXY(10, 10));
        band.addPoint(KaPointXY(20, 10));
        const QRectF before = band.boundingRect();

        view->setCenter(KaPointXY(250, 150)); // pan 50 map units right
        QCOMPARE(marker.pos(), QPointF(50, 197));
        QCOMPARE(box.pos(), QPointF(0, 200));
        QCOMPARE(band.boundingRect(), before.translated(-50, 0));

        view->setExtent(KaRectangle(0, 0, 800, 600)); // zoom out by 2 around (400, 300)
        QCOMPARE(box.boundingRect(), QRectF(0, 0, 50, 25));
        QCOMPARE(marker.pos(), view->mapToPixel().locationToScreen(KaPointXY(100, 100)) + QPointF(0, -3));

        marker.setCenter(KaPointXY(0, 0)); // a new centre drops the translation
        QCOMPARE(marker.pos(), view->mapToPixel().locationToScreen(KaPointXY(0, 0)));

        view->resize(500, 300);
        QTRY_COMPARE(view->viewport()->width(), 500);
        QCOMPARE(marker.pos(), view->mapToPixel().locationToScreen(KaPointXY(0, 0)));
    }

    void itemsAndViewLifetimes()
    {
        auto view = makeView();
        QVERIFY(view);
        auto* marker = new KaVertexMarker(view.get());
        QCOMPARE(view->scene()->items().size(), 1);
        delete marker;
        QCOMPARE(view->scene()->items().size(), 0);
        QVERIFY(view->mapItems().isEmpty());

        // A view going first leaves its items alone.
        auto* band = new KaRubberBand(view.get());
        band->addPoint(KaPointXY(1, 1));
        view.reset();
        QVERIFY(!band->mapView());
        band->addPoint(KaPointXY(2, 2));
        delete band;
    }

    // An item whose bounds are its own (a band, a marker, a highlight) leaves
    // the scene whole when deleted after the scene has looked it up by place,
    // as painting does: the next paint over its place must not reach it.
    void deletedItemsLeaveNothingBehind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("line band") << 0;
        QTest::newRow("vertex band") << 1;
        QTest::newRow("vertex marker") << 2;
        QTest::newRow("highlight") << 3;
    }

    void deletedItemsLeaveNothingBehind()
    {
        QFETCH(int, kind);
        auto view = makeView();
        QVERIFY(view);
        KaMapViewItem* item = nullptr;
        if (kind == 0 || kind == 1) {
            auto* band = new KaRubberBand(view.get(), kind == 0 ? KaWkbTypes::LineGeometry : KaWkbTypes::PointGeometry);
            for (const KaPointXY& p : {KaPointXY(100, 100), KaPointXY(200, 120), KaPointXY(300, 250)})
                band->addPoint(p);
            item = band;
        } else if (kind == 2) {
            auto* marker = new KaVertexMarker(view.get());
            marker->setCenter(KaPointXY(200, 150));
            item = marker;
        }
        KaVectorLayer layer(QStringLiteral("?geometry=Polygon&srs=EPSG:4326"), QStringLiteral("areas"),
                            QStringLiteral("memory"), KaVectorLayer::LayerOptions(false));
        layer.setRenderer(new KaSingleSymbolRenderer(new KaFillSymbol(
            {new KaSimpleFillSymbolLayer(QColor(0, 0, 255), Qt::SolidPattern, QColor(0, 0, 0), 1.0)})));
        if (kind == 3) {
            KaFeature feature(layer.featureDefn());
            auto polygon = geometryFromWkt(QStringLiteral("POLYGON ((100 100, 300 100, 300 250, 100 250, 100 100))"));
            feature.setGeometry(polygon.get());
            item = new KaHighlight(view.get(), feature, &layer);
        }
        // Other items about, as the tools and bubbles put them.
        std::vector<std::unique_ptr<KaVertexMarker>> others;
        for (int x = 0; x < 10; ++x) {
            for (int y = 0; y < 10; ++y) {
                others.emplace_back(new KaVertexMarker(view.get()));
                others.back()->setCenter(KaPointXY(5 + 40 * x, 5 + 30 * y));
            }
        }
        const QRectF all(view->viewport()->rect());
        QCOMPARE(view->scene()->items(all).size(), 101);
        renderItems(view.get());
        delete item;
        QCOMPARE(view->scene()->items(all).size(), 100);
        for (QGraphicsItem* left : view->scene()->items(QRectF(150, 100, 100, 100)))
            QVERIFY(left->boundingRect().width() < 20); // markers only
        renderItems(view.get());
    }

    void highlightDrawsWithItsOwnRendererClone()
    {
        auto view = makeView();
        QVERIFY(view);
        KaVectorLayer layer(QStringLiteral("?geometry=Polygon&srs=EPSG:4326"), QStringLiteral("areas"),
                            QStringLiteral("memory"), KaVectorLayer::LayerOptions(false));
        auto* fillLayer = new KaSimpleFillSymbolLayer(QColor(0, 0, 255), Qt::SolidPattern, QColor(0, 0, 0), 1.0);
        layer.setRenderer(new KaSingleSymbolRenderer(new KaFillSymbol({fillLayer})));
        KaFeature feature(layer.featureDefn());
        auto polygon = geometryFromWkt(QStringLiteral("POLYGON ((100 100, 300 100, 300 250, 100 250, 100 100))"));
        feature.setGeometry(polygon.get());

        SpyHighlight highlight(view.get(), feature, &layer);
        // Drawn with the layer's symbol first.
        QImage image = renderItems(view.get());
        QVERIFY(highlight.seenRenderer && highlight.seenRenderer != layer.renderer());
        QCOMPARE(highlight.symbolsSeen, 1);
        QVERIFY(isColor(image.pixel(200, 120), QColor(0, 0, 255)));

        // The flash look: cyan outline, transparent fill, colour unset.
        highlight.setSymbolColor(QColor("#00FFFF"));
        highlight.setSymbolFillColor(QColor("#00FF0000"));
        highlight.setColor(QColor());
        highlight.setSymbolBuffer(1.0);
        image = renderItems(view.get());
        QVERIFY(isColor(image.pixel(200, 120), Qt::white));
        QVERIFY(isColor(image.pixel(200, 200), QColor(0, 255, 255), 40));
        // The layer's own symbol is untouched.
        auto* layerSymbol = static_cast<KaSingleSymbolRenderer*>(layer.renderer())->symbol();
        QCOMPARE(layerSymbol->color(), QColor(0, 0, 255));
        QCOMPARE(static_cast<KaSimpleFillSymbolLayer*>(layerSymbol->symbolLayer(0))->strokeWidth(), 1.0);

        // A valid colour recolours everything.
        highlight.setColor(QColor(255, 0, 255));
        image = renderItems(view.get());
        QVERIFY(isColor(image.pixel(200, 120), QColor(255, 0, 255)));
        highlight.setVisible(false);
        QVERIFY(isColor(renderItems(view.get()).pixel(200, 120), Qt::white));
    }

    // A pin of fixed colours (an SVG without colour parameters, a picture)
    // shows in the highlight's colour: one set on its layer changes nothing.
    void highlightRecoloursPicturesOfTheirOwnColours_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("svg") << QStringLiteral("svg");
        QTest::newRow("picture") << QStringLiteral("picture");
    }
    void highlightRecoloursPicturesOfTheirOwnColours()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString path = dir.filePath(QStringLiteral("pin.svg"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\">"
                       "<rect width=\"32\" height=\"32\" fill=\"#ff0000\"/></svg>");
        }
        KaMarkerSymbolLayer* marker = nullptr;
        if (kind == QLatin1String("svg")) {
            marker = new KaSvgMarkerSymbolLayer(path, 20);
        } else {
            QImage picture(32, 32, QImage::Format_ARGB32);
            picture.fill(Qt::red);
            path = dir.filePath(QStringLiteral("pin.png"));
            QVERIFY(picture.save(path));
            marker = new KaRasterMarkerSymbolLayer(path, 20);
        }
        auto view = makeView();
        QVERIFY(view);
        KaVectorLayer layer(QStringLiteral("?geometry=Point&srs=EPSG:4326"), QStringLiteral("pins"),
                            QStringLiteral("memory"), KaVectorLayer::LayerOptions(false));
        layer.setRenderer(new KaSingleSymbolRenderer(new KaMarkerSymbol({marker})));
        KaFeature feature(layer.featureDefn());
        auto point = geometryFromWkt(QStringLiteral("POINT (200 150)"));
        feature.setGeometry(point.get());
        KaHighlight highlight(view.get(), feature, &layer);
        QVERIFY(isColor(renderItems(view.get()).pixel(200, 150), Qt::red, 40));
        highlight.setColor(QColor(0, 255, 255));
        highlight.setSymbolBuffer(1.0);
        const QImage image = renderItems(view.get());
        QVERIFY(isColor(image.pixel(200, 150), QColor(0, 255, 255), 40));
        // Only the pin: the map around it is left as it was.
        QVERIFY(isColor(image.pixel(200, 120), Qt::white));
    }

    void highlightOfAPointInAnotherReferenceSystem()
    {
        auto view = makeView();
        QVERIFY(view);
        std::unique_ptr<KaSpatialReference> mercator(KaSpatialReference::fromEPSG(3857));
        view->setSpatialReference(mercator.get());
        view->setExtent(KaRectangle(1113194.9079327357 - 200, 2273030.926987689 - 150, 1113194.9079327357 + 200,
                                    2273030.926987689 + 150));
        KaVectorLayer layer(QStringLiteral("?geometry=Point&srs=EPSG:4326"), QStringLiteral("points"),
                            QStringLiteral("memory"), KaVectorLayer::LayerOptions(false));
        layer.setRenderer(new KaSingleSymbolRenderer(new KaMarkerSymbol({new KaSimpleMarkerSymbolLayer()})));
        KaFeature feature(layer.featureDefn());
        auto point = geometryFromWkt(QStringLiteral("POINT (10 20)"));
        feature.setGeometry(point.get());
        KaHighlight highlight(view.get(), feature, &layer);
        highlight.setColor(QColor(0, 255, 255));
        const QImage image = renderItems(view.get());
        QVERIFY(isColor(image.pixel(200, 150), QColor(0, 255, 255), 40));
        QVERIFY(isColor(image.pixel(20, 20), Qt::white));
    }
};

QTEST_MAIN(TestMapViewItems)
#include "tst_mapview_items.moc"
