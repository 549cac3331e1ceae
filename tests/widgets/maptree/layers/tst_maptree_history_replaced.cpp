#include "TstMapTree.h"

#include "KaCore.h"
#include "KaFailureNotice.h"
#include "KaGeometry.h"
#include "KaGeometryFactory.h"
#include "KaItemAddCommand.h"
#include "KaItemRenameCommand.h"
#include "KaLayerDataMetadata.h"
#include "KaMapLayerItem.h"
#include "KaMapMoveVertexCommand.h"
#include "KaMapTreeItemKinds.h"
#include "KaPoint.h"
#include "KaProviderRegister.h"
#include "KaUndoModel.h"
#include "KaVectorLayer.h"
#include "KaVectorTreeItem.h"

#include <QItemSelectionModel>
#include <QProcess>
#include <QRandomGenerator>

using namespace TstMapTree;

// Another program replaces layer files and the layer list under the steps
// of History: a step made before its file was replaced leaves History when
// an undo, a redo or a click reaches it, writes nothing, is told in one
// line, and the steps of other files stay undoable. Files are read with
// sqlite3.
class TestMapTreeHistoryReplaced : public QObject
{
    Q_OBJECT

    std::unique_ptr<TstTreeWidget> m_widget;
    std::unique_ptr<KaUndoModel> m_history;
    QHash<QString, int> m_ids;

    KaMapTreeModel* model() const { return m_widget->mapTreeModel(); }
    QUndoStack* stack() const { return KaCoreModule::undoStackInstance(); }
    QString file(const QString& layer) const { return layerFile(m_ids.value(layer)); }

    KaVectorLayer* layerOf(const QString& name) const
    {
        auto* item = dynamic_cast<KaVectorTreeItem*>(findItem(model(), name));
        return item ? item->layer() : nullptr;
    }

    KaLayerSpatialiteDB* storeOf(const QString& name) const
    {
        auto* provider = qobject_cast<KaLayerDataProvider*>(layerOf(name)->dataProvider());
        return provider ? provider->GetSpatialiteDb() : nullptr;
    }

    // Whether the tree read the layer's file anew since it had done so shown
    // times: the program then holds the new file, and sqlite3 no longer finds
    // the old file's log beside it (which it would take for the new one's).
    bool followed(const QString& name, quint64 shown) const { return storeOf(name)->replacementsShown() > shown; }

    // The live points of a layer file, "fid x y" in fid order.
    static QString points(const QString& path)
    {
        return sql(path, QStringLiteral("SELECT load_extension('mod_spatialite'); SELECT group_concat(p, ',') FROM "
                                        "(SELECT fid || ' ' || X(geom) || ' ' || Y(geom) AS p FROM feature WHERE "
                                        "deleted = 0 AND geom IS NOT NULL ORDER BY fid)"));
    }

    static QString backup(const QString& path, const QString& suffix)
    {
        const QString copy = path + suffix;
        QFile::remove(copy);
        return QProcess::execute(QStringLiteral("sqlite3"), {path, QStringLiteral(".backup '%1'").arg(copy)}) == 0
                   ? copy
                   : QString();
    }

    // Another program renames source over the file at path.
    static bool renameOver(const QString& source, const QString& path)
    {
        return QProcess::execute(QStringLiteral("mv"), {source, path}) == 0;
    }

    // Moves the first point of layer by (dx, dy), one step.
    bool moveFirstPoint(const QString& layer, double dx, double dy)
    {
        const QStringList first = points(file(layer)).section(QLatin1Char(','), 0, 0).split(QLatin1Char(' '));
        if (first.size() != 3)
            return false;
        const qint64 fid = first.at(0).toLongLong();
        const KaPoint from(first.at(1).toDouble(), first.at(2).toDouble());
        const int count = stack()->count();
        stack()->push(new KaMapMoveVertexCommand(layerOf(layer), fid, 0, KaPoint(from.x() + dx, from.y() + dy), from));
        return stack()->count() == count + 1;
    }

