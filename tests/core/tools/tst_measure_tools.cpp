// Distance and area measuring driven by mouse events on offscreen views in
// EPSG:4326 and EPSG:3857, checked against PROJ's geod, GeographicLib's
// Planimeter and cs2cs.

#include "KaCalculateAreaBubbleRubberBand.h"
#include "KaCore.h"
#include "KaCoordinateTransformation.h"
#include "KaCustomBubbleRubberBand.h"
#include "KaFeatureIterator.h"
#include "KaFeatureRequest.h"
#include "KaGeometry.h"
#include "KaMapActionMeasureArea.h"
#include "KaMapActionMeasureDistance.h"
#include "KaMapGraphicsView.h"
#include "KaMapStatusBar.h"
#include "KaMapViewManager.h"
#include "KaMapWidgetTestSupport.h"
#include "KaPoint.h"
#include "KaRubberBand.h"
#include "KaSearchBar.h"
#include "KaSpatialReference.h"
#include "KaTestSupport.h"
#include "KaVectorLayer.h"
#include "KaVertexId.h"

#include <QFontDatabase>
#include <QMouseEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QRegularExpressionMatch>
#include <QTest>
#include <QToolButton>
#include <QtMath>

#include <cmath>
#include <memory>

namespace
{
// WGS84 semi-major axis in metres, which is also the radius of the Web Mercator sphere. One degree
// of longitude is kEarthRadius * pi / 180, about 111319.49 m.
const double kEarthRadius = 6378137.0;

// Web Mercator by its formula, so a view's extent can lie past the
// antimeridian (PROJ wraps longitudes).
KaPointXY mercator(double lon, double lat)
{
    // x grows linearly with longitude and is never wrapped, so 181 degrees gives about 20148828 m,
    // one degree past the half world of 20037508 m. The latitude must stay strictly between -90
    // and 90, where the logarithm is finite.
    return KaPointXY(kEarthRadius * lon * M_PI / 180.0,
                     kEarthRadius * std::log(std::tan(M_PI / 4 + lat * M_PI / 360.0)));
}

// Feeds input to a command line program and returns its standard output. An empty string stands
// for a program that did not start, did not end in time or ended with a non-zero code, so callers
// see no rows or a zero area instead of a separate error.
QString runWithInput(const QString& program, const QStringList& arguments, const QString& input)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(KaTest::patienceMs()))
        return QString();
    process.write(input.toUtf8());
    // The programs read until their input ends. Without closing the channel they would go on
    // waiting and waitForFinished would run into its timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(KaTest::patienceMs()) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Lengths of the segments between the points (longitude, latitude) by geod.
QVector<double> geodSegments(const QVector<KaPointXY>& points)
{
    QString input;
    // One line per pair of neighbours, so three points give two lines and a single point gives
    // none. geod reads latitude before longitude, hence y before x. Twelve decimals of a degree
    // are far finer than a millimetre on the ground.
    for (int i = 1; i < points.size(); ++i)
        input += QStringLiteral("%1 %2 %3 %4\n")
                     .arg(points.at(i - 1).y(), 0, 'f', 12)
                     .arg(points.at(i - 1).x(), 0, 'f', 12)
                     .arg(points.at(i).y(), 0, 'f', 12)
                     .arg(points.at(i).x(), 0, 'f', 12);
    // With -I geod solves the inverse problem: two points go in, two azimuths and the distance
    // between them come out, here on the same ellipsoid as EPSG:4326.
    const QString out = runWithInput(
        QStringLiteral("geod"),
        {QStringLiteral("-I"), QStringLiteral("+ellps=WGS84"), QStringLiteral("-f"), QStringLiteral("%.6f")}, input);
    QVector<double> lengths;
    // The distance is the third field of a row, so "45.0 -134.9 1500.0" gives 1500. value(2)
    // yields an empty string for a shorter row, which then counts as 0 instead of failing an index
    // check.
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        lengths << line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).value(2).toDouble();
    return lengths;
}

// Geodesic area in square metres of a ring given as longitude, latitude. The ring comes open,
// without its first vertex repeated at the end, so callers drop the closing vertex of a stored
// polygon first.
double planimeterArea(const QVector<KaPointXY>& ring)
{
    QString input;
    for (const KaPointXY& p : ring)
        input += QStringLiteral("%1 %2\n").arg(p.y(), 0, 'f', 12).arg(p.x(), 0, 'f', 12);
    const QString out = runWithInput(QStringLiteral("Planimeter"), {QStringLiteral("-p"), QStringLiteral("9")}, input);
    // Planimeter prints the number of vertices, the perimeter and the area. The sign of the area
    // tells the direction the ring runs in, which depends on how the test clicked, so only its
    // size is kept. Empty output gives 0.
    return std::fabs(out.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).value(2).toDouble());
}

// "12.34 km" in metres, with half the last shown digit as the display rounding.
bool parseLength(const QString& text, double* metres, double* rounding)
{
    // Anchored only at the end, so words may stand before the number: "Total Length: 12.34 km"
    // gives 12340 m with a rounding of 5 m. When nothing matches, the two outputs are left as they
    // were.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("([0-9]+\\.[0-9]+) (km|m)$")).match(text);
    if (!m.hasMatch())
        return false;
    const double unit = m.captured(2) == QLatin1String("km") ? 1000.0 : 1.0;
    *metres = m.captured(1).toDouble() * unit;
    *rounding = 0.005 * unit;
    return true;
}

// Reads a text such as "12.34 km²" as 12340000 square metres with a rounding of 5000, half of the
// last shown digit. Unlike parseLength the pattern is anchored at both ends, so the number and its
// unit must be the whole text.
bool parseArea(const QString& text, double* squareMetres, double* rounding)
{
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^([0-9]+\\.[0-9]+) (km²|m²)$")).match(text);
    if (!m.hasMatch())
        return false;
    const double unit = m.captured(2) == QStringLiteral("km²") ? 1e6 : 1.0;
    *squareMetres = m.captured(1).toDouble() * unit;
    *rounding = 0.005 * unit;
    return true;
}

// Vertices of a stored feature (EPSG:4326) in order.
QVector<KaPointXY> storedVertices(KaVectorLayer* layer, qint64 fid)
{
    QVector<KaPointXY> points;
    // The pointer returned by the layer is owned here and freed on return. A feature without
    // geometry gives an empty list, which the size checks in the tests then report.
    std::unique_ptr<KaGeometry> g(layer->geometry(fid));
    if (!g)
        return points;
    // A default id stands before the first vertex, and nextVertex moves it on until there are no
    // more. For a polygon the closing vertex is delivered too, so a triangle gives four points,
    // the last equal to the first.
    KaVertexId id;
    KaPoint vertex;
    while (g->nextVertex(id, vertex))
        points << KaPointXY(vertex.x(), vertex.y());
    return points;
}

