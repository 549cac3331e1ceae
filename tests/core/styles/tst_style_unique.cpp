/*
 * Checks how a unique-value style keeps its classes, labels, field and colours while it passes
 * between KaUniqueSymbolContent, JSON, and the KaUniqueValue list or KaUniqueValueRenderer that
 * draws features. The conversion tests build a content or a renderer, send it through one or more
 * forms, and compare what comes out by JSON, labels, line widths or symbol colours. The remaining
 * tests cover the colour ramp presets and updateColor, which gives an existing renderer new
 * colours. Each test builds its own objects, so none depends on another having run first.
 */
#include "KaColorRamp.h"
#include "KaColorEffect.h"
#include "KaEffectStack.h"
#include "KaFillSymbol.h"
#include "KaFillSymbolLayerContent.h"
#include "KaLineSymbolLayerContent.h"
#include "KaFeature.h"
#include "KaMarkerSymbol.h"
#include "KaRasterMarkerSymbolLayer.h"
#include "KaRenderContext.h"
#include "KaSimpleMarkerSymbolLayer.h"
#include "KaSimpleFillSymbolLayer.h"
#include "KaSvgMarkerSymbolLayer.h"
#include "KaUniqueSymbolContent.h"
#include "KaUniqueValueRenderer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTest>

namespace
{
// The only placeholder is the width, so the width is what tells one test symbol from another.
const QString kLine = QStringLiteral(
    R"({"render-type":"single_symbol","symbol-type":"line","paint":[{"type":"SimpleLine","line-width":%1,"line-color":"#ff000000"}]})");

// The result is a whole JSON object as text. It can be given to a KaSingleSymbolContent directly
// or set unquoted into a larger style template as a nested object.
QString lineStyle(int width)
{
    return kLine.arg(width);
}

// The cast is unchecked: layer 0 must be a line layer, as it is in a style made by lineStyle.
// Callers compare with 5.0 rather than 5 because QCOMPARE wants both sides of one type.
double widthOf(const QSharedPointer<KaSingleSymbolContent>& content)
{
    return static_cast<const KaLineSymbolLayerContent*>(content->symbolLayer(0))->width();
}
}

class TestStyleUnique : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots in the order declared and pairs a test with its rows by the
    // _data suffix, so the two must be renamed together.
    void readUnique_data();
    void readUnique();
    void emptyClassesWriteNothing();
    void classValuesRoundTrip();
    void cloneHasOwnClassSymbols();
    void rendererRoundTrip();
    void storedStyleDrawsAsBefore();
    void fromUniqueValueListReplacesEqualValue();
    void repeatedValuesKeepTheirFirstClass();
    void rampPresets_data();
    void rampPresets();
    void updateColorRetintsPictures_data();
    void updateColorRetintsPictures();
    void updateColorRefusesUnknownRamp();
};

void TestStyleUnique::readUnique_data()
{
    // The last three columns describe the content after the read. It starts with field "old" and
    // two classes, so 2 with "old" means that nothing was taken from the text.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("classes");
    QTest::addColumn<QString>("field");

    const QString one = QStringLiteral(R"({"unique-value":"a","unique-symbol":%1})").arg(lineStyle(1));
    // The two classes held before are replaced, not added to: the count is 1, not 3.
    QTest::newRow("one class")
        << QStringLiteral(
               R"({"render-type":"UniqueValueSymbol","color-ramp-id":65536,"filter-expr":"kind","unique-symbols":[%1]})")
               .arg(one)
        << true << 1 << "kind";
    // The string and the object without a symbol are passed over one by one. They do not fail the
    // read, since the good third element still counts.
    QTest::newRow("skips bad elements")
        << QStringLiteral(
               R"({"render-type":"UniqueValueSymbol","color-ramp-id":0,"filter-expr":"kind","unique-symbols":["x",{"unique-value":1},%1]})")
               .arg(one)
        << true << 1 << "kind";
    // JSON has a single number type, so both values arrive as the same double and the map holds
    // one key.
    QTest::newRow("5 and 5.0 are one class")
        << QStringLiteral(
               R"({"render-type":"UniqueValueSymbol","color-ramp-id":0,"filter-expr":"n","unique-symbols":[{"unique-value":5,"unique-symbol":%1},{"unique-value":5.0,"unique-symbol":%2}]})")
               .arg(lineStyle(1), lineStyle(2))
        << true << 1 << "n";
    QTest::newRow("without filter-expr refused")
        << R"({"render-type":"UniqueValueSymbol","color-ramp-id":0,"unique-symbols":[]})" << false << 2 << "old";
    QTest::newRow("other render type refused")
        << R"({"render-type":"single_symbol","filter-expr":"x","color-ramp-id":0,"unique-symbols":[]})" << false << 2
        << "old";
    // A false result does not always mean an untouched content: here the field becomes "new" while
    // the two old classes stay.
    QTest::newRow("empty classes take field, keep classes")
        << R"({"render-type":"UniqueValueSymbol","color-ramp-id":131072,"filter-expr":"new","unique-symbols":[]})"
        << false << 2 << "new";
    // The text stops after the first key, so it does not parse as JSON at all.
    QTest::newRow("malformed text") << "{\"render-type\"" << false << 2 << "old";
}

