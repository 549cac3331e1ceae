// The four preset tables and their apply operations on real contents, the
// drawings they name, and the texts a gallery shows per locale.

#include "KaFillSymbolLayerContent.h"
#include "KaCore.h"
#include "KaKMLDataMetadata.h"
#include "KaKMLVectorLayer.h"
#include "KaKMLWriter.h"
#include "KaLayerDataMetadata.h"
#include "KaLayerDataProvider.h"
#include "KaProviderRegister.h"
#include "KaLayerVectorLayer.h"
#include "KaMapRendererJob.h"
#include "KaMapSettings.h"
#include "KaSpatialReference.h"
#include "KaStyleConfig.h"
#include "ProviderTestUtil.h"
#include "KaLabelSettingsContent.h"
#include "KaLineSymbolLayerContent.h"
#include "KaMarkerSymbolLayerContent.h"
#include "KaRasterSymbolLayerContent.h"
#include "KaSingleSymbolContent.h"
#include "KaLabelingPannel.h"
#include "KaRibbonGalleryGroupItemDelegate.h"
#include "KaStylePanelsTestSeam.h"
#include "KaStylePresets.h"
#include "KaSymbolPannel.h"
#include "KaTestSupport.h"
#include "SARibbonComboBox.h"
#include "SARibbonGalleryGroup.h"
#include "StylePanelControls.h"
#include "KaSvgSymbolLayerContent.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcessEnvironment>
#include <QSvgRenderer>
#include <QAction>
#include <QApplication>
#include <QJsonDocument>
#include <QProcess>
#include <QTextStream>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <memory>

namespace
{
// Appends the layers in list order and returns a content the caller must own. The tests keep their
// own pointers to the layers and read them after a preset is applied, so the content has to hold
// these very objects, not copies.
KaSingleSymbolContent* contentWith(QList<KaSymbolLayerContent*> layers)
{
    auto* content = new KaSingleSymbolContent();
    for (KaSymbolLayerContent* layer : layers)
        content->appendSymbolLayer(layer);
    return content;
}

// Compact JSON of the whole content, so that one string comparison covers every property that is
// written out.
QString jsonOf(const KaSingleSymbolContent& content)
{
    return QString::fromUtf8(QJsonDocument(content.toJson()).toJson(QJsonDocument::Compact));
}

QString jsonOf(const KaLabelSettingsContent& content)
{
    return QString::fromUtf8(QJsonDocument(content.toJson()).toJson(QJsonDocument::Compact));
}
}

// Checks the preset tables row by row, then applies presets to contents built in memory, and last
// renders them through real layers and a map job. The apply tests look at properties and JSON
// text, while the render test looks at pixels. The locale test starts this same program again as a
// child and compares what its main prints.
class tst_stylepanels_presets : public QObject
{
    Q_OBJECT

private slots:
    void tablesAreContiguousAndValid();
    void labelPresetWritesFontAndColours();
    void linePresetWritesEveryKind_data();
    void linePresetWritesEveryKind();
    void fillPresetWritesEveryKind();
    void pointPresetSetsDrawingSizeAndAnchor_data();
    void pointPresetSetsDrawingSizeAndAnchor();
    void idsOutsideTheTablesChangeNothing_data();
    void idsOutsideTheTablesChangeNothing();
    void drawingsAreThereAndPutTheirTipOnTheAnchor();
    void galleryCaptionsUseTheCell_data();
    void galleryCaptionsUseTheCell();
    void galleryTextFollowsTheLocale_data();
    void galleryTextFollowsTheLocale();
    void presetsAreDrawnInEveryLayerKind_data();
    void presetsAreDrawnInEveryLayerKind();
};

