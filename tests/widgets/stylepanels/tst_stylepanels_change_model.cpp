// The change flags written into and read back from label and symbol contents,
// and the selection kinds.

#include "KaFillSymbolLayerContent.h"
#include "KaLabelSettingsContent.h"
#include "KaLineSymbolLayerContent.h"
#include "KaMarkerSymbolLayerContent.h"
#include "KaRasterSymbolLayerContent.h"
#include "KaSelectFeaturePannel.h"
#include "KaSingleSymbolContent.h"
#include "KaStyleChangeModel.h"
#include "KaStylePanelsTestSeam.h"
#include "KaSvgSymbolLayerContent.h"

#include <QJsonDocument>
#include <QMetaEnum>
#include <QTest>

#include <memory>

// Lets the geometry type travel in a QVariant, which addColumn and QFETCH need. It has to stand at
// global scope and before its first use.
Q_DECLARE_METATYPE(KaWkbTypes::GeometryType)

namespace
{
// Builds a content from the layers in the given order, which matters because some tests check
// mixed layers in both orders. The content keeps the very objects passed in, so a test can look at
// its own layer pointers after a write, as long as the content lives. The caller takes over the
// returned content.
KaSingleSymbolContent* contentWith(QList<KaSymbolLayerContent*> layers)
{
    auto* content = new KaSingleSymbolContent();
    for (KaSymbolLayerContent* layer : layers)
        content->appendSymbolLayer(layer);
    return content;
}

// Compact JSON of the whole label, used to show that nothing at all changed. QJsonObject keeps its
// keys sorted, so equal contents give equal bytes.
QByteArray jsonOf(const KaLabelSettingsContent& content)
{
    return QJsonDocument(content.toJson()).toJson(QJsonDocument::Compact);
}

// The same for symbols; here the text is also parsed back into a second content to test the round
// trip.
QByteArray jsonOf(const KaSingleSymbolContent& content)
{
    return QJsonDocument(content.toJson()).toJson(QJsonDocument::Compact);
}
}

// The tests write through setLabelProperty or setSymbolProperty with one flag and one value, then
// look at the content's own getters, at symbolProperty, or at the JSON. Geometry, flag and kind of
// layer together decide what a write reaches and what a read returns, so most tests pin one such
// combination.
class tst_stylepanels_change_model : public QObject
{
    Q_OBJECT

private slots:
    void labelFlagsWriteTheirProperty();
    // Qt Test pairs a test with its rows by the _data suffix, so the two names must be changed
    // together.
    void labelFlagsThatNameNothingChangeNothing_data();
    void labelFlagsThatNameNothingChangeNothing();
    void labelColourConversion();
    void pointSizeSharesWithLineLayers();
    void lineWidthReachesMarkers();
    void polygonColoursAndOutline();
    void readersOfMissingOrForeignProperties();
    void rasterMarkerInPolygonReadsItsSize();
    void writtenValuesReadBack_data();
    void writtenValuesReadBack();
    void selectionKinds();
};

