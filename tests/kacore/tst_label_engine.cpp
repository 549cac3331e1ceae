/*
 * Renders small in-memory layers through a map view and checks where the label text lands, mainly
 * by measuring the box of matching pixels in the finished image. A test builds a layer, chooses
 * label settings, renders, then compares the ink with the screen position of the geometry. The
 * feature symbols are transparent except in the pin test, so dark pixels come from labels alone.
 * One 400 by 300 view, set up before the first test, is shared and gets new layers for each
 * render; the curved-label test builds a larger view of its own. That test and the dense-points
 * test read the placed glyphs or rectangles from the view, because merged ink cannot tell
 * neighbouring labels or characters apart.
 */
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
#include <QTransform>
#include <QtMath>

using namespace katest;

// Lets the vertex lists of linePlacements_data travel through a QTest data column and back out
// through QFETCH.
Q_DECLARE_METATYPE(QVector<QPointF>)

namespace
{
// The box of pixels that differ clearly from the white background.
QRect inkBox(const QImage& image, const std::function<bool(const QColor&)>& isInk)
{
    // Starts null, and uniting a null rectangle with another gives the other, so the first hit
    // sets the box. An image without hits, or a null image, returns an empty box. Hits at (10, 5)
    // and (12, 9) give left 10, right 12 and width 3: right() and bottom() are the last inked
    // pixel, not one past it.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (isInk(image.pixelColor(x, y)))
                box = box.united(QRect(x, y, 1, 1));
        }
    }
    return box;
}

// Whether two convex shapes overlap by more than margin pixels: no edge
// normal of either separates them.
bool overlap(const QPolygonF& a, const QPolygonF& b, double margin)
{
    // For convex shapes it is enough to test the edge normals of both. At least one shape must
    // have edges: with two empty polygons no axis is tested and the result is true, which is why
    // the caller sorts out empty ones first.
    for (const QPolygonF* shape : {&a, &b}) {
        for (int i = 0; i < shape->size(); ++i) {
            // The modulo joins the last corner to the first, so the polygon must not repeat its
            // first point at the end for the closing edge to be tested.
            const QPointF edge = shape->at((i + 1) % shape->size()) - shape->at(i);
            const QPointF axis(-edge.y(), edge.x());
            const double length = std::hypot(axis.x(), axis.y());
            // Repeated corners have no direction, and the projection below divides by this length.
            if (length == 0)
                continue;
            auto project = [&](const QPolygonF& p, double* lo, double* hi) {
                *lo = 1e300;
                *hi = -1e300;
                for (const QPointF& q : p) {
                    // Dividing by the axis length keeps the projection in pixels, so it can be
                    // compared with margin whatever the length of the edge.
                    const double v = (q.x() * axis.x() + q.y() * axis.y()) / length;
                    *lo = std::min(*lo, v);
                    *hi = std::max(*hi, v);
                }
            };
            double aLo, aHi, bLo, bHi;
            project(a, &aLo, &aHi);
            project(b, &bLo, &bHi);
            // The smaller of the two differences is how deep the intervals overlap, negative when
            // there is a gap. With margin 0.05, intervals 0 to 10 and 9.97 to 20 overlap by 0.03
            // and count as separate; 0 to 10 and 8 to 20 overlap by 2, so the next axis has to
            // decide.
            if (std::min(aHi - bLo, bHi - aLo) <= margin)
                return false;
        }
    }
    return true;
}

// The corners of rect turned by angle degrees around origin, as a painter
// with that translation and rotation draws it.
QPolygonF turned(const QRectF& rect, const QPointF& origin, double angle)
{
    // Points are rotated first and translated afterwards, although the calls read the other way
    // round, so rect is given relative to origin. With origin (100, 100) and angle 90, the corner
    // (10, 0) lands on (100, 110): positive angles turn clockwise on a screen whose y grows
    // downwards.
    QTransform t;
    t.translate(origin.x(), origin.y());
    t.rotate(angle);
    // A polygon made from a rectangle has five points, the last repeating the first; only the four
    // distinct corners are kept.
    return t.map(QPolygonF(rect)).mid(0, 4);
}

