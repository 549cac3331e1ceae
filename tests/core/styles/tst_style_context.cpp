/*
 * Checks the style model: a named style holds symbols of different kinds, a sheet finds styles and
 * selectors by name, and a style can be written to JSON text and read back. Symbol members are
 * optional values that know whether they were set, and the checks on cloning and reading look at
 * that flag as well as at the value. Symbols are handed to a style as raw pointers, so two tests
 * destroy the source of a copy or merge before reading the result. A registry creates symbols from
 * the name of their kind.
 */
#include "KaStyleContext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace KaStyleContext;

class TestStyleContext : public QObject
{
    Q_OBJECT

private slots:
    void defaultsAndFlags();
    void addSymbolKeepsOnePerKind();
    void combineWith();
    void copiesOwnTheirSymbols();
    void removeSymbol();
    void styleSheetLookup_data();
    void styleSheetLookup();
    void defaultStyle();
    void selectors();
    void registry_data();
    void registry();
    void sldWrite();
    void sldRead_data();
    void sldRead();
};

void TestStyleContext::defaultsAndFlags()
{
    KaStrokeContent stroke;
    QCOMPARE(stroke.Color, QColor(1, 1, 1, 1));
    QCOMPARE(stroke.LineJoin().value(), LINE_JOIN_ROUND);
    // This is the largest unsigned short. The cast is needed because QCOMPARE wants the same type
    // on both sides.
    QCOMPARE(stroke.DashOffset().value(), (unsigned short)65535);
    QCOMPARE(int(stroke.WidthUnits().value()), 3);
    QVERIFY(!stroke.Width().isSet());
    const KaStrokeContent& constStroke = stroke;
    // Through a const object value() returns the default 1.0 and leaves the member unset. On a
    // non-const object it hands out a reference for writing and marks the member as set, so a read
    // that must not change the flag has to go through const access.
    QCOMPARE(constStroke.Width().value(), 1.0f);
    QVERIFY(!stroke.Width().isSet());
    stroke.Width().value() = 2.5f;
    QVERIFY(stroke.Width().isSet());

    KaTextSymbolContent text;
    QCOMPARE(text.Fill().get().Color, QColor(1, 1, 1, 1));
    QCOMPARE(text.Halo().get().Color, QColor(0, 0, 0, 1));
    QCOMPARE(text.Size().get(), 16);
    QCOMPARE(text.HaloBackdropType().get(), BACKDROP_OUTLINE);
    QCOMPARE(int(text.Alignment().get()), 9);
    QVERIFY(KaFillContent().Color == QColor(255, 255, 255, 255));

    KaIconSymbolContent icon;
    QCOMPARE(int(icon.Alignment().get()), 5);
    // Only the colour inside the fill is written, but the call to value() already marks the whole
    // fill as set. The clone must carry over both the colour and the flag.
    icon.Fill().value().Color = QColor(9, 8, 7);
    std::unique_ptr<KaSymbolContent> copy(icon.Clone());
    auto* iconCopy = dynamic_cast<KaIconSymbolContent*>(copy.get());
    QVERIFY(iconCopy);
    QVERIFY(iconCopy->Fill().isSet());
    QCOMPARE(iconCopy->Fill().get().Color, QColor(9, 8, 7));
    QVERIFY(iconCopy->AsIconSymbolContent() == iconCopy);
    // AsIconSymbolContent() works like a checked cast: an icon returns itself, a plain instance
    // symbol returns null.
    QVERIFY(!KaInstanceSymbolContent().AsIconSymbolContent());
}

void TestStyleContext::addSymbolKeepsOnePerKind()
{
    KaStyleContent style("s");
    auto* first = new KaLineSymbolContent;
    auto* polygon = new KaPolygonSymbolContent;
    style.AddSymbol(first);
    style.AddSymbol(polygon);
    auto* second = new KaLineSymbolContent;
    style.Add(second);
    // Both line symbols are of one kind, so the second takes the place of the first at index 0 and
    // the count stays at 2. Add() follows the same rule as AddSymbol().
    QCOMPARE(style.Symbols().size(), size_t(2));
    QCOMPARE(style.Symbols()[0], second);

    // An icon replaces a plain instance symbol; an instance symbol is put
    // beside an icon.
    KaStyleContent points("p");
    points.AddSymbol(new KaInstanceSymbolContent);
    auto* icon = new KaIconSymbolContent;
    points.AddSymbol(icon);
    QCOMPARE(points.Symbols().size(), size_t(1));
    QCOMPARE(points.Symbols()[0], icon);
    // The result depends on the order of adding: instance then icon leaves one symbol, icon then
    // instance leaves two.
    points.AddSymbol(new KaInstanceSymbolContent);
    QCOMPARE(points.Symbols().size(), size_t(2));
    // A null pointer is ignored and adds no empty entry.
    points.AddSymbol(nullptr);
    QCOMPARE(points.Symbols().size(), size_t(2));
}