void tst_stylepanels_change_model::labelFlagsWriteTheirProperty()
{
    KaLabelSettingsContent content;
    // All writes come before the first check, so a flag that also disturbed an earlier property
    // would show up. The values are plain QVariants: enums go in as integers and the position
    // order as a list of integers.
    setLabelProperty(&content, KaLabelChangeFlags::FontFamily, QStringLiteral("DejaVu Serif"));
    setLabelProperty(&content, KaLabelChangeFlags::FontSize, 13.5);
    setLabelProperty(&content, KaLabelChangeFlags::Bold, true);
    setLabelProperty(&content, KaLabelChangeFlags::Italic, true);
    setLabelProperty(&content, KaLabelChangeFlags::Underline, true);
    setLabelProperty(&content, KaLabelChangeFlags::StrikeOut, true);
    setLabelProperty(&content, KaLabelChangeFlags::TextColor, QColor(Qt::red));
    setLabelProperty(&content, KaLabelChangeFlags::BufferColor, QColor(Qt::blue));
    setLabelProperty(&content, KaLabelChangeFlags::Placement, 2);
    setLabelProperty(&content, KaLabelChangeFlags::PredefinedPositionOrder, QVariantList{1, 2, 3});
    setLabelProperty(&content, KaLabelChangeFlags::LinePlacementFlags, 4);
    // The quadrant is written although it is outside the "all" mask.
    setLabelProperty(&content, KaLabelChangeFlags::QuadrantPosition, 7);
    QCOMPARE(content.family(), QStringLiteral("DejaVu Serif"));
    QCOMPARE(content.pixelSize(), 13.5);
    QVERIFY(content.bold() && content.italic() && content.underline() && content.strikeOut());
    QCOMPARE(content.color(), QColor(Qt::red));
    QCOMPARE(content.bufferColor(), QColor(Qt::blue));
    QCOMPARE(int(content.placement()), 2);
    QCOMPARE(content.predefinedPositionOrder().size(), 3);
    QCOMPARE(int(content.predefinedPositionOrder().at(2)), 3);
    QCOMPARE(int(content.linePlacementFlags()), 4);
    QCOMPARE(int(content.quadrantPosition()), 7);

    // An empty list is a value like any other: it clears the three positions set above instead of
    // being ignored.
    setLabelProperty(&content, KaLabelChangeFlags::PredefinedPositionOrder, QVariantList());
    QVERIFY(content.predefinedPositionOrder().isEmpty());

    // The preset bit writes the whole row and keeps the placement.
    setLabelProperty(&content, KaLabelChangeFlags::PresetId, 9);
    QCOMPARE(content.symbolId(), 9);
    // The row replaces the red colour and switches bold off, while the placement of 2 written
    // earlier stays.
    QCOMPARE(content.color(), QColor(0, 77, 168));
    QVERIFY(!content.bold());
    QCOMPARE(int(content.placement()), 2);

    // A null content is accepted.
    setLabelProperty(nullptr, KaLabelChangeFlags::Bold, true);
    // 4095 is the twelve lowest bits. 4094 is the same without bit 0, which leaves 1 as the
    // preset's flag.
    QCOMPARE(quint64(KaLabelChangeFlags::All), quint64(4095));
    QCOMPARE(quint64(KaLabelChangeFlags::AllButPreset), quint64(4094));
}

void tst_stylepanels_change_model::labelFlagsThatNameNothingChangeNothing_data()
{
    QTest::addColumn<quint64>("flag");
    // 3 is 1 + 2, so it contains the preset bit. Flags must be compared as a whole: a setter that
    // tested single bits would apply a preset here.
    QTest::newRow("two bits") << quint64(3);
    QTest::newRow("mask") << quint64(4095);
    QTest::newRow("zero") << quint64(0);
    QTest::newRow("8192") << quint64(8192);
    // The cast comes before the shift because an int has no bit 63.
    QTest::newRow("high bit") << (quint64(1) << 63);
}

void tst_stylepanels_change_model::labelFlagsThatNameNothingChangeNothing()
{
    QFETCH(quint64, flag);
    KaLabelSettingsContent content;
    // A family set beforehand makes a reset to defaults visible too, not just a wrong write.
    content.setFamily(QStringLiteral("Serif"));
    const QByteArray before = jsonOf(content);
    setLabelProperty(&content, flag, 1);
    QCOMPARE(jsonOf(content), before);
}

// Colours go through QVariant conversion: a QColor keeps its alpha, a "#rrggbb" text is parsed,
// and a value that cannot be converted becomes an invalid colour.
void tst_stylepanels_change_model::labelColourConversion()
{
    KaLabelSettingsContent content;
    setLabelProperty(&content, KaLabelChangeFlags::TextColor, QVariant::fromValue(QColor(10, 20, 30, 40)));
    QCOMPARE(content.color(), QColor(10, 20, 30, 40));
    setLabelProperty(&content, KaLabelChangeFlags::TextColor, QStringLiteral("#00ff00"));
    QCOMPARE(content.color(), QColor(Qt::green));
    // The invalid colour is really written: it replaces the green from the step before instead of
    // leaving it in place.
    setLabelProperty(&content, KaLabelChangeFlags::TextColor, QVariant(QVariantList{1}));
    QVERIFY(!content.color().isValid());
}

