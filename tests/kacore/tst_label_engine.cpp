#include "KaRenderTestLayers.h"

#include "KaCore.h"
#include "KaFillSymbol.h"
#include "KaLabelSettings.h"
#include "KaLineSymbol.h"
#include "KaMarkerSymbol.h"
#include "KaSimpleFillSymbolLayer.h"
#include "KaSimpleLineSymbolLayer.h"
#include "KaSimpleMarkerSymbolLayer.h"
#include "KaSingleSymbolRenderer.h"
#include "KaSpatialReference.h"
#include "KaVectorLayerSimpleLabeling.h"

#include <QRandomGenerator>
#include <QTest>

using namespace katest;

Q_DECLARE_METATYPE(QVector<QPointF>)

namespace
{
// The box of pixels that differ clearly from the white background.
QRect inkBox(const QImage& image, const std::function<bool(const QColor&)>& isInk)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (isInk(image.pixelColor(x, y)))
                box = box.united(QRect(x, y, 1, 1));
        }
    }
    return box;
}

bool dark(const QColor& c)
{
    return c.red() < 110 && c.green() < 110 && c.blue() < 110;
}

int sideOf(double value, double reference)
{
    if (std::fabs(value - reference) < 6)
        return 0;
    return value < reference ? -1 : 1;
}

KaLabelSettings labelSettings(int placement, double distance = 4)
{
    KaLabelSettings settings;
    settings.setFieldNameOrExpr(QStringLiteral("name"));
    settings.setPlacement(static_cast<KaLabeling::Placement>(placement));
    settings.setDistance(distance);
    settings.setDistanceUnit(KaUnitTypes::RenderPixels);
    QFont font;
    font.setBold(true);
    settings.format().setFont(font);
    settings.format().setSize(16);
    settings.format().setSizeUnit(KaUnitTypes::RenderPixels);
    settings.format().setColor(Qt::black);
    return settings;
}

// Symbols that draw nothing visible, so only the labels leave ink.
KaFeatureRenderer* invisibleRenderer(int kind)
{
    if (kind == 0)
        return new KaSingleSymbolRenderer(new KaMarkerSymbol(
            {new KaSimpleMarkerSymbolLayer(KaSimpleMarkerSymbolLayerBase::Circle, 2, 0, KaMapping::DEFAULT_SCALE_METHOD,
                                           Qt::transparent, Qt::transparent)}));
    if (kind == 1)
        return new KaSingleSymbolRenderer(new KaLineSymbol({new KaSimpleLineSymbolLayer(Qt::transparent, 1)}));
    return new KaSingleSymbolRenderer(
        new KaFillSymbol({new KaSimpleFillSymbolLayer(Qt::transparent, Qt::NoBrush, Qt::transparent, 0, Qt::NoPen)}));
}
}

// Where the labelling engine puts text, judged by the text's pixels.
class TestLabelEngine : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<KaMapView> m_view;
    KaSpatialReference* m_srs = nullptr;

    // One pixel per map unit, map (0, 0) at the bottom left.
    QImage renderLabels(KaVectorLayer* layer, const KaLabelSettings& settings, int kind)
    {
        layer->setRenderer(invisibleRenderer(kind));
        layer->setLabeling(new KaVectorLayerSimpleLabeling(settings));
        layer->setLabelsEnabled(true);
        m_view->setLayers({layer});
        if (!renderNow(*m_view))
            return QImage();
        return m_view->renderedImage();
    }

    QPointF pixel(double x, double y) const { return m_view->mapToPixel().locationToScreen(KaPointXY(x, y)); }