// Ids of the features in the layer in ascending order. The sorting lets tests compare the list
// with a tool's measurementIds() and use ids.at(0) for the measurement drawn first, whatever order
// the iterator delivers.
QList<qint64> featureIds(KaVectorLayer* layer)
{
    QList<qint64> ids;
    KaFeatureIterator it = layer->features(KaFeatureRequest());
    KaFeature f;
    while (it.next(f))
        ids << f.FID();
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Empties a layer through a committed edit. An empty layer returns before any edit session is
// opened. A failing QVERIFY leaves only this helper, so the test that called it still runs on.
void clearLayer(KaVectorLayer* layer)
{
    const QList<qint64> ids = featureIds(layer);
    if (ids.isEmpty())
        return;
    QVERIFY(layer->startEditing());
    QVERIFY(layer->deleteFeatures(QSet<qint64>(ids.begin(), ids.end())));
    QVERIFY(layer->commitChanges(true));
}

// Delivers a move synchronously, so the tool has handled it when this returns. The buttons
// argument is what is held during the move: none for hovering, the left one for a drag. The
// event's own button is NoButton, since no button causes a move.
void sendMove(QWidget* viewport, const QPoint& at, Qt::MouseButtons buttons = Qt::NoButton)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(viewport->mapToGlobal(at)), Qt::NoButton, buttons,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
}

// The pointer is moved to the place before the press, as with a real mouse, so hover state and a
// vertex that follows the pointer are up to date when the button goes down.
void click(QWidget* viewport, const QPoint& at, Qt::MouseButton button = Qt::LeftButton)
{
    sendMove(viewport, at);
    QTest::mousePress(viewport, button, Qt::NoModifier, at);
    QTest::mouseRelease(viewport, button, Qt::NoModifier, at);
}

// Press, release, double-click, release, as a window system delivers it.
void doubleClick(QWidget* viewport, const QPoint& at)
{
    // The place receives a full click before the double-click event, so a tool sees two presses
    // there. distanceTotals relies on this giving one vertex: three places drawn must be stored as
    // three vertices, not four.
    click(viewport, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at);
}

// Moves through the midpoint with the left button held, so the tool gets more than one move
// between press and release and the last one already stands at the release point.
void drag(QWidget* viewport, const QPoint& from, const QPoint& to)
{
    sendMove(viewport, from);
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
    sendMove(viewport, (from + to) / 2, Qt::LeftButton);
    sendMove(viewport, to, Qt::LeftButton);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
}

// Clicks every place but the last and ends the measurement with a double click there: three places
// mean two clicks and one double click. The list must not be empty.
void draw(QWidget* viewport, const QList<QPoint>& clicks)
{
    for (int i = 0; i + 1 < clicks.size(); ++i)
        click(viewport, clicks.at(i));
    doubleClick(viewport, clicks.last());
}

// Mouse events take whole pixels, so the centre is rounded to the nearest one.
QPoint centreOf(const QRectF& rect)
{
    return rect.center().toPoint();
}

// Why the shown boxes of one measurement (delete button included) are not
// each inside the map, off what covers it and clear of one another; empty
// when they are.
QString boxesFault(const KaMeasureBubble* bubble, const QSize& map, const QList<QRect>& covered = {})
{
    // Collects the rectangles that are really on the map, so the checks further down need not deal
    // with boxes that were left out.
    QVector<QRectF> shown;
    const QVector<QRectF> boxes = bubble->boxes();
    for (int i = 0; i < boxes.size(); ++i) {
        // boxes() keeps a null entry where a box was left out, so the index still tells which
        // vertex it belongs to. Of three boxes only the one at index 1 may be null. With a single
        // box, index 0 is both first and last and must be there.
        if (boxes.at(i).isNull()) {
            // Only a running length may give way.
            if (i == 0 || i == boxes.size() - 1)
                return QStringLiteral("box %1 left out").arg(i);
            continue;
        }
        shown << boxes.at(i);
    }
    // The button joins the list and so has to pass the same three checks as the boxes. A bubble
    // without a button has an empty rectangle here and is judged by its boxes alone.
    if (!bubble->deleteButtonRect().isEmpty())
        shown << bubble->deleteButtonRect();
    auto describe = [](const QRectF& r) {
        return QStringLiteral("%1x%2 at %3,%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
    };
    for (int i = 0; i < shown.size(); ++i) {
        // A box may touch the edge: one that ends at x = 1024 still fits a map 1024 px wide, one
        // that ends at 1024.5 does not.
        if (!QRectF(QPointF(0, 0), QSizeF(map)).contains(shown.at(i)))
            return QStringLiteral("%1 leaves the map").arg(describe(shown.at(i)));
        for (const QRect& over : covered) {
            // intersects() needs a shared area, so a box that ends at exactly the pixel position
            // where a widget begins passes.
            if (shown.at(i).intersects(QRectF(over)))
                return QStringLiteral("%1 lies under %2").arg(describe(shown.at(i)), describe(QRectF(over)));
        }
        // Comparing only with earlier entries takes each pair once and never sets a rectangle
        // against itself: for three entries the pairs are 1-0, 2-0 and 2-1.
        for (int j = 0; j < i; ++j) {
            if (shown.at(i).intersects(shown.at(j)))
                return QStringLiteral("%1 covers %2").arg(describe(shown.at(i)), describe(shown.at(j)));
        }
    }
    return QString();
}

// Where the widgets floating over a map widget's view (status bar, switch
// button, search bar) stand, in the view's viewport pixels.
QList<QRect> widgetsOverTheMap(KaMapWidget* widget)
{
    // An entry may be null, since findChild returns null when there is no such child. The loop
    // below skips null and hidden widgets, as neither covers the map.
    QList<QWidget*> over{KaMapViewTestSeam::statusBar(widget), KaMapViewTestSeam::switchButton(widget),
                         widget->findChild<KaSearchBar*>()};
    QList<QRect> rects;
    QWidget* viewport = widget->view()->viewport();
    for (QWidget* each : over) {
        if (each && each->isVisible())
            rects << QRect(viewport->mapFrom(widget, each->geometry().topLeft()), each->size());
    }
    return rects;
}
}

// Each test sets up a view and both measuring tools through makeView() or mapWidgetOfSize(), sends
// mouse events to the viewport and then reads the results back from the temporary layers and from
// the tools' bands and bubbles. The layers belong to the shared KaMapViewManager and outlive a
// test, so init() empties them, while cleanup() drops the tools and the bare view. Expected values
// are computed from the stored vertices, not from the clicked pixels.
class TestMeasureTools : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    // Both totals tests run over the same rows, so lengths and areas are checked at the same
    // places and in the same systems.
    void distanceTotals_data() { places(); }
    void distanceTotals();
    void areaTotals_data() { places(); }
    void areaTotals();
    void deleteButtonsActiveAndInactive();
    void finishedVerticesDrag_data();
    void finishedVerticesDrag();
    void referenceSystemChangeKeepsMeasurements();
    void areaNeedsThreeDistinctVertices();
    void stepBackAndSwitchingTools();
    void finishedBubbleLooks();
    void boxesNearTheEdgesStayApart_data();
    void boxesNearTheEdgesStayApart();
    void viewClosedHalfwayThroughAMeasurement_data();
    void viewClosedHalfwayThroughAMeasurement();