// Size on a point symbol reaches line layers as well as markers, but a line beside a marker gets a
// share of it.
void tst_stylepanels_change_model::pointSizeSharesWithLineLayers()
{
    auto* svg = new KaSvgSymbolLayerContent();
    auto* line = new KaLineSymbolLayerContent();
    std::unique_ptr<KaSingleSymbolContent> svgFirst(contentWith({svg, line}));
    setSymbolProperty(KaWkbTypes::PointGeometry, svgFirst.get(), KaSymbolChangeFlags::Size, 12.0);
    QCOMPARE(svg->size(), 12.0);
    // A quarter of the marker size: 12 / 4 = 3.
    QCOMPARE(line->width(), 3.0);
    // Reading gives the size as it was set, not the line's share.
    QCOMPARE(symbolProperty(KaWkbTypes::PointGeometry, svgFirst.get(), KaSymbolChangeFlags::Size), QVariant(12.0));

    auto* line2 = new KaLineSymbolLayerContent();
    auto* svg2 = new KaSvgSymbolLayerContent();
    std::unique_ptr<KaSingleSymbolContent> lineFirst(contentWith({line2, svg2}));
    setSymbolProperty(KaWkbTypes::PointGeometry, lineFirst.get(), KaSymbolChangeFlags::Size, 12.0);
    // With the line in front the reader must still return 12. Only the value read is pinned here,
    // not the width the line layer itself holds.
    QCOMPARE(symbolProperty(KaWkbTypes::PointGeometry, lineFirst.get(), KaSymbolChangeFlags::Size), QVariant(12.0));

    // Point colours reach every kind, raster markers included.
    auto* raster = new KaRasterSymbolLayerContent();
    std::unique_ptr<KaSingleSymbolContent> withRaster(contentWith({raster}));
    // This differs from line symbols, where a raster marker keeps its own colour; see
    // lineWidthReachesMarkers.
    setSymbolProperty(KaWkbTypes::PointGeometry, withRaster.get(), KaSymbolChangeFlags::FillColor, QColor(Qt::red));
    QCOMPARE(raster->color(), QColor(Qt::red));
}

void tst_stylepanels_change_model::lineWidthReachesMarkers()
{
    auto* line = new KaLineSymbolLayerContent();
    auto* marker = new KaMarkerSymbolLayerContent();
    auto* raster = new KaRasterSymbolLayerContent();
    // A colour of its own lets the check below tell a skipped layer from a recoloured one.
    raster->setColor(Qt::cyan);
    std::unique_ptr<KaSingleSymbolContent> content(contentWith({line, marker, raster}));
    // Unlike the size of a point symbol, the width is not shared out: line, marker and raster all
    // get 2.5.
    setSymbolProperty(KaWkbTypes::LineGeometry, content.get(), KaSymbolChangeFlags::Width, 2.5);
    QCOMPARE(line->width(), 2.5);
    QCOMPARE(marker->size(), 2.5);
    QCOMPARE(raster->size(), 2.5);
    // Only the colour leaves out the raster marker; the width above did reach it.
    setSymbolProperty(KaWkbTypes::LineGeometry, content.get(), KaSymbolChangeFlags::FillColor, QColor(Qt::red));
    QCOMPARE(line->color(), QColor(Qt::red));
    QCOMPARE(raster->color(), QColor(Qt::cyan));

    // Flags of another geometry change nothing.
    const QByteArray before = jsonOf(*content);
    // Width is no point flag, and Size and OutlineColor are no line flags. An unknown geometry
    // accepts not even the fill colour, which the three known ones share.
    setSymbolProperty(KaWkbTypes::PointGeometry, content.get(), KaSymbolChangeFlags::Width, 9.0);
    setSymbolProperty(KaWkbTypes::LineGeometry, content.get(), KaSymbolChangeFlags::Size, 9.0);
    setSymbolProperty(KaWkbTypes::LineGeometry, content.get(), KaSymbolChangeFlags::OutlineColor, QColor(Qt::blue));
    setSymbolProperty(KaWkbTypes::UnknownGeometry, content.get(), KaSymbolChangeFlags::FillColor, QColor(Qt::blue));
    // 6 is 4 + 2, two bits at once, and so names no single property.
    setSymbolProperty(KaWkbTypes::LineGeometry, content.get(), 6, 9.0);
    QCOMPARE(jsonOf(*content), before);
}