    // Adds a point to layer through its edit buffer, as the tools do: one
    // step ("created Feature").
    bool addPoint(const QString& layer, double x, double y)
    {
        KaVectorLayer* target = layerOf(layer);
        KaFeature feature(target->featureDefn());
        KaGeometry* point = KaGeometryFactory::fromWKT(QStringLiteral("POINT (%1 %2)").arg(x).arg(y));
        feature.setGeometry(point);
        KaGeometryFactory::destroyGeometry(point);
        const int count = stack()->count();
        return target->addFeature(feature) && target->commitChanges(false) && stack()->count() == count + 1;
    }

    // lacking: how many of the features shown the new file lacks.
    static QString dropped(bool undoing, const QString& step, const QString& where, int lacking = 0)
    {
        return QStringLiteral("%1 \"%2\" was dropped: another program replaced the file of \"%3\"%4.")
            .arg(undoing ? QStringLiteral("Undoing") : QStringLiteral("Redoing"), step, where,
                 lacking > 0 ? QStringLiteral(", which lacks %1 of the features shown").arg(lacking) : QString());
    }

    void clickHistoryRow(int row)
    {
        m_history->selectionModel()->setCurrentIndex(m_history->index(row, 0), QItemSelectionModel::ClearAndSelect);
    }

    // M, N and O: point layers of two points each.
    void openLayers()
    {
        resetProgram();
        m_ids = buildCatalogue(QStringLiteral("p:M,p:N,p:O"));
        QVERIFY(fillLayer(m_ids.value("M"), KaMapCore::E_KA_LAYERS_POINT, QStringLiteral("a,b"), "M"));
        QVERIFY(fillLayer(m_ids.value("N"), KaMapCore::E_KA_LAYERS_POINT, QStringLiteral("c,d"), "N", 10));
        QVERIFY(fillLayer(m_ids.value("O"), KaMapCore::E_KA_LAYERS_POINT, QStringLiteral("e,f"), "O", 20));
        m_widget = newWidget();
        m_history = std::make_unique<KaUndoModel>();
        m_history->setStack(stack());
        QVERIFY(layerOf("M") && layerOf("N") && layerOf("O"));
    }

private slots:
    void initTestCase()
    {
        KaCore::initialize();
        KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
        KaMapTreeItemKinds::registerMetaTypes();
        qRegisterMetaType<QVector<KaMapTreeDataItem*>>();
    }

    void cleanup()
    {
        m_history.reset();
        closeWidget(m_widget);
    }

    void aStepOfAReplacedFileLeavesHistory_data()
    {
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("lacking");
        // An older copy holds the point moved, where it stood before (shown
        // as it now stands: nothing lacking); a copy another program deleted
        // it from lacks it; the other layer's file holds
        // other points under the same ids; the copy of the main file alone
        // lacks the move, which sat in the log (its points shown as they
        // stand there). The line tells how many of the points shown the new
        // file lacks.
        const struct
        {
            const char* replacement;
            int lacking[3]; // undo, redo, click
        } rows[] = {{"older copy", {0, 0, 0}},
                    {"copy without the point", {1, 1, 1}},
                    {"other layer's file", {2, 2, 2}},
                    {"file without its log", {0, 0, 0}}};
        const char* hows[] = {"undo", "redo", "click"};
        for (const auto& row : rows)
            for (int how = 0; how < 3; ++how)
                QTest::addRow("%s, %s", row.replacement, hows[how])
                    << QString::fromLatin1(row.replacement) << QString::fromLatin1(hows[how]) << row.lacking[how];
    }

