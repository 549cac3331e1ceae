// An attribute table left open while its layer changes every way it can:
// a point drawn, deleted on the map or in the table, files imported,
// features pasted, dragged into another layer or into a folder, each undone
// and redone, and the file replaced by another program. After every step
// the table shows as many rows as the file holds features (as sqlite3
// counts them) and says so under them.

#include "TstMapTree.h"

#include "KaAttributeTableModel.h"
#include "KaAttributeTableWidget.h"
#include "KaCore.h"
#include "KaFeatureActionController.h"
#include "KaLayerDataMetadata.h"
#include "KaMapGraphicsView.h"
#include "KaMapTreeItemKinds.h"
#include "KaProviderRegister.h"
#include "KaVectorLayer.h"
#include "KaVectorTreeItem.h"
#include "TableWindowTestUtil.h"

#include <QAction>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <map>
#include <memory>

using namespace TstMapTree;

class TestMapTreeTableCounts : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TstTreeWidget> m_widget;
    std::unique_ptr<BoxAnswerer> m_answerer;
    std::map<QString, std::unique_ptr<KaAttributeWidget>> m_tables;
    QHash<QString, int> m_ids;
    QTemporaryDir m_files;
    int m_made = 0;

    KaMapTreeModel* model() const { return m_widget->mapTreeModel(); }
    QUndoStack* stack() const { return KaCoreModule::undoStackInstance(); }
    QString file(const QString& layer) const { return layerFile(m_ids.value(layer)); }
    KaVectorTreeItem* layerItem(const QString& layer) const { return vectorItem(model(), layer); }
    KaVectorLayer* layerOf(const QString& layer) const { return vectorLayer(model(), layer); }

    // The features of a layer file as sqlite3 counts them (folders are none).
    QString fileCount(const QString& layer) const
    {
        return sql(file(layer), QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 0 AND type != 100"));
    }

    // What the open table of a layer shows: its rows, and the line under them.
    QString tableCount(const QString& layer) const
    {
        const auto it = m_tables.find(layer);
        if (it == m_tables.end())
            return QStringLiteral("no table");
        auto* line = it->second->findChild<QLabel*>(QStringLiteral("label"));
        return QStringLiteral("%1 rows: %2")
            .arg(it->second->attributeTableWidget()->rowCount())
            .arg(line ? line->text() : QString());
    }
    QString expectedCount(const QString& layer) const
    {
        const QString count = fileCount(layer);
        return QStringLiteral("%1 rows: %2")
            .arg(count)
            .arg(QCoreApplication::translate("KaAttributeWidget", "已选择 %1 项，共 %2 项").arg(0).arg(count));
    }

    // The table of a layer opened; shown and filled, as the user sees it
    // before going on, unless it is to stay hidden (a dock tab behind another).
    void openTable(const QString& layer, bool shown = true)
    {
        auto table = std::make_unique<KaAttributeWidget>(layerOf(layer));
        table->resize(600, 300);
        m_tables[layer] = std::move(table);
        if (shown)
            showTable(layer);
    }
    void showTable(const QString& layer)
    {
        KaAttributeWidget* table = m_tables.at(layer).get();
        table->show();
        KaAttributeTableWidget* rows = table->attributeTableWidget();
        QTRY_VERIFY(rows->attributeModel()->isLoaded() && rows->isEnabled());
    }

    // A point layer P, a mixed layer M with a folder and a mixed layer N,
    // each with its table open.
    void start()
    {
        m_tables.clear();
        closeWidget(m_widget);
        resetProgram();
        m_ids = buildCatalogue(QStringLiteral("p:P,m:M,m:N"));
        QVERIFY(fillLayer(m_ids.value("P"), KaMapCore::E_KA_LAYERS_POINT, QStringLiteral("p1,p2,p3"), "P"));
        QVERIFY(fillLayer(m_ids.value("M"), KaMapCore::E_KA_LAYERS_MIXED, QStringLiteral("F1[a1],b1,c1"), "M", 10));
        QVERIFY(fillLayer(m_ids.value("N"), KaMapCore::E_KA_LAYERS_MIXED, QStringLiteral("G1[x1],y1"), "N", 20));
        m_widget = newWidget();
        m_answerer = std::make_unique<BoxAnswerer>();
        for (const QString& layer : {QStringLiteral("P"), QStringLiteral("M"), QStringLiteral("N")}) {
            openTable(layer);
            if (QTest::currentTestFailed())
                return;
        }
        compare(QStringLiteral("the start"));
    }

    void compare(const QString& after)
    {
        for (const QString& layer : {QStringLiteral("P"), QStringLiteral("M"), QStringLiteral("N")}) {
            // Once the change has reached the table.
            QTRY_VERIFY2(tableCount(layer) == expectedCount(layer),
                         qPrintable(QStringLiteral("%1, table of %2: %3, the file holds %4")
                                        .arg(after, layer, tableCount(layer), fileCount(layer))));
        }
        QVERIFY2(m_answerer->texts.isEmpty(),
                 qPrintable(after + ": " + m_answerer->texts.join(QStringLiteral(" // "))));
    }

    // The live feature of the name (a deleted one keeps its attribute row).
    qint64 fidOf(const QString& path, const QString& name) const
    {
        return sql(path, QStringLiteral("SELECT a.fid FROM attribute a JOIN feature f ON f.fid = a.fid WHERE "
                                        "f.deleted = 0 AND a.%1 = '%2'")
                             .arg(nameColumn(path), name))
            .toLongLong();
    }

    QModelIndex rowOf(const QString& layer, const QString& name) const
    {
        KaMapTreeDataItem* item = itemNamed(model(), name, layerItem(layer)->index());
        return item ? item->index() : QModelIndex();
    }

    // A point shapefile of count points (a ka_name field, as the layers
    // have), made by ogr2ogr.
    QString pointsFile(int count)
    {
        const QString shp = m_files.filePath(QStringLiteral("points%1.shp").arg(count));
        if (QFileInfo::exists(shp))
            return shp;
        QStringList names;
        for (int i = 0; i < count; ++i)
            names << QStringLiteral("i%1").arg(i);
        return KaTest::writePointShapefile(shp, names, {5, 6}, {0.5, -0.25}) ? shp : QString();
    }

    void select(const QModelIndex& index)
    {
        m_widget->setCurrentIndex(index);
        m_widget->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    }

    // One step by its name: "<what> <layer>[ <more>]".
    void run(const QString& step)
    {
        const QStringList words = step.split(QLatin1Char(' '));
        const QString what = words.value(0);
        const QString layer = words.value(1);
        if (what == QLatin1String("undo")) {
            QVERIFY(stack()->canUndo());
            stack()->undo();
        } else if (what == QLatin1String("redo")) {
            QVERIFY(stack()->canRedo());
            stack()->redo();
        } else if (what == QLatin1String("add")) {
            // A point drawn with the tools into the layer, or the folder named.
            select(words.size() > 2 ? rowOf(layer, words.at(2)) : layerItem(layer)->index());
            KaVectorLayer* vector = layerOf(layer);
            KaFeature f(vector->featureDefn());
            const int x = 40 + ++m_made;
            KaGeometry* point = KaGeometryFactory::fromWKT(QStringLiteral("POINT(%1 %1)").arg(x));
            f.setGeometry(point);
            KaGeometryFactory::destroyGeometry(point);
            f.setField(QStringLiteral("ka_name"), QStringLiteral("n%1").arg(m_made));
            KaMapGraphicsView view;
            KaFeatureActionController* controller = KaFeatureActionController::instance(&view, nullptr);
            QVERIFY(controller && vector->addFeature(f));
            QVERIFY(QMetaObject::invokeMethod(controller, "slotAddFeature", Qt::DirectConnection,
                                              Q_ARG(KaLayer*, vector), Q_ARG(KaFeature, f)));
        } else if (what == QLatin1String("map-delete")) {
            // The map's tools delete through the layer's edit buffer.
            KaVectorLayer* vector = layerOf(layer);
            if (!vector->isEditable())
                vector->startEditing();
            const int steps = stack()->count();
            QVERIFY(vector->deleteFeature(fidOf(file(layer), words.at(2))));
            // Filed by the tree once the edit is over.
            QTRY_COMPARE(stack()->count(), steps + 1);
        } else if (what == QLatin1String("tree-delete")) {
            select(rowOf(layer, words.at(2)));
            m_widget->slotDeleteSelectItems();
        } else if (what == QLatin1String("table-delete")) {
            deleteInTable(layer, words.at(2));
        } else if (what == QLatin1String("import")) {
            // Two files at once, as a drop brings them: no dialog asks first.
            QSignalSpy ended(m_widget.get(), &KaMapTreeWidget::sigEndImport);
            const QStringList files{pointsFile(words.at(2).toInt()), pointsFile(words.at(2).toInt() + 1)};
            QVERIFY(!files.contains(QString()));
            m_widget->slotImportLayerActionTriggered(layerItem(layer), -1, files);
            QTRY_COMPARE(ended.count(), 1);
        } else if (what == QLatin1String("drag")) {
            // The row onto the target layer or folder ("N" or "M/F1").
            const QString target = words.at(3);
            const QModelIndex onto = target.contains(QLatin1Char('/'))
                                         ? rowOf(target.section(QLatin1Char('/'), 0, 0), target.section('/', 1))
                                         : layerItem(target)->index();
            const QModelIndex source = rowOf(layer, words.at(2));
            std::unique_ptr<QMimeData> data(model()->mimeData({source}));
            QVERIFY(model()->dropMimeData(data.get(), Qt::MoveAction, 0, 0, onto));
            m_widget->removeMovedPlaceholders({QPersistentModelIndex(source)});
        } else if (what == QLatin1String("paste") || what == QLatin1String("cut-paste")) {
            // Features taken on the map, pasted onto a layer.
            const QList<qint64> ids{fidOf(file(layer), words.at(2))};
            QVERIFY(m_widget->copyOrCutFeatures({{layerOf(layer), ids}}, what == QLatin1String("cut-paste")));
            const QModelIndex onto = layerItem(words.at(3))->index();
            select(onto);
            QVERIFY(m_widget->paste({onto}));
            // A point layer's fields are not a mixed layer's: the paste asks
            // first, and the answer is Yes.
            if (layer == QLatin1String("P"))
                m_answerer->texts.clear();
        } else if (what == QLatin1String("replace")) {
            // Another program puts a copy of the file, one feature fewer, in
            // its place; the tree follows once it looks.
            const QString aside = file(layer) + QStringLiteral(".new");
            QCOMPARE(QProcess::execute(QStringLiteral("cp"), {file(layer), aside}), 0);
            sql(aside, QStringLiteral("UPDATE feature SET deleted = 1 WHERE fid = %1").arg(fidOf(aside, words.at(2))));
            QCOMPARE(QProcess::execute(QStringLiteral("mv"), {aside, file(layer)}), 0);
            auto* store = dynamic_cast<KaLayerDataProvider*>(layerOf(layer)->dataProvider());
            QVERIFY(store && store->GetSpatialiteDb());
            QVERIFY(store->GetSpatialiteDb()->replacements() > 0);
            // Told once the tree shows the file as it now stands.
            QTRY_COMPARE(m_answerer->texts.size(), 1);
            m_answerer->texts.clear();
        } else {
            QFAIL(qPrintable(QStringLiteral("no such step: ") + step));
        }
    }

    // The table's own row of the feature named, selected, and its "删除选择".
    void deleteInTable(const QString& layer, const QString& name)
    {
        KaAttributeTableWidget* table = m_tables.at(layer)->attributeTableWidget();
        QAbstractItemModel* rows = table->model();
        const int row = TableTest::rowOfFeature(rows, fidOf(file(layer), name));
        QVERIFY2(row >= 0, qPrintable(name));
        TableTest::clickRow(table, row);
        table->setCurrentIndex(rows->index(row, 1));
        QAction* action = TableTest::action(table, QStringLiteral("删除选择"));
        QVERIFY(action);
        const int steps = stack()->count();
        action->trigger();
        QTRY_COMPARE(stack()->count(), steps + 1);
        // The selection went with the row.
        QTRY_COMPARE(table->selectRowsCount(), 0);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        KaCore::initialize();
        KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
        KaMapTreeItemKinds::registerMetaTypes();
    }

    void cleanup()
    {
        m_answerer.reset();
        m_tables.clear();
        closeWidget(m_widget);
    }

    void countsFollowEachChange_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("a point drawn, undone, redone") << QStringList{"add P", "undo", "redo"};
        QTest::newRow("a point drawn into a mixed layer's folder, undone, redone")
            << QStringList{"add M F1", "undo", "redo"};
        QTest::newRow("a point deleted on the map, undone, redone") << QStringList{"map-delete P p2", "undo", "redo"};
        QTest::newRow("a point deleted in its table, undone, redone")
            << QStringList{"table-delete P p1", "undo", "redo"};
        QTest::newRow("a feature deleted in the tree, undone, redone")
            << QStringList{"tree-delete M b1", "undo", "redo"};
        QTest::newRow("a folder deleted in the tree, undone, redone")
            << QStringList{"tree-delete M F1", "undo", "redo"};
        QTest::newRow("a file imported into a point layer, undone, redone")
            << QStringList{"import P 4", "undo", "redo"};
        QTest::newRow("a file imported into a mixed layer, undone, redone")
            << QStringList{"import M 3", "undo", "redo"};
        QTest::newRow("a feature dragged into another layer, undone, redone")
            << QStringList{"drag M b1 N", "undo", "redo"};
        QTest::newRow("a feature dragged into a folder of its layer") << QStringList{"drag M c1 M/F1", "undo"};
        QTest::newRow("a point pasted into a mixed layer, undone, redone")
            << QStringList{"paste P p3 M", "undo", "redo"};
        QTest::newRow("a feature cut and pasted into another layer, undone, redone")
            << QStringList{"cut-paste M c1 N", "undo", "redo"};
        QTest::newRow("a point layer's file replaced") << QStringList{"replace P p1"};
        QTest::newRow("a mixed layer's file replaced") << QStringList{"replace M b1"};
    }

    void countsFollowEachChange()
    {
        QFETCH(QStringList, steps);
        start();
        if (QTest::currentTestFailed())
            return;
        for (const QString& step : steps) {
            run(step);
            if (QTest::currentTestFailed())
                return;
            compare(step);
            if (QTest::currentTestFailed())
                return;
        }
    }

    // Tables opened but not shown yet (behind another dock tab) while their
    // layers change: once shown, they count the rows the files hold.
    void countsFollowChangesBeforeTheTableShows()
    {
        start();
        if (QTest::currentTestFailed())
            return;
        for (const QString& layer : {QStringLiteral("P"), QStringLiteral("M"), QStringLiteral("N")})
            openTable(layer, false);
        for (const QString& step :
             {QStringLiteral("map-delete P p2"), QStringLiteral("tree-delete M b1"), QStringLiteral("add N")}) {
            run(step);
            if (QTest::currentTestFailed())
                return;
        }
        for (const QString& layer : {QStringLiteral("P"), QStringLiteral("M"), QStringLiteral("N")})
            showTable(layer);
        compare(QStringLiteral("the tables shown"));
    }

    // Random runs of the same steps, compared after each.
    void countsFollowRandomChanges_data()
    {
        QTest::addColumn<int>("seed");
        for (int seed = 1; seed <= 3; ++seed)
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
    }

    void countsFollowRandomChanges()
    {
        QFETCH(int, seed);
        start();
        if (QTest::currentTestFailed())
            return;
        QRandomGenerator random{static_cast<quint32>(seed)};
        const QStringList mixed{QStringLiteral("M"), QStringLiteral("N")};
        for (int i = 0; i < 25; ++i) {
            const QString layer = mixed.at(random.bounded(2));
            const QString other = layer == mixed.first() ? mixed.last() : mixed.first();
            // The named features each file holds now.
            const QStringList names =
                sql(file(layer), QStringLiteral("SELECT a.%1 FROM attribute a JOIN feature f ON f.fid = a.fid WHERE "
                                                "f.deleted = 0 AND f.type != 100 ORDER BY a.fid")
                                     .arg(nameColumn(file(layer))))
                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            const QStringList points =
                sql(file(QStringLiteral("P")),
                    QStringLiteral("SELECT a.%1 FROM attribute a JOIN feature f ON f.fid = a.fid WHERE f.deleted = 0 "
                                   "ORDER BY a.fid")
                        .arg(nameColumn(file(QStringLiteral("P")))))
                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            // A name the file holds once (an imported file may come twice).
            auto pick = [&](const QStringList& all) {
                QStringList once;
                for (const QString& n : all)
                    if (all.count(n) == 1)
                        once << n;
                return once.value(random.bounded(qMax(1, once.size())));
            };
            const QString name = pick(names);
            const QString point = pick(points);
            QString step;
            switch (random.bounded(10)) {
            case 0:
                step = QStringLiteral("add P");
                break;
            case 1:
                step = QStringLiteral("add %1").arg(layer);
                break;
            case 2:
                step = point.isEmpty() ? QStringLiteral("add P") : QStringLiteral("map-delete P %1").arg(point);
                break;
            case 3:
                step = name.isEmpty() ? QStringLiteral("import %1 2").arg(layer)
                                      : QStringLiteral("tree-delete %1 %2").arg(layer, name);
                break;
            case 4:
                step = QStringLiteral("import %1 2").arg(random.bounded(2) ? QStringLiteral("P") : layer);
                break;
            case 5:
                step = name.isEmpty() ? QStringLiteral("add %1").arg(layer)
                                      : QStringLiteral("drag %1 %2 %3").arg(layer, name, other);
                break;
            case 6:
                step = point.isEmpty() ? QStringLiteral("add P") : QStringLiteral("paste P %1 %2").arg(point, layer);
                break;
            case 7:
                step = name.isEmpty() ? QStringLiteral("add %1").arg(layer)
                                      : QStringLiteral("cut-paste %1 %2 %3").arg(layer, name, other);
                break;
            case 8:
                step = stack()->canUndo() ? QStringLiteral("undo") : QStringLiteral("add P");
                break;
            default:
                step = stack()->canRedo() ? QStringLiteral("redo") : QStringLiteral("add P");
                break;
            }
            run(step);
            if (!QTest::currentTestFailed())
                compare(QStringLiteral("step %1, %2").arg(i).arg(step));
            if (QTest::currentTestFailed())
                return;
        }
    }
};

QTEST_MAIN(TestMapTreeTableCounts)
#include "tst_maptree_table_counts.moc"
