/*
 * Renders style contents into icons and images and probes single pixels to check what was drawn.
 * Apart from svgReplacementIgnoresCase(), which loads SVG files with colours replaced, the tests
 * append a layer content to a KaSingleSymbolContent and read pixels from asIcon() or from the
 * symbol that toKaSymbol() builds. near() decides whether a pixel matches and describe() supplies
 * the failure text. The SVG tests first write their drawings into a temporary directory that
 * belongs to the test object.
 */
#include "KaFillSymbolLayerContent.h"
#include "KaLineSymbolLayerContent.h"
#include "KaMarkerSymbolLayerContent.h"
#include "KaSingleSymbolContent.h"
#include "KaSvgSymbolLayerContent.h"
#include "KaSymbol.h"

#include <QTemporaryDir>
#include <QTest>

namespace
{
// Alpha must reach minAlpha and each colour channel may be off by up to the tolerance, inclusive.
// With the defaults an expected 128 accepts 88 to 168.
bool near(QRgb pixel, const QColor& expected, int tolerance = 40, int minAlpha = 200)
{
    return qAlpha(pixel) >= minAlpha && qAbs(qRed(pixel) - expected.red()) <= tolerance
           && qAbs(qGreen(pixel) - expected.green()) <= tolerance && qAbs(qBlue(pixel) - expected.blue()) <= tolerance;
}

QString describe(QRgb pixel)
{
    return QString::number(pixel, 16);
}
}

class TestStyleIcons : public QObject
{
    Q_OBJECT

private slots:
    void markerIconIsCentred();
    void svgMarkerTakesItsColour();
    void lineIcon_data();
    void lineIcon();
    void polygonIconShowsFillAndStroke();
    void svgReplacementIgnoresCase();

private:
    // Holds pin.svg and tool.svg under separate names, so neither test overwrites the other's
    // drawing. The directory goes away with the test object.
    QTemporaryDir m_dir;
};

void TestStyleIcons::markerIconIsCentred()
{
    KaSingleSymbolContent content(KaMapping::Marker);
    auto* marker = new KaMarkerSymbolLayerContent;
    marker->setShape(KaSimpleMarkerSymbolLayerBase::Circle);
    marker->setSize(20);
    marker->setColor(Qt::red);
    marker->setFillColor(Qt::red);
    marker->setStrokeColor(Qt::red);
    content.appendSymbolLayer(marker);
    const QImage image = content.asIcon(QSize(40, 40)).pixmap(QSize(40, 40)).toImage();
    QVERIFY(!image.isNull());
    // The centre is taken from the real image size, since a pixmap can be larger than requested on
    // a high-density screen.
    QVERIFY2(near(image.pixel(image.width() / 2, image.height() / 2), Qt::red),
             qPrintable(describe(image.pixel(image.width() / 2, image.height() / 2))));
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(image.width() - 1, image.height() - 1)), 0);
    // Without layers there is nothing to draw, and the icon is null.
    QVERIFY(KaSingleSymbolContent(KaMapping::Marker).asIcon(QSize(16, 16)).isNull());
}

