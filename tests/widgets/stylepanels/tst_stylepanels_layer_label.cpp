// The layer label pannel on native layers (and a shapefile): switching labels and picking the
// label field through its controls, read back with the sqlite3 tool and in
// offscreen renders, one undo entry each; fields added or deleted elsewhere
// reach the field box; "Layer Properties" asks for the bound layer's dialog
// (the window opens it); the switch and the field box show what the layer
// uses after an undo, a redo, a change from elsewhere and a refused change.

#include "KaConfigIni.h"
#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaFeatureDefnChangedCommand.h"
#include "KaLayerDataMetadata.h"
#include "KaLabelNameFieldChangeCommand.h"
#include "KaLabelVisibleChangedCommand.h"
#include "KaLayerLabelPannel.h"
#include "KaMessageBoxWatcher.h"
#include "KaProviderRegister.h"
#include "KaTestSupport.h"
#include "KaVectorLayerSimpleLabeling.h"
#include "LayerstoreTestUtil.h"
#include "StylePanelsTestUtil.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QSignalSpy>
#include <QUndoStack>
#include <QTest>

using namespace StyleTest;

namespace
{
QUndoStack* stack()
{
    return KaCoreModule::undoStackInstance();
}

// A native point (or mixed) layer with the text fields "name" and "code", labelled by "name".
struct LabelledLayer
{
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<KaLayerVectorLayer> layer;

    bool open(bool labelsOn, const QString& labelField = QStringLiteral("name"), int type = 1)
    {
        if (!LayerstoreTest::createLayer(
                dir.path(), type,
                LayerstoreTest::fields({LayerstoreTest::field(QStringLiteral("name"), KaFieldString),
                                        LayerstoreTest::field(QStringLiteral("code"), KaFieldString)})))
            return false;
        path = LayerstoreTest::layerPath(dir.path());
        {
            KaLayerVectorLayer writer(path, QStringLiteral("writer"));
            auto* provider = qobject_cast<KaLayerDataProvider*>(writer.dataProvider());
            KaLayerSpatialiteDB* store = provider->GetSpatialiteDb();
            // Labels of very different lengths, so a field switch shows in the pixels.
            KaFeature f = ProviderTest::featureOf(store->featureDefn(), QStringLiteral("POINT (5 5)"),
                                                  {{QStringLiteral("name"), QStringLiteral("WWWWWWWWWWWW")},
                                                   {QStringLiteral("code"), QStringLiteral("i")}});
            if (!store->addFeature(f))
                return false;
            provider->setIsLabelVisible(labelsOn);
        }
        // Straight into the file: the store refuses a name that is no field.
        LayerstoreTest::sqlite(path,
                               QStringLiteral("UPDATE properties_schema SET lable_filed = '%1';").arg(labelField));
        layer.reset(new KaLayerVectorLayer(path, QStringLiteral("points")));
        return layer->labelsIsEnabled() == labelsOn;
    }
    QString schema(const QString& column) const
    {
        return LayerstoreTest::sqlite(path, QStringLiteral("SELECT %1 FROM properties_schema;").arg(column));
    }
};

// A point shapefile with the text fields "name" and "code", written by
// ogr2ogr and opened read-only as the layer tree opens one, labelled by "name".
std::unique_ptr<KaVectorLayer> labelledShapefile(const QString& dir)
{
    const QString json = dir + QStringLiteral("/points.geojson");
    QFile file(json);
    if (!file.open(QIODevice::WriteOnly))
        return nullptr;
    file.write(R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":)"
               R"({"name":"WWWW","code":"i"},"geometry":{"type":"Point","coordinates":[5,5]}}]})");
    file.close();
    const QString shp = dir + QStringLiteral("/points.shp");
    KaTest::runTool(QStringLiteral("ogr2ogr"), {QStringLiteral("-f"), QStringLiteral("ESRI Shapefile"), shp, json});
    auto layer = std::make_unique<KaVectorLayer>(shp, QStringLiteral("points"), QStringLiteral("OGR"),
                                                 KaVectorLayer::LayerOptions(true));
    if (!layer->isValid())
        return nullptr;
    layer->setReadOnly(true);
    KaLabelSettings settings;
    settings.setFieldNameOrExpr(QStringLiteral("name"));
    layer->setLabeling(new KaVectorLayerSimpleLabeling(settings));
    layer->setLabelsEnabled(true);
    return layer;
}

QImage renderOf(KaLayer* layer)
{
    KaMapSettings used;
    return render(layer, &used);
}
}

