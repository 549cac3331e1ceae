// Stored styles come from outside: sizes, widths and enumeration codes are
// read as values the panels could have set, and previews stay small.
#include "KaCoreModule.h"
#include "KaLineSymbol.h"
#include "KaMarkerSymbol.h"
#include "KaMarkerSymbolLayerContent.h"
#include "KaSimpleLineSymbolLayer.h"
#include "KaSingleSymbolContent.h"
#include "KaStyleSize.h"
#include "KaSymbolLayer.h"
#include "KaUniqueSymbolContent.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

namespace
{
// Both values go through one arg call, which fills the markers in a single pass, so a percent sign
// inside the layer text would not be taken for another marker.
QString style(const QString& type, const QString& layer)
{
    return QStringLiteral(R"({"render-type":"single_symbol","symbol-type":"%1","paint":[%2]})").arg(type, layer);
}

// A missing or non-numeric member reads as -1. No case expects a negative number, so a lost member
// cannot pass for a size of 0.
double member(const QJsonObject& json, const QString& key)
{
    return json.value(key).toDouble(-1);
}
}

// Runs the same stored styles through two readers, the symbol content classes and the KaCoreModule
// functions, and checks that both bring sizes into the range 0 to 128. It also covers the preview
// of an oversized marker and the reading of colour ramp codes.
class TestStyleBounds : public QObject
{
    Q_OBJECT

private slots:
    void contentSizesBounded_data();
    void contentSizesBounded();
    void codecSizesBounded_data();
    void codecSizesBounded();
    void hugeMarkerPreviewIsDrawnSmall();
    void unknownRampReadsAsDefault_data();
    void unknownRampReadsAsDefault();
};

// The logged column says whether reading the value must produce a warning. Values above the range
// come back as 128 and negative ones as 0; values inside it stay as they are.
void TestStyleBounds::contentSizesBounded_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("layer");
    QTest::addColumn<QString>("key");
    QTest::addColumn<double>("expected");
    QTest::addColumn<bool>("logged");

    QTest::newRow("marker size 1e300") << "marker"
                                       << R"({"type":"SimpleMarker","simple-marker-size":1e300})"
                                       << "simple-marker-size" << 128.0 << true;
    QTest::newRow("marker size negative") << "marker"
                                          << R"({"type":"SimpleMarker","simple-marker-size":-4})"
                                          << "simple-marker-size" << 0.0 << true;
    QTest::newRow("marker size within range") << "marker"
                                              << R"({"type":"SimpleMarker","simple-marker-size":12.5})"
                                              << "simple-marker-size" << 12.5 << false;
    // A number written as text is not converted: "12" gives the default 0 and a warning, not 12.
    QTest::newRow("marker size as text keeps default") << "marker"
                                                       << R"({"type":"SimpleMarker","simple-marker-size":"12"})"
                                                       << "simple-marker-size" << 0.0 << true;
    QTest::newRow("marker stroke width 3e10") << "marker"
                                              << R"({"type":"SimpleMarker","simple-marker-stroke-width":3e10})"
                                              << "simple-marker-stroke-width" << 128.0 << true;
    QTest::newRow("svg size 30000") << "marker"
                                    << R"({"type":"SvgMarker","svg-marker-size":30000})"
                                    << "svg-marker-size" << 128.0 << true;
    QTest::newRow("picture size 1e300") << "marker"
                                        << R"({"type":"RasterMarker","picture-marker-size":1e300})"
                                        << "picture-marker-size" << 128.0 << true;
    QTest::newRow("line width 3e10") << "line"
                                     << R"({"type":"SimpleLine","line-width":3e10})"
                                     << "line-width" << 128.0 << true;
    // The fraction separates the two tests that share this row: the content keeps 1.9, while
    // codecSizesBounded expects the whole number 1.
    QTest::newRow("line width 1.9 kept") << "line"
                                         << R"({"type":"SimpleLine","line-width":1.9})"
                                         << "line-width" << 1.9 << false;
    QTest::newRow("fill stroke width 1e300") << "fill"
                                             << R"({"type":"SimpleFill","fill-stroke-width":1e300})"
                                             << "fill-stroke-width" << 128.0 << true;
}

void TestStyleBounds::contentSizesBounded()
{
    QFETCH(QString, type);
    QFETCH(QString, layer);
    QFETCH(QString, key);
    QFETCH(double, expected);
    QFETCH(bool, logged);

    // The expected message has to be registered before the content is built, since parsing emits
    // it. Qt Test also fails the test if a registered message never arrives, so this checks the
    // warning as well as hiding it.
    if (logged)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[StyleSize\\]:%1 ").arg(key)));
    KaSingleSymbolContent content(style(type, layer));
    // QCOMPARE leaves the function on a mismatch, so the access to layer 0 below is reached only
    // when that layer exists.
    QCOMPARE(content.symbolLayers().size(), 1);
    QCOMPARE(member(content.symbolLayer(0)->toJson(), key), expected);

    // Into KaCore, where line widths are whole pixels.
    std::unique_ptr<KaSymbol> symbol(content.toKaSymbol());
    QVERIFY(symbol);
    QCOMPARE(symbol->symbolLayerCount(), 1);
}

