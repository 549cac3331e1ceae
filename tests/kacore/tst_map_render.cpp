#include "KaRenderTestLayers.h"

#include "KaCore.h"
#include "KaFeatureIterator.h"
#include "KaFeatureRequest.h"
#include "KaFillSymbol.h"
#include "KaLineSymbol.h"
#include "KaMarkerSymbol.h"
#include "KaSimpleFillSymbolLayer.h"
#include "KaSimpleLineSymbolLayer.h"
#include "KaSimpleMarkerSymbolLayer.h"
#include "KaSingleSymbolRenderer.h"
#include "KaUniqueValueRenderer.h"
#include "KaLayerRenderer.h"
#include "KaMapRendererJob.h"
#include "KaRenderContext.h"
#include "KaSpatialReference.h"
#include "KaTestSupport.h"
#include "KaVectorLayerRenderer.h"
#include "KaVectorLayerSimpleLabeling.h"
#include "KaCoordinateTransformation.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTest>
#include <atomic>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace katest;

namespace
{
// A layer whose renderer draws nothing and takes its time: it runs until
// the job stops it or ten seconds pass.
class SlowRenderer : public KaLayerRenderer
{
public:
    SlowRenderer(const QString& id, KaRenderContext& context, std::atomic<int>* stopped)
        : KaLayerRenderer(id, context)
        , m_stopped(stopped)
    {
    }
    bool render() override
    {
        ++started;
        for (int i = 0; i < 10000; ++i) {
            if (renderContext()->renderingStoped()) {
                ++*m_stopped;
                return false;
            }
            QThread::msleep(1);
        }
        return true;
    }

    static std::atomic<int> started;

private:
    std::atomic<int>* m_stopped;
};
std::atomic<int> SlowRenderer::started{0};

class SlowLayer : public KaLayer
{
public:
    SlowLayer()
        : KaLayer(VectorLayer, QStringLiteral("slow"))
    {
    }
    bool isValid() const override { return true; }
    KaLayerRenderer* createRenderer(KaRenderContext& context) override
    {
        ++created;
        return new SlowRenderer(id(), context, &stopped);
    }
    std::atomic<int> stopped{0};
    int created = 0;
};

// A vector layer that counts the renderers it makes.
class CountingLayer : public KaVectorLayer
{
public:
    explicit CountingLayer(const QString& uri)
        : KaVectorLayer(uri, QStringLiteral("counted"))
    {
    }
    KaLayerRenderer* createRenderer(KaRenderContext& context) override
    {
        ++created;
        return KaVectorLayer::createRenderer(context);
    }
    int created = 0;
};

// A vector layer that keeps the rectangle its last renderer reads in.
class ReadRecordingLayer : public KaVectorLayer
{
public:
    ReadRecordingLayer(const QString& uri, const QString& provider)
        : KaVectorLayer(uri, QStringLiteral("recorded"), provider)
    {
    }
    KaLayerRenderer* createRenderer(KaRenderContext& context) override
    {
        KaLayerRenderer* renderer = KaVectorLayer::createRenderer(context);
        ++created;
        if (auto* vector = dynamic_cast<KaVectorLayerRenderer*>(renderer))
            readRect = vector->filterRect();
        return renderer;
    }
    KaRectangle readRect;
    int created = 0;
};

// Counts the opens and reads of a few files by this process, whatever
// thread or library makes them: the system tells a watch of every read(2)
// and pread(2). Equal events in a row may come as one, so a count is at
// least one when any happened.
class FileReads
{
public:
    explicit FileReads(const QStringList& files)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        for (const QString& file : files)
            m_watched += inotify_add_watch(m_fd, QFile::encodeName(file).constData(), IN_OPEN | IN_ACCESS) >= 0;
    }
    ~FileReads() { ::close(m_fd); }
    int watched() const { return m_watched; }
    // The opens and reads since the last call.
    int take()
    {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                return count;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                count += (event->mask & (IN_OPEN | IN_ACCESS)) ? 1 : 0;
                at += ssize_t(sizeof(inotify_event)) + event->len;
            }
        }
    }

private:
    int m_fd;
    int m_watched = 0;
};

// True once every file was last changed more than the read handles' settling
// time ago (two seconds): only then may what was read of them serve later
// reads.
bool filesSettled(const QStringList& files)
{
    const qint64 settledBefore = QDateTime::currentMSecsSinceEpoch() - 2500;
    for (const QString& file : files) {
        struct stat info;
        if (::stat(QFile::encodeName(file).constData(), &info) != 0)
            return false;
        const qint64 changed = qMax(qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000,
                                    qint64(info.st_ctim.tv_sec) * 1000 + info.st_ctim.tv_nsec / 1000000);
        if (changed > settledBefore)
            return false;
    }
    return true;
}

KaFeatureRenderer* markerRenderer(const QColor& color, double size = 10)
{
    return new KaSingleSymbolRenderer(new KaMarkerSymbol({new KaSimpleMarkerSymbolLayer(
        KaSimpleMarkerSymbolLayerBase::Circle, size, 0, KaMapping::DEFAULT_SCALE_METHOD, color, color)}));
}
}

// Layers drawn into an offscreen view, checked by the colour of pixels at
// known map positions.
class TestMapRender : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<KaMapView> makeView(int epsg = 3857)
    {
        auto view = std::make_unique<KaMapView>();
        view->resize(400, 300);
        view->show();
        std::unique_ptr<KaSpatialReference, void (*)(KaSpatialReference*)> srs(
            KaSpatialReference::fromEPSG(epsg), [](KaSpatialReference* s) { s->release(); });
        view->setSpatialReference(srs.get());
        return view;
    }