class tst_stylepanels_layer_label : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void bindingShowsTheLayer_data();
    void bindingShowsTheLayer();
    void switchAndPickAreUndoable();
    void fieldsChangedElsewhereShowUp();
    void boxesFollowTheLayer_data();
    void boxesFollowTheLayer();
    void layerPropertiesAsksForTheBoundLayer();
    void removedLayerOnlyLogs();
};

void tst_stylepanels_layer_label::initTestCase()
{
    KaTest::resetProgramDir();
    KaConfigIni::setConfigPath(QDir(KaCoreModule::GetConfigDir()).filePath(QStringLiteral("config.ini")));
    KaCore::initialize();
    KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
}

void tst_stylepanels_layer_label::bindingShowsTheLayer_data()
{
    QTest::addColumn<bool>("labelsOn");
    QTest::addColumn<QString>("labelField");
    QTest::addColumn<int>("index");
    QTest::newRow("labels on, by name") << true << "name" << 0;
    QTest::newRow("labels off, by code") << false << "code" << 1;
    QTest::newRow("label field not a field") << true << "gone" << -1;
}

void tst_stylepanels_layer_label::bindingShowsTheLayer()
{
    QFETCH(bool, labelsOn);
    QFETCH(QString, labelField);
    QFETCH(int, index);
    stack()->clear();
    LabelledLayer l;
    QVERIFY(l.open(labelsOn, labelField));

    KaLayerLabelPannel pannel;
    QSignalSpy visible(&pannel, &KaLayerLabelPannel::sigLabelVisibleChanged);
    pannel.setLayer(l.layer.get());
    QCOMPARE(pannel.layer(), l.layer.get());
    auto* box = pannel.findChild<QComboBox*>();
    auto* check = pannel.findChild<QCheckBox*>();
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    QCOMPARE(items, QStringList({"name", "code"}));
    QCOMPARE(box->currentIndex(), index);
    QCOMPARE(check->isChecked(), labelsOn);
    QCOMPARE(box->parentWidget()->isEnabled(), labelsOn);
    QCOMPARE(visible.count(), 1);
    QCOMPARE(visible.at(0).at(0).toBool(), labelsOn);
    // Binding the same layer again does nothing at all.
    pannel.setLayer(l.layer.get());
    QCOMPARE(visible.count(), 1);
    QCOMPARE(stack()->count(), 0);
}

void tst_stylepanels_layer_label::switchAndPickAreUndoable()
{
    stack()->clear();
    LabelledLayer l;
    QVERIFY(l.open(true));
    const QImage byName = renderOf(l.layer.get());
    KaLayerLabelPannel pannel;
    pannel.setLayer(l.layer.get());
    auto* box = pannel.findChild<QComboBox*>();
    auto* check = pannel.findChild<QCheckBox*>();
    QCOMPARE(l.schema("label_visible"), QStringLiteral("1"));

    // Off: nothing but the marker is drawn.
    check->click();
    QCOMPARE(stack()->count(), 1);
    QCOMPARE(stack()->undoText(), QStringLiteral("Layer Label Visible changed"));
    QCOMPARE(l.schema("label_visible"), QStringLiteral("0"));
    QVERIFY(!box->parentWidget()->isEnabled());
    const QImage unlabelled = renderOf(l.layer.get());
    QVERIFY(unlabelled != byName);
    stack()->undo();
    QCOMPARE(l.schema("label_visible"), QStringLiteral("1"));
    QCOMPARE(renderOf(l.layer.get()), byName);
    stack()->redo();
    QCOMPARE(renderOf(l.layer.get()), unlabelled);
    // Twice toggled, two entries.
    check->click();
    QCOMPARE(stack()->count(), 2);
    QCOMPARE(l.schema("label_visible"), QStringLiteral("1"));

    // The field already labelling pushes nothing; another one pushes one entry.
    box->setCurrentIndex(1);
    box->setCurrentIndex(0);
    QCOMPARE(stack()->count(), 4);
    stack()->undo();
    QCOMPARE(l.schema("lable_filed"), QStringLiteral("code"));
    const QImage byCode = renderOf(l.layer.get());
    QVERIFY(byCode != byName);
    QVERIFY(byCode != unlabelled);
    stack()->undo();
    QCOMPARE(l.schema("lable_filed"), QStringLiteral("name"));
    QCOMPARE(renderOf(l.layer.get()), byName);
    stack()->redo();
    QCOMPARE(stack()->undoText(), QStringLiteral("Layer Label Field changed"));
    QCOMPARE(l.schema("lable_filed"), QStringLiteral("code"));
    QCOMPARE(renderOf(l.layer.get()), byCode);
    const int entries = stack()->count();
    box->setCurrentIndex(0);
    box->setCurrentIndex(0);
    QCOMPARE(stack()->count(), entries);
    stack()->clear();
}