// Shares the rows of the content test, so a case added there also runs against the codec and has
// to hold for both.
void TestStyleBounds::codecSizesBounded_data()
{
    contentSizesBounded_data();
}

void TestStyleBounds::codecSizesBounded()
{
    QFETCH(QString, type);
    QFETCH(QString, layer);
    QFETCH(QString, key);
    QFETCH(double, expected);
    QFETCH(bool, logged);

    if (logged)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[StyleSize\\]:%1 ").arg(key)));
    // The unique_ptr owns the symbol returned by the codec; writing it back below only borrows the
    // pointer.
    std::unique_ptr<KaSymbol> symbol(KaCoreModule::KaSymbolFromJson(style(type, layer)));
    QVERIFY(symbol);
    QCOMPARE(symbol->symbolLayerCount(), 1);
    const QJsonObject json = KaCoreModule::KaSymbolToJson(symbol.get());
    // If the array is empty, at(0) gives an undefined value and toObject an empty object, so
    // member returns -1 and no crash hides the cause.
    const QJsonObject written = json.value(QLatin1String("paint")).toArray().at(0).toObject();
    // Line widths are cut, not rounded: 1.9 becomes 1, while 128 is unchanged.
    if (key == QLatin1String("line-width"))
        expected = int(expected);
    // A member left at its construction value is not compared.
    if (!logged || expected != 0)
        QCOMPARE(member(written, key), expected);
}

void TestStyleBounds::hugeMarkerPreviewIsDrawnSmall()
{
    // Set through the setter, which is not bounded: the preview still draws
    // into a small image (a side of a million pixels cannot be allocated).
    KaSingleSymbolContent content(KaMapping::Marker);
    auto* marker = new KaMarkerSymbolLayerContent;
    // A square with fill and stroke in the same red covers the centre of the icon whatever the
    // stroke width, so one pixel is enough to check.
    marker->setShape(KaSimpleMarkerSymbolLayerBase::Square);
    marker->setSize(1e6);
    marker->setColor(Qt::red);
    marker->setFillColor(Qt::red);
    marker->setStrokeColor(Qt::red);
    content.appendSymbolLayer(marker);
    QElapsedTimer timer;
    timer.start();
    const QIcon icon = content.asIcon(QSize(16, 16));
    QVERIFY(!icon.isNull());
    const QImage image = icon.pixmap(QSize(16, 16)).toImage();
    // An empty, transparent image would give 0 here, so this shows that the marker was really
    // drawn and not just that an icon came back.
    QCOMPARE(qRed(image.pixel(8, 8)), 255);
    // The generous limit leaves room for slow machines but still catches a preview whose work
    // grows with the size of 1e6.
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
}

// A code counts only if it is a number equal to a defined ramp: 65536 and 1 are, while 2 falls
// between values and 1e300 does not fit an int. The others fall back to RampRandom with a warning.
void TestStyleBounds::unknownRampReadsAsDefault_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("logged");

    QTest::newRow("slope") << "65536" << int(KaUniqueSymbolContent::RampSlope) << false;
    QTest::newRow("random 2") << "1" << int(KaUniqueSymbolContent::RampRandom2) << false;
    QTest::newRow("negative") << "-5" << int(KaUniqueSymbolContent::RampRandom) << true;
    QTest::newRow("between values") << "2" << int(KaUniqueSymbolContent::RampRandom) << true;
    QTest::newRow("huge") << "1e300" << int(KaUniqueSymbolContent::RampRandom) << true;
    // The inner quotes end up in the JSON, so the code arrives as a string and is refused although
    // its digits match a valid ramp.
    QTest::newRow("text") << "\"65536\"" << int(KaUniqueSymbolContent::RampRandom) << true;
}

void TestStyleBounds::unknownRampReadsAsDefault()
{
    QFETCH(QString, code);
    QFETCH(int, expected);
    QFETCH(bool, logged);

    const QString text =
        QStringLiteral(
            R"({"render-type":"UniqueValueSymbol","color-ramp-id":%1,"filter-expr":"kind","unique-symbols":[{"unique-value":"a","unique-symbol":%2}]})")
            .arg(code, style(QStringLiteral("line"), QStringLiteral(R"({"type":"SimpleLine","line-width":1})")));
    if (logged)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("color-ramp-id")));
    KaUniqueSymbolContent content;
    // Starts from a ramp that no row expects. A reader that skipped an unknown code and left the
    // old value would then fail, where a fresh object might hide it.
    content.setColorRamp(KaUniqueSymbolContent::RampElevation1);
    // The qualified name picks the base class function for the complete style text. It has to
    // return true for unknown codes too: a bad ramp is replaced and does not reject the style.
    QVERIFY(content.KaSymbolContent::fromJson(text));
    QCOMPARE(int(content.colorRamp()), expected);
}

// The preview test uses QIcon and QPixmap, which need a GUI application object, so the guiless
// variant would not do here.
QTEST_MAIN(TestStyleBounds)
#include "tst_style_bounds.moc"
