// The defaults the style pannels save for new features of mixed layers follow
// the step that changed them: a change saves them, its undo sets back what is
// saved, its redo saves them again, each read back from the settings file as
// a new start reads it; a label drawn in the running program takes the same.

#include "KaTestSupport.h"
#include "KaBaseMapTestSupport.h"
#include "KaColorToolButton.h"
#include "KaConfigIni.h"
#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaLabelPlacementPannel.h"
#include "KaLabelingPannel.h"
#include "KaLabelSettings.h"
#include "KaLayerDataMetadata.h"
#include "KaMapViewManager.h"
#include "KaMapWidget.h"
#include "KaMapWidgetTestSupport.h"
#include "KaProviderRegister.h"
#include "KaStyleConfig.h"
#include "KaSymbolPannel.h"
#include "SARibbonGallery.h"
#include "SARibbonGalleryGroup.h"
#include "StylePanelControls.h"
#include "StylePanelsTestUtil.h"

#include <QAction>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSettings>
#include <QUndoStack>
#include <QTest>

using namespace StyleTest;

namespace
{
QUndoStack* stack()
{
    return KaCoreModule::undoStackInstance();
}

const char* const kSymbolKeys[] = {"point_symbol", "line_symbol", "polygon_symbol"};
const char* const kLabelKeys[] = {"point_label", "line_label", "polygon_label"};

// The text the settings file holds under the key, read from disk.
QString savedText(const QString& key)
{
    QSettings settings(KaConfigIni::configPath(), QSettings::IniFormat);
    return settings.value(QStringLiteral("Style/") + key).toString();
}

// The default of the key as a new start takes it: the configuration built
// anew from the settings file.
QJsonObject freshDefault(const QString& key)
{
    KaStyleConfig::release();
    KaStyleConfig* config = KaStyleConfig::instance();
    for (int kind = 0; kind < 3; ++kind) {
        if (key == QLatin1String(kSymbolKeys[kind]))
            return config->mixedLayerFeatureSymbolContent(KaWkbTypes::GeometryType(kind))->toJson();
        if (key == QLatin1String(kLabelKeys[kind]))
            return config->mixedLayerFeatureLabelContent(KaWkbTypes::GeometryType(kind))->toJson();
    }
    return QJsonObject();
}

QAction* stepEntry(const QObject& pannel, const QString& text)
{
    for (QAction* action : pannel.findChildren<QAction*>())
        if (action->text() == text && action->actionGroup())
            return action;
    return nullptr;
}

const QString kShapes[] = {QStringLiteral("POINT (2 2)"), QStringLiteral("LINESTRING (1 8,9 8)"),
                           QStringLiteral("POLYGON ((1 1,4 1,4 4,1 4,1 1))")};
const KaSelectFeaturePannel::LayerFeatureType kMixedTypes[] = {KaSelectFeaturePannel::MixedLayer_Point,
                                                               KaSelectFeaturePannel::MixedLayer_Line,
                                                               KaSelectFeaturePannel::MixedLayer_Polygon};
}

class tst_stylepanels_saved_defaults : public QObject
{
    Q_OBJECT

    // The map the layer is current in, as the user draws into it.
    std::unique_ptr<KaTest::HttpServer> m_server;
    KaMapWidget* m_widget = nullptr;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void savedDefaultFollowsUndoAndRedo_data();
    void savedDefaultFollowsUndoAndRedo();
};

void tst_stylepanels_saved_defaults::initTestCase()
{
    KaTest::resetProgramDir();
    KaConfigIni::setConfigPath(QDir(KaCoreModule::GetConfigDir()).filePath(QStringLiteral("config.ini")));
    KaCore::initialize();
    KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
    KaBaseMapTest::useSettingsFile();
    m_server.reset(new KaTest::HttpServer);
    KaMapWidgetTest::useLocalServices(*m_server);
    m_widget = KaMapViewManager::instance()->createMapWidget(nullptr);
    QVERIFY(m_widget);
}

void tst_stylepanels_saved_defaults::cleanupTestCase()
{
    delete m_widget;
}