// In a polygon symbol the fill colour goes to the fill and to line layers alike, while the outline
// colour goes to the fill's stroke and to the lines. The order of writes therefore matters: a fill
// colour written last would paint the outline lines too.
void tst_stylepanels_change_model::polygonColoursAndOutline()
{
    auto* fill = new KaFillSymbolLayerContent();
    auto* line = new KaLineSymbolLayerContent();
    std::unique_ptr<KaSingleSymbolContent> content(contentWith({fill, line}));
    setSymbolProperty(KaWkbTypes::PolygonGeometry, content.get(), KaSymbolChangeFlags::FillColor, QColor(Qt::blue));
    QCOMPARE(fill->color(), QColor(Qt::blue));
    QCOMPARE(line->color(), QColor(Qt::blue));
    // The line turns from blue to black and the fill stays blue, so the two colours can be read
    // back separately afterwards.
    setSymbolProperty(KaWkbTypes::PolygonGeometry, content.get(), KaSymbolChangeFlags::OutlineColor, QColor(Qt::black));
    QCOMPARE(fill->color(), QColor(Qt::blue));
    QCOMPARE(fill->strokeColor(), QColor(Qt::black));
    QCOMPARE(line->color(), QColor(Qt::black));
    QCOMPARE(symbolProperty(KaWkbTypes::PolygonGeometry, content.get(), KaSymbolChangeFlags::FillColor),
             QVariant(QColor(Qt::blue)));
    QCOMPARE(symbolProperty(KaWkbTypes::PolygonGeometry, content.get(), KaSymbolChangeFlags::OutlineColor),
             QVariant(QColor(Qt::black)));
    // One width serves both ways of drawing an outline, the stroke of the fill and a separate line
    // layer.
    setSymbolProperty(KaWkbTypes::PolygonGeometry, content.get(), KaSymbolChangeFlags::Width, 2.0);
    QCOMPARE(fill->strokeWidth(), 2.0);
    QCOMPARE(line->width(), 2.0);
    setSymbolProperty(KaWkbTypes::PolygonGeometry, content.get(), KaSymbolChangeFlags::PresetId, 12);
    QCOMPARE(symbolProperty(KaWkbTypes::PolygonGeometry, content.get(), KaSymbolChangeFlags::PresetId), QVariant(12));
    // Read through the pointer from the start of the test, so the preset must be written into the
    // existing layer, not put a new one in its place.
    QCOMPARE(fill->color(), QColor("#0000FF"));
}