private:
    void places();
    // A shown view with the temporary layers, in the system, around the
    // place (lon, lat), halfWidth degrees of longitude either side.
    void makeView(int epsg, double lon, double lat, double halfWidth);
    // The one map widget of the program's kind, its tile services refused
    // so that its status bar says so beside its read-outs, as wide as it
    // gets; its view's viewport made size, the tools on it.
    KaMapWidget* mapWidgetOfSize(const QSize& size);

    // Built by the first call of mapWidgetOfSize() and then only resized for each further row. It
    // lasts until cleanupTestCase().
    KaMapWidgetTest::WidgetPtr m_widget;
    // The bare view of the current test, made by makeView(). It stays null in the test that uses
    // the map widget, and cleanup() tells the two cases apart by that.
    std::unique_ptr<KaMapGraphicsView> m_view;
    // Both tool pointers are plain observers that are set anew for each test and cleared in
    // cleanup(), because the objects they point to go away with the test.
    KaMapActionMeasureDistance* m_distance = nullptr;
    KaMapActionMeasureArea* m_area = nullptr;
};

void TestMeasureTools::initTestCase()
{
    KaTest::resetProgramDir();
    KaCore::initialize();
    // Nothing answers at port 1 of this machine.
    KaBaseMapTest::useSettingsFile();
    // A refused connection fails at once instead of timing out, which brings up the tile problem
    // that boxesNearTheEdgesStayApart waits for. It also keeps the tests independent of any
    // outside server.
    for (const char* service : {"ListServer", "WmtsOrigin", "MosaicOrigin"})
        KaBaseMapTest::setService(service, QStringLiteral("http://127.0.0.1:1"));
    KaBaseMapTest::setService("CloudDomain", QStringLiteral("127.0.0.1:1"));
}

void TestMeasureTools::cleanupTestCase()
{
    m_widget.reset();
}

void TestMeasureTools::init()
{
    // The layers are shared by all tests, and most of these expect an exact number of features,
    // such as one after one drawing. Leftovers of an earlier row would break those counts.
    clearLayer(KaMapViewManager::instance()->kaTempLineLayer());
    clearLayer(KaMapViewManager::instance()->kaTempPolygonLayer());
}

void TestMeasureTools::cleanup()
{
    // The tools are children of the view; the map widget's view stays.
    if (!m_view) {
        // Without a bare view the tools hang on the map widget's view, which serves the next row
        // too. If they stayed, each row would add another pair to it. Where a test ended before
        // making them the pointers are null and delete does nothing.
        delete m_distance;
        delete m_area;
    }
    // Deleting the view below destroys its tools as well, so the pointers must not be carried over
    // into the next test.
    m_distance = nullptr;
    m_area = nullptr;
    m_view.reset();
}

// Eight rows: four places in each of the two systems, with the view's half width in degrees of
// longitude. They run from a few hundred metres across to more than a hundred kilometres, so both
// units of the labels can come up.
void TestMeasureTools::places()
{
    QTest::addColumn<int>("epsg");
    QTest::addColumn<double>("lon");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("halfWidth");
    for (int epsg : {4326, 3857}) {
        const QByteArray tag = QByteArray::number(epsg);
        QTest::newRow(tag + " small") << epsg << 116.39 << 39.91 << 0.004;
        QTest::newRow(tag + " 100 km") << epsg << 8.5 << 47.4 << 1.0;
        // Centred on 180 with a half width of 1, the view spans 179 to 181 degrees, and a drawing
        // across its middle has vertices on both sides of the antimeridian.
        QTest::newRow(tag + " antimeridian") << epsg << 180.0 << -17.0 << 1.0;
        // Web Mercator maps usually end near 85.06 degrees, so 88.6 can only be used in degrees
        // and the 3857 row stays at 83.
        QTest::newRow(tag + " near a pole") << epsg << 30.0 << (epsg == 4326 ? 88.6 : 83.0) << 2.0;
    }
}

void TestMeasureTools::makeView(int epsg, double lon, double lat, double halfWidth)
{
    m_view.reset(new KaMapGraphicsView);
    m_view->resize(800, 600);
    m_view->show();
    // The viewport's size is read below and mouse events are sent to it later, so the window has
    // to be on screen first. A failure here leaves only makeView(), not the calling test.
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    std::unique_ptr<KaSpatialReference> srs(KaSpatialReference::fromEPSG(epsg));
    // The system is set before the extent, whose numbers are degrees in one case and metres in the
    // other.
    m_view->setSpatialReference(srs.get());
    // A bare view with the manager's temporary layers, as a map widget shows
    // them above its basemap; tools go on it the way the manager installs them.
    KaMapViewManager* manager = KaMapViewManager::instance();
    m_view->setLayers({manager->kaTempLineLayer(), manager->kaTempPolygonLayer()});
    // Height over width, so that a unit covers as many pixels upwards as sideways. A viewport of
    // 800 by 600 gives 0.75, and a half width of 1 degree then shows 2 by 1.5 degrees. The cast
    // keeps the division from being done in integers, which would give 0.
    const double aspect = double(m_view->viewport()->height()) / m_view->viewport()->width();
    if (epsg == 4326) {
        m_view->setExtent(
            KaRectangle(lon - halfWidth, lat - halfWidth * aspect, lon + halfWidth, lat + halfWidth * aspect));
    } else {
        const KaPointXY c = mercator(lon, lat);
        // The half width turned from degrees into metres along the x axis: 1 degree becomes about
        // 111319.49 m at any latitude, because Mercator's x does not depend on latitude.
        const double hw = halfWidth * kEarthRadius * M_PI / 180.0;
        m_view->setExtent(KaRectangle(c.x() - hw, c.y() - hw * aspect, c.x() + hw, c.y() + hw * aspect));
    }
    m_distance = new KaMapActionMeasureDistance(m_view.get(), manager->kaTempLineLayer());
    m_area = new KaMapActionMeasureArea(m_view.get(), manager->kaTempPolygonLayer());
}

KaMapWidget* TestMeasureTools::mapWidgetOfSize(const QSize& size)
{
    // Only the first call creates the widget. If that fails the function returns null, which the
    // caller checks before it uses the view.
    if (!m_widget)
        m_widget = KaMapWidgetTest::makeWidget(size);
    if (!m_widget)
        return nullptr;
    KaMapGraphicsView* view = m_widget->view();
    // The widget is larger than its viewport by whatever surrounds it, so that difference is added
    // to the wanted size. With a widget of 1030x670 around a viewport of 1024x640, asking for
    // 1600x820 resizes the widget to 1606x850.
    m_widget->resize(size + (m_widget->size() - view->viewport()->size()));
    // Layout changes are posted as events. Delivering them now lets the viewport reach its new
    // size before the caller compares it and sends clicks at pixel positions.
    QCoreApplication::sendPostedEvents();
    KaMapViewManager* manager = KaMapViewManager::instance();
    // A fresh pair of tools for every call, so no measurement of an earlier row is still drawn.
    // cleanup() deletes them.
    m_distance = new KaMapActionMeasureDistance(view, manager->kaTempLineLayer());
    m_area = new KaMapActionMeasureArea(view, manager->kaTempPolygonLayer());
    return m_widget.get();
}

