/*
 * Draws marker, line and fill symbols into small images and judges the result by a handful of
 * probed pixels. Tests typically build a symbol layer, hand it to a symbol, render with asImage,
 * and pass chosen pixels to near or transparentAt. Probe positions follow from the size, the
 * anchor and the image centre, so changing one of these numbers means working out the probes
 * again. The last test takes the longer path instead: WKT to geometry, feature, render context and
 * painter. Picture tests write their own SVG or PNG into a shared temporary directory first. A few
 * tests look at names, return values, log lines or clones rather than at pixels.
 */
#include "KaColorEffect.h"
#include "KaCore.h"
#include "KaEffectStack.h"
#include "KaFeature.h"
#include "KaFeatureDefn.h"
#include "KaFillSymbol.h"
#include "KaGeometry.h"
#include "KaGeometryFactory.h"
#include "KaLineSymbol.h"
#include "KaMarkerSymbol.h"
#include "KaRasterMarkerSymbolLayer.h"
#include "KaRenderContext.h"
#include "KaSimpleFillSymbolLayer.h"
#include "KaSimpleLineSymbolLayer.h"
#include "KaSimpleMarkerSymbolLayer.h"
#include "KaSvgMarkerSymbolLayer.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

namespace
{
// Colours drawn antialiased never match exactly; a probe is close enough.
bool near(QRgb pixel, const QColor& expected, int tolerance = 40)
{
    // Alpha must exceed 200, so a half covered edge pixel fails even when its hue is right. The
    // tolerance is inclusive and applies per channel: for an expected 128 and the default 40,
    // values from 88 to 168 pass.
    return qAlpha(pixel) > 200 && qAbs(qRed(pixel) - expected.red()) <= tolerance
           && qAbs(qGreen(pixel) - expected.green()) <= tolerance && qAbs(qBlue(pixel) - expected.blue()) <= tolerance;
}

// Demands an alpha of exactly 0, so even a faint antialiased fringe on the probe fails the test.
bool transparentAt(const QImage& image, int x, int y)
{
    return qAlpha(image.pixel(x, y)) == 0;
}
}

// Qt Test runs the private slots as tests and calls a slot ending in _data first, to supply the
// rows for the test of the same name.
class TestSymbolPaint : public QObject
{
    Q_OBJECT

private slots:
    void markerShapes_data();
    void markerShapes();
    void shapeNames();
    void markerAnchorMovesTheMarker();
    void sizeFollowsRenderUnit_data();
    void sizeFollowsRenderUnit();
    void svgMarkerTintedByEffect();
    void svgMarkerParameters();
    void svgMarkerFollowsColourChanges();
    void rasterMarkerDrawsPicture();
    void rasterMarkerRefusesLargePictures_data();
    void rasterMarkerRefusesLargePictures();
    void fillShowsFillAndStroke();
    void lineIsHorizontalStroke();
    void appendRefusesOtherKind();
    void cloneIsDeep();
    void renderFeatureThroughMapToPixel_data();
    void renderFeatureThroughMapToPixel();

private:
    // Lives as long as the test object and is removed with its contents afterwards. The tests
    // share it, so file names have to differ between them.
    QTemporaryDir m_dir;
};

void TestSymbolPaint::markerShapes_data()
{
    QTest::addColumn<int>("shape");
    // Covers the enum values 0 to 11 and names each row by its encoded shape. The bound is written
    // out here, so a shape numbered 12 or higher gets no row until it is raised.
    for (int shape = 0; shape <= 11; ++shape)
        QTest::newRow(qPrintable(
            KaSimpleMarkerSymbolLayerBase::encodeShape(static_cast<KaSimpleMarkerSymbolLayerBase::MarkerShape>(shape))))
            << shape;
}