// Readers tell two cases apart. A flag that does not belong to the geometry gives an invalid
// QVariant; a flag that belongs to it but finds no fitting layer gives a valid QVariant with an
// empty value.
void tst_stylepanels_change_model::readersOfMissingOrForeignProperties()
{
    std::unique_ptr<KaSingleSymbolContent> fillOnly(contentWith({new KaFillSymbolLayerContent()}));
    // Size is a point flag, but a fill layer has no size, so the answer is 0.0. The four reads
    // below use a flag or geometry that does not fit and give no value.
    QCOMPARE(symbolProperty(KaWkbTypes::PointGeometry, fillOnly.get(), KaSymbolChangeFlags::Size), QVariant(0.0));
    QVERIFY(!symbolProperty(KaWkbTypes::LineGeometry, fillOnly.get(), KaSymbolChangeFlags::OutlineColor).isValid());
    QVERIFY(!symbolProperty(KaWkbTypes::PointGeometry, fillOnly.get(), KaSymbolChangeFlags::Width).isValid());
    QVERIFY(!symbolProperty(KaWkbTypes::PolygonGeometry, fillOnly.get(), KaSymbolChangeFlags::Size).isValid());
    QVERIFY(!symbolProperty(KaWkbTypes::UnknownGeometry, fillOnly.get(), KaSymbolChangeFlags::PresetId).isValid());
    std::unique_ptr<KaSingleSymbolContent> rasterOnly(contentWith({new KaRasterSymbolLayerContent()}));
    const QVariant colour = symbolProperty(KaWkbTypes::LineGeometry, rasterOnly.get(), KaSymbolChangeFlags::FillColor);
    // The variant does hold a QColor, but an invalid one, so callers have to check the colour and
    // not only the variant.
    QCOMPARE(colour.userType(), int(QMetaType::QColor));
    QVERIFY(!colour.value<QColor>().isValid());
    // The comparison is on the extracted colour, which is also invalid when the variant itself
    // holds nothing.
    QCOMPARE(symbolProperty(KaWkbTypes::PolygonGeometry, rasterOnly.get(), KaSymbolChangeFlags::OutlineColor)
                 .value<QColor>(),
             QColor());
}

// Writing and reading need not meet in the same layer: the width of 2 goes to the fill's stroke,
// yet the read returns 7, the size of the raster marker in front. The raster was not resized by
// the write.
void tst_stylepanels_change_model::rasterMarkerInPolygonReadsItsSize()
{
    auto* raster = new KaRasterSymbolLayerContent();
    raster->setSize(7);
    auto* fill = new KaFillSymbolLayerContent();
    std::unique_ptr<KaSingleSymbolContent> content(contentWith({raster, fill}));
    setSymbolProperty(KaWkbTypes::PolygonGeometry, content.get(), KaSymbolChangeFlags::Width, 2.0);
    QCOMPARE(fill->strokeWidth(), 2.0);
    QCOMPARE(symbolProperty(KaWkbTypes::PolygonGeometry, content.get(), KaSymbolChangeFlags::Width), QVariant(7.0));
}

void tst_stylepanels_change_model::writtenValuesReadBack_data()
{
    // The types streamed into a row must match the columns exactly, hence the casts to quint64 and
    // the explicit QVariants.
    QTest::addColumn<KaWkbTypes::GeometryType>("geometry");
    QTest::addColumn<quint64>("flag");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("point colour") << KaWkbTypes::PointGeometry << quint64(KaSymbolChangeFlags::FillColor)
                                  << QVariant(QColor(1, 2, 3));
    QTest::newRow("point size") << KaWkbTypes::PointGeometry << quint64(KaSymbolChangeFlags::Size) << QVariant(20.0);
    QTest::newRow("point preset") << KaWkbTypes::PointGeometry << quint64(KaSymbolChangeFlags::PresetId) << QVariant(4);
    // The alpha of 4 shows whether transparency survives both the setter and the JSON text.
    QTest::newRow("line colour") << KaWkbTypes::LineGeometry << quint64(KaSymbolChangeFlags::FillColor)
                                 << QVariant(QColor(1, 2, 3, 4));
    // Sizes and widths are doubles and presets are ints, so that the values compare equal to what
    // the reader returns.
    QTest::newRow("line width") << KaWkbTypes::LineGeometry << quint64(KaSymbolChangeFlags::Width) << QVariant(6.0);
    QTest::newRow("line preset") << KaWkbTypes::LineGeometry << quint64(KaSymbolChangeFlags::PresetId) << QVariant(14);
    QTest::newRow("fill colour") << KaWkbTypes::PolygonGeometry << quint64(KaSymbolChangeFlags::FillColor)
                                 << QVariant(QColor(9, 9, 9));
    QTest::newRow("fill width") << KaWkbTypes::PolygonGeometry << quint64(KaSymbolChangeFlags::Width) << QVariant(3.0);
    QTest::newRow("fill outline") << KaWkbTypes::PolygonGeometry << quint64(KaSymbolChangeFlags::OutlineColor)
                                  << QVariant(QColor(200, 0, 0));
    QTest::newRow("fill preset") << KaWkbTypes::PolygonGeometry << quint64(KaSymbolChangeFlags::PresetId)
                                 << QVariant(23);
}