void TestStyleUnique::readUnique()
{
    QFETCH(QString, text);
    QFETCH(bool, result);
    QFETCH(int, classes);
    QFETCH(QString, field);

    // The content is filled first, so that a refused read, which must leave the old field and
    // classes, can be told from one that clears them.
    KaUniqueSymbolContent content;
    content.setFilerFiledName(QStringLiteral("old"));
    KaUniqueSymbolContent::UniqueSymbolMap old;
    old.insert(QStringLiteral("p"), QSharedPointer<KaSingleSymbolContent>(new KaSingleSymbolContent(lineStyle(1))));
    old.insert(QStringLiteral("q"), QSharedPointer<KaSingleSymbolContent>(new KaSingleSymbolContent(lineStyle(1))));
    content.setUniqueSymbol(old);

    // The qualified name picks the base class's fromJson that takes text. A plain fromJson on this
    // type is called with a QJsonObject further down.
    QCOMPARE(content.KaSymbolContent::fromJson(text), result);
    QCOMPARE(content.uniqueSymbol().size(), classes);
    QCOMPARE(content.filerFiledName(), field);
}

// A field and a default symbol are not enough to make a style. Without a class the JSON is an
// empty object and the content is not valid.
void TestStyleUnique::emptyClassesWriteNothing()
{
    KaUniqueSymbolContent content;
    content.setFilerFiledName(QStringLiteral("f"));
    content.setDefaultSymbolContent(new KaSingleSymbolContent(lineStyle(1)));
    QCOMPARE(content.toJson(), QJsonObject());
    QVERIFY(!content.IsValid());
}

void TestStyleUnique::classValuesRoundTrip()
{
    KaUniqueSymbolContent content;
    content.setFilerFiledName(QStringLiteral("kind"));
    content.setColorRamp(KaUniqueSymbolContent::RampPrecipitation);
    content.setDefaultSymbolContent(new KaSingleSymbolContent(lineStyle(3)));
    KaUniqueSymbolContent::UniqueSymbolMap classes;
    // One key for each of three JSON types: text, number and null. The invalid QVariant is the one
    // that must come out as null.
    for (const QVariant& value : {QVariant(QStringLiteral("x5")), QVariant(5), QVariant()})
        classes.insert(value, QSharedPointer<KaSingleSymbolContent>(new KaSingleSymbolContent(lineStyle(1))));
    content.setUniqueSymbol(classes);

    const QJsonObject json = content.toJson();
    const QJsonArray written = json.value(QLatin1String("unique-symbols")).toArray();
    QCOMPARE(written.size(), 3);
    // Written in ascending value order, each value in its JSON type.
    QStringList types;
    // QJsonObject::value gives Undefined, not Null, for a key that is absent. The check for Null
    // below therefore fails if the null class is written without its "unique-value".
    for (const QJsonValue& entry : written)
        types << QString::number(entry.toObject().value(QLatin1String("unique-value")).type());
    QVERIFY(types.contains(QString::number(QJsonValue::Null)));
    QVERIFY(types.contains(QString::number(QJsonValue::Double)));

    // Both indented and compact text read back.
    for (auto format : {QJsonDocument::Indented, QJsonDocument::Compact}) {
        // Reading into a fresh content and writing it again must give an equal object, which
        // covers the field, the default symbol and the classes in one comparison.
        KaUniqueSymbolContent back;
        QVERIFY(back.KaSymbolContent::fromJson(QString::fromUtf8(QJsonDocument(json).toJson(format))));
        QCOMPARE(back.toJson(), json);
        QCOMPARE(back.colorRamp(), KaUniqueSymbolContent::RampPrecipitation);
        const auto map = back.uniqueSymbol();
        QVERIFY(map.contains(QStringLiteral("x5")));
        // The map sorts null first, then the number 5, then the text "x5", so the first and last
        // keys show that both kept their types.
        QCOMPARE(int(map.lastKey().type()), int(QVariant::String));
        QCOMPARE(int(map.firstKey().type()), int(QVariant::Invalid));
        QVERIFY(back.defaultSymbolContent());
    }
    KaUniqueSymbolContent back;
    QVERIFY(back.fromJson(json));
    // The key went in as the int 5 but comes back as a double, as JSON does not keep integers
    // apart. Code that looks at key types after a read must expect this.
    bool hasDouble = false;
    for (const QVariant& key : back.uniqueSymbol().keys())
        hasDouble = hasDouble || key.type() == QVariant::Double;
    QVERIFY(hasDouble);
}