void TestStyleContext::combineWith()
{
    // Created outside the inner block so that it outlives both source styles. The checks after the
    // block read the merged symbols when the sources are gone, which works only if the merge
    // copied them.
    auto* combined = new KaStyleContent;
    {
        KaStyleContent shared("shared");
        auto* line = new KaLineSymbolContent;
        line->Stroke().value().Color = QColor(1, 2, 3);
        shared.AddSymbol(line);
        shared.AddSymbol(new KaPolygonSymbolContent);
        KaStyleContent own("own");
        auto* ownLine = new KaLineSymbolContent;
        ownLine->Stroke().value().Color = QColor(7, 8, 9);
        own.AddSymbol(ownLine);
        *combined = shared.CombineWith(own);
        // The names are joined with a colon when both styles have symbols. A style without symbols
        // adds nothing to the name, so "a" combined with "own" is just "own".
        QCOMPARE(combined->GetName(), std::string("shared:own"));
        QCOMPARE(KaStyleContent("a").CombineWith(own).GetName(), std::string("own"));
        QCOMPARE(shared.CombineWith(KaStyleContent("b")).GetName(), std::string("shared"));
        QCOMPARE(shared.Symbols().size(), size_t(2));
    }
    // Two symbols merged with one give two, not three: the line of the argument replaces the
    // shared line, hence the colour 7, 8, 9, and the polygon is kept.
    QCOMPARE(combined->Symbols().size(), size_t(2));
    QCOMPARE(combined->GetSymbol<KaLineSymbolContent>()->Stroke().get().Color, QColor(7, 8, 9));
    QVERIFY(combined->GetSymbol<KaPolygonSymbolContent>());
    delete combined;
}

void TestStyleContext::copiesOwnTheirSymbols()
{
    auto* original = new KaStyleContent("x");
    original->AddSymbol(new KaTextSymbolContent);
    KaStyleContent copy(*original);
    KaStyleContent assigned;
    assigned = *original;
    // Self-assignment must keep the symbols. An assignment that cleared its own list first would
    // have nothing left to copy, and the count checked below would be 0.
    assigned = assigned;
    QVERIFY(copy.Symbols()[0] != original->Symbols()[0]);
    // Deleted before the copies are read, so copies that merely shared the symbol pointers would
    // now point to freed memory.
    delete original;
    QCOMPARE(copy.GetSymbol<KaTextSymbolContent>()->Size().get(), 16);
    QCOMPARE(assigned.Symbols().size(), size_t(1));
    KaStyleContent more("m");
    more.CopySymbols(copy);
    QCOMPARE(more.Symbols().size(), size_t(1));
}

void TestStyleContext::removeSymbol()
{
    KaStyleContent style;
    auto* a = new KaTextSymbolContent;
    auto* b = new KaLineSymbolContent;
    auto* c = new KaPolygonSymbolContent;
    style.AddSymbol(a);
    style.AddSymbol(b);
    style.AddSymbol(c);
    QVERIFY(style.RemoveSymbol(a));
    QCOMPARE(style.Symbols().size(), size_t(2));
    // The remaining symbols move up and keep their order: b goes from index 1 to 0 and c from 2 to
    // 1.
    QCOMPARE(style.Symbols()[0], b);
    QCOMPARE(style.Symbols()[1], c);
    KaLineSymbolContent outside;
    // Symbols are matched by address, not by kind: the style still holds the line symbol b, yet
    // another line symbol is not found.
    QVERIFY(!style.RemoveSymbol(&outside));
    QVERIFY(!style.Empty());
}

void TestStyleContext::styleSheetLookup_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("orDefault");
    QTest::addColumn<QString>("found");
    QTest::newRow("by name") << "s" << false << "s";
    // A leading # is left out of the lookup, so "#s" finds "s". With # alone no name remains and
    // nothing is found.
    QTest::newRow("hash prefix") << "#s" << false << "s";
    QTest::newRow("hash alone") << "#" << false << "";
    QTest::newRow("missing") << "x" << false << "";
    // The flag matters when the name is missing: "x" then leads to the style named default.
    QTest::newRow("missing or default") << "x" << true << "default";
}