void TestMeasureTools::distanceTotals()
{
    QFETCH(int, epsg);
    QFETCH(double, lon);
    QFETCH(double, lat);
    QFETCH(double, halfWidth);
    makeView(epsg, lon, lat, halfWidth);
    m_view->setMapAction(m_distance);
    QWidget* vp = m_view->viewport();
    draw(vp, {QPoint(120, 400), QPoint(400, 150), QPoint(690, 430)});

    KaVectorLayer* layer = KaMapViewManager::instance()->kaTempLineLayer();
    const QList<qint64> ids = featureIds(layer);
    QCOMPARE(ids.size(), 1);
    // The tool's list of measurements must name exactly the features in the layer, since bands and
    // bubbles are looked up by feature id.
    QCOMPARE(m_distance->measurementIds(), ids);
    const QVector<KaPointXY> stored = storedVertices(layer, ids.first());
    QCOMPARE(stored.size(), 3);
    // geod measures the vertices as stored, so rounding of the clicks to pixels does not enter the
    // comparison.
    const QVector<double> segments = geodSegments(stored);
    QCOMPARE(segments.size(), 2);

    auto* bubble = qobject_cast<KaCustomBubbleRubberBand*>(m_distance->measurementBubble(ids.first()));
    QVERIFY(bubble && bubble->isFinished());
    const QStringList labels = bubble->labels();
    // One label per vertex: the starting text, one running length and the total.
    QCOMPARE(labels.size(), 3);
    QCOMPARE(labels.first(), QStringLiteral("Starting Point"));
    QVERIFY2(labels.last().startsWith(QStringLiteral("Total Length:")), qPrintable(labels.last()));
    // The label at index i shows the length from the start up to vertex i, so the segments are
    // added up along the way: index 1 is compared with the first segment, index 2 with the sum of
    // both.
    double running = 0;
    for (int i = 1; i < labels.size(); ++i) {
        running += segments.at(i - 1);
        double shown = 0, rounding = 0;
        QVERIFY2(parseLength(labels.at(i), &shown, &rounding), qPrintable(labels.at(i)));
        // The shown text may differ by its own rounding plus a tiny allowance for floating point.
        // "12.34 km" thus accepts 12335 to 12345 m.
        QVERIFY2(std::fabs(shown - running) <= rounding + 1e-6,
                 qPrintable(QStringLiteral("%1 vs geod %2").arg(labels.at(i)).arg(running, 0, 'f', 6)));
    }
    // The drawing is over: a new measurement starts empty.
    QCOMPARE(m_distance->currentBand()->numOfVertices(), 0);
}

void TestMeasureTools::areaTotals()
{
    QFETCH(int, epsg);
    QFETCH(double, lon);
    QFETCH(double, lat);
    QFETCH(double, halfWidth);
    makeView(epsg, lon, lat, halfWidth);
    m_view->setMapAction(m_area);
    QWidget* vp = m_view->viewport();
    draw(vp, {QPoint(120, 400), QPoint(400, 150), QPoint(690, 430), QPoint(380, 560)});

    KaVectorLayer* layer = KaMapViewManager::instance()->kaTempPolygonLayer();
    const QList<qint64> ids = featureIds(layer);
    QCOMPARE(ids.size(), 1);
    QVector<KaPointXY> ring = storedVertices(layer, ids.first());
    // Four clicked corners are stored as five vertices, because the ring repeats its first one at
    // the end. That copy is removed before Planimeter gets the ring.
    QCOMPARE(ring.size(), 5);
    QCOMPARE(ring.first(), ring.last());
    ring.removeLast();
    const double expected = planimeterArea(ring);
    // planimeterArea() returns 0 when the program gave no output, so this also stops the test when
    // there is nothing to compare with.
    QVERIFY(expected > 0);

    auto* bubble = qobject_cast<KaCalculateAreaBubbleRubberBand*>(m_area->measurementBubble(ids.first()));
    QVERIFY(bubble && bubble->isFinished());
    double shown = 0, rounding = 0;
    QVERIFY2(parseArea(bubble->text(), &shown, &rounding), qPrintable(bubble->text()));
    QVERIFY2(std::fabs(shown - expected) <= rounding + 1e-6,
             qPrintable(QStringLiteral("%1 vs Planimeter %2").arg(bubble->text()).arg(expected, 0, 'f', 4)));
    QCOMPARE(bubble->deleteButtonRect().size(), QSizeF(24, 26));
}

void TestMeasureTools::deleteButtonsActiveAndInactive()
{
    makeView(4326, 8.5, 47.4, 1.0);
    KaMapViewManager* manager = KaMapViewManager::instance();
    KaVectorLayer* layer = manager->kaTempLineLayer();
    m_view->setMapAction(m_distance);
    QWidget* vp = m_view->viewport();
    draw(vp, {QPoint(60, 100), QPoint(200, 80)});
    draw(vp, {QPoint(60, 400), QPoint(200, 380)});
    draw(vp, {QPoint(450, 250), QPoint(550, 300)});
    const QList<qint64> ids = featureIds(layer);
    QCOMPARE(ids.size(), 3);
    QCOMPARE(m_distance->measurementIds(), ids);
    // The centres are taken while all three measurements exist, as a bubble can no longer be asked
    // once its measurement is deleted. They stay valid for the whole test because the view is
    // neither moved nor resized.
    const QPoint first = centreOf(m_distance->measurementBubble(ids.at(0))->deleteButtonRect());
    const QPoint second = centreOf(m_distance->measurementBubble(ids.at(1))->deleteButtonRect());
    const QPoint third = centreOf(m_distance->measurementBubble(ids.at(2))->deleteButtonRect());

    // Hovering shows the hand and the grey button; leaving brings the ruler back.
    sendMove(vp, first);
    QCOMPARE(vp->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(m_distance->measurementBubble(ids.at(0))->isHovered());
    // This place is clear of the three measurements and serves below as the spot where the pointer
    // leaves a button. The cursor is compared with the tool's own, so the test does not depend on
    // its shape.
    sendMove(vp, QPoint(700, 550));
    QCOMPARE(vp->cursor().shape(), m_distance->cursor().shape());
    QVERIFY(!m_distance->measurementBubble(ids.at(0))->isHovered());

    // A press on one button and a release on another deletes neither, and
    // draws nothing.
    sendMove(vp, first);
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, first);
    sendMove(vp, second, Qt::LeftButton);
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, second);
    QCOMPARE(featureIds(layer), ids);
    QCOMPARE(m_distance->currentBand()->numOfVertices(), 0);

    // Both on the same button, with the tool active: that one goes.
    click(vp, second);
    // Only the middle measurement goes, from the layer and from the tool's list alike. The other
    // two keep their ids, so the positions taken above still belong to them.
    QCOMPARE(featureIds(layer), QList<qint64>({ids.at(0), ids.at(2)}));
    QCOMPARE(m_distance->measurementIds(), QList<qint64>({ids.at(0), ids.at(2)}));
    QCOMPARE(m_distance->currentBand()->numOfVertices(), 0);
    sendMove(vp, QPoint(700, 550));
    QCOMPARE(vp->cursor().shape(), m_distance->cursor().shape());

    // Another tool active: the distance tool's buttons still work.
    m_view->setMapAction(m_area);
    QVERIFY(!m_distance->isActive());
    sendMove(vp, first);
    QCOMPARE(vp->cursor().shape(), Qt::PointingHandCursor);
    sendMove(vp, QPoint(700, 550));
    QCOMPARE(vp->cursor().shape(), m_area->cursor().shape());
    click(vp, first);
    QCOMPARE(featureIds(layer), QList<qint64>({ids.at(2)}));

    // No tool at all: a click is still a click on the button.
    m_view->setMapAction(nullptr);
    QVERIFY(!m_view->mapAction());
    click(vp, third);
    QVERIFY(featureIds(layer).isEmpty());
    QVERIFY(m_distance->measurementIds().isEmpty());
}

