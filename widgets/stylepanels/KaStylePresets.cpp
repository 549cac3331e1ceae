/*
 * Holds the built-in label, line, point and fill presets and writes a chosen one into a style
 * content. Each table is filled once by its build function and keyed by consecutive ids from 0;
 * the getters return the tables and the apply functions look rows up in them by id. An apply
 * function records the id in the content, then writes the row's values, through setSymbolProperty
 * for lines and fills and through the content's own setters for labels and points. Texts stay
 * untranslated in the tables and are turned into captions and samples at the moment they are asked
 * for.
 */
#include "KaStylePresets.h"

#include "KaLabelSettingsContent.h"
#include "KaSingleSymbolContent.h"
#include "KaStyleChangeModel.h"
#include "KaSvgSymbolLayerContent.h"

#include <QCoreApplication>
#include <QLocale>

namespace
{
// The id is the row's position: Default is 0, continent 1, country 2. An applied preset leaves its
// id in the content, so inserting or reordering rows changes which preset a remembered id means;
// add new rows at the end.
KaLabelStylePresets buildLabelPresets()
{
    // QT_TRANSLATE_NOOP marks a literal for the translation tools and leaves the text itself
    // unchanged. Its context must stay the one presetDisplayText and presetSampleText pass to
    // translate, or the lookup finds nothing.
    struct Row
    {
        const char* name;
        const char* displayName;
        const char* sample;
        double size;
        QColor color;
        QColor buffer;
    };
    // The buffer of every row but Default, which sets white text on a black buffer instead.
    const QColor nearWhite(254, 254, 254);
    // not shown: display names are shown only under a Chinese locale (presetDisplayText); samples are translated.
    const Row rows[] = {
        {"Default", "默认", QT_TRANSLATE_NOOP("KaStylePresets", "默认"), 10.5, QColor(255, 255, 255), QColor(0, 0, 0)},
        {QT_TRANSLATE_NOOP("KaStylePresets", "continent"), "州注记", QT_TRANSLATE_NOOP("KaStylePresets", "欧洲"), 16,
         QColor(1, 1, 1), nearWhite},
        {QT_TRANSLATE_NOOP("KaStylePresets", "country"), "国家注记",
         QT_TRANSLATE_NOOP("KaStylePresets", "中华人民共和国"), 12, QColor(148, 32, 33), nearWhite},
        {QT_TRANSLATE_NOOP("KaStylePresets", "capital"), "国外首都", QT_TRANSLATE_NOOP("KaStylePresets", "巴黎"), 12,
         QColor(1, 1, 1), nearWhite},
        {QT_TRANSLATE_NOOP("KaStylePresets", "abroad large city"), "国外重要城市",
         QT_TRANSLATE_NOOP("KaStylePresets", "开普敦"), 12, QColor(52, 52, 52), nearWhite},
        {QT_TRANSLATE_NOOP("KaStylePresets", "abroad province capital"), "国外一级行政中心",
         QT_TRANSLATE_NOOP("KaStylePresets", "黑道达"), 12, QColor(52, 52, 52), nearWhite},
        {QT_TRANSLATE_NOOP("KaStylePresets", "abroad county"), "国外一般城镇",
         QT_TRANSLATE_NOOP("KaStylePresets", "哈希克"), 12, QColor(104, 104, 104), nearWhite},
        {QT_TRANSLATE_NOOP("KaStylePresets", "china capital"), "中国首都", QT_TRANSLATE_NOOP("KaStylePresets", "北京"),
         12, QColor(1, 1, 1), nearWhite},
        {QT_TRANSLATE_NOOP("KaStylePresets", "province"), "省", QT_TRANSLATE_NOOP("KaStylePresets", "湖北省"), 12,
         QColor(66, 114, 165), nearWhite},
        {QT_TRANSLATE_NOOP("KaStylePresets", "province capital"), "省会",
         QT_TRANSLATE_NOOP("KaStylePresets", "石家庄市"), 12, QColor(0, 77, 168), nearWhite},
        {QT_TRANSLATE_NOOP("KaStylePresets", "district"), "地级市", QT_TRANSLATE_NOOP("KaStylePresets", "保定市"), 12,
         QColor(137, 90, 68), nearWhite},
        {QT_TRANSLATE_NOOP("KaStylePresets", "county"), "县级市", QT_TRANSLATE_NOOP("KaStylePresets", "任丘市"), 12,
         QColor(52, 52, 52), nearWhite},
        {QT_TRANSLATE_NOOP("KaStylePresets", "town"), "乡镇", QT_TRANSLATE_NOOP("KaStylePresets", "青山乡"), 12,
         QColor(78, 78, 78), nearWhite},
        {QT_TRANSLATE_NOOP("KaStylePresets", "railway station"), "火车站",
         QT_TRANSLATE_NOOP("KaStylePresets", "北京西站"), 12, QColor(0, 92, 230), nearWhite},
        {QT_TRANSLATE_NOOP("KaStylePresets", "airport"), "飞机场", QT_TRANSLATE_NOOP("KaStylePresets", "首都机场"), 12,
         QColor(0, 77, 168), nearWhite},
        {QT_TRANSLATE_NOOP("KaStylePresets", "historic"), "古迹、遗址",
         QT_TRANSLATE_NOOP("KaStylePresets", "周口店遗址"), 12, QColor(170, 102, 205), nearWhite},
        {QT_TRANSLATE_NOOP("KaStylePresets", "leisure"), "休闲娱乐、景区",
         QT_TRANSLATE_NOOP("KaStylePresets", "张家界景区"), 12, QColor(0, 128, 0), nearWhite},
        {QT_TRANSLATE_NOOP("KaStylePresets", "water"), "水系", QT_TRANSLATE_NOOP("KaStylePresets", "洪泽湖"), 12,
         QColor(34, 77, 168), nearWhite},
        {QT_TRANSLATE_NOOP("KaStylePresets", "islands"), "岛屿", QT_TRANSLATE_NOOP("KaStylePresets", "西沙群岛"), 12,
         QColor(1, 1, 1), nearWhite},
    };
    KaLabelStylePresets table;
    int id = 0;
    for (const Row& row : rows) {
        // Bold, italic, underline and strike-out are not table columns: they keep the preset
        // type's own defaults, and applyLabelStylePreset still writes them into the content.
        KaLabelStylePreset preset;
        preset.id = id;
        preset.size = row.size;
        preset.name = QString::fromUtf8(row.name);
        preset.displayName = QString::fromUtf8(row.displayName);
        preset.family = QStringLiteral("Arial");
        // Kept as source text: the table is built before any translator is installed.
        preset.sampleText = QString::fromUtf8(row.sample);
        preset.color = row.color;
        preset.bufferColor = row.buffer;
        table.insert(id++, preset);
    }
    return table;
}

// Id 0 is the default line, 1 to 7 are the colours at width 1, and 8 to 14 the same colours at
// width 4. Red is therefore both 1 and 8, so a name does not identify a row; the id does.
KaLineSymbolPresets buildLinePresets()
{
    struct Row
    {
        const char* name;
        const char* displayName;
        const char* color;
    };
    // not shown: display names are shown only under a Chinese locale (presetDisplayText).
    const Row colours[] = {
        {"Red", "红色", "#FF0000"},    {"Orange", "橙色", "#FFA500"}, {"Yellow", "黄色", "#FFFF00"},
        {"Green", "绿色", "#008000"},  {"Blue", "蓝色", "#0000FF"},   {"Indigo", "靛色", "#4B0082"},
        {"Purple", "紫色", "#800080"},
    };
    KaLineSymbolPresets table;
    auto add = [&table](const char* name, const char* displayName, const char* color, double width) {
        KaLineSymbolPreset preset;
        // The size before the insert is the next free id: 0 for the default, then 1 for the first
        // Red. This holds as long as rows are just added and none is removed.
        preset.id = table.size();
        preset.name = QString::fromUtf8(name);
        preset.displayName = QString::fromUtf8(displayName);
        preset.color = QColor(QString::fromLatin1(color));
        preset.width = width;
        table.insert(preset.id, preset);
    };
    // The default line's own blue: white is not seen on the map's white.
    add("Default", "默认", "#2196F3", 1); // not shown: display name, Chinese locale only
    for (const Row& row : colours)
        add(row.name, row.displayName, row.color, 1);
    // The same colours again, four times as wide.
    for (const Row& row : colours)
        add(row.name, row.displayName, row.color, 4);
    return table;
}

// The default point is id 0 and the pins follow as 1 to 8 in row order, so red-pushpin is 7. The
// default is built apart from the loop because its image lies under another resource path and its
// anchor differs.
KaPointSymbolPresets buildPointPresets()
{
    struct Row
    {
        const char* name;
        const char* displayName;
        const char* file;
    };
    // not shown: display names are shown only under a Chinese locale (presetDisplayText).
    const Row pins[] = {
        {QT_TRANSLATE_NOOP("KaStylePresets", "ylw-pushpin"), "黄色图钉", "001_20_2_ylw-pushpin.svg"},
        {QT_TRANSLATE_NOOP("KaStylePresets", "blue-pushpin"), "蓝色图钉", "002_20_2_blue-pushpin.svg"},
        {QT_TRANSLATE_NOOP("KaStylePresets", "grn-pushpin"), "绿色图钉", "003_20_2_grn-pushpin.svg"},
        {QT_TRANSLATE_NOOP("KaStylePresets", "ltblu-pushpin"), "浅蓝色图钉", "004_20_2_ltblu-pushpin.svg"},
        {QT_TRANSLATE_NOOP("KaStylePresets", "pink-pushpin"), "粉色图钉", "005_20_2_pink-pushpin.svg"},
        {QT_TRANSLATE_NOOP("KaStylePresets", "purple-pushpin"), "紫色图钉", "006_20_2_purple-pushpin.svg"},
        {QT_TRANSLATE_NOOP("KaStylePresets", "red-pushpin"), "红色图钉", "007_20_2_red-pushpin.svg"},
        {QT_TRANSLATE_NOOP("KaStylePresets", "wht-pushpin"), "白色图钉", "008_20_2_wht-pushpin.svg"},
    };
    KaPointSymbolPresets table;
    KaPointSymbolPreset first;
    first.id = 0;
    first.name = QStringLiteral("Default");
    first.displayName = QString::fromUtf8("默认"); // not shown: display name, Chinese locale only
    first.symbolPath = QStringLiteral(":/style/toolbar_feature/Point_Default.svg");
    first.size = 32;
    first.anchor = QPointF(16, 0);
    table.insert(0, first);
    for (const Row& row : pins) {
        KaPointSymbolPreset preset;
        preset.id = table.size();
        preset.name = QString::fromUtf8(row.name);
        preset.displayName = QString::fromUtf8(row.displayName);
        preset.symbolPath = QStringLiteral(":/symbol/Resource/point_style_symbol/") + QString::fromLatin1(row.file);
        // Size and anchor belong together: applyPointSymbolPreset writes the anchor after the
        // size, exactly as given here, so a new size needs its anchor looked at too.
        preset.size = 32;
        preset.anchor = QPointF(10, 1);
        table.insert(preset.id, preset);
    }
    return table;
}

// Ids follow the row order, and some names occur twice: Green is id 2 with stroke width 0 and id
// 10 with width 1. Callers must tell rows apart by id.
KaFillSymbolPresets buildFillPresets()
{
    struct Row
    {
        const char* name;
        const char* displayName;
        QColor fill;
        const char* stroke;
        double strokeWidth;
    };
    // A colour given as six hex digits is opaque. The two translucent fills therefore spell out
    // their alpha: 63 of 255 is about a quarter opaque for Default, and 0 leaves Hollow with no
    // visible fill.
    auto hex = [](const char* text) { return QColor(QString::fromLatin1(text)); };
    // not shown: display names are shown only under a Chinese locale (presetDisplayText).
    const Row rows[] = {
        {"Default", "默认", QColor(255, 255, 255, 63), "#000000", 1},
        {"Hollow", "空心", QColor(255, 255, 255, 0), "#000000", 1},
        {"Green", "绿色", hex("#008000"), "#000000", 0},
        {"Blue", "蓝色", hex("#0000FF"), "#000000", 0},
        {"Sun", "太阳", hex("#FFFF72"), "#000000", 0},
        {"Lake", "湖泊", hex("#97DBF2"), "#6091ED", 1},
        {"Rose", "玫瑰", hex("#FFD2D2"), "#F0F0F0", 1},
        {"Beige", "米黄色", hex("#FFEABE"), "#000000", 1},
        {"Yellow", "黄色", hex("#FFFF00"), "#000000", 1},
        {"Olive", "橄榄色", hex("#808000"), "#000000", 1},
        {"Green", "绿色", hex("#008000"), "#000000", 1},
        {"Jade", "翠绿色", hex("#BEFFE8"), "#000000", 1},
        {"Blue", "蓝色", hex("#0000FF"), "#000000", 1},
        {QT_TRANSLATE_NOOP("KaStylePresets", "Med_Blue"), "暗蓝色", hex("#E8BEFF"), "#000000", 1},
        {"Lilac", "淡紫色", hex("#E8BEFF"), "#000000", 1},
        {"Violet", "紫罗兰色", hex("#EE82EE"), "#000000", 1},
        {"Grey", "灰色", hex("#E1E1E1"), "#000000", 1},
        {"Orange", "橙色", hex("#FFA500"), "#000000", 1},
        {"Coral", "珊瑚红", hex("#FF7F50"), "#000000", 1},
        {"Pink", "粉色", hex("#FFC0CB"), "#000000", 1},
        {"Tan", "淡褐色", hex("#D2B48C"), "#000000", 1},
        {QT_TRANSLATE_NOOP("KaStylePresets", "Lt_Orange"), "浅橙色", hex("#F6C567"), "#000000", 1},
        {QT_TRANSLATE_NOOP("KaStylePresets", "Med_Green"), "暗绿色", hex("#006400"), "#000000", 1},
        {QT_TRANSLATE_NOOP("KaStylePresets", "Med_Yellow"), "暗黄色", hex("#EEF1A0"), "#000000", 1},
    };
    KaFillSymbolPresets table;
    int id = 0;
    for (const Row& row : rows) {
        KaFillSymbolPreset preset;
        preset.id = id;
        preset.name = QString::fromUtf8(row.name);
        preset.displayName = QString::fromUtf8(row.displayName);
        preset.fillColor = row.fill;
        preset.strokeColor = hex(row.stroke);
        preset.strokeWidth = row.strokeWidth;
        table.insert(id++, preset);
    }
    return table;
}

// Built when the module loads, before any pannel exists; never written after.
const KaLabelStylePresets s_labelPresets = buildLabelPresets();
const KaLineSymbolPresets s_linePresets = buildLinePresets();
const KaPointSymbolPresets s_pointPresets = buildPointPresets();
const KaFillSymbolPresets s_fillPresets = buildFillPresets();
}