// Checks each value twice, once in memory and once after writing the content to JSON and parsing
// it again. A single layer per symbol keeps the sharing between layers out of it.
void tst_stylepanels_change_model::writtenValuesReadBack()
{
    QFETCH(KaWkbTypes::GeometryType, geometry);
    QFETCH(quint64, flag);
    QFETCH(QVariant, value);
    // The layers each geometry's default symbols are made of, plus the JSON round trip.
    QList<KaSymbolLayerContent*> layers;
    if (geometry == KaWkbTypes::PointGeometry)
        layers = {new KaSvgSymbolLayerContent()};
    else if (geometry == KaWkbTypes::LineGeometry)
        layers = {new KaLineSymbolLayerContent()};
    else
        layers = {new KaFillSymbolLayerContent()};
    std::unique_ptr<KaSingleSymbolContent> content(contentWith(layers));
    setSymbolProperty(geometry, content.get(), flag, value);
    QCOMPARE(symbolProperty(geometry, content.get(), flag), value);
    KaSingleSymbolContent reread(QString::fromUtf8(jsonOf(*content)));
    QCOMPARE(symbolProperty(geometry, &reread, flag), value);
    // Writing the parsed content again must give the same bytes, which also covers the properties
    // the row did not touch.
    QCOMPARE(jsonOf(reread), jsonOf(*content));
}

// Covers the text of each kind of selection and the enum behind it. A text exists for single kinds
// and for All; masks and combinations of kinds give an empty text.
void tst_stylepanels_change_model::selectionKinds()
{
    using T = KaSelectFeaturePannel;
    const auto text = &KaStylePanelsTestSeam::selectionKindText;
    // The text is not simply the enum key: All is written as "AllFeature", although its key,
    // checked at the end, is "All".
    QCOMPARE(text(T::All), QStringLiteral("AllFeature"));
    QCOMPARE(text(T::MixedLayer_Line), QStringLiteral("MixedLayer_Line"));
    QCOMPARE(text(T::PolygonLayer_Polygon), QStringLiteral("PolygonLayer_Polygon"));
    QVERIFY(text(T::MixedLayer).isEmpty());
    QVERIFY(text(T::LayerFeatureType(0x111 | 0x212)).isEmpty());
    // The six single kinds together must make up All exactly, so a new kind has to be added to All
    // and to this list.
    const int all = T::MixedLayer_Point | T::MixedLayer_Line | T::MixedLayer_Polygon | T::PointLayer_Point
                    | T::LinestringLayer_Line | T::PolygonLayer_Polygon;
    QCOMPARE(all, int(T::All));
    // fromType only works while the flags are registered with Qt's meta-object system.
    const QMetaEnum meta = QMetaEnum::fromType<T::LayerFeatureTypes>();
    QVERIFY(meta.isFlag());
    // With 13 keys the last index is 12, so the check on key 12 below also fixes All as the last
    // one declared.
    QCOMPARE(meta.keyCount(), 13);
    QCOMPARE(meta.keyToValue("LinestringLayer_Line"), 0x2022);
    QCOMPARE(QByteArray(meta.key(12)), QByteArray("All"));
}

QTEST_MAIN(tst_stylepanels_change_model)
#include "tst_stylepanels_change_model.moc"