// Walks each table with a running counter, so a gap, a repeated id or a wrong order fails at the
// row where it occurs. The sizes checked first fix the number of rows; adding a preset means
// changing them here, and the out-of-range ids in the other tests as well.
void tst_stylepanels_presets::tablesAreContiguousAndValid()
{
    QCOMPARE(labelStylePresets().size(), 19);
    QCOMPARE(lineSymbolPresets().size(), 15);
    QCOMPARE(pointSymbolPresets().size(), 9);
    QCOMPARE(fillSymbolPresets().size(), 24);
    int expected = 0;
    for (auto it = labelStylePresets().cbegin(); it != labelStylePresets().cend(); ++it, ++expected) {
        QCOMPARE(it.key(), expected);
        QCOMPARE(it->id, expected);
        QVERIFY(it->isValid());
        QCOMPARE(it->family, QStringLiteral("Arial"));
        QVERIFY(!it->bold && !it->italic && !it->underline && !it->strikeOut);
        // Only the first row has white text on black.
        QCOMPARE(it->bufferColor, expected == 0 ? QColor(0, 0, 0) : QColor(254, 254, 254));
    }
    // The counter is shared by the four loops and has to start again at 0 for each table.
    expected = 0;
    for (auto it = lineSymbolPresets().cbegin(); it != lineSymbolPresets().cend(); ++it, ++expected) {
        QCOMPARE(it->id, expected);
        QVERIFY(it->isValid());
        // Row 8 is compared with row 1, row 9 with row 2, and so on up to row 14 with row 7. Only
        // the width differs, and it must be 4.
        if (expected >= 8) {
            // The wide rows repeat names and colours of rows 1 to 7.
            QCOMPARE(it->name, lineSymbolPresets().value(expected - 7).name);
            QCOMPARE(it->color, lineSymbolPresets().value(expected - 7).color);
            QCOMPARE(it->width, 4.0);
        }
    }
    expected = 0;
    for (auto it = pointSymbolPresets().cbegin(); it != pointSymbolPresets().cend(); ++it, ++expected)
        QVERIFY(it->id == expected && it->isValid());
    expected = 0;
    for (auto it = fillSymbolPresets().cbegin(); it != fillSymbolPresets().cend(); ++it, ++expected)
        QVERIFY(it->id == expected && it->isValid());
    QCOMPARE(fillSymbolPresets().value(0).fillColor, QColor(255, 255, 255, 63));
    // Rows 13 and 14 share one fill colour on purpose of this check, so a colour alone does not
    // identify a fill preset.
    QCOMPARE(fillSymbolPresets().value(13).fillColor, fillSymbolPresets().value(14).fillColor);

    // Key 19 is one past the last row. value() then returns a default-constructed preset, so the
    // defaults of the struct, above all the id of -1, are what tells a missing row from a real
    // one.
    const KaLabelStylePreset missing = labelStylePresets().value(19);
    QCOMPARE(missing.id, -1);
    QCOMPARE(missing.size, 10.5);
    QVERIFY(!missing.isValid());
}

// The content starts with settings the preset must overwrite and one it must leave alone. Bold and
// strike-out have to be cleared, while placement 3 has to survive.
void tst_stylepanels_presets::labelPresetWritesFontAndColours()
{
    KaLabelSettingsContent content;
    content.setPlacement(KaLabeling::Placement(3));
    content.setBold(true);
    content.setStrikeOut(true);
    applyLabelStylePreset(&content, 2);
    QCOMPARE(content.symbolId(), 2);
    QCOMPARE(content.family(), QStringLiteral("Arial"));
    QCOMPARE(content.pixelSize(), 12.0);
    QCOMPARE(content.color(), QColor(148, 32, 33));
    QCOMPARE(content.bufferColor(), QColor(254, 254, 254));
    QVERIFY(!content.bold() && !content.italic() && !content.underline() && !content.strikeOut());
    QCOMPARE(int(content.placement()), 3);

    // The stored text reads back to the same content and writes the same text.
    KaLabelSettingsContent reread;
    QVERIFY(reread.fromJson(jsonOf(content)));
    QCOMPARE(jsonOf(reread), jsonOf(content));
    // Equal texts alone would also result if the family were never written, so the family is
    // checked on the reread content too.
    QCOMPARE(reread.family(), QStringLiteral("Arial"));
}

void tst_stylepanels_presets::linePresetWritesEveryKind_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<double>("width");
    // Ids 1 and 8 share the red and differ only in width, which shows that the width comes from
    // the row and not from the colour.
    QTest::newRow("red 1") << 1 << QColor("#FF0000") << 1.0;
    QTest::newRow("red 4") << 8 << QColor("#FF0000") << 4.0;
    QTest::newRow("purple 4") << 14 << QColor("#800080") << 4.0;
    QTest::newRow("default") << 0 << QColor(33, 150, 243) << 1.0;
}

// One content holds a layer of each kind, so a single call shows what a line preset does to each:
// line and marker take colour and width, the raster takes the width only, and the fill is checked
// for the colour.
void tst_stylepanels_presets::linePresetWritesEveryKind()
{
    QFETCH(int, id);
    QFETCH(QColor, color);
    QFETCH(double, width);
    auto* line = new KaLineSymbolLayerContent();
    auto* marker = new KaMarkerSymbolLayerContent();
    auto* raster = new KaRasterSymbolLayerContent();
    // Cyan is none of the colours in the data rows, so a raster layer that was recoloured by
    // mistake would be noticed.
    raster->setColor(Qt::cyan);
    auto* fill = new KaFillSymbolLayerContent();
    std::unique_ptr<KaSingleSymbolContent> content(contentWith({line, marker, raster, fill}));
    applyLineSymbolPreset(content.get(), id);
    QCOMPARE(content->symbolId(), id);
    QCOMPARE(line->color(), color);
    QCOMPARE(line->width(), width);
    QCOMPARE(marker->color(), color);
    // A marker has no width; the preset's line width becomes its size, for example 4 for id 8.
    QCOMPARE(marker->size(), width);
    QCOMPARE(raster->size(), width);
    QCOMPARE(raster->color(), QColor(Qt::cyan));
    QCOMPARE(fill->color(), color);
}