// The point nearest p on the segments of the line that run within 15
// degrees of the direction (degrees, either way along); false when none does.
bool nearestAlong(const QPolygonF& line, const QPointF& p, double angle, QPointF* nearest)
{
    // Until a segment qualifies, *nearest is neither read nor written, so a caller may use it only
    // when the result is true.
    bool found = false;
    for (int i = 1; i < line.size(); ++i) {
        const QPointF a = line.at(i - 1), d = line.at(i) - a;
        // Taking the difference modulo 180 makes a segment and its reverse count as the same
        // direction. A segment at 170 degrees against an angle of -5 differs by 175, and the
        // smaller of 175 and 5 is within the limit.
        double turn = std::fmod(std::fabs(qRadiansToDegrees(std::atan2(d.y(), d.x())) - angle), 180.0);
        if (std::min(turn, 180 - turn) > 15)
            continue;
        // Position of the perpendicular foot along the segment, 0 at its start and 1 at its end,
        // clamped so that the point stays on the segment. Consecutive vertices must differ, or
        // this divides by zero.
        const double t = qBound(0.0, QPointF::dotProduct(p - a, d) / QPointF::dotProduct(d, d), 1.0);
        const QPointF q = a + d * t;
        if (!found || QLineF(q, p).length() < QLineF(*nearest, p).length())
            *nearest = q;
        found = true;
    }
    return found;
}

// Matches black text together with the darker part of its smoothed edges. All three channels must
// be low, so a pure red halo or a pure blue marker is not taken for text; the faintest edge pixels
// are left out, which is one reason the checks allow a pixel or two.
bool dark(const QColor& c)
{
    return c.red() < 110 && c.green() < 110 && c.blue() < 110;
}

// Gives -1 for left or above, 1 for right or below, and 0 within 6 pixels, since the ink of a
// centred text is rarely centred to the pixel. Against 200, the value 195 gives 0 and 190 gives
// -1.
int sideOf(double value, double reference)
{
    if (std::fabs(value - reference) < 6)
        return 0;
    return value < reference ? -1 : 1;
}

