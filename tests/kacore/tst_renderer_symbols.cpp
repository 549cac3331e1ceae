/*
 * Checks how feature renderers pick a symbol for a feature, how they copy and recolour their
 * symbols, and what reaches the painter. Small helpers build a square marker of one colour and a
 * feature with a single "kind" field, and most tests combine these with a KaUniqueValueRenderer.
 * Value lookup is tested twice, once against fixed rows and once against a plain ordered search
 * written here as the reference. The drawing tests paint into a QImage between startRender and
 * stopRender, then read single pixels back.
 */
#include "KaFeature.h"
#include "KaFeatureDefn.h"
#include "KaFieldDefn.h"
#include "KaGeometry.h"
#include "KaGeometryFactory.h"
#include "KaGradientColorRamp.h"
#include "KaLimitedRandomColorRamp.h"
#include "KaFillSymbol.h"
#include "KaLineSymbol.h"
#include "KaMarkerSymbol.h"
#include "KaSimpleFillSymbolLayer.h"
#include "KaSimpleLineSymbolLayer.h"
#include "KaRandomColorRamp.h"
#include "KaRenderContext.h"
#include "KaSimpleMarkerSymbolLayer.h"
#include "KaSingleSymbolRenderer.h"
#include "KaUniqueValueRenderer.h"

#include <QDate>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <memory>

namespace
{
KaSymbol* marker(const QColor& color)
{
    // The stroke width of 0 goes with checks that expect the plain fill colour at the marker's
    // centre. The symbol is returned as a raw pointer that the tests never delete; they leave it
    // to the class or renderer that receives it.
    auto* layer = new KaSimpleMarkerSymbolLayer(KaSimpleMarkerSymbolLayerBase::Square, 10);
    layer->setColor(color);
    layer->setStrokeWidth(0);
    return new KaMarkerSymbol(KaSymbolLayerList() << layer);
}

KaFeature featureWith(const QVariant& kind, const QString& wkt = QStringLiteral("POINT (5 5)"))
{
    // Both the definition and the parsed geometry are local and gone on return, so the feature
    // relies on the KaFeature constructor and setGeometry not merely keeping pointers to them. The
    // default point (5, 5) is the place whose pixel the drawing test reads.
    KaFeatureDefn definition;
    definition.addFieldDefn(KaFieldDefn(QStringLiteral("kind"), KaFieldString));
    KaFeature feature(definition);
    feature.setField(QStringLiteral("kind"), kind);
    std::unique_ptr<KaGeometry> geometry(KaGeometryFactory::fromWKT(wkt));
    feature.setGeometry(geometry.get());
    return feature;
}
}

// Qt Test runs the private slots in the order they are declared here, wherever their bodies stand.
// classLookup_data is no test of its own but supplies the rows for classLookup.
class TestRendererSymbols : public QObject
{
    Q_OBJECT

private slots:
    void classLookup_data();
    void classLookup();
    void lookupKeepsTheOrderedRules();
    void cloneIsIndependent();
    void updateColorRampRecolours();
    void renderFeatureDrawsClassColour();
    void singleSymbolRenderer();
    void rampColours();
    void fillsLeaveThePainterAsFound();
};

void TestRendererSymbols::classLookup_data()
{
    // The index is what indexByValue must return, the colour what symbolForFeature must draw with.
    // They are separate columns because -1 does not settle the colour: an unknown text gives -1
    // and the blue default, an invalid value -1 and the black Null class.
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("index");
    QTest::addColumn<QColor>("colour");

    QTest::newRow("text class") << QVariant(QStringLiteral("road")) << 0 << QColor(Qt::red);
    // The class holds the double 5.0, so an int 5, a double 5.0 and the text "5" all have to lead
    // to index 1.
    QTest::newRow("number equals double class") << QVariant(5) << 1 << QColor(Qt::green);
    QTest::newRow("double equals number") << QVariant(5.0) << 1 << QColor(Qt::green);
    QTest::newRow("text differs in case") << QVariant(QStringLiteral("Road")) << -1 << QColor(Qt::blue);
    QTest::newRow("no class: default") << QVariant(QStringLiteral("river")) << -1 << QColor(Qt::blue);
    QTest::newRow("numeric text matches the number") << QVariant(QStringLiteral("5")) << 1 << QColor(Qt::green);
    // The invalid value names the default symbol; a feature without a value
    // still draws with the "Null" class.
    QTest::newRow("invalid: the default") << QVariant() << -1 << QColor(Qt::black);
    // This variant is valid, since it has the type String, but null; unlike the invalid one above
    // it has to find the Null class by index too.
    QTest::newRow("null text: the Null class") << QVariant(QVariant::String) << 2 << QColor(Qt::black);
    QTest::newRow("empty text: its own class") << QVariant(QString(QLatin1String(""))) << 3 << QColor(Qt::yellow);
}