void TestMeasureTools::finishedVerticesDrag_data()
{
    QTest::addColumn<int>("epsg");
    QTest::addColumn<bool>("area");
    QTest::addColumn<int>("vertex");
    QTest::newRow("4326 line middle") << 4326 << false << 1;
    QTest::newRow("3857 line first") << 3857 << false << 0;
    // Vertex 0 of a polygon is the special case: the stored ring holds it twice, at the start and
    // at the end, and a drag has to move both copies.
    QTest::newRow("4326 polygon first") << 4326 << true << 0;
    QTest::newRow("3857 polygon third") << 3857 << true << 2;
}

void TestMeasureTools::finishedVerticesDrag()
{
    QFETCH(int, epsg);
    QFETCH(bool, area);
    QFETCH(int, vertex);
    makeView(epsg, 8.5, 47.4, 1.0);
    // The rest of the test works through the common base class. The cast on one branch is needed
    // because the two tool types have no common type for the conditional operator by themselves.
    KaMapActionMeasure* tool = area ? static_cast<KaMapActionMeasure*>(m_area) : m_distance;
    KaVectorLayer* layer = tool->layer();
    m_view->setMapAction(tool);
    QWidget* vp = m_view->viewport();
    const QList<QPoint> clicks = {QPoint(150, 400), QPoint(400, 150), QPoint(650, 420)};
    draw(vp, clicks);
    const QList<qint64> ids = featureIds(layer);
    QCOMPARE(ids.size(), 1);
    const QString before =
        area ? qobject_cast<KaCalculateAreaBubbleRubberBand*>(tool->measurementBubble(ids.first()))->text()
             : qobject_cast<KaCustomBubbleRubberBand*>(tool->measurementBubble(ids.first()))->labels().last();

    // Far enough from the old place to change the shown text, and still inside the view for each
    // vertex: the third goes from (650, 420) to (690, 480).
    const QPoint target = clicks.at(vertex) + QPoint(40, 60);
    drag(vp, clicks.at(vertex), target);

    // Stored, in both bands and in the bubble, at the release point.
    const KaPointXY expectedView = m_view->mapToPixel().screenToLocation(QPointF(target));
    std::unique_ptr<KaSpatialReference> wgs84(KaSpatialReference::fromEPSG(4326));
    std::unique_ptr<KaCoordinateTransformation> toLayer(
        KaCoordinateTransformation::create(m_view->spatialReference(), wgs84.get()));
    const KaPointXY expected = toLayer->transform(expectedView);
    QVector<KaPointXY> stored = storedVertices(layer, ids.first());
    // Three vertices for the line, four for the triangle with its closing vertex. The drag must
    // move a vertex, not add one.
    QCOMPARE(stored.size(), area ? 4 : 3);
    // A billionth of a degree is about a tenth of a millimetre on the ground, so this allows only
    // for floating point noise in the transformation.
    QVERIFY(std::fabs(stored.at(vertex).x() - expected.x()) < 1e-9);
    QVERIFY(std::fabs(stored.at(vertex).y() - expected.y()) < 1e-9);
    if (area)
        QCOMPARE(stored.first(), stored.last());
    KaRubberBand* band = tool->measurementBand(ids.first());
    QCOMPARE(band->pointAt(0, vertex), expectedView);
    QCOMPARE(tool->measurementBubble(ids.first())->pointAt(vertex), expectedView);
    // The press that grabbed the vertex must not have been taken as the first click of a new
    // measurement.
    QCOMPARE(tool->currentBand()->numOfVertices(), 0);

    // The texts follow the moved vertex and agree with the outside tools.
    if (area) {
        stored.removeLast();
        const QString text =
            qobject_cast<KaCalculateAreaBubbleRubberBand*>(tool->measurementBubble(ids.first()))->text();
        QVERIFY(text != before);
        double shown = 0, rounding = 0;
        QVERIFY(parseArea(text, &shown, &rounding));
        QVERIFY2(std::fabs(shown - planimeterArea(stored)) <= rounding + 1e-6, qPrintable(text));
    } else {
        const QString label =
            qobject_cast<KaCustomBubbleRubberBand*>(tool->measurementBubble(ids.first()))->labels().last();
        QVERIFY(label != before);
        double shown = 0, rounding = 0;
        QVERIFY(parseLength(label, &shown, &rounding));
        const QVector<double> segments = geodSegments(stored);
        QVERIFY2(std::fabs(shown - (segments.at(0) + segments.at(1))) <= rounding + 1e-6, qPrintable(label));
    }
}

