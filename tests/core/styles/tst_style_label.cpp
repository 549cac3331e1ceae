/*
 * Checks that label settings survive the trip through JSON and through KaLabelSettings, and what
 * happens to damaged input. Most tests start from sample(), whose values are distinctive enough to
 * show whether a field was read, kept or reset. The functions ending in _data() fill tables, and
 * the test of the same name runs once for each row. Whole contents are compared with operator==,
 * single fields through their getters.
 */
#include "KaLabelSettings.h"
#include "KaLabelSettingsContent.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

namespace
{
// Returns a fresh content on each call, so a test can change its own and still compare with an
// untouched sample(). The numbers are repeated in the expectations below: changing one here means
// changing the tables too.
KaLabelSettingsContent sample()
{
    KaLabelSettingsContent content;
    content.setSymbolTypeId(2);
    content.setSymbolId(17);
    content.setDistance(3.5);
    content.setColor(QColor(10, 20, 30, 128));
    content.setBufferColor(QColor(255, 255, 255, 200));
    content.setBufferSize(2.5);
    content.setFamily(QStringLiteral("DejaVu Sans"));
    content.setBold(true);
    content.setItalic(true);
    content.setUnderline(true);
    content.setPixelSize(12.5);
    content.setPlacement(KaLabeling::OrderedPositionsAroundPoint);
    content.setPredefinedPositionOrder({KaLabeling::TopRight, KaLabeling::BottomLeft});
    content.setQuadrantPosition(KaLabeling::QuadrantBelow);
    content.setLinePlacementFlags(KaLabeling::OnLine | KaLabeling::BelowLine);
    return content;
}
}

class TestStyleLabel : public QObject
{
    Q_OBJECT

private slots:
    void jsonRoundTrip();
    void defaultContentJson();
    void readEdgeCases_data();
    void readEdgeCases();
    void rejectedTextsLog_data();
    void rejectedTextsLog();
    void settingsRoundTrip_data();
    void settingsRoundTrip();
    void pixelFontBecomesPoints_data();
    void pixelFontBecomesPoints();
    void copiesAreIndependent();
};

void TestStyleLabel::jsonRoundTrip()
{
    const KaLabelSettingsContent content = sample();
    // Whitespace must not matter, so the same object is read back in both layouts.
    for (auto format : {QJsonDocument::Indented, QJsonDocument::Compact}) {
        KaLabelSettingsContent back;
        QVERIFY(back.fromJson(QString::fromUtf8(QJsonDocument(content.toJson()).toJson(format))));
        QVERIFY(back == content);
    }
    const QJsonObject paint = content.toJson().value(QLatin1String("paint")).toObject();
    // The text is alpha first, then red, green and blue: 128, 10, 20, 30 become 80, 0a, 14, 1e.
    QCOMPARE(paint.value(QLatin1String("text-color")).toString(), QStringLiteral("#800a141e"));
    // The order of the list is kept in the text, since it ranks the positions.
    QCOMPARE(paint.value(QLatin1String("position-order")).toString(), QStringLiteral("TopRight|BottomLeft"));
    QCOMPARE(paint.value(QLatin1String("text-placement")).toString(), QStringLiteral("OrderedPositionsAroundPoint"));
    QCOMPARE(paint.value(QLatin1String("line-setting")).toObject().value(QLatin1String("line-placement")).toString(),
             QStringLiteral("OnLine|BelowLine"));
}

void TestStyleLabel::defaultContentJson()
{
    KaLabelSettingsContent content;
    const QJsonObject json = content.toJson();
    QCOMPARE(json.value(QLatin1String("type")).toString(), QStringLiteral("label"));
    const QJsonObject paint = json.value(QLatin1String("paint")).toObject();
    QCOMPARE(paint.value(QLatin1String("text-placement")).toString(), QStringLiteral("OverPoint"));
    QCOMPARE(paint.value(QLatin1String("position-order")).toString(), QString());
    QCOMPARE(paint.value(QLatin1String("line-setting")).toObject().value(QLatin1String("line-placement")).toString(),
             QStringLiteral("AboveLine|MapOrientation"));
    // This goes through the overload that takes a QJsonObject, without a text in between.
    KaLabelSettingsContent back;
    QVERIFY(back.fromJson(json));
    QCOMPARE(back.color(), QColor(Qt::black));
    QCOMPARE(back.bufferColor(), QColor(Qt::black));
    QVERIFY(back.predefinedPositionOrder().isEmpty());
}