// Returned by value, like the other three tables, so a caller's edits do not reach the shared one.
// Static initialisers in other source files must not call these getters, since the order in which
// files are initialised is not fixed.
KaLabelStylePresets labelStylePresets()
{
    return s_labelPresets;
}
KaLineSymbolPresets lineSymbolPresets()
{
    return s_linePresets;
}
KaPointSymbolPresets pointSymbolPresets()
{
    return s_pointPresets;
}
KaFillSymbolPresets fillSymbolPresets()
{
    return s_fillPresets;
}

// The system's language decides, not the installed translator. For the county row a Chinese system
// shows the stored display name; elsewhere the name is the lookup key, and translate returns the
// key itself when it finds no translation. Pass the preset's name unchanged, because it has to
// match the marked literal.
QString presetDisplayText(const QString& name, const QString& displayName)
{
    if (QLocale::system().language() == QLocale::Chinese)
        return displayName;
    // The stored names are terse ("abroad county", "ltblu-pushpin"): shown
    // through the translation, which words them as a caption.
    return QCoreApplication::translate("KaStylePresets", name.toUtf8().constData());
}

QString presetSampleText(const KaLabelStylePreset& preset)
{
    // Looked up at each call, so the result follows the translator installed at that time. Without
    // a translation the Chinese source text is shown.
    return QCoreApplication::translate("KaStylePresets", preset.sampleText.toUtf8().constData());
}