void TestRendererSymbols::classLookup()
{
    QFETCH(QVariant, value);
    QFETCH(int, index);
    QFETCH(QColor, colour);

    // The position in this list is the expected index. The Null class is built from an invalid
    // QVariant, yet one row wants -1 for an invalid value while the loop below wants 2 for this
    // class's own value(); both hold only if value() gives back something other than an invalid
    // variant.
    KaUniqueValueRenderer renderer(QStringLiteral("kind"),
                                   {KaUniqueValue(QStringLiteral("road"), marker(Qt::red)),
                                    KaUniqueValue(5.0, marker(Qt::green)),
                                    KaUniqueValue(QVariant(), marker(Qt::black), QStringLiteral("Null")),
                                    KaUniqueValue(QString(QLatin1String("")), marker(Qt::yellow))},
                                   nullptr, marker(Qt::blue));
    QCOMPARE(renderer.indexByValue(value), index);
    // Each class is found again by its own value, the Null class included.
    for (int i = 0; i < renderer.uniqueValues().size(); ++i)
        QCOMPARE(renderer.indexByValue(renderer.uniqueValues().at(i).value()), i);
    KaRenderContext context;
    // No startRender has run on this renderer, so the symbol must be found without any preparation
    // for a render.
    KaSymbol* symbol = renderer.symbolForFeature(featureWith(value), context);
    QVERIFY(symbol);
    QCOMPARE(symbol->color(), colour);
    // Only the classification field is reported, whichever value is being looked up.
    QCOMPARE(renderer.usedFieldNames(context), QSet<QString>{QStringLiteral("kind")});
}