private slots:
    void initTestCase()
    {
        KaCore::initialize();
        m_view = std::make_unique<KaMapView>();
        m_view->resize(400, 300);
        m_view->show();
        m_srs = KaSpatialReference::fromEPSG(3857);
        m_view->setSpatialReference(m_srs);
        m_view->setExtent(KaRectangle(0, 0, 400, 300));
    }

    void cleanupTestCase()
    {
        m_view.reset();
        m_srs->release();
    }

    void pointPlacements_data()
    {
        QTest::addColumn<int>("placement");
        QTest::addColumn<int>("quadrant");
        QTest::addColumn<QVector<int>>("positions");
        QTest::addColumn<int>("expectedH");
        QTest::addColumn<int>("expectedV");
        const int over = KaLabeling::OverPoint, ordered = KaLabeling::OrderedPositionsAroundPoint;
        QTest::newRow("over: over") << over << int(KaLabeling::QuadrantOver) << QVector<int>() << 0 << 0;
        QTest::newRow("over: above") << over << int(KaLabeling::QuadrantAbove) << QVector<int>() << 0 << -1;
        QTest::newRow("over: above left") << over << int(KaLabeling::QuadrantAboveLeft) << QVector<int>() << -1 << -1;
        QTest::newRow("over: right") << over << int(KaLabeling::QuadrantRight) << QVector<int>() << 1 << 0;
        QTest::newRow("over: below right") << over << int(KaLabeling::QuadrantBelowRight) << QVector<int>() << 1 << 1;
        QTest::newRow("over: below") << over << int(KaLabeling::QuadrantBelow) << QVector<int>() << 0 << 1;
        QTest::newRow("around: right first") << int(KaLabeling::AroundPoint) << 0 << QVector<int>() << 1 << 0;
        QTest::newRow("ordered: bottom middle") << ordered << 0 << QVector<int>{KaLabeling::BottomMiddle} << 0 << 1;
        QTest::newRow("ordered: top left") << ordered << 0 << QVector<int>{KaLabeling::TopLeft} << -1 << -1;
        QTest::newRow("ordered: middle left") << ordered << 0 << QVector<int>{KaLabeling::MiddleLeft} << -1 << 0;
        QTest::newRow("ordered: top right") << ordered << 0 << QVector<int>{KaLabeling::TopRight} << 1 << -1;
    }

    void pointPlacements()
    {
        QFETCH(int, placement);
        QFETCH(int, quadrant);
        QFETCH(QVector<int>, positions);
        QFETCH(int, expectedH);
        QFETCH(int, expectedV);
        auto layer = memoryLayer("Point");
        addGeometries(layer.get(), {new KaPoint(200, 150)}, {QStringLiteral("WWW")});
        KaLabelSettings settings = labelSettings(placement, 6);
        settings.setQuadOffset(static_cast<KaLabeling::QuadrantPosition>(quadrant));
        QVector<KaLabeling::PredefinedPointPosition> order;
        for (int p : positions)
            order << static_cast<KaLabeling::PredefinedPointPosition>(p);
        settings.setPredefinedPositionOrder(order);
        const QImage image = renderLabels(layer.get(), settings, 0);
        QVERIFY(!image.isNull());
        const QRect ink = inkBox(image, dark);
        QVERIFY(!ink.isEmpty());
        const QPointF point = pixel(200, 150);
        QCOMPARE(sideOf(QRectF(ink).center().x(), point.x()), expectedH);
        QCOMPARE(sideOf(QRectF(ink).center().y(), point.y()), expectedV);
        // Beside the point, the text keeps its distance.
        if (expectedV < 0)
            QVERIFY(ink.bottom() <= point.y() - 6 + 1);
        if (expectedV > 0)
            QVERIFY(ink.top() >= point.y() + 6 - 1);
        if (expectedH > 0)
            QVERIFY(ink.left() >= point.x() + (expectedV ? 4 : 6) - 1);
        if (expectedH < 0)
            QVERIFY(ink.right() <= point.x() - (expectedV ? 4 : 6) + 1);
    }

    void linePlacements_data()
    {
        QTest::addColumn<int>("placement");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QVector<QPointF>>("vertices");
        QTest::addColumn<int>("expectedV"); // text centre against the line's middle
        QTest::addColumn<bool>("rotated");
        const QVector<QPointF> flat{QPointF(40, 150), QPointF(360, 150)};
        const QVector<QPointF> steep{QPointF(100, 50), QPointF(300, 250)};
        const int above = KaLabeling::AboveLine | KaLabeling::MapOrientation;
        QTest::newRow("parallel above") << int(KaLabeling::Line) << above << flat << -1 << false;
        QTest::newRow("parallel on") << int(KaLabeling::Line) << int(KaLabeling::OnLine) << flat << 0 << false;
        QTest::newRow("parallel below") << int(KaLabeling::Line)
                                        << int(KaLabeling::BelowLine | KaLabeling::MapOrientation) << flat << 1
                                        << false;
        QTest::newRow("parallel on a diagonal")
            << int(KaLabeling::Line) << int(KaLabeling::OnLine) << steep << 0 << true;
        QTest::newRow("parallel above a diagonal") << int(KaLabeling::Line) << above << steep << -1 << true;
        QTest::newRow("horizontal on a diagonal") << int(KaLabeling::Horizontal) << above << steep << 0 << false;
        QTest::newRow("curved on a diagonal")
            << int(KaLabeling::Curved) << int(KaLabeling::OnLine) << steep << 0 << true;
    }

    void linePlacements()
    {
        QFETCH(int, placement);
        QFETCH(int, flags);
        QFETCH(QVector<QPointF>, vertices);
        QFETCH(int, expectedV);
        QFETCH(bool, rotated);
        auto layer = memoryLayer("LineString");
        addGeometries(layer.get(), {line(vertices)}, {QStringLiteral("WWWWW")});
        KaLabelSettings settings = labelSettings(placement, 3);
        settings.lineSettings().setPlacementFlags(KaLabeling::LinePlacementFlags(flags));
        const QImage image = renderLabels(layer.get(), settings, 1);
        const QRect ink = inkBox(image, dark);
        QVERIFY(!ink.isEmpty());
        const QPointF middle =
            (pixel(vertices.first().x(), vertices.first().y()) + pixel(vertices.last().x(), vertices.last().y())) / 2;
        QCOMPARE(sideOf(QRectF(ink).center().x(), middle.x()) == 0 || expectedV != 0, true);
        QCOMPARE(sideOf(QRectF(ink).center().y(), middle.y()), expectedV);
        // Rotated text spreads over both axes.
        const bool spreads = ink.height() > 1.8 * 16;
        QCOMPARE(spreads, rotated);
    }

    void polygonPlacements_data()
    {
        QTest::addColumn<int>("placement");
        QTest::addColumn<int>("expectedH");
        QTest::addColumn<bool>("outside");
        QTest::newRow("horizontal inside") << int(KaLabeling::Horizontal) << 0 << false;
        QTest::newRow("over the point on surface") << int(KaLabeling::OverPoint) << 0 << false;
        QTest::newRow("outside, to the right") << int(KaLabeling::OutsidePolygons) << 1 << true;
    }

    void polygonPlacements()
    {
        QFETCH(int, placement);
        QFETCH(int, expectedH);
        QFETCH(bool, outside);
        auto layer = memoryLayer("Polygon");
        addGeometries(layer.get(), {box(120, 100, 280, 200)}, {QStringLiteral("WW")});
        const QImage image = renderLabels(layer.get(), labelSettings(placement, 2), 2);
        const QRect ink = inkBox(image, dark);
        QVERIFY(!ink.isEmpty());
        const QRectF polygon(pixel(120, 200), pixel(280, 100));
        QCOMPARE(sideOf(QRectF(ink).center().x(), polygon.center().x()), expectedH);
        QCOMPARE(polygon.contains(QRectF(ink)), !outside);
        if (outside)
            QVERIFY(ink.left() >= polygon.right());
    }

    void offsetsFromTheSymbolBounds()
    {
        // A 30 px marker: from its edge the text sits 15 px further up.
        auto layer = memoryLayer("Point");
        addGeometries(layer.get(), {new KaPoint(200, 150)}, {QStringLiteral("WWW")});
        KaLabelSettings settings = labelSettings(KaLabeling::OverPoint, 2);
        settings.setQuadOffset(KaLabeling::QuadrantAbove);
        settings.setOffsetType(KaLabeling::FromSymbolBounds);
        layer->setRenderer(new KaSingleSymbolRenderer(new KaMarkerSymbol(
            {new KaSimpleMarkerSymbolLayer(KaSimpleMarkerSymbolLayerBase::Square, 30, 0,
                                           KaMapping::DEFAULT_SCALE_METHOD, Qt::transparent, Qt::transparent)})));
        layer->setLabeling(new KaVectorLayerSimpleLabeling(settings));
        layer->setLabelsEnabled(true);
        m_view->setLayers({layer.get()});
        QVERIFY(renderNow(*m_view));
        const QRect ink = inkBox(m_view->renderedImage(), dark);
        const QPointF point = pixel(200, 150);
        QVERIFY2(ink.bottom() <= point.y() - 15 - 2 + 1, qPrintable(QString::number(ink.bottom())));
        QVERIFY(ink.bottom() >= point.y() - 15 - 2 - 10); // the descent lies between
    }

    void labelsNearTheEdgeStayOnTheMap_data()
    {
        QTest::addColumn<int>("placement");
        QTest::addColumn<QPointF>("point");
        const int around = KaLabeling::AroundPoint, ordered = KaLabeling::OrderedPositionsAroundPoint;
        QTest::newRow("around, right edge") << around << QPointF(396, 150);
        QTest::newRow("around, top edge") << around << QPointF(200, 297);
        QTest::newRow("around, top right corner") << around << QPointF(396, 297);
        QTest::newRow("around, bottom left corner") << around << QPointF(3, 3);
        QTest::newRow("ordered, right edge") << ordered << QPointF(396, 150);
        QTest::newRow("ordered, top edge") << ordered << QPointF(200, 297);
    }

    void labelsNearTheEdgeStayOnTheMap()
    {
        QFETCH(int, placement);
        QFETCH(QPointF, point);
        auto layer = memoryLayer("Point");
        addGeometries(layer.get(), {new KaPoint(point.x(), point.y())}, {QStringLiteral("Edge")});
        const QImage image = renderLabels(layer.get(), labelSettings(placement, 4), 0);
        QVERIFY(!image.isNull());
        const QRect ink = inkBox(image, dark);
        QVERIFY(!ink.isEmpty());
        // The whole text is drawn, beside its point.
        QVERIFY2(
            QRect(1, 1, image.width() - 2, image.height() - 2).contains(ink),
            qPrintable(QStringLiteral("%1,%2 %3x%4").arg(ink.x()).arg(ink.y()).arg(ink.width()).arg(ink.height())));
        QVERIFY(ink.width() > 30);
        const QPointF at = pixel(point.x(), point.y());
        QVERIFY(QRectF(ink).adjusted(-12, -12, 12, 12).contains(at));
    }

    void multiLineText_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("placement");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        QTest::newRow("point, line feed") << 0 << int(KaLabeling::OverPoint) << QStringLiteral("WWW\nWWW") << 2;
        QTest::newRow("point, carriage return and line feed")
            << 0 << int(KaLabeling::AroundPoint) << QStringLiteral("WWW\r\nWWW\r\nWWW") << 3;
        QTest::newRow("polygon, horizontal") << 2 << int(KaLabeling::Horizontal) << QStringLiteral("WWW\nWWW") << 2;
        QTest::newRow("along a line: one line") << 1 << int(KaLabeling::Line) << QStringLiteral("WWW\nWWW") << 1;
    }

    void multiLineText()
    {
        QFETCH(int, kind);
        QFETCH(int, placement);
        QFETCH(QString, text);
        QFETCH(int, lines);
        auto layer = memoryLayer(kind == 0 ? "Point" : kind == 1 ? "LineString" : "Polygon");
        KaGeometry* geometry = kind == 0   ? static_cast<KaGeometry*>(new KaPoint(200, 150))
                               : kind == 1 ? static_cast<KaGeometry*>(line({QPointF(20, 150), QPointF(380, 150)}))
                                           : static_cast<KaGeometry*>(box(60, 40, 340, 260));
        addGeometries(layer.get(), {geometry}, {text});
        KaLabelSettings settings = labelSettings(placement, 2);
        settings.lineSettings().setPlacementFlags(KaLabeling::OnLine);
        const QImage image = renderLabels(layer.get(), settings, kind);
        const QRect ink = inkBox(image, dark);
        QVERIFY(!ink.isEmpty());
        QFont font = settings.format().font();
        font.setPixelSize(16);
        const QFontMetricsF m(font);
        const double oneLine = m.horizontalAdvance(QStringLiteral("WWW"));
        // Stacked lines: as wide as one line, as high as all of them.
        if (lines > 1) {
            QVERIFY2(ink.width() <= oneLine + 2, qPrintable(QString::number(ink.width())));
            QVERIFY(ink.height() >= (lines - 1) * m.lineSpacing() + m.capHeight() - 2);
        } else {
            QVERIFY(ink.width() >= 2 * oneLine);
            QVERIFY(ink.height() <= m.height() + 2);
        }
    }

    void shapesLeavingTheMapAreLabelledOnIt_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("placement");
        QTest::newRow("line, horizontal") << 1 << int(KaLabeling::Horizontal);
        QTest::newRow("line, parallel") << 1 << int(KaLabeling::Line);
        QTest::newRow("line, curved") << 1 << int(KaLabeling::Curved);
        QTest::newRow("polygon, horizontal") << 2 << int(KaLabeling::Horizontal);
        QTest::newRow("polygon, over the point") << 2 << int(KaLabeling::OverPoint);
    }

    void shapesLeavingTheMapAreLabelledOnIt()
    {
        // Both reach 4000 units right of a 400 unit wide map: their middle,
        // and the polygon's point on surface, lie far off it.
        QFETCH(int, kind);
        QFETCH(int, placement);
        auto layer = memoryLayer(kind == 1 ? "LineString" : "Polygon");
        KaGeometry* shape = kind == 1 ? static_cast<KaGeometry*>(line({QPointF(150, 150), QPointF(4000, 150)}))
                                      : static_cast<KaGeometry*>(box(150, 60, 4000, 240));
        addGeometries(layer.get(), {shape}, {QStringLiteral("WWWW")});
        KaLabelSettings settings = labelSettings(placement, 2);
        settings.lineSettings().setPlacementFlags(KaLabeling::OnLine);
        const QImage image = renderLabels(layer.get(), settings, kind);
        const QRect ink = inkBox(image, dark);
        QVERIFY(!ink.isEmpty());
        QVERIFY(QRect(0, 0, image.width(), image.height()).contains(ink));
        // On the part on the map.
        QVERIFY2(ink.left() >= pixel(150, 0).x() - 1, qPrintable(QString::number(ink.left())));
        if (kind == 2)
            QVERIFY(QRectF(pixel(150, 240), pixel(400, 60)).contains(QRectF(ink)));
    }

    void densePointsNeverOverlap()
    {
        auto layer = memoryLayer("Point");
        QList<KaGeometry*> points;
        QStringList names;
        QRandomGenerator random(42);
        for (int i = 0; i < 1500; ++i) {
            points << new KaPoint(random.bounded(400.0), random.bounded(300.0));
            names << QStringLiteral("Label %1").arg(i);
        }
        addGeometries(layer.get(), points, names);
        const QImage image = renderLabels(layer.get(), labelSettings(KaLabeling::AroundPoint, 2), 0);
        QVERIFY(!image.isNull());
        const QVector<QRectF> rects = m_view->placedLabelRects();
        QVERIFY(rects.size() > 20);
        QVERIFY(rects.size() < 1500);
        for (int i = 0; i < rects.size(); ++i) {
            for (int j = i + 1; j < rects.size(); ++j)
                QVERIFY2(!rects.at(i).intersects(rects.at(j)),
                         qPrintable(QStringLiteral("labels %1 and %2").arg(i).arg(j)));
        }
    }

    void haloIsDrawnUnderTheText()
    {
        auto layer = memoryLayer("Point");
        addGeometries(layer.get(), {new KaPoint(200, 150)}, {QStringLiteral("HALO")});
        KaLabelSettings settings = labelSettings(KaLabeling::OverPoint);
        auto red = [](const QColor& c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
        QVERIFY(inkBox(renderLabels(layer.get(), settings, 0), red).isEmpty());
        settings.format().buffer().setEnabled(true);
        settings.format().buffer().setColor(Qt::red);
        settings.format().buffer().setSize(3);
        settings.format().buffer().setSizeUnit(KaUnitTypes::RenderPixels);
        const QImage image = renderLabels(layer.get(), settings, 0);
        const QRect halo = inkBox(image, red);
        const QRect text = inkBox(image, dark);
        QVERIFY(!halo.isEmpty());
        QVERIFY(!text.isEmpty());
        // The halo reaches around the text and the text stays on top.
        QVERIFY(halo.contains(text));
        QVERIFY(halo.width() >= text.width() + 4);
    }

    void pinStylePutsTheTextBelowThePoint()
    {
        // A pin standing on the point, its name 16 px below.
        auto layer = memoryLayer("Point");
        addGeometries(layer.get(), {new KaPoint(200, 150)}, {QStringLiteral("Place")});
        KaLabelSettings settings;
        settings.setFieldNameOrExpr(QStringLiteral("name"));
        settings.setPlacement(KaLabeling::OrderedPositionsAroundPoint);
        settings.setOffsetType(KaLabeling::FromPoint);
        settings.setPredefinedPositionOrder({KaLabeling::BottomMiddle});
        settings.setDistance(16);
        settings.setDistanceUnit(KaUnitTypes::RenderPixels);
        settings.setOffsetUnit(KaUnitTypes::RenderPixels);
        settings.format().setColor(QColor("#FFFFFF"));
        QFont font(QStringLiteral("等线"));
        font.setWeight(75);
        settings.format().setFont(font);
        settings.format().setSize(12);
        settings.format().setSizeUnit(KaUnitTypes::RenderPoints);
        settings.format().buffer().setColor(QColor("#000000"));
        settings.format().buffer().setSize(2);
        settings.format().buffer().setJoinStyle(Qt::RoundJoin);
        settings.format().buffer().setSizeUnit(KaUnitTypes::RenderPoints);
        settings.format().buffer().setEnabled(true);

        auto* pin = new KaSimpleMarkerSymbolLayer(KaSimpleMarkerSymbolLayerBase::Pin, 20, 0,
                                                  KaMapping::DEFAULT_SCALE_METHOD, Qt::blue, Qt::blue);
        pin->setVerticalAnchorPoint(KaMapping::AnchorBottom);
        layer->setRenderer(new KaSingleSymbolRenderer(new KaMarkerSymbol({pin})));
        layer->setLabeling(new KaVectorLayerSimpleLabeling(settings));
        layer->setLabelsEnabled(true);
        m_view->setLayers({layer.get()});
        QVERIFY(renderNow(*m_view));
        const QImage image = m_view->renderedImage();
        const QPointF point = pixel(200, 150);
        const QRect text = inkBox(image, dark);
        const QRect marker = inkBox(image, [](const QColor& c) { return c.blue() > 200 && c.red() < 80; });
        QVERIFY(!text.isEmpty());
        QVERIFY(!marker.isEmpty());
        QVERIFY2(text.top() >= point.y() + 16 - 3, qPrintable(QString::number(text.top())));
        QVERIFY(text.top() <= point.y() + 16 + 3);
        QCOMPARE(sideOf(QRectF(text).center().x(), point.x()), 0);
        QVERIFY(marker.bottom() <= point.y() + 1);
    }
};

QTEST_MAIN(TestLabelEngine)
#include "tst_label_engine.moc"