void TestStyleUnique::cloneHasOwnClassSymbols()
{
    KaUniqueSymbolContent content;
    KaUniqueSymbolContent::UniqueSymbolMap classes;
    classes.insert(1, QSharedPointer<KaSingleSymbolContent>(new KaSingleSymbolContent(lineStyle(1))));
    content.setUniqueSymbol(classes);
    content.setDefaultSymbolContent(new KaSingleSymbolContent(lineStyle(1)));

    // clone returns a new object that the caller owns, hence the unique_ptr. The dynamic_cast then
    // shows that the copy has the derived type and not just the base part.
    std::unique_ptr<KaSymbolContent> clone(content.clone());
    auto* copy = dynamic_cast<KaUniqueSymbolContent*>(clone.get());
    QVERIFY(copy);
    // This compares the shared pointers, not the symbols' contents. Copying the map alone would
    // copy the pointers, and both contents would then edit the same symbols.
    QVERIFY(copy->uniqueSymbol().first() != content.uniqueSymbol().first());
    QVERIFY(copy->defaultSymbolContent() != content.defaultSymbolContent());
    // The copy gets width 7 and another ramp. The original must still read width 1 and RampRandom,
    // the ramp a content has when none was set.
    static_cast<KaLineSymbolLayerContent*>(copy->uniqueSymbol().first()->symbolLayer(0))->setWidth(7);
    static_cast<KaLineSymbolLayerContent*>(copy->defaultSymbolContent()->symbolLayer(0))->setWidth(7);
    copy->setColorRamp(KaUniqueSymbolContent::RampSlope);
    QCOMPARE(widthOf(content.uniqueSymbol().first()), 1.0);
    QCOMPARE(static_cast<const KaLineSymbolLayerContent*>(content.defaultSymbolContent()->symbolLayer(0))->width(),
             1.0);
    QCOMPARE(content.colorRamp(), KaUniqueSymbolContent::RampRandom);

    // Assignment must duplicate the class symbols just as clone does, while the JSON of both stays
    // equal.
    KaUniqueSymbolContent assigned;
    assigned = content;
    QVERIFY(assigned.uniqueSymbol().first() != content.uniqueSymbol().first());
    QCOMPARE(assigned.toJson(), content.toJson());
}

void TestStyleUnique::rendererRoundTrip()
{
    KaUniqueSymbolContent content;
    QVERIFY(content.KaSymbolContent::fromJson(
        QStringLiteral(
            R"({"render-type":"UniqueValueSymbol","color-ramp-id":0,"filter-expr":"kind","default-symbols":%1,"unique-symbols":[{"unique-value":"a","unique-symbol":%2},{"unique-value":"b","unique-symbol":%3}]})")
            .arg(lineStyle(4), lineStyle(1), lineStyle(2))));
    const QList<KaUniqueValue> values = content.toUniqueValueList();
    QCOMPARE(values.size(), 2);
    // The JSON above gives no label and no render state. A class read without them is labelled
    // with its value's text and is switched on.
    QCOMPARE(values.at(1).label(), QStringLiteral("b"));
    QVERIFY(values.at(1).renderState());
    KaUniqueValueRenderer renderer(content.filerFiledName(), values,
                                   KaUniqueSymbolContent::createColorRamp(content.colorRamp()),
                                   content.defaultSymbol());
    // This content starts empty, so the field, ramp, default symbol and classes in its JSON can
    // only come from the renderer.
    KaUniqueSymbolContent back;
    QVERIFY(back.fromUniqueValueRenderer(&renderer));
    QCOMPARE(back.toJson(), content.toJson());
    // A null renderer is refused with false instead of being read.
    QVERIFY(!back.fromUniqueValueRenderer(nullptr));
}

