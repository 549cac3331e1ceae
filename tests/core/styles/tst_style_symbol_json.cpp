/*
 * Checks how symbol styles are read from JSON, written back, and converted to and from KaSymbol
 * objects. A KaSingleSymbolContent reads the outer object with its ids and symbol type, then makes
 * one layer content for each known kind in the paint array. toKaSymbol() and fromKaSymbol() hand
 * the work on to the layers and carry the symbol id in the layers' user data. Many tests compare
 * compact JSON text, so key order and number format in the literals matter.
 */
#include "KaFillSymbol.h"
#include "KaFillSymbolLayerContent.h"
#include "KaLineSymbol.h"
#include "KaLineSymbolLayerContent.h"
#include "KaMarkerSymbol.h"
#include "KaMarkerSymbolLayerContent.h"
#include "KaRasterMarkerSymbolLayer.h"
#include "KaRasterSymbolLayerContent.h"
#include "KaColorEffect.h"
#include "KaEffectStack.h"
#include "KaSimpleFillSymbolLayer.h"
#include "KaSimpleLineSymbolLayer.h"
#include "KaSimpleMarkerSymbolLayer.h"
#include "KaSingleSymbolContent.h"
#include "KaSvgMarkerSymbolLayer.h"
#include "KaSvgSymbolLayerContent.h"
#include "KaUniqueSymbolContent.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace
{
// Text that does not parse gives an empty object and no error, so a typing mistake in a literal
// shows up as a missing type.
QJsonObject object(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// QJsonObject keeps its keys sorted, so the text has a fixed order and can be compared as a
// string. Expected literals must list their keys alphabetically and without spaces.
QString compact(const QJsonObject& json)
{
    return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
}

// Serves both as input and as expected output, so it must stay in the exact form that compact()
// writes.
const char* const kLineStyle =
    R"({"paint":[{"line-color":"#ff2196f3","line-width":2,"type":"SimpleLine"}],"render-type":"single_symbol","symbol-id":4,"symbol-type":"line","symbol-type-id":9})";
}

// Qt Test runs the private slots in the order of their declaration and feeds each one from the
// _data() slot of the same name, if there is one. The tests share no state.
class TestStyleSymbolJson : public QObject
{
    Q_OBJECT

private slots:
    void readSingleSymbol_data();
    void readSingleSymbol();
    void indentedAndCompactBothRead();
    void layerContentJson_data();
    void layerContentJson();
    void layerContentRefusesOtherType();
    void fillOffsetNeedsBothMembers();
    void colourText_data();
    void colourText();
    void layerToKaCoreAndBack_data();
    void layerToKaCoreAndBack();
    void svgAnchorAndTint();
    void rasterOffsetAndTint();
    void toKaSymbolUpdatesInPlaceOrRebuilds();
    void fromKaSymbolTakesLastSymbolId();
    void copyIsIndependent();
    void isSingleSymbolContent_data();
    void isSingleSymbolContent();
};

void TestStyleSymbolJson::readSingleSymbol_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("layers");
    // An empty string here means that the output is not compared, while "{}" is a real
    // expectation: a content without layers writes an empty object.
    QTest::addColumn<QString>("written");

    QTest::newRow("line style") << kLineStyle << true << 1 << kLineStyle;
    QTest::newRow("empty text") << "" << false << 0 << "{}";
    QTest::newRow("not json") << "{\"render-type\": " << false << 0 << "{}";
    QTest::newRow("array") << "[1,2]" << false << 0 << "{}";
    QTest::newRow("empty object") << "{}" << false << 0 << "{}";
    // The render type decides first, so a style of another kind is refused whatever its paint
    // holds.
    QTest::newRow("unique-value style") << R"({"render-type":"UniqueValueSymbol","symbol-type":"line","paint":[]})"
                                        << false << 0 << "{}";
    QTest::newRow("paint not an array") << R"({"render-type":"single_symbol","symbol-type":"line","paint":{}})" << false
                                        << 0 << "{}";
    QTest::newRow("empty paint keeps ids")
        << R"({"render-type":"single_symbol","symbol-type":"fill","symbol-id":3,"paint":[]})" << false << 0 << "{}";
    // A value that is not an object ends the loop, so the third element is not reached and one
    // layer remains of three elements.
    QTest::newRow("reading stops at a number")
        << R"({"render-type":"single_symbol","symbol-type":"fill","paint":[{"type":"SimpleFill"},5,{"type":"SimpleFill"}]})"
        << true << 1 << "";
    // An object with an unknown type is passed over and reading goes on, unlike the number in the
    // row above.
    QTest::newRow("unknown kind is skipped")
        << R"({"render-type":"single_symbol","symbol-type":"fill","paint":[{"type":"Gradient"},{"type":"SimpleFill"}]})"
        << true << 1 << "";
    // The paint array is not empty, so reading succeeds, although no kind matches and the content
    // ends up without layers.
    QTest::newRow("kind name is case-sensitive")
        << R"({"render-type":"single_symbol","symbol-type":"fill","paint":[{"type":"simplefill"}]})" << true << 0 << "";
    // QJsonValue::toInt() gives its default for a number that is not whole, so 3.5 becomes 0 and
    // is not rounded. The written text also shows the values of the members left out: zero sizes
    // and opaque black colours.
    QTest::newRow("fractional id reads as 0")
        << R"({"render-type":"single_symbol","symbol-type":"marker","symbol-id":3.5,"paint":[{"type":"SimpleMarker","simple-marker-shape":"star"}]})"
        << true << 1
        << R"({"paint":[{"simple-marker-angle":0,"simple-marker-color":"#ff000000","simple-marker-fill-color":"#ff000000","simple-marker-shape":"star","simple-marker-size":0,"simple-marker-stroke-color":"#ff000000","simple-marker-stroke-width":0,"type":"SimpleMarker"}],"render-type":"single_symbol","symbol-id":0,"symbol-type":"marker","symbol-type-id":0})";
}