private slots:
    void initTestCase() { KaCore::initialize(); }

    void drawsPointsLinesAndPolygons()
    {
        auto view = makeView();
        view->setExtent(KaRectangle(0, 0, 400, 300));
        QCOMPARE(view->extent(), KaRectangle(0, 0, 400, 300));

        auto polygons = memoryLayer("Polygon");
        addGeometries(polygons.get(), {box(20, 20, 120, 120)});
        polygons->setRenderer(new KaSingleSymbolRenderer(new KaFillSymbol(
            {new KaSimpleFillSymbolLayer(QColor(0, 0, 255), Qt::SolidPattern, QColor(0, 0, 255), 1)})));
        auto lines = memoryLayer("LineString");
        addGeometries(lines.get(), {line({QPointF(200, 20), QPointF(380, 20)})});
        lines->setRenderer(
            new KaSingleSymbolRenderer(new KaLineSymbol({new KaSimpleLineSymbolLayer(QColor(0, 160, 0), 5)})));
        auto points = memoryLayer("Point");
        addGeometries(points.get(), {new KaPoint(300, 200), new KaPoint(70, 70)});
        points->setRenderer(new KaSingleSymbolRenderer(new KaMarkerSymbol(
            {new KaSimpleMarkerSymbolLayer(KaSimpleMarkerSymbolLayerBase::Circle, 12, 0,
                                           KaMapping::DEFAULT_SCALE_METHOD, QColor(255, 0, 0), QColor(255, 0, 0))})));

        view->setLayers({polygons.get(), lines.get(), points.get()});
        QVERIFY(renderNow(*view));
        const QImage image = view->renderedImage();
        QCOMPARE(image.size(), QSize(400, 300));
        const KaMapToPixel& m2p = view->mapToPixel();
        // Map y grows upwards, pixels downwards.
        QCOMPARE(m2p.locationToScreen(KaPointXY(0, 300)), QPointF(0, 0));
        QVERIFY(near(pixelAt(image, m2p.locationToScreen(KaPointXY(40, 100))), Qt::blue));
        QVERIFY(near(pixelAt(image, m2p.locationToScreen(KaPointXY(290, 20))), QColor(0, 160, 0)));
        QVERIFY(near(pixelAt(image, m2p.locationToScreen(KaPointXY(300, 200))), Qt::red));
        // The marker over the polygon: the upper layer wins.
        QVERIFY(near(pixelAt(image, m2p.locationToScreen(KaPointXY(70, 70))), Qt::red));
        // Background elsewhere.
        QVERIFY(near(pixelAt(image, m2p.locationToScreen(KaPointXY(200, 150))), Qt::white, 1));
        QVERIFY(near(pixelAt(image, m2p.locationToScreen(KaPointXY(300, 212))), Qt::white, 1));
        // The view shows what was rendered.
        const QImage shown = view->viewport()->grab().toImage();
        QVERIFY(near(pixelAt(shown, m2p.locationToScreen(KaPointXY(300, 200))), Qt::red));
    }

    void copiedMarkersMatchTheSymbolDrawnInPlace_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<double>("size");
        QTest::newRow("default") << QString() << 0.0;
        QTest::newRow("small circle") << QStringLiteral("circle") << 1.0;
        QTest::newRow("square") << QStringLiteral("square") << 6.0;
        QTest::newRow("large triangle") << QStringLiteral("triangle") << 14.0;
    }

    // Points are drawn by copying one image of their marker; the result
    // must be, pixel for pixel, the symbol drawn at each point.
    void copiedMarkersMatchTheSymbolDrawnInPlace()
    {
        QFETCH(QString, shape);
        QFETCH(double, size);
        auto view = makeView();
        view->setExtent(KaRectangle(0, 0, 400, 300));
        auto points = memoryLayer("Point");
        // Whole pixels, near but not over the edges of the image (the
        // antialiasing of a marker cut by the edge differs by a level).
        const QList<QPoint> pixels{{12, 14}, {37, 41}, {200, 150}, {201, 170}, {380, 285}, {388, 20}, {15, 280}};
        QList<KaGeometry*> geometries;
        for (const QPoint& pixel : pixels)
            geometries << new KaPoint(pixel.x(), 300 - pixel.y());
        addGeometries(points.get(), geometries);
        if (!shape.isEmpty()) {
            const auto kind = shape == QLatin1String("circle")   ? KaSimpleMarkerSymbolLayerBase::Circle
                              : shape == QLatin1String("square") ? KaSimpleMarkerSymbolLayerBase::Square
                                                                 : KaSimpleMarkerSymbolLayerBase::Triangle;
            points->setRenderer(new KaSingleSymbolRenderer(new KaMarkerSymbol({new KaSimpleMarkerSymbolLayer(
                kind, size, 0, KaMapping::DEFAULT_SCALE_METHOD, QColor(30, 120, 200, 200), QColor(10, 10, 10))})));
        }
        view->setLayers({points.get()});
        QVERIFY(renderNow(*view));

        // Each marker drawn by the symbol at its pixel onto a clear image,
        // laid over the background.
        KaRenderContext plain;
        std::unique_ptr<KaSymbol> symbol(points->renderer()->symbols(plain).first()->clone());
        QImage expected(400, 300, QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::white);
        for (const QPoint& pixel : pixels) {
            QImage marker(400, 300, QImage::Format_ARGB32_Premultiplied);
            marker.fill(Qt::transparent);
            QPainter painter(&marker);
            painter.setRenderHint(QPainter::Antialiasing, true);
            KaRenderContext context = KaRenderContext::fromMapSettings(view->mapSettings());
            context.setPainter(&painter);
            symbol->startRender(context);
            static_cast<KaMarkerSymbol*>(symbol.get())->renderPoint(pixel, context);
            symbol->stopRender(context);
            painter.end();
            QPainter(&expected).drawImage(0, 0, marker);
        }
        QCOMPARE(view->renderedImage().convertToFormat(QImage::Format_ARGB32),
                 expected.convertToFormat(QImage::Format_ARGB32));
    }

    // Every point copies the marker of its class, selected ones the selected
    // look of it: a hundred symbols, each met again and again, selected and
    // not, all kept apart while the renderer's table of markers grows.
    void manyClassesKeepTheirOwnMarkers()
    {
        auto view = makeView();
        view->setExtent(KaRectangle(0, 0, 400, 300));
        auto points = memoryLayer("Point");
        const int classCount = 100;
        const int count = 3 * classCount;
        QList<KaGeometry*> geometries;
        QStringList names;
        QList<QPoint> pixels;
        for (int i = 0; i < count; ++i) {
            pixels << QPoint(12 + (i % 20) * 19, 12 + (i / 20) * 19);
            geometries << new KaPoint(pixels.last().x(), 300 - pixels.last().y());
            names << QStringLiteral("c%1").arg(i % classCount);
        }
        addGeometries(points.get(), geometries, names);
        QList<KaUniqueValue> classes;
        QList<QColor> colours;
        for (int i = 0; i < classCount; ++i) {
            colours << QColor::fromHsv(i * 359 / classCount, 255, 80 + (i % 3) * 80);
            classes << KaUniqueValue(QStringLiteral("c%1").arg(i),
                                     new KaMarkerSymbol({new KaSimpleMarkerSymbolLayer(
                                         KaSimpleMarkerSymbolLayerBase::Square, 3, 0, KaMapping::DEFAULT_SCALE_METHOD,
                                         colours.last(), colours.last())}));
        }
        points->setRenderer(new KaUniqueValueRenderer(QStringLiteral("name"), classes));
        // The middle third selected: each class is drawn unselected, then
        // selected, then unselected again.
        QSet<qint64> selected;
        QHash<qint64, int> indexOf;
        KaFeatureIterator it = points->features(KaFeatureRequest());
        KaFeature feature;
        while (it.next(feature)) {
            const int index = feature.attribute(1).toInt();
            indexOf.insert(feature.FID(), index);
            if (index / classCount == 1)
                selected.insert(feature.FID());
        }
        QCOMPARE(indexOf.size(), count);
        points->selectByIDs(selected);
        view->setLayers({points.get()});
        QVERIFY(renderNow(*view));

        const QImage image = view->renderedImage();
        QColor selectedColour;
        for (auto entry = indexOf.cbegin(); entry != indexOf.cend(); ++entry) {
            const QColor pixel = pixelAt(image, pixels.at(entry.value()));
            const QColor colour = colours.at(entry.value() % classCount);
            if (!selected.contains(entry.key())) {
                QCOMPARE(pixel.rgb(), colour.rgb());
                continue;
            }
            QVERIFY2(pixel.rgb() != colour.rgb(), qPrintable(QString::number(entry.value())));
            if (!selectedColour.isValid())
                selectedColour = pixel;
            QCOMPARE(pixel, selectedColour);
        }
        QVERIFY(selectedColour.isValid());
    }

    void classMarkersDrawnAheadMatchThoseDrawnWhenMet()
    {
        // A draw that meets many classes draws the rest of their markers at
        // once, on several threads. The same points in the opposite order
        // have the other end of the class list drawn when met: both images
        // must be the same to the pixel. Fractional sizes and outlines of
        // another colour make the antialiased edges differ for any change in
        // how a marker is drawn.
        const int classCount = 150;
        QList<KaUniqueValue> classes;
        for (int i = 0; i < classCount; ++i) {
            auto* marker = new KaSimpleMarkerSymbolLayer(
                i % 2 ? KaSimpleMarkerSymbolLayerBase::Circle : KaSimpleMarkerSymbolLayerBase::Triangle,
                6.3 + (i % 5) * 0.45, (i % 7) * 11.0, KaMapping::DEFAULT_SCALE_METHOD,
                QColor::fromHsv(i * 359 / classCount, 200, 90 + (i % 4) * 50),
                QColor::fromHsv((i * 97) % 360, 255, 60));
            classes << KaUniqueValue(QStringLiteral("c%1").arg(i), new KaMarkerSymbol({marker}));
        }
        QImage images[2];
        for (int order = 0; order < 2; ++order) {
            auto view = makeView();
            view->setExtent(KaRectangle(0, 0, 400, 300));
            auto points = memoryLayer("Point");
            QList<KaGeometry*> geometries;
            QStringList names;
            for (int n = 0; n < classCount; ++n) {
                const int i = order == 0 ? n : classCount - 1 - n;
                geometries << new KaPoint(12.3 + (i % 20) * 19, 300 - (11.6 + (i / 20) * 19));
                names << QStringLiteral("c%1").arg(i);
            }
            addGeometries(points.get(), geometries, names);
            points->setRenderer(new KaUniqueValueRenderer(QStringLiteral("name"), classes));
            view->setLayers({points.get()});
            QVERIFY(renderNow(*view));
            images[order] = view->renderedImage();
        }
        QCOMPARE(images[0].size(), QSize(400, 300));
        // Every point drawn, in its own class's colour.
        for (int i = 0; i < classCount; ++i) {
            const QColor fill = pixelAt(images[0], QPoint(12 + (i % 20) * 19, 12 + (i / 20) * 19));
            QVERIFY2(near(fill, QColor::fromHsv(i * 359 / classCount, 200, 90 + (i % 4) * 50)),
                     qPrintable(QString::number(i)));
        }
        QVERIFY(images[0] == images[1]);
    }

    void geographicLayerLandsWhereProjPutsIt()
    {
        // Reference positions from PROJ's own command-line tool (latitude
        // first for EPSG:4326).
        QTemporaryDir dir;
        QFile input(dir.filePath(QStringLiteral("points.txt")));
        QVERIFY(input.open(QIODevice::WriteOnly));
        input.write("39.9042 116.4074\n-33.8688 151.2093\n");
        input.close();
        const QString output = KaTest::runTool(
            QStringLiteral("cs2cs"), {QStringLiteral("-f"), QStringLiteral("%.6f"), QStringLiteral("EPSG:4326"),
                                      QStringLiteral("EPSG:3857"), input.fileName()});
        QVERIFY(!output.isNull());
        QList<KaPointXY> expected;
        for (const QString& row : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList values = row.simplified().split(QLatin1Char(' '));
            QVERIFY(values.size() >= 2);
            expected << KaPointXY(values.at(0).toDouble(), values.at(1).toDouble());
        }
        QCOMPARE(expected.size(), 2);

        auto view = makeView(3857);
        auto layer = memoryLayer("Point", QStringLiteral("EPSG:4326"));
        addGeometries(layer.get(), {new KaPoint(116.4074, 39.9042), new KaPoint(151.2093, -33.8688)});
        layer->setRenderer(markerRenderer(Qt::red, 6));
        view->setLayers({layer.get()});
        for (const KaPointXY& where : expected) {
            // 100 m per pixel around the point.
            view->setExtent(KaRectangle(where.x() - 20000, where.y() - 15000, where.x() + 20000, where.y() + 15000));
            QVERIFY(renderNow(*view));
            const QImage image = view->renderedImage();
            QCOMPARE(view->mapToPixel().locationToScreen(where), QPointF(200, 150));
            QVERIFY(near(image.pixelColor(200, 150), Qt::red));
            // A marker 6 px wide: 5 px away is background, on every side.
            for (const QPoint& off : {QPoint(5, 0), QPoint(-5, 0), QPoint(0, 5), QPoint(0, -5)})
                QVERIFY(near(image.pixelColor(QPoint(200, 150) + off), Qt::white, 1));
        }
    }

    // Points in degrees are brought into the map's system many at a time:
    // each lands where it lands alone, and a point that cannot be brought
    // over (a pole in Web Mercator) leaves the others drawn.
    void geographicPointsLandWhereEachLandsAlone()
    {
        auto view = makeView(3857);
        view->resize(800, 600);
        const KaRectangle extent(-2.0e7, -1.5e7, 2.0e7, 1.5e7);
        auto layer = memoryLayer("Point", QStringLiteral("EPSG:4326"));
        QRandomGenerator random(5);
        QList<KaGeometry*> points;
        QList<KaPointXY> degrees;
        for (int i = 0; i < 2500; ++i) {
            const KaPointXY p(random.bounded(340.0) - 170.0, random.bounded(160.0) - 80.0);
            degrees << p;
            points << new KaPoint(p.x(), p.y());
            if (i % 700 == 350)
                points << new KaPoint(p.x(), 90.0); // no place in Web Mercator
        }
        addGeometries(layer.get(), points);
        layer->setRenderer(markerRenderer(Qt::red, 4));
        view->setLayers({layer.get()});
        view->setExtent(extent);
        QVERIFY(renderNow(*view));
        const QImage image = view->renderedImage();
        std::unique_ptr<KaSpatialReference, void (*)(KaSpatialReference*)> from(
            KaSpatialReference::fromEPSG(4326), [](KaSpatialReference* s) { s->release(); });
        std::unique_ptr<KaCoordinateTransformation> transform(
            KaCoordinateTransformation::create(from.get(), view->spatialReference()));
        QVERIFY(transform);
        int checked = 0;
        for (const KaPointXY& p : degrees) {
            const KaPointXY metres = transform->transform(p);
            const QPointF pixel = view->mapToPixel().locationToScreen(metres);
            if (!QRectF(2, 2, image.width() - 4, image.height() - 4).contains(pixel))
                continue;
            QVERIFY2(near(pixelAt(image, pixel), Qt::red, 90),
                     qPrintable(QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y())));
            ++checked;
        }
        QVERIFY(checked > 2000);
    }

    // Zoomed out, or near the date line, the view reaches past the
    // antimeridian: a layer in degrees is still drawn there.
    void geographicLayerDrawnWhenTheViewCrossesTheAntimeridian_data()
    {
        QTest::addColumn<double>("metresPerPixel");
        QTest::addColumn<double>("shiftEast");
        QTest::newRow("inside the world") << 1000.0 << 0.0;
        QTest::newRow("reaching past the antimeridian") << 50000.0 << 0.0;
        QTest::newRow("shifted further east") << 40000.0 << 6.0e6;
        QTest::newRow("wider than the world") << 120000.0 << 0.0;
    }

    void geographicLayerDrawnWhenTheViewCrossesTheAntimeridian()
    {
        QFETCH(double, metresPerPixel);
        QFETCH(double, shiftEast);
        auto view = makeView(3857);
        auto layer = memoryLayer("Point", QStringLiteral("EPSG:4326"));
        addGeometries(layer.get(), {new KaPoint(100.0, 40.0)});
        layer->setRenderer(markerRenderer(Qt::red, 6));
        view->setLayers({layer.get()});
        // lon 100, lat 40 in Web Mercator, at the centre of the 400 x 300 view.
        const KaPointXY where(11131949.079327357, 4865942.279503175);
        const double halfWidth = 200 * metresPerPixel;
        const double halfHeight = 150 * metresPerPixel;
        view->setExtent(
            KaRectangle(where.x() - halfWidth, where.y() - halfHeight, where.x() + halfWidth, where.y() + halfHeight));
        QVERIFY(renderNow(*view));
        QCOMPARE(view->mapToPixel().locationToScreen(where).toPoint(), QPoint(200, 150));
        QVERIFY(near(view->renderedImage().pixelColor(200, 150), Qt::red));
        if (shiftEast > 0) {
            // Further east: the point stands left of the centre, most of the
            // view lies past the antimeridian.
            view->setExtent(KaRectangle(where.x() - halfWidth + shiftEast, where.y() - halfHeight,
                                        where.x() + halfWidth + shiftEast, where.y() + halfHeight));
            QVERIFY(renderNow(*view));
            const QPointF pixel = view->mapToPixel().locationToScreen(where);
            QVERIFY(near(view->renderedImage().pixelColor(pixel.toPoint()), Qt::red));
        }
    }

    // Redraws of a layer in another system than the map's set up no
    // transformation (PROJ takes a millisecond a layer for it, on the GUI
    // thread); a new system for the map or the layer still draws where
    // PROJ puts the points.
    void redrawsKeepTheirTransformation()
    {
        auto view = makeView(3857);
        CountingLayer layer(QStringLiteral("?geometry=Point&srs=EPSG:32650"));
        addGeometries(&layer, {new KaPoint(500000, 4400000)});
        layer.setRenderer(markerRenderer(Qt::red, 6));
        view->setLayers({&layer});
        // Draws with the point at the centre and 10 map units per pixel;
        // true when the marker lands there.
        auto drawnWherePROJPutsIt = [&]() {
            std::unique_ptr<KaCoordinateTransformation> made(
                KaCoordinateTransformation::create(layer.spatialReference(), view->spatialReference()));
            if (!made)
                return false;
            const KaPointXY where = made->transform(KaPointXY(500000, 4400000));
            const double unit = view->spatialReference()->isGeographic() ? 1e-4 : 10.0;
            view->setExtent(KaRectangle(where.x() - 200 * unit, where.y() - 150 * unit, where.x() + 200 * unit,
                                        where.y() + 150 * unit));
            return renderNow(*view) && view->mapToPixel().locationToScreen(where).toPoint() == QPoint(200, 150)
                   && near(view->renderedImage().pixelColor(200, 150), Qt::red)
                   && near(view->renderedImage().pixelColor(208, 150), Qt::white, 1);
        };
        QVERIFY(drawnWherePROJPutsIt());
        const int created = KaCoordinateTransformation::createdCount();
        const int cloned = KaCoordinateTransformation::clonedCount();
        const int drawn = layer.created;
        const KaRectangle extent = view->extent();
        for (int pan = 1; pan <= 4; ++pan) {
            view->setExtent(
                KaRectangle(extent.xMin() + pan * 100, extent.yMin(), extent.xMax() + pan * 100, extent.yMax()));
            QVERIFY(renderNow(*view));
            QVERIFY(near(view->renderedImage().pixelColor(200 - pan * 10, 150), Qt::red));
        }
        QCOMPARE(layer.created, drawn + 4);
        QCOMPARE(KaCoordinateTransformation::createdCount(), created);
        QCOMPARE(KaCoordinateTransformation::clonedCount(), cloned);

        std::unique_ptr<KaSpatialReference, void (*)(KaSpatialReference*)> degrees(
            KaSpatialReference::fromEPSG(4326), [](KaSpatialReference* s) { s->release(); });
        view->setSpatialReference(degrees.get());
        QVERIFY(drawnWherePROJPutsIt());
        // One zone east: six degrees further.
        std::unique_ptr<KaSpatialReference, void (*)(KaSpatialReference*)> east(
            KaSpatialReference::fromEPSG(32651), [](KaSpatialReference* s) { s->release(); });
        layer.setSpatialReference(east.get());
        QVERIFY(drawnWherePROJPutsIt());
        QVERIFY(qAbs(view->extent().center().x() - 123.0) < 1e-6);
    }

    void shapefileLabelsReadTheirField()
    {
        // A shapefile made by ogr2ogr: the renderer reads no field, the
        // labels read "name"; both must arrive through the OGR provider.
        QTemporaryDir dir;
        QFile csv(dir.filePath(QStringLiteral("places.csv")));
        QVERIFY(csv.open(QIODevice::WriteOnly));
        csv.write("x,y,name,other\n100,150,AAAA,1\n300,150,,2\n");
        csv.close();
        const QString shp = dir.filePath(QStringLiteral("places.shp"));
        // ogr2ogr says nothing on success: the file is the proof.
        KaTest::runTool(QStringLiteral("ogr2ogr"),
                        QStringList() << QStringLiteral("-f") << QStringLiteral("ESRI Shapefile") << shp
                                      << csv.fileName() << QStringLiteral("-oo") << QStringLiteral("X_POSSIBLE_NAMES=x")
                                      << QStringLiteral("-oo") << QStringLiteral("Y_POSSIBLE_NAMES=y")
                                      << QStringLiteral("-a_srs") << QStringLiteral("EPSG:3857"));
        QVERIFY(QFileInfo::exists(shp));
        KaVectorLayer layer(shp, QStringLiteral("places"), QStringLiteral("OGR"));
        QVERIFY2(layer.isValid(), qPrintable(layer.lastError()));
        layer.setRenderer(markerRenderer(Qt::red, 6));
        KaLabelSettings settings;
        settings.setFieldNameOrExpr(QStringLiteral("name"));
        settings.setPlacement(KaLabeling::OverPoint);
        settings.setQuadOffset(KaLabeling::QuadrantBelow);
        settings.format().setColor(Qt::blue);
        settings.format().setSize(14);
        settings.format().setSizeUnit(KaUnitTypes::RenderPixels);
        layer.setLabeling(new KaVectorLayerSimpleLabeling(settings));
        layer.setLabelsEnabled(true);
        auto view = makeView(3857);
        view->setExtent(KaRectangle(0, 0, 400, 300));
        view->setLayers({&layer});
        QVERIFY(renderNow(*view));
        QCOMPARE(view->placedLabelRects().size(), 1);
        const QRectF label = view->placedLabelRects().first();
        QVERIFY(label.top() >= 150 && label.center().x() > 80 && label.center().x() < 120);
        QVERIFY(near(view->renderedImage().pixelColor(300, 150), Qt::red));
        // Reading every field still works on the same layer afterwards.
        QCOMPARE(layer.feature(0).field(QStringLiteral("other")).value().toInt(), 1);
    }

    // A view set to the layer's own extent reads the whole layer at once,
    // with no rectangle (which would turn GeoPackage's column reads into an
    // index walk), though the visible extent, worked out from a centre and a
    // half size, may land a bit inside the layer's. A view showing most of
    // the layer reads it whole too (through a rectangle each feature would be
    // found in the spatial index and tested); a view of a small part of it
    // reads a rectangle.
    void viewOfTheWholeLayerReadsItWhole_data()
    {
        QTest::addColumn<QString>("source"); // memory or gpkg
        QTest::addColumn<int>("viewEpsg");   // the layer is in degrees
        QTest::addColumn<QRectF>("layerExtent");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("inset"); // pixels the view is drawn in
        QTest::addColumn<bool>("whole");
        // Extents whose fitted view lands a bit inside on one side.
        const QRectF a(QPointF(-5.2407075, 42.7211461), QPointF(2.7884407, 50.9681866));
        const QRectF b(QPointF(3.4282295, 40.3201572), QPointF(18.8346042, 48.4133522));
        const QRectF c(QPointF(7.5773332, 40.4872715), QPointF(11.1607415, 44.0911148));
        QTest::newRow("memory, top edge") << "memory" << 4326 << a << QSize(400, 300) << 0.0 << true;
        QTest::newRow("memory, left edge") << "memory" << 4326 << b << QSize(400, 300) << 0.0 << true;
        QTest::newRow("memory, 1920 x 1080") << "memory" << 4326 << c << QSize(1920, 1080) << 0.0 << true;
        QTest::newRow("GeoPackage") << "gpkg" << 4326 << a << QSize(400, 300) << 0.0 << true;
        QTest::newRow("GeoPackage, another system") << "gpkg" << 3857 << c << QSize(400, 300) << 0.0 << true;
        QTest::newRow("GeoPackage, view 3 pixels in") << "gpkg" << 4326 << a << QSize(400, 300) << 3.0 << true;
        QTest::newRow("another system, 3 pixels in") << "memory" << 3857 << c << QSize(400, 300) << 3.0 << true;
        QTest::newRow("GeoPackage, view 100 pixels in") << "gpkg" << 4326 << a << QSize(400, 300) << 100.0 << false;
        QTest::newRow("another system, 100 pixels in") << "memory" << 3857 << c << QSize(400, 300) << 100.0 << false;
    }
    void viewOfTheWholeLayerReadsItWhole()
    {
        QFETCH(QString, source);
        QFETCH(int, viewEpsg);
        QFETCH(QRectF, layerExtent);
        QFETCH(QSize, size);
        QFETCH(double, inset);
        QFETCH(bool, whole);
        // Corner points and one in the middle.
        const QList<QPointF> points{layerExtent.topLeft(), layerExtent.bottomRight(), layerExtent.center()};
        QTemporaryDir dir;
        std::unique_ptr<ReadRecordingLayer> layer;
        if (source == QLatin1String("gpkg")) {
            QFile csv(dir.filePath(QStringLiteral("points.csv")));
            QVERIFY(csv.open(QIODevice::WriteOnly));
            csv.write("x,y\n");
            for (const QPointF& p : points)
                csv.write(QByteArray::number(p.x(), 'g', 17) + ',' + QByteArray::number(p.y(), 'g', 17) + '\n');
            csv.close();
            const QString gpkg = dir.filePath(QStringLiteral("points.gpkg"));
            KaTest::runTool(QStringLiteral("ogr2ogr"),
                            {QStringLiteral("-f"), QStringLiteral("GPKG"), gpkg, csv.fileName(), QStringLiteral("-oo"),
                             QStringLiteral("X_POSSIBLE_NAMES=x"), QStringLiteral("-oo"),
                             QStringLiteral("Y_POSSIBLE_NAMES=y"), QStringLiteral("-a_srs"),
                             QStringLiteral("EPSG:4326")});
            QVERIFY(QFileInfo::exists(gpkg));
            layer = std::make_unique<ReadRecordingLayer>(gpkg, QStringLiteral("OGR"));
        } else {
            layer = std::make_unique<ReadRecordingLayer>(
                QStringLiteral("?geometry=Point&field=name:string(50)&srs=EPSG:4326"), QStringLiteral("memory"));
            QList<KaGeometry*> geometries;
            for (const QPointF& p : points)
                geometries << new KaPoint(p.x(), p.y());
            addGeometries(layer.get(), geometries);
        }
        QVERIFY2(layer->isValid(), qPrintable(layer->lastError()));
        layer->setRenderer(markerRenderer(Qt::red, 4));
        const KaRectangle extent(layerExtent.left(), layerExtent.top(), layerExtent.right(), layerExtent.bottom());
        QCOMPARE(layer->extent().xMin(), extent.xMin());
        QCOMPARE(layer->extent().yMax(), extent.yMax());

        auto view = makeView(viewEpsg);
        view->resize(size);
        KaRectangle viewExtent = extent;
        if (viewEpsg != 4326) {
            std::unique_ptr<KaSpatialReference, void (*)(KaSpatialReference*)> from(
                KaSpatialReference::fromEPSG(4326), [](KaSpatialReference* s) { s->release(); });
            std::unique_ptr<KaCoordinateTransformation> transform(
                KaCoordinateTransformation::create(from.get(), view->mapSettings().destinationSrs()));
            QVERIFY(transform);
            viewExtent = transform->transformBoundingBox(extent);
        }
        view->setExtent(viewExtent);
        if (inset > 0) {
            const double mupp = view->mapSettings().mapUnitsPerPixel();
            view->setExtent(viewExtent.buffered(-inset * mupp));
        }
        view->setLayers({layer.get()});
        QVERIFY(renderNow(*view));
        QCOMPARE(layer->created, 1);
        QCOMPARE(layer->readRect.isNull(), whole);
    }

    // A large file of points is read once, whole, whatever the number of
    // threads drawing it: read by bands of rows, a GeoPackage would be read
    // through its spatial index, slower than the whole layer in columns, and
    // a shapefile whole once per band.
    void largeGeoPackageIsReadOnceWhole_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("GeoPackage") << QStringLiteral("GPKG");
        QTest::newRow("shapefile") << QStringLiteral("ESRI Shapefile");
    }
    void largeGeoPackageIsReadOnceWhole()
    {
        QFETCH(QString, format);
        QTemporaryDir dir;
        QFile csv(dir.filePath(QStringLiteral("points.csv")));
        QVERIFY(csv.open(QIODevice::WriteOnly));
        QByteArray text("x,y\n");
        QRandomGenerator random(3);
        for (int i = 0; i < 110000; ++i)
            text += QByteArray::number(random.bounded(400.0)) + ',' + QByteArray::number(random.bounded(300.0)) + '\n';
        csv.write(text);
        csv.close();
        const QString path = dir.filePath(format == QLatin1String("GPKG") ? QStringLiteral("points.gpkg")
                                                                          : QStringLiteral("points.shp"));
        KaTest::runTool(QStringLiteral("ogr2ogr"),
                        {QStringLiteral("-f"), format, path, csv.fileName(), QStringLiteral("-oo"),
                         QStringLiteral("X_POSSIBLE_NAMES=x"), QStringLiteral("-oo"),
                         QStringLiteral("Y_POSSIBLE_NAMES=y"), QStringLiteral("-a_srs"), QStringLiteral("EPSG:3857")});
        QVERIFY(QFileInfo::exists(path));
        ReadRecordingLayer layer(path, QStringLiteral("OGR"));
        QVERIFY2(layer.isValid(), qPrintable(layer.lastError()));
        layer.setRenderer(markerRenderer(QColor(200, 30, 30, 120), 6));
        QThreadPool* pool = KaMapRendererJob::threadPool();
        const int threads = pool->maxThreadCount();
        QImage images[2];
        for (int run = 0; run < 2; ++run) {
            pool->setMaxThreadCount(run == 0 ? 1 : 4);
            layer.created = 0;
            auto view = makeView();
            view->setExtent(KaRectangle(0, 0, 400, 300));
            view->setLayers({&layer});
            QVERIFY(renderNow(*view));
            images[run] = view->renderedImage();
            QCOMPARE(layer.created, 1);
            QVERIFY(layer.readRect.isNull());
        }
        pool->setMaxThreadCount(threads);
        QVERIFY(images[0] == images[1]);
    }

    // A layer of a file is read at its first draw; redraws of it while the
    // file stays as it is draw what that read kept and neither open nor
    // read the file again, however many follow.
    void redrawOfAnUnchangedFileReadsNothing_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("points");
        QTest::newRow("GeoPackage points") << QStringLiteral("GPKG") << true;
        QTest::newRow("shapefile points") << QStringLiteral("ESRI Shapefile") << true;
        QTest::newRow("GeoPackage polygons") << QStringLiteral("GPKG") << false;
        QTest::newRow("shapefile polygons") << QStringLiteral("ESRI Shapefile") << false;
    }
    void redrawOfAnUnchangedFileReadsNothing()
    {
        QFETCH(QString, format);
        QFETCH(bool, points);
        QTemporaryDir dir;
        QFile csv(dir.filePath(QStringLiteral("data.csv")));
        QVERIFY(csv.open(QIODevice::WriteOnly));
        QByteArray text("WKT,name\n");
        QRandomGenerator random(5);
        for (int i = 0; i < 3000; ++i) {
            const double x = random.bounded(390.0), y = random.bounded(290.0);
            text += points ? QStringLiteral("\"POINT (%1 %2)\",p%3\n").arg(x).arg(y).arg(i).toUtf8()
                           : QStringLiteral("\"POLYGON ((%1 %2,%3 %2,%3 %4,%1 %2))\",p%5\n")
                                 .arg(x)
                                 .arg(y)
                                 .arg(x + 8)
                                 .arg(y + 8)
                                 .arg(i)
                                 .toUtf8();
        }
        csv.write(text);
        csv.close();
        const bool gpkg = format == QLatin1String("GPKG");
        const QString path = dir.filePath(gpkg ? QStringLiteral("data.gpkg") : QStringLiteral("data.shp"));
        KaTest::runTool(QStringLiteral("ogr2ogr"), {QStringLiteral("-f"), format, path, csv.fileName(),
                                                    QStringLiteral("-oo"), QStringLiteral("GEOM_POSSIBLE_NAMES=WKT"),
                                                    QStringLiteral("-oo"), QStringLiteral("KEEP_GEOM_COLUMNS=NO"),
                                                    QStringLiteral("-a_srs"), QStringLiteral("EPSG:3857")});
        QStringList files;
        for (const QString& file : QDir(dir.path()).entryList({QStringLiteral("data.*")}, QDir::Files)) {
            if (!file.endsWith(QLatin1String(".csv")))
                files << dir.filePath(file);
        }
        QVERIFY2(files.size() >= (gpkg ? 1 : 3), qPrintable(files.join(QLatin1Char(' '))));
        QTRY_VERIFY_WITH_TIMEOUT(filesSettled(files), 10000);

        KaVectorLayer layer(path, QStringLiteral("data"), QStringLiteral("OGR"));
        QVERIFY2(layer.isValid(), qPrintable(layer.lastError()));
        if (points)
            layer.setRenderer(markerRenderer(QColor(200, 30, 30), 6));
        else
            layer.setRenderer(new KaSingleSymbolRenderer(new KaFillSymbol(
                {new KaSimpleFillSymbolLayer(QColor(0, 0, 255), Qt::SolidPattern, QColor(0, 0, 90), 1)})));
        auto view = makeView();
        view->setCachingEnabled(false);
        view->setExtent(KaRectangle(0, 0, 400, 300));
        view->setLayers({&layer});
        FileReads reads(files);
        QCOMPARE(reads.watched(), files.size());
        QVERIFY(renderNow(*view));
        const QImage first = view->renderedImage();
        QVERIFY(reads.take() > 0);
        for (int redraw = 1; redraw <= 10; ++redraw) {
            QVERIFY(renderNow(*view));
            QVERIFY(view->renderedImage() == first);
            QVERIFY2(reads.take() == 0, qPrintable(QStringLiteral("redraw %1 read the file").arg(redraw)));
        }
    }

    // A large point layer is drawn by several workers, each into its own
    // rows: the map is the same, pixel for pixel, as drawn by one worker,
    // whether the layer lies on the background or over another one. Other
    // layers are drawn by one worker and come out the same too.
    void largeLayersDrawnInBandsLookTheSame_data()
    {
        QTest::addColumn<QString>("geometry");
        QTest::addColumn<bool>("overAnotherLayer");
        // whole: the view shows the whole layer; inside: only part of it;
        // rotated: part of it, turned; reprojected: a layer in degrees.
        QTest::addColumn<QString>("view");
        QTest::newRow("points") << QStringLiteral("Point") << false << QStringLiteral("whole");
        QTest::newRow("points over a layer") << QStringLiteral("Point") << true << QStringLiteral("whole");
        QTest::newRow("points, view inside the layer") << QStringLiteral("Point") << false << QStringLiteral("inside");
        QTest::newRow("points, rotated view") << QStringLiteral("Point") << true << QStringLiteral("rotated");
        QTest::newRow("points in degrees") << QStringLiteral("Point") << false << QStringLiteral("reprojected");
        QTest::newRow("lines") << QStringLiteral("LineString") << false << QStringLiteral("whole");
        QTest::newRow("polygons over a layer") << QStringLiteral("Polygon") << true << QStringLiteral("whole");
    }
    void largeLayersDrawnInBandsLookTheSame()
    {
        QFETCH(QString, geometry);
        QFETCH(bool, overAnotherLayer);
        QFETCH(QString, view);
        const bool degrees = view == QLatin1String("reprojected");
        // Layer units per view unit of the layer's data.
        const double unit = degrees ? 0.025 : 1.0;
        const QString srs = degrees ? QStringLiteral("EPSG:4326") : QStringLiteral("EPSG:3857");
        auto large = memoryLayer(geometry, srs);
        QRandomGenerator random(5);
        QList<KaGeometry*> geometries;
        for (int i = 0; i < 110000; ++i) {
            const double x = random.bounded(400.0) * unit, y = random.bounded(300.0) * unit;
            if (geometry == QLatin1String("Point"))
                geometries << new KaPoint(x, y);
            else if (geometry == QLatin1String("LineString"))
                geometries << line({QPointF(x, y), QPointF(x + 13, y - 21)});
            else
                geometries << box(x, y, x + 9, y + 17);
        }
        addGeometries(large.get(), geometries);
        if (geometry == QLatin1String("Point"))
            large->setRenderer(markerRenderer(QColor(200, 30, 30, 120), 14));
        auto below = memoryLayer("Polygon", srs);
        addGeometries(below.get(), {box(50 * unit, 50 * unit, 350 * unit, 250 * unit)});

        KaRectangle extent(0, 0, 400, 300);
        if (view == QLatin1String("inside") || view == QLatin1String("rotated"))
            extent = KaRectangle(90, 60, 290, 210);
        else if (degrees)
            extent = KaRectangle(0, 0, 1113195, 836821); // about 10 by 7.5 degrees

        QThreadPool* pool = KaMapRendererJob::threadPool();
        const int threads = pool->maxThreadCount();
        QImage images[2];
        for (int run = 0; run < 2; ++run) {
            pool->setMaxThreadCount(run == 0 ? 1 : 4);
            auto mapView = makeView();
            mapView->setExtent(extent);
            if (view == QLatin1String("rotated"))
                mapView->setMapRotation(30);
            mapView->setLayers(overAnotherLayer ? QList<KaLayer*>{below.get(), large.get()}
                                                : QList<KaLayer*>{large.get()});
            QVERIFY(renderNow(*mapView));
            images[run] = mapView->renderedImage().convertToFormat(QImage::Format_ARGB32);
            // Drawn again from the view's cache of the layer's image.
            QVERIFY(renderNow(*mapView));
            QVERIFY(mapView->renderedImage().convertToFormat(QImage::Format_ARGB32) == images[run]);
        }
        pool->setMaxThreadCount(threads);
        QCOMPARE(images[0].size(), QSize(400, 300));
        QVERIFY(images[0] == images[1]);
    }

    // A layer of one symbol reads its plain points as coordinates alone, a
    // layer of classes reads features: with every point in the default
    // class both draw the same pixels, points that are no plain point
    // (empty, without geometry) left where they fall among the others.
    void pointsReadAsCoordinatesDrawLikeFeatures_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("degrees");
        QTest::newRow("plain") << false << false;
        QTest::newRow("some selected") << true << false;
        QTest::newRow("layer in degrees") << false << true;
    }
    void pointsReadAsCoordinatesDrawLikeFeatures()
    {
        QFETCH(bool, selected);
        QFETCH(bool, degrees);
        const double unit = degrees ? 0.025 : 1.0;
        auto layer = memoryLayer("Point", degrees ? QStringLiteral("EPSG:4326") : QStringLiteral("EPSG:3857"));
        QRandomGenerator random(17);
        QList<KaGeometry*> geometries;
        for (int i = 0; i < 60000; ++i) {
            if (i % 5000 == 7)
                geometries << new KaPoint(); // empty
            else if (i % 5000 == 9)
                geometries << nullptr;
            else
                geometries << new KaPoint(random.bounded(400.0) * unit, random.bounded(300.0) * unit);
        }
        addGeometries(layer.get(), geometries);
        if (selected) {
            QSet<qint64> ids;
            KaFeatureIterator it = layer->features(KaFeatureRequest());
            KaFeature f;
            for (int i = 0; it.next(f); ++i) {
                if (i % 3 == 0)
                    ids.insert(f.FID());
            }
            layer->selectByIDs(ids);
        }
        const KaRectangle extent = degrees ? KaRectangle(0, 0, 1113195, 836821) : KaRectangle(0, 0, 400, 300);
        QImage images[2];
        for (int run = 0; run < 2; ++run) {
            std::unique_ptr<KaFeatureRenderer> marker(markerRenderer(QColor(40, 160, 60, 130), 9));
            KaSymbol* symbol = static_cast<KaSingleSymbolRenderer*>(marker.get())->symbol()->clone();
            if (run == 0)
                layer->setRenderer(marker.release());
            else
                layer->setRenderer(new KaUniqueValueRenderer(QStringLiteral("name"), {}, nullptr, symbol));
            if (run == 0)
                delete symbol;
            auto view = makeView();
            view->setExtent(extent);
            view->setLayers({layer.get()});
            QVERIFY(renderNow(*view));
            images[run] = view->renderedImage().convertToFormat(QImage::Format_ARGB32);
        }
        QVERIFY(images[0] != QImage(400, 300, QImage::Format_ARGB32));
        QVERIFY(images[0] == images[1]);
    }

    // The helpers drawing a large point layer's bands never hold its render
    // back: with every other thread of the pool busy elsewhere, the layer's
    // own task draws every band itself and the render ends, the same pixels
    // as drawn by one thread, while the other layer still draws.
    void bandsDrawnWithoutHelpersWhenThePoolIsBusy()
    {
        auto large = memoryLayer("Point");
        QRandomGenerator random(9);
        QList<KaGeometry*> geometries;
        for (int i = 0; i < 110000; ++i)
            geometries << new KaPoint(random.bounded(400.0), random.bounded(300.0));
        addGeometries(large.get(), geometries);
        large->setRenderer(markerRenderer(QColor(30, 30, 200, 140), 8));
        QThreadPool* pool = KaMapRendererJob::threadPool();
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        auto alone = makeView();
        alone->setExtent(KaRectangle(0, 0, 400, 300));
        alone->setLayers({large.get()});
        QVERIFY(renderNow(*alone));
        const QImage expected = alone->renderedImage().convertToFormat(QImage::Format_ARGB32);

        // Two threads: one held by a layer that draws until stopped, one
        // for the large layer, whose helper finds no thread.
        pool->setMaxThreadCount(2);
        SlowLayer slow;
        auto busy = makeView();
        busy->setExtent(KaRectangle(0, 0, 400, 300));
        busy->setLayers({&slow});
        const int before = SlowRenderer::started;
        busy->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(SlowRenderer::started > before, 5000);
        auto view = makeView();
        view->setExtent(KaRectangle(0, 0, 400, 300));
        view->setLayers({large.get()});
        const bool drawn = renderNow(*view, 5000);
        const bool slowStillDrawing = busy->isRendering() && slow.stopped.load() == 0;
        busy->setLayers({});
        QTRY_VERIFY_WITH_TIMEOUT(!busy->isRendering(), 5000);
        pool->setMaxThreadCount(threads);
        QVERIFY(drawn);
        QVERIFY(slowStillDrawing);
        QVERIFY(view->renderedImage().convertToFormat(QImage::Format_ARGB32) == expected);
    }

    void earlierImagesStayAsTheyWere_data()
    {
        QTest::addColumn<int>("points");
        QTest::addColumn<bool>("overAnotherLayer");
        QTest::addColumn<bool>("labelled");
        QTest::newRow("one layer") << 1 << false << false;
        QTest::newRow("over another layer") << 1 << true << false;
        QTest::newRow("labelled") << 1 << false << true;
        QTest::newRow("drawn in bands") << 110000 << false << false;
    }

    // Renders reuse the memory of images nobody holds any more: an image
    // still held keeps its pixels, and a new render never shows what an
    // earlier one left in reused memory.
    void earlierImagesStayAsTheyWere()
    {
        QFETCH(int, points);
        QFETCH(bool, overAnotherLayer);
        QFETCH(bool, labelled);
        auto layer = memoryLayer("Point");
        QList<KaGeometry*> geometries;
        QRandomGenerator random(3);
        // Markers only in the left half; the right half shows the background.
        for (int i = 0; i < points; ++i)
            geometries << new KaPoint(10 + random.bounded(150.0), 20 + random.bounded(260.0));
        const KaPointXY first(static_cast<KaPoint*>(geometries.first())->x(),
                              static_cast<KaPoint*>(geometries.first())->y());
        addGeometries(layer.get(), geometries, {QStringLiteral("WWWW")});
        if (labelled) {
            KaLabelSettings settings;
            settings.setFieldNameOrExpr(QStringLiteral("name"));
            settings.setPlacement(KaLabeling::OverPoint);
            settings.format().setSize(16);
            settings.format().setSizeUnit(KaUnitTypes::RenderPixels);
            layer->setLabeling(new KaVectorLayerSimpleLabeling(settings));
            layer->setLabelsEnabled(true);
        }
        auto below = memoryLayer("Polygon");
        addGeometries(below.get(), {box(300, 0, 320, 300)});
        QThreadPool* pool = KaMapRendererJob::threadPool();
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(4);
        auto view = makeView();
        view->setExtent(KaRectangle(0, 0, 400, 300));
        view->setCachingEnabled(false);
        view->setLayers(overAnotherLayer ? QList<KaLayer*>{below.get(), layer.get()} : QList<KaLayer*>{layer.get()});
        const QList<QColor> backgrounds{Qt::white, Qt::yellow, Qt::cyan, Qt::white, Qt::magenta, Qt::gray};
        const QList<QColor> markers{Qt::red, Qt::blue, Qt::green, Qt::black, Qt::darkRed, Qt::darkBlue};
        QList<QImage> held;
        QList<QImage> copies;
        for (int i = 0; i < backgrounds.size(); ++i) {
            view->setBackground(backgrounds.at(i));
            layer->setRenderer(markerRenderer(markers.at(i), 10));
            QVERIFY(renderNow(*view));
            held << view->renderedImage();
            copies << held.last().copy();
        }
        pool->setMaxThreadCount(threads);
        const QPoint marker = view->mapToPixel().locationToScreen(first).toPoint();
        for (int i = 0; i < held.size(); ++i) {
            QVERIFY2(held.at(i) == copies.at(i), qPrintable(QStringLiteral("render %1 changed later").arg(i)));
            for (int y = 0; y < 300; y += 7)
                QVERIFY2(held.at(i).pixelColor(390, y) == backgrounds.at(i),
                         qPrintable(QStringLiteral("render %1, row %2").arg(i).arg(y)));
            QVERIFY(near(held.at(i).pixelColor(marker), markers.at(i)) || labelled);
        }
    }

    void layersOutOfScaleRangeAreSkipped_data()
    {
        QTest::addColumn<double>("minScale");
        QTest::addColumn<double>("maxScale");
        QTest::addColumn<bool>("drawn");
        // The view below stands at about 1:3780 (1 m per pixel).
        QTest::newRow("inside") << 1000.0 << 10000.0 << true;
        QTest::newRow("open bounds") << 0.0 << 0.0 << true;
        QTest::newRow("zoomed in too far") << 5000.0 << 0.0 << false;
        QTest::newRow("zoomed out too far") << 0.0 << 2000.0 << false;
    }

    void layersOutOfScaleRangeAreSkipped()
    {
        QFETCH(double, minScale);
        QFETCH(double, maxScale);
        QFETCH(bool, drawn);
        auto view = makeView(3857);
        view->setExtent(KaRectangle(0, 0, 400, 300));
        auto layer = memoryLayer("Point");
        addGeometries(layer.get(), {new KaPoint(200, 150)});
        layer->setRenderer(markerRenderer(Qt::red));
        layer->setVisibilityOfScaleRange(true);
        layer->setMinScale(minScale);
        layer->setMaxScale(maxScale);
        view->setLayers({layer.get()});
        QVERIFY(renderNow(*view));
        QCOMPARE(near(view->renderedImage().pixelColor(200, 150), Qt::red), drawn);
    }

    void twoViewsRenderOneLayerAtOnce()
    {
        auto layer = memoryLayer("Point");
        QList<KaGeometry*> points;
        for (int i = 0; i < 20000; ++i)
            points << new KaPoint(i % 400, (i / 400) * 6);
        addGeometries(layer.get(), points);
        layer->setRenderer(markerRenderer(Qt::red, 4));
        auto a = makeView(3857);
        auto b = makeView(3857);
        a->setExtent(KaRectangle(0, 0, 400, 300));
        b->setExtent(KaRectangle(0, 0, 400, 300));
        a->setLayers({layer.get()});
        b->setLayers({layer.get()});
        QSignalSpy finishedA(a.get(), &KaMapView::renderFinished);
        QSignalSpy finishedB(b.get(), &KaMapView::renderFinished);
        a->refresh();
        b->refresh();
        QVERIFY(finishedA.wait(KaTest::patienceMs()) || finishedA.count() == 1);
        QVERIFY(finishedB.count() == 1 || finishedB.wait(KaTest::patienceMs()));
        QCOMPARE(a->renderedImage(), b->renderedImage());
        QVERIFY(near(a->renderedImage().pixelColor(a->mapToPixel().locationToScreen(KaPointXY(100, 96)).toPoint()),
                     Qt::red));
    }

    void waitingRefreshesStartAtOnce()
    {
        auto layer = memoryLayer("Point");
        addGeometries(layer.get(), {new KaPoint(100, 96)});
        layer->setRenderer(markerRenderer(Qt::red, 4));
        auto waiting = makeView(3857);
        auto idle = makeView(3857);
        for (KaMapView* view : {waiting.get(), idle.get()}) {
            view->setExtent(KaRectangle(0, 0, 400, 300));
            view->setLayers({layer.get()});
            QSignalSpy finished(view, &KaMapView::renderFinished);
            QVERIFY(finished.wait(5000));
        }
        QSignalSpy waitingStarts(waiting.get(), &KaMapView::renderStarting);
        QSignalSpy idleStarts(idle.get(), &KaMapView::renderStarting);
        QSignalSpy finished(waiting.get(), &KaMapView::renderFinished);
        waiting->refresh();
        QCOMPARE(waitingStarts.count(), 0);
        KaMapView::startWaitingRefreshes();
        // Started before the event loop came round; the view without a
        // waiting refresh draws nothing, and the refresh is not drawn twice.
        QCOMPARE(waitingStarts.count(), 1);
        QCOMPARE(idleStarts.count(), 0);
        QVERIFY(finished.count() == 1 || finished.wait(5000));
        QTest::qWait(50);
        QCOMPARE(waitingStarts.count(), 1);
        QCOMPARE(idleStarts.count(), 0);
        QVERIFY(near(
            waiting->renderedImage().pixelColor(waiting->mapToPixel().locationToScreen(KaPointXY(100, 96)).toPoint()),
            Qt::red));
        // A view gone is left alone.
        idle->refresh();
        idle.reset();
        KaMapView::startWaitingRefreshes();
        QCOMPARE(waitingStarts.count(), 1);
    }

    void newExtentCancelsALongRender()
    {
        auto view = makeView(3857);
        view->setExtent(KaRectangle(0, 0, 400, 300));
        SlowLayer slow;
        view->setLayers({&slow});
        QSignalSpy starting(view.get(), &KaMapView::renderStarting);
        QSignalSpy finished(view.get(), &KaMapView::renderFinished);
        const int before = SlowRenderer::started;
        view->refresh();
        QVERIFY(starting.wait(5000));
        QVERIFY(view->isRendering());
        QTRY_VERIFY_WITH_TIMEOUT(SlowRenderer::started > before, 5000);
        QElapsedTimer timer;
        timer.start();
        view->setExtent(KaRectangle(100, 100, 500, 400));
        // The cancelled job ends first, with its own renderFinished.
        QVERIFY(finished.wait(5000));
        QVERIFY(timer.elapsed() < 3000);
        QCOMPARE(slow.stopped.load(), 1);
        QCOMPARE(slow.created, 2);
        QVERIFY(view->isRendering());
        QCOMPARE(finished.count(), 1);
        QVERIFY(view->renderedImage().isNull());
        // Taking the layer away cancels the second one too.
        view->setLayers({});
        QVERIFY(finished.wait(5000));
        QTRY_VERIFY_WITH_TIMEOUT(!view->isRendering(), 5000);
        QCOMPARE(slow.created, 2);
        QVERIFY(slow.stopped.load() <= 2);
    }

    void cachedLayersAreNotRedrawn()
    {
        auto view = makeView(3857);
        view->setExtent(KaRectangle(0, 0, 400, 300));
        CountingLayer below(QStringLiteral("?geometry=Point&srs=EPSG:3857"));
        CountingLayer above(QStringLiteral("?geometry=Point&srs=EPSG:3857"));
        addGeometries(&below, {new KaPoint(100, 150)});
        addGeometries(&above, {new KaPoint(300, 150)});
        below.setRenderer(markerRenderer(Qt::red));
        above.setRenderer(markerRenderer(Qt::red));
        view->setLayers({&below, &above});
        QVERIFY(renderNow(*view));
        QCOMPARE(below.created, 1);
        QCOMPARE(above.created, 1);
        // A repaint of one layer redraws that layer only.
        above.setRenderer(markerRenderer(Qt::blue));
        above.triggerRepaint();
        QSignalSpy finished(view.get(), &KaMapView::renderFinished);
        QVERIFY(finished.wait(5000));
        QCOMPARE(below.created, 1);
        QCOMPARE(above.created, 2);
        QVERIFY(near(view->renderedImage().pixelColor(100, 150), Qt::red));
        QVERIFY(near(view->renderedImage().pixelColor(300, 150), Qt::blue));
        // A new extent redraws everything.
        view->setExtent(KaRectangle(0, 0, 400, 301));
        QVERIFY(finished.wait(5000));
        QCOMPARE(below.created, 2);
        QCOMPARE(above.created, 3);
        // Data written behind the layer, which tells the map nothing: the
        // next refresh draws that layer again, and only that one; one more
        // refresh with nothing changed draws nothing.
        KaFeature point;
        QVERIFY(above.dataProvider()->features().next(point));
        QVERIFY(above.dataProvider()->deleteFeatures({point.FID()}));
        QVERIFY(renderNow(*view));
        QCOMPARE(below.created, 2);
        QCOMPARE(above.created, 4);
        QVERIFY(near(view->renderedImage().pixelColor(300, 150), Qt::white));
        QVERIFY(renderNow(*view));
        QCOMPARE(above.created, 4);
        // Edits still in the layer's buffer have no version: drawn anew.
        QVERIFY(below.dataProvider()->features().next(point));
        QVERIFY(below.startEditing() && below.deleteFeatures({point.FID()}));
        QVERIFY(renderNow(*view));
        QVERIFY(renderNow(*view));
        QCOMPARE(below.created, 4);
        QVERIFY(near(view->renderedImage().pixelColor(100, 150), Qt::white));
        below.rollback(true);
        // Without caching every refresh draws every layer.
        view->setCachingEnabled(false);
        QVERIFY(renderNow(*view));
        QCOMPARE(below.created, 5);
        QCOMPARE(above.created, 5);
    }

    void layersPutBackKeepTheirImages()
    {
        auto view = makeView(3857);
        view->setExtent(KaRectangle(0, 0, 400, 300));
        CountingLayer first(QStringLiteral("?geometry=Point&srs=EPSG:3857"));
        CountingLayer second(QStringLiteral("?geometry=Point&srs=EPSG:3857"));
        CountingLayer user(QStringLiteral("?geometry=Point&srs=EPSG:3857"));
        addGeometries(&first, {new KaPoint(100, 150)});
        addGeometries(&second, {new KaPoint(200, 150)});
        addGeometries(&user, {new KaPoint(300, 150)});
        first.setRenderer(markerRenderer(Qt::red));
        second.setRenderer(markerRenderer(Qt::blue));
        user.setRenderer(markerRenderer(Qt::red));
        view->setLayers({&first, &user});
        QVERIFY(renderNow(*view));
        // One bottom layer swapped for another and back, as a basemap switch does.
        view->setLayers({&second, &user});
        QVERIFY(renderNow(*view));
        view->setLayers({&first, &user});
        QVERIFY(renderNow(*view));
        QCOMPARE(first.created, 1);
        QCOMPARE(second.created, 1);
        QCOMPARE(user.created, 1);
        QVERIFY(near(view->renderedImage().pixelColor(100, 150), Qt::red));
        QVERIFY(near(view->renderedImage().pixelColor(200, 150), Qt::white));

        // Changed while out of the list: drawn again when put back.
        second.setRenderer(markerRenderer(Qt::green));
        second.triggerRepaint();
        view->setLayers({&second, &user});
        QVERIFY(renderNow(*view));
        QCOMPARE(second.created, 2);
        QVERIFY(near(view->renderedImage().pixelColor(200, 150), Qt::green));
        // Another extent: nothing kept is used.
        view->setExtent(KaRectangle(0, 0, 400, 301));
        QVERIFY(renderNow(*view));
        view->setLayers({&first, &user});
        QVERIFY(renderNow(*view));
        QCOMPARE(first.created, 2);
    }

    void cachedLayersKeepTheirLabels()
    {
        // A labelled layer under a basemap-like layer that repaints: the
        // labelled layer's image is reused, and its labels must still be
        // drawn, also when no layer at all is redrawn.
        auto view = makeView(3857);
        view->setExtent(KaRectangle(0, 0, 400, 300));
        CountingLayer below(QStringLiteral("?geometry=Point&field=name:string(50)&srs=EPSG:3857"));
        CountingLayer labelled(QStringLiteral("?geometry=Point&field=name:string(50)&srs=EPSG:3857"));
        addGeometries(&below, {new KaPoint(300, 250)});
        addGeometries(&labelled, {new KaPoint(100, 150)}, {QStringLiteral("WWWW")});
        below.setRenderer(markerRenderer(Qt::red));
        labelled.setRenderer(markerRenderer(Qt::red, 4));
        KaLabelSettings settings;
        settings.setFieldNameOrExpr(QStringLiteral("name"));
        settings.setPlacement(KaLabeling::OverPoint);
        settings.setQuadOffset(KaLabeling::QuadrantBelow);
        settings.format().setColor(Qt::blue);
        settings.format().setSize(16);
        settings.format().setSizeUnit(KaUnitTypes::RenderPixels);
        labelled.setLabeling(new KaVectorLayerSimpleLabeling(settings));
        labelled.setLabelsEnabled(true);
        view->setLayers({&below, &labelled});
        QVERIFY(renderNow(*view));
        QCOMPARE(view->placedLabelRects().size(), 1);
        const QRect label = view->placedLabelRects().first().toAlignedRect();
        auto textPixels = [&] {
            const QImage image = view->renderedImage();
            int count = 0;
            for (int y = label.top(); y <= label.bottom(); ++y) {
                for (int x = label.left(); x <= label.right(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    count += c.blue() > 150 && c.red() < 100 && c.green() < 100;
                }
            }
            return count;
        };
        const int drawn = textPixels();
        QVERIFY(drawn > 20);

        // One layer repaints (a tile arrived): only it is drawn again.
        below.setRenderer(markerRenderer(Qt::green));
        below.triggerRepaint();
        QSignalSpy finished(view.get(), &KaMapView::renderFinished);
        QVERIFY(finished.wait(5000));
        QCOMPARE(labelled.created, 1);
        QCOMPARE(below.created, 2);
        QVERIFY(near(view->renderedImage().pixelColor(300, 50), Qt::green));
        QCOMPARE(view->placedLabelRects().size(), 1);
        QCOMPARE(textPixels(), drawn);

        // Nothing changed: every image is reused, the labels stay.
        QVERIFY(renderNow(*view));
        QCOMPARE(labelled.created, 1);
        QCOMPARE(below.created, 2);
        QCOMPARE(view->placedLabelRects().size(), 1);
        QCOMPARE(textPixels(), drawn);

        // Labels switched off: the layer's cached labels go with it.
        labelled.setLabelsEnabled(false);
        QVERIFY(renderNow(*view));
        QCOMPARE(labelled.created, 2);
        QVERIFY(view->placedLabelRects().isEmpty());
        QCOMPARE(textPixels(), 0);
    }

    void deletedLayerCancelsAndWaits()
    {
        auto view = makeView(3857);
        view->setExtent(KaRectangle(0, 0, 400, 300));
        auto* layer = memoryLayer("Point").release();
        QList<KaGeometry*> points;
        for (int i = 0; i < 200000; ++i)
            points << new KaPoint((i * 7) % 400, (i * 13) % 300);
        addGeometries(layer, points);
        layer->setRenderer(markerRenderer(Qt::red, 3));
        KaLabelSettings settings;
        settings.setFieldNameOrExpr(QStringLiteral("name"));
        layer->setLabeling(new KaVectorLayerSimpleLabeling(settings));
        layer->setLabelsEnabled(true);
        view->setLayers({layer});
        view->setCurrentLayer(layer);
        QSignalSpy starting(view.get(), &KaMapView::renderStarting);
        QSignalSpy finished(view.get(), &KaMapView::renderFinished);
        QSignalSpy layersChanged(view.get(), &KaMapView::layersChanged);
        view->refresh();
        QVERIFY(starting.wait(5000));
        QThread::msleep(2);
        delete layer;
        // The job ended before the layer went: its renderFinished is there.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(view->layers(), QList<KaLayer*>());
        QCOMPARE(view->currentLayer(), nullptr);
        QCOMPARE(layersChanged.count(), 1);
        QVERIFY(renderNow(*view));
    }

    void renderersWorkOnSnapshots()
    {
        // The GUI thread restyles, relabels, reselects and edits the layer
        // while two views render it.
        auto layer = memoryLayer("Point");
        QList<KaGeometry*> points;
        for (int i = 0; i < 3000; ++i)
            points << new KaPoint(i % 400, (i / 400) * 40);
        addGeometries(layer.get(), points);
        KaLabelSettings settings;
        settings.setFieldNameOrExpr(QStringLiteral("name"));
        layer->setLabeling(new KaVectorLayerSimpleLabeling(settings));
        layer->setLabelsEnabled(true);
        auto a = makeView(3857);
        auto b = makeView(3857);
        for (KaMapView* view : {a.get(), b.get()}) {
            view->setExtent(KaRectangle(0, 0, 400, 300));
            view->setLayers({layer.get()});
        }
        QSignalSpy finishedA(a.get(), &KaMapView::renderFinished);
        QSignalSpy finishedB(b.get(), &KaMapView::renderFinished);
        QVERIFY(layer->startEditing());
        for (int round = 0; round < 30; ++round) {
            a->refresh();
            b->refresh();
            QCoreApplication::processEvents();
            layer->setRenderer(markerRenderer(round % 2 ? Qt::red : Qt::blue, 2 + round % 5));
            KaLabelSettings next = settings;
            next.setPlacement(round % 2 ? KaLabeling::AroundPoint : KaLabeling::OverPoint);
            layer->setLabeling(new KaVectorLayerSimpleLabeling(next));
            layer->selectByIDs({qint64(round + 1), qint64(round + 7)});
            layer->setCustomProperty(QStringLiteral("round"), round);
            KaFeature f(layer->featureDefn());
            f.setField(0, QStringLiteral("new %1").arg(round));
            KaPoint p(round * 10, 5);
            f.setGeometry(&p);
            QVERIFY(layer->addFeature(f));
            QVERIFY(layer->changeGeometry(round + 1, &p));
            QThread::msleep(1);
        }
        QVERIFY(layer->commitChanges());
        QVERIFY(QTest::qWaitFor([&] { return !a->isRendering() && !b->isRendering(); }, 20000));
        QVERIFY(renderNow(*a));
        QVERIFY(renderNow(*b));
        QCOMPARE(a->renderedImage(), b->renderedImage());
    }
};

QTEST_MAIN(TestMapRender)
#include "tst_map_render.moc"
