#include "TstMapTree.h"

#include "KaCore.h"
#include "KaDeleteFeatureCommand.h"
#include "KaFailureNotice.h"
#include "KaFeatureIterator.h"
#include "KaFieldValueChangedCommand.h"
#include "KaGeometryFactory.h"
#include "KaIteratorFeatureSource.h"
#include "KaLayerDataMetadata.h"
#include "KaMapLayerFolderItem.h"
#include "KaMapMoveVertexCommand.h"
#include "KaMapTreeItemKinds.h"
#include "KaMessageBox.h"
#include "KaMessageBoxWatcher.h"
#include "KaProDbDataProvider.h"
#include "KaProVectorLayer.h"
#include "KaProviderRegister.h"
#include "KaSpatialiteHandler.h"
#include "KaSymbol.h"
#include "KaUniqueValue.h"
#include "KaUniqueValueRenderer.h"
#include "KaVectorLayer.h"
#include "KaVectorLayerItem.h"
#include "KaWriteLockAfter.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>

using namespace TstMapTree;

// A layer kept in a pro layer file, as a tree item over real files: the file
// it creates, its check box on every feature, its symbol rows, and features
// of a mixed layer copied in through the buffer as one undo step.
class TestMapTreeProLayerItem : public QObject
{
    Q_OBJECT

private:
    // The next message box is answered with button; its text is kept.
    void answerNextBox(KaMessageBox::StandardButton button, QStringList* texts)
    {
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [timer, button, texts] {
            auto* box = qobject_cast<KaMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            timer->stop();
            timer->deleteLater();
            texts->append(box->text());
            box->button(button)->click();
        });
        timer->start(5);
    }

    static QString liveNames(const QString& file)
    {
        const QString column =
            QStringLiteral("field_")
            + sql(file, QStringLiteral("SELECT id FROM attribute_field WHERE name = 'ka_name' AND del = 0"));
        return sql(file,
                   QStringLiteral("SELECT group_concat(a.%1, ',') FROM feature f JOIN attribute a ON a.fid = f.fid "
                                  "WHERE f.deleted = 0 ORDER BY f.fid")
                       .arg(column));
    }

    // The name of a feature in a pro layer file.
    static QString nameOf(const QString& file, qint64 fid)
    {
        return sql(file, QStringLiteral("SELECT field_%1 FROM attribute WHERE fid = %2")
                             .arg(sql(file, QStringLiteral("SELECT id FROM attribute_field WHERE name = 'ka_name' "
                                                           "AND del = 0")))
                             .arg(fid));
    }

    // What a layer answers: its count, then each feature's id, name and
    // geometry, its fields and whether it holds edits.
    static QString layerAnswers(KaVectorLayer* layer)
    {
        QStringList rows{QString::number(layer->featureCount())};
        KaFeatureIterator it = layer->features();
        KaFeature feature;
        QMap<qint64, QString> features;
        while (it.next(feature))
            features.insert(feature.id(), QStringLiteral("%1 %2 %3")
                                              .arg(feature.id())
                                              .arg(feature.attribute(QStringLiteral("ka_name")).toString(),
                                                   feature.geometry() ? feature.geometry()->asWkt() : QString()));
        rows += features.values();
        rows << layer->featureDefn().names().join(QLatin1Char(','));
        rows << (layer->isModified() ? QStringLiteral("modified") : QStringLiteral("unmodified"));
        return rows.join(QLatin1Char('\n'));
    }

    // A mixed layer M of the named features beside two single-geometry
    // point layers P and N, in a tree widget of their own.
    struct ProLayers
    {
        std::unique_ptr<TstTreeWidget> widget;
        KaMapTreeDataItem* mixed = nullptr;
        KaVectorLayerItem* points = nullptr;
        KaVectorLayerItem* others = nullptr;
        KaProVectorLayer* layer = nullptr;
    };
    void makeProLayers(const QString& names, ProLayers& made)
    {
        resetProgram();
        const QHash<QString, int> ids = buildCatalogue(QStringLiteral("m:M"));
        QVERIFY(fillLayer(ids.value("M"), KaMapCore::E_KA_LAYERS_MIXED, names, "M"));
        made.widget = newWidget();
        KaMapTreeModel* model = made.widget->mapTreeModel();
        auto* root = dynamic_cast<KaMapLayerFolderItem*>(model->rootItems().first());
        QVERIFY(root);
        made.mixed = findItem(model, QStringLiteral("M"));
        QVERIFY(made.mixed && made.mixed->childCount() == names.count(QLatin1Char(',')) + 1);
        made.points = new KaVectorLayerItem(-1, QStringLiteral("P"), E_KA_TREE_ITEM_POINT_LAYER);
        made.others = new KaVectorLayerItem(-1, QStringLiteral("N"), E_KA_TREE_ITEM_POINT_LAYER);
        QVERIFY(root->insertItems(root->childCount(), {made.points, made.others}));
        made.layer = qobject_cast<KaProVectorLayer*>(made.points->layer());
        QVERIFY(made.layer);
    }

    // Each feature's id and name, by id.
    static QString listing(KaFeatureIterator it)
    {
        QMap<qint64, QString> features;
        KaFeature feature;
        while (it.next(feature))
            features.insert(
                feature.id(),
                QStringLiteral("%1 %2").arg(feature.id()).arg(feature.attribute(QStringLiteral("ka_name")).toString()));
        return features.values().join(QLatin1Char(','));
    }

