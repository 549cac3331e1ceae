/*
 * Checks the JSON form of map styles in both directions: text becomes symbols with typed layers,
 * and symbols are written back as text. Most cases are table rows, where a _data slot fills the
 * columns and its partner fetches them by name and calls the functions of KaCoreModule. Two small
 * helpers wrap a list of layers in style text and parse text into an object. The last tests cover
 * the words and separated lists for label placement, where unknown list entries are dropped and a
 * word in the wrong case decodes to value 0.
 */
#include "KaCoreModule.h"
#include "KaFillSymbol.h"
#include "KaLineSymbol.h"
#include "KaMarkerSymbol.h"
#include "KaRasterMarkerSymbolLayer.h"
#include "KaSimpleFillSymbolLayer.h"
#include "KaSimpleLineSymbolLayer.h"
#include "KaSimpleMarkerSymbolLayer.h"
#include "KaSvgMarkerSymbolLayer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace
{
// Text that is not valid JSON, or whose top level is an array, gives an empty object here, because
// QJsonDocument::object() returns one for such documents. A mistyped literal therefore shows up as
// missing members, not as a parse error.
QJsonObject object(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// The paint text goes between the square brackets as it stands, so it may be empty, one layer
// object or several joined by commas. Both arguments go into one arg() call, which fills the two
// places in a single pass and leaves a %1 inside paint alone.
QString style(const QString& type, const QString& paint)
{
    return QStringLiteral(R"({"render-type":"single_symbol","symbol-type":"%1","paint":[%2]})").arg(type, paint);
}
}

// QTest runs the private slots in order of declaration and takes a slot ending in _data as the
// table for the slot of the same name, so the two names of a pair must change together.
class TestStyleCodec : public QObject
{
    Q_OBJECT

private slots:
    void symbolFromJson_data();
    void symbolFromJson();
    void layerMembersApplied();
    void symbolToJsonRoundTrip_data();
    void symbolToJsonRoundTrip();
    void isSingleSymbolJson_data();
    void isSingleSymbolJson();
    void placementWords_data();
    void placementWords();
    void positionAndFlagLists();
};

void TestStyleCodec::symbolFromJson_data()
{
    QTest::addColumn<QString>("text");
    // Rows use 0 for marker, 1 for line and 2 for fill; -1 means that no symbol may come back at
    // all.
    QTest::addColumn<int>("symbolType");
    QTest::addColumn<int>("layers");

    QTest::newRow("line") << style("line", R"({"type":"SimpleLine","line-width":2.7})") << 1 << 1;
    // An empty paint list gives no symbol, unlike the rows below where paint has entries but none
    // becomes a layer: those still give a symbol, with a layer count of 0.
    QTest::newRow("empty paint") << style("line", "") << -1 << 0;
    QTest::newRow("unknown symbol type") << style("blob", R"({"type":"SimpleLine"})") << -1 << 0;
    QTest::newRow("type as numeric text builds nothing") << style("marker", R"({"type":"1"})") << 0 << 0;
    QTest::newRow("type as number builds nothing") << style("marker", R"({"type":1})") << 0 << 0;
    // An unknown layer name is passed over and reading goes on, so the second entry still makes
    // one layer. An empty object ends the reading instead, which is why the same SimpleFill after
    // {} is not reached in the next row.
    QTest::newRow("unknown kind skipped") << style("fill", R"({"type":"Gradient"},{"type":"SimpleFill"})") << 2 << 1;
    QTest::newRow("stops at empty object") << style("fill", R"({},{"type":"SimpleFill"})") << 2 << 0;
    QTest::newRow("not json") << "{\"render-type\":" << -1 << 0;
    QTest::newRow("array") << "[]" << -1 << 0;
    QTest::newRow("case differs")
        << R"({"render-type":"Single_Symbol","symbol-type":"line","paint":[{"type":"SimpleLine"}]})" << -1 << 0;
}

void TestStyleCodec::symbolFromJson()
{
    QFETCH(QString, text);
    QFETCH(int, symbolType);
    QFETCH(int, layers);
    std::unique_ptr<KaSymbol> symbol(KaCoreModule::KaSymbolFromJson(text));
    // A symbolType of -1 makes the right side false, so rejected text must give a null pointer.
    // The return below ends those rows before the pointer is used.
    QCOMPARE(bool(symbol), symbolType >= 0);
    if (!symbol)
        return;
    QCOMPARE(int(symbol->symbolType()), symbolType);
    QCOMPARE(symbol->symbolLayerCount(), layers);
}

void TestStyleCodec::layerMembersApplied()
{
    std::unique_ptr<KaSymbol> fill(KaCoreModule::KaSymbolFromJson(
        style("fill", R"({"type":"SimpleFill","fill-offset-x":2,"fill-offset-y":5,"fill-color":"#ff00ff00"})")));
    // The cast gives null if the type word built another layer class, and QVERIFY then leaves the
    // function before the pointer is used.
    auto* fillLayer = dynamic_cast<KaSimpleFillSymbolLayer*>(fill->symbolLayer(0));
    QVERIFY(fillLayer);
    QCOMPARE(fillLayer->offset(), QPointF(2, 5));
    // Colours are written as #AARRGGBB, so #ff00ff00 is opaque green: alpha ff, red 00, green ff,
    // blue 00.
    QCOMPARE(fillLayer->color(), QColor(0, 255, 0));
    // Construction values stay where no member is given.
    QCOMPARE(fillLayer->strokeColor(), QColor(33, 150, 243));
    QCOMPARE(fillLayer->penJoinStyle(), Qt::MiterJoin);

    std::unique_ptr<KaSymbol> marker(KaCoreModule::KaSymbolFromJson(style(
        "marker",
        R"({"type":"SimpleMarker","simple-marker-shape":"nonsense","simple-marker-stroke-color":"#ff0000ff","simple-marker-fill-color":"#ff00ff00"})")));
    auto* markerLayer = dynamic_cast<KaSimpleMarkerSymbolLayer*>(marker->symbolLayer(0));
    QVERIFY(markerLayer);
    // An unknown shape word does not reject the layer: the shape is Circle and the other members
    // of the same object are still applied.
    QCOMPARE(markerLayer->shape(), KaSimpleMarkerSymbolLayerBase::Circle);
    QCOMPARE(markerLayer->strokeColor(), QColor(0, 0, 255));
    QCOMPARE(markerLayer->fillColor(), QColor(0, 255, 0));
    QCOMPARE(int(static_cast<KaMarkerSymbol*>(marker.get())->sizeUnit()), 3);

    std::unique_ptr<KaSymbol> raster(
        KaCoreModule::KaSymbolFromJson(style("marker", R"({"type":"RasterMarker","picture-marker-opacity":0.5})")));
    auto* rasterLayer = dynamic_cast<KaRasterMarkerSymbolLayer*>(raster->symbolLayer(0));
    QVERIFY(rasterLayer);
    QCOMPARE(rasterLayer->verticalAnchorPoint(), KaMapping::AnchorBottom);
    QCOMPARE(rasterLayer->horizontalAnchorPoint(), KaMapping::AnchorHCentre);
    QCOMPARE(rasterLayer->opacity(), 0.5);

    std::unique_ptr<KaSymbol> line(
        KaCoreModule::KaSymbolFromJson(style("line", R"({"type":"SimpleLine","line-width":2.7})")));
    // The width 2.7 comes back as 2.0, so the fraction is cut off; rounding would give 3.
    QCOMPARE(static_cast<KaLineSymbol*>(line.get())->width(), 2.0);
}

void TestStyleCodec::symbolToJsonRoundTrip_data()
{
    // The texts are compared character for character with compact output. Each row must therefore
    // have no spaces and keep its member names in alphabetical order, as QJsonObject does: paint,
    // render-type, symbol-type. Members that repeat a value, such as simple-marker-color beside
    // the fill colour, have to be present too.
    QTest::addColumn<QString>("text");
    QTest::newRow("marker")
        << R"({"paint":[{"simple-marker-angle":10,"simple-marker-color":"#ff00ff00","simple-marker-fill-color":"#ff00ff00","simple-marker-shape":"pin","simple-marker-size":9,"simple-marker-stroke-color":"#ff0000ff","simple-marker-stroke-width":2,"type":"SimpleMarker"}],"render-type":"single_symbol","symbol-type":"marker"})";
    QTest::newRow("svg")
        << R"({"paint":[{"svg-marker-angle":0,"svg-marker-color":"#ff112233","svg-marker-fill-color":"#ff112233","svg-marker-path":":/a.svg","svg-marker-size":24,"svg-marker-stroke-color":"#ff000000","svg-marker-stroke-width":1,"type":"SvgMarker"}],"render-type":"single_symbol","symbol-type":"marker"})";
    QTest::newRow("raster")
        << R"({"paint":[{"picture-marker-angle":0,"picture-marker-opacity":0.5,"picture-marker-path":"/a.png","picture-marker-size":16,"type":"RasterMarker"}],"render-type":"single_symbol","symbol-type":"marker"})";
    QTest::newRow("line")
        << R"({"paint":[{"line-color":"#ffff0000","line-width":3,"type":"SimpleLine"}],"render-type":"single_symbol","symbol-type":"line"})";
    QTest::newRow("fill")
        << R"({"paint":[{"fill-color":"#3fffffff","fill-offset-x":1,"fill-offset-y":2,"fill-stroke-color":"#ff000000","fill-stroke-width":1,"type":"SimpleFill"}],"render-type":"single_symbol","symbol-type":"fill"})";
    QTest::newRow("fill without layers") << R"({"paint":[],"render-type":"single_symbol","symbol-type":"fill"})";
}

void TestStyleCodec::symbolToJsonRoundTrip()
{
    QFETCH(QString, text);
    std::unique_ptr<KaSymbol> symbol;
    // An empty paint list cannot be read back into a symbol, as the symbolFromJson rows show, so
    // the row without layers builds its symbol directly and tests the writing side alone.
    if (object(text).value(QLatin1String("paint")).toArray().isEmpty())
        symbol.reset(new KaFillSymbol);
    else
        symbol.reset(KaCoreModule::KaSymbolFromJson(text));
    QVERIFY(symbol);
    QCOMPARE(
        QString::fromUtf8(QJsonDocument(KaCoreModule::KaSymbolToJson(symbol.get())).toJson(QJsonDocument::Compact)),
        text);
    QCOMPARE(KaCoreModule::KaSymbolToJson(nullptr), QJsonObject());
}

void TestStyleCodec::isSingleSymbolJson_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("result");
    // Only the form is checked, not whether a symbol could be built: symbol-type may be x and
    // paint may be empty, although KaSymbolFromJson gives null for an empty paint list.
    QTest::newRow("valid") << R"({"render-type":"single_symbol","symbol-type":"x","paint":[]})" << true;
    QTest::newRow("case") << R"({"render-type":"Single_symbol","symbol-type":"x","paint":[]})" << false;
    QTest::newRow("no symbol-type") << R"({"render-type":"single_symbol","paint":[]})" << false;
    QTest::newRow("paint object") << R"({"render-type":"single_symbol","symbol-type":"x","paint":{}})" << false;
    QTest::newRow("empty") << "{}" << false;
}

void TestStyleCodec::isSingleSymbolJson()
{
    QFETCH(QString, text);
    QFETCH(bool, result);
    QCOMPARE(KaCoreModule::isSingleSymbolJson(object(text)), result);
}

void TestStyleCodec::placementWords_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("word");
    // The index of a word is the enum value it is tested against, so the order must match
    // KaLabeling::Placement: Curved at index 3 stands for value 3. A new placement needs its word
    // here, a higher loop bound and a higher out-of-range number in placementWords().
    const char* words[] = {
        "AroundPoint",     "OverPoint",      "Line", "Curved", "Horizontal", "Free", "OrderedPositionsAroundPoint",
        "PerimeterCurved", "OutsidePolygons"};
    for (int i = 0; i < 9; ++i)
        QTest::newRow(words[i]) << i << words[i];
}

void TestStyleCodec::placementWords()
{
    QFETCH(int, value);
    QFETCH(QString, word);
    QCOMPARE(KaCoreModule::encodeKaLabelingPlacement(static_cast<KaLabeling::Placement>(value)), word);
    QCOMPARE(int(KaCoreModule::decodeKaLabelingPlacement(word)), value);
    // Decoding is case sensitive: "curved" gives 0, not 3.
    QCOMPARE(int(KaCoreModule::decodeKaLabelingPlacement(word.toLower())), 0);
    QCOMPARE(KaCoreModule::encodeKaLabelingPlacement(static_cast<KaLabeling::Placement>(9)), QString());
}

void TestStyleCodec::positionAndFlagLists()
{
    const QChar bar = QLatin1Char('|');
    // Order and repeats are kept and the unknown word is skipped, so four words give three
    // positions. The parentheses round the expected list stop the macro from splitting it at the
    // commas inside the braces.
    QCOMPARE(KaCoreModule::decodePredefinedPositionOrder(QStringLiteral("TopLeft|Nowhere|TopLeft|BottomRight"), bar),
             (QVector<KaLabeling::PredefinedPointPosition>{KaLabeling::TopLeft, KaLabeling::TopLeft,
                                                           KaLabeling::BottomRight}));
    // Value 12 has no word and is left out together with its separator.
    QCOMPARE(KaCoreModule::encodePredefinedPositionOrder(
                 {KaLabeling::MiddleRight, static_cast<KaLabeling::PredefinedPointPosition>(12), KaLabeling::TopMiddle},
                 bar),
             QStringLiteral("MiddleRight|TopMiddle"));
    QCOMPARE(KaCoreModule::encodePredefinedPositionOrder({}, bar), QString());
    QCOMPARE(KaCoreModule::decodePredefinedPositionOrder(QString(), bar).size(), 0);

    // A flag set does not remember how it was combined, so the encoder decides the word order:
    // OnLine before MapOrientation. The extra bit 16 adds no word.
    QCOMPARE(KaCoreModule::encodeKaLabelingLiePlacementFlags(
                 KaLabeling::MapOrientation | KaLabeling::OnLine | KaLabeling::LinePlacementFlags(16), bar),
             QStringLiteral("OnLine|MapOrientation"));
    QCOMPARE(KaCoreModule::decodeKaLabelingLinePlacementFlags(QStringLiteral("BelowLine|x|AboveLine"), bar),
             KaLabeling::BelowLine | KaLabeling::AboveLine);

    QCOMPARE(KaCoreModule::encodeQuadrantPosition(KaLabeling::QuadrantBelowRight),
             QStringLiteral("QuadrantBelowRight"));
    QCOMPARE(KaCoreModule::decodeQuadrantPosition(QStringLiteral("QuadrantAboveLeft")), KaLabeling::QuadrantAboveLeft);
    QCOMPARE(KaCoreModule::decodeQuadrantPosition(QStringLiteral("Over")), KaLabeling::QuadrantOver);
    QCOMPARE(KaCoreModule::encodeQuadrantPosition(static_cast<KaLabeling::QuadrantPosition>(-1)), QString());
}

// The class is declared in a source file, so the moc output has to be included after it; without
// that include the code behind Q_OBJECT would be missing at link time.
QTEST_MAIN(TestStyleCodec)
#include "tst_style_codec.moc"
