#include "TstMapTree.h"

#include "KaCore.h"
#include "KaFeatureActionController.h"
#include "KaItemRenameCommand.h"
#include "KaLayerDataMetadata.h"
#include "KaMapFeatureFolderItem.h"
#include "KaMapGraphicsView.h"
#include "KaMapTreeItemKinds.h"
#include "KaProviderRegister.h"
#include "KaVectorLayer.h"
#include "KaVectorTreeItem.h"

#include <QApplication>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeView>

using namespace TstMapTree;

// Letters typed in the layer tree (its type-ahead) on real layer files: the
// row found and selected as Qt's own search finds it, from the current row
// on, wrapping, across folders and layers; a folder's rows found through its
// file without an item built for every row passed, and what the file answers
// held against a walk over every row after each kind of change.
class TestMapTreeTypeahead : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TstTreeWidget> m_widget;
    QTemporaryDir m_files;

    KaMapTreeModel* model() const { return m_widget->mapTreeModel(); }
    QModelIndex indexNamed(const QString& name) const
    {
        KaMapTreeDataItem* item = itemNamed(model(), name);
        return item ? model()->indexFromItem(item) : QModelIndex();
    }
    KaMapFeatureFolderItem* folderNamed(const QString& name) const
    {
        return dynamic_cast<KaMapFeatureFolderItem*>(itemNamed(model(), name));
    }
    void makeCurrent(const QModelIndex& index)
    {
        m_widget->setCurrentIndex(index);
        m_widget->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    }
    // The names of the selected rows.
    QStringList selectedNames() const
    {
        QStringList names;
        for (const QModelIndex& index : m_widget->selectionModel()->selectedIndexes())
            names << index.data().toString();
        return names;
    }
    // Appends count points to the layer file's folder (-1: its top) in one
    // write, named by name(n).
    static bool appendPoints(int catalogueId, qint64 parent, int count, const std::function<QString(int)>& name)
    {
        KaLayerSpatialiteDB store(layerFile(catalogueId));
        QList<KaFeature> batch;
        for (int n = 0; n < count; ++n) {
            KaFeature f(store.featureDefn());
            KaGeometry* point =
                KaGeometryFactory::fromWKT(QStringLiteral("POINT(%1 %2)").arg(n % 360 - 180).arg(n % 170 - 85));
            f.setGeometry(point);
            KaGeometryFactory::destroyGeometry(point);
            f.setField(KaCoreModule::defaultFeatureNameField(), name(n));
            batch.append(f);
        }
        return store.addFeatures(batch, parent);
    }
    // name.shp of count points named "<name> <n>", written by ogr2ogr.
    QString pointsFile(const QString& name, int count)
    {
        QStringList names;
        for (int i = 0; i < count; ++i)
            names << QStringLiteral("%1 %2").arg(name).arg(i);
        const QString shp = m_files.filePath(name + QStringLiteral(".shp"));
        return KaTest::writePointShapefile(shp, names, {10, 20}, {0.5, -0.25}) ? shp : QString();
    }