// Applies three presets one after another to the same content, so each call must also replace what
// the one before it left behind.
void tst_stylepanels_presets::fillPresetWritesEveryKind()
{
    auto* fill = new KaFillSymbolLayerContent();
    auto* outline = new KaLineSymbolLayerContent();
    auto* marker = new KaMarkerSymbolLayerContent();
    std::unique_ptr<KaSingleSymbolContent> content(contentWith({fill, outline, marker}));

    // Preset 1 is hollow: white with alpha 0 inside a black stroke of width 1. The marker takes
    // the fill colour and so becomes fully transparent.
    applyFillSymbolPreset(content.get(), 1);
    QCOMPARE(fill->color(), QColor(255, 255, 255, 0));
    QCOMPARE(fill->strokeColor(), QColor(Qt::black));
    QCOMPARE(fill->strokeWidth(), 1.0);
    // A line layer is the outline: the fill colour first, then the stroke colour.
    QCOMPARE(outline->color(), QColor(Qt::black));
    QCOMPARE(outline->width(), 1.0);
    QCOMPARE(marker->color(), QColor(255, 255, 255, 0));

    // Preset 3 has no stroke. The width of 1 left by preset 1 must go back to 0 on both the fill
    // and the outline layer, or the old outline would stay visible.
    applyFillSymbolPreset(content.get(), 3);
    QCOMPARE(content->symbolId(), 3);
    QCOMPARE(fill->color(), QColor("#0000FF"));
    QCOMPARE(fill->strokeWidth(), 0.0);
    QCOMPARE(outline->width(), 0.0);

    // Preset 5 has a coloured stroke, which must reach the fill's stroke and the separate outline
    // layer alike.
    applyFillSymbolPreset(content.get(), 5);
    QCOMPARE(fill->strokeColor(), QColor("#6091ED"));
    QCOMPARE(outline->color(), QColor("#6091ED"));
}

void tst_stylepanels_presets::pointPresetSetsDrawingSizeAndAnchor_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<double>("previousSize");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QPointF>("anchor");
    // The previous sizes lie below, at zero and above the expected 32, to show that the result
    // does not depend on the old size. An anchor of (16, 0) is the middle of the bottom edge of a
    // drawing 32 wide.
    QTest::newRow("default from 16") << 0 << 16.0 << ":/style/toolbar_feature/Point_Default.svg" << QPointF(16, 0);
    QTest::newRow("yellow from 0") << 1 << 0.0 << ":/symbol/Resource/point_style_symbol/001_20_2_ylw-pushpin.svg"
                                   << QPointF(10, 1);
    QTest::newRow("white from 64") << 8 << 64.0 << ":/symbol/Resource/point_style_symbol/008_20_2_wht-pushpin.svg"
                                   << QPointF(10, 1);
}

// Applies a point preset twice: to a content with a drawing layer beside a marker, and to one with
// a marker alone. Only the drawing layer may change; the id is stored in both cases.
void tst_stylepanels_presets::pointPresetSetsDrawingSizeAndAnchor()
{
    QFETCH(int, id);
    QFETCH(double, previousSize);
    QFETCH(QString, path);
    QFETCH(QPointF, anchor);
    auto* svg = new KaSvgSymbolLayerContent();
    // Size, anchor and colour all start with values other than the expected ones, so each must
    // really be written.
    svg->setSize(previousSize);
    svg->settAnchor(QPointF(3, 7));
    svg->setColor(Qt::red);
    auto* marker = new KaMarkerSymbolLayerContent();
    marker->setSize(5);
    marker->setColor(Qt::green);
    std::unique_ptr<KaSingleSymbolContent> content(contentWith({svg, marker}));
    applyPointSymbolPreset(content.get(), id);
    QCOMPARE(content->symbolId(), id);
    QCOMPARE(svg->path(), path);
    QCOMPARE(svg->size(), 32.0);
    QCOMPARE(svg->anchor(), anchor);
    // The red is replaced by a fully transparent colour, not merely left out.
    QCOMPARE(svg->color(), QColor(0, 0, 0, 0));
    // Other kinds stay as they were.
    QCOMPARE(marker->size(), 5.0);
    QCOMPARE(marker->color(), QColor(Qt::green));

    // A content with only a simple marker receives the id alone.
    auto* only = new KaMarkerSymbolLayerContent();
    only->setSize(9);
    std::unique_ptr<KaSingleSymbolContent> plain(contentWith({only}));
    applyPointSymbolPreset(plain.get(), id);
    QCOMPARE(plain->symbolId(), id);
    QCOMPARE(only->size(), 9.0);
    // The reference never had a preset applied, so the id is put back to 0 before the texts are
    // compared. Its marker is copied after the call, which is why the marker's size needs its own
    // check above.
    plain->setSymbolId(0);
    std::unique_ptr<KaSingleSymbolContent> reference(contentWith({new KaMarkerSymbolLayerContent(*only)}));
    QCOMPARE(jsonOf(*plain), jsonOf(*reference));
}