namespace
{
bool isNumberValue(const QVariant& value)
{
    // Bool is left out on purpose of the rule below: true then compares by its text, so it equals
    // "true" but not the number 1, because "true" does not parse as a number.
    switch (int(value.type())) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// The comparison rule of a class with a value, walked over the classes in
// order: the oracle the hashed lookup must agree with.
bool isSameClass(const QVariant& a, const QVariant& b)
{
    // Invalid and null variants count as the same here, and this test comes first so that a null
    // never reaches the number or text rules.
    const bool aNull = !a.isValid() || a.isNull();
    const bool bNull = !b.isValid() || b.isNull();
    if (aNull || bNull)
        return aNull && bNull;
    // Numbers compare as doubles, so 0.0 equals -0.0, and the integer 9007199254740993 takes part
    // as 9007199254740992. NaN equals nothing, itself included, so a class with a NaN number is
    // never found.
    if (isNumberValue(a) && isNumberValue(b))
        return a.toDouble() == b.toDouble();
    // Exactly one side is a number, so the other must parse as one: "1.0" matches 1, "a" does not.
    // Two texts skip this and compare literally, so "1" and "1.0" differ although both match the
    // number 1. The relation is not transitive, which is why the order of the classes decides the
    // result.
    if (isNumberValue(a) != isNumberValue(b)) {
        bool okA = false, okB = false;
        const double da = a.toString().toDouble(&okA);
        const double db = b.toString().toDouble(&okB);
        return okA && okB && da == db;
    }
    return a.toString() == b.toString();
}
}

void TestRendererSymbols::lookupKeepsTheOrderedRules()
{
    // The values are chosen to collide under one rule and differ under another: several spellings
    // of 1, a date and its ISO text, both zeros, and an integer of 2^53 + 1 that a double cannot
    // hold exactly.
    const QList<QVariant> values = {QVariant(1),
                                    QVariant(QStringLiteral("1")),
                                    QVariant(1.0),
                                    QVariant(QStringLiteral("1.0")),
                                    QVariant(QStringLiteral(" 1")),
                                    QVariant(qint64(9007199254740993LL)),
                                    QVariant(2.5),
                                    QVariant(QStringLiteral("2.5")),
                                    QVariant(QStringLiteral("a")),
                                    QVariant(QStringLiteral("A")),
                                    QVariant(QString(QLatin1String(""))),
                                    QVariant(QVariant::String),
                                    QVariant(true),
                                    QVariant(QStringLiteral("true")),
                                    QVariant(QDate(2020, 1, 2)),
                                    QVariant(QStringLiteral("2020-01-02")),
                                    QVariant(0.0),
                                    QVariant(-0.0),
                                    QVariant(std::nan("")),
                                    QVariant(QStringLiteral("nan"))};
    // Classes over every rotation of the values, so each rule meets each order.
    for (int start = 0; start < values.size(); start += 3) {
        // Each list takes every second of the 20 values, so ten classes; the starts 0, 3 up to 18
        // alternate between even and odd positions. From start 0 the list begins 1, 1.0, " 1", and
        // a lookup of 1.0 must give 0, the first match, not 1.
        QList<KaUniqueValue> classes;
        for (int i = 0; i < values.size(); i += 2)
            classes << KaUniqueValue(values.at((start + i) % values.size()), marker(Qt::red));
        KaUniqueValueRenderer renderer(QStringLiteral("kind"), classes);
        // Added after construction, so the lookup must also take in classes that were not in the
        // first list. The plain list is kept in step for the reference search; it needs no symbol,
        // as only values are compared.
        renderer.addValue(KaUniqueValue(QStringLiteral("late"), marker(Qt::red)));
        classes << KaUniqueValue(QStringLiteral("late"), nullptr);
        // Deleting a class moves the later ones up.
        for (int round = 0; round < 2; ++round) {
            for (const QVariant& value : values + QList<QVariant>{QVariant(QStringLiteral("late")), QVariant(7)}) {
                // The search stops at the first match, and -1 remains when there is none, as for
                // the probe 7, which equals no class.
                int expected = -1;
                for (int i = 0; i < classes.size() && expected < 0; ++i) {
                    if (isSameClass(classes.at(i).value(), value))
                        expected = i;
                }
                QVERIFY2(renderer.indexByValue(value) == expected,
                         qPrintable(QStringLiteral("%1 from %2").arg(value.toString()).arg(start)));
            }
            // The second round checks the indexes after this deletion: "late" is found at 10 in
            // the first round and at 9 in the second.
            QVERIFY(renderer.deleteValue(0));
            classes.removeAt(0);
        }
    }
}

void TestRendererSymbols::cloneIsIndependent()
{
    KaUniqueValueRenderer renderer(QStringLiteral("kind"), {KaUniqueValue(1, marker(Qt::red), QStringLiteral("one"))},
                                   new KaGradientColorRamp, marker(Qt::blue));
    std::unique_ptr<KaFeatureRenderer> copy(renderer.clone());
    auto* uniqueCopy = dynamic_cast<KaUniqueValueRenderer*>(copy.get());
    QVERIFY(uniqueCopy);
    // Different pointers show that the class symbol, the default symbol and the ramp were each
    // duplicated; the recolouring below then confirms that a change through the copy does not
    // reach the original.
    QVERIFY(uniqueCopy->uniqueSymbolRef(0) != renderer.uniqueSymbolRef(0));
    QVERIFY(uniqueCopy->defaultSymbolRef() != renderer.defaultSymbolRef());
    QVERIFY(uniqueCopy->sourceColorRamp() != renderer.sourceColorRamp());
    uniqueCopy->uniqueSymbolRef(0)->setColor(Qt::yellow);
    uniqueCopy->defaultSymbolRef()->setColor(Qt::yellow);
    QCOMPARE(renderer.uniqueSymbolRef(0)->color(), QColor(Qt::red));
    QCOMPARE(renderer.defaultSymbolRef()->color(), QColor(Qt::blue));
    QCOMPARE(uniqueCopy->uniqueValues().first().label(), QStringLiteral("one"));
}

void TestRendererSymbols::updateColorRampRecolours()
{
    KaUniqueValueRenderer renderer(QStringLiteral("kind"),
                                   {KaUniqueValue(1, marker(Qt::white)), KaUniqueValue(2, marker(Qt::white)),
                                    KaUniqueValue(3, marker(Qt::white))});
    // Three classes take the ramp at 0, 0.5 and 1, so the grey levels from 0 to 200 come out as 0,
    // 100 and 200. The renderer was built without a ramp and must hold one afterwards.
    renderer.updateColorRamp(new KaGradientColorRamp(QColor(0, 0, 0), QColor(200, 200, 200)));
    QCOMPARE(renderer.uniqueSymbolRef(0)->color(), QColor(0, 0, 0));
    QCOMPARE(renderer.uniqueSymbolRef(1)->color(), QColor(100, 100, 100));
    QCOMPARE(renderer.uniqueSymbolRef(2)->color(), QColor(200, 200, 200));
    QVERIFY(renderer.sourceColorRamp());
}

void TestRendererSymbols::renderFeatureDrawsClassColour()
{
    // Class "b" has a symbol but its last argument switches it off, and the renderer gets no
    // default symbol, so neither "b" nor an unknown value may draw.
    KaUniqueValueRenderer renderer(QStringLiteral("kind"),
                                   {KaUniqueValue(QStringLiteral("a"), marker(Qt::red)),
                                    KaUniqueValue(QStringLiteral("b"), marker(Qt::green), {}, false)});
    QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    KaRenderContext context;
    context.setPainter(&painter);
    // One map unit per pixel around the centre (10, 10) of a 20 by 20 image, with map y pointing
    // up: the point (5, 5) lands in column 5 and row 10 + (10 - 5) = 15.
    context.setMapToPixel(KaMapToPixel(1.0, KaPointXY(10, 10), 20, 20));
    renderer.startRender(context, featureWith(QStringLiteral("a")).featureDefn());
    QVERIFY(renderer.renderFeature(featureWith(QStringLiteral("a")), context));
    // A class switched off, an unknown value without default symbol, a
    // feature without geometry: nothing drawn.
    QVERIFY(!renderer.renderFeature(featureWith(QStringLiteral("b")), context));
    QVERIFY(!renderer.renderFeature(featureWith(QStringLiteral("c")), context));
    KaFeature empty = featureWith(QStringLiteral("a"));
    empty.setGeometry(nullptr);
    QVERIFY(!renderer.renderFeature(empty, context));
    // Features of other definitions met in turn: the field is found by its
    // name in each, wherever it stands; one without it has no value.
    KaFeatureDefn shifted;
    // "kind" stands at index 1 here, at 0 in the features from featureWith, and is absent from the
    // definition below.
    shifted.addFieldDefn(KaFieldDefn(QStringLiteral("id"), KaFieldInteger));
    shifted.addFieldDefn(KaFieldDefn(QStringLiteral("kind"), KaFieldString));
    KaFeature other(shifted, 7);
    other.setField(0, 1);
    other.setField(1, QStringLiteral("a"));
    KaFeatureDefn without;
    without.addFieldDefn(KaFieldDefn(QStringLiteral("id"), KaFieldInteger));
    KaFeature bare(without, 8);
    bare.setField(0, 0);
    // The second round returns to definitions already met, so a field index remembered from the
    // feature before would read the wrong field. The bare feature gets no symbol because there is
    // neither a Null class nor a default.
    for (int round = 0; round < 2; ++round) {
        QVERIFY(renderer.symbolForFeature(other, context));
        QCOMPARE(renderer.symbolForFeature(other, context)->color(), QColor(Qt::red));
        QVERIFY(!renderer.symbolForFeature(bare, context));
        QCOMPARE(renderer.symbolForFeature(featureWith(QStringLiteral("a")), context)->color(), QColor(Qt::red));
    }
    renderer.stopRender(context);
    // Painting ends before the image is read back.
    painter.end();
    QCOMPARE(QColor(image.pixel(5, 15)), QColor(Qt::red));
}

void TestRendererSymbols::singleSymbolRenderer()
{
    KaSingleSymbolRenderer renderer(marker(Qt::red));
    std::unique_ptr<KaFeatureRenderer> copy(renderer.clone());
    auto* single = dynamic_cast<KaSingleSymbolRenderer*>(copy.get());
    QVERIFY(single && single->symbol() != renderer.symbol());
    // Replacing the symbol of the clone must leave the original red, so the two may not share one.
    single->setSymbol(marker(Qt::green));
    QCOMPARE(renderer.symbol()->color(), QColor(Qt::red));
    KaRenderContext context;
    QCOMPARE(renderer.symbols(context).size(), 1);

    // A polygon gets a single symbol renderer by default, while the null geometry type yields a
    // null pointer, which callers have to expect.
    std::unique_ptr<KaFeatureRenderer> fallback(KaFeatureRenderer::defaultRenderer(KaWkbTypes::PolygonGeometry));
    QVERIFY(dynamic_cast<KaSingleSymbolRenderer*>(fallback.get()));
    QVERIFY(!KaFeatureRenderer::defaultRenderer(KaWkbTypes::NullGeometry));
}

void TestRendererSymbols::rampColours()
{
    KaGradientColorRamp gradient(QColor(0, 0, 0), QColor(255, 255, 255), false,
                                 {KaGradientStop(0.5, QColor(255, 0, 0))});
    QCOMPARE(gradient.color(0.0), QColor(0, 0, 0));
    QCOMPARE(gradient.color(0.5), QColor(255, 0, 0));
    QCOMPARE(gradient.color(1.0), QColor(255, 255, 255));
    // 0.25 lies halfway between black at 0 and the red stop at 0.5, so red is 127.5, rounded to
    // 128.
    QCOMPARE(gradient.color(0.25).red(), 128);

    KaLimitedRandomColorRamp limited(10, 0, 359, 38, 76, 252, 255);
    QCOMPARE(limited.count(), 10);
    for (int i = 0; i < 10; ++i) {
        // Dividing by 9 spreads the ten positions from 0 to 1 with both ends included. Brightness
        // needs only a lower check, as 255 is the highest value a QColor can have.
        const QColor color = limited.color(i / 9.0);
        QVERIFY(color.hsvSaturation() >= 38 && color.hsvSaturation() <= 76);
        QVERIFY(color.value() >= 252);
    }

    KaRandomColorRamp random;
    // The colours are random but must stay fixed for a given position, and a clone has to repeat
    // them instead of drawing new ones.
    QCOMPARE(random.color(0.3), random.color(0.3));
    std::unique_ptr<KaColorRamp> copy(random.clone());
    QCOMPARE(copy->color(0.3), random.color(0.3));
}

// The slot defined further down still runs, since Qt Test finds slots through the moc data
// included at the end.
QTEST_MAIN(TestRendererSymbols)
// Polygons of one render keep their pen and brush on the painter from one
// to the next; the end of the render puts the painter back as it was, and
// a line drawn between two polygons is drawn with its own pen, unfilled.
void TestRendererSymbols::fillsLeaveThePainterAsFound()
{
    QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    // A pen and brush unlike those of both symbols, so that anything left over from the render
    // shows in the comparison at the end.
    const QPen callerPen(Qt::magenta, 3);
    const QBrush callerBrush(Qt::cyan, Qt::Dense4Pattern);
    painter.setPen(callerPen);
    painter.setBrush(callerBrush);
    KaRenderContext context;
    context.setPainter(&painter);
    // Map x equals the column and map y becomes row 20 - y, so the first square covers rows 11 to
    // 19 and the closed line rows 12 to 18.
    context.setMapToPixel(KaMapToPixel(1.0, KaPointXY(20, 10), 40, 20));
    KaFillSymbol fill(KaSymbolLayerList() << new KaSimpleFillSymbolLayer(Qt::red, Qt::SolidPattern, Qt::black, 1));
    KaLineSymbol line(KaSymbolLayerList() << new KaSimpleLineSymbolLayer(Qt::blue, 1));
    KaFeature feature;
    // Both symbols are started before anything is drawn, so their renders overlap on one painter
    // and each has to cope with the pen and brush the other has set.
    fill.startRender(context);
    line.startRender(context);
    for (const char* wkt : {"POLYGON((1 1,9 1,9 9,1 9,1 1))", "POLYGON((11 11,19 11,19 19,11 19,11 11))"}) {
        feature.setGeometryDirectly(KaGeometryFactory::fromWKT(QString::fromLatin1(wkt)));
        QVERIFY(fill.renderFeature(feature, context));
        // Checked right after drawing, while the fill's brush should still be on the painter. In
        // the second pass this also shows that the fill sets its brush again after the line has
        // used the painter.
        QCOMPARE(painter.brush().color(), QColor(Qt::red));
        // A closed line around an empty square stays unfilled.
        feature.setGeometryDirectly(KaGeometryFactory::fromWKT(QStringLiteral("LINESTRING(25 2,35 2,35 8,25 8,25 2)")));
        QVERIFY(line.renderFeature(feature, context));
    }
    line.stopRender(context);
    fill.stopRender(context);
    // Compared after both symbols have stopped but before painter.end(), while the painter still
    // has its state.
    QCOMPARE(painter.pen(), callerPen);
    QCOMPARE(painter.brush(), callerBrush);
    painter.end();
    // Painter rows run down from the top: y 5 is 5 above the centre row.
    QCOMPARE(image.pixelColor(5, 15), QColor(Qt::red));
    // Column 30, row 15 lies inside the closed line, so it would turn red if the line were drawn
    // with the polygon's brush still set.
    QCOMPARE(image.pixelColor(30, 15), QColor(Qt::white));
}

#include "tst_renderer_symbols.moc"