    void aStepOfAReplacedFileLeavesHistory()
    {
        QFETCH(QString, replacement);
        QFETCH(QString, how);
        QFETCH(int, lacking);
        openLayers();
        const QString mBefore = points(file("M"));
        const QString older = backup(file("N"), QStringLiteral(".older"));
        QVERIFY(!older.isEmpty());
        QVERIFY(moveFirstPoint("M", 1, 0));
        QVERIFY(moveFirstPoint("N", 1, 0));
        QVERIFY(moveFirstPoint("O", 1, 0));
        const QString mMoved = points(file("M"));
        const QString oMoved = points(file("O"));
        if (how == QLatin1String("redo")) {
            stack()->undo();
            stack()->undo();
            QCOMPARE(stack()->index(), 1);
        }
        QString copy = older;
        if (replacement == QLatin1String("copy without the point")) {
            QCOMPARE(sql(copy, QStringLiteral("UPDATE feature SET deleted = 1 WHERE fid = (SELECT min(fid) FROM "
                                              "feature WHERE geom IS NOT NULL)")),
                     QString());
        } else if (replacement == QLatin1String("other layer's file")) {
            copy = backup(file("O"), QStringLiteral(".other"));
        } else if (replacement == QLatin1String("file without its log")) {
            copy = file("N") + QStringLiteral(".nolog");
            QFile::remove(copy);
            QVERIFY(QFile::copy(file("N"), copy));
        }
        // Read before: sqlite3 beside the program's log would read it too.
        const QString nHolds = points(copy);
        const quint64 shown = storeOf("N")->replacementsShown();
        QVERIFY(renameOver(copy, file("N")));

        BoxAnswerer boxes;
        const QString line = dropped(how != QLatin1String("redo"), QStringLiteral("moved vertex"), "N", lacking);
        if (how == QLatin1String("undo")) {
            stack()->undo();
            QCOMPARE(stack()->index(), 2);
            stack()->undo();
            // N's step left; M's stays done and is undone next.
            QCOMPARE(stack()->count(), 2);
            QCOMPARE(stack()->index(), 1);
            QCOMPARE(points(file("M")), mMoved);
            stack()->undo();
            QCOMPARE(stack()->index(), 0);
            QCOMPARE(points(file("M")), mBefore);
        } else if (how == QLatin1String("redo")) {
            stack()->redo();
            QCOMPARE(stack()->count(), 2);
            QCOMPARE(stack()->index(), 1);
            QCOMPARE(stack()->text(1), QStringLiteral("moved vertex"));
            // The redo goes on with the step above.
            stack()->redo();
            QCOMPARE(stack()->index(), 2);
            QCOMPARE(points(file("O")), oMoved);
            QCOMPARE(points(file("M")), mMoved);
        } else {
            // A click on the first row undoes the steps of M and O and
            // passes the step of N.
            clickHistoryRow(0);
            QCOMPARE(stack()->count(), 2);
            QCOMPARE(stack()->index(), 0);
            QCOMPARE(m_history->rowCount(), 3);
            QCOMPARE(m_history->selectionModel()->currentIndex().row(), 0);
            QCOMPARE(points(file("M")), mBefore);
            QVERIFY(points(file("O")) != oMoved);
        }
        QTRY_VERIFY(followed("N", shown));
        QCOMPARE(points(file("N")), nHolds);
        QTRY_COMPARE(boxes.texts.join(QLatin1Char('|')), line);
    }

