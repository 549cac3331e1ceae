#include "TstMapTree.h"

#include "KaCore.h"
#include "KaLayerDataMetadata.h"
#include "KaMapLayerFolderItem.h"
#include "KaMapTreeItemKinds.h"
#include "KaMessageBox.h"
#include "KaMessageBoxWatcher.h"
#include "KaProDbDataProvider.h"
#include "KaProviderRegister.h"
#include "KaSymbol.h"
#include "KaUniqueValue.h"
#include "KaUniqueValueRenderer.h"
#include "KaVectorLayer.h"
#include "KaVectorLayerItem.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QRegularExpression>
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

private slots:
    void initTestCase()
    {
        KaCore::initialize();
        KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
        KaProviderRegister::instance()->registerMetadata(new KaProDbMetadata);
        KaMapTreeItemKinds::registerMetaTypes();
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
};

QTEST_MAIN(TestMapTreeProLayerItem)
#include "tst_maptree_pro_layer_item.moc"