// An id outside the table yields a default-constructed row, which isValid is relied on to reject,
// leaving the content untouched; the other apply functions work the same way. Placement, position
// order, line flags and quadrant are not written here.
void applyLabelStylePreset(KaLabelSettingsContent* content, int id)
{
    const KaLabelStylePreset row = s_labelPresets.value(id);
    if (!content || !row.isValid())
        return;
    content->setSymbolId(id);
    content->setFamily(row.family);
    content->setPixelSize(row.size);
    content->setColor(row.color);
    content->setBufferColor(row.bufferColor);
    content->setBold(row.bold);
    content->setItalic(row.italic);
    content->setUnderline(row.underline);
    content->setStrikeOut(row.strikeOut);
}

// Id 8, for example, is the wide Red: the content records 8, then its line layers get #FF0000 and
// width 4. The null check has to come first, because setSymbolProperty requires a content.
void applyLineSymbolPreset(KaSingleSymbolContent* content, int id)
{
    const KaLineSymbolPreset row = s_linePresets.value(id);
    if (!content || !row.isValid())
        return;
    content->setSymbolId(id);
    // The colour goes to every layer first, then the width.
    setSymbolProperty(KaWkbTypes::LineGeometry, content, KaSymbolChangeFlags::FillColor, row.color);
    setSymbolProperty(KaWkbTypes::LineGeometry, content, KaSymbolChangeFlags::Width, row.width);
}