void TestStyleSymbolJson::readSingleSymbol()
{
    QFETCH(QString, text);
    QFETCH(bool, result);
    QFETCH(int, layers);
    QFETCH(QString, written);

    KaSingleSymbolContent content;
    QCOMPARE(content.fromJson(text), result);
    QCOMPARE(content.symbolLayers().size(), layers);
    // Validity follows the number of layers, not the result of fromJson(): the case-sensitive row
    // reads with true and is still invalid.
    QCOMPARE(content.IsValid(), layers > 0);
    if (!written.isEmpty())
        QCOMPARE(compact(content.toJson()), written);
}

void TestStyleSymbolJson::indentedAndCompactBothRead()
{
    const QByteArray indented = QJsonDocument(object(kLineStyle)).toJson(QJsonDocument::Indented);
    // Makes sure the input really spans several lines, as otherwise both contents would read the
    // same text.
    QVERIFY(indented.contains('\n'));
    KaSingleSymbolContent fromIndented{QString::fromUtf8(indented)};
    // The braces are needed: with round ones this line would declare a function that takes a
    // QString parameter named kLineStyle.
    KaSingleSymbolContent fromCompact{QString(kLineStyle)};
    QCOMPARE(fromIndented.toJson(), fromCompact.toJson());
    QCOMPARE(fromIndented.symbolId(), 4);
    QCOMPARE(fromIndented.symbolTypeId(), 9);
    QCOMPARE(int(fromIndented.symbolType()), 1);

    // An empty paint array is refused but the ids and type are taken.
    KaSingleSymbolContent content(KaMapping::Marker);
    QVERIFY(!content.fromJson(
        QStringLiteral(R"({"render-type":"single_symbol","symbol-type":"fill","symbol-id":3,"paint":[]})")));
    // A false result does not mean that nothing changed: the content began as a marker without an
    // id and now has both values from the refused text.
    QCOMPARE(content.symbolId(), 3);
    QCOMPARE(int(content.symbolType()), 2);
    // A type name that names no symbol type keeps the type.
    QVERIFY(content.fromJson(
        QStringLiteral(R"({"render-type":"single_symbol","symbol-type":"blob","paint":[{"type":"SimpleFill"}]})")));
    QCOMPARE(int(content.symbolType()), 2);
}