void TestMeasureTools::referenceSystemChangeKeepsMeasurements()
{
    // Across the antimeridian, so the change must also keep each measurement
    // in one piece.
    makeView(4326, 180.0, -17.0, 1.0);
    KaMapViewManager* manager = KaMapViewManager::instance();
    QWidget* vp = m_view->viewport();
    m_view->setMapAction(m_distance);
    draw(vp, {QPoint(120, 400), QPoint(400, 150), QPoint(690, 430)});
    m_view->setMapAction(m_area);
    draw(vp, {QPoint(150, 300), QPoint(450, 100), QPoint(700, 250), QPoint(450, 550)});
    // One more line still being drawn.
    m_view->setMapAction(m_distance);
    click(vp, QPoint(300, 500));
    sendMove(vp, QPoint(500, 520));
    // One placed vertex and the one that follows the pointer.
    QCOMPARE(m_distance->currentBand()->numOfVertices(), 2);

    const qint64 line = m_distance->measurementIds().value(0);
    const qint64 polygon = m_area->measurementIds().value(0);
    // The texts are kept to compare them after the change. Lengths and areas are measured on the
    // ellipsoid, so a different view system must not alter them.
    const QStringList lineLabels =
        qobject_cast<KaCustomBubbleRubberBand*>(m_distance->measurementBubble(line))->labels();
    const QString areaText = qobject_cast<KaCalculateAreaBubbleRubberBand*>(m_area->measurementBubble(polygon))->text();
    const QVector<KaPointXY> currentBefore = {m_distance->currentBand()->pointAt(0, 0),
                                              m_distance->currentBand()->pointAt(0, 1)};

    std::unique_ptr<KaSpatialReference> mercatorSrs(KaSpatialReference::fromEPSG(3857));
    m_view->setSpatialReference(mercatorSrs.get());
    const KaPointXY c = mercator(180.0, -17.0);
    // One degree in metres, so the new extent shows the same stretch of longitude as before. 0.75
    // is the height to width ratio of the 800 by 600 view.
    const double hw = kEarthRadius * M_PI / 180.0;
    m_view->setExtent(KaRectangle(c.x() - hw, c.y() - 0.75 * hw, c.x() + hw, c.y() + 0.75 * hw));

    // Every band point sits where cs2cs puts the stored vertex, give or take
    // whole worlds, and each measurement stays in one piece.
    const double world = 2 * M_PI * kEarthRadius;
    struct Case
    {
        KaRubberBand* band;
        KaVectorLayer* layer;
        qint64 fid;
    };
    for (const Case& one : {Case{m_distance->measurementBand(line), manager->kaTempLineLayer(), line},
                            Case{m_area->measurementBand(polygon), manager->kaTempPolygonLayer(), polygon}}) {
        const QVector<KaPointXY> stored = storedVertices(one.layer, one.fid);
        QString input;
        for (const KaPointXY& p : stored)
            input += QStringLiteral("%1 %2\n").arg(p.y(), 0, 'f', 12).arg(p.x(), 0, 'f', 12);
        const QStringList rows = runWithInput(QStringLiteral("cs2cs"),
                                              {QStringLiteral("-f"), QStringLiteral("%.6f"),
                                               QStringLiteral("EPSG:4326"), QStringLiteral("EPSG:3857")},
                                              input)
                                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // A stored ring repeats its first vertex, so there may be more rows than points in the
        // band, but there must not be fewer, as the loop indexes rows by band point.
        QVERIFY(rows.size() >= one.band->numOfVertices());
        for (int i = 0; i < one.band->numOfVertices(); ++i) {
            const QStringList xy = rows.at(i).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
            const KaPointXY p = one.band->pointAt(0, i);
            const double dx = p.x() - xy.value(0).toDouble();
            // Whole worlds are taken off before comparing. A band point at 180.5 degrees has x of
            // about 20093168, while cs2cs wraps it to -179.5 and about -19981849. The difference
            // is one world, dx / world rounds to 1 and nothing is left over.
            QVERIFY2(std::fabs(dx - world * std::round(dx / world)) < 1e-3, qPrintable(rows.at(i)));
            QVERIFY(std::fabs(p.y() - xy.value(1).toDouble()) < 1e-3);
            // The vertices lie within two degrees of each other. A measurement torn apart at the
            // antimeridian would have neighbours almost a whole world apart, so a quarter of one
            // separates the two cases clearly.
            if (i > 0)
                QVERIFY(std::fabs(p.x() - one.band->pointAt(0, i - 1).x()) < world / 4);
        }
    }
    QCOMPARE(qobject_cast<KaCustomBubbleRubberBand*>(m_distance->measurementBubble(line))->labels(), lineLabels);
    QCOMPARE(qobject_cast<KaCalculateAreaBubbleRubberBand*>(m_area->measurementBubble(polygon))->text(), areaText);
    // The line still being drawn came along too.
    const KaPointXY start = m_distance->currentBand()->pointAt(0, 0);
    const KaPointXY mercatorStart = mercator(currentBefore.at(0).x(), currentBefore.at(0).y());
    // remainder() gives the distance to the nearest multiple of the world's width, so the start
    // vertex may sit in either copy of the world.
    QVERIFY(std::fabs(std::remainder(start.x() - mercatorStart.x(), world)) < 1e-3);

    // The buttons are where the boxes are now, and work.
    m_view->setMapAction(m_area);
    click(vp, centreOf(m_distance->measurementBubble(line)->deleteButtonRect()));
    QVERIFY(featureIds(manager->kaTempLineLayer()).isEmpty());

    // And back: the area comes home to degrees, still in one piece.
    std::unique_ptr<KaSpatialReference> wgs84(KaSpatialReference::fromEPSG(4326));
    m_view->setSpatialReference(wgs84.get());
    m_view->setExtent(KaRectangle(179.0, -17.75, 181.0, -16.25));
    KaRubberBand* band = m_area->measurementBand(polygon);
    const QVector<KaPointXY> stored = storedVertices(manager->kaTempPolygonLayer(), polygon);
    for (int i = 0; i < band->numOfVertices(); ++i) {
        // The same comparison in degrees: a band point at 180.5 and a stored vertex at -179.5
        // differ by 360, whose remainder is 0.
        QVERIFY(std::fabs(std::remainder(band->pointAt(0, i).x() - stored.at(i).x(), 360.0)) < 1e-7);
        QVERIFY(std::fabs(band->pointAt(0, i).y() - stored.at(i).y()) < 1e-7);
        if (i > 0)
            QVERIFY(std::fabs(band->pointAt(0, i).x() - band->pointAt(0, i - 1).x()) < 90);
    }
    QCOMPARE(qobject_cast<KaCalculateAreaBubbleRubberBand*>(m_area->measurementBubble(polygon))->text(), areaText);
    click(vp, centreOf(m_area->measurementBubble(polygon)->deleteButtonRect()));
    QVERIFY(featureIds(manager->kaTempPolygonLayer()).isEmpty());
}

void TestMeasureTools::areaNeedsThreeDistinctVertices()
{
    makeView(3857, 8.5, 47.4, 1.0);
    KaMapViewManager* manager = KaMapViewManager::instance();
    KaVectorLayer* layer = manager->kaTempPolygonLayer();
    m_view->setMapAction(m_area);
    QWidget* vp = m_view->viewport();

    // Two placed vertices and a double click: nothing is stored, and the
    // drawing goes on from where it was.
    click(vp, QPoint(100, 100));
    doubleClick(vp, QPoint(300, 200));
    QVERIFY(featureIds(layer).isEmpty());
    QVERIFY(m_area->measurementIds().isEmpty());
    click(vp, QPoint(300, 400));
    doubleClick(vp, QPoint(150, 450));
    QCOMPARE(featureIds(layer).size(), 1);
    // The two vertices placed before the refused double click and the two after it, plus the
    // closing one. This shows that the first pair was kept and that neither double click left a
    // duplicate.
    QCOMPARE(storedVertices(layer, featureIds(layer).first()).size(), 5);
    clearLayer(layer);

    // Clicks on one place count once: three clicks on two places and a
    // switch of tools store nothing and leave nothing drawn.
    click(vp, QPoint(500, 300));
    click(vp, QPoint(500, 300));
    click(vp, QPoint(600, 350));
    sendMove(vp, QPoint(620, 360));
    // Three clicks and the pointer's vertex. The repeated click still counts in the band while
    // drawing; it is when the polygon is to be stored that equal places count once.
    QCOMPARE(m_area->currentBand()->numOfVertices(), 4);
    // The vertex under the pointer at (620, 360) is not a placed one. If it were counted there
    // would be three distinct places here and a triangle would be stored.
    m_view->setMapAction(m_distance);
    QVERIFY(featureIds(layer).isEmpty());
    QCOMPARE(m_area->currentBand()->numOfVertices(), 0);
    QCOMPARE(m_area->currentBubble()->pointCount(), 0);
}