void TestStyleLabel::readEdgeCases_data()
{
    QTest::addColumn<QString>("paint");
    QTest::addColumn<bool>("result");
    QTest::addColumn<double>("distance");
    QTest::addColumn<int>("placement");
    QTest::addColumn<int>("quadrant");
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("positions");
    QTest::addColumn<int>("symbolId");

    // The content starts from sample(): distance 3.5, placement 6, quadrant 7, flags 5, two positions, id 17.
    QTest::newRow("distance as text keeps it, ids become 0")
        << R"({"text-distance":"9"})" << true << 3.5 << 6 << 7 << 5 << 2 << 0;
    // An unknown word resets the placement to 0, whereas a missing member leaves it at 6 as in the
    // other rows.
    QTest::newRow("unknown placement word")
        << R"({"text-placement":"Anywhere"})" << true << 3.5 << 0 << 7 << 5 << 2 << 0;
    // The fallback differs from the placement's: an unknown quadrant word gives 4, not 0.
    QTest::newRow("unknown quadrant word") << R"({"position-quadrant":"Up"})" << true << 3.5 << 6 << 4 << 5 << 2 << 0;
    QTest::newRow("positions with unknown word")
        << R"({"position-order":"TopLeft|Middle|TopLeft"})" << true << 3.5 << 6 << 7 << 5 << 2 << 0;
    // The symbol id is read from inside the paint object. Present, it gives 4; absent, it falls to
    // 0 instead of keeping 17.
    QTest::newRow("empty line-setting keeps flags")
        << R"({"line-setting":{},"symbol-id":4})" << true << 3.5 << 6 << 7 << 5 << 2 << 4;
    // The refusal comes before a field is touched, so the id is still 17 here and not 0.
    QTest::newRow("empty paint refused") << "{}" << false << 3.5 << 6 << 7 << 5 << 2 << 17;
}

void TestStyleLabel::readEdgeCases()
{
    QFETCH(QString, paint);
    QFETCH(bool, result);
    QFETCH(double, distance);
    QFETCH(int, placement);
    QFETCH(int, quadrant);
    QFETCH(int, flags);
    QFETCH(int, positions);
    QFETCH(int, symbolId);

    KaLabelSettingsContent content = sample();
    // The row supplies just the paint part, which is put into a complete label object. The fields
    // below are compared for refused input too.
    QCOMPARE(content.fromJson(QStringLiteral(R"({"type":"label","paint":%1})").arg(paint)), result);
    QCOMPARE(content.distance(), distance);
    QCOMPARE(int(content.placement()), placement);
    QCOMPARE(int(content.quadrantPosition()), quadrant);
    QCOMPARE(int(content.linePlacementFlags()), flags);
    QCOMPARE(content.predefinedPositionOrder().size(), positions);
    QCOMPARE(content.symbolId(), symbolId);
}

void TestStyleLabel::rejectedTextsLog_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << ""
                           << "fromJson failed: input JSON string is empty.";
    QTest::newRow("array") << "[1]"
                           << "fromJson failed: JSON document is not an object.";
    // An empty message means that no fixed text is expected. For this row the test matches the log
    // line by pattern, because the rest of it is the JSON parser's own wording.
    QTest::newRow("truncated") << "{\"type\":\"label\""
                               << "";
    // The type name is compared with case, so "Label" is refused even though its paint is usable.
    QTest::newRow("type in other case") << R"({"type":"Label","paint":{"text-distance":1}})"
                                        << "";
    QTest::newRow("paint not an object") << R"({"type":"label","paint":[1]})"
                                         << "";
}

void TestStyleLabel::rejectedTextsLog()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    KaLabelSettingsContent content = sample();
    // Expected messages must be announced before the call, and Qt Test fails the test if one does
    // not arrive. The second branch picks out the truncated row: it starts with the lower-case
    // type and has no paint, unlike the row whose paint is an array.
    if (!message.isEmpty())
        QTest::ignoreMessage(QtDebugMsg, qPrintable(message));
    else if (text.startsWith(QLatin1String("{\"type\":\"label\"")) && !text.contains(QLatin1String("paint")))
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^fromJson failed: JSON parse error -")));
    QVERIFY(!content.fromJson(text));
    // Refused text leaves the content exactly as it was.
    QVERIFY(content == sample());
}