// The table column is 0 for labels, 1 for lines, 2 for points and 3 for fills. The ids 19, 15, 9
// and 24 are the first ones past the end of each table; the others are negative, down to the
// smallest int.
void tst_stylepanels_presets::idsOutsideTheTablesChangeNothing_data()
{
    QTest::addColumn<int>("table");
    QTest::addColumn<int>("id");
    QTest::newRow("label 19") << 0 << 19;
    QTest::newRow("label -1") << 0 << -1;
    QTest::newRow("line 15") << 1 << 15;
    QTest::newRow("line -3") << 1 << -3;
    QTest::newRow("point 9") << 2 << 9;
    QTest::newRow("fill 24") << 3 << 24;
    QTest::newRow("fill min") << 3 << std::numeric_limits<int>::min();
}

void tst_stylepanels_presets::idsOutsideTheTablesChangeNothing()
{
    QFETCH(int, table);
    QFETCH(int, id);
    if (table == 0) {
        KaLabelSettingsContent content;
        // The id and the family are set by hand, so a call that resets the content would show up
        // as well as one that writes a preset.
        content.setSymbolId(5);
        content.setFamily(QStringLiteral("Serif"));
        const QString before = jsonOf(content);
        applyLabelStylePreset(&content, id);
        QCOMPARE(jsonOf(content), before);
        QCOMPARE(content.symbolId(), 5);
        return;
    }
    // This one content serves the line, point and fill tables, with a drawing, a line and a fill
    // layer for the presets to act on.
    std::unique_ptr<KaSingleSymbolContent> content(
        contentWith({new KaSvgSymbolLayerContent(), new KaLineSymbolLayerContent(), new KaFillSymbolLayerContent()}));
    content->setSymbolId(4);
    // The snapshot is taken after the id is set, so a changed id would be seen in the text if it
    // is stored there; the last check reads the id directly.
    const QString before = jsonOf(*content);
    if (table == 1)
        applyLineSymbolPreset(content.get(), id);
    else if (table == 2)
        applyPointSymbolPreset(content.get(), id);
    else
        applyFillSymbolPreset(content.get(), id);
    QCOMPARE(jsonOf(*content), before);
    QCOMPARE(content->symbolId(), 4);
}