void TestStyleSymbolJson::layerContentJson_data()
{
    QTest::addColumn<QString>("text");

    // Each row must be in the form that compact() writes, with sorted keys and full eight-digit
    // lower-case colours, because the test compares the output with the input.
    QTest::newRow("simple marker")
        << R"({"simple-marker-angle":45,"simple-marker-color":"#80ff0000","simple-marker-fill-color":"#ff00ff00","simple-marker-shape":"triangle","simple-marker-size":12.5,"simple-marker-stroke-color":"#ff0000ff","simple-marker-stroke-width":1.5,"type":"SimpleMarker"})";
    QTest::newRow("svg marker")
        << R"({"svg-marker-anchor-x":16,"svg-marker-anchor-y":4,"svg-marker-angle":0,"svg-marker-color":"#00000000","svg-marker-fill-color":"#ffffffff","svg-marker-path":":/pin.svg","svg-marker-size":32,"svg-marker-stroke-color":"#ff123456","svg-marker-stroke-width":0.5,"type":"SvgMarker"})";
    QTest::newRow("raster marker")
        << R"({"picture-marker-angle":90,"picture-marker-color":"#ffabcdef","picture-marker-opacity":0.5,"picture-marker-path":"/tmp/a.png","picture-marker-size":24,"type":"RasterMarker"})";
    // The fraction is kept in the JSON, although the conversion to a core layer cuts it off.
    QTest::newRow("simple line") << R"({"line-color":"#7f010203","line-width":1.9,"type":"SimpleLine"})";
    QTest::newRow("simple fill")
        << R"({"fill-color":"#3fffffff","fill-offset-x":3,"fill-offset-y":-4,"fill-stroke-color":"#ff000000","fill-stroke-width":1,"type":"SimpleFill"})";
}

void TestStyleSymbolJson::layerContentJson()
{
    QFETCH(QString, text);
    // Through a whole symbol content, so every kind is found by its name.
    const QString style =
        QStringLiteral(R"({"render-type":"single_symbol","symbol-type":"marker","paint":[%1]})").arg(text);
    // The outer style says marker for the line and fill rows as well. They are still read, because
    // the layer kind is chosen by the layer's own type name and not checked against the symbol
    // type.
    KaSingleSymbolContent content(style);
    QCOMPARE(content.symbolLayers().size(), 1);
    QCOMPARE(compact(content.symbolLayer(0)->toJson()), text);
    // The clone comes back as a base pointer owned by the caller, and its JSON must match the
    // original's.
    std::unique_ptr<KaSymbolLayerContent> copy(content.symbolLayer(0)->clone());
    QCOMPARE(copy->toJson(), content.symbolLayer(0)->toJson());
}

void TestStyleSymbolJson::layerContentRefusesOtherType()
{
    KaFillSymbolLayerContent fill;
    fill.setStrokeWidth(2);
    // The type is checked before the other members: another kind, a different case and a missing
    // type are all refused, and the stroke width stays at 2 even where the text offers 3.
    QVERIFY(!fill.fromJson(object(R"({"type":"SimpleLine","line-width":3})")));
    QVERIFY(!fill.fromJson(object(R"({"type":"simpleFill","fill-stroke-width":3})")));
    QVERIFY(!fill.fromJson(QJsonObject()));
    QCOMPARE(fill.strokeWidth(), 2.0);
    // A colour given as a number reads as invalid; a missing member keeps its field.
    QVERIFY(fill.fromJson(object(R"({"type":"SimpleFill","fill-color":5})")));
    QVERIFY(!fill.color().isValid());
    QCOMPARE(fill.strokeWidth(), 2.0);
}