private slots:
    void initTestCase()
    {
        KaCore::initialize();
        KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
        KaMapTreeItemKinds::registerMetaTypes();
        // Letters typed one after another always make one search here, as
        // a user's do: a loaded machine must not split them.
        QApplication::setKeyboardInputInterval(60000);
        QVERIFY(m_files.isValid());
    }

    void cleanup() { closeWidget(m_widget); }

    // Two mixed layers M and N (fillLayer's text each), the row named
    // current made current, typed as keys: the row named selected is then
    // current and the only one selected.
    void letterSelectsTheNextRowItNames_data()
    {
        QTest::addColumn<QString>("m");
        QTest::addColumn<QString>("n");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("selected");
        const QString fruit = QStringLiteral("apple,banana,avocado,berry");
        QTest::newRow("the next row after the current") << fruit << "x"
                                                        << "apple"
                                                        << "a"
                                                        << "avocado";
        QTest::newRow("wraps to the top") << fruit << "x"
                                          << "avocado"
                                          << "a"
                                          << "apple";
        QTest::newRow("no row: the current stays") << fruit << "x"
                                                   << "banana"
                                                   << "q"
                                                   << "banana";
        QTest::newRow("either case") << "apple,banana,Avocado"
                                     << "x"
                                     << "banana"
                                     << "A"
                                     << "Avocado";
        QTest::newRow("the same letter again goes on") << "apple,avocado,apricot,banana"
                                                       << "x"
                                                       << "apple"
                                                       << "aa"
                                                       << "apricot";
        QTest::newRow("letters make a longer start") << "apple,avocado,apricot,banana"
                                                     << "x"
                                                     << "banana"
                                                     << "apr"
                                                     << "apricot";
        QTest::newRow("a feature inside a folder") << "apple,F[berry,avocado],banana"
                                                   << "x"
                                                   << "apple"
                                                   << "b"
                                                   << "berry";
        QTest::newRow("a folder by its name") << "apple,Fig[berry],banana"
                                              << "x"
                                              << "apple"
                                              << "f"
                                              << "Fig";
        QTest::newRow("a feature of the next layer") << "apple,banana"
                                                     << "cherry,avocado"
                                                     << "banana"
                                                     << "c"
                                                     << "cherry";
        QTest::newRow("the next layer by its name") << "apple,banana"
                                                    << "cherry"
                                                    << "banana"
                                                    << "n"
                                                    << "N";
        QTest::newRow("Chinese names") << QStringLiteral("北京,上海,北海") << "x" << QStringLiteral("北京")
                                       << QStringLiteral("北") << QStringLiteral("北海");
    }

    void letterSelectsTheNextRowItNames()
    {
        QFETCH(QString, m);
        QFETCH(QString, n);
        QFETCH(QString, current);
        QFETCH(QString, typed);
        QFETCH(QString, selected);
        resetProgram();
        const QHash<QString, int> ids = buildCatalogue(QStringLiteral("m:M,m:N"));
        QVERIFY(fillLayer(ids.value("M"), KaMapCore::E_KA_LAYERS_MIXED, m, QStringLiteral("M")));
        QVERIFY(fillLayer(ids.value("N"), KaMapCore::E_KA_LAYERS_MIXED, n, QStringLiteral("N"), 20));
        m_widget = newWidget();
        const QModelIndex start = indexNamed(current);
        QVERIFY(start.isValid());
        makeCurrent(start);
        // Each letter as a key giving it, as an input method gives a
        // Chinese character.
        for (const QChar c : typed)
            QTest::sendKeyEvent(QTest::Click, m_widget.get(), Qt::Key_unknown, QString(c), Qt::NoModifier);
        QCOMPARE(m_widget->currentIndex().data().toString(), selected);
        QCOMPARE(selectedNames(), QStringList{selected});
    }

    // The tree's search against Qt's own tree view over the same rows,
    // expanded and hidden alike: from every row (shown or in a collapsed
    // folder), for letters found above, below, in other folders and layers
    // or nowhere, typed again and typed on, both make the same row current
    // after each letter.
    void searchFindsTheRowQtsTreeViewFinds_data()
    {
        QTest::addColumn<QStringList>("collapsed");
        QTest::addColumn<QString>("hidden");
        QTest::newRow("all expanded") << QStringList() << QString();
        QTest::newRow("a folder collapsed") << QStringList{"F"} << QString();
        QTest::newRow("a layer and a folder of another collapsed") << QStringList{"N", "Fa"} << QString();
        QTest::newRow("a row hidden") << QStringList() << "banana";
    }

    void searchFindsTheRowQtsTreeViewFinds()
    {
        QFETCH(QStringList, collapsed);
        QFETCH(QString, hidden);
        resetProgram();
        const QHash<QString, int> ids = buildCatalogue(QStringLiteral("m:M,m:N"));
        QVERIFY(fillLayer(ids.value("M"), KaMapCore::E_KA_LAYERS_MIXED,
                          QStringLiteral("apple,F[berry,avocado,Fa[apricot,fig]],banana,G[apple 2],avocado"),
                          QStringLiteral("M")));
        QVERIFY(fillLayer(ids.value("N"), KaMapCore::E_KA_LAYERS_MIXED,
                          QStringLiteral("cherry,avocado,Nut[nut 1],berry"), QStringLiteral("N"), 20));
        m_widget = newWidget();
        QTreeView reference;
        reference.setModel(model());
        reference.resize(400, 800);
        reference.show();
        for (const QString& name : collapsed)
            m_widget->collapse(indexNamed(name));
        QVector<QModelIndex> rows;
        const std::function<void(const QModelIndex&)> gather = [&](const QModelIndex& parent) {
            while (model()->canFetchMore(parent))
                model()->fetchMore(parent);
            for (int row = 0; row < model()->rowCount(parent); ++row) {
                const QModelIndex index = model()->index(row, 0, parent);
                rows.append(index);
                reference.setExpanded(index, m_widget->isExpanded(index));
                gather(index);
            }
        };
        gather(QModelIndex());
        QVERIFY2(rows.size() > 15, qPrintable(QString::number(rows.size())));
        if (!hidden.isEmpty()) {
            const QModelIndex index = indexNamed(hidden);
            QVERIFY(index.isValid());
            m_widget->setRowHidden(index.row(), index.parent(), true);
            reference.setRowHidden(index.row(), index.parent(), true);
        }
        // Names come twice: a row is told by its name and rows from the top.
        const auto placeOf = [](QModelIndex index) {
            QStringList place{index.data().toString()};
            for (; index.isValid(); index = index.parent())
                place.insert(1, QString::number(index.row()));
            return place.join(QLatin1Char(' '));
        };
        const QStringList typings{"a", "b", "f", "n", "x", "bbb", "app", "ax"};
        for (const QModelIndex& start : rows) {
            for (const QString& typed : typings) {
                QStringList found;
                for (QTreeView* view : {static_cast<QTreeView*>(m_widget.get()), &reference}) {
                    // Made current unannounced: a view shown scrolls to its
                    // current row, expanding the folders around it.
                    {
                        const QSignalBlocker quiet(view->selectionModel());
                        view->selectionModel()->setCurrentIndex(start, QItemSelectionModel::NoUpdate);
                    }
                    for (int i = 0; i < typed.size(); ++i) {
                        // The first letter after a pause, the others at once.
                        if (i == 0) {
                            QApplication::setKeyboardInputInterval(1);
                            QThread::msleep(2);
                        } else {
                            QApplication::setKeyboardInputInterval(60000);
                        }
                        view->keyboardSearch(typed.at(i));
                        found << placeOf(view->currentIndex());
                    }
                }
                QApplication::setKeyboardInputInterval(60000);
                QVERIFY2(found.mid(0, typed.size()) == found.mid(typed.size()),
                         qPrintable(QStringLiteral("from %1, \"%2\": %3 against Qt's %4")
                                        .arg(start.data().toString(), typed, found.mid(0, typed.size()).join('/'),
                                             found.mid(typed.size()).join('/'))));
            }
        }
    }

    // A letter only a row far below names, in a layer of thousands: that
    // row is found, with items built for the rows shown and it alone, not
    // for every row passed.
    void letterFindsARowFarBeyondThoseBuilt()
    {
        resetProgram();
        const QHash<QString, int> ids = buildCatalogue(QStringLiteral("m:M"));
        QVERIFY(fillMixedPoints(ids.value("M"), 3000));
        QVERIFY(appendPoints(ids.value("M"), -1, 1, [](int) { return QStringLiteral("zebra"); }));
        m_widget = newWidget();
        KaMapFeatureFolderItem* layer = folderNamed(QStringLiteral("M"));
        QVERIFY(layer);
        QCOMPARE(layer->childCount(), 3001);
        makeCurrent(model()->index(0, 0, model()->indexFromItem(layer)));
        QCoreApplication::processEvents();
        const int shown = layer->aliveFeatureItems();
        QTest::keyClick(m_widget.get(), Qt::Key_Z);
        QCOMPARE(m_widget->currentIndex().row(), 3000);
        QCOMPARE(selectedNames(), QStringList{QStringLiteral("zebra")});
        // The found row and few others (the current one's neighbours): not
        // the thousands passed.
        QVERIFY2(layer->aliveFeatureItems() <= shown + 10,
                 qPrintable(QStringLiteral("%1 items, %2 before").arg(layer->aliveFeatureItems()).arg(shown)));
    }

    // A large layer with a sub-folder, some of its rows built: the rows the
    // model finds by the start of their names (through the file) are those a
    // walk over every row finds, after each kind of change, for each start,
    // with and without wrapping, the first or all of them.
    void searchAgreesWithAWalkOfEveryRow_data()
    {
        QTest::addColumn<QString>("change");
        for (const char* change : {"none", "add", "delete", "rename", "import", "outside", "paste", "undo", "redo"})
            QTest::newRow(change) << QString::fromLatin1(change);
    }

    void searchAgreesWithAWalkOfEveryRow()
    {
        QFETCH(QString, change);
        resetProgram();
        const QHash<QString, int> ids = buildCatalogue(QStringLiteral("m:M"));
        QVERIFY(fillLayer(ids.value("M"), KaMapCore::E_KA_LAYERS_MIXED,
                          QStringLiteral("Alpha,F[beta,北京,alpha 2],gamma"), QStringLiteral("M")));
        // More rows than a folder keeps items for: some rows are built,
        // most are not.
        // Letters whose cases fold apart from their neighbours' (Turkish
        // dotless and dotted i, sharp s, the Kelvin sign) among them.
        const QStringList tricky{
            QStringLiteral("ıa"), QStringLiteral("İb"),      QStringLiteral("ßc"), QStringLiteral("ẞd"),
            QStringLiteral("Ée"), QStringLiteral("\u212Af"), QStringLiteral("ss"), QString()};
        QVERIFY(appendPoints(ids.value("M"), -1, 900, [&tricky](int n) {
            return n % 37 == 5  ? tricky.at(n / 37 % tricky.size())
                   : n % 3 == 0 ? QStringLiteral("pt %1").arg(n)
                   : n % 3 == 1 ? QStringLiteral("Pa %1").arg(n)
                                : QStringLiteral("北 %1").arg(n);
        }));
        m_widget = newWidget();
        KaMapFeatureFolderItem* layer = folderNamed(QStringLiteral("M"));
        QVERIFY(layer);
        for (int row : {0, 450, 899})
            QVERIFY(layer->child(row));
        const QString path = layerFile(ids.value("M"));
        auto vectorLayer = [&] { return layer->layer(); };

        if (change == QLatin1String("add")) {
            // As the drawing tools add a point while the layer is current.
            makeCurrent(model()->indexFromItem(layer));
            KaFeature f(vectorLayer()->featureDefn());
            KaGeometry* point = KaGeometryFactory::fromWKT(QStringLiteral("POINT(3 3)"));
            f.setGeometry(point);
            KaGeometryFactory::destroyGeometry(point);
            f.setField(QStringLiteral("ka_name"), QStringLiteral("added"));
            KaMapGraphicsView view;
            KaFeatureActionController* controller = KaFeatureActionController::instance(&view, nullptr);
            QVERIFY(controller && vectorLayer()->addFeature(f));
            QVERIFY(QMetaObject::invokeMethod(controller, "slotAddFeature", Qt::DirectConnection,
                                              Q_ARG(KaLayer*, vectorLayer()), Q_ARG(KaFeature, f)));
            QCOMPARE(layer->childCount(), 904);
        } else if (change == QLatin1String("delete")) {
            m_widget->selectionModel()->clearSelection();
            for (int row : {0, 5, 6, 7, 300, 902})
                m_widget->selectionModel()->select(model()->index(row, 0, model()->indexFromItem(layer)),
                                                   QItemSelectionModel::Select);
            m_widget->slotDeleteSelectItems();
            QCOMPARE(layer->childCount(), 897);
        } else if (change == QLatin1String("rename")) {
            KaMapTreeDataItem* item = layer->child(600);
            QVERIFY(item);
            KaCoreModule::undoStackInstance()->push(
                new KaItemRenameCommand(item, QStringLiteral("zz renamed"), item->name(), nullptr));
            QCOMPARE(item->name(), QStringLiteral("zz renamed"));
        } else if (change == QLatin1String("import")) {
            const QStringList files{pointsFile(QStringLiteral("apt"), 30), pointsFile(QStringLiteral("zoo"), 3)};
            QVERIFY(!files.contains(QString()));
            QSignalSpy ended(m_widget.get(), &KaMapTreeWidget::sigEndImport);
            m_widget->slotImportLayerActionTriggered(layer, 100, files);
            QCOMPARE(ended.count(), 1);
            QCOMPARE(layer->childCount(), 905);
        } else if (change == QLatin1String("paste")) {
            // Rows cut from the top of the layer and pasted into its folder.
            const QModelIndex top = model()->indexFromItem(layer);
            QVERIFY(
                m_widget->cut({model()->index(10, 0, top), model()->index(400, 0, top), model()->index(700, 0, top)}));
            QVERIFY(m_widget->paste({model()->indexFromItem(folderNamed(QStringLiteral("F")))}));
            QCOMPARE(layer->childCount(), 900);
        } else if (change == QLatin1String("undo") || change == QLatin1String("redo")) {
            KaMapTreeDataItem* item = layer->child(600);
            QVERIFY(item);
            KaCoreModule::undoStackInstance()->push(
                new KaItemRenameCommand(item, QStringLiteral("ßß renamed"), item->name(), nullptr));
            m_widget->selectionModel()->clearSelection();
            for (int row : {2, 3, 500})
                m_widget->selectionModel()->select(model()->index(row, 0, model()->indexFromItem(layer)),
                                                   QItemSelectionModel::Select);
            m_widget->slotDeleteSelectItems();
            QCOMPARE(layer->childCount(), 900);
            KaCoreModule::undoStackInstance()->undo();
            KaCoreModule::undoStackInstance()->undo();
            QCOMPARE(layer->childCount(), 903);
            if (change == QLatin1String("redo")) {
                KaCoreModule::undoStackInstance()->redo();
                KaCoreModule::undoStackInstance()->redo();
                QCOMPARE(layer->childCount(), 900);
            }
        } else if (change == QLatin1String("outside")) {
            // Another program renames rows built and rows not built, some to
            // values that are no text, some to letters of other cases.
            const QString column = nameColumn(path);
            sql(path, QStringLiteral("UPDATE attribute SET %1 = 'zz ' || fid WHERE fid % 7 = 0;").arg(column));
            sql(path, QStringLiteral("UPDATE attribute SET %1 = CASE fid % 6 WHEN 1 THEN x'416c70' WHEN 2 THEN NULL "
                                     "WHEN 3 THEN 'Éa' WHEN 4 THEN 'éb' ELSE char(8490) || 'elvin' END "
                                     "WHERE fid % 11 = 0;")
                          .arg(column));
            QVERIFY(sql(path, QStringLiteral("SELECT count(*) FROM attribute WHERE typeof(%1) = 'blob';").arg(column))
                        .toInt()
                    > 10);
        }
        // Values read ahead serve one turn of the event loop.
        QCoreApplication::processEvents();

        KaMapFeatureFolderItem* inner = folderNamed(QStringLiteral("F"));
        QVERIFY(inner);
        const QStringList prefixes{QString(),           QStringLiteral("p"),  QStringLiteral("PT 1"),
                                   QStringLiteral("a"), QStringLiteral("北"), QStringLiteral("zz"),
                                   QStringLiteral("é"), QStringLiteral("k"),  QStringLiteral("q"),
                                   QStringLiteral("ı"), QStringLiteral("İ"),  QStringLiteral("ß")};
        for (KaMapFeatureFolderItem* folder : {static_cast<KaMapFeatureFolderItem*>(layer), inner}) {
            const QModelIndex parent = model()->indexFromItem(folder);
            const int count = model()->rowCount(parent);
            for (int start : {0, 1, count / 2, count - 1}) {
                for (const QString& prefix : prefixes) {
                    for (int hits : {1, -1}) {
                        for (bool wrap : {true, false}) {
                            const QModelIndex from = model()->index(start, 0, parent);
                            const Qt::MatchFlags flags =
                                wrap ? Qt::MatchStartsWith | Qt::MatchWrap : Qt::MatchFlags(Qt::MatchStartsWith);
                            const QModelIndexList walked =
                                model()->QAbstractItemModel::match(from, Qt::DisplayRole, prefix, hits, flags);
                            QList<int> walkedRows;
                            for (const QModelIndex& index : walked)
                                walkedRows << index.row();
                            // The folder answers from its file here (no
                            // fallback to the walk), and the model passes it on.
                            QList<int> rows;
                            QVERIFY(folder->findChildRowsByName(prefix, Qt::CaseInsensitive, start, wrap, hits, rows));
                            const QModelIndexList quick = model()->match(from, Qt::DisplayRole, prefix, hits, flags);
                            QVERIFY2(rows == walkedRows && quick == walked,
                                     qPrintable(QStringLiteral("%1 from row %2 of %3, \"%4\", %5 hits%6: %7 rows, "
                                                               "first %8; walked %9 rows, first %10")
                                                    .arg(change)
                                                    .arg(start)
                                                    .arg(folder->name(), prefix)
                                                    .arg(hits)
                                                    .arg(wrap ? QStringLiteral(", wrapping") : QString())
                                                    .arg(rows.size())
                                                    .arg(rows.value(0))
                                                    .arg(walked.size())
                                                    .arg(walked.value(0).row())));
                        }
                    }
                }
            }
        }
    }
};

QTEST_MAIN(TestMapTreeTypeahead)
#include "tst_maptree_typeahead.moc"
