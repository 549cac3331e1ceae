/*
 * Pushes undo commands for deleted, added and imported features on the application's shared undo
 * stack and checks what a layer holds after undo and redo. Features are committed first, because
 * the commands work on ids the layer already has. Layers from proLayer() keep a database file, and
 * the deleted flag is read straight from it. The memory layer's test goes by the feature count
 * instead. Layers are local to a test and gone when cleanup() clears the stack, so commands are
 * destroyed after their layer.
 */
#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaDeleteFeatureCommand.h"
#include "KaGeometry.h"
#include "KaGeometryFactory.h"
#include "KaImportFeatureCommand.h"
#include "KaLayerAddedFeaturesCommand.h"
#include "KaProDbDataProvider.h"
#include "KaProVectorLayer.h"
#include "KaProviderRegister.h"
#include "KaSqliteShell.h"
#include "KaTestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QTest>

#include <memory>

namespace
{
QUndoStack* stack()
{
    return KaCoreModule::undoStackInstance();
}

KaFeature pointFeature(KaVectorLayer* layer, double x, double y)
{
    KaFeature f(layer->featureDefn());
    std::unique_ptr<KaGeometry> g(KaGeometryFactory::fromWKT(QStringLiteral("POINT (%1 %2)").arg(x).arg(y)));
    // The unique_ptr still owns the geometry and frees it on return, so the feature must not
    // depend on this pointer afterwards.
    f.setGeometry(g.get());
    return f;
}

// Adds and commits; the committed features with their ids.
QList<KaFeature> addCommitted(KaVectorLayer* layer, int count)
{
    QList<KaFeature> committed;
    // The ids come from the commit signal, so the connection has to exist before commitChanges()
    // runs.
    const QMetaObject::Connection connection =
        QObject::connect(layer, &KaVectorLayer::committedFeaturesAdded,
                         [&committed](const QString&, const KaFeatureList& list) { committed += list; });
    layer->startEditing();
    QList<KaFeature> features;
    for (int i = 0; i < count; ++i)
        features << pointFeature(layer, i, i);
    layer->addFeatures(features);
    layer->commitChanges(false);
    // The lambda refers to a local list; left connected, a later commit would write to it after
    // this function has returned.
    QObject::disconnect(connection);
    return committed;
}

QString deletedIds(const QString& path)
{
    // The inner query sorts by id, so flagged rows 3 and 1 read "1,3". With no flagged row
    // group_concat gives NULL, which ends up here as an empty string.
    return KaTest::sqliteTool(
               path, QStringLiteral(
                         "SELECT group_concat(fid) FROM (SELECT fid FROM feature WHERE deleted = 1 ORDER BY fid);"))
        .trimmed();
}

QString ids(const QList<KaFeature>& features)
{
    // Keeps the order of the list. The text can equal deletedIds() only when the features come in
    // ascending id order.
    QStringList out;
    for (const KaFeature& f : features)
        out << QString::number(f.id());
    return out.join(',');
}
}

class TestLayerFeatureCommands : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    int m_case = 0;

    std::unique_ptr<KaProVectorLayer> proLayer(QString* path)
    {
        // The counter gives each call its own folder, layer1, then layer2, so no test sees the
        // rows of another.
        const QString folder = m_dir.filePath(QStringLiteral("layer%1").arg(++m_case));
        QDir().mkpath(folder);
        KaLayer_Spatialite::ST_KA_LAYER_CREATE_OPTIONS options;
        options.path = folder + QStringLiteral("/ka_layer.db");
        options.properties.name = QStringLiteral("points");
        options.properties.layerType = 1;
        *path = options.path;
        return std::unique_ptr<KaProVectorLayer>(KaProVectorLayer::CreateKaProVectorLayer(options));
    }