void TestStyleSymbolJson::fillOffsetNeedsBothMembers()
{
    KaFillSymbolLayerContent fill;
    // A start value other than zero shows whether the offset was kept or overwritten.
    fill.setOffset(QPointF(1, 1));
    QVERIFY(fill.fromJson(object(R"({"type":"SimpleFill","fill-offset-x":3})")));
    // One coordinate alone is ignored completely, so there is no mixed result such as (3, 1).
    QCOMPARE(fill.offset(), QPointF(1, 1));
    QVERIFY(fill.fromJson(object(R"({"type":"SimpleFill","fill-offset-x":3,"fill-offset-y":4})")));
    QCOMPARE(fill.offset(), QPointF(3, 4));
}

void TestStyleSymbolJson::colourText_data()
{
    QTest::addColumn<QString>("written");
    QTest::addColumn<QColor>("read");

    // With eight digits the first pair is the alpha, so 80 reads as 128 and ff as the red.
    QTest::newRow("eight digits") << "#80ff0000" << QColor(255, 0, 0, 128);
    QTest::newRow("six digits") << "#00ff00" << QColor(0, 255, 0);
    // In the short form each digit stands for a pair, so 00f reads as 0000ff.
    QTest::newRow("three digits") << "#00f" << QColor(0, 0, 255);
    QTest::newRow("svg name") << "white" << QColor(Qt::white);
    QTest::newRow("garbage") << "#zz" << QColor();
}

void TestStyleSymbolJson::colourText()
{
    QFETCH(QString, written);
    QFETCH(QColor, read);
    KaLineSymbolLayerContent line;
    QVERIFY(line.fromJson(object(QStringLiteral(R"({"type":"SimpleLine","line-color":"%1"})").arg(written))));
    QCOMPARE(line.color(), read);
    const QString text = line.toJson().value(QLatin1String("line-color")).toString();
    // Whatever form was read, the colour is written as a hash sign and eight digits, nine
    // characters in all.
    QCOMPARE(text.size(), 9);
    QCOMPARE(text, text.toLower());
    // An invalid colour comes back as opaque black.
    QCOMPARE(QColor(text), read.isValid() ? read : QColor(Qt::black));
}

void TestStyleSymbolJson::layerToKaCoreAndBack_data()
{
    QTest::addColumn<QString>("style");

    QTest::newRow("marker")
        << R"({"render-type":"single_symbol","symbol-type":"marker","symbol-id":5,"paint":[{"type":"SimpleMarker","simple-marker-shape":"hexagon","simple-marker-size":10,"simple-marker-angle":30,"simple-marker-color":"#ff00ff00","simple-marker-fill-color":"#ff00ff00","simple-marker-stroke-color":"#ff0000ff","simple-marker-stroke-width":2}]})";
    QTest::newRow("svg")
        << R"({"render-type":"single_symbol","symbol-type":"marker","paint":[{"type":"SvgMarker","svg-marker-path":":/p.svg","svg-marker-size":32,"svg-marker-color":"#ff00ff00","svg-marker-fill-color":"#ff00ff00","svg-marker-anchor-x":16,"svg-marker-anchor-y":3}]})";
    QTest::newRow("raster")
        << R"({"render-type":"single_symbol","symbol-type":"marker","paint":[{"type":"RasterMarker","picture-marker-path":"/x.png","picture-marker-size":32,"picture-marker-opacity":0.25,"picture-marker-color":"#ffff0000"}]})";
    // The width must be a whole number for this round trip, because toKaSymbolLayer() cuts the
    // fraction: 1.9 would come back as 1.
    QTest::newRow("line")
        << R"({"render-type":"single_symbol","symbol-type":"line","paint":[{"type":"SimpleLine","line-width":3,"line-color":"#ff102030"}]})";
    // The second layer gives nothing but its type, so default values have to survive the trip as
    // well, and the two layers must keep their order.
    QTest::newRow("fill")
        << R"({"render-type":"single_symbol","symbol-type":"fill","symbol-type-id":0,"paint":[{"type":"SimpleFill","fill-color":"#3fffffff","fill-stroke-color":"#ff000000","fill-stroke-width":1,"fill-offset-x":2,"fill-offset-y":5},{"type":"SimpleFill"}]})";
}