void TestMeasureTools::stepBackAndSwitchingTools()
{
    makeView(4326, 8.5, 47.4, 1.0);
    KaMapViewManager* manager = KaMapViewManager::instance();
    QWidget* vp = m_view->viewport();
    m_view->setMapAction(m_distance);

    // A right click takes back the last placed vertex and its label.
    click(vp, QPoint(100, 100));
    click(vp, QPoint(200, 150));
    click(vp, QPoint(300, 100));
    sendMove(vp, QPoint(350, 120));
    // Three placed vertices and the one at the pointer. The right click below takes one of the
    // placed ones, which leaves two and the pointer's, and a label for each of the three.
    QCOMPARE(m_distance->currentBand()->numOfVertices(), 4);
    click(vp, QPoint(350, 120), Qt::RightButton);
    QCOMPARE(m_distance->currentBand()->numOfVertices(), 3);
    auto* bubble = qobject_cast<KaCustomBubbleRubberBand*>(m_distance->currentBubble());
    QCOMPARE(bubble->labels().size(), 3);

    // Switching tools stores the two placed vertices as a line.
    m_view->setMapAction(m_area);
    const QList<qint64> lines = featureIds(manager->kaTempLineLayer());
    QCOMPARE(lines.size(), 1);
    // The vertex that followed the pointer is left out of the stored line, so two remain of the
    // three in the band.
    QCOMPARE(storedVertices(manager->kaTempLineLayer(), lines.first()).size(), 2);
    QCOMPARE(m_distance->measurementIds(), lines);

    // One placed vertex is dropped when the tool goes; a right click clears it.
    m_view->setMapAction(m_distance);
    click(vp, QPoint(400, 400));
    sendMove(vp, QPoint(450, 420));
    click(vp, QPoint(450, 420), Qt::RightButton);
    // With its only placed vertex gone the band is emptied completely: the pointer's vertex does
    // not stay behind alone.
    QCOMPARE(m_distance->currentBand()->numOfVertices(), 0);
    click(vp, QPoint(400, 400));
    sendMove(vp, QPoint(450, 420));
    m_view->setMapAction(m_area);
    QCOMPARE(featureIds(manager->kaTempLineLayer()), lines);
    QCOMPARE(m_distance->currentBand()->numOfVertices(), 0);

    // A double click on the first vertex stores nothing.
    m_view->setMapAction(m_distance);
    // Both presses fall on one place, which makes one distinct vertex and no line. The list of
    // features must be the one from before.
    doubleClick(vp, QPoint(500, 500));
    QCOMPARE(featureIds(manager->kaTempLineLayer()), lines);
}

void TestMeasureTools::boxesNearTheEdgesStayApart_data()
{
    // Measurements about 250 px long ending near each edge and corner of
    // maps 1024 and 1600 px wide, given as offsets of their vertices from
    // the map's centre (a negative centre offset counts from the far edge).
    // An area runs from near the map's middle along the same two vertices.
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<QPoint>>("vertices");
    QTest::addColumn<bool>("area");
    // The vertices raised by the status bar's height.
    QTest::addColumn<bool>("aboveBar");
    for (const QSize& size : {QSize(1024, 640), QSize(1600, 820)}) {
        const int w = size.width(), h = size.height();
        const QByteArray tag = QByteArray::number(w) + " ";
        // Moved off the exact centre by 37 and 41 px. The vertices of the edge rows lie on the
        // centre lines, so a corner exactly at the centre would be in line with them and the area
        // would be zero.
        const QPoint middle(w / 2 + 37, h / 2 + 41);
        for (int gap : {100, 15}) {
            const QByteArray g = ", " + QByteArray::number(gap) + " px from it";
            // The second vertex is the one near the edge. With a gap of 15 on a 1024x640 map,
            // "right edge" runs from (759, 320) to (1009, 320). The corner rows go 180 px both
            // ways, which is about 255 px along the diagonal.
            const QList<QPair<QByteArray, QList<QPoint>>> ends{
                {"right edge", {{w - gap - 250, h / 2}, {w - gap, h / 2}}},
                {"left edge", {{gap + 250, h / 2}, {gap, h / 2}}},
                {"top edge", {{w / 2, gap + 250}, {w / 2, gap}}},
                {"bottom edge", {{w / 2, h - gap - 250}, {w / 2, h - gap}}},
                {"bottom right corner", {{w - gap - 180, h - gap - 180}, {w - gap, h - gap}}},
                {"top right corner", {{w - gap - 180, gap + 180}, {w - gap, gap}}},
                {"bottom left corner", {{gap + 180, h - gap - 180}, {gap, h - gap}}},
                {"top left corner", {{gap + 180, gap + 180}, {gap, gap}}}};
            for (const auto& end : ends) {
                QTest::newRow(tag + end.first + g) << size << end.second << false << false;
                // The middle point comes first, so the vertex near the edge stays the last one:
                // that is where the pointer stands while drawing and where the double click falls.
                QTest::newRow(tag + end.first + g + ", area")
                    << size << (QList<QPoint>{middle} + end.second) << true << false;
                // Where the user can click near the bottom: above the status bar.
                if (!end.first.startsWith("bottom") || gap != 15)
                    continue;
                // The bar's height is known only once the widget is shown, so the row carries just
                // a flag and the test itself raises the vertices.
                QTest::newRow(tag + end.first + ", 15 px above the status bar") << size << end.second << false << true;
                QTest::newRow(tag + end.first + ", 15 px above the status bar, area")
                    << size << (QList<QPoint>{middle} + end.second) << true << true;
            }
        }
        // Runs from the edge back into the map, so here the first vertex, not the last, is the one
        // short of room.
        QTest::newRow(tag + "along the right edge, back")
            << size << QList<QPoint>{{w - 120, h / 2}, {w - 370, h / 2 + 8}} << false << false;
        QTest::newRow(tag + "three close vertices in a corner")
            << size << QList<QPoint>{{w - 150, h - 40}, {w - 120, h - 30}, {w - 30, h - 20}} << false << false;
        // Vertices only 60 px apart leave little room for a label each, the case in which running
        // lengths may give way while the first and last box must still be shown.
        QTest::newRow(tag + "five in a row to the right edge")
            << size << QList<QPoint>{{w - 300, 200}, {w - 240, 200}, {w - 180, 200}, {w - 120, 200}, {w - 60, 200}}
            << false << false;
    }
}