void TestStyleIcons::svgMarkerTakesItsColour()
{
    // A grey drawing tinted through the style's colour, as stored styles of
    // preset icons are.
    const QString path = m_dir.filePath(QStringLiteral("pin.svg"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\" viewBox=\"0 0 32 32\">"
               "<rect x=\"0\" y=\"0\" width=\"32\" height=\"32\" fill=\"#808080\"/></svg>");
    // Closing flushes the buffered bytes, so the drawing is complete on disk before it is opened
    // by path.
    file.close();

    KaSingleSymbolContent content(KaMapping::Marker);
    auto* svg = new KaSvgSymbolLayerContent;
    svg->setPath(path);
    // The size goes in before the anchor, because setSize() rescales an anchor set against an
    // earlier size.
    svg->setSize(32);
    svg->settAnchor(QPointF(16, 0));
    svg->setColor(QColor(0, 160, 0));
    content.appendSymbolLayer(svg);
    std::unique_ptr<KaSymbol> symbol(content.toKaSymbol());
    // The anchor (16, 0) stands the drawing's bottom centre on the point.
    const QImage tinted = symbol->asImage(QSize(64, 64));
    // The tint gives the drawing the colour's hue and saturation and keeps
    // the drawing's lightness.
    const QColor probe = QColor::fromRgba(tinted.pixel(32, 16));
    // Hue and saturation are compared instead of RGB: the green has a lightness of 80, but the
    // tinted pixel keeps the grey's 128 and so comes out brighter than the colour that was set.
    QVERIFY2(qAbs(probe.hslHue() - 120) <= 5 && probe.hslSaturation() > 200 && probe.alpha() == 255,
             qPrintable(describe(probe.rgba())));
    // The drawing is 32 high and ends at the image's middle row, 32, so row 40 lies below it.
    QCOMPARE(qAlpha(tinted.pixel(32, 40)), 0);

    // A transparent colour leaves the drawing's own colours.
    svg->setColor(QColor(0, 0, 0, 0));
    std::unique_ptr<KaSymbol> plain(content.toKaSymbol());
    QVERIFY(near(plain->asImage(QSize(64, 64)).pixel(32, 16), QColor(128, 128, 128)));
}

void TestStyleIcons::lineIcon_data()
{
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QColor>("drawn");
    QTest::addColumn<int>("alpha");
    QTest::newRow("blue") << QColor(0, 0, 255) << QColor(0, 0, 255) << 255;
    // The tolerance of 40 around 0x8b (139) accepts 99 to 179, so a line drawn in plain white
    // (255) fails.
    QTest::newRow("white is drawn grey") << QColor(Qt::white) << QColor(0x8b, 0x8b, 0x8b) << 255;
    QTest::newRow("half transparent") << QColor(255, 0, 0, 128) << QColor(255, 0, 0) << 128;
}

void TestStyleIcons::lineIcon()
{
    QFETCH(QColor, colour);
    QFETCH(QColor, drawn);
    QFETCH(int, alpha);
    KaSingleSymbolContent content(KaMapping::Line);
    auto* line = new KaLineSymbolLayerContent;
    line->setColor(colour);
    content.appendSymbolLayer(line);
    const QImage image = content.asIcon(QSize(100, 100)).pixmap(QSize(100, 100)).toImage();
    // The middle of the first segment of the template's broken line.
    const QRgb pixel = image.pixel(25, 56);
    QVERIFY2(qAbs(qAlpha(pixel) - alpha) <= 10, qPrintable(describe(pixel)));
    const QColor unpremultiplied = QColor::fromRgba(QColor::fromRgba(pixel).rgba());
    // QImage::pixel() can return channels already multiplied by alpha, so they are scaled back
    // first: red 128 at alpha 128 gives 128 * 255 / 128 = 255. qMax() avoids a division by zero on
    // an empty pixel. Alpha was compared above, hence the minimum of 0.
    QVERIFY2(near(qRgb(qRed(pixel) * 255 / qMax(1, qAlpha(pixel)), qGreen(pixel) * 255 / qMax(1, qAlpha(pixel)),
                       qBlue(pixel) * 255 / qMax(1, qAlpha(pixel))),
                  drawn, 40, 0),
             qPrintable(describe(unpremultiplied.rgba())));
}

void TestStyleIcons::polygonIconShowsFillAndStroke()
{
    KaSingleSymbolContent content(KaMapping::Fill);
    auto* fill = new KaFillSymbolLayerContent;
    fill->setColor(QColor(0, 200, 0));
    fill->setStrokeColor(QColor(0, 0, 255));
    content.appendSymbolLayer(fill);
    const QImage image = content.asIcon(QSize(100, 100)).pixmap(QSize(100, 100)).toImage();
    QVERIFY2(near(image.pixel(50, 50), QColor(0, 200, 0)), qPrintable(describe(image.pixel(50, 50))));
    // The outline pixel gets a wider tolerance of 60, which still excludes the fill, whose green
    // is 200.
    QVERIFY2(near(image.pixel(49, 17), QColor(0, 0, 255), 60), qPrintable(describe(image.pixel(49, 17))));
    KaSingleSymbolContent lineInFill(KaMapping::Fill);
    // A layer is present here, but a line layer in a fill content still gives a null icon.
    lineInFill.appendSymbolLayer(new KaLineSymbolLayerContent);
    QVERIFY(lineInFill.asIcon(QSize(16, 16)).isNull());
}

void TestStyleIcons::svgReplacementIgnoresCase()
{
    const QString path = m_dir.filePath(QStringLiteral("tool.svg"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\" viewBox=\"0 0 10 10\">"
               "<rect width=\"10\" height=\"10\" fill=\"#FFCC00\" fill-opacity=\"1\"/></svg>");
    file.close();
    // The file spells the colour in capitals and the search text in small letters. The whole
    // attribute is matched, so fill-opacity stays as it is.
    const QIcon icon = loadSvgIconWithColor(path, QStringLiteral("fill=\"#ffcc00\""),
                                            QStringLiteral("fill=\"#0000ff\""), QSize(10, 10));
    QVERIFY(near(icon.pixmap(QSize(10, 10)).toImage().pixel(5, 5), QColor(0, 0, 255)));
    QMap<QString, QString> replacements;
    replacements.insert(QStringLiteral("#ffcc00"), QStringLiteral("#00ff00"));
    QVERIFY(near(loadSvgIconWithColor(path, replacements, QSize(10, 10)).pixmap(QSize(10, 10)).toImage().pixel(5, 5),
                 QColor(0, 255, 0)));
    // An empty map replaces nothing, and the original colour also shows that the earlier loads
    // left the file unchanged.
    QVERIFY(near(
        loadSvgIconWithColor(path, QMap<QString, QString>(), QSize(10, 10)).pixmap(QSize(10, 10)).toImage().pixel(5, 5),
        QColor(255, 204, 0)));
    QVERIFY(loadSvgIconWithColor(QString(), QStringLiteral("a"), QStringLiteral("b"), QSize(10, 10)).isNull());
    QVERIFY(loadSvgIconWithColor(m_dir.filePath(QStringLiteral("missing.svg")), replacements, QSize(10, 10)).isNull());
}

// Provides main() with the application object that QPixmap and QIcon need. The moc output is
// included below because the Q_OBJECT class lives in this source file.
QTEST_MAIN(TestStyleIcons)
#include "tst_style_icons.moc"