void TestStyleContext::styleSheetLookup()
{
    QFETCH(QString, name);
    QFETCH(bool, orDefault);
    QFETCH(QString, found);
    KaStyleSheetContent sheet;
    sheet.AddStyle(KaStyleContent("s"));
    sheet.AddStyle(KaStyleContent("default"));
    const KaStyleContent* style = sheet.GetStyle(name.toStdString(), orDefault);
    // A null result is turned into an empty string, which is why rows expecting no style have ""
    // in the found column.
    QCOMPARE(style ? QString::fromStdString(style->GetName()) : QString(), found);
}

void TestStyleContext::defaultStyle()
{
    KaStyleSheetContent sheet;
    // The sheet is empty, so this lookup creates a style named default and adds it. Asking with
    // true can therefore change a non-const sheet.
    KaStyleContent* made = sheet.GetStyle("x", true);
    QVERIFY(made);
    QCOMPARE(made->GetName(), std::string("default"));
    QCOMPARE(sheet.GetStyles().size(), size_t(1));

    KaStyleSheetContent two;
    two.AddStyle(KaStyleContent("b"));
    two.AddStyle(KaStyleContent("a"));
    // No style is called default here, and "a" is chosen although "b" was added first, so the
    // order of adding does not decide.
    QCOMPARE(two.GetDefaultStyle()->GetName(), std::string("a"));
    const KaStyleSheetContent& constTwo = two;
    // The const call on the same two styles does not pick "a" but gives a style with an empty
    // name, so the result depends on whether the sheet is const.
    QCOMPARE(constTwo.GetDefaultStyle()->GetName(), std::string());
    KaStyleContent replacement("a");
    replacement.AddSymbol(new KaLineSymbolContent);
    KaStyleContent* before = two.GetStyle("a", false);
    two.AddStyle(replacement);
    // Adding a style under an existing name overwrites it in place: the pointer taken earlier
    // stays valid and now shows the one symbol of the replacement.
    QCOMPARE(two.GetStyle("a", false), before);
    QCOMPARE(before->Symbols().size(), size_t(1));
    // The earlier pointer must not be used from here on, as its style has left the sheet.
    two.RemoveStyle("a");
    QVERIFY(!two.GetStyle("a", false));
}

void TestStyleContext::selectors()
{
    KaStyleSelector selector("n");
    // Until a style name is set, the selector's own name serves as the name of the selected style.
    QCOMPARE(selector.GetSelectedStyleName(), std::string("n"));
    selector.StyleName().value() = "m";
    QCOMPARE(selector.GetSelectedStyleName(), std::string("m"));
    KaStyleSheetContent sheet;
    sheet.AddSelector(selector);
    // The sheet files a selector under its own name, "n", and not under the style it selects, so
    // looking for "m" finds nothing.
    QVERIFY(sheet.GetSelector("n"));
    QCOMPARE(sheet.GetSelector("n")->GetSelectedStyleName(), std::string("m"));
    QVERIFY(!sheet.GetSelector("m"));
}

void TestStyleContext::registry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::newRow("icon") << "icon"
                          << "icon";
    QTest::newRow("line") << "line"
                          << "line";
    QTest::newRow("polygon") << "polygon"
                             << "polygon";
    QTest::newRow("text") << "text"
                          << "text";
    // Names are case sensitive, and "point" in the next row is not registered either, although the
    // JSON text calls its member point-symbol.
    QTest::newRow("capital") << "Icon"
                             << "";
    QTest::newRow("point") << "point"
                           << "";
}

void TestStyleContext::registry()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    // Create() returns a new object that the caller has to delete, or null for an unknown name.
    std::unique_ptr<KaSymbolContent> symbol(Util::SymbolRegistry::Instance()->Create(name.toStdString()));
    QCOMPARE(bool(symbol), !kind.isEmpty());
    if (kind == QLatin1String("icon"))
        QVERIFY(dynamic_cast<KaIconSymbolContent*>(symbol.get()));
    if (kind == QLatin1String("text"))
        QVERIFY(dynamic_cast<KaTextSymbolContent*>(symbol.get()));
    QCOMPARE(Util::SymbolRegistry::Instance(), Util::SymbolRegistry::Instance());
}