// A renderer stored and read back draws every value with the same symbol:
// classes in their first-met order, labels kept, equal-comparing values of
// different types (1, "1", 1.0) resolved as before.
void TestStyleUnique::storedStyleDrawsAsBefore()
{
    // Each symbol gets its own red value from 1 to 9, so the colour a feature is drawn with names
    // the class that was chosen.
    auto marker = [](const QColor& colour) {
        auto* layer = new KaSimpleMarkerSymbolLayer;
        layer->setColor(colour);
        return new KaMarkerSymbol(KaSymbolLayerList() << layer);
    };
    // The order matters: 1, "1" and 1.0 compare equal as variants, so which class draws such a
    // value depends on which is met first. The last class, "a", has its render state off.
    const QList<KaUniqueValue> classes = {
        KaUniqueValue(QStringLiteral("b"), marker(QColor(1, 0, 0)), QStringLiteral("bee")),
        KaUniqueValue(1, marker(QColor(2, 0, 0)), QStringLiteral("one")),
        KaUniqueValue(QStringLiteral("1"), marker(QColor(3, 0, 0)), QStringLiteral("one as text")),
        KaUniqueValue(1.0, marker(QColor(4, 0, 0)), QStringLiteral("one as real")),
        KaUniqueValue(QStringLiteral("1.0"), marker(QColor(5, 0, 0))),
        KaUniqueValue(QVariant(), marker(QColor(6, 0, 0)), QStringLiteral("Null")),
        KaUniqueValue(QString(QLatin1String("")), marker(QColor(7, 0, 0)), QStringLiteral("empty")),
        KaUniqueValue(QStringLiteral("a"), marker(QColor(8, 0, 0)), QStringLiteral("ay"), false),
    };
    // Red 9 marks the default symbol, which no class uses.
    KaUniqueValueRenderer before(QStringLiteral("kind"), classes, nullptr, marker(QColor(9, 0, 0)));
    KaUniqueSymbolContent stored;
    QVERIFY(stored.fromUniqueValueRenderer(&before));
    KaUniqueSymbolContent reopened;
    // The style goes through real text, not just a QJsonObject, so whatever the text form loses
    // would show in the renderer built from it.
    QVERIFY(reopened.KaSymbolContent::fromJson(QString::fromUtf8(QJsonDocument(stored.toJson()).toJson())));
    KaUniqueValueRenderer after(reopened.filerFiledName(), reopened.toUniqueValueList(), nullptr,
                                reopened.defaultSymbol());

    // The labels are compared as lists, so their order is checked together with their text.
    QStringList labelsBefore, labelsAfter;
    for (const KaUniqueValue& v : before.uniqueValues())
        labelsBefore << v.label();
    for (const KaUniqueValue& v : after.uniqueValues())
        labelsAfter << v.label();
    // 1 and 1.0 are one number once stored; the second could never be drawn.
    labelsBefore.removeAll(QStringLiteral("one as real"));
    QCOMPARE(labelsAfter, labelsBefore);

    KaFeatureDefn definition;
    definition.addFieldDefn(KaFieldDefn(QStringLiteral("kind"), KaFieldString));
    KaRenderContext context;
    // The values of all classes, then "zzz" and 2, which match no class and so test the default
    // symbol.
    const QList<QVariant> probes = {1,
                                    QStringLiteral("1"),
                                    1.0,
                                    QStringLiteral("1.0"),
                                    QVariant(),
                                    QString(QLatin1String("")),
                                    QStringLiteral("a"),
                                    QStringLiteral("b"),
                                    QStringLiteral("zzz"),
                                    2};
    for (const QVariant& probe : probes) {
        KaFeature feature(definition);
        feature.setField(0, probe);
        KaSymbol* was = before.symbolForFeature(feature, context);
        KaSymbol* is = after.symbolForFeature(feature, context);
        // Whether there is a symbol is compared first, because a class that is switched off may
        // give none and the colours could not be read then.
        QCOMPARE(bool(is), bool(was));
        if (was)
            QCOMPARE(is->color(), was->color());
        // Only found or not found is compared, as the positions differ: with the second number
        // class gone, the text "1.0" moves from index 4 to 3.
        QCOMPARE(after.indexByValue(probe) >= 0, before.indexByValue(probe) >= 0);
    }
    // The default stays reachable apart from the Null class.
    QCOMPARE(after.indexByValue(QVariant()), -1);
    QCOMPARE(after.defaultSymbolRef()->color(), QColor(9, 0, 0));
}