void TestStyleSymbolJson::layerToKaCoreAndBack()
{
    QFETCH(QString, style);
    KaSingleSymbolContent content(style);
    QVERIFY(content.IsValid());
    std::unique_ptr<KaSymbol> symbol(content.toKaSymbol());
    QVERIFY(symbol);
    QCOMPARE(symbol->symbolLayerCount(), content.symbolLayers().size());
    for (int i = 0; i < symbol->symbolLayerCount(); ++i) {
        // The core symbol has no id of its own here; a copy sits in the user data of each layer,
        // which is where fromKaSymbol() finds it again.
        QCOMPARE(symbol->symbolLayer(i)->userData(QStringLiteral("SymbolId")).toInt(), content.symbolId());
        QCOMPARE(int(symbol->symbolLayer(i)->layerType()), int(content.symbolLayer(i)->layerType()));
    }
    // Comparing the whole JSON includes both ids. The symbol id returns through the user data, but
    // the type id is not carried by the symbol, so the round trip holds just for styles where it
    // is 0, as in these rows.
    const KaSingleSymbolContent back(static_cast<const KaSymbol*>(symbol.get()));
    QCOMPARE(back.toJson(), content.toJson());
}

void TestStyleSymbolJson::svgAnchorAndTint()
{
    KaSvgSymbolLayerContent svg;
    svg.setSize(32);
    svg.settAnchor(QPointF(16, 16));
    // Changing a known size scales the anchor with it: from 32 to 16 halves (16, 16) to (8, 8).
    svg.setSize(16);
    QCOMPARE(svg.anchor(), QPointF(8, 8));
    KaSvgSymbolLayerContent unsized;
    unsized.settAnchor(QPointF(4, 4));
    // The size was not set before, so there is no ratio to scale by and the anchor stays.
    unsized.setSize(10);
    QCOMPARE(unsized.anchor(), QPointF(4, 4));

    svg.setSize(32);
    svg.settAnchor(QPointF(16, 16));
    svg.setColor(QColor(255, 0, 0, 0));
    KaSvgMarkerSymbolLayer layer;
    QVERIFY(svg.toKaSymbolLayer(&layer));
    // The offset is the negated anchor. Horizontally the layer hangs from its left edge, so -16
    // moves a drawing 32 wide half its width to the left and centres it on the point.
    QCOMPARE(layer.offset(), QPointF(-16, -16));
    QCOMPARE(layer.horizontalAnchorPoint(), KaMapping::AnchorLeft);
    QCOMPARE(layer.verticalAnchorPoint(), KaMapping::AnchorBottom);
    QCOMPARE(int(layer.sizeUnit()), 3);
    // A fully transparent colour switches the tint off.
    auto* stack = dynamic_cast<KaEffectStack*>(layer.paintEffect());
    // The tint is the one effect inside a stack. The pointer is tested first, so a layer with
    // another effect type fails here without being dereferenced.
    QVERIFY(stack && stack->count() == 1);
    auto* effect = dynamic_cast<KaColorEffect*>(stack->at(0));
    QVERIFY(effect);
    QVERIFY(!stack->enabled() && !effect->enabled() && !effect->colorizeOn());

    KaSvgSymbolLayerContent back;
    // The anchor is recovered by negating the layer's offset again.
    QVERIFY(back.fromKaSymbolLayer(&layer));
    QCOMPARE(back.anchor(), QPointF(16, 16));
    // Reading the size from JSON never moves the anchor.
    QVERIFY(back.fromJson(object(R"({"type":"SvgMarker","svg-marker-size":64})")));
    // Calling setSize(64) instead would have doubled the anchor to (32, 32). In JSON the anchor
    // has members of its own, so the size is stored without scaling.
    QCOMPARE(back.anchor(), QPointF(16, 16));
    KaSimpleLineSymbolLayer line;
    // A layer of another class is refused in both directions.
    QVERIFY(!back.fromKaSymbolLayer(&line));
    QVERIFY(!back.toKaSymbolLayer(&line));
}