void tst_stylepanels_layer_label::fieldsChangedElsewhereShowUp()
{
    stack()->clear();
    LabelledLayer l, other;
    QVERIFY(l.open(true, QStringLiteral("code")));
    QVERIFY(other.open(true));
    KaLayerLabelPannel pannel;
    pannel.setLayer(l.layer.get());
    auto* box = pannel.findChild<QComboBox*>();
    auto names = [box]() {
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        return items;
    };

    // As the fields dialog does it, on this layer and on another one.
    QUndoStack elsewhere;
    KaFieldDefn extra = LayerstoreTest::field(QStringLiteral("extra"), KaFieldString);
    extra.setOrigin(KaFieldOriginEdit);
    elsewhere.push(new KaFeatureDefnChangedCommand(l.layer.get(), {}, {extra}));
    QCOMPARE(names(), QStringList({"name", "code", "extra"}));
    elsewhere.push(new KaFeatureDefnChangedCommand(other.layer.get(), {QStringLiteral("name")}, {}));
    QCOMPARE(names(), QStringList({"name", "code", "extra"}));
    elsewhere.push(new KaFeatureDefnChangedCommand(l.layer.get(), {QStringLiteral("name")}, {}));
    QCOMPARE(names(), QStringList({"code", "extra"}));
    QCOMPARE(box->currentText(), QStringLiteral("code"));
    // Another layer shows its own fields, and binding it pushes nothing.
    pannel.setLayer(other.layer.get());
    QCOMPARE(names(), QStringList({"code"}));
    QCOMPARE(box->currentIndex(), -1);
    // Nothing of this reached the shared history.
    QCOMPARE(stack()->count(), 0);
}

void tst_stylepanels_layer_label::boxesFollowTheLayer_data()
{
    // layer: "point", "mixed" (native files) or "shapefile"; box: the field
    // box or the switch; path: the change made with the box, then undone
    // (and redone), or made elsewhere (another history, as another pannel
    // does), or refused by the file; shown: what the box shows then, which
    // the layer uses.
    QTest::addColumn<QString>("layer");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("shown");
    const char* const rows[][4] = {
        {"point", "field", "undo", "name"},      {"point", "field", "redo", "code"},
        {"point", "field", "elsewhere", "code"}, {"point", "field", "refused", "name"},
        {"point", "switch", "undo", "on"},       {"point", "switch", "redo", "off"},
        {"point", "switch", "elsewhere", "off"}, {"point", "switch", "refused", "on"},
        {"mixed", "field", "undo", "name"},      {"mixed", "field", "redo", "code"},
        {"mixed", "switch", "undo", "on"},       {"shapefile", "field", "undo", "name"},
        {"shapefile", "field", "redo", "code"},  {"shapefile", "field", "elsewhere", "code"},
    };
    for (const auto& row : rows)
        QTest::newRow(qPrintable(QStringLiteral("%1 %2 %3").arg(row[0], row[1], row[2])))
            << QString(row[0]) << QString(row[1]) << QString(row[2]) << QString(row[3]);
}