// Text size and distance are both in rendered pixels, so the tests can add them directly to screen
// coordinates. The placement comes as an int because that is how the data tables carry it.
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
    // The kind has to fit the geometry type of the layer: 0 for points, 1 for lines, anything else
    // for polygons.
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
    // Shared by the tests and created in initTestCase. Its extent must stay as set there, because
    // expected positions are worked out at one pixel per map unit.
    std::unique_ptr<KaMapView> m_view;
    // Held from initTestCase until cleanupTestCase releases it; the curved-label test gives it to
    // its own view as well.
    KaSpatialReference* m_srs = nullptr;

    // One pixel per map unit, map (0, 0) at the bottom left.
    QImage renderLabels(KaVectorLayer* layer, const KaLabelSettings& settings, int kind)
    {
        // Replaces any renderer the layer already has, so a test that needs a symbol of a certain
        // size or a visible one sets up the layer itself instead of calling this.
        layer->setRenderer(invisibleRenderer(kind));
        layer->setLabeling(new KaVectorLayerSimpleLabeling(settings));
        layer->setLabelsEnabled(true);
        m_view->setLayers({layer});
        // A failed render yields a null image, in which inkBox finds nothing, so callers fail on
        // their check for empty ink.
        if (!renderNow(*m_view))
            return QImage();
        return m_view->renderedImage();
    }

    // Map y grows upwards and screen y downwards: in the shared view, map (120, 200) is at pixel
    // (120, 100).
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
        // The extent has as many units as the widget has pixels, 400 by 300, which gives the scale
        // of one that the expected values rely on.
        m_view->setExtent(KaRectangle(0, 0, 400, 300));
    }

    void cleanupTestCase()
    {
        // The view was handed the spatial reference, so it goes first and the reference is
        // released after it.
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
        // The "over" rows vary the quadrant and the "ordered" rows the position list; the column
        // that does not apply holds 0 or an empty list. The expected values use the signs of
        // sideOf, so -1 in expectedV means above the point.
        const int over = KaLabeling::OverPoint, ordered = KaLabeling::OrderedPositionsAroundPoint;
        QTest::newRow("over: over") << over << int(KaLabeling::QuadrantOver) << QVector<int>() << 0 << 0;
        QTest::newRow("over: above") << over << int(KaLabeling::QuadrantAbove) << QVector<int>() << 0 << -1;
        QTest::newRow("over: above left") << over << int(KaLabeling::QuadrantAboveLeft) << QVector<int>() << -1 << -1;
        QTest::newRow("over: right") << over << int(KaLabeling::QuadrantRight) << QVector<int>() << 1 << 0;
        QTest::newRow("over: below right") << over << int(KaLabeling::QuadrantBelowRight) << QVector<int>() << 1 << 1;
        QTest::newRow("over: below") << over << int(KaLabeling::QuadrantBelow) << QVector<int>() << 0 << 1;
        // A lone point in the middle of the map has room on every side, so this row pins down
        // which side is tried first.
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
        // The table carries plain ints, turned back into the enum here. For rows without positions
        // the order stays empty.
        QVector<KaLabeling::PredefinedPointPosition> order;
        for (int p : positions)
            order << static_cast<KaLabeling::PredefinedPointPosition>(p);
        settings.setPredefinedPositionOrder(order);
        const QImage image = renderLabels(layer.get(), settings, 0);
        QVERIFY(!image.isNull());
        const QRect ink = inkBox(image, dark);
        QVERIFY(!ink.isEmpty());
        const QPointF point = pixel(200, 150);
        // The centre of the ink tells the side. The text is wide enough that placing it left or
        // right moves its centre well beyond the 6 pixels that sideOf treats as centred.
        QCOMPARE(sideOf(QRectF(ink).center().x(), point.x()), expectedH);
        QCOMPARE(sideOf(QRectF(ink).center().y(), point.y()), expectedV);
        // Beside the point, the text keeps its distance.
        if (expectedV < 0)
            QVERIFY(ink.bottom() <= point.y() - 6 + 1);
        // With the point at y 150 and a distance of 6, the ink may start at 155 at the earliest;
        // the one pixel of slack covers rounding and smoothed edges.
        if (expectedV > 0)
            QVERIFY(ink.top() >= point.y() + 6 - 1);
        // At a corner position the horizontal gap may be 4 instead of 6, as a distance of 6 at 45
        // degrees is only about 4.2 along each axis. With the point at x 200, text to the right
        // must start at 205 or later, text to the top right at 203 or later.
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
        // Vertices are in map units with y up, so this line climbs to the right at 45 degrees on
        // the screen.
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
        // Carries the same "above" flags as the row before, yet is expected level with the middle
        // of the line and unturned.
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
        // Half way between the two ends, which is the middle of the line only because the test
        // lines are straight with two vertices.
        const QPointF middle =
            (pixel(vertices.first().x(), vertices.first().y()) + pixel(vertices.last().x(), vertices.last().y())) / 2;
        // Horizontal centring is demanded only of text on the line. Text set off to one side of a
        // diagonal moves at right angles to it, and so sideways too.
        QCOMPARE(sideOf(QRectF(ink).center().x(), middle.x()) == 0 || expectedV != 0, true);
        QCOMPARE(sideOf(QRectF(ink).center().y(), middle.y()), expectedV);
        // Rotated text spreads over both axes.
        const bool spreads = ink.height() > 1.8 * 16;
        // The limit is 28.8 pixels for text 16 pixels in size: one upright row stays below it,
        // while five wide letters along a 45 degree line rise well above it.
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
        // 160 by 100 pixels on the screen, roomy enough for the two letters to fit inside.
        addGeometries(layer.get(), {box(120, 100, 280, 200)}, {QStringLiteral("WW")});
        const QImage image = renderLabels(layer.get(), labelSettings(placement, 2), 2);
        const QRect ink = inkBox(image, dark);
        QVERIFY(!ink.isEmpty());
        // The map's upper left and lower right corners are passed, because y flips on the way to
        // the screen; this gives a rectangle with positive height, from (120, 100) to (280, 200).
        const QRectF polygon(pixel(120, 200), pixel(280, 100));
        QCOMPARE(sideOf(QRectF(ink).center().x(), polygon.center().x()), expectedH);
        // For the outside row this only rules out a label lying wholly inside; one straddling the
        // border would pass, so the next check also asks that the ink start beyond the right side.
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
        // The distance of 2 then counts from the edge of the marker instead of from the point
        // itself.
        settings.setOffsetType(KaLabeling::FromSymbolBounds);
        // Set up by hand because renderLabels would install its own 2 pixel marker. The square is
        // transparent but still has its size, which is what the label has to clear.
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
        // With the point at y 150 the ink must end between 123 and 134. The letters have no
        // descenders, so the room kept for them below the baseline widens the visible gap.
        QVERIFY(ink.bottom() >= point.y() - 15 - 2 - 10); // the descent lies between
    }

    void labelsNearTheEdgeStayOnTheMap_data()
    {
        QTest::addColumn<int>("placement");
        QTest::addColumn<QPointF>("point");
        const int around = KaLabeling::AroundPoint, ordered = KaLabeling::OrderedPositionsAroundPoint;
        // The points lie 3 or 4 pixels from an edge, less than the label needs on that side, so
        // the text has to go elsewhere. The "ordered" rows keep whatever position order the
        // settings start with, since the test sets none.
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
        // The outermost pixels of the image must stay free of ink: text cut off by the border
        // would leave some there.
        const QRect ink = inkBox(image, dark);
        QVERIFY(!ink.isEmpty());
        // The whole text is drawn, beside its point.
        QVERIFY2(
            QRect(1, 1, image.width() - 2, image.height() - 2).contains(ink),
            qPrintable(QStringLiteral("%1,%2 %3x%4").arg(ink.x()).arg(ink.y()).arg(ink.width()).arg(ink.height())));
        // Guards against a label of which only a part was drawn.
        QVERIFY(ink.width() > 30);
        const QPointF at = pixel(point.x(), point.y());
        // The point must lie within 12 pixels of the ink, so a label pushed far away to fit on the
        // map fails as well.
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
        // Text that follows a line is expected in a single row even though it contains a line
        // feed.
        QTest::newRow("along a line: one line") << 1 << int(KaLabeling::Line) << QStringLiteral("WWW\nWWW") << 1;
    }

    void multiLineText()
    {
        QFETCH(int, kind);
        QFETCH(int, placement);
        QFETCH(QString, text);
        QFETCH(int, lines);
        // The kind selects the layer type, the geometry and, through renderLabels, the symbol; the
        // three must agree.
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
        // The same font at the 16 pixels labelSettings asks for, so the measured widths are
        // comparable with the ink.
        QFont font = settings.format().font();
        font.setPixelSize(16);
        const QFontMetricsF m(font);
        const double oneLine = m.horizontalAdvance(QStringLiteral("WWW"));
        // Stacked lines: as wide as one line, as high as all of them.
        if (lines > 1) {
            QVERIFY2(ink.width() <= oneLine + 2, qPrintable(QString::number(ink.width())));
            // From the top of the capitals in the first row to the baseline of the last. With
            // three lines, a line spacing of 19 and capitals 12 high, the ink must be at least 2 *
            // 19 + 12 - 2 = 48 pixels high.
            QVERIFY(ink.height() >= (lines - 1) * m.lineSpacing() + m.capHeight() - 2);
        } else {
            // Both halves stand side by side, so the ink spans at least two widths of "WWW" while
            // staying as low as one row.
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
        // The middle of either shape is at x 2075, so a label placed there would leave no ink at
        // all.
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
        // Only the stretch from x 150 to 400 is visible; the polygon's label must lie wholly
        // within that part, not just on the map.
        if (kind == 2)
            QVERIFY(QRectF(pixel(150, 240), pixel(400, 60)).contains(QRectF(ink)));
    }

    // Lines bent into a V (one bend) or a U (two bends, the legs at the
    // angle to a short base), 200 px a leg, labelled along their shape: the
    // characters keep their order and spacing and none covers another,
    // whatever the bend, above or below, in Latin or Chinese text.
    void curvedLabelsKeepTheirCharactersApart_data()
    {
        QTest::addColumn<bool>("u");
        QTest::addColumn<double>("angle");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("text");
        const int above = KaLabeling::AboveLine | KaLabeling::MapOrientation;
        const int below = KaLabeling::BelowLine | KaLabeling::MapOrientation;
        // Two shapes, six angles, two sides and two texts make 48 rows, named for example "V 20°,
        // above, Latin".
        for (bool u : {false, true}) {
            for (double angle : {20.0, 45.0, 90.0, 135.0, 160.0, 170.0}) {
                for (int flags : {above, below}) {
                    for (const QString& text : {QStringLiteral("Route Alpha"), QStringLiteral("未命名线")}) {
                        const QString tag =
                            QStringLiteral("%1 %2°, %3, %4")
                                .arg(u ? QStringLiteral("U") : QStringLiteral("V"))
                                .arg(angle)
                                .arg(flags == above ? QStringLiteral("above") : QStringLiteral("below"))
                                .arg(text.at(0).unicode() < 128 ? QStringLiteral("Latin") : QStringLiteral("Chinese"));
                        QTest::newRow(qPrintable(tag)) << u << angle << flags << text;
                    }
                }
            }
        }
    }

    void curvedLabelsKeepTheirCharactersApart()
    {
        QFETCH(bool, u);
        QFETCH(double, angle);
        QFETCH(int, flags);
        QFETCH(QString, text);
        // Larger than the shared view, to hold the 200 pixel legs, and separate so that the shared
        // extent stays untouched.
        KaMapView view;
        view.resize(640, 480);
        view.show();
        view.setSpatialReference(m_srs);
        view.setExtent(KaRectangle(0, 0, 640, 480));
        // Map units are pixels, y up.
        const double half = qDegreesToRadians(angle / 2);
        QVector<QPointF> vertices;
        if (!u) {
            // The angle is the opening between the legs, so each leans half of it away from the
            // vertical. At 90 degrees the upper ends are at about (179, 241) and (461, 241); at 20
            // the V is narrow, at 170 nearly flat.
            const QPointF bottom(320, 100);
            vertices = {bottom + QPointF(-200 * std::sin(half), 200 * std::cos(half)), bottom,
                        bottom + QPointF(200 * std::sin(half), 200 * std::cos(half))};
        } else {
            // Here the angle lies between a leg and the 60 unit base: at 90 the legs are upright,
            // above that they open outwards, and below it they lean in over the base. At 20 and 45
            // degrees they lean so far that they cross.
            const double a = qDegreesToRadians(angle);
            const QPointF left(290, 140), right(350, 140);
            vertices = {left + QPointF(200 * std::cos(a), 200 * std::sin(a)), left, right,
                        right + QPointF(-200 * std::cos(a), 200 * std::sin(a))};
        }
        auto layer = memoryLayer("LineString");
        addGeometries(layer.get(), {line(vertices)}, {text});
        KaLabelSettings settings = labelSettings(KaLabeling::Curved, 2);
        settings.lineSettings().setPlacementFlags(KaLabeling::LinePlacementFlags(flags));
        layer->setRenderer(invisibleRenderer(1));
        layer->setLabeling(new KaVectorLayerSimpleLabeling(settings));
        layer->setLabelsEnabled(true);
        view.setLayers({layer.get()});
        QVERIFY(renderNow(view));

        // Each leg is longer than the text: there is a place for it.
        const QVector<KaPlacedLabel> labels = view.placedLabels();
        QCOMPARE(labels.size(), 1);
        const QVector<KaPlacedGlyph> glyphs = labels.first().glyphs;
        // Joining the glyph texts shows that no character was lost, doubled or reordered, the
        // space included. The later checks rely on this order.
        QString read;
        for (const KaPlacedGlyph& g : glyphs)
            read += g.text;
        QCOMPARE(read, text);

        QFont font = settings.format().font();
        font.setPixelSize(16);
        const QFontMetricsF metrics(font);
        // The line in screen pixels, the same space as the glyph origins, so distances between the
        // two can be measured.
        QPolygonF shape;
        for (const QPointF& v : vertices)
            shape << view.mapToPixel().locationToScreen(KaPointXY(v.x(), v.y()));
        // Each character's ink as drawn: the glyph's bounds turned with it.
        QVector<QPolygonF> inks;
        // Centres come from the full character cell, ascent to descent and the whole advance, not
        // from the ink. That way a space has a centre too, and tall and low letters sit at the
        // same height over the line.
        QVector<QPointF> centres;
        for (const KaPlacedGlyph& g : glyphs) {
            // Bounds are relative to the glyph's origin on the baseline, as turned expects. A
            // blank gets an empty polygon so that the index still matches glyphs; the overlap
            // check skips it.
            const QRectF bounds = g.text.trimmed().isEmpty() ? QRectF() : metrics.tightBoundingRect(g.text);
            inks << (bounds.isEmpty() ? QPolygonF() : turned(bounds, g.origin, g.angle));
            centres << turned(QRectF(0, -metrics.ascent(), metrics.horizontalAdvance(g.text), metrics.height()),
                              g.origin, g.angle)
                           .boundingRect()
                           .center();
        }
        // The overall direction of the text, used below to check that every step between
        // neighbours moves forwards.
        const QPointF reading = centres.last() - centres.first();
        for (int i = 0; i < glyphs.size(); ++i) {
            const KaPlacedGlyph& g = glyphs.at(i);
            const QString where = QStringLiteral("character %1 \"%2\" at %3,%4 turned %5°")
                                      .arg(i)
                                      .arg(g.text)
                                      .arg(g.origin.x(), 0, 'f', 1)
                                      .arg(g.origin.y(), 0, 'f', 1)
                                      .arg(g.angle, 0, 'f', 1);
            // Compares with earlier characters only, so each pair is tested once. An overlap of up
            // to 0.05 pixels passes as mere touching.
            for (int j = 0; j < i; ++j) {
                QVERIFY2(inks.at(i).isEmpty() || inks.at(j).isEmpty() || !overlap(inks.at(i), inks.at(j), 0.05),
                         qPrintable(where + QStringLiteral(" covers character %1").arg(j)));
            }
            // On the side asked for: the stretch of line it follows lies
            // under the character's foot above it, over its head below it.
            const QPointF up(std::sin(qDegreesToRadians(g.angle)), -std::cos(qDegreesToRadians(g.angle)));
            QPointF foot;
            // Near a bend a character may be turned more than 15 degrees from each segment; then
            // no stretch of line can say which side it is on, and the check is left out.
            if (nearestAlong(shape, centres.at(i), g.angle, &foot)) {
                // Signed distance from the line along the character's own upward direction. For an
                // unturned character centred at (100, 80) over a line at y 90, the offset (0, -10)
                // times up (0, -1) gives 10, which is above.
                const double side = QPointF::dotProduct(centres.at(i) - foot, up);
                QVERIFY2((flags & KaLabeling::AboveLine) ? side > 0 : side < 0, qPrintable(where));
            }
            // The remaining checks compare with the previous character, which the first one lacks.
            if (i == 0)
                continue;
            // In reading order, a character's width from the one before,
            // turned from it by no more than 25 degrees.
            QVERIFY2(QPointF::dotProduct(centres.at(i) - centres.at(i - 1), reading) > 0, qPrintable(where));
            const double step = QLineF(glyphs.at(i - 1).origin, g.origin).length();
            const double advance = metrics.horizontalAdvance(glyphs.at(i - 1).text);
            // The lower limit keeps characters from crowding, the upper one from drifting apart,
            // with half the font height allowed for spreading around a bend. For an advance of 10
            // and a font height of 20, the step must be between 8 and 22 pixels.
            QVERIFY2(step >= advance - 2 && step <= advance + metrics.height() / 2 + 2,
                     qPrintable(where + QStringLiteral(": %1 px from the one before, %2 wide").arg(step).arg(advance)));
            double turn = std::fabs(g.angle - glyphs.at(i - 1).angle);
            // Takes the shorter way round the circle: 350 and 10 degrees differ by 340, which
            // becomes 20.
            turn = std::min(turn, 360 - turn);
            QVERIFY2(turn <= 25.01, qPrintable(where));
        }
        // Read left to right, or upwards.
        QVERIFY(reading.x() > 0 || (std::fabs(reading.x()) < 1 && reading.y() < 0));
    }

    void densePointsNeverOverlap()
    {
        auto layer = memoryLayer("Point");
        QList<KaGeometry*> points;
        QStringList names;
        // A fixed seed gives the same points on each run, so a failure can be repeated.
        QRandomGenerator random(42);
        for (int i = 0; i < 1500; ++i) {
            points << new KaPoint(random.bounded(400.0), random.bounded(300.0));
            names << QStringLiteral("Label %1").arg(i);
        }
        addGeometries(layer.get(), points, names);
        const QImage image = renderLabels(layer.get(), labelSettings(KaLabeling::AroundPoint, 2), 0);
        QVERIFY(!image.isNull());
        const QVector<QRectF> rects = m_view->placedLabelRects();
        // Without a lower limit the pair check below would pass on an empty result. The upper
        // limit shows that labels were really dropped: 1500 of them cannot fit on a 400 by 300 map
        // without overlapping.
        QVERIFY(rects.size() > 20);
        QVERIFY(rects.size() < 1500);
        // Each pair is tested once. Rectangles that merely share an edge do not count as
        // intersecting.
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
        // Rendering without the halo first proves that the red found later comes from the halo and
        // nothing else.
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
        // A 3 pixel halo would add 6 to the width; 4 are demanded, leaving room for smoothed edges
        // that miss the red test.
        QVERIFY(halo.width() >= text.width() + 4);
    }

    void pinStylePutsTheTextBelowThePoint()
    {
        // A pin standing on the point, its name 16 px below.
        auto layer = memoryLayer("Point");
        addGeometries(layer.get(), {new KaPoint(200, 150)}, {QStringLiteral("Place")});
        // Built from scratch instead of through labelSettings, since this style differs
        // throughout: white text in points with a black halo.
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
        // Anchors the pin by its lower end, so it stands above the point and leaves the space
        // below to the label. The last check of this test confirms it.
        pin->setVerticalAnchorPoint(KaMapping::AnchorBottom);
        layer->setRenderer(new KaSingleSymbolRenderer(new KaMarkerSymbol({pin})));
        layer->setLabeling(new KaVectorLayerSimpleLabeling(settings));
        layer->setLabelsEnabled(true);
        m_view->setLayers({layer.get()});
        QVERIFY(renderNow(*m_view));
        const QImage image = m_view->renderedImage();
        const QPointF point = pixel(200, 150);
        // The letters are white, so the dark pixels are those of the halo, and the limits below
        // apply to the halo's outline.
        const QRect text = inkBox(image, dark);
        const QRect marker = inkBox(image, [](const QColor& c) { return c.blue() > 200 && c.red() < 80; });
        QVERIFY(!text.isEmpty());
        QVERIFY(!marker.isEmpty());
        QVERIFY2(text.top() >= point.y() + 16 - 3, qPrintable(QString::number(text.top())));
        // With the point at y 150, the top of the halo must be between 163 and 169: 16 pixels
        // below the point, give or take 3.
        QVERIFY(text.top() <= point.y() + 16 + 3);
        QCOMPARE(sideOf(QRectF(text).center().x(), point.x()), 0);
        QVERIFY(marker.bottom() <= point.y() + 1);
    }
};

// Supplies the main function that creates the application object and runs the test slots. The
// generated moc file is included after it because the Q_OBJECT class is declared in this source
// file, not in a header.
QTEST_MAIN(TestLabelEngine)
#include "tst_label_engine.moc"