// Draws each preset's picture large and samples pixels close to the anchor, because a wrong anchor
// would place the pin's tip beside the point it marks.
void tst_stylepanels_presets::drawingsAreThereAndPutTheirTipOnTheAnchor()
{
    // Every drawing a point preset names renders; the pixel at the anchor
    // (from the left and bottom edges) and just above it is part of the pin.
    for (const KaPointSymbolPreset& preset : pointSymbolPresets()) {
        QSvgRenderer renderer(preset.symbolPath);
        QVERIFY2(renderer.isValid(), qPrintable(preset.symbolPath));
        QImage image(320, 320, QImage::Format_ARGB32);
        // A new QImage has undefined contents; without this fill the alpha checks would read
        // leftover memory.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        // Converts drawing units to image pixels. A size of 32 gives a scale of 10, so the anchor
        // (10, 1) lies at column 100, 10 pixels above the bottom edge.
        const double scale = 320.0 / preset.size;
        const int x = qBound(0, int(preset.anchor.x() * scale), 319);
        // Image rows count from the top while the anchor counts from the bottom. For the anchor
        // (10, 1) this gives 320 - 10 - 12 = 298, a little above the tip; qBound keeps the sample
        // inside the image.
        const int y = qBound(0, int(320 - preset.anchor.y() * scale) - 12, 319);
        QVERIFY2(qAlpha(image.pixel(x, y)) > 0, qPrintable(preset.symbolPath));
        // Nothing of the drawing lies far below the anchor.
        const int below = int(320 - preset.anchor.y() * scale) + 8;
        if (below < 320)
            QCOMPARE(qAlpha(image.pixel(x, below)), 0);
    }
    // The button drawings carry the colour the pannels replace.
    for (const char* name : {"Fill_Color", "Outline_Color", "Text_Color", "Text_Outline_Color"}) {
        QFile file(QStringLiteral(":/style/toolbar_feature/%1.svg").arg(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The search is for the exact characters, so a drawing saved again with other spacing,
        // letter case or attribute order fails here.
        QVERIFY(file.readAll().contains("fill=\"#FFCC00\" fill-opacity=\"1\""));
        QFile none(QStringLiteral(":/style/toolbar_feature/%1_None.svg").arg(QLatin1String(name)));
        QVERIFY(none.exists());
    }
    // Each pushpin needs a second file beside it, for example 001_20_2_ylw-pushpin_show.svg for
    // 001_20_2_ylw-pushpin.svg. Row 0 is not covered.
    for (int id = 1; id <= 8; ++id)
        QVERIFY(QFile::exists(QString(pointSymbolPresets().value(id).symbolPath).replace(".svg", "_show.svg")));
}

void tst_stylepanels_presets::galleryCaptionsUseTheCell_data()
{
    QTest::addColumn<int>("geometry");
    QTest::newRow("points") << 0;
    QTest::newRow("lines") << 1;
    QTest::newRow("polygons") << 2;
}

// Every caption is drawn whole where two lines of the cell's width hold it
// ("blue-pushpin" was cut to "blue-pus…" in a cell that holds it), and the
// drawn caption is as wide as its longest line, its icon above it.
void tst_stylepanels_presets::galleryCaptionsUseTheCell()
{
    QFETCH(int, geometry);
    KaSymbolPannel pannel{KaWkbTypes::GeometryType(geometry)};
    SARibbonGalleryGroup* group = StyleTest::SymbolControls(pannel).galleryGroup;
    QAbstractItemModel* model = group->model();
    QVERIFY(model && model->rowCount() > 0);
    // Cell size and font are taken from the live gallery, so the limits below follow its real
    // layout.
    const QSize cell = group->gridSize();
    const QFontMetrics metrics(group->font());
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        const QString text = index.data(Qt::DisplayRole).toString();
        // The text gets two pixels less than the cell's width, and the same limit is used when
        // each line is measured below.
        const QStringList lines = KaRibbonGalleryGroupItemDelegate::captionLines(text, metrics, cell.width() - 2);
        // Nothing lost between the lines but the space a break took.
        QString joined = lines.join(QString());
        // A caption with an ellipsis has lost letters and cannot be compared as text; the rest are
        // compared without spaces, since a line break takes one away.
        if (!joined.contains(QChar(0x2026)))
            QCOMPARE(joined.remove(QLatin1Char(' ')), QString(text).remove(QLatin1Char(' ')));
        for (const QString& line : lines)
            QVERIFY2(metrics.horizontalAdvance(line) <= cell.width() - 2, qPrintable(line));

        // The picture is exactly one cell, so the delegate paints at the origin and pixel
        // positions equal positions in the cell.
        QImage image(cell, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            // The painter lives in its own block so that it has finished before the pixels are
            // read.
            QPainter painter(&image);
            QStyleOptionViewItem option;
            // initFrom() also sets the rectangle and palette from the widget, so the cell's own
            // values must be assigned after it.
            option.initFrom(group);
            option.rect = QRect(QPoint(0, 0), cell);
            option.font = group->font();
            option.palette.setColor(QPalette::Text, Qt::black);
            group->itemDelegate()->paint(&painter, option, index);
        }
        // The caption's ink: dark grey text under the icon.
        const int textTop = cell.height() - lines.size() * metrics.lineSpacing() - 4;
        // These start values make a missing caption fail: with no ink in a cell 70 wide, right -
        // left + 1 is -70, below any widest - 6.
        int left = cell.width();
        int right = -1;
        for (int y = textTop; y < cell.height(); ++y) {
            for (int x = 0; x < cell.width(); ++x) {
                if (qGray(image.pixel(x, y)) < 110) {
                    left = qMin(left, x);
                    right = qMax(right, x);
                }
            }
        }
        // Uses the bounding box and not the advance, because it is compared with the span of drawn
        // pixels, which has no side spacing.
        int widest = 0;
        for (const QString& line : lines)
            widest = qMax(widest, metrics.boundingRect(line).width());
        // Faint smoothed edges fall under the ink threshold; an elided
        // caption lacks whole letters.
        QVERIFY2(right - left + 1 >= widest - 6,
                 qPrintable(QStringLiteral("%1: ink %2 px, text %3 px").arg(text).arg(right - left + 1).arg(widest)));
    }
}

void tst_stylepanels_presets::galleryTextFollowsTheLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("fill");
    QTest::addColumn<QString>("pannels");
    // The last column is the child's third line: the number of size entries, the text shown for
    // 10.5, and the second entries of the label and point galleries. For Chinese the size box has
    // 38 entries and shows a named size.
    QTest::newRow("zh_CN") << "zh_CN" << QString::fromUtf8("国家注记") << QString::fromUtf8("空心")
                           << QString::fromUtf8("38 五号 州注记 黄色图钉");
    QTest::newRow("en_US") << "en_US"
                           << "country"
                           << "Hollow"
                           << "22 10.5 continent ylw-pushpin";
    // German stands for a locale without texts of its own here: the same English texts are
    // expected.
    QTest::newRow("de_DE") << "de_DE"
                           << "country"
                           << "Hollow"
                           << "22 10.5 continent ylw-pushpin";
}