    void aClickAboveADroppedStepStopsAtTheRowClicked_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("m");
        // Rows: 0 empty, 1 M, 2 N, 3 M, each M step one degree east. The step
        // of N leaves and the row clicked is one lower; clicking N's own row
        // stops below it.
        QTest::newRow("past the dropped step") << 3 << 2 << "3.0 1.0";
        QTest::newRow("on the dropped step") << 2 << 1 << "2.0 1.0";
    }

    void aClickAboveADroppedStepStopsAtTheRowClicked()
    {
        QFETCH(int, row);
        QFETCH(int, index);
        QFETCH(QString, m);
        openLayers();
        const QString older = backup(file("N"), QStringLiteral(".older"));
        QVERIFY(moveFirstPoint("M", 1, 0));
        QVERIFY(moveFirstPoint("N", 1, 0));
        QVERIFY(moveFirstPoint("M", 1, 0));
        clickHistoryRow(0);
        QCOMPARE(stack()->index(), 0);
        const QString nHolds = points(older);
        const quint64 shown = storeOf("N")->replacementsShown();
        QVERIFY(renameOver(older, file("N")));
        BoxAnswerer boxes;
        clickHistoryRow(row);
        QCOMPARE(stack()->count(), 2);
        QCOMPARE(stack()->index(), index);
        QCOMPARE(m_history->selectionModel()->currentIndex().row(), index);
        QCOMPARE(points(file("M")).section(QLatin1Char(','), 0, 0).section(QLatin1Char(' '), 1, 2), m);
        QTRY_VERIFY(followed("N", shown));
        QCOMPARE(points(file("N")), nHolds);
        QTRY_COMPARE(boxes.texts.join(QLatin1Char('|')), dropped(false, QStringLiteral("moved vertex"), "N"));
    }

    // The layer list replaced with an older copy: its steps leave History,
    // and those of the layers stay undoable, by Ctrl+Z and by a click.
    void stepsOfOtherLayersStayUndoableAfterTheListIsReplaced_data()
    {
        QTest::addColumn<bool>("click");
        QTest::addColumn<bool>("create");
        QTest::newRow("rename, undo") << false << false;
        QTest::newRow("rename, click") << true << false;
        QTest::newRow("new layer, undo") << false << true;
        QTest::newRow("new layer, click") << true << true;
    }

    void stepsOfOtherLayersStayUndoableAfterTheListIsReplaced()
    {
        QFETCH(bool, click);
        QFETCH(bool, create);
        openLayers();
        const QString mBefore = points(file("M"));
        const QString nBefore = points(file("N"));
        QVERIFY(moveFirstPoint("M", 1, 0));
        QVERIFY(moveFirstPoint("N", 0, 1));
        const QString older = backup(catalogue(), QStringLiteral(".older"));
        QVERIFY(!older.isEmpty());
        KaMapTreeDataItem* o = findItem(model(), QStringLiteral("O"));
        if (create)
            stack()->push(new KaItemAddCommand(
                o->parent(), -1, {new KaMapLayerItem(-1, QStringLiteral("B"), E_KA_TREE_ITEM_POINT_LAYER)}, nullptr));
        else
            stack()->push(new KaItemRenameCommand(o, QStringLiteral("O2"), QStringLiteral("O")));
        QCOMPARE(stack()->count(), 3);
        const QString renamed = stack()->text(2);
        const QString names =
            sql(older, QStringLiteral("SELECT group_concat(name, ',') FROM layers WHERE deleted = 0"));
        QVERIFY(renameOver(older, catalogue()));

        BoxAnswerer boxes;
        if (click) {
            clickHistoryRow(0);
        } else {
            stack()->undo();
            QCOMPARE(stack()->count(), 2);
            QCOMPARE(stack()->index(), 2);
            stack()->undo();
            stack()->undo();
        }
        QCOMPARE(stack()->count(), 2);
        QCOMPARE(stack()->index(), 0);
        QCOMPARE(points(file("M")), mBefore);
        QCOMPARE(points(file("N")), nBefore);
        // The new layer's folder, which the older list lacks, is taken back
        // into it as any layer folder found beside the list.
        QCOMPARE(sql(catalogue(), QStringLiteral("SELECT group_concat(name, ',') FROM layers WHERE deleted = 0")),
                 create ? names + QStringLiteral(",B") : names);
        QTRY_COMPARE(boxes.texts.join(QLatin1Char('|')), dropped(true, renamed, QStringLiteral("ka_layers.db")));
    }

    // Random undos, redos and clicks with replacements between them (an
    // older copy, another layer's file, the main file without its log)
    // against a model that follows the files: what each file holds per
    // sqlite3 and History's rows. The steps move points or add them (an
    // older copy lacks a point added since: its add leaves History for the
    // replacement, never as a step whose point went elsewhere).
    void randomSequencesFollowTheFiles_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : {1u, 2u, 3u, 4u})
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
    }

    void randomSequencesFollowTheFiles()
    {
        QFETCH(quint32, seed);
        openLayers();
        QRandomGenerator random(seed);
        const QStringList layers{"M", "N", "O"};
        // Per step: its layer, the points of the file before and after it,
        // and whether another program replaced its file since.
        struct Step
        {
            QString layer;
            QString before;
            QString after;
            bool outdated = false;
        };
        QVector<Step> steps;
        QHash<QString, QVector<QString>> copies;
        for (int i = 0; i < 8; ++i) {
            const QString layer = layers.at(random.bounded(3));
            copies[layer].append(backup(file(layer), QStringLiteral(".older%1").arg(i)));
            Step step{layer, points(file(layer)), QString(), false};
            if (random.bounded(3) == 0)
                QVERIFY(addPoint(layer, 100 + i, 50));
            else
                QVERIFY(moveFirstPoint(layer, 1 + i, 0));
            step.after = points(file(layer));
            steps.append(step);
        }
        int index = steps.size();
        // A file replaced and not yet read anew (by the times its store was
        // read anew before): sqlite3 would read it with the log of the file
        // it replaced.
        QHash<QString, quint64> unread;
        QHash<QString, QString> holds;
        for (const QString& layer : layers)
            holds.insert(layer, points(file(layer)));
        BoxAnswerer boxes;
        int lines = 0;
        // Runs one undo (down) or redo of the model; false: the step left.
        auto move = [&](bool down) {
            const int at = down ? index - 1 : index;
            Step& step = steps[at];
            if (step.outdated) {
                steps.remove(at);
                if (down)
                    --index;
                ++lines;
                return false;
            }
            holds[step.layer] = down ? step.before : step.after;
            index += down ? -1 : 1;
            return true;
        };
        for (int n = 0; n < 30; ++n) {
            const int what = random.bounded(10);
            const QString where = QStringLiteral("seed %1, action %2").arg(seed).arg(n);
            if (what < 2) {
                const QString layer = layers.at(random.bounded(3));
                const int kind = random.bounded(3);
                QString copy;
                if (kind == 0 && !copies.value(layer).isEmpty()) {
                    copy = backup(copies.value(layer).at(random.bounded(copies.value(layer).size())), ".again");
                } else if (kind == 1 || copies.value(layer).isEmpty()) {
                    const QString other = layers.at((layers.indexOf(layer) + 1 + random.bounded(2)) % 3);
                    if (unread.contains(other))
                        continue;
                    copy = backup(file(other), QStringLiteral(".other"));
                } else {
                    if (unread.contains(layer))
                        continue;
                    copy = file(layer) + QStringLiteral(".nolog");
                    QFile::remove(copy);
                    QVERIFY2(QFile::copy(file(layer), copy), qPrintable(where));
                }
                QVERIFY2(!copy.isEmpty(), qPrintable(where));
                holds[layer] = points(copy);
                if (!unread.contains(layer))
                    unread.insert(layer, storeOf(layer)->replacementsShown());
                QVERIFY2(renameOver(copy, file(layer)), qPrintable(where));
                for (Step& step : steps)
                    step.outdated = step.outdated || step.layer == layer;
            } else if (what < 5 && index > 0) {
                move(true);
                stack()->undo();
            } else if (what < 8 && index < steps.size()) {
                move(false);
                stack()->redo();
            } else {
                int row = random.bounded(steps.size() + 1);
                const int asked = row;
                while (index != row) {
                    const bool down = index > row;
                    if (!move(down) && !down)
                        --row;
                }
                Q_UNUSED(asked);
                clickHistoryRow(asked);
            }
            QCOMPARE(stack()->count(), steps.size());
            QVERIFY2(stack()->index() == index, qPrintable(where));
            QCOMPARE(m_history->rowCount(), steps.size() + 1);
            for (const QString& layer : layers) {
                if (unread.contains(layer) && followed(layer, unread.value(layer)))
                    unread.remove(layer);
                if (!unread.contains(layer))
                    QVERIFY2(points(file(layer)) == holds.value(layer),
                             qPrintable(where + QStringLiteral(" ") + layer));
            }
        }
        QTRY_COMPARE(boxes.texts.join(QLatin1Char('\n')).count(QStringLiteral(" was dropped: ")), lines);
        QCOMPARE(boxes.texts.join(QLatin1Char('\n')).count(QStringLiteral(" was dropped: another program replaced")),
                 lines);
    }
};

QTEST_MAIN(TestMapTreeHistoryReplaced)
#include "tst_maptree_history_replaced.moc"