void TestStyleSymbolJson::rasterOffsetAndTint()
{
    KaRasterSymbolLayerContent raster;
    raster.setSize(32);
    raster.setColor(QColor(0, 0, 255));
    KaRasterMarkerSymbolLayer layer;
    QVERIFY(raster.toKaSymbolLayer(&layer));
    // The picture is raised by half its size, 32 / 2 = 16, with no sideways shift.
    QCOMPARE(layer.offset(), QPointF(0, -16));
    auto* stack = dynamic_cast<KaEffectStack*>(layer.paintEffect());
    // An opaque colour leaves the tint switched on, the opposite of the transparent colour in
    // svgAnchorAndTint().
    QVERIFY(stack && stack->enabled());
    // The colour read back is the tint's, even when the layer's own differs.
    layer.setColor(Qt::green);
    KaRasterSymbolLayerContent back;
    QVERIFY(back.fromKaSymbolLayer(&layer));
    QCOMPARE(back.color(), QColor(0, 0, 255));

    KaLineSymbolLayerContent line;
    line.setWidth(1.9);
    KaSimpleLineSymbolLayer lineLayer;
    QVERIFY(line.toKaSymbolLayer(&lineLayer));
    // The width is cut to a whole number and not rounded, since 1.9 would round to 2.
    QCOMPARE(lineLayer.width(), 1.0);
}

void TestStyleSymbolJson::toKaSymbolUpdatesInPlaceOrRebuilds()
{
    KaSingleSymbolContent content(KaMapping::Fill);
    auto* fill = new KaFillSymbolLayerContent;
    fill->setColor(QColor(1, 2, 3));
    content.appendSymbolLayer(fill);

    KaFillSymbol same(KaSymbolLayerList() << new KaSimpleFillSymbolLayer);
    KaSymbolLayer* kept = same.symbolLayer(0);
    QVERIFY(content.toKaSymbol(&same));
    // With the same number and kind of layers the existing layer object is updated, so pointers to
    // it held elsewhere stay usable.
    QCOMPARE(same.symbolLayer(0), kept);
    QCOMPARE(same.symbolLayer(0)->color(), QColor(1, 2, 3));

    KaFillSymbol two(KaSymbolLayerList() << new KaSimpleFillSymbolLayer << new KaSimpleFillSymbolLayer);
    QVERIFY(content.toKaSymbol(&two));
    // Two layers against one cannot be matched, so the symbol's layers are replaced. A pointer to
    // a layer taken before such a call must not be used afterwards.
    QCOMPARE(two.symbolLayerCount(), 1);
    QCOMPARE(two.symbolLayer(0)->color(), QColor(1, 2, 3));

    KaMarkerSymbol marker(KaSymbolLayerList() << new KaSimpleMarkerSymbolLayer);
    // A symbol of another type is refused and keeps its layer; it is not turned into a fill.
    QVERIFY(!content.toKaSymbol(&marker));
    QCOMPARE(marker.symbolLayerCount(), 1);
    QVERIFY(!content.toKaSymbol(nullptr));
}