// Runs the program again with another environment and compares the first three lines of its
// standard output with the row's texts.
void tst_stylepanels_presets::galleryTextFollowsTheLocale()
{
    QFETCH(QString, locale);
    QFETCH(QString, label);
    QFETCH(QString, fill);
    QFETCH(QString, pannels);
    // The system locale is read from the environment once per process: ask a
    // child of this program started with the locale.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // These variables take precedence over LANG, so if one were inherited the child would not use
    // the row's locale.
    env.remove(QStringLiteral("LC_ALL"));
    env.remove(QStringLiteral("LC_MESSAGES"));
    env.remove(QStringLiteral("LANGUAGE"));
    env.insert(QStringLiteral("LANG"), locale + QStringLiteral(".UTF-8"));
    // This variable sends the child into the printing branch of main; without it the child would
    // run the whole test again and start children of its own.
    env.insert(QStringLiteral("KA_PRINT_PRESET_TEXTS"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(KaTest::patienceMs()));
    const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'));
    // Checked before at() is used, since a child that printed too little would otherwise lead to
    // an index out of range.
    QVERIFY(lines.size() >= 3);
    QCOMPARE(lines.at(0), label);
    QCOMPARE(lines.at(1), fill);
    QCOMPARE(lines.at(2), pannels);
}

void tst_stylepanels_presets::presetsAreDrawnInEveryLayerKind_data()
{
    QTest::addColumn<int>("layerType"); // 2 line, 3 polygon, 7 mixed, 0 a KML file styled with the preset
    QTest::addColumn<bool>("line");     // a line preset, else a fill preset
    QTest::addColumn<int>("id");
    // Line presets go into the line, mixed and KML cases, fill presets into polygon, mixed and
    // KML. With 15 and 24 presets this makes 45 + 72 = 117 rows.
    for (int type : {2, 7, 0})
        for (int id : lineSymbolPresets().keys())
            QTest::addRow("line %d in layer type %d", id, type) << type << true << id;
    for (int type : {3, 7, 0})
        for (int id : fillSymbolPresets().keys())
            QTest::addRow("fill %d in layer type %d", id, type) << type << false << id;
}

namespace
{
// Centred on pixel rows and columns of the 200 x 200 image of (0 0, 10 10).
const char* const kPresetLine = "1 5.025, 9 5.025";
// At 20 pixels per unit the left edge at 2.025 falls at 40.5, the centre of column 40. The ring
// ends with its first point, as a closed polygon must.
const char* const kPresetRing = "2.025 2.025, 7.975 2.025, 7.975 7.975, 2.025 7.975, 2.025 2.025";

// A layer file of the given kind holding one feature in the preset's style.
std::unique_ptr<KaLayer> presetLayerFile(const QString& dir, int layerType, bool line, int id)
{
    // Returns null on each failure, which the calling test reports through its check of the layer.
    std::unique_ptr<KaLayerDataProvider> provider(ProviderTest::createProvider(dir, layerType));
    if (!provider)
        return nullptr;
    const QString wkt = line ? QStringLiteral("LINESTRING (%1)").arg(QLatin1String(kPresetLine))
                             : QStringLiteral("POLYGON ((%1))").arg(QLatin1String(kPresetRing));
    KaFeature feature = ProviderTest::featureOf(provider->featureDefn(), wkt);
    if (!provider->GetSpatialiteDb()->addFeature(feature))
        return nullptr;
    // In a mixed layer the starting style is chosen by the geometry of the feature, 2 for a line
    // and 3 for a polygon; otherwise it follows the layer type.
    KaStyleConfig* styles = KaStyleConfig::instance();
    KaSingleSymbolContent* start = layerType == 7
                                       ? styles->mixedLayerFeatureSymbolContent(KaWkbTypes::Type(line ? 2 : 3))
                                       : styles->defaultFeatureSymbolContent(KaWkbTypes::Type(layerType));
    if (!start)
        return nullptr;
    // The starting content comes from the shared style configuration, so the preset is applied to
    // a copy and does not leak into the following rows.
    std::unique_ptr<KaSingleSymbolContent> content(new KaSingleSymbolContent(*start));
    if (line)
        applyLineSymbolPreset(content.get(), id);
    else
        applyFillSymbolPreset(content.get(), id);
    // A mixed layer gets the style for this one feature, by its FID, so the feature has to be
    // added first. The other kinds get it as the style of the layer.
    if (layerType == 7) {
        if (provider->addSymbolStyle(content.get(), {feature.FID()}) <= 0)
            return nullptr;
    } else {
        provider->updateSymbolStyle(content.get());
    }
    // The provider is released before the layer opens the same data through its path.
    provider.reset();
    return std::make_unique<KaLayerVectorLayer>(LayerstoreTest::layerPath(dir), QStringLiteral("presets"));
}

// A KML file whose placemark carries the preset's colours as its line or
// polygon style, drawn by the KML layer's own renderer.
std::unique_ptr<KaLayer> presetKmlFile(const QString& dir, bool line, int id)
{
    QString style;
    QString geometry;
    // Turns WKT pairs into KML tuples: "1 5.025, 9 5.025" becomes "1,5.025 9,5.025". The semicolon
    // holds the place of the separator between points while the inner spaces become commas, so the
    // three steps must stay in this order.
    auto coordinates = [](const char* wkt) {
        return QString::fromLatin1(wkt)
            .replace(QLatin1String(", "), QLatin1String(";"))
            .replace(QLatin1Char(' '), QLatin1Char(','))
            .replace(QLatin1Char(';'), QLatin1Char(' '));
    };
    if (line) {
        const KaLineSymbolPreset preset = lineSymbolPresets().value(id);
        // KML orders colour digits as alpha, blue, green, red, unlike QColor::name(), so the
        // colour goes through the KML writer's formatter.
        style = QStringLiteral("<LineStyle><color>%1</color><width>%2</width></LineStyle>")
                    .arg(KaKML::KaKMLWriter::FormatColor(preset.color))
                    .arg(preset.width);
        geometry =
            QStringLiteral("<LineString><coordinates>%1</coordinates></LineString>").arg(coordinates(kPresetLine));
    } else {
        const KaFillSymbolPreset preset = fillSymbolPresets().value(id);
        style = QStringLiteral("<PolyStyle><color>%1</color></PolyStyle>")
                    .arg(KaKML::KaKMLWriter::FormatColor(preset.fillColor));
        geometry = QStringLiteral("<Polygon><outerBoundaryIs><LinearRing><coordinates>%1</coordinates></LinearRing>"
                                  "</outerBoundaryIs></Polygon>")
                       .arg(coordinates(kPresetRing));
    }
    const QString path = dir + QStringLiteral("/presets.kml");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return nullptr;
    // Both texts go into a single arg() call, so a percent sign and digit inside the first would
    // not be taken for a place marker.
    file.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><Placemark><Style>%1</Style>%2"
                              "</Placemark></Document></kml>\n")
                   .arg(style, geometry)
                   .toUtf8());
    // Closing writes out the buffered text before the layer reads the file by its path.
    file.close();
    return std::make_unique<KaKMLVectorLayer>(path, QStringLiteral("presets"), QStringLiteral("KML"));
}
}