void TestMeasureTools::boxesNearTheEdgesStayApart()
{
    QFETCH(QSize, size);
    QFETCH(QList<QPoint>, vertices);
    QFETCH(bool, area);
    QFETCH(bool, aboveBar);
    // The program's map widget: its status bar, switch button and search
    // bar stand over the map's edges.
    KaMapWidget* widget = mapWidgetOfSize(size);
    QVERIFY(widget);
    KaMapGraphicsView* view = widget->view();
    // The rows give pixel positions for exactly this size. With any other the vertices would not
    // be at the intended distance from the edges.
    QCOMPARE(view->viewport()->size(), size);
    KaMapActionMeasure* tool = area ? static_cast<KaMapActionMeasure*>(m_area) : m_distance;
    view->setMapAction(tool);
    QWidget* vp = view->viewport();
    // The pointer over the map shows its coordinates; tiles that cannot come
    // are said: the status bar as wide as the issue's.
    sendMove(vp, QPoint(size.width() / 2, size.height() / 2));
    KaMapStatusBar* bar = KaMapViewTestSeam::statusBar(widget);
    // The refused tile requests report back through the event loop, which this macro keeps running
    // while it waits. The text has to be there before the boxes are checked because it changes how
    // much of the map the bar covers.
    QTRY_VERIFY_WITH_TIMEOUT(!bar->tileProblem().isEmpty(), KaTest::patienceMs());
    QVERIFY(bar->isVisible());
    // The bar must stand flush with the lower edge. QRect's bottom is its last row of pixels, so
    // on a map 640 px high the expected value is 639.
    QCOMPARE(vp->mapFrom(widget, bar->geometry().bottomLeft()).y(), size.height() - 1);
    if (aboveBar) {
        for (QPoint& vertex : vertices)
            vertex.ry() -= bar->height();
    }
    // While the last vertex follows the pointer, then finished.
    for (int i = 0; i + 1 < vertices.size(); ++i)
        click(vp, vertices.at(i));
    // The last vertex is only hovered, not clicked, so the bubble is checked while that vertex
    // still follows the pointer. It is counted in pointCount() all the same.
    sendMove(vp, vertices.last());
    KaMeasureBubble* drawing = tool->currentBubble();
    QVERIFY(drawing);
    QCOMPARE(drawing->pointCount(), vertices.size());
    QString fault = boxesFault(drawing, size, widgetsOverTheMap(widget));
    QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("while drawing: ") + fault));
    doubleClick(vp, vertices.last());
    const QList<qint64> ids = tool->measurementIds();
    QCOMPARE(ids.size(), 1);
    KaMeasureBubble* finished = tool->measurementBubble(ids.first());
    QVERIFY(finished && finished->isFinished());
    QCOMPARE(finished->pointCount(), vertices.size());
    // The rectangles of the widgets are read again, since the status bar may have changed its
    // width after the pointer moved.
    fault = boxesFault(finished, size, widgetsOverTheMap(widget));
    QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("finished: ") + fault));
}

void TestMeasureTools::viewClosedHalfwayThroughAMeasurement_data()
{
    QTest::addColumn<bool>("area");
    QTest::newRow("distance") << false;
    QTest::newRow("area") << true;
}

void TestMeasureTools::viewClosedHalfwayThroughAMeasurement()
{
    // The tool stopped by the view's end lets go of what it was drawing.
    QFETCH(bool, area);
    makeView(4326, 8.5, 47.4, 1.0);
    m_view->setMapAction(area ? static_cast<KaMapAction*>(m_area) : m_distance);
    QWidget* vp = m_view->viewport();
    click(vp, QPoint(100, 100));
    click(vp, QPoint(300, 120));
    sendMove(vp, QPoint(320, 300));
    // Makes sure the view ends while the tool is active and in the middle of a drawing, which is
    // the state this test is about.
    QVERIFY(m_view->mapAction()->isActive());
    // The view takes its tools with it, so the pointers are dropped before it is destroyed. The
    // test passes if the destruction runs through without a crash.
    m_distance = nullptr;
    m_area = nullptr;
    m_view.reset();
    QVERIFY(!m_view);
}

void TestMeasureTools::finishedBubbleLooks()
{
    makeView(4326, 8.5, 47.4, 1.0);
    m_view->setMapAction(m_distance);
    QWidget* vp = m_view->viewport();
    draw(vp, {QPoint(100, 300), QPoint(300, 320)});
    const qint64 id = m_distance->measurementIds().value(0);
    auto* bubble = qobject_cast<KaCustomBubbleRubberBand*>(m_distance->measurementBubble(id));
    QVERIFY(bubble);

    // The rich text of the total names a family the system has.
    const QString html = KaCustomBubbleRubberBand::finalLabelHtml(bubble->labels().last());
    const QRegularExpressionMatch family = QRegularExpression(QStringLiteral("font-family: '([^']+)'")).match(html);
    QVERIFY(family.hasMatch());
    // Qt silently replaces a font family it cannot find, so a wrong name would not show up as an
    // error. The family is therefore looked up among the installed ones.
    QVERIFY2(QFontDatabase().families().contains(family.captured(1)), qPrintable(family.captured(1)));
    QVERIFY(html.contains(QStringLiteral("<span style=\"color: #FA7E06;\">")));
    // A label without two number parts is not split.
    QVERIFY(KaCustomBubbleRubberBand::finalLabelHtml(QStringLiteral("Total Length:5 m")).isEmpty());

    // Orange frame and the number in orange; the button turns grey on hover.
    const QRectF button = bubble->deleteButtonRect();
    // Renders the viewport with its bubbles into an image. It is called once before and once after
    // hovering, and the same pixel is compared.
    auto grab = [&]() { return m_view->viewport()->grab().toImage(); };
    QImage image = grab();
    const QPoint inside = button.center().toPoint();
    // The button is 24 by 26 px, so 10 px up and left of its centre is still inside, about 2 px
    // from the left edge and 3 px from the top.
    QCOMPARE(QColor(image.pixel(inside + QPoint(-10, -10))).name(), QStringLiteral("#ffffff"));
    bool orangeFrame = false;
    // Scans the pixel row at the button's top from 30 px left of it to its right edge. One orange
    // pixel is enough, so the test does not depend on where exactly the frame's line runs.
    for (int x = int(button.left()) - 30; x < int(button.right()); ++x)
        orangeFrame = orangeFrame || QColor(image.pixel(x, int(button.top()))).name() == QStringLiteral("#fa7e06");
    QVERIFY(orangeFrame);
    sendMove(vp, inside);
    QVERIFY(bubble->isHovered());
    image = grab();
    QCOMPARE(QColor(image.pixel(inside + QPoint(-10, -10))).name(), QStringLiteral("#e6e7e8"));
}

QTEST_MAIN(TestMeasureTools)
#include "tst_measure_tools.moc"