private slots:
    void initTestCase()
    {
        KaCore::initialize();
        KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
        KaProviderRegister::instance()->registerMetadata(new KaProDbMetadata);
        KaMapTreeItemKinds::registerMetaTypes();
    }

    // A box a test left to the event loop is answered before the next one.
    void init()
    {
        KaTest::MessageBoxWatcher left;
        QCoreApplication::processEvents();
    }

    // Features copied into a pro layer whose file went away while open: the
    // copy, its undo and its redo are each refused in one box naming the
    // layer and why; a refused undo or redo keeps its step, to be tried again
    // once the file is back.
    void refusedCopyUndoAndRedoAreShown()
    {
        resetProgram();
        const QHash<QString, int> ids = buildCatalogue(QStringLiteral("m:M"));
        QVERIFY(fillLayer(ids.value("M"), KaMapCore::E_KA_LAYERS_MIXED, QStringLiteral("a,line b,c"), "M"));
        std::unique_ptr<TstTreeWidget> widget = newWidget();
        KaMapTreeModel* model = widget->mapTreeModel();
        auto* root = dynamic_cast<KaMapLayerFolderItem*>(model->rootItems().first());
        QVERIFY(root);
        auto* points = new KaVectorLayerItem(-1, QStringLiteral("PP"), E_KA_TREE_ITEM_POINT_LAYER);
        QVERIFY(root->insertItems(root->childCount(), {points}));
        const QString pointFile = layerFile(int(points->id()));
        KaMapTreeDataItem* mixed = findItem(model, QStringLiteral("M"));
        QVERIFY(mixed && mixed->childCount() == 3);
        const QVector<KaMapTreeDataItem*> features{mixed->child(0), mixed->child(2)};
        QUndoStack* stack = KaCoreModule::undoStackInstance();
        const int steps = stack->count();
        const auto away = [&pointFile] { return QFile::rename(pointFile, pointFile + QStringLiteral(".away")); };
        const auto back = [&pointFile] { return QFile::rename(pointFile + QStringLiteral(".away"), pointFile); };
        const auto told = [](const QString& action) {
            return QStringList{
                QStringLiteral("%1 could not be written to \"PP\": the file is no longer on disk.").arg(action)};
        };

        KaTest::MessageBoxWatcher boxes;
        QVERIFY(away());
        QVERIFY(!points->insertItems(0, features));
        QTRY_COMPARE(boxes.texts, told(QStringLiteral("The copy")));
        QCOMPARE(stack->count(), steps);
        QVERIFY(back());
        QCOMPARE(liveNames(pointFile), QString());

        QVERIFY(points->insertItems(0, features));
        QCOMPARE(stack->count(), steps + 1);
        for (const bool undoing : {true, false}) {
            const QString held = liveNames(pointFile);
            boxes.texts.clear();
            QVERIFY(away());
            if (undoing)
                stack->undo();
            else
                stack->redo();
            QCOMPARE(stack->index(), undoing ? steps + 1 : steps);
            QTRY_COMPARE(boxes.texts, told((undoing ? QStringLiteral("Undoing") : QStringLiteral("Redoing"))
                                           + QStringLiteral(" \"created Feature\"")));
            QVERIFY(back());
            QCOMPARE(liveNames(pointFile), held);
            // Tried again with the file back, the step goes through.
            if (undoing)
                stack->undo();
            else
                stack->redo();
            QCOMPARE(stack->index(), undoing ? steps : steps + 1);
            QCOMPARE(liveNames(pointFile), undoing ? QString() : QStringLiteral("a,c"));
        }
        stack->clear();
        closeWidget(widget);
    }

    void createsCopiesShowsAndStyles()
    {
        resetProgram();
        const QHash<QString, int> ids = buildCatalogue(QStringLiteral("m:M"));
        QVERIFY(fillLayer(ids.value("M"), KaMapCore::E_KA_LAYERS_MIXED, QStringLiteral("a,line b,c"), "M"));
        {
            // Two fields the point layer below does not have.
            KaLayerSpatialiteDB store(layerFile(ids.value("M")));
            KaFeatureDefn extra;
            extra.addFieldDefn(KaFieldDefn(QStringLiteral("f1"), KaFieldType(5)));
            extra.addFieldDefn(KaFieldDefn(QStringLiteral("f2"), KaFieldType(5)));
            QVERIFY(store.addFeatureDefn(extra));
        }
        std::unique_ptr<TstTreeWidget> widget = newWidget();
        KaMapTreeModel* model = widget->mapTreeModel();
        auto* root = dynamic_cast<KaMapLayerFolderItem*>(model->rootItems().first());
        QVERIFY(root);

        // A new line item without fields of its own: the default line fields.
        auto* line = new KaVectorLayerItem(-1, QStringLiteral("PL"), E_KA_TREE_ITEM_LINE_LAYER);
        QVERIFY(root->insertItems(root->childCount(), {line}));
        QVERIFY(line->layer());
        const QString lineFile = layerFile(int(line->id()));
        QCOMPARE(sql(lineFile, QStringLiteral("SELECT group_concat(name, ',') FROM (SELECT name FROM attribute_field "
                                              "WHERE del = 0 ORDER BY idx)")),
                 QStringLiteral("ka_name,ka_length,ka_memo"));
        QCOMPARE(sql(lineFile, QStringLiteral("SELECT name_filed || ',' || lable_filed FROM properties_schema")),
                 QStringLiteral("ka_name,ka_name"));
        QCOMPARE(line->mimeType(), QStringLiteral("application/x-kalmora-linelayeritem"));
        QCOMPARE(KaMapTreeItemKinds::layerTreeItem(line->layer()), static_cast<KaMapTreeDataItem*>(line));

        // Point features of the mixed layer copied into a point item: the
        // field question names the two missing fields; No copies nothing.
        auto* points = new KaVectorLayerItem(-1, QStringLiteral("PP"), E_KA_TREE_ITEM_POINT_LAYER);
        QVERIFY(root->insertItems(root->childCount(), {points}));
        const QString pointFile = layerFile(int(points->id()));
        KaMapTreeDataItem* mixed = findItem(model, QStringLiteral("M"));
        QVERIFY(mixed && mixed->childCount() == 3);
        const QVector<KaMapTreeDataItem*> features{mixed->child(0), mixed->child(2)};
        QStringList told;
        QUndoStack* stack = KaCoreModule::undoStackInstance();
        const int steps = stack->count();
        answerNextBox(KaMessageBox::No, &told);
        QVERIFY(!points->insertItems(0, features));
        QCOMPARE(told, QStringList{QStringLiteral("有2个字段不匹配，是否继续？")});
        QCOMPARE(liveNames(pointFile), QString());

        // A line among them: nothing copied, not even the points.
        answerNextBox(KaMessageBox::Yes, &told);
        QVERIFY(!points->insertItems(0, {mixed->child(0), mixed->child(1)}));
        QCOMPARE(liveNames(pointFile), QString());
        QCOMPARE(stack->count(), steps);

        // Yes: every feature copied (not just the first), one undo step.
        answerNextBox(KaMessageBox::Yes, &told);
        QVERIFY(points->insertItems(0, features));
        QCOMPARE(liveNames(pointFile), QStringLiteral("a,c"));
        QCOMPARE(stack->count(), steps + 1);
        QCOMPARE(points->childCount(), 1);
        stack->undo();
        QCOMPARE(liveNames(pointFile), QString());
        stack->redo();
        QCOMPARE(liveNames(pointFile), QStringLiteral("a,c"));

        // The check box is every feature's visible flag.
        const QString hidden =
            QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 0 AND status & 1073741824 = 0");
        points->setCheckState(Qt::Unchecked);
        QCOMPARE(sql(pointFile, hidden), QStringLiteral("2"));
        points->setCheckState(Qt::Checked);
        QCOMPARE(sql(pointFile, hidden), QStringLiteral("0"));

        // Three unique values give four symbol rows, the last "Other"; the
        // style reaches the file.
        QList<KaUniqueValue> classes;
        for (const QString& value : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})
            classes.append(KaUniqueValue(value, KaSymbol::defaultSymbol(KaWkbTypes::PointGeometry), value));
        auto* renderer = new KaUniqueValueRenderer(QStringLiteral("ka_name"), classes);
        renderer->setDefaultSymbol(KaSymbol::defaultSymbol(KaWkbTypes::PointGeometry));
        points->layer()->setRenderer(renderer);
        QCOMPARE(model->rowCount(points->index()), 4);
        QStringList rows;
        for (int row = 0; row < 4; ++row)
            rows << model->data(model->index(row, 0, points->index())).toString();
        QCOMPARE(rows, (QStringList{"a", "b", "c", "Other"}));
        QVERIFY(sql(pointFile, QStringLiteral("SELECT sld FROM style")).contains(QLatin1String("ka_name")));

        // A rename reaches catalogue and file, from the item or from the layer.
        points->setName(QStringLiteral("renamed"));
        points->layer()->setName(QStringLiteral("again"));
        QCOMPARE(points->name(), QStringLiteral("again"));
        QCOMPARE(sql(catalogue(), QStringLiteral("SELECT name FROM layers WHERE id = %1").arg(points->id())),
                 QStringLiteral("again"));
        QCOMPARE(sql(pointFile, QStringLiteral("SELECT name FROM properties_schema")), QStringLiteral("again"));

        // A catalogue that refuses the name: tree and file keep the old one.
        sql(catalogue(), QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF name ON layers "
                                        "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refused the name")));
        points->setName(QStringLiteral("refused"));
        QCOMPARE(points->name(), QStringLiteral("again"));
        QCOMPARE(sql(catalogue(), QStringLiteral("SELECT name FROM layers WHERE id = %1").arg(points->id())),
                 QStringLiteral("again"));
        QCOMPARE(sql(pointFile, QStringLiteral("SELECT name FROM properties_schema")), QStringLiteral("again"));
        sql(catalogue(), QStringLiteral("DROP TRIGGER refuse"));

        closeWidget(widget);
    }

    // Another program puts a file over the pro layer "P" (holding a and b,
    // then c added by a paste): an identical copy, an older copy (before c),
    // the file of another pro layer (holding only e, in a's row, and a field
    // more), or a copy
    // of the file alone taken while c sat in its log. The first read or write
    // after it finds it: a write is refused and nothing goes into the new
    // file; the layer reads the file anew (count, features, fields, no edits
    // held) and one box tells it, with how many of the features shown the
    // file lacks. A step made before stays refused; any other write then goes
    // in, on the feature the layer now shows there.
    void aReplacedFileIsFollowed_data()
    {
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("lacking");
        const struct
        {
            const char* name;
            int lacking;      // of a, b and c
            int lackingOfTwo; // of a and b, c's paste undone
        } replacements[] = {{"identical copy", 0, 0},
                            {"older copy", 1, 0},
                            {"another layer's file", 3, 2},
                            {"copy without its log", 1, 0}};
        for (const auto& replacement : replacements)
            for (const char* operation : {"read", "list", "edit", "move", "delete", "add", "undo", "redo"})
                QTest::addRow("%s, %s", replacement.name, operation)
                    << QString::fromLatin1(replacement.name) << QString::fromLatin1(operation)
                    << (qstrcmp(operation, "redo") == 0 ? replacement.lackingOfTwo : replacement.lacking);
    }

    void aReplacedFileIsFollowed()
    {
        QFETCH(QString, replacement);
        QFETCH(QString, operation);
        QFETCH(int, lacking);
        ProLayers made;
        makeProLayers(QStringLiteral("a,b,c,e"), made);
        if (QTest::currentTestFailed())
            return;
        std::unique_ptr<TstTreeWidget> widget = std::move(made.widget);
        KaMapTreeDataItem* mixed = made.mixed;
        KaVectorLayerItem* points = made.points;
        KaVectorLayerItem* others = made.others;
        KaProVectorLayer* layer = made.layer;
        const QString path = layerFile(int(points->id()));
        const QString aside = path + QStringLiteral(".other");
        // By other processes: a file of this one closed on the layer file
        // would drop the locks its connections hold.
        const auto copy = [](const QString& from, const QString& to) {
            QCOMPARE(QProcess::execute(QStringLiteral("cp"), {from, to}), 0);
        };
        // The log copied into the file, as any program may; the layer's next
        // read takes it in, no replacement.
        const auto checkpoint = [&]() {
            sql(path, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            layer->featureCount();
        };
        QUndoStack* stack = KaCoreModule::undoStackInstance();
        QVERIFY(points->insertItems(0, {mixed->child(0), mixed->child(1)}));
        checkpoint();
        if (replacement == QLatin1String("older copy"))
            copy(path, aside);
        if (replacement == QLatin1String("another layer's file")) {
            QVERIFY(others->insertItems(0, {mixed->child(3)}));
            // A field "P" lacks.
            KaFeatureDefn extra;
            extra.addFieldDefn(KaFieldDefn(QStringLiteral("extra"), KaFieldType(5)));
            QVERIFY(qobject_cast<KaProVectorLayer*>(others->layer())->changeFields({}, {}, extra));
            const QString otherPath = layerFile(int(others->id()));
            sql(otherPath, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            copy(otherPath, aside);
        }
        // A step made before the replacement: c pasted (undone again for a redo).
        QVERIFY(points->insertItems(0, {mixed->child(2)}));
        const int steps = stack->count();
        if (operation == QLatin1String("redo"))
            stack->undo();
        if (replacement == QLatin1String("identical copy"))
            checkpoint();
        if (replacement == QLatin1String("identical copy") || replacement == QLatin1String("copy without its log"))
            copy(path, aside);
        const QString rows = QStringLiteral("SELECT * FROM feature; SELECT * FROM attribute");
        // Read before it goes over the layer's file: beside it, the old
        // file's log would be read with it.
        const QString replaced = sql(aside, rows);
        QVERIFY(!replaced.isEmpty());
        // A tick of the file's clock between the layer's last look and the copy.
        QThread::msleep(20);
        QCOMPARE(QProcess::execute(replacement == QLatin1String("identical copy") ? QStringLiteral("cp")
                                                                                  : QStringLiteral("mv"),
                                   {aside, path}),
                 0);

        const qint64 first = 1;
        const int name = layer->fieldIndex(QStringLiteral("ka_name"));
        QVERIFY(name >= 0);
        KaTest::MessageBoxWatcher boxes;
        QString listed;
        if (operation == QLatin1String("read")) {
            layer->featureCount();
        } else if (operation == QLatin1String("list")) {
            // A source of its own, as an attribute table's, reads first.
            std::unique_ptr<KaIteratorFeatureSource> source(layer->dataProvider()->iteratorFeatureSource());
            listed = listing(source->features());
        } else if (operation == QLatin1String("edit")) {
            stack->push(
                new KaFieldValueChangedCommand(layer, first, name, QStringLiteral("ren a"), QStringLiteral("a")));
        } else if (operation == QLatin1String("move")) {
            std::unique_ptr<KaGeometry> moved(KaGeometryFactory::fromWKT(QStringLiteral("POINT (9 9)")));
            QVERIFY(layer->changeGeometry(first, moved.get()));
            QVERIFY(!layer->commitChanges(false));
            QCOMPARE(KaLayerDataProvider::refusalReason(layer), KaFailureNotice::replacedReason());
        } else if (operation == QLatin1String("delete")) {
            stack->push(new KaDeleteFeatureCommand(layer, {first}));
        } else if (operation == QLatin1String("add")) {
            QVERIFY(!points->insertItems(0, {mixed->child(3)}));
        } else if (operation == QLatin1String("undo")) {
            stack->undo();
        } else {
            stack->redo();
        }
        // A step made before the replacement leaves History.
        const bool stepMadeBefore = operation == QLatin1String("undo") || operation == QLatin1String("redo");
        QCOMPARE(stack->count(), stepMadeBefore ? steps - 1 : steps);
        const QString reason = lacking == 0 ? QStringLiteral("another program replaced the file")
                                            : QStringLiteral("another program replaced the file, which lacks %1 of "
                                                             "the features shown")
                                                  .arg(lacking);
        const QMap<QString, QString> actions{{QStringLiteral("edit"), QStringLiteral("\"Layer Field Value Changed\"")},
                                             {QStringLiteral("delete"), QStringLiteral("\"delete feature\"")},
                                             {QStringLiteral("add"), QStringLiteral("The copy")},
                                             {QStringLiteral("undo"), QStringLiteral("Undoing \"created Feature\"")},
                                             {QStringLiteral("redo"), QStringLiteral("Redoing \"created Feature\"")}};
        QString told = lacking == 0 ? QStringLiteral("Another program replaced the file of \"P\", which is shown as it "
                                                     "now stands.")
                                    : QStringLiteral("Another program replaced the file of \"P\", which is shown as it "
                                                     "now stands; it lacks %1 of the features shown.")
                                          .arg(lacking);
        if (stepMadeBefore)
            told = QStringLiteral("%1 was dropped: another program replaced the file of \"P\"%2.")
                       .arg(actions.value(operation),
                            lacking == 0 ? QString()
                                         : QStringLiteral(", which lacks %1 of the features shown").arg(lacking));
        else if (actions.contains(operation))
            told = QStringLiteral("%1 could not be written to \"P\": %2.").arg(actions.value(operation), reason);
        QTRY_VERIFY(!boxes.texts.isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(boxes.texts.join(QLatin1Char('|')), told);
        QCOMPARE(sql(path, rows), replaced);
        {
            KaProVectorLayer fresh(path, QStringLiteral("P"));
            QCOMPARE(layerAnswers(layer), layerAnswers(&fresh));
            if (operation == QLatin1String("list"))
                QCOMPARE(listed, listing(fresh.dataProvider()->features()));
        }

        boxes.texts.clear();
        if (stepMadeBefore) {
            // Gone: a second undo goes on to the step below (N's paste, or
            // that of a and b, made before the replacement too, which
            // leaves in turn); a second redo finds nothing above.
            const int at = stack->index();
            if (operation == QLatin1String("undo"))
                stack->undo();
            else
                stack->redo();
            QCOMPARE(stack->index(), operation == QLatin1String("undo") ? at - 1 : at);
            QCOMPARE(sql(path, rows), replaced);
        } else {
            // The features shown now are the file's: a rename lands on the first.
            stack->push(new KaFieldValueChangedCommand(layer, first, name, QStringLiteral("ren"),
                                                       layer->feature(first).attribute(name)));
            QCoreApplication::processEvents();
            QCOMPARE(boxes.texts, QStringList());
            QCOMPARE(nameOf(path, first), QStringLiteral("ren"));
        }
        stack->clear();
        closeWidget(widget);
    }

    // A vertex of b moved in "P", then another layer's file, which holds no
    // feature of b's id, renamed over P's: the undo writes nothing, leaves
    // History and says so, never that the file refused the change.
    void aMoveOfAFeatureTheNewFileLacksLeavesHistory()
    {
        ProLayers made;
        makeProLayers(QStringLiteral("a,b,c"), made);
        if (QTest::currentTestFailed())
            return;
        std::unique_ptr<TstTreeWidget> widget = std::move(made.widget);
        QVERIFY(made.points->insertItems(0, {made.mixed->child(0), made.mixed->child(1)}));
        QVERIFY(made.others->insertItems(0, {made.mixed->child(2)}));
        const QString path = layerFile(int(made.points->id()));
        const QString otherPath = layerFile(int(made.others->id()));
        const qint64 b = sql(path, QStringLiteral("SELECT max(fid) FROM feature")).toLongLong();
        QVERIFY(sql(otherPath, QStringLiteral("SELECT count(*) FROM feature WHERE fid = %1").arg(b)) == "0");
        QUndoStack* stack = KaCoreModule::undoStackInstance();
        const int steps = stack->count();
        const QStringList xy =
            sql(path, QStringLiteral("SELECT load_extension('mod_spatialite'); SELECT X(geom) || ' ' || Y(geom) FROM "
                                     "feature WHERE fid = %1")
                          .arg(b))
                .split(QLatin1Char(' '));
        QCOMPARE(xy.size(), 2);
        const KaPoint from(xy.at(0).toDouble(), xy.at(1).toDouble());
        stack->push(new KaMapMoveVertexCommand(made.layer, b, 0, KaPoint(from.x() + 1, from.y()), from));
        QCOMPARE(stack->count(), steps + 1);
        sql(otherPath, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        const QString aside = path + QStringLiteral(".other");
        QCOMPARE(QProcess::execute(QStringLiteral("cp"), {otherPath, aside}), 0);
        const QString rows = QStringLiteral("SELECT * FROM feature; SELECT * FROM attribute");
        const QString replaced = sql(aside, rows);
        QCOMPARE(QProcess::execute(QStringLiteral("mv"), {aside, path}), 0);

        KaTest::MessageBoxWatcher boxes;
        stack->undo();
        QCOMPARE(stack->count(), steps);
        QTRY_VERIFY(!boxes.texts.isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(boxes.texts.join(QLatin1Char('|')),
                 QStringLiteral("Undoing \"moved vertex\" was dropped: another program replaced the file of "
                                "\"P\", which lacks 2 of the features shown."));
        QCOMPARE(sql(path, rows), replaced);
        stack->clear();
        closeWidget(widget);
    }

    // c pasted into "P" and renamed, then another program puts the file in
    // place without its log (c with it), or a copy from before c; the layer
    // reads the file anew and tells so. An undo of the rename then leaves
    // History naming the layer, never the file's own name, which is that of
    // every layer file; the file keeps what it holds.
    void aStepLeavingHistoryNamesTheLayer_data()
    {
        QTest::addColumn<QString>("replacement");
        QTest::newRow("the file without its log") << QStringLiteral("without its log");
        QTest::newRow("a copy from before") << QStringLiteral("older copy");
    }

    void aStepLeavingHistoryNamesTheLayer()
    {
        QFETCH(QString, replacement);
        ProLayers made;
        makeProLayers(QStringLiteral("a,b,c"), made);
        if (QTest::currentTestFailed())
            return;
        std::unique_ptr<TstTreeWidget> widget = std::move(made.widget);
        KaProVectorLayer* layer = made.layer;
        QVERIFY(made.points->insertItems(0, {made.mixed->child(0), made.mixed->child(1)}));
        const QString path = layerFile(int(made.points->id()));
        const QString aside = path + QStringLiteral(".other");
        sql(path, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        layer->featureCount();
        // By other processes: a file of this one closed on the layer file
        // would drop the locks its connections hold.
        if (replacement == QLatin1String("older copy"))
            QCOMPARE(QProcess::execute(QStringLiteral("cp"), {path, aside}), 0);
        // c goes into the log alone.
        QVERIFY(made.points->insertItems(0, {made.mixed->child(2)}));
        const qint64 c = sql(path, QStringLiteral("SELECT max(fid) FROM feature")).toLongLong();
        QUndoStack* stack = KaCoreModule::undoStackInstance();
        const int name = layer->fieldIndex(QStringLiteral("ka_name"));
        QVERIFY(name >= 0);
        stack->push(new KaFieldValueChangedCommand(layer, c, name, QStringLiteral("ren c"), QStringLiteral("c")));
        QCOMPARE(nameOf(path, c), QStringLiteral("ren c"));
        const int steps = stack->count();
        if (replacement == QLatin1String("without its log"))
            QCOMPARE(QProcess::execute(QStringLiteral("cp"), {path, aside}), 0);
        const QString rows = QStringLiteral("SELECT * FROM feature; SELECT * FROM attribute");
        const QString replaced = sql(aside, rows);
        QVERIFY(!replaced.isEmpty());
        // A tick of the file's clock between the layer's last look and the move.
        QThread::msleep(20);
        QCOMPARE(QProcess::execute(QStringLiteral("mv"), {aside, path}), 0);

        // Shown anew and told: c is not in the file now there.
        KaTest::MessageBoxWatcher boxes;
        layer->featureCount();
        QTRY_COMPARE(boxes.texts, QStringList{QStringLiteral("Another program replaced the file of \"P\", which is "
                                                             "shown as it now stands; it lacks 1 of the features "
                                                             "shown.")});
        boxes.texts.clear();

        stack->undo();
        QCOMPARE(stack->count(), steps - 1);
        QTRY_VERIFY(!boxes.texts.isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(boxes.texts.join(QLatin1Char('|')),
                 QStringLiteral("Undoing \"Layer Field Value Changed\" was dropped: another program replaced the "
                                "file of \"P\"."));
        QCOMPARE(sql(path, rows), replaced);
        stack->clear();
        closeWidget(widget);
    }

    // The name of a, renamed in the table of "P", then another program puts
    // P's main file over it without its log (taken before a and b were
    // added, while they would sit in the log) and the layer shows it anew.
    // The undo of the rename was made before the replacement: it leaves
    // History at once, told as such, and nothing on the way takes it for a
    // change the file refused, or for a feature the layer lacks.
    void anUndoAfterTheMainFileAloneLeavesAtOnce()
    {
        ProLayers made;
        makeProLayers(QStringLiteral("a,b"), made);
        if (QTest::currentTestFailed())
            return;
        std::unique_ptr<TstTreeWidget> widget = std::move(made.widget);
        KaProVectorLayer* layer = made.layer;
        const QString path = layerFile(int(made.points->id()));
        const QString aside = path + QStringLiteral(".main");
        sql(path, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        layer->featureCount();
        // By another process: a file of this one closed on the layer file
        // would drop the locks its connections hold.
        QCOMPARE(QProcess::execute(QStringLiteral("cp"), {path, aside}), 0);
        QVERIFY(made.points->insertItems(0, {made.mixed->child(0), made.mixed->child(1)}));
        const qint64 a = sql(path, QStringLiteral("SELECT min(fid) FROM feature")).toLongLong();
        QVERIFY(a > 0);
        const int name = layer->fieldIndex(QStringLiteral("ka_name"));
        QVERIFY(name >= 0);
        QUndoStack* stack = KaCoreModule::undoStackInstance();
        stack->push(new KaFieldValueChangedCommand(layer, a, name, QStringLiteral("ren a"), QStringLiteral("a")));
        QCOMPARE(nameOf(path, a), QStringLiteral("ren a"));
        const int steps = stack->count();
        QCOMPARE(QProcess::execute(QStringLiteral("mv"), {aside, path}), 0);
        KaTest::MessageBoxWatcher boxes;
        QCOMPARE(layer->featureCount(), qint64(0));
        QTRY_COMPARE(boxes.texts, QStringList{QStringLiteral("Another program replaced the file of \"P\", which is "
                                                             "shown as it now stands; it lacks 2 of the features "
                                                             "shown.")});
        boxes.texts.clear();

        undoLeavesHistoryAtOnce(stack, steps, boxes);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(sql(path, QStringLiteral("SELECT count(*) FROM feature")), QStringLiteral("0"));
        stack->clear();
        closeWidget(widget);
    }

    // Another program puts a file over "P" (holding a, and b unless deleted
    // by a step to undo) after the look before a write, as its transaction
    // begins: an identical copy over the file, or the file of another layer
    // (holding e in a's row) renamed over it. The commit is refused and
    // nothing goes into the file now there; one box tells the write refused
    // for the replacement, and the layer reads the file as it now stands.
    void aReplacementBeforeTheCommitIsRefused_data()
    {
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("lacking");
        QTest::newRow("identical copy, edit") << QStringLiteral("identical copy") << QStringLiteral("edit") << 0;
        QTest::newRow("identical copy, undo") << QStringLiteral("identical copy") << QStringLiteral("undo") << 0;
        QTest::newRow("another layer's file, edit")
            << QStringLiteral("another layer's file") << QStringLiteral("edit") << 2;
        QTest::newRow("another layer's file, undo")
            << QStringLiteral("another layer's file") << QStringLiteral("undo") << 1;
    }

    void aReplacementBeforeTheCommitIsRefused()
    {
        QFETCH(QString, replacement);
        QFETCH(QString, operation);
        QFETCH(int, lacking);
        ProLayers made;
        makeProLayers(QStringLiteral("a,b,e"), made);
        if (QTest::currentTestFailed())
            return;
        std::unique_ptr<TstTreeWidget> widget = std::move(made.widget);
        KaMapTreeDataItem* mixed = made.mixed;
        KaVectorLayerItem* points = made.points;
        KaVectorLayerItem* others = made.others;
        KaProVectorLayer* layer = made.layer;
        const QString path = layerFile(int(points->id()));
        const QString aside = path + QStringLiteral(".other");
        const QString from = replacement == QLatin1String("identical copy") ? path : layerFile(int(others->id()));
        if (from != path) {
            QVERIFY(others->insertItems(0, {mixed->child(2)}));
            sql(from, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        }
        QUndoStack* stack = KaCoreModule::undoStackInstance();
        QVERIFY(points->insertItems(0, {mixed->child(0), mixed->child(1)}));
        if (operation == QLatin1String("undo"))
            stack->push(new KaDeleteFeatureCommand(layer, {2}));
        sql(path, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        layer->featureCount();
        // By another process: a file of this one closed on the layer file
        // would drop the locks its connections hold.
        QCOMPARE(QProcess::execute(QStringLiteral("cp"), {from, aside}), 0);
        const QString rows = QStringLiteral("SELECT * FROM feature; SELECT * FROM attribute");
        const QString replaced = sql(aside, rows);
        QVERIFY(!replaced.isEmpty());
        const int steps = stack->count();
        const int name = layer->fieldIndex(QStringLiteral("ka_name"));
        QVERIFY(name >= 0);

        int landed = 0;
        KaSpatialiteHandler::setWriteBeginHook([&](const QString& at) {
            if (landed > 0 || QFileInfo(at).canonicalFilePath() != QFileInfo(path).canonicalFilePath())
                return -1;
            ++landed;
            // A tick of the file's clock between the look and the copy.
            QThread::msleep(20);
            const QString program =
                replacement == QLatin1String("identical copy") ? QStringLiteral("cp") : QStringLiteral("mv");
            if (QProcess::execute(program, {aside, path}) != 0)
                qWarning("the replacement did not land");
            return -1;
        });
        const auto unhook = qScopeGuard([] { KaSpatialiteHandler::setWriteBeginHook(nullptr); });
        KaTest::MessageBoxWatcher boxes;
        if (operation == QLatin1String("edit"))
            stack->push(new KaFieldValueChangedCommand(layer, 1, name, QStringLiteral("ren a"), QStringLiteral("a")));
        else
            stack->undo();
        QCOMPARE(landed, 1);
        // The deletion was made before the replacement: its undo leaves
        // History.
        const bool edit = operation == QLatin1String("edit");
        QCOMPARE(stack->count(), edit ? steps : steps - 1);
        QCOMPARE(stack->index(), edit ? steps : steps - 1);
        const QString reason = lacking == 0 ? QStringLiteral("another program replaced the file")
                                            : QStringLiteral("another program replaced the file, which lacks %1 of "
                                                             "the features shown")
                                                  .arg(lacking);
        QString told = QStringLiteral("\"Layer Field Value Changed\" could not be written to \"P\": %1.").arg(reason);
        if (!edit) {
            told = QStringLiteral("Undoing \"delete feature\" was dropped: another program replaced the file of "
                                  "\"P\"%1.")
                       .arg(lacking == 0 ? QString()
                                         : QStringLiteral(", which lacks %1 of the features shown").arg(lacking));
        }
        QTRY_VERIFY(!boxes.texts.isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(boxes.texts.join(QLatin1Char('|')), told);
        QCOMPARE(sql(path, rows), replaced);
        {
            KaProVectorLayer fresh(path, QStringLiteral("P"));
            QCOMPARE(layerAnswers(layer), layerAnswers(&fresh));
        }
        stack->clear();
        closeWidget(widget);
    }

    // A layer's check box clicked while another program holds its file's
    // write lock: one box names the layer and why, and the box, the layer
    // list and the file's flags keep the state they had; once the lock is
    // gone the same click goes through. sqlite3 reads both files.
    void aCheckBoxTheFileRefusesKeepsItsState_data()
    {
        QTest::addColumn<bool>("single");
        QTest::newRow("single-geometry layer") << true;
        QTest::newRow("mixed layer") << false;
    }

    void aCheckBoxTheFileRefusesKeepsItsState()
    {
        QFETCH(bool, single);
        ProLayers made;
        makeProLayers(QStringLiteral("a,b"), made);
        QVERIFY(made.points->insertItems(0, {made.mixed->child(0), made.mixed->child(1)}));
        KaMapTreeModel* model = made.widget->mapTreeModel();
        KaMapTreeDataItem* item = single ? made.points : made.mixed;
        const QString file = layerFile(int(item->id()));
        const auto flags = [&file] {
            return sql(file, QStringLiteral("SELECT group_concat((status & 1073741824) > 0) FROM feature WHERE "
                                            "deleted = 0"));
        };
        const QString list = catalogueDump();
        QCOMPARE(flags(), QStringLiteral("1,1"));
        QCOMPARE(item->checkState(), Qt::Checked);

        KaTest::MessageBoxWatcher boxes;
        {
            QProcess holder;
            QVERIFY(KaTest::WriteLockAfter::hold(holder, file));
            const auto letGo = qScopeGuard([&holder] { KaTest::WriteLockAfter::letGo(holder); });
            model->setData(item->index(), Qt::Unchecked, Qt::CheckStateRole);
            QTRY_COMPARE(boxes.texts, QStringList{QStringLiteral("The visibility change could not be written to "
                                                                 "\"%1\": another program holds the file locked.")
                                                      .arg(item->name())});
        }
        QCOMPARE(item->checkState(), Qt::Checked);
        QCOMPARE(catalogueDump(), list);
        QCOMPARE(flags(), QStringLiteral("1,1"));

        QVERIFY(model->setData(item->index(), Qt::Unchecked, Qt::CheckStateRole));
        QCOMPARE(item->checkState(), Qt::Unchecked);
        QCOMPARE(flags(), QStringLiteral("0,0"));
        QVERIFY2(catalogueDump().contains(item->name() + QLatin1Char('-')), qPrintable(catalogueDump()));
        QCOMPARE(boxes.texts.size(), 1);
        KaCoreModule::undoStackInstance()->clear();
        closeWidget(made.widget);
    }
};

QTEST_MAIN(TestMapTreeProLayerItem)
#include "tst_maptree_pro_layer_item.moc"