void TestStyleUnique::fromUniqueValueListReplacesEqualValue()
{
    KaUniqueSymbolContent content;
    KaUniqueSymbolContent::UniqueSymbolMap classes;
    classes.insert(QStringLiteral("a"), QSharedPointer<KaSingleSymbolContent>(new KaSingleSymbolContent(lineStyle(1))));
    classes.insert(QStringLiteral("b"), QSharedPointer<KaSingleSymbolContent>(new KaSingleSymbolContent(lineStyle(1))));
    content.setUniqueSymbol(classes);
    KaSingleSymbolContent wide(lineStyle(5));
    // The list is merged into the classes already held: "a" takes the new width 5, while "b",
    // which is not in the list, keeps width 1. To hold the list alone, start from an empty
    // content.
    QVERIFY(content.fromUniqueValueList({KaUniqueValue(QStringLiteral("a"), wide.toKaSymbol())}, QStringLiteral("f")));
    QCOMPARE(content.uniqueSymbol().size(), 2);
    QCOMPARE(widthOf(content.uniqueSymbol().value(QStringLiteral("a"))), 5.0);
    QCOMPARE(widthOf(content.uniqueSymbol().value(QStringLiteral("b"))), 1.0);
    QCOMPARE(content.filerFiledName(), QStringLiteral("f"));
}

// Values stored alike keep the first class, in list and in JSON; values
// that only compare equal (1 and "1") stay apart; reals compare fuzzily.
void TestStyleUnique::repeatedValuesKeepTheirFirstClass()
{
    // A value's index becomes its label. Index 6 repeats 0, the null string at 7 repeats the null
    // at 4, 8 repeats 1, and 9 is so close to 1.0 that it repeats 3. The empty text at 5 is a
    // class of its own.
    const QList<QVariant> values{QStringLiteral("a"),
                                 1,
                                 QStringLiteral("1"),
                                 1.0,
                                 QVariant(),
                                 QStringLiteral(""),
                                 QStringLiteral("a"),
                                 QVariant(QString()),
                                 1,
                                 1.0 + 1e-15,
                                 QStringLiteral("b")};
    QList<KaUniqueValue> list;
    // The content is a temporary that is gone at the end of the statement, so the symbol from
    // toKaSymbol has to stand on its own.
    for (int i = 0; i < values.size(); ++i)
        list << KaUniqueValue(values.at(i), KaSingleSymbolContent(lineStyle(i + 1)).toKaSymbol(), QString::number(i));
    KaUniqueSymbolContent content;
    QVERIFY(content.fromUniqueValueList(list, QStringLiteral("f")));
    QStringList labels;
    for (const KaUniqueValue& value : content.toUniqueValueList())
        labels << value.label();
    const QStringList firsts{"0", "1", "2", "3", "4", "5", "10"};
    QCOMPARE(labels, firsts);
    // A second list replaces held classes in place and appends new ones.
    QVERIFY(content.fromUniqueValueList(
        {KaUniqueValue(QVariant(QString()), KaSingleSymbolContent(lineStyle(9)).toKaSymbol(), "n"),
         KaUniqueValue(QStringLiteral("c"), KaSingleSymbolContent(lineStyle(9)).toKaSymbol(), "c")},
        QStringLiteral("f")));
    // "n" carries a null string and so takes the place of label 4, the null class, without moving
    // it. Label 5, the empty text, stays, and "c" goes to the end.
    labels.clear();
    for (const KaUniqueValue& value : content.toUniqueValueList())
        labels << value.label();
    QCOMPARE(labels, (QStringList{"0", "1", "2", "3", "n", "5", "10", "c"}));

    // Read from JSON holding the repeats, the first of each is kept.
    QJsonArray entries;
    // The symbols are all alike here, since the labels alone show which entry was kept.
    for (int i = 0; i < values.size(); ++i)
        entries.append(QJsonObject{{"unique-value", QJsonValue::fromVariant(values.at(i))},
                                   {"unique-label", QString::number(i)},
                                   {"unique-symbol", QJsonDocument::fromJson(lineStyle(1).toUtf8()).object()}});
    KaUniqueSymbolContent read;
    QVERIFY(read.fromJson(QJsonObject{{"render-type", QStringLiteral("UniqueValueSymbol")},
                                      {"filter-expr", QStringLiteral("f")},
                                      {"color-ramp-id", 0},
                                      {"unique-symbols", entries}}));
    labels.clear();
    for (const KaUniqueValue& value : read.toUniqueValueList())
        labels << value.label();
    // In JSON 1 and 1.0 are one number.
    QCOMPARE(labels, (QStringList{"0", "1", "2", "4", "5", "10"}));
}