void tst_stylepanels_layer_label::boxesFollowTheLayer()
{
    QFETCH(QString, layer);
    QFETCH(QString, box);
    QFETCH(QString, path);
    QFETCH(QString, shown);
    stack()->clear();
    LabelledLayer native;
    std::unique_ptr<KaVectorLayer> shapefile;
    KaVectorLayer* bound = nullptr;
    if (layer == QLatin1String("shapefile")) {
        QVERIFY((shapefile = labelledShapefile(native.dir.path())));
        bound = shapefile.get();
    } else {
        QVERIFY(native.open(true, QStringLiteral("name"), layer == QLatin1String("mixed") ? 7 : 1));
        bound = native.layer.get();
    }
    KaLayerLabelPannel pannel;
    pannel.setLayer(bound);
    auto* fieldBox = pannel.findChild<QComboBox*>();
    auto* check = pannel.findChild<QCheckBox*>();
    const bool field = box == QLatin1String("field");
    QCOMPARE(fieldBox->currentText(), QStringLiteral("name"));
    QVERIFY(check->isChecked());

    // What the layer uses, read from its file where it has one.
    auto used = [&]() {
        if (field)
            return shapefile ? bound->labeling()->settings().fieldNameOrExpr() : native.schema("lable_filed");
        const bool on = bound->labelsIsEnabled();
        if (!shapefile && native.schema("label_visible") != (on ? QLatin1String("1") : QLatin1String("0")))
            return QStringLiteral("file and layer differ");
        return on ? QStringLiteral("on") : QStringLiteral("off");
    };
    auto showing = [&]() {
        if (field)
            return fieldBox->currentText();
        if (check->isChecked() != fieldBox->parentWidget()->isEnabled())
            return QStringLiteral("field row not alike");
        return check->isChecked() ? QStringLiteral("on") : QStringLiteral("off");
    };
    auto change = [&]() {
        if (field)
            fieldBox->setCurrentIndex(fieldBox->findText(QStringLiteral("code")));
        else
            check->click();
    };

    const QString before = used();
    QUndoStack elsewhere;
    if (path == QLatin1String("elsewhere")) {
        if (field)
            elsewhere.push(new KaLabelNameFieldChangeCommand(bound, QStringLiteral("code"), QStringLiteral("name")));
        else
            elsewhere.push(new KaLabelVisibleChangedCommand(bound, false));
    } else if (path == QLatin1String("refused")) {
        QVERIFY(QFile::rename(native.path, native.path + QStringLiteral(".away")));
        KaTest::MessageBoxWatcher boxes;
        change();
        QCOMPARE(stack()->count(), 0);
        QTRY_VERIFY2(isMovedAwayBox(boxes.texts, QStringLiteral("\"%1\"").arg(
                                                     field ? QStringLiteral("Layer Label Field changed")
                                                           : QStringLiteral("Layer Label Visible changed"))),
                     qPrintable(boxes.texts.join('|')));
        QVERIFY(QFile::rename(native.path + QStringLiteral(".away"), native.path));
    } else {
        change();
        QCOMPARE(stack()->count(), 1);
        QVERIFY(used() != before);
        stack()->undo();
        if (path == QLatin1String("redo")) {
            QCOMPARE(showing(), before);
            stack()->redo();
        }
    }
    QCOMPARE(used(), shown);
    QCOMPARE(showing(), shown);
    // Shown without a step of its own: the history stands as the path left it.
    const bool stepped = path == QLatin1String("undo") || path == QLatin1String("redo");
    QCOMPARE(stack()->count(), stepped ? 1 : 0);
    QCOMPARE(stack()->index(), path == QLatin1String("redo") ? 1 : 0);
    stack()->clear();
}

void tst_stylepanels_layer_label::layerPropertiesAsksForTheBoundLayer()
{
    LabelledLayer l;
    QVERIFY(l.open(true));
    KaLayerLabelPannel pannel;
    QAction* properties = pannel.findChild<QAction*>(QStringLiteral("Layer Properties"));
    QVERIFY(properties);
    QList<KaVectorLayer*> asked;
    QObject::connect(&pannel, &KaLayerLabelPannel::sigOpenLayerProperties,
                     [&asked](KaVectorLayer* layer) { asked.append(layer); });

    // Without a layer nothing is asked for.
    properties->trigger();
    QCOMPARE(asked.size(), 0);

    pannel.setLayer(l.layer.get());
    properties->trigger();
    QCOMPARE(asked, QList<KaVectorLayer*>({l.layer.get()}));
}

void tst_stylepanels_layer_label::removedLayerOnlyLogs()
{
    stack()->clear();
    LabelledLayer l;
    QVERIFY(l.open(true));
    KaLayerLabelPannel pannel;
    pannel.setLayer(l.layer.get());
    l.layer.reset();
    QCOMPARE(pannel.layer(), nullptr);
    pannel.findChild<QCheckBox*>()->click();
    pannel.findChild<QComboBox*>()->setCurrentIndex(1);
    QCOMPARE(stack()->count(), 0);
    QCOMPARE(l.schema("label_visible"), QStringLiteral("1"));

    // A new layer binds, wherever it was allocated.
    l.layer.reset(new KaLayerVectorLayer(l.path, QStringLiteral("again")));
    pannel.setLayer(l.layer.get());
    QCOMPARE(pannel.layer(), l.layer.get());
    QVERIFY(pannel.findChild<QCheckBox*>()->isChecked());
}

QTEST_MAIN(tst_stylepanels_layer_label)
#include "tst_stylepanels_layer_label.moc"