private slots:
    void initTestCase()
    {
        KaTest::resetProgramDir();
        KaCore::initialize();
        KaProviderRegister::instance()->registerMetadata(new KaProDbMetadata());
    }

    void cleanup() { stack()->clear(); }

    void deleteTogglesTheFlagOfTheSameIds()
    {
        QString path;
        auto layer = proLayer(&path);
        QVERIFY(layer && layer->canRestore());
        const QList<KaFeature> added = addCommitted(layer.get(), 3);
        QCOMPARE(added.size(), 3);
        // The middle feature is left out, so a command that flagged the whole layer would fail the
        // comparison.
        const QSet<qint64> two{added.at(0).id(), added.at(2).id()};
        const QString expected = QStringLiteral("%1,%2").arg(added.at(0).id()).arg(added.at(2).id());
        auto* command = new KaDeleteFeatureCommand(layer.get(), two);
        QCOMPARE(command->text(), QStringLiteral("delete features"));
        QCOMPARE(KaDeleteFeatureCommand(layer.get(), {1}).text(), QStringLiteral("delete feature"));
        // QUndoStack::push() takes ownership and calls redo() at once, so the features are deleted
        // here.
        stack()->push(command);
        QCOMPARE(deletedIds(path), expected);
        stack()->undo();
        QCOMPARE(deletedIds(path), QString());
        // A count of 3 with no flag set means the old rows came back.
        QCOMPARE(layer->featureCount(), qint64(3));
        stack()->redo();
        QCOMPARE(deletedIds(path), expected);
    }

    void addedFeaturesSkipTheirFirstRedo()
    {
        QString path;
        auto layer = proLayer(&path);
        QVERIFY(layer);
        const QList<KaFeature> added = addCommitted(layer.get(), 2);
        auto* command = new KaLayerAddedFeaturesCommand(layer.get(), added);
        QCOMPARE(command->text(), QStringLiteral("Add Features"));
        // The features are in the layer already, so the redo() made by push() must do nothing: the
        // count stays 2. Only the undo flags them, and the next redo clears the flags.
        stack()->push(command);
        QCOMPARE(deletedIds(path), QString());
        QCOMPARE(layer->featureCount(), qint64(2));
        stack()->undo();
        QCOMPARE(deletedIds(path), ids(added));
        stack()->redo();
        QCOMPARE(deletedIds(path), QString());
        QCOMPARE(command->features().first().id(), added.first().id());
    }

    void importRestoresTheSameIds()
    {
        QString path;
        auto layer = proLayer(&path);
        QVERIFY(layer);
        const QList<KaFeature> added = addCommitted(layer.get(), 2);
        auto* command = new KaImportFeatureCommand(layer.get(), added);
        QVERIFY(command->text().isEmpty());
        stack()->push(command);
        stack()->undo();
        QCOMPARE(deletedIds(path), ids(added));
        stack()->redo();
        QCOMPARE(deletedIds(path), QString());
    }

    // Another provider: undo adds copies under new ids, and a redo after it
    // deletes exactly those.
    void otherProvidersKeepTheNewIds()
    {
        KaProVectorLayer layer(QStringLiteral("?geometry=Point&field=name:string(20)&srs=EPSG:4326"),
                               QStringLiteral("memory points"), QStringLiteral("memory"));
        QVERIFY(layer.isValid());
        QVERIFY(!layer.canRestore());
        const QList<KaFeature> added = addCommitted(&layer, 2);
        QCOMPARE(layer.featureCount(), qint64(2));
        stack()->push(new KaDeleteFeatureCommand(&layer, {added.at(0).id()}));
        QCOMPARE(layer.featureCount(), qint64(1));
        stack()->undo();
        QCOMPARE(layer.featureCount(), qint64(2));
        // Were the command still aiming at the id it first deleted, which is gone, the count would
        // stay 2 here instead of falling to 1.
        stack()->redo();
        QCOMPARE(layer.featureCount(), qint64(1));
        stack()->undo();
        QCOMPARE(layer.featureCount(), qint64(2));

        // The third feature is committed while the argument is evaluated, so the layer holds 3
        // before the push and still 3 after it.
        auto* added2 = new KaLayerAddedFeaturesCommand(&layer, addCommitted(&layer, 1));
        stack()->push(added2);
        QCOMPARE(layer.featureCount(), qint64(3));
        stack()->undo();
        QCOMPARE(layer.featureCount(), qint64(2));
        stack()->redo();
        QCOMPARE(layer.featureCount(), qint64(3));
        stack()->undo();
        QCOMPARE(layer.featureCount(), qint64(2));
    }
};

QTEST_MAIN(TestLayerFeatureCommands)
#include "tst_layer_feature_commands.moc"
