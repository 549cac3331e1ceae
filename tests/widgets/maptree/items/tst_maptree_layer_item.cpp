#include "TstMapTree.h"

#include "KaCore.h"
#include "KaFieldValueChangedCommand.h"
#include "KaFeatureDefn.h"
#include "KaFolder.h"
#include "KaLayerSpatialiteDB.h"
#include "KaGeometry.h"
#include "KaGeometryFactory.h"
#include "KaItemAddCommand.h"
#include "KaItemRenameCommand.h"
#include "KaLayerDataMetadata.h"
#include "KaLayerDataProvider.h"
#include "KaLayerPropertiesUndoCommand.h"
#include "KaLayerVectorLayer.h"
#include "KaMapImportFeatureCommand.h"
#include "KaMapLayerItem.h"
#include "KaMapTreeItemKinds.h"
#include "KaMapVectorRootItem.h"
#include "KaRefusedStep.h"
#include "KaProviderRegister.h"
#include "KaUndoModel.h"

#include <QDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QMimeData>
#include <QTimer>

using namespace TstMapTree;

// Parents an item the way the tree does, for an item built by the test.
// Runs once the next modal dialog is up.
inline void whenModal(std::function<void(QDialog*)> act)
{
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act]() {
        if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(modal);
        }
    });
    timer->start();
}

struct KaMapLayerItemTestAccess : KaMapLayerItem
{
    static void adopt(KaMapTreeDataItem* item, KaMapTreeDataItem* parent) { adoptItem(item, parent); }
};

// The layer item on real files: the catalogue entry and the layer file it
// opens or creates, check boxes and names reaching both, features the tools
// add and delete through the edit buffer as undo steps, a layer dropped on a
// layer, and catalogue paths that lead outside the catalogue folder.
class TestMapTreeLayerItem : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TstTreeWidget> m_widget;

    KaMapTreeModel* model() const { return m_widget->mapTreeModel(); }
    QUndoStack* stack() const { return KaCoreModule::undoStackInstance(); }
    KaMapLayerFolderItem* root() const { return dynamic_cast<KaMapLayerFolderItem*>(model()->rootItems().value(0)); }

    // A new layer item filed at the end of the root, as the create command does.
    KaMapLayerItem* addLayer(const QString& name, TreeItemType kind, const KaFeatureDefn& fields = KaFeatureDefn())
    {
        auto* item = new KaMapLayerItem(-1, name, kind);
        if (fields.count() > 0)
            item->setData(QVariant::fromValue(fields), FeatureDefnRole);
        stack()->push(new KaItemAddCommand(root(), -1, {item}, nullptr));
        return item;
    }
    static KaLayerDataProvider* storeOf(KaMapLayerItem* item)
    {
        return dynamic_cast<KaLayerDataProvider*>(item->layer()->dataProvider());
    }
    static QString file(KaMapLayerItem* item) { return item->layer()->dataProvider()->dataSourceUri(); }
    static QString layerSql(KaMapLayerItem* item, const QString& statement) { return sql(file(item), statement); }
    // Adds a point through the edit buffer and commits, as the tools do.
    static qint64 addThroughBuffer(KaMapLayerItem* item, const QString& name)
    {
        KaVectorLayer* layer = item->layer();
        KaFeature f(layer->featureDefn());
        KaGeometry* point = KaGeometryFactory::fromWKT(QStringLiteral("POINT (3 4)"));
        f.setGeometry(point);
        KaGeometryFactory::destroyGeometry(point);
        f.setField(QStringLiteral("ka_name"), name);
        if (!layer->addFeature(f) || !layer->commitChanges(false))
            return -1;
        const QString last = layerSql(item, QStringLiteral("SELECT max(fid) FROM feature WHERE type != 100"));
        return last.toLongLong();
    }
    static qint64 addStored(KaMapLayerItem* item, const QString& name, qint64 parent = -1)
    {
        KaLayerSpatialiteDB* db = storeOf(item)->GetSpatialiteDb();
        KaFeature f(db->featureDefn());
        KaGeometry* point = KaGeometryFactory::fromWKT(QStringLiteral("POINT (1 2)"));
        f.setGeometry(point);
        KaGeometryFactory::destroyGeometry(point);
        f.setField(QStringLiteral("ka_name"), name);
        return db->addFeature(f, parent, -1) ? f.FID() : -1;
    }
    static QString nameColumn(KaMapLayerItem* item)
    {
        return QStringLiteral("field_")
               + layerSql(
                   item,
                   QStringLiteral("SELECT mapping FROM attribute_field WHERE name = 'ka_name' AND NOT field_deleted"));
    }
    // Live children of a node in stored order, by name (folders by folder name).
    static QString stored(KaMapLayerItem* item, qint64 parent)
    {
        return layerSql(
            item, QStringLiteral("SELECT group_concat(n, ',') FROM (SELECT COALESCE(a.%1, fe.name) AS n "
                                 "FROM index_data i JOIN feature f ON f.fid = i.fid "
                                 "LEFT JOIN attribute a ON a.fid = i.fid LEFT JOIN folder_extent fe ON fe.fid = i.fid "
                                 "WHERE i.parent_fid = %2 AND f.deleted = 0 ORDER BY i.index_id)")
                      .arg(nameColumn(item))
                      .arg(parent));
    }
    static QString rows(KaMapTreeDataItem* folder)
    {
        QStringList names;
        for (int r = 0; r < folder->childCount(); ++r)
            names << folder->child(r)->name();
        return names.join(QLatin1Char(','));
    }