void TestSymbolPaint::markerShapes()
{
    QFETCH(int, shape);
    // Size 24 centred in 32 pixels spans 4 to 28, which leaves the four corner pixels clear while
    // the centre pixel is covered.
    auto* layer = new KaSimpleMarkerSymbolLayer(static_cast<KaSimpleMarkerSymbolLayerBase::MarkerShape>(shape), 24);
    layer->setColor(Qt::red);
    layer->setStrokeWidth(0);
    KaMarkerSymbol symbol(KaSymbolLayerList() << layer);
    const QImage image = symbol.asImage(QSize(32, 32));
    QCOMPARE(image.size(), QSize(32, 32));
    QVERIFY2(near(image.pixel(16, 16), Qt::red), qPrintable(QString::number(image.pixel(16, 16), 16)));
    QVERIFY(transparentAt(image, 0, 0));
    QVERIFY(transparentAt(image, 31, 0));
    QVERIFY(transparentAt(image, 0, 31));
    QVERIFY(transparentAt(image, 31, 31));
}

void TestSymbolPaint::shapeNames()
{
    for (auto shape : KaSimpleMarkerSymbolLayerBase::availableShapes()) {
        bool ok = false;
        // The encoded name is put in upper case before decoding, so this checks the round trip and
        // also that decoding ignores case.
        QCOMPARE(KaSimpleMarkerSymbolLayerBase::decodeShape(KaSimpleMarkerSymbolLayerBase::encodeShape(shape).toUpper(),
                                                            &ok),
                 shape);
        QVERIFY(ok);
    }
    // Starts as true so that the check below proves decodeShape cleared it. An unknown name falls
    // back to Circle, and the flag is what tells this apart from a real circle.
    bool ok = true;
    QCOMPARE(KaSimpleMarkerSymbolLayerBase::decodeShape(QStringLiteral("blob"), &ok),
             KaSimpleMarkerSymbolLayerBase::Circle);
    QVERIFY(!ok);
}

void TestSymbolPaint::markerAnchorMovesTheMarker()
{
    // Left anchor: the marker's left edge sits on the point, so it extends to
    // the right of the image centre only.
    auto* layer = new KaSimpleMarkerSymbolLayer(KaSimpleMarkerSymbolLayerBase::Square, 10);
    layer->setStrokeWidth(0);
    // The centre is x 20, so the square covers 20 to 30. Centred it would cover 15 to 25, and both
    // probes would then fail: 25 would lie just outside and 15 just inside. No colour is set, so
    // the test also relies on red being the default.
    layer->setHorizontalAnchorPoint(KaMapping::AnchorLeft);
    KaMarkerSymbol symbol(KaSymbolLayerList() << layer);
    const QImage image = symbol.asImage(QSize(40, 40));
    QVERIFY(near(image.pixel(25, 20), Qt::red));
    QVERIFY(transparentAt(image, 15, 20));
}

void TestSymbolPaint::sizeFollowsRenderUnit_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<double>("dpi");
    QTest::addColumn<bool>("reachesProbe");

    // A square of size 24 drawn at the centre of 64 pixels; the probe sits
    // 14 pixels from the centre.
    QTest::newRow("pixels at 96 dpi") << 3 << 96.0 << false;
    // 24 points are 24 * 96 / 72 = 32 pixels, so the half width is 16 and passes the probe at 14.
    // In the row above, 24 pixels give a half width of 12, which stops short of it.
    QTest::newRow("points at 96 dpi") << 5 << 96.0 << true;
    // Pixel sizes are expected to grow with the resolution relative to 96 dpi: 24 becomes 48, a
    // half width of 24.
    QTest::newRow("pixels at 192 dpi") << 3 << 192.0 << true;
    // 24 * 96 / 25.4 is about 91 pixels, wider than the whole image.
    QTest::newRow("millimetres") << 0 << 96.0 << true;
}