// A feature drawn with any preset, on a new layer of any kind, shows on the
// map's white in the preset's colours: the line, or the outline and the
// area over white.
void tst_stylepanels_presets::presetsAreDrawnInEveryLayerKind()
{
    QFETCH(int, layerType);
    QFETCH(bool, line);
    QFETCH(int, id);
    // The slot runs once for every data row, but a static is initialised only once, so the
    // providers are not registered again each time.
    static const bool started = [] {
        KaCore::initialize();
        KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
        KaProviderRegister::instance()->registerMetadata(new KaKMLDataMetadata);
        return true;
    }();
    QVERIFY(started);
    // Declared before the layer, so the layer is destroyed first and the directory is removed only
    // afterwards.
    QTemporaryDir dir;
    std::unique_ptr<KaLayer> layer =
        layerType == 0 ? presetKmlFile(dir.path(), line, id) : presetLayerFile(dir.path(), layerType, line, id);
    QVERIFY(layer);
    QVERIFY(layer->isValid());
    KaMapSettings settings;
    // The settings receive a plain pointer; the owner stays in this scope and outlives the job,
    // which is declared later.
    std::unique_ptr<KaSpatialReference> srs(KaSpatialReference::fromEPSG(4326));
    settings.setDestinationSrs(srs.get());
    // 200 pixels for 10 units give 20 pixels per unit, the scale on which the line and ring
    // coordinates rest. Changing the size or the extent means changing those and the sampled
    // pixels.
    settings.setOutputSize(QSize(200, 200));
    settings.setExtent(KaRectangle(0, 0, 10, 10));
    settings.setBackgroundColor(Qt::white);
    settings.setLayers({layer.get()});
    KaMapRendererJob job(settings);
    QSignalSpy finished(&job, &KaMapRendererJob::finished);
    job.start();
    QVERIFY(finished.wait(KaTest::patienceMs()));
    const QImage image = job.renderedImage();
    // Adds up the differences of the three channels and ignores alpha. Up to 24 in total counts as
    // equal, so (254, 254, 254) still passes as white with a sum of 3.
    auto near = [](const QColor& a, const QColor& b) {
        return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) <= 24;
    };
    // Gives the colour expected after blending over a white background, rounded to the nearest
    // value. A channel of 0 with alpha 51 keeps 80 percent of the white and becomes 204.
    auto overWhite = [](const QColor& c) {
        const double a = c.alphaF();
        return QColor(int(c.red() * a + 255 * (1 - a) + 0.5), int(c.green() * a + 255 * (1 - a) + 0.5),
                      int(c.blue() * a + 255 * (1 - a) + 0.5));
    };
    const QString where = QStringLiteral("%1 %2").arg(line ? QStringLiteral("line") : QStringLiteral("fill")).arg(id);
    if (line) {
        const KaLineSymbolPreset preset = lineSymbolPresets().value(id);
        // The line lies 5.025 * 20 = 100.5 pixels above the bottom, that is at 99.5 from the top,
        // the centre of row 99. Column 100 is halfway along it.
        const QColor shown = image.pixelColor(100, 99);
        QVERIFY2(near(shown, preset.color), qPrintable(where + QStringLiteral(": ") + shown.name()));
        // A separate check, because a preset that is itself nearly white would match its own
        // colour and still be invisible.
        QVERIFY2(!near(shown, Qt::white), qPrintable(where + QStringLiteral(" is not seen on white")));
        return;
    }
    const KaFillSymbolPreset preset = fillSymbolPresets().value(id);
    // The centre of the image is far from the ring's edges at columns 40 and 159, so only the fill
    // is seen here.
    const QColor area = image.pixelColor(100, 100);
    QVERIFY2(near(area, overWhite(preset.fillColor)), qPrintable(where + QStringLiteral(" area: ") + area.name()));
    // Column 40 is the ring's left edge and row 100 is about halfway up, away from the corners.
    const QColor outline = image.pixelColor(40, 100);
    if (layerType == 0) {
        // A KML polygon style carries the fill only: the outline is the KML
        // renderer's own, and keeps a hollow polygon in sight.
        QVERIFY2(!near(outline, Qt::white), qPrintable(where + QStringLiteral(" has no outline")));
        return;
    }
    // Without a stroke there is no outline colour to compare, and the fill alone has to be
    // visible.
    const bool stroked = preset.strokeWidth > 0;
    if (stroked)
        QVERIFY2(near(outline, preset.strokeColor), qPrintable(where + QStringLiteral(" outline: ") + outline.name()));
    // Either part may carry the visibility. The hollow preset 1 leaves the area white and passes
    // through its black stroke.
    QVERIFY2(!near(area, Qt::white) || (stroked && !near(outline, Qt::white)),
             qPrintable(where + QStringLiteral(" is not seen on white")));
}