void tst_stylepanels_saved_defaults::init()
{
    stack()->clear();
    // Every row starts from the built-in defaults.
    KaConfigIni::removeGrorup(QStringLiteral("Style"));
    KaStyleConfig::release();
}

void tst_stylepanels_saved_defaults::savedDefaultFollowsUndoAndRedo_data()
{
    QTest::addColumn<int>("geometry");
    // "symbol", "labeling" or "placement": the pannel changed.
    QTest::addColumn<QString>("pannel");
    // The control: an entry of the width or size menu by its words, a colour
    // button by its name with the colour, a labeling action by its name, or
    // a row of the placement gallery.
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("key");
    // What the saved text holds after the change and not before.
    QTest::addColumn<QString>("saved");

    const auto row = [](const char* name, int geometry, const char* pannel, const char* control, const char* value,
                        const char* key, const char* saved) {
        QTest::newRow(name) << geometry << QString::fromLatin1(pannel) << QString::fromLatin1(control)
                            << QString::fromLatin1(value) << QString::fromLatin1(key) << QString::fromLatin1(saved);
    };
    row("line width", 1, "symbol", "menu", "16", "line_symbol", R"("line-width":16)");
    row("line colour", 1, "symbol", "FillColor", "#ffff0000", "line_symbol", R"("line-color":"#ffff0000")");
    row("polygon fill", 2, "symbol", "FillColor", "#8000ff00", "polygon_symbol", R"("fill-color":"#8000ff00")");
    row("polygon outline", 2, "symbol", "OutlineColor", "#ff0070c0", "polygon_symbol",
        R"("fill-stroke-color":"#ff0070c0")");
    row("polygon outline width", 2, "symbol", "menu", "2", "polygon_symbol", R"("fill-stroke-width":2)");
    row("point size", 0, "symbol", "menu", "64", "point_symbol", R"("svg-marker-size":64)");
    row("point colour", 0, "symbol", "FillColor", "#ff0a141e", "point_symbol", R"("svg-marker-color":"#ff0a141e")");
    row("point label bold", 0, "labeling", "Bold", "", "point_label", R"("bold":true)");
    row("line label italic", 1, "labeling", "Italic", "", "line_label", R"("italic":true)");
    row("polygon label colour", 2, "labeling", "FontColor", "#ff123456", "polygon_label",
        R"("text-color":"#ff123456")");
    row("point label top", 0, "placement", "row", "1", "point_label", R"("position-quadrant":"QuadrantAbove")");
    row("line label curve above", 1, "placement", "row", "4", "line_label", R"("text-placement":"Curved")");
    row("polygon label centre", 2, "placement", "row", "0", "polygon_label", R"("text-placement":"AroundPoint")");
}

// A feature drawn in the default style of its kind, changed by a pannel, the
// step undone, redone and undone again: after each the settings file holds
// the default the running program holds, as a new start reads it.
void tst_stylepanels_saved_defaults::savedDefaultFollowsUndoAndRedo()
{
    QFETCH(int, geometry);
    QFETCH(QString, pannel);
    QFETCH(QString, control);
    QFETCH(QString, value);
    QFETCH(QString, key);
    QFETCH(QString, saved);
    const auto type = KaWkbTypes::GeometryType(geometry);

    const QJsonObject before = freshDefault(key);
    QVERIFY(!before.isEmpty());
    NativeLayer m;
    QVERIFY(m.open(7));
    KaStyleConfig* config = KaStyleConfig::instance();
    const qint64 fid = m.add(kShapes[geometry], "a", config->mixedLayerFeatureSymbolContent(type));
    QVERIFY(fid > 0);
    m.provider->addLabelStyle(*config->mixedLayerFeatureLabelContent(type), {fid});
    m.reopen();
    // The layer current, as the one the user draws into; a feature drawn now
    // takes the label its layer holds for new features.
    KaMapViewManager::instance()->setLayers({m.layer.get()});
    KaMapViewManager::instance()->setCurrentLayer(m.layer.get());
    QCOMPARE(KaMapViewManager::instance()->currentLayer(), m.layer.get());
    const auto notCurrent = qScopeGuard([] {
        KaMapViewManager::instance()->setCurrentLayer(nullptr);
        KaMapViewManager::instance()->setLayers({});
    });
    const bool labels = key.endsWith(QLatin1String("_label"));
    const auto drawnLabel = [&] {
        KaFeature feature = ProviderTest::featureOf(m.provider->GetSpatialiteDb()->featureDefn(), kShapes[geometry],
                                                    {{QStringLiteral("name"), QStringLiteral("new")}});
        KaLabelSettingsContent label;
        if (!m.provider->addFeature(feature) || !label.fromJson(m.labelOf(feature.FID()).section('|', 1)))
            return QJsonObject();
        return label.toJson();
    };
    // What a new feature's label holds when its layer gives it the default
    // the settings file holds.
    const auto givenFromSaved = [&] {
        KaLabelSettingsContent saved;
        saved.fromJson(freshDefault(key));
        std::unique_ptr<KaLabelSettings> settings(saved.toKaLabelSettings());
        KaLabelSettingsContent given;
        given.fromKaLabelSettings(settings.get());
        return given.toJson();
    };
    if (labels)
        QCOMPARE(drawnLabel(), givenFromSaved());

    std::unique_ptr<QWidget> shown;
    if (pannel == QLatin1String("symbol")) {
        auto* symbols = new KaSymbolPannel(type);
        shown.reset(symbols);
        symbols->show();
        symbols->setSelectFeature({{m.layer.get(), {fid}}});
        if (control == QLatin1String("menu")) {
            QAction* entry = stepEntry(*symbols, value);
            QVERIFY(entry);
            entry->trigger();
        } else {
            auto* button = symbols->findChild<KaColorToolButton*>(control);
            QVERIFY(button);
            button->setSelectColor(QColor(value));
        }
    } else if (pannel == QLatin1String("labeling")) {
        auto* labeling = new KaLabelingPannel;
        shown.reset(labeling);
        labeling->setSelectFeature({{m.layer.get(), {fid}}}, kMixedTypes[geometry]);
        QVERIFY(labeling->isVisible());
        if (auto* action = labeling->findChild<QAction*>(control)) {
            action->trigger();
        } else {
            auto* button = labeling->findChild<KaColorToolButton*>(control);
            QVERIFY(button);
            button->setSelectColor(QColor(value));
        }
    } else {
        auto* placement = new KaLabelPlacementPannel(type);
        shown.reset(placement);
        placement->setLayer(m.layer.get(), {fid});
        QVERIFY(placement->isVisible());
        placement->findChild<SARibbonGallery*>()->currentViewGroup()->triggerRow(value.toInt());
    }
    QCOMPARE(stack()->count(), 1);

    const QJsonObject after = freshDefault(key);
    QVERIFY2(savedText(key).contains(saved), qPrintable(savedText(key)));
    QVERIFY(after != before);
    if (labels)
        QCOMPARE(drawnLabel(), givenFromSaved());
    stack()->undo();
    QVERIFY2(!savedText(key).contains(saved), qPrintable(savedText(key)));
    QCOMPARE(freshDefault(key), before);
    if (labels)
        QCOMPARE(drawnLabel(), givenFromSaved());
    stack()->redo();
    QVERIFY2(savedText(key).contains(saved), qPrintable(savedText(key)));
    QCOMPARE(freshDefault(key), after);
    if (labels)
        QCOMPARE(drawnLabel(), givenFromSaved());
    stack()->undo();
    QCOMPARE(freshDefault(key), before);
    // The defaults of the other kinds were never touched.
    for (int kind = 0; kind < 3; ++kind) {
        for (const char* other : {kSymbolKeys[kind], kLabelKeys[kind]})
            if (key != QLatin1String(other))
                QVERIFY2(savedText(QLatin1String(other)).isEmpty(), other);
    }
}

QTEST_MAIN(tst_stylepanels_saved_defaults)
#include "tst_stylepanels_saved_defaults.moc"