void TestSymbolPaint::sizeFollowsRenderUnit()
{
    QFETCH(int, unit);
    QFETCH(double, dpi);
    QFETCH(bool, reachesProbe);
    auto* layer = new KaSimpleMarkerSymbolLayer(KaSimpleMarkerSymbolLayerBase::Square, 24);
    layer->setStrokeWidth(0);
    // The rows carry plain integers, so they have to agree with the numeric values of the
    // RenderUnit enum.
    layer->setSizeUnit(static_cast<KaUnitTypes::RenderUnit>(unit));
    KaMarkerSymbol symbol(KaSymbolLayerList() << layer);
    KaRenderContext context;
    context.setOutputDpi(dpi);
    const QImage image = symbol.asImage(QSize(64, 64), &context);
    QVERIFY(near(image.pixel(32, 32), Qt::red));
    // Compares with the expected flag instead of requiring red, so a square that is too large
    // fails the first row just as one that is too small fails the others.
    QCOMPARE(near(image.pixel(32 + 14, 32), Qt::red), reachesProbe);
}

void TestSymbolPaint::svgMarkerTintedByEffect()
{
    // A mid-grey drawing takes the hue of the tint and keeps its lightness.
    const QString path = m_dir.filePath(QStringLiteral("grey.svg"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\" viewBox=\"0 0 20 20\">"
               "<rect x=\"0\" y=\"0\" width=\"20\" height=\"20\" fill=\"#808080\"/></svg>");
    // Closing flushes the buffered text to disk, so the layer finds the complete drawing when it
    // reads the file by path.
    file.close();

    auto* layer = new KaSvgMarkerSymbolLayer(path, 20);
    // Uses a clone because the original layer goes into the second symbol below. The clone is
    // taken before the effect is set and therefore stays untinted.
    KaMarkerSymbol plain(KaSymbolLayerList() << layer->clone());
    QVERIFY(near(plain.asImage(QSize(30, 30)).pixel(15, 15), QColor(128, 128, 128)));

    auto* stack = new KaEffectStack;
    auto* effect = new KaColorEffect;
    effect->setColorizeOn(true);
    effect->setColorizeColor(QColor(0, 0, 255));
    stack->append(effect);
    layer->setPaintEffect(stack);
    KaMarkerSymbol tinted(KaSymbolLayerList() << layer);
    const QImage image = tinted.asImage(QSize(30, 30));
    // Grey 128 has a lightness of about one half, and saturated blue at that lightness is (0, 0,
    // 255). The wider tolerance leaves room for rounding in the colour conversion.
    QVERIFY2(near(image.pixel(15, 15), QColor(0, 0, 255), 60), qPrintable(QString::number(image.pixel(15, 15), 16)));
    // The drawing covers 5 to 25, so this pixel shows that the effect does not colour the empty
    // surroundings.
    QVERIFY(transparentAt(image, 1, 1));
}

void TestSymbolPaint::svgMarkerParameters()
{
    const QString path = m_dir.filePath(QStringLiteral("param.svg"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The fill is a placeholder with black as its fallback. If the layer's fill colour were not
    // put in, the probe would find black and fail.
    file.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\" viewBox=\"0 0 20 20\">"
               "<rect x=\"0\" y=\"0\" width=\"20\" height=\"20\" fill=\"param(fill) #000\"/></svg>");
    file.close();
    auto* layer = new KaSvgMarkerSymbolLayer(path, 20);
    layer->setFillColor(QColor(0, 200, 0));
    KaMarkerSymbol symbol(KaSymbolLayerList() << layer);
    QVERIFY(near(symbol.asImage(QSize(30, 30)).pixel(15, 15), QColor(0, 200, 0)));
}

// Drawings are kept per file and colours: a new colour, a clone and another
// layer on the same file each draw in their own colour.
void TestSymbolPaint::svgMarkerFollowsColourChanges()
{
    const QString path = m_dir.filePath(QStringLiteral("recolour.svg"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\" viewBox=\"0 0 20 10\">"
               "<rect x=\"0\" y=\"0\" width=\"20\" height=\"10\" fill=\"param(fill) #000\"/></svg>");
    file.close();
    auto* layer = new KaSvgMarkerSymbolLayer(path, 20);
    layer->setFillColor(QColor(0, 200, 0));
    KaMarkerSymbol symbol(KaSymbolLayerList() << layer);
    QImage image = symbol.asImage(QSize(30, 30));
    QVERIFY(near(image.pixel(15, 15), QColor(0, 200, 0)));
    // Width 20 and the drawing's 2:1 aspect: 10 pixels high.
    QVERIFY(transparentAt(image, 15, 8));
    // The symbol still holds this same layer, so the change made through the pointer has to show
    // in its next image. A picture kept from the green drawing would fail here.
    layer->setFillColor(QColor(200, 0, 0));
    QVERIFY(near(symbol.asImage(QSize(30, 30)).pixel(15, 15), QColor(200, 0, 0)));
    // The clone is made after the recolouring and has to carry red, not the colour the layer
    // started with.
    std::unique_ptr<KaSymbol> copy(symbol.clone());
    QVERIFY(near(copy->asImage(QSize(30, 30)).pixel(15, 15), QColor(200, 0, 0)));
    auto* other = new KaSvgMarkerSymbolLayer(path, 20);
    other->setFillColor(QColor(0, 0, 200));
    KaMarkerSymbol blue(KaSymbolLayerList() << other);
    QVERIFY(near(blue.asImage(QSize(30, 30)).pixel(15, 15), QColor(0, 0, 200)));
    // Drawn larger than the device picture bound, the marker is still drawn.
    KaRenderContext context;
    // At 40 times 96 dpi the width of 20 grows to 800 pixels. The centre pixel of the small image
    // still falls inside the marker.
    context.setOutputDpi(96 * 40);
    QVERIFY(near(copy->asImage(QSize(30, 30), &context).pixel(15, 15), QColor(200, 0, 0)));
}

void TestSymbolPaint::rasterMarkerRefusesLargePictures_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("drawn");
    // A side of 4096 is still accepted and 4097 is refused, and the limit is tried on width and
    // height separately.
    QTest::newRow("4096 wide") << QSize(4096, 1024) << true;
    QTest::newRow("4097 wide") << QSize(4097, 1024) << false;
    QTest::newRow("4097 high") << QSize(1024, 4097) << false;
}
void TestSymbolPaint::rasterMarkerRefusesLargePictures()
{
    QFETCH(QSize, size);
    QFETCH(bool, drawn);
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(QColor(255, 0, 255));
    // The size is part of the name, so every row works on a file of its own and a refusal
    // remembered for one row cannot affect another.
    const QString path = m_dir.filePath(QStringLiteral("large-%1x%2.png").arg(size.width()).arg(size.height()));
    QVERIFY(picture.save(path));
    QStringList lines;
    KaCore::installLogger([&lines](const QString& text, KaLogLevel) { lines << text; });
    // Two symbols drawn twice each ask for the file four times, so a message repeated per layer or
    // per drawing would show up in the count.
    for (int i = 0; i < 2; ++i) {
        auto* layer = new KaRasterMarkerSymbolLayer(path, 20);
        KaMarkerSymbol symbol(KaSymbolLayerList() << layer);
        const QImage image = symbol.asImage(QSize(30, 30));
        QCOMPARE(!transparentAt(image, 15, 15), drawn);
        symbol.asImage(QSize(30, 30));
    }
    KaCore::installLogger(KaCore::LoggerFunction());
    // One line for the file however often it is asked for.
    QCOMPARE(lines.filter(path).size(), drawn ? 0 : 1);
}

void TestSymbolPaint::rasterMarkerDrawsPicture()
{
    QImage picture(8, 4, QImage::Format_ARGB32);
    picture.fill(QColor(255, 0, 255));
    const QString path = m_dir.filePath(QStringLiteral("picture.png"));
    QVERIFY(picture.save(path));
    auto* layer = new KaRasterMarkerSymbolLayer(path, 20);
    KaMarkerSymbol symbol(KaSymbolLayerList() << layer);
    const QImage image = symbol.asImage(QSize(30, 30));
    QVERIFY(near(image.pixel(15, 15), QColor(255, 0, 255)));
    // Width 20 and the picture's 2:1 aspect: 10 pixels high.
    QVERIFY(transparentAt(image, 15, 8));
    // The scaled picture covers x 5 to 25. At its own width of 8 it would cover 11 to 19 and miss
    // this pixel, so the probe proves the scaling.
    QVERIFY(near(image.pixel(7, 15), QColor(255, 0, 255)));
}

void TestSymbolPaint::fillShowsFillAndStroke()
{
    auto* layer = new KaSimpleFillSymbolLayer(QColor(0, 200, 0), Qt::SolidPattern, QColor(0, 0, 255), 4);
    KaFillSymbol symbol(KaSymbolLayerList() << layer);
    const QImage image = symbol.asImage(QSize(40, 40));
    QVERIFY(near(image.pixel(20, 20), QColor(0, 200, 0)));
    // The outline is 4 wide, and the pixel next to the image border has to show its colour rather
    // than the fill.
    QVERIFY2(near(image.pixel(1, 20), QColor(0, 0, 255), 60), qPrintable(QString::number(image.pixel(1, 20), 16)));
}

void TestSymbolPaint::lineIsHorizontalStroke()
{
    KaLineSymbol symbol(KaSymbolLayerList() << new KaSimpleLineSymbolLayer(QColor(200, 0, 0), 4));
    const QImage image = symbol.asImage(QSize(40, 20));
    QVERIFY(near(image.pixel(20, 10), QColor(200, 0, 0)));
    // Row 2 lies well above the line in the middle, so a stroke that filled the image would be
    // caught.
    QVERIFY(transparentAt(image, 20, 2));
}

void TestSymbolPaint::appendRefusesOtherKind()
{
    KaLineSymbol symbol;
    QVERIFY(!symbol.appendSymbolLayer(new KaSimpleMarkerSymbolLayer));
    QVERIFY(symbol.appendSymbolLayer(new KaSimpleLineSymbolLayer));
    // One layer after two attempts shows that the symbol started out empty and that the refused
    // marker layer was not added.
    QCOMPARE(symbol.symbolLayerCount(), 1);
    // Index 3 is beyond the single layer, and deletion reports this by returning false.
    QVERIFY(!symbol.deleteSymbolLayer(3));
}

void TestSymbolPaint::cloneIsDeep()
{
    auto* layer = new KaSimpleMarkerSymbolLayer;
    layer->setUserData(QStringLiteral("SymbolId"), 7);
    layer->setPaintEffect(new KaEffectStack);
    KaMarkerSymbol symbol(KaSymbolLayerList() << layer);
    std::unique_ptr<KaSymbol> copy(symbol.clone());
    // Layer and effect stack must be new objects, while the user data must be equal in value.
    QVERIFY(copy->symbolLayer(0) != layer);
    QVERIFY(copy->symbolLayer(0)->paintEffect() != layer->paintEffect());
    QCOMPARE(copy->symbolLayer(0)->userData(QStringLiteral("SymbolId")).toInt(), 7);
    copy->setColor(Qt::blue);
    // Recolouring the copy must not reach the original, which keeps the default red.
    QCOMPARE(symbol.color(), QColor(Qt::red));
}

void TestSymbolPaint::renderFeatureThroughMapToPixel_data()
{
    QTest::addColumn<QString>("wkt");
    // Cast to the geometry type in the test: 0 gives a marker, 1 a line and 2 a fill symbol.
    QTest::addColumn<int>("symbolType");
    QTest::addColumn<bool>("drawn");
    QTest::addColumn<QPoint>("probe");

    // The view shows map x 0..100, y 0..100 on 100 x 100 pixels, y up.
    QTest::newRow("marker on point") << "POINT (30 70)" << 0 << true << QPoint(30, 30);
    QTest::newRow("marker on polygon") << "POLYGON ((40 40, 60 40, 60 60, 40 60, 40 40))" << 0 << true
                                       << QPoint(50, 50);
    QTest::newRow("line") << "LINESTRING (10 50, 90 50)" << 1 << true << QPoint(50, 50);
    // The probe is halfway up the left edge of the ring, at map x 20.
    QTest::newRow("line on polygon ring")
        << "POLYGON ((20 20, 80 20, 80 80, 20 80, 20 20))" << 1 << true << QPoint(20, 50);
    QTest::newRow("fill") << "POLYGON ((20 20, 80 20, 80 80, 20 80, 20 20))" << 2 << true << QPoint(50, 50);
    // A refused geometry has to do both: make renderFeature return false and leave the image
    // untouched.
    QTest::newRow("fill ignores line") << "LINESTRING (10 50, 90 50)" << 2 << false << QPoint(50, 50);
    // Map (90, 90) lands on pixel (90, 10) because y is flipped. Probing the second point catches
    // a renderer that draws just the first.
    QTest::newRow("marker on multipoint") << "MULTIPOINT ((10 10), (90 90))" << 0 << true << QPoint(90, 10);
    // A part left a collection after two levels are unwrapped, holding an
    // empty line: the marker sits on the line that is there.
    QTest::newRow("marker on a deep line with an empty part")
        << "GEOMETRYCOLLECTION (GEOMETRYCOLLECTION (MULTILINESTRING (EMPTY,(40 50,50 50,60 50))))" << 0 << true
        << QPoint(50, 50);
    QTest::newRow("marker on a deep polygon with an empty part")
        << "GEOMETRYCOLLECTION (GEOMETRYCOLLECTION (MULTIPOLYGON (EMPTY,((40 40,60 40,60 60,40 60,40 40)))))" << 0
        << true << QPoint(50, 50);
    // With no coordinates in any part there is nowhere to put the marker, so nothing may be drawn.
    QTest::newRow("marker on deep empty parts only")
        << "GEOMETRYCOLLECTION (GEOMETRYCOLLECTION (MULTILINESTRING (EMPTY,EMPTY)),POINT EMPTY)" << 0 << false
        << QPoint(50, 50);
}

void TestSymbolPaint::renderFeatureThroughMapToPixel()
{
    QFETCH(QString, wkt);
    QFETCH(int, symbolType);
    QFETCH(bool, drawn);
    QFETCH(QPoint, probe);

    std::unique_ptr<KaSymbol> symbol(KaSymbol::defaultSymbol(static_cast<KaWkbTypes::GeometryType>(symbolType)));
    symbol->setColor(QColor(250, 0, 0));
    // The cast yields null for marker and fill symbols, which keep their default size. The line is
    // widened so that it covers the probed pixel fully, since near rejects partly covered ones.
    if (auto* line = dynamic_cast<KaLineSymbol*>(symbol.get()))
        line->setWidth(3);

    KaFeature feature;
    std::unique_ptr<KaGeometry> geometry(KaGeometryFactory::fromWKT(wkt));
    // Stops the row here if the WKT could not be parsed, before the pointer is used.
    QVERIFY(geometry);
    feature.setGeometry(geometry.get());

    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, and the rows that expect nothing drawn need an alpha of
    // 0 to start from.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    KaRenderContext context;
    context.setPainter(&painter);
    // One map unit per pixel, centred on (50, 50), gives the view of 0 to 100. Map (30, 70)
    // becomes pixel (30, 100 - 70) = (30, 30).
    context.setMapToPixel(KaMapToPixel(1.0, KaPointXY(50, 50), 100, 100));
    // Rendering is bracketed: startRender comes before the feature and stopRender after it, both
    // with the same context and while the painter is active.
    symbol->startRender(context);
    QCOMPARE(symbol->renderFeature(feature, context), drawn);
    symbol->stopRender(context);
    // The painter is ended before the image is read, so that drawing is finished when the probe is
    // taken.
    painter.end();
    if (drawn)
        QVERIFY2(near(image.pixel(probe), QColor(250, 0, 0), 60), qPrintable(QString::number(image.pixel(probe), 16)));
    else
        QVERIFY(transparentAt(image, probe.x(), probe.y()));
}

QTEST_MAIN(TestSymbolPaint)
#include "tst_symbol_paint.moc"