void TestStyleLabel::settingsRoundTrip_data()
{
    QTest::addColumn<int>("placement");
    // Runs through the nine placement values, 0 to 8, so that each one has to survive the
    // conversion.
    for (int placement = 0; placement <= 8; ++placement)
        QTest::newRow(qPrintable(QString::number(placement))) << placement;
}

void TestStyleLabel::settingsRoundTrip()
{
    QFETCH(int, placement);
    KaLabelSettingsContent content = sample();
    content.setPlacement(static_cast<KaLabeling::Placement>(placement));
    std::unique_ptr<KaLabelSettings> settings(content.toKaLabelSettings());
    QCOMPARE(int(settings->placement()), placement);
    // The colour's alpha is also handed over as the format's opacity, 128 / 255, while the colour
    // itself keeps its alpha.
    QCOMPARE(settings->format().opacity(), 128 / 255.0);
    QCOMPARE(settings->format().color(), content.color());
    QVERIFY(settings->format().buffer().enabled());
    // Distance and buffer share one unit; the font size uses another, and its number 12.5 passes
    // through unscaled.
    QCOMPARE(int(settings->distanceUnit()), 3);
    QCOMPARE(int(settings->format().sizeUnit()), 5);
    QCOMPARE(int(settings->format().buffer().sizeUnit()), 3);
    QCOMPARE(settings->format().size(), 12.5);

    KaLabelSettingsContent back;
    // The ids are set by hand because the conversion leaves them alone, and the comparison below
    // includes them.
    back.setSymbolId(17);
    back.setSymbolTypeId(2);
    QVERIFY(back.fromKaLabelSettings(settings.get()));
    QVERIFY(back == content);
    // Null is refused in both directions with a false result.
    QVERIFY(!back.fromKaLabelSettings(nullptr));
    QVERIFY(!content.toKaLabelSettings(nullptr));
}

void TestStyleLabel::pixelFontBecomesPoints_data()
{
    QTest::addColumn<int>("pixels");
    QTest::addColumn<double>("points");
    // These first three sizes do not follow the plain resolution formula: at 96 dpi 13 px would be
    // 9.75 points, but 10.0 is expected.
    QTest::newRow("13 px") << 13 << 10.0;
    QTest::newRow("9 px") << 9 << 6.5;
    QTest::newRow("75 px") << 75 << 56.0;
    // Other sizes are converted with the screen's resolution, for example 16 * 72 / 96 = 12 points
    // at 96 dpi. The value is computed here because it depends on the machine.
    QTest::newRow("16 px by resolution") << 16 << 16 * 72.0 / QGuiApplication::primaryScreen()->logicalDotsPerInchY();
}

void TestStyleLabel::pixelFontBecomesPoints()
{
    QFETCH(int, pixels);
    QFETCH(double, points);
    KaLabelSettings settings;
    QFont font;
    font.setPixelSize(pixels);
    settings.format().setFont(font);
    // The unit has to say pixels along with the font, as it is the format's size unit that tells
    // how the size is meant.
    settings.format().setSizeUnit(KaUnitTypes::RenderPixels);
    KaLabelSettingsContent content;
    QVERIFY(content.fromKaLabelSettings(&settings));
    QCOMPARE(content.pixelSize(), points);
}

void TestStyleLabel::copiesAreIndependent()
{
    KaLabelSettingsContent content = sample();
    // clone() returns an object the caller must delete, hence the unique_ptr.
    std::unique_ptr<KaLabelSettingsContent> copy(content.clone());
    copy->setLinePlacementFlags(KaLabeling::MapOrientation);
    copy->setBold(false);
    QCOMPARE(int(content.linePlacementFlags()), int(KaLabeling::OnLine | KaLabeling::BelowLine));
    QVERIFY(content.bold());
    // Declared first and assigned afterwards, so that operator= runs and not the copy constructor.
    KaLabelSettingsContent assigned;
    assigned = content;
    QVERIFY(assigned == content);
}

// The application object made by this main() must exist before the data functions run, since one
// of them asks for the primary screen.
QTEST_MAIN(TestStyleLabel)
#include "tst_style_label.moc"
