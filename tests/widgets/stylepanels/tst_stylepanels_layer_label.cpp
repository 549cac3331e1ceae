// The layer label pannel on native layers: switching labels and picking the
// label field through its controls, read back with the sqlite3 tool and in
// offscreen renders, one undo entry each; fields added or deleted elsewhere
// reach the field box; "Layer Properties" asks for the bound layer's dialog
// (the window opens it).

#include "KaConfigIni.h"
#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaFeatureDefnChangedCommand.h"
#include "KaLayerDataMetadata.h"
#include "KaLayerLabelPannel.h"
#include "KaProviderRegister.h"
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

// A native point layer with the text fields "name" and "code", labelled by "name".
struct LabelledLayer
{
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<KaLayerVectorLayer> layer;

    bool open(bool labelsOn, const QString& labelField = QStringLiteral("name"))
    {
        if (!LayerstoreTest::createLayer(
                dir.path(), 1,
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