void TestStyleUnique::rampPresets_data()
{
    // An empty name marks a type without a preset, and an invalid colour means that the start of
    // the ramp is not checked.
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("random");
    QTest::addColumn<QColor>("first");

    QTest::newRow("random") << 0 << "Random" << true << QColor();
    QTest::newRow("random 2") << 1 << "Random#2" << true << QColor();
    QTest::newRow("slope") << 0x10000 << "Slope" << false << QColor(20, 114, 24);
    QTest::newRow("precipitation") << 0x20000 << "Precipitation" << false << QColor(194, 82, 60);
    QTest::newRow("elevation") << 0x30000 << "Elevation#1" << false << QColor(175, 240, 233);
    // This and the next row are numbers without a preset. They must give an empty name and no ramp
    // rather than fall back to some default ramp.
    QTest::newRow("unknown") << 2 << "" << false << QColor();
    QTest::newRow("negative") << -1 << "" << false << QColor();
}

void TestStyleUnique::rampPresets()
{
    QFETCH(int, type);
    QFETCH(QString, name);
    QFETCH(bool, random);
    QFETCH(QColor, first);
    // The rows hold plain ints so that they can also carry numbers for which there is no preset.
    const auto ramp = static_cast<KaUniqueSymbolContent::KaColorRampType>(type);
    QCOMPARE(KaUniqueSymbolContent::colorRampName(ramp), name);
    QCOMPARE(KaUniqueSymbolContent::isRandomRamp(ramp), random);
    // createColorRamp returns a new ramp owned by the caller, or null for an unknown type.
    std::unique_ptr<KaColorRamp> created(KaUniqueSymbolContent::createColorRamp(ramp));
    QCOMPARE(bool(created), !name.isEmpty());
    // For the unknown types the null result was the last thing to check, and the lines below would
    // dereference it.
    if (!created)
        return;
    // The ramp carries its preset's name and number in its info, which is how
    // updateColorRetintsPictures finds out which preset a renderer was given.
    QCOMPARE(created->info().value(QStringLiteral("name")).toString(), name);
    QCOMPARE(created->info().value(QStringLiteral("ColorRampType")).toInt(), type);
    if (first.isValid())
        QCOMPARE(created->color(0.0), first);
    QVERIFY(created->color(0.5).isValid());
}

void TestStyleUnique::updateColorRetintsPictures_data()
{
    // The kinds of the default symbol's marker and of the classes'.
    QTest::addColumn<QString>("defaultKind");
    QTest::addColumn<QString>("classKind");
    QTest::newRow("SVG") << "svg"
                         << "svg";
    QTest::newRow("picture") << "picture"
                             << "picture";
    // The mixed case: a default symbol without a picture must not keep the class pictures from
    // being tinted.
    QTest::newRow("picture classes, simple default") << "simple"
                                                     << "picture";
}