void TestStyleSymbolJson::fromKaSymbolTakesLastSymbolId()
{
    auto* first = new KaSimpleLineSymbolLayer;
    first->setUserData(QStringLiteral("SymbolId"), 2);
    auto* second = new KaSimpleLineSymbolLayer;
    second->setUserData(QStringLiteral("SymbolId"), 7);
    KaLineSymbol symbol(KaSymbolLayerList() << first << second);
    KaSingleSymbolContent content;
    content.setSymbolTypeId(11);
    QVERIFY(content.fromKaSymbol(&symbol));
    // Each layer carries an id and the last one wins, so 7 replaces 2.
    QCOMPARE(content.symbolId(), 7);
    // The type id is not stored in the symbol, so the value set beforehand remains.
    QCOMPARE(content.symbolTypeId(), 11);
    QCOMPARE(int(content.symbolType()), 1);
    QCOMPARE(content.symbolLayers().size(), 2);
    QVERIFY(!content.fromKaSymbol(nullptr));
}

void TestStyleSymbolJson::copyIsIndependent()
{
    KaSingleSymbolContent content{QString(kLineStyle)};
    std::unique_ptr<KaSymbolContent> copy(content.clone());
    // clone() returns the base type, and the cast also proves that the copy kept its real class.
    auto* single = dynamic_cast<KaSingleSymbolContent*>(copy.get());
    QVERIFY(single);
    // Different layer addresses show a deep copy. With shared layers, setting the width to 9 would
    // also change the original's 2.
    QVERIFY(single->symbolLayer(0) != content.symbolLayer(0));
    // The static cast is valid because kLineStyle holds a single layer of the SimpleLine kind.
    static_cast<KaLineSymbolLayerContent*>(single->symbolLayer(0))->setWidth(9);
    QCOMPARE(static_cast<KaLineSymbolLayerContent*>(content.symbolLayer(0))->width(), 2.0);
    KaSingleSymbolContent assigned;
    assigned = content;
    QCOMPARE(assigned.toJson(), content.toJson());
    // One layer is present, so index 0 is the last valid one and 1 is refused.
    QVERIFY(!assigned.deleteSymbolLayer(1));
    QVERIFY(assigned.deleteSymbolLayer(0));
    QVERIFY(!assigned.IsValid());
    // Removing the last layer makes the content invalid, and it then writes an empty object
    // without its ids.
    QCOMPARE(assigned.toJson(), QJsonObject());
    // A null layer is refused, so the list of layers has no null entries from this route.
    QVERIFY(!assigned.appendSymbolLayer(nullptr));
}

void TestStyleSymbolJson::isSingleSymbolContent_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("single");
    QTest::addColumn<bool>("unique");

    QTest::newRow("single") << kLineStyle << true << false;
    QTest::newRow("empty object") << "{}" << false << false;
    // The render type alone is not enough: the paint member must be an array as well.
    QTest::newRow("paint object") << R"({"render-type":"single_symbol","symbol-type":"line","paint":{}})" << false
                                  << false;
    // An empty list of symbols and a ramp id of 0 are accepted, since the check looks at the form
    // of the style and not at whether it can draw something.
    QTest::newRow("unique")
        << R"({"render-type":"UniqueValueSymbol","filter-expr":"f","color-ramp-id":0,"unique-symbols":[]})" << false
        << true;
    // Differs from the row above just by the missing filter expression, which is enough to fail
    // the check.
    QTest::newRow("unique without filter")
        << R"({"render-type":"UniqueValueSymbol","color-ramp-id":0,"unique-symbols":[]})" << false << false;
    // Text that does not parse is neither kind, and both checks answer false.
    QTest::newRow("broken") << R"({"render-type":)" << false << false;
}

void TestStyleSymbolJson::isSingleSymbolContent()
{
    QFETCH(QString, text);
    QFETCH(bool, single);
    QFETCH(bool, unique);
    // Both checks see the same text, so a style accepted as one kind is also shown to be refused
    // as the other.
    QCOMPARE(KaSingleSymbolContent::isSingleSymbolContent(text), single);
    QCOMPARE(KaUniqueSymbolContent::isUniqueSymbolContent(text), unique);
}

// Generates main(), which runs the slots. The moc output has to be included after the class, as
// the class is declared in this source file.
QTEST_MAIN(TestStyleSymbolJson)
#include "tst_style_symbol_json.moc"