private slots:
    void initTestCase()
    {
        KaCore::initialize();
        KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
    }

    void init()
    {
        closeWidget(m_widget);
        resetProgram();
        buildCatalogue(QStringLiteral("A"));
        m_widget = newWidget();
    }

    void cleanup() { closeWidget(m_widget); }

    void createsAndOpensItsFile()
    {
        KaMapLayerItem* mixed = addLayer(QStringLiteral("M"), E_KA_TREE_ITEM_MIXED_LAYER);
        QVERIFY(mixed->layer());
        QVERIFY(mixed->id() > 0);
        QCOMPARE(file(mixed), QDir(KaMapLayerItem::layerFilePath(mixed->catalogue(), int(mixed->id()))).path());
        QVERIFY(file(mixed).startsWith(QFileInfo(catalogue()).absolutePath() + QLatin1Char('/')));
        QCOMPARE(layerSql(mixed, QStringLiteral("SELECT layer_type FROM properties_schema")), QStringLiteral("7"));
        QVERIFY(layerSql(mixed, QStringLiteral("SELECT group_concat(name) FROM attribute_field"))
                    .contains(QStringLiteral("ka_name")));
        QCOMPARE(KaMapTreeItemKinds::layerTreeItem(mixed->layer()), static_cast<KaMapTreeDataItem*>(mixed));
        QVERIFY(mixed->layer()->isEditable());
        QCOMPARE(catalogueDump(), QStringLiteral("A,m:M"));

        KaFeatureDefn fields;
        fields.addFieldDefn(KaFieldDefn(QStringLiteral("height"), KaFieldReal));
        KaMapLayerItem* points = addLayer(QStringLiteral("P"), E_KA_TREE_ITEM_POINT_LAYER, fields);
        QCOMPARE(layerSql(points, QStringLiteral("SELECT layer_type FROM properties_schema")), QStringLiteral("1"));
        QCOMPARE(layerSql(points, QStringLiteral("SELECT group_concat(name) FROM attribute_field")),
                 QStringLiteral("height"));

        // A second load reloads in place: holders keep a live layer.
        KaVectorLayer* before = points->layer();
        points->load();
        QCOMPARE(points->layer(), before);
        QVERIFY(points->layer()->isValid());
    }

    void checkBoxesReachCatalogueAndFeatures()
    {
        KaMapLayerItem* points = addLayer(QStringLiteral("P"), E_KA_TREE_ITEM_POINT_LAYER);
        QVERIFY(addStored(points, QStringLiteral("a")) > 0);
        QVERIFY(addStored(points, QStringLiteral("b")) > 0);
        KaMapLayerItem* mixed = addLayer(QStringLiteral("M"), E_KA_TREE_ITEM_MIXED_LAYER);
        QVERIFY(addStored(mixed, QStringLiteral("m1")) > 0);
        QVERIFY(addStored(mixed, QStringLiteral("m2")) > 0);
        const QString bits =
            QStringLiteral("SELECT group_concat((status & 1073741824) != 0, '') FROM feature WHERE type != 100");

        QVERIFY(model()->setData(points->index(), Qt::Unchecked, Qt::CheckStateRole));
        QCOMPARE(layerSql(points, bits), QStringLiteral("00"));
        QCOMPARE(catalogueDump(), QStringLiteral("A,p:P-,m:M"));
        QVERIFY(model()->setData(points->index(), Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(layerSql(points, bits), QStringLiteral("11"));

        // One feature of the mixed layer off: the layer is partly checked,
        // in the tree and in the catalogue.
        mixed->fetchMore();
        QVERIFY(model()->setData(mixed->child(1)->index(), Qt::Unchecked, Qt::CheckStateRole));
        QCOMPARE(layerSql(mixed, bits), QStringLiteral("10"));
        QCOMPARE(mixed->checkState(), Qt::PartiallyChecked);
        QCOMPARE(catalogueDump(), QStringLiteral("A,p:P,m:M~"));
        QVERIFY(model()->setData(mixed->index(), Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(layerSql(mixed, bits), QStringLiteral("11"));
        QCOMPARE(mixed->child(1)->checkState(), Qt::Checked);
        QCOMPARE(catalogueDump(), QStringLiteral("A,p:P,m:M"));
    }

    void renamesReachCatalogueFileAndLayer()
    {
        KaMapLayerItem* points = addLayer(QStringLiteral("P"), E_KA_TREE_ITEM_POINT_LAYER);
        stack()->push(new KaItemRenameCommand(points, QStringLiteral("点"), QStringLiteral("P"), nullptr));
        QCOMPARE(catalogueDump(), QStringLiteral("A,p:点"));
        QCOMPARE(layerSql(points, QStringLiteral("SELECT name FROM properties_schema")), QStringLiteral("点"));
        QCOMPARE(points->layer()->name(), QStringLiteral("点"));
        stack()->undo();
        QCOMPARE(catalogueDump(), QStringLiteral("A,p:P"));
        QCOMPARE(layerSql(points, QStringLiteral("SELECT name FROM properties_schema")), QStringLiteral("P"));
        // A rename of the layer object made elsewhere reaches tree and files.
        points->layer()->setName(QStringLiteral("Q"));
        QCOMPARE(points->name(), QStringLiteral("Q"));
        QCOMPARE(catalogueDump(), QStringLiteral("A,p:Q"));
    }

    // A shape, a layer name, an import's, a map deletion's or an add's undo
    // or redo that the layer file refuses (moved away while open): one box names
    // the layer and why, the files, the tree and the layer keep what the
    // file holds; a refused undo or redo keeps its step, which goes through
    // once the file is back.
    void refusedLayerWritesAreShown_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("step");
        QTest::newRow("shape") << "shape" << QString();
        QTest::newRow("layer name") << "layer name" << QString();
        for (const char* command : {"layer name", "import", "map delete", "add"}) {
            QTest::addRow("%s, undo", command) << command << QStringLiteral("Undoing");
            QTest::addRow("%s, redo", command) << command << QStringLiteral("Redoing");
        }
    }

    void refusedLayerWritesAreShown()
    {
        QFETCH(QString, command);
        QFETCH(QString, step);
        KaMapLayerItem* points = addLayer(QStringLiteral("P"), E_KA_TREE_ITEM_POINT_LAYER);
        const qint64 a = addStored(points, QStringLiteral("a"));
        const qint64 b = addStored(points, QStringLiteral("b"));
        QVERIFY(a > 0 && b > 0);
        stack()->clear();
        KaVectorLayer* layer = points->layer();
        const QString path = file(points);
        const auto state = [&]() {
            return catalogueDump() + '|' + layerSql(points, QStringLiteral("SELECT name FROM properties_schema")) + '|'
                   + layer->name() + '|' + points->name() + '|'
                   + layerSql(points, QStringLiteral("SELECT group_concat(fid || ':' || hex(geom)) FROM feature "
                                                     "WHERE type != 100 AND NOT deleted"));
        };
        const auto change = [&]() {
            if (command == "shape") {
                KaGeometry* moved = KaGeometryFactory::fromWKT(QStringLiteral("POINT (7 8)"));
                layer->changeGeometry(a, moved);
                KaGeometryFactory::destroyGeometry(moved);
            } else if (command == "layer name") {
                auto* macro = new KaLayerPropertiesUndoCommand;
                new KaLayerNameChangeCommand(layer, QStringLiteral("点"), macro);
                stack()->push(macro);
            } else if (command == "add") {
                // As an add tool does it: the step comes once the file holds
                // the feature (an unread row is never taken for one gone).
                QVERIFY(addThroughBuffer(points, QStringLiteral("n")) > 0);
            } else if (command == "map delete") {
                // As the map's delete key does it: the step comes once the
                // deletion is written.
                const int steps = stack()->count();
                QVERIFY(layer->deleteFeatures({b}));
                QTRY_COMPARE(stack()->count(), steps + 1);
            } else {
                // The import writes the features, its step only records them.
                KaFeatureIdRanges imported;
                imported.add(addStored(points, QStringLiteral("c")));
                imported.add(addStored(points, QStringLiteral("d")));
                stack()->push(new KaMapImportFeatureCommand(points, 0, 2, imported));
            }
        };
        QString box;
        KaTest::checkRefusedStep(
            stack(), step, change,
            [&](bool away) { return away ? QFile::rename(path, path + ".away") : QFile::rename(path + ".away", path); },
            state, &box);
        if (QTest::currentTestFailed())
            return;
        if (!step.isEmpty())
            QVERIFY2(box.startsWith(QStringLiteral("%1 \"%2\" ").arg(step, stack()->text(0))), qPrintable(box));
        // The layer by the name it had.
        QVERIFY2(box.contains(QStringLiteral(" could not be written to \""))
                     && box.endsWith(QStringLiteral("\": the file is no longer on disk.")),
                 qPrintable(box));
    }

    void addedFeaturesGoWhereTheSelectionIs()
    {
        KaMapLayerItem* mixed = addLayer(QStringLiteral("M"), E_KA_TREE_ITEM_MIXED_LAYER);
        QVERIFY(addStored(mixed, QStringLiteral("r0")) > 0);
        KaFolder folder;
        folder.SetName(QStringLiteral("F"));
        QVERIFY(storeOf(mixed)->GetSpatialiteDb()->AddFolder(&folder, -1, -1));
        QVERIFY(addStored(mixed, QStringLiteral("f0"), folder.FolderId()) > 0);
        QVERIFY(addStored(mixed, QStringLiteral("f1"), folder.FolderId()) > 0);
        QVERIFY(addStored(mixed, QStringLiteral("r1")) > 0);
        mixed->fetchMore();
        mixed->pendingFetchCount();
        KaMapTreeDataItem* f = mixed->child(1);
        model()->setCurrentSelectItem(f->child(0));
        const int steps = stack()->count();

        const qint64 added = addThroughBuffer(mixed, QStringLiteral("new"));
        QVERIFY(added > 0);
        QCOMPARE(stack()->count(), steps + 1);
        QCOMPARE(stack()->text(stack()->count() - 1), QStringLiteral("created Feature"));
        QCOMPARE(rows(f), QStringLiteral("f0,new,f1"));
        QCOMPARE(stored(mixed, folder.FolderId()), rows(f));
        QCOMPARE(rows(mixed), QStringLiteral("r0,F,r1"));
        QCOMPARE(stored(mixed, -1), rows(mixed));

        stack()->undo();
        QCOMPARE(rows(f), QStringLiteral("f0,f1"));
        QCOMPARE(layerSql(mixed, QStringLiteral("SELECT deleted FROM feature WHERE fid = %1").arg(added)),
                 QStringLiteral("1"));
        stack()->redo();
        QCOMPARE(rows(f), QStringLiteral("f0,new,f1"));
        QCOMPARE(stored(mixed, folder.FolderId()), rows(f));

        // A selection in another layer does not place this layer's features.
        KaMapLayerItem* other = addLayer(QStringLiteral("O"), E_KA_TREE_ITEM_MIXED_LAYER);
        QVERIFY(addStored(other, QStringLiteral("o")) > 0);
        model()->setCurrentSelectItem(other->child(0));
        QVERIFY(addThroughBuffer(mixed, QStringLiteral("last")) > 0);
        QCOMPARE(rows(mixed), QStringLiteral("r0,F,r1,last"));
        QCOMPARE(stored(mixed, -1), rows(mixed));
        QCOMPARE(rows(other), QStringLiteral("o"));

        // Point layers: the command alone, undone as a soft delete.
        KaMapLayerItem* points = addLayer(QStringLiteral("P"), E_KA_TREE_ITEM_POINT_LAYER);
        const qint64 point = addThroughBuffer(points, QStringLiteral("p"));
        QCOMPARE(stack()->text(stack()->count() - 1), QStringLiteral("created Feature"));
        stack()->undo();
        QCOMPARE(layerSql(points, QStringLiteral("SELECT deleted FROM feature WHERE fid = %1").arg(point)),
                 QStringLiteral("1"));
        stack()->redo();
        QCOMPARE(layerSql(points, QStringLiteral("SELECT deleted FROM feature WHERE fid = %1").arg(point)),
                 QStringLiteral("0"));
    }

    void committedNameChangesReloadItemsInPlace()
    {
        KaMapLayerItem* mixed = addLayer(QStringLiteral("M"), E_KA_TREE_ITEM_MIXED_LAYER);
        const qint64 a = addStored(mixed, QStringLiteral("a"));
        QVERIFY(addStored(mixed, QStringLiteral("b")) > 0);
        KaMapTreeDataItem* shown = mixed->child(0);
        QCOMPARE(shown->name(), QStringLiteral("a"));
        // An edit made elsewhere (the attribute table, say) reaches the item,
        // which stays the same object for whoever holds it.
        KaVectorLayer* layer = mixed->layer();
        QVERIFY(layer->changeFieldValue(a, layer->fieldIndex(QStringLiteral("ka_name")), QStringLiteral("renamed")));
        QVERIFY(layer->commitChanges(false));
        QCOMPARE(mixed->child(0), shown);
        QCOMPARE(shown->name(), QStringLiteral("renamed"));
        QCOMPARE(stored(mixed, -1), QStringLiteral("renamed,b"));
    }

    void multiDeleteIsOneStep()
    {
        KaMapLayerItem* mixed = addLayer(QStringLiteral("M"), E_KA_TREE_ITEM_MIXED_LAYER);
        QList<qint64> ids;
        for (const char* name : {"a", "b", "c", "d"})
            ids << addStored(mixed, QLatin1String(name));
        KaFolder folder;
        folder.SetName(QStringLiteral("F"));
        QVERIFY(storeOf(mixed)->GetSpatialiteDb()->AddFolder(&folder, -1, -1));
        const qint64 inner = addStored(mixed, QStringLiteral("x"), folder.FolderId());
        QVERIFY(addStored(mixed, QStringLiteral("y"), folder.FolderId()) > 0);
        mixed->fetchMore();
        const QString before = rows(mixed);
        const int steps = stack()->count();

        // b, c and a feature of a folder the tree never opened.
        QVERIFY(mixed->layer()->deleteFeatures({ids.at(1), ids.at(2), inner}));
        QTRY_COMPARE(stack()->count(), steps + 1);
        QCOMPARE(rows(mixed), QStringLiteral("a,d,F"));
        QCOMPARE(stored(mixed, -1), rows(mixed));
        QCOMPARE(stored(mixed, folder.FolderId()), QStringLiteral("y"));
        QCOMPARE(layerSql(mixed, QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 1")),
                 QStringLiteral("3"));
        QVERIFY(!mixed->layer()->isModified());

        stack()->undo();
        QCOMPARE(rows(mixed), before);
        QCOMPARE(stored(mixed, -1), before);
        QCOMPARE(stored(mixed, folder.FolderId()), QStringLiteral("x,y"));
        QCOMPARE(rows(mixed->child(4)), QStringLiteral("x,y"));
        stack()->redo();
        QCOMPARE(stored(mixed, -1), QStringLiteral("a,d,F"));
        QCOMPARE(stored(mixed, folder.FolderId()), QStringLiteral("y"));

        // Point layers: one step as well.
        KaMapLayerItem* points = addLayer(QStringLiteral("P"), E_KA_TREE_ITEM_POINT_LAYER);
        const qint64 p1 = addStored(points, QStringLiteral("p1"));
        const qint64 p2 = addStored(points, QStringLiteral("p2"));
        const int pointSteps = stack()->count();
        QVERIFY(points->layer()->deleteFeatures({p1, p2}));
        QTRY_COMPARE(stack()->count(), pointSteps + 1);
        QCOMPARE(layerSql(points, QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 1")),
                 QStringLiteral("2"));
        stack()->undo();
        QCOMPARE(layerSql(points, QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 1")),
                 QStringLiteral("0"));
    }

    void failedDeletionRollsBackAndPushesNothing()
    {
        KaMapLayerItem* mixed = addLayer(QStringLiteral("M"), E_KA_TREE_ITEM_MIXED_LAYER);
        const qint64 a = addStored(mixed, QStringLiteral("a"));
        QVERIFY(addStored(mixed, QStringLiteral("b")) > 0);
        QCOMPARE(rows(mixed), QStringLiteral("a,b"));
        const int steps = stack()->count();

        // Another program holds the file's write lock while the deletion commits.
        QProcess holder;
        holder.start(QStringLiteral("sqlite3"), {QStringLiteral("-interactive"), file(mixed)});
        QVERIFY(holder.waitForStarted());
        holder.write("BEGIN IMMEDIATE;\nSELECT 'locked';\n");
        QByteArray answer;
        QTRY_VERIFY((answer += holder.readAllStandardOutput()).contains("locked"));
        QString told;
        whenModal([&told](QDialog* box) {
            for (QLabel* label : box->findChildren<QLabel*>())
                told += label->text();
            box->accept();
        });
        QVERIFY(mixed->layer()->deleteFeature(a));
        QTRY_VERIFY(!told.isEmpty());
        // The box names the layer and the reason.
        QVERIFY2(told.contains(QStringLiteral("\"M\"")) && told.contains(QStringLiteral("locked")), qPrintable(told));
        holder.write("ROLLBACK;\n.quit\n");
        QVERIFY(holder.waitForFinished());

        QCOMPARE(stack()->count(), steps);
        QCOMPARE(rows(mixed), QStringLiteral("a,b"));
        QCOMPARE(stored(mixed, -1), QStringLiteral("a,b"));
        QVERIFY(mixed->layer()->isEditable());
        // The layer works on: the next deletion goes through.
        QVERIFY(mixed->layer()->deleteFeature(a));
        QTRY_COMPARE(stack()->count(), steps + 1);
        QCOMPARE(stored(mixed, -1), QStringLiteral("b"));
    }

    // Another program renames a copy of the file over it after a feature
    // was added: the add's undo writes nothing, leaves History and is told
    // in one line, never also as a change the file refused.
    void undoOfAnAddToAReplacedFileIsToldOnce_data()
    {
        QTest::addColumn<int>("kind");
        // Whether the copy put in place was made before the add: it lacks
        // the feature, which is the replacement's doing.
        QTest::addColumn<bool>("older");
        for (bool older : {false, true}) {
            QTest::addRow("mixed layer%s", older ? ", copy from before" : "")
                << int(E_KA_TREE_ITEM_MIXED_LAYER) << older;
            QTest::addRow("point layer%s", older ? ", copy from before" : "")
                << int(E_KA_TREE_ITEM_POINT_LAYER) << older;
        }
    }
    void undoOfAnAddToAReplacedFileIsToldOnce()
    {
        QFETCH(int, kind);
        QFETCH(bool, older);
        KaMapLayerItem* layer = addLayer(QStringLiteral("M"), TreeItemType(kind));
        const QString aside = file(layer) + QStringLiteral(".copy");
        if (older) {
            layerSql(layer, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            QCOMPARE(QProcess::execute(QStringLiteral("cp"), {file(layer), aside}), 0);
        }
        QVERIFY(addThroughBuffer(layer, QStringLiteral("new")) > 0);
        const int steps = stack()->count();
        QCOMPARE(stack()->text(steps - 1), QStringLiteral("created Feature"));
        layerSql(layer, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        if (!older)
            QCOMPARE(QProcess::execute(QStringLiteral("cp"), {file(layer), aside}), 0);
        const QString rows = QStringLiteral("SELECT * FROM feature; SELECT * FROM attribute");
        const QString copied = sql(aside, rows);
        QCOMPARE(QProcess::execute(QStringLiteral("mv"), {aside, file(layer)}), 0);
        BoxAnswerer boxes;
        stack()->undo();
        QCOMPARE(stack()->count(), steps - 1);
        QTRY_COMPARE(boxes.texts.size(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(boxes.texts.size(), 1);
        // The layer showed the feature the older copy lacks: said in the
        // line, for a layer of one kind as for a mixed one.
        QCOMPARE(boxes.texts.first(),
                 older ? QStringLiteral("Undoing \"created Feature\" was dropped: another program replaced the file of "
                                        "\"M\", which lacks 1 of the features shown.")
                       : QStringLiteral("Undoing \"created Feature\" was dropped: another program replaced the file of "
                                        "\"M\"."));
        // The layer's next read takes the new file in.
        layer->layer()->featureCount();
        QCOMPARE(sql(file(layer), rows), copied);
    }

    // A feature added to N and dragged into M; another program copies M's
    // file over itself. A click on History's row before the add drops the
    // drag's steps (M's file replaced), then reaches the add, whose feature
    // the drag took out of N: that step leaves History too, told by its true
    // cause (no file refused anything), and the click gets to its row.
    void anAddWhoseFeatureLeftWithDroppedStepsLeavesHistory()
    {
        KaMapLayerItem* n = addLayer(QStringLiteral("N"), E_KA_TREE_ITEM_MIXED_LAYER);
        KaMapLayerItem* m = addLayer(QStringLiteral("M"), E_KA_TREE_ITEM_MIXED_LAYER);
        QVERIFY(addStored(n, QStringLiteral("a")) > 0);
        QVERIFY(addStored(n, QStringLiteral("b")) > 0);
        n->fetchMore();
        n->pendingFetchCount();
        const int base = stack()->count();
        const qint64 added = addThroughBuffer(n, QStringLiteral("new"));
        QVERIFY(added > 0);
        QCOMPARE(stack()->count(), base + 1);
        QCOMPARE(rows(n), QStringLiteral("a,b,new"));
        const QPersistentModelIndex source = model()->indexFromItem(n->child(2));
        std::unique_ptr<QMimeData> data(model()->mimeData({source}));
        QVERIFY(model()->dropMimeData(data.get(), Qt::MoveAction, 0, 0, model()->indexFromItem(m)));
        m_widget->removeMovedPlaceholders({source});
        QVERIFY(stack()->count() > base + 1);
        QCOMPARE(rows(n), QStringLiteral("a,b"));
        QCOMPARE(stored(m, -1), QStringLiteral("new"));
        const QStringList drag = [&] {
            QStringList texts;
            for (int i = stack()->count() - 1; i > base; --i)
                texts << stack()->text(i);
            return texts;
        }();

        layerSql(m, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        const QString aside = file(m) + QStringLiteral(".copy");
        QCOMPARE(QProcess::execute(QStringLiteral("cp"), {file(m), aside}), 0);
        QCOMPARE(QProcess::execute(QStringLiteral("mv"), {aside, file(m)}), 0);
        const QString nHolds = stored(n, -1);

        KaUndoModel history;
        history.setStack(stack());
        BoxAnswerer boxes;
        history.selectionModel()->setCurrentIndex(history.index(base, 0), QItemSelectionModel::ClearAndSelect);
        QCOMPARE(stack()->count(), base);
        QCOMPARE(stack()->index(), base);
        QTRY_VERIFY(!boxes.texts.isEmpty());
        QCoreApplication::processEvents();
        const QString told = boxes.texts.join(QLatin1Char('\n'));
        QStringList lines;
        for (const QString& step : drag)
            lines
                << QStringLiteral("Undoing \"%1\" was dropped: another program replaced the file of \"M\".").arg(step);
        // The feature left N with the drag, whose undo the replacement of M dropped: its
        // step is told by the same replacement.
        lines << QStringLiteral("Undoing \"created Feature\" was dropped: another program replaced the file of "
                                "\"M\".");
        QCOMPARE(told, lines.join(QLatin1Char('\n')));
        // Nothing was written into N: its other features stay.
        QCOMPARE(stored(n, -1), nHolds);
        QCOMPARE(rows(n), QStringLiteral("a,b"));
    }

    // A point layer "P" shows a, b and c when another program renames a
    // file over its own: that of another point layer (z alone), a copy
    // taken before c was added, or an identical copy. The layer tree lists
    // no rows of its features; one box tells the replacement with how many
    // of the features shown the file now lacks, as a mixed layer's does.
    // Or, right after sqlite3 copied its log (holding c) into it, the other
    // layer's file is copied over it in place: told too, the old file no
    // longer there to count from.
    void aReplacedLayerOfOneKindIsToldWithWhatItLacks_data()
    {
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("told");
        const QString lacking = QStringLiteral("Another program replaced the file of \"P\", which is shown as it now "
                                               "stands; it lacks %1 of the features shown.");
        QTest::newRow("another layer's file") << QStringLiteral("another layer's file") << lacking.arg(3);
        QTest::newRow("older copy") << QStringLiteral("older copy") << lacking.arg(1);
        const QString told = QStringLiteral("Another program replaced the file of \"P\", which is shown as it now "
                                            "stands.");
        QTest::newRow("identical copy") << QStringLiteral("identical copy") << told;
        QTest::newRow("copied in place after its log") << QStringLiteral("in place") << told;
    }

    void aReplacedLayerOfOneKindIsToldWithWhatItLacks()
    {
        QFETCH(QString, replacement);
        QFETCH(QString, told);
        KaMapLayerItem* points = addLayer(QStringLiteral("P"), E_KA_TREE_ITEM_POINT_LAYER);
        KaMapLayerItem* others = addLayer(QStringLiteral("Q"), E_KA_TREE_ITEM_POINT_LAYER);
        QVERIFY(addStored(points, QStringLiteral("a")) > 0);
        QVERIFY(addStored(points, QStringLiteral("b")) > 0);
        QVERIFY(addStored(others, QStringLiteral("z")) > 0);
        const QString aside = file(points) + QStringLiteral(".copy");
        // By other processes: a file of this one closed on the layer file
        // would drop the locks its connections hold.
        const auto copy = [&aside](const QString& from) {
            QCOMPARE(QProcess::execute(QStringLiteral("cp"), {from, aside}), 0);
        };
        for (KaMapLayerItem* layer : {points, others})
            layerSql(layer, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        if (replacement == QLatin1String("older copy"))
            copy(file(points));
        QVERIFY(addStored(points, QStringLiteral("c")) > 0);
        const bool inPlace = replacement == QLatin1String("in place");
        if (!inPlace)
            layerSql(points, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        if (replacement == QLatin1String("identical copy"))
            copy(file(points));
        else if (replacement == QLatin1String("another layer's file"))
            copy(file(others));
        QCOMPARE(points->layer()->featureCount(), qint64(3));
        if (inPlace) {
            // Nothing of the program reads the file between the two, a tick
            // of the file's clock apart.
            QCOMPARE(
                QProcess::execute(QStringLiteral("sh"),
                                  {QStringLiteral("-c"),
                                   QStringLiteral("sqlite3 \"$1\" \"PRAGMA wal_checkpoint(TRUNCATE)\" && sleep 0.02 "
                                                  "&& cp \"$2\" \"$1\""),
                                   QStringLiteral("sh"), file(points), file(others)}),
                0);
        } else {
            QCOMPARE(QProcess::execute(QStringLiteral("mv"), {aside, file(points)}), 0);
        }

        // Read until a read looks at the file again (a tenth of a second
        // after the last look) and the box comes.
        BoxAnswerer boxes;
        QTRY_VERIFY(points->layer()->featureCount() >= 0 && !boxes.texts.isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(boxes.texts, QStringList{told});
    }

    // The name of a, renamed in the table of the point layer "P", then
    // another program puts P's main file over it without its log (taken
    // while a sat in the log) and the layer shows it anew. The undo of the
    // rename was made before the replacement: it leaves History at once,
    // told as such, and nothing on the way takes it for a change the file
    // refused, or for a feature the layer lacks.
    void anUndoAfterTheMainFileAloneLeavesAtOnce()
    {
        KaMapLayerItem* points = addLayer(QStringLiteral("P"), E_KA_TREE_ITEM_POINT_LAYER);
        layerSql(points, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        QCOMPARE(points->layer()->featureCount(), qint64(0));
        const qint64 a = addStored(points, QStringLiteral("a"));
        QVERIFY(a > 0);
        const QString aside = file(points) + QStringLiteral(".main");
        // By another process: a file of this one closed on the layer file
        // would drop the locks its connections hold.
        QCOMPARE(QProcess::execute(QStringLiteral("cp"), {file(points), aside}), 0);
        KaVectorLayer* layer = points->layer();
        const int name = layer->fieldIndex(QStringLiteral("ka_name"));
        QVERIFY(name >= 0);
        stack()->push(new KaFieldValueChangedCommand(layer, a, name, QStringLiteral("ren a"), QStringLiteral("a")));
        const int steps = stack()->count();
        QCOMPARE(QProcess::execute(QStringLiteral("mv"), {aside, file(points)}), 0);
        {
            BoxAnswerer boxes;
            QTRY_VERIFY(layer->featureCount() == 0 && !boxes.texts.isEmpty());
            QCoreApplication::processEvents();
        }

        BoxAnswerer boxes;
        undoLeavesHistoryAtOnce(stack(), steps, boxes);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(layerSql(points, QStringLiteral("SELECT count(*) FROM feature")), QStringLiteral("0"));
    }

    void layerDroppedOnALayerIsCopiedInOneStep()
    {
        KaMapLayerItem* from = addLayer(QStringLiteral("P1"), E_KA_TREE_ITEM_POINT_LAYER);
        KaMapLayerItem* to = addLayer(QStringLiteral("P2"), E_KA_TREE_ITEM_POINT_LAYER);
        for (const char* name : {"a", "b", "c"})
            QVERIFY(addStored(from, QLatin1String(name)) > 0);
        QVERIFY(addStored(to, QStringLiteral("z")) > 0);
        const QString live = QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 0");
        const int steps = stack()->count();
        std::unique_ptr<QMimeData> data(model()->mimeData({from->index()}));
        QVERIFY(model()->dropMimeData(data.get(), Qt::MoveAction, -1, 0, to->index()));
        QCOMPARE(stack()->count(), steps + 1);
        QCOMPARE(layerSql(to, live), QStringLiteral("4"));
        QCOMPARE(catalogueDump(), QStringLiteral("A,p:P2"));
        QCOMPARE(treeDump(model()), QStringLiteral("A,p:P2"));
        stack()->undo();
        QCOMPARE(layerSql(to, live), QStringLiteral("1"));
        QCOMPARE(catalogueDump(), QStringLiteral("A,p:P1,p:P2"));
        QCOMPARE(treeDump(model()), catalogueDump());
        QCOMPARE(layerSql(from, live), QStringLiteral("3"));
        stack()->redo();
        QCOMPARE(layerSql(to, live), QStringLiteral("4"));
        QCOMPARE(catalogueDump(), QStringLiteral("A,p:P2"));

        // A line layer refuses features and layers of other kinds.
        KaMapLayerItem* lines = addLayer(QStringLiteral("L"), E_KA_TREE_ITEM_LINE_LAYER);
        std::unique_ptr<QMimeData> point(model()->mimeData({to->index()}));
        QVERIFY(!lines->canDropMimeData(point.get()));
    }

    void layersIntoAMixedLayer()
    {
        KaMapLayerItem* points = addLayer(QStringLiteral("P"), E_KA_TREE_ITEM_POINT_LAYER);
        QVERIFY(addStored(points, QStringLiteral("p1")) > 0);
        QVERIFY(addStored(points, QStringLiteral("p2")) > 0);
        KaMapLayerItem* mixed = addLayer(QStringLiteral("M"), E_KA_TREE_ITEM_MIXED_LAYER);
        QVERIFY(addStored(mixed, QStringLiteral("m")) > 0);

        // Dragged, a layer is not taken by a mixed layer.
        std::unique_ptr<QMimeData> data(model()->mimeData({points->index()}));
        QVERIFY(!model()->dropMimeData(data.get(), Qt::MoveAction, -1, 0, mixed->index()));
        QCOMPARE(points->data(DropRefusedRole).toBool(), true);
        QCOMPARE(rows(mixed), QStringLiteral("m"));

        // Handed to its insertion (a paste), it becomes a folder of copies.
        points->setData(QVariant::fromValue<KaVectorDataProvider*>(points->layer()->dataProvider()),
                        SourceProviderRole);
        // The point layer's fields ka_x, ka_y, ka_z are not the mixed layer's: asked, accepted.
        QString asked;
        whenModal([&asked](QDialog* box) {
            for (QLabel* label : box->findChildren<QLabel*>())
                asked += label->text();
            box->accept();
        });
        QVERIFY(mixed->insertItems(1, {points}));
        QVERIFY2(asked.contains(QStringLiteral("个字段不匹配")), qPrintable(asked));
        QCOMPARE(rows(mixed), QStringLiteral("m,P"));
        QCOMPARE(mixed->child(1)->type(), E_KA_TREE_ITEM_FEATURE_FOLDER);
        QCOMPARE(rows(mixed->child(1)), QStringLiteral("p1,p2"));
        QCOMPARE(stored(mixed, mixed->child(1)->id()), QStringLiteral("p1,p2"));
        QCOMPARE(points->parent(), static_cast<KaMapTreeDataItem*>(root()));
        QCOMPARE(catalogueDump(), QStringLiteral("A,p:P,m:M"));
    }

    void pathsLeadingOutAreRefused_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("parent") << QStringLiteral("../outside");
        QTest::newRow("deeper parent") << QStringLiteral("{x}/../../outside");
        QTest::newRow("absolute") << QStringLiteral("OUTSIDE");
        QTest::newRow("symbolic link") << QStringLiteral("link");
    }

    void pathsLeadingOutAreRefused()
    {
        QFETCH(QString, stored);
        KaMapKaLayersProvider* catalogueFile = root()->layersProvider();
        const QString folder = QFileInfo(catalogue()).absolutePath();
        QTemporaryDir outside;
        if (stored == QLatin1String("OUTSIDE"))
            stored = outside.path();
        if (stored == QLatin1String("link"))
            QVERIFY(QFile::link(outside.path(), folder + QStringLiteral("/link")));
        const int id = catalogueFile->addLayer(QStringLiteral("T"), KaMapCore::E_KA_LAYERS_MIXED, -1);
        QVERIFY(id > 0);
        sql(catalogue(), QStringLiteral("UPDATE layers SET path = '%1' WHERE id = %2").arg(stored).arg(id));
        const QStringList outsideBefore = QDir(outside.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("layer %1 not opened").arg(id)));
        QVERIFY(KaMapLayerItem::layerFilePath(catalogueFile, id).isEmpty());
        auto* item = new KaMapLayerItem(id, QStringLiteral("T"), E_KA_TREE_ITEM_MIXED_LAYER);
        // Loaded under the root as a start would: no layer, nothing written.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("layer %1 not opened").arg(id)));
        KaMapLayerFolderItem* top = root();
        QVERIFY(top);
        item->setData(QVariant(), FeatureDefnRole);
        std::unique_ptr<KaMapLayerItem> owner(item);
        KaMapLayerItemTestAccess::adopt(item, top);
        item->load();
        QVERIFY(!item->layer());
        QCOMPARE(QDir(outside.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), outsideBefore);
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/../outside")));
    }
};

QTEST_MAIN(TestMapTreeLayerItem)
#include "tst_maptree_layer_item.moc"