void applyFillSymbolPreset(KaSingleSymbolContent* content, int id)
{
    const KaFillSymbolPreset row = s_fillPresets.value(id);
    if (!content || !row.isValid())
        return;
    content->setSymbolId(id);
    // One flag per call, as a combined mask would change nothing. For Lake, id 5, this writes fill
    // #97DBF2, then outline #6091ED, then width 1, which for polygons is the outline's.
    setSymbolProperty(KaWkbTypes::PolygonGeometry, content, KaSymbolChangeFlags::FillColor, row.fillColor);
    setSymbolProperty(KaWkbTypes::PolygonGeometry, content, KaSymbolChangeFlags::OutlineColor, row.strokeColor);
    setSymbolProperty(KaWkbTypes::PolygonGeometry, content, KaSymbolChangeFlags::Width, row.strokeWidth);
}

// Writes to the layers directly, since the symbol change flags have none for an image path or an
// anchor. The id is recorded whether or not the content has an SVG marker layer.
void applyPointSymbolPreset(KaSingleSymbolContent* content, int id)
{
    const KaPointSymbolPreset row = s_pointPresets.value(id);
    if (!content || !row.isValid())
        return;
    content->setSymbolId(id);
    for (KaSymbolLayerContent* layer : content->symbolLayers()) {
        // This test is what makes the static_cast below valid; layers of other kinds are left as
        // they are.
        if (layer->layerType() != KaMapping::SvgMarker)
            continue;
        auto* svg = static_cast<KaSvgSymbolLayerContent*>(layer);
        // Replaces any earlier colour with a fully transparent one; the point rows set no colour
        // of their own.
        svg->setColor(QColor(0, 0, 0, 0));
        // The size rescales the current anchor, so the row's anchor comes after.
        svg->setSize(row.size);
        svg->settAnchor(row.anchor);
        svg->setPath(row.symbolPath);
    }
}