void TestStyleContext::sldWrite()
{
    // A style without symbols gives empty text and not "{}". FromSLD() refuses empty text, so such
    // a style cannot be read back.
    QCOMPARE(KaStyleContent("empty").ToSLD(), QString());

    KaStyleContent style("s");
    auto* icon = new KaIconSymbolContent;
    icon->Uri().value() = "u";
    icon->Shape().value() = "s";
    style.AddSymbol(icon);
    auto* line = new KaLineSymbolContent;
    // The alpha is written apart from the colour: 51 / 255 = 0.2 becomes the opacity, and the
    // colour text is #ff0000 without alpha.
    line->Stroke().value() = KaStrokeContent(QColor(255, 0, 0, 51));
    style.AddSymbol(line);
    const QString text = style.ToSLD();
    QVERIFY(text.contains(QLatin1Char('\n')));
    const QJsonObject root = QJsonDocument::fromJson(text.toUtf8()).object();
    // QJsonObject returns its keys sorted, so line-symbol comes first although the icon was added
    // before the line.
    QCOMPARE(root.keys(), (QStringList{QStringLiteral("line-symbol"), QStringLiteral("point-symbol")}));
    const QJsonObject point = root.value(QLatin1String("point-symbol")).toObject();
    QCOMPARE(point.value(QLatin1String("ka-type")).toString(), QStringLiteral("u"));
    QCOMPARE(point.value(QLatin1String("shape")).toString(), QStringLiteral("s"));
    // isNull() is true only for a member that is present with the value null; a missing one would
    // be undefined. Unset members are thus written as null and not left out.
    QVERIFY(point.value(QLatin1String("color")).isNull());
    QVERIFY(point.value(QLatin1String("halo-color")).isNull());
    QVERIFY(point.value(QLatin1String("opacity")).isNull());
    QCOMPARE(point.value(QLatin1String("offset")).toArray(), (QJsonArray{0, 0}));
    const QJsonObject lineJson = root.value(QLatin1String("line-symbol")).toObject();
    QCOMPARE(lineJson.value(QLatin1String("color")).toString(), QStringLiteral("#ff0000"));
    QCOMPARE(lineJson.value(QLatin1String("opacity")).toDouble(), 0.2);
    // The width was not set, yet its default of 1.0 is written.
    QCOMPARE(lineJson.value(QLatin1String("width")).toDouble(), 1.0);
}

void TestStyleContext::sldRead_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("symbols");
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("array") << "[]" << false << 0;
    QTest::newRow("broken") << "{\"text-symbol\":" << false << 0;
    QTest::newRow("line member adds default line") << R"({"line-symbol":{"color":"#ff0000"}})" << true << 1;
    QTest::newRow("point member adds instance") << R"({"point-symbol":{"ka-type":"u"}})" << true << 1;
    // The presence of a member is enough to add a symbol, whatever its value: point-symbol holds
    // the number 5 here and still counts, so four members give four symbols.
    QTest::newRow("all four") << R"({"text-symbol":{},"point-symbol":5,"line-symbol":{},"fill-symbol":{}})" << true
                              << 4;
}

void TestStyleContext::sldRead()
{
    QFETCH(QString, text);
    QFETCH(bool, result);
    QFETCH(int, symbols);
    KaStyleContent style;
    // Refused text must also leave the style without symbols, as the rows with false expect a
    // count of 0.
    QCOMPARE(style.FromSLD(text), result);
    QCOMPARE(int(style.Symbols().size()), symbols);

    // Round trip of the members the reader applies.
    KaStyleContent source("t");
    auto* label = new KaTextSymbolContent;
    label->Font().value() = "Arial";
    label->Size().value() = 12;
    source.AddSymbol(label);
    KaStyleContent target;
    QVERIFY(target.FromSLD(source.ToSLD()));
    auto* read = target.GetSymbol<KaTextSymbolContent>();
    QVERIFY(read);
    // The flags show that the reader really set both members. The size 12 also differs from the
    // default 16, so a value that was not read would be noticed.
    QVERIFY(read->Font().isSet() && read->Size().isSet());
    QCOMPARE(read->Font().get(), std::string("Arial"));
    QCOMPARE(read->Size().get(), 12);
}

QTEST_MAIN(TestStyleContext)
#include "tst_style_context.moc"