// Serves two roles: with the environment variable set it prints preset texts for the locale test
// and ends, otherwise it runs the tests. The choice comes first, so a child never reaches qExec.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet("KA_PRINT_PRESET_TEXTS")) {
        QApplication app(argc, argv);
        KaTest::resetProgramDir();
        // Label row 2 and fill row 1 belong to the expected texts of the locale test, as does the
        // order of the printed lines.
        const KaLabelStylePreset label = labelStylePresets().value(2);
        const KaFillSymbolPreset fill = fillSymbolPresets().value(1);
        QTextStream out(stdout);
        // The parent decodes the output as UTF-8, so the encoding is fixed here and not left to
        // the locale.
        out.setCodec("UTF-8");
        out << presetDisplayText(label.name, label.displayName) << '\n'
            << presetDisplayText(fill.name, fill.displayName) << '\n';
        // What the pannels show: the size box's items, the text of 10.5 and
        // the second entries of the label and point galleries.
        KaLabelingPannel labeling;
        // Shows the size 10.5 before the controls are read, since the current text of the size box
        // is part of the output.
        KaStylePanelsTestSeam::showLabelSize(&labeling, 10.5);
        const StyleTest::LabelingControls labels(labeling);
        KaSymbolPannel points(KaWkbTypes::GeometryType(0));
        const StyleTest::SymbolControls symbols(points);
        out << labels.sizeBox->count() << ' ' << labels.sizeBox->currentText() << ' '
            << labels.galleryGroup->actionAt(1)->text() << ' ' << symbols.galleryGroup->actionAt(1)->text() << '\n';
        // Leaving the block destroys the stream, which writes out what it still holds before the
        // process ends.
        return 0;
    }
    QApplication app(argc, argv);
    tst_stylepanels_presets test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_stylepanels_presets.moc"