void TestStyleUnique::updateColorRetintsPictures()
{
    QFETCH(QString, defaultKind);
    QFETCH(QString, classKind);
    // Any kind other than "svg" and "picture" gives a simple marker.
    auto markerSymbol = [](const QString& kind) {
        KaSymbolLayer* layer = nullptr;
        if (kind == QLatin1String("svg"))
            layer = new KaSvgMarkerSymbolLayer(QStringLiteral(":/x.svg"));
        else if (kind == QLatin1String("picture"))
            layer = new KaRasterMarkerSymbolLayer(QStringLiteral(":/x.png"));
        else
            layer = new KaSimpleMarkerSymbolLayer;
        return new KaMarkerSymbol(KaSymbolLayerList() << layer);
    };
    KaUniqueValueRenderer renderer(
        QStringLiteral("k"), {KaUniqueValue(1, markerSymbol(classKind)), KaUniqueValue(2, markerSymbol(classKind))},
        nullptr, markerSymbol(defaultKind));
    QVERIFY(KaUniqueSymbolContent::updateColor(&renderer, KaUniqueSymbolContent::RampPrecipitation));
    // The renderer was built without a ramp, so the one found here was set by updateColor.
    QCOMPARE(renderer.sourceColorRamp()->info().value(QStringLiteral("ColorRampType")).toInt(), 0x20000);
    QCOMPARE(renderer.defaultSymbolRef()->color(), QColor(11, 44, 122));
    // The first class takes the colour at the start of the ramp, the same one that the
    // precipitation row of rampPresets_data expects at 0.0.
    QCOMPARE(renderer.uniqueSymbolRef(0)->color(), QColor(194, 82, 60));
    // Each picture is tinted with its symbol's new colour.
    for (KaSymbol* symbol : {renderer.defaultSymbolRef(), renderer.uniqueSymbolRef(0), renderer.uniqueSymbolRef(1)}) {
        // A simple marker shows its colour directly, so there is no tint to look for.
        if (dynamic_cast<KaSimpleMarkerSymbolLayer*>(symbol->symbolLayer(0)))
            continue;
        // A dynamic_cast of a null effect gives null, so a missing tint fails the check below
        // instead of crashing. The colour effect must be first in the stack, as the cast after it
        // is unchecked.
        auto* stack = dynamic_cast<KaEffectStack*>(symbol->symbolLayer(0)->paintEffect());
        QVERIFY(stack && stack->enabled());
        QCOMPARE(static_cast<KaColorEffect*>(stack->at(0))->colorizeColor(), symbol->color());
    }

    // Simple fills are only recoloured.
    auto fillSymbol = [] { return new KaFillSymbol(KaSymbolLayerList() << new KaSimpleFillSymbolLayer); };
    // One class is enough: it takes the start of the slope ramp, and its layer must have no paint
    // effect at all.
    KaUniqueValueRenderer fills(QStringLiteral("k"), {KaUniqueValue(1, fillSymbol())}, nullptr, fillSymbol());
    QVERIFY(KaUniqueSymbolContent::updateColor(&fills, KaUniqueSymbolContent::RampSlope));
    QCOMPARE(fills.uniqueSymbolRef(0)->color(), QColor(20, 114, 24));
    QVERIFY(!fills.uniqueSymbolRef(0)->symbolLayer(0)->paintEffect());
}

void TestStyleUnique::updateColorRefusesUnknownRamp()
{
    // The default symbol is red to begin with, so a refused call that had already changed the
    // colour would be noticed.
    KaUniqueValueRenderer renderer(QStringLiteral("k"), {}, nullptr,
                                   new KaFillSymbol(KaSymbolLayerList() << new KaSimpleFillSymbolLayer(Qt::red)));
    QVERIFY(!KaUniqueSymbolContent::updateColor(&renderer, static_cast<KaUniqueSymbolContent::KaColorRampType>(2)));
    QCOMPARE(renderer.defaultSymbolRef()->color(), QColor(Qt::red));
    // Even a known ramp is refused when the renderer has neither classes nor a default symbol, as
    // there is nothing to colour.
    KaUniqueValueRenderer bare(QStringLiteral("k"));
    QVERIFY(!KaUniqueSymbolContent::updateColor(&bare, KaUniqueSymbolContent::RampSlope));
    QVERIFY(!KaUniqueSymbolContent::updateColor(nullptr, KaUniqueSymbolContent::RampSlope));
}

// Supplies main with the application object that the test runs in. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestStyleUnique)
#include "tst_style_unique.moc"
