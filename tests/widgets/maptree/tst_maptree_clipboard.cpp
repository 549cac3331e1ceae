/*
 * Drives copy, cut and paste of map features onto the layer tree through a real widget, and judges
 * the outcome by text dumps read back from the layer files as well as by the tree. A typical test
 * calls start() for a known set of layers, puts features on the clipboard with
 * copyOrCutFeatures(), and pastes with pasteOnto(). It then compares the dumps, the undo stack
 * count and the box texts gathered by a BoxAnswerer, which has to exist before the paste that may
 * open a box. A cut leaves the files alone until the paste, so a refused paste must leave the
 * dumps as they were. The same program also serves as its own child process, running pasteChild()
 * so that a paste can be killed half way.
 */
#include "TstMapTree.h"

#include "KaCore.h"
#include "KaKilledChild.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"
#include "KaLayerDataMetadata.h"
#include "KaMapClipboardManager.h"
#include "KaMapFeatureClipboard.h"
#include "KaMapTempLayerItem.h"
#include "KaMapTreeItemKinds.h"
#include "KaMessageBox.h"
#include "KaProviderRegister.h"
#include "KaTestSupport.h"
#include "KaVectorLayer.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDataStream>
#include <QMimeData>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QThread>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <limits>

using namespace TstMapTree;

namespace
{
// The child of cutIsNeverLostToAKill: cuts every point of the layer "P"
// and pastes them onto the mixed layer "M", or (KA_PASTE_CHILD=folder) every
// feature of the folder "M/F1" onto the folder "M/F2" of the same file; the
// parent kills it meanwhile.
int pasteChild(int argc, char** argv)
{
    // The child does not go through initTestCase(), so it repeats those registrations itself,
    // before newWidget() needs them.
    QApplication app(argc, argv);
    KaCore::initialize();
    KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
    KaMapTreeItemKinds::registerMetaTypes();
    // The program directory comes from the environment, so parent and child can work on the same
    // configuration and layer files.
    KaConfigIni::setConfigPath(QString::fromLocal8Bit(qgetenv("KALMORA_PROGRAM_DIR")) + QStringLiteral("/config.ini"));
    std::unique_ptr<TstTreeWidget> widget = newWidget();
    // Stays alive until the process is killed, so it is there for any box the paste may open.
    BoxAnswerer answerer;
    KaMapTreeModel* model = widget->mapTreeModel();
    // In folder mode the source and the target both lie in "M", so the whole cut and paste
    // concerns a single file.
    const bool oneFile = qgetenv("KA_PASTE_CHILD") == "folder";
    auto* source =
        dynamic_cast<KaVectorTreeItem*>(findItem(model, oneFile ? QStringLiteral("M") : QStringLiteral("P")));
    KaMapTreeDataItem* target = findItem(model, QStringLiteral("M"));
    // The exits with 2 and 3 happen before "pasting" is printed, the word the parent waits for, so
    // a failed setup is not mistaken for a paste in progress.
    if (!source || !target)
        return 2;
    QString fromFolder;
    if (oneFile) {
        // Cleared first so that a missing F2 ends in the check below instead of silently pasting
        // onto the layer "M" itself.
        target = nullptr;
        for (int row = 0; row < source->childCount(); ++row) {
            KaMapTreeDataItem* folder = source->child(row);
            if (folder && folder->name() == QLatin1String("F1"))
                fromFolder =
                    QStringLiteral(" AND fid IN (SELECT fid FROM index_data WHERE parent_fid = %1)").arg(folder->id());
            if (folder && folder->name() == QLatin1String("F2"))
                target = folder;
        }
        if (fromFolder.isEmpty() || !target)
            return 2;
    }
    // group_concat gives the ids as one comma-separated value. In layer mode fromFolder is empty
    // and the query takes the live features of the whole file; in folder mode it narrows them to
    // the rows whose parent is F1.
    const QString ids =
        sql(layerFile(int(source->id())),
            QStringLiteral("SELECT group_concat(fid) FROM feature WHERE deleted = 0 AND type != 100") + fromFolder);
    QList<qint64> all;
    for (const QString& id : ids.split(QLatin1Char(',')))
        all << id.toLongLong();
    // The cut comes before "pasting" is announced, so the parent's kill is timed from the paste
    // and not from the preparation.
    if (!widget->copyOrCutFeatures({{source->layer(), all}}, true))
        return 3;
    widget->setCurrentIndex(target->index());
    widget->selectionModel()->select(target->index(), QItemSelectionModel::ClearAndSelect);
    std::printf("pasting\n");
    // Output to a pipe is held in a buffer; without the flush the parent would not see the word
    // until much later, if at all.
    std::fflush(stdout);
    const bool pasted = widget->paste();
    std::printf("pasted %d\n", int(pasted));
    std::fflush(stdout);
    // The child does not end by itself, so a random kill that comes after the paste has finished
    // still finds a running process.
    for (;;)
        QThread::msleep(100);
}
}

// Features copied or cut on the map and pasted onto layer items and feature
// folders of the tree, on real layer files: both files read back with
// sqlite3 after the paste, its undo and its redo.
class TestMapTreeClipboard : public QObject
{
    Q_OBJECT

private:
    // The widget of the running test. Tests that remove or rebuild layer files behind the
    // program's back close it first and make a new one afterwards.
    std::unique_ptr<TstTreeWidget> m_widget;
    // Layer ids by layer name, filled the first time start() builds the catalogue and still right
    // later, because the template copied back holds the same catalogue. Tests that build another
    // catalogue keep their ids in a local hash and must not use file() or dumps(), which look
    // here.
    QHash<QString, int> m_ids;
    // Lives as long as the test object, so the template and the temporary shapefile outlast the
    // individual tests.
    QTemporaryDir m_files;
    // Empty until start() has built the layers once; that is how start() tells the first call from
    // later ones.
    QString m_template;

    // Asked of the current widget on each call, so it stays right when a test replaces m_widget.
    KaMapTreeModel* model() const { return m_widget->mapTreeModel(); }
    // The stack belongs to the program and not to a widget, which is why tests compare its count
    // with one taken earlier instead of with a fixed number.
    QUndoStack* stack() const { return KaCoreModule::undoStackInstance(); }

    // "M" is a layer, "M/F1" a feature folder of a mixed layer.
    KaMapTreeDataItem* item(const QString& path) const
    {
        // "M/F1/a" becomes M, F1 and a: the first is looked up by findItem(), the others among the
        // direct children of the item found before. A name that is not found ends the walk with
        // null.
        const QStringList names = path.split(QLatin1Char('/'));
        KaMapTreeDataItem* found = findItem(model(), names.first());
        for (int i = 1; found && i < names.size(); ++i) {
            KaMapTreeDataItem* next = nullptr;
            // Stops at the first child of that name, so of two siblings named alike the upper one
            // is returned.
            for (int row = 0; row < found->childCount() && !next; ++row) {
                if (found->child(row) && found->child(row)->name() == names.at(i))
                    next = found->child(row);
            }
            found = next;
        }
        return found;
    }

    // Names of the rows the tree shows under an item.
    QString rows(const QString& path) const
    {
        // A missing item gives the same empty string as an item without children; a test that
        // expects no rows has to check separately that the item exists.
        QStringList names;
        KaMapTreeDataItem* folder = item(path);
        for (int row = 0; folder && row < folder->childCount(); ++row)
            names << (folder->child(row) ? folder->child(row)->name() : QStringLiteral("?"));
        return names.join(QLatin1Char(','));
    }

    KaVectorLayer* layerOf(const QString& name) const
    {
        // Null when the item is not a vector layer, a feature folder for example, so callers pass
        // the first part of a target path.
        auto* vector = dynamic_cast<KaVectorTreeItem*>(item(name));
        return vector ? vector->layer() : nullptr;
    }

    // Takes a plain layer name. A path such as "M/F1" is no key of m_ids and would yield the id 0,
    // so callers cut the path at the first slash.
    QString file(const QString& layer) const { return layerFile(m_ids.value(layer)); }

    QString dumps() const
    {
        QStringList parts;
        // "L" is left out, so the tests that could touch it compare its dump on their own.
        for (const QString& name : {QStringLiteral("P"), QStringLiteral("M"), QStringLiteral("N")})
            parts << name + QLatin1Char('=') + layerDump(file(name));
        return parts.join(QLatin1Char(' '));
    }

    // The same four layer files for every row: made once, copied back.
    void start()
    {
        // The widget goes first, so that the old program state is not in use while the files under
        // it are reset.
        closeWidget(m_widget);
        resetProgram();
        const QString dir = QString::fromLocal8Bit(qgetenv("KALMORA_PROGRAM_DIR"));
        if (!m_template.isEmpty()) {
            // The trailing "/." makes cp copy the contents of the template, hidden entries
            // included, into the program directory instead of nesting the template directory
            // inside it.
            KaTest::runTool(QStringLiteral("cp"), {QStringLiteral("-a"), m_template + QStringLiteral("/."), dir});
            m_widget = newWidget();
            return;
        }
        m_ids = buildCatalogue(QStringLiteral("p:P,m:M,m:N,l:L"));
        QVERIFY(fillLayer(m_ids.value("P"), KaMapCore::E_KA_LAYERS_POINT, QStringLiteral("p1,p2,p3"), "P"));
        // The brackets put features into a folder: F1 holds "a" and "line b", while "c" stands
        // beside F1 at the top of the layer.
        QVERIFY(fillLayer(m_ids.value("M"), KaMapCore::E_KA_LAYERS_MIXED, QStringLiteral("F1[a,line b],c"), "M", 10));
        QVERIFY(fillLayer(m_ids.value("N"), KaMapCore::E_KA_LAYERS_MIXED, QStringLiteral("G1[x],poly y"), "N", 20));
        QVERIFY(fillLayer(m_ids.value("L"), KaMapCore::E_KA_LAYERS_LINE, QStringLiteral("l1"), "L", 30));
        // Set only after the four layers have been filled. A QVERIFY that fails above returns from
        // start() with the template still empty, so the next call builds the layers anew instead
        // of copying a half-made set.
        m_template = m_files.filePath(QStringLiteral("template"));
        QDir().mkpath(m_template);
        // Copied before the widget is made, so the template holds the files as they were before
        // the tree opened them.
        KaTest::runTool(QStringLiteral("cp"), {QStringLiteral("-a"), dir + QStringLiteral("/."), m_template});
        m_widget = newWidget();
    }

    // The ids of the named features of a layer file.
    QList<qint64> idsOf(const QString& layer, const QStringList& names) const
    {
        // Keeps the order of the names, and that order counts: cutting p3 and then p1 must paste
        // p3 above p1.
        QList<qint64> ids;
        for (const QString& name : names)
            ids << fidOf(file(layer), name);
        return ids;
    }

    bool pasteOnto(const QString& target)
    {
        // False can mean that the target is not in the tree, that Paste is disabled, or that the
        // paste was refused. Tests of a refusal therefore also look at the box texts and the
        // files.
        KaMapTreeDataItem* onto = item(target);
        if (!onto)
            return false;
        m_widget->setCurrentIndex(onto->index());
        m_widget->selectionModel()->select(onto->index(), QItemSelectionModel::ClearAndSelect);
        return m_widget->pasteEnable() && m_widget->paste();
    }

    // A shapefile of two points, opened as a temporary layer.
    KaVectorLayer* temporaryLayer()
    {
        const QString json = m_files.filePath(QStringLiteral("t.geojson"));
        QFile out(json);
        if (!out.open(QIODevice::WriteOnly))
            return nullptr;
        out.write("{\"type\":\"FeatureCollection\",\"features\":["
                  "{\"type\":\"Feature\",\"properties\":{\"ka_name\":\"t1\"},\"geometry\":{\"type\":\"Point\","
                  "\"coordinates\":[1,2]}},"
                  "{\"type\":\"Feature\",\"properties\":{\"ka_name\":\"t2\"},\"geometry\":{\"type\":\"Point\","
                  "\"coordinates\":[3,4]}}]}");
        // Closed before ogr2ogr starts, because buffered bytes would otherwise be absent from the
        // file it reads.
        out.close();
        const QString shp = m_files.filePath(QStringLiteral("t.shp"));
        KaTest::runTool(QStringLiteral("ogr2ogr"), {QStringLiteral("-f"), QStringLiteral("ESRI Shapefile"), shp, json});
        // value(1) gives null when there is no second root, and the cast gives null when it is of
        // another kind, so both cases end in the return below.
        auto* root = dynamic_cast<KaMapTempLayerRootItem*>(model()->rootItems().value(1));
        if (!root)
            return nullptr;
        auto* temp = new KaMapTempLayerItem(root->nextLayerId(), shp, nullptr, model());
        root->appendItem(temp);
        return temp->layer();
    }

private slots:
    void initTestCase()
    {
        // Done once for the process and ahead of the first newWidget(); pasteChild() makes the
        // same registrations for its own process.
        KaCore::initialize();
        KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
        KaMapTreeItemKinds::registerMetaTypes();
        QVERIFY(m_files.isValid());
    }

    // Qt Test runs this after each data row, also when a check has failed and left the test early,
    // so no widget is carried over into the next row.
    void cleanup() { closeWidget(m_widget); }

    void pasteUndoRedo_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("features");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("cut");
        // Dumps of P, M and N after the paste.
        QTest::addColumn<QString>("after");
        // The rows a feature-folder target shows after the paste.
        QTest::addColumn<QString>("rows");

        const QString p = QStringLiteral("P=p1,p2,p3");
        // A mixed layer is dumped from top to bottom with the depth before the name: 1 for rows
        // directly in the layer, 2 for rows in a folder. "2:line b,1:c" thus says that "line b"
        // ends F1 and "c" follows the folder.
        const QString m = QStringLiteral("M=1:F1,2:a,2:line b,1:c");
        const QString n = QStringLiteral("N=1:G1,2:x,1:poly y");
        QTest::newRow("point to mixed, copy") << "P" << QStringList{"p1", "p3"} << "M" << false
                                              << p + " M=1:F1,2:a,2:line b,1:c,1:p1,1:p3 " + n << QString();
        // Picked as p3, p1, so the copies stand in that order at the end of "M", and p2 alone is
        // left in "P".
        QTest::newRow("point to mixed, cut") << "P" << QStringList{"p3", "p1"} << "M" << true
                                             << "P=p2 M=1:F1,2:a,2:line b,1:c,1:p3,1:p1 " + n << QString();
        QTest::newRow("mixed back to point, cut")
            << "M" << QStringList{"c", "a"} << "P" << true << "P=p1,p2,p3,c,a M=1:F1,2:line b " + n << QString();
        // A paste onto a folder appends at the folder's end: p2 comes after "line b" at depth 2
        // and before "c", which lies outside F1.
        QTest::newRow("into a feature folder, copy")
            << "P" << QStringList{"p2"} << "M/F1" << false << p + " M=1:F1,2:a,2:line b,2:p2,1:c " + n << "a,line b,p2";
        // Onto a feature: pasted into its folder right below it.
        QTest::newRow("onto a feature, copy") << "P" << QStringList{"p1"} << "M/F1/a" << false
                                              << p + " M=1:F1,2:a,2:p1,2:line b,1:c " + n << "a,p1,line b";
        // The anchor of the paste is itself cut away. The copy takes its place, so the dump reads
        // the same as before although the row is a new one, which the check by row id in the test
        // shows.
        QTest::newRow("onto the cut feature itself")
            << "M" << QStringList{"a"} << "M/F1/a" << true << p + " M=1:F1,2:a,2:line b,1:c " + n << "a,line b";
        // F1 holds "a,line b" at first. Cutting c and a leaves "line b", and the two copies follow
        // in the order picked, giving "line b,c,a".
        QTest::newRow("within a mixed layer, cut")
            << "M" << QStringList{"c", "a"} << "M/F1" << true << p + " M=1:F1,2:line b,2:c,2:a " + n << "line b,c,a";
        // Here the paste writes to two files, "N" for the copies and "M" for the cut, and must
        // still count as a single undo step.
        QTest::newRow("across two layer files, cut") << "M" << QStringList{"line b", "c"} << "N/G1" << true
                                                     << p + " M=1:F1,2:a " + "N=1:G1,2:x,2:line b,2:c,1:poly y"
                                                     << "x,line b,c";
        QTest::newRow("across two layer files, copy") << "N" << QStringList{"poly y"} << "M" << false
                                                      << p + " M=1:F1,2:a,2:line b,1:c,1:poly y " + n << QString();
    }

    void pasteUndoRedo()
    {
        QFETCH(QString, source);
        QFETCH(QStringList, features);
        QFETCH(QString, target);
        QFETCH(bool, cut);
        QFETCH(QString, after);
        QFETCH(QString, rows);

        start();
        const QString before = dumps();
        // Reduces a target such as "M/F1/a" to "M", the layer whose file takes the copies.
        const QString targetFile = file(target.section(QLatin1Char('/'), 0, 0));
        // The highest row id before the paste. Deleted rows are included, so any id above it was
        // given out afterwards.
        const qint64 lastRow = sql(targetFile, QStringLiteral("SELECT max(fid) FROM feature")).toLongLong();

        QVERIFY(m_widget->copyOrCutFeatures({{layerOf(source), idsOf(source, features)}}, cut));
        // Counted after the copy or cut, so the one extra step expected below is the paste alone.
        const int steps = stack()->count();
        {
            BoxAnswerer answerer;
            QVERIFY(pasteOnto(target));
        }
        QCOMPARE(dumps(), after);
        QCOMPARE(stack()->count(), steps + 1);
        // A point layer item keeps no feature rows under it.
        QCOMPARE(model()->rowCount(item(QStringLiteral("P"))->index()), 0);

        // The ids the paste recorded are the rows it added, in its order.
        const auto* command = dynamic_cast<const KaMapPasteFeaturesCommand*>(stack()->command(stack()->count() - 1));
        QVERIFY(command);
        // One id per line, with empty parts skipped so that no result becomes an empty list.
        // Ordering by fid gives the order in which the rows were added, which pastedIds() must
        // match as well.
        QStringList written = sql(targetFile, QStringLiteral("SELECT fid FROM feature WHERE fid > %1 AND deleted = 0 "
                                                             "AND type != 100 ORDER BY fid")
                                                  .arg(lastRow))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QStringList recorded;
        for (qint64 id : command->pastedIds())
            recorded << QString::number(id);
        QCOMPARE(recorded, written);
        // Without this check two empty lists would pass the comparison above.
        QCOMPARE(recorded.size(), features.size());
        // Every copy in a mixed layer points at a style row of its own file,
        // and at a label row of it when it has a label.
        if (layerOf(target.section(QLatin1Char('/'), 0, 0))->wkbType() == KaWkbTypes::GeometryCollection) {
            QCOMPARE(sql(targetFile,
                         QStringLiteral(
                             "SELECT count(*) FROM feature WHERE fid IN (%1) AND style_id IN "
                             "(SELECT id FROM style) AND (label_id IS NULL OR label_id IN (SELECT id FROM label))")
                             .arg(recorded.join(QLatin1Char(',')))),
                     QString::number(recorded.size()));
        }
        // A cut empties the clipboard; Paste is off again.
        QCOMPARE(m_widget->pasteEnable(), !cut);

        // Undo has to restore both sides: the copies vanish and cut features return to their
        // former places, in whichever of the three files they were.
        stack()->undo();
        QCOMPARE(dumps(), before);
        stack()->redo();
        QCOMPARE(dumps(), after);
        // Redo must bring the features back under the same row ids. The stack keeps its commands
        // across undo and redo, so the pointer taken earlier is still valid here.
        QCOMPARE(dynamic_cast<const KaMapPasteFeaturesCommand*>(stack()->command(stack()->count() - 1))->pastedIds(),
                 command->pastedIds());
        stack()->undo();
        QCOMPARE(dumps(), before);
        // The tree shows the file again after a last redo.
        stack()->redo();
        QCOMPARE(dumps(), after);
        if (!rows.isEmpty()) {
            QStringList shown;
            // Two slashes mean that the target is a feature, whose folder took the copies:
            // "M/F1/a" becomes "M/F1". A target with one slash is the folder itself.
            const QString folderPath =
                target.count(QLatin1Char('/')) > 1 ? target.section(QLatin1Char('/'), 0, -2) : target;
            const QModelIndex folder = item(folderPath)->index();
            // Read through the model's index and data calls, as a view would ask for them, and not
            // from the file the dumps have already covered.
            for (int row = 0; row < model()->rowCount(folder); ++row)
                shown << model()->data(model()->index(row, 0, folder)).toString();
            QCOMPARE(shown.join(QLatin1Char(',')), rows);
        }
    }

    // Features cut on the map right after another program renamed the file
    // of "N" (x in a's row) over that of "M" and the layer last looked at
    // its file: the paste reads the source first, as a write does. Nothing
    // is pasted (neither a of the old file nor x) and one box tells that
    // the paste could not be written for M's file was replaced. Reads look
    // at the file by time no more here: only a look of the paste's own
    // finds it.
    void aCutRightAfterAReplacementReadsTheSourceFirst()
    {
        start();
        // The call returns the former interval. The new one is far longer than the test can last,
        // so no look that depends on elapsed time can find the replaced file.
        const qint64 interval = KaLayerSpatialiteDB::setReadLookInterval(std::numeric_limits<qint64>::max() / 4);
        // The interval is set for the whole class of stores, and a failing check returns early;
        // the guard restores it in either case so that later tests read as usual.
        const auto restore = qScopeGuard([interval] { KaLayerSpatialiteDB::setReadLookInterval(interval); });
        const QString pointFile = layerDump(file(QStringLiteral("P")));
        const QString otherFile = layerDump(file(QStringLiteral("N")));
        // Cut before the file is exchanged, so the clipboard names a row id that means "a" in the
        // old file and "x" in the new one.
        QVERIFY(m_widget->copyOrCutFeatures({{layerOf(QStringLiteral("M")), idsOf(QStringLiteral("M"), {"a"})}}, true));
        const QString aside = file(QStringLiteral("M")) + QStringLiteral(".other");
        // The copy is made beside the target and renamed over it afterwards. Copying straight over
        // it would rewrite the file the layer has open, instead of putting a different file at its
        // path.
        QCOMPARE(QProcess::execute(QStringLiteral("cp"), {file(QStringLiteral("N")), aside}), 0);
        auto* store = dynamic_cast<KaLayerDataProvider*>(layerOf(QStringLiteral("M"))->dataProvider());
        QVERIFY(store && store->GetSpatialiteDb());
        // Looked at now: the file as the layer left it.
        QCOMPARE(store->GetSpatialiteDb()->replacements(), quint64(0));
        QCOMPARE(QProcess::execute(QStringLiteral("mv"), {aside, file(QStringLiteral("M"))}), 0);
        const int steps = stack()->count();
        BoxAnswerer answerer;
        QVERIFY(!pasteOnto(QStringLiteral("P")));
        // QTRY_COMPARE keeps the event loop running while it waits, so a box shown after paste()
        // has returned is counted too.
        QTRY_COMPARE(answerer.texts.size(), 1);
        QCOMPARE(layerDump(file(QStringLiteral("P"))), pointFile);
        // The file now at M's path must still equal N's dump: the cut has not removed "x", the row
        // that happens to carry the id of "a".
        QCOMPARE(layerDump(file(QStringLiteral("M"))), otherFile);
        QCOMPARE(stack()->count(), steps);
        QVERIFY2(answerer.texts.first().startsWith(
                     QStringLiteral("The paste could not be written to \"M\": another program replaced the file")),
                 qPrintable(answerer.texts.first()));
    }

    void refusedPastesWriteNothing_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("features");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("cut");
        QTest::addColumn<bool>("told");
        // The target's file moved away while open: it takes no write.
        QTest::addColumn<bool>("moved");

        // "a" is a point and would fit into "P", but the paste is refused as a whole because "line
        // b" does not.
        QTest::newRow("line into a point layer") << "M" << QStringList{"a", "line b"} << "P" << false << true << false;
        QTest::newRow("line into a point layer, cut") << "M" << QStringList{"line b"} << "P" << true << true << false;
        QTest::newRow("points into a line layer") << "P" << QStringList{"p1"} << "L" << false << true << false;
        // No feature names are given, since the test picks the features of the temporary layer by
        // their ids.
        QTest::newRow("temporary source") << "temp" << QStringList() << "M" << false << true << false;
        QTest::newRow("temporary source, cut") << "temp" << QStringList() << "M/F1" << true << true << false;
        // Nothing is left to paste, and that is no error to report: the paste returns false
        // without a box.
        QTest::newRow("features deleted since") << "P" << QStringList{"gone"} << "M" << false << false << false;
        QTest::newRow("target file moved away") << "N" << QStringList{"poly y"} << "M" << false << true << true;
        // Source and target are the same moved file, so neither the copy nor the removal of the
        // original may take effect.
        QTest::newRow("target file moved away, cut in it") << "M" << QStringList{"a"} << "M" << true << true << true;
    }

    void refusedPastesWriteNothing()
    {
        QFETCH(QString, source);
        QFETCH(QStringList, features);
        QFETCH(QString, target);
        QFETCH(bool, cut);
        QFETCH(bool, told);
        QFETCH(bool, moved);

        start();
        QMap<KaVectorLayer*, QList<qint64>> selection;
        if (source == QLatin1String("temp")) {
            KaVectorLayer* temp = temporaryLayer();
            QVERIFY(temp);
            // Features of a shapefile are numbered from 0, so these are its two points.
            selection.insert(temp, {0, 1});
        } else if (features == QStringList{"gone"}) {
            // An id far beyond the three rows of "P", standing for a feature that was deleted
            // after it was copied.
            selection.insert(layerOf(source), {999});
        } else {
            selection.insert(layerOf(source), idsOf(source, features));
        }
        const QString before = dumps();
        const QString lineFile = layerDump(file(QStringLiteral("L")));
        QVERIFY(m_widget->copyOrCutFeatures(selection, cut));
        const int steps = stack()->count();
        BoxAnswerer answerer;
        // Moved after the copy and after the dumps were taken, both of which need the file at its
        // path. The layer has it open all the while, so the paste meets a file that vanished
        // during the session.
        if (moved)
            QVERIFY(QFile::rename(file(QStringLiteral("M")), file(QStringLiteral("M")) + QStringLiteral(".away")));
        QVERIFY(!pasteOnto(target));
        QTRY_COMPARE(answerer.texts.size(), told ? 1 : 0);
        if (moved) {
            // Put back before dumps() is called, because the dumps open the file by its path.
            QVERIFY(QFile::rename(file(QStringLiteral("M")) + QStringLiteral(".away"), file(QStringLiteral("M"))));
            QCOMPARE(answerer.texts.first(),
                     QStringLiteral("The paste could not be written to \"M\": the file is no longer on disk."));
            // The refused paste must not have changed the tree either: the cut "a" is still shown
            // in F1.
            QCOMPARE(rows(QStringLiteral("M")), QStringLiteral("F1,c"));
            QCOMPARE(rows(QStringLiteral("M/F1")), QStringLiteral("a,line b"));
        }
        QCOMPARE(dumps(), before);
        QCOMPARE(layerDump(file(QStringLiteral("L"))), lineFile);
        QCOMPARE(stack()->count(), steps);
    }

    // Features copied or cut on the map from a mixed layer (a point and a
    // line) onto a point layer: refused whole, told once in a box naming the
    // layer and why; features the target can hold go in.
    void featuresOfAnotherKindOntoALayer_data()
    {
        QTest::addColumn<bool>("cut");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("features");
        QTest::addColumn<QString>("target");
        // Dumps of P, M and N afterwards; empty: refused.
        QTest::addColumn<QString>("after");

        const QStringList both{"a", "line b"};
        QTest::newRow("mixed to point, copy") << false << "M" << both << "P" << QString();
        QTest::newRow("mixed to point, cut") << true << "M" << both << "P" << QString();
        // The counterpart of the refused rows: a mixed layer takes points, so this paste goes
        // through and adds one undo step.
        QTest::newRow("point to mixed") << false << "P" << QStringList{"p2"} << "M"
                                        << "P=p1,p2,p3 M=1:F1,2:a,2:line b,1:c,1:p2 N=1:G1,2:x,1:poly y";
    }

    void featuresOfAnotherKindOntoALayer()
    {
        QFETCH(bool, cut);
        QFETCH(QString, source);
        QFETCH(QStringList, features);
        QFETCH(QString, target);
        QFETCH(QString, after);

        start();
        const QString before = dumps();
        const int steps = stack()->count();
        BoxAnswerer answerer;
        QVERIFY(m_widget->copyOrCutFeatures({{layerOf(source), idsOf(source, features)}}, cut));
        const bool done = pasteOnto(target);
        // The expected dump also selects the branch: text means that the paste succeeds, an empty
        // string that it is refused.
        if (!after.isEmpty()) {
            QVERIFY(done);
            QCOMPARE(dumps(), after);
            QCOMPARE(stack()->count(), steps + 1);
            return;
        }
        QVERIFY(!done);
        QTRY_COMPARE(answerer.texts.size(), 1);
        QCOMPARE(answerer.texts.first(),
                 QStringLiteral("The paste could not be written to \"P\": a point layer holds only points."));
        QCOMPARE(dumps(), before);
        QCOMPARE(stack()->count(), steps);
        QCOMPARE(rows(QStringLiteral("M/F1")), QStringLiteral("a,line b"));
        // The wait above ends at the first box. One more round of events brings out a second one
        // that was still queued.
        QCoreApplication::processEvents();
        QCOMPARE(answerer.texts.size(), 1);
    }

    // A layer whose file was deleted while the program was closed stays
    // listed without rows; a paste into it is refused in a box naming the
    // layer and why, makes no file, and leaves the clipboard (a cut's too),
    // the tree and every other file as they were.
    void pasteIntoALayerWhoseFileIsMissingIsTold_data()
    {
        // Also names the layer whose file is removed. The targets are plain layer names, because a
        // layer listed without rows has no folder to aim at.
        QTest::addColumn<QString>("target");
        // Features copied as the map copies them, or rows of the tree.
        QTest::addColumn<bool>("onTheMap");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("features");
        QTest::addColumn<bool>("cut");

        QTest::newRow("map points into a point layer") << "P" << true << "M" << QStringList{"a"} << false;
        QTest::newRow("map features into a mixed layer") << "M" << true << "N" << QStringList{"x", "poly y"} << false;
        QTest::newRow("map cut into a mixed layer") << "M" << true << "N" << QStringList{"poly y"} << true;
        QTest::newRow("tree folder into a mixed layer") << "M" << false << "N/G1" << QStringList() << false;
        QTest::newRow("tree rows cut into a mixed layer") << "M" << false << "N/poly y" << QStringList() << true;
    }

    void pasteIntoALayerWhoseFileIsMissingIsTold()
    {
        QFETCH(QString, target);
        QFETCH(bool, onTheMap);
        QFETCH(QString, source);
        QFETCH(QStringList, features);
        QFETCH(bool, cut);

        start();
        const QString missing = file(target);
        const QString folder = QFileInfo(missing).absolutePath();
        closeWidget(m_widget);
        // SQLite may leave -wal and -shm files beside the database. They are removed as well, for
        // the folder must be empty before the paste to show that nothing is created in it.
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(missing + suffix);
        // A new widget reads the catalogue with the file already gone, as the program would on its
        // next start.
        m_widget = newWidget();
        // Checked first because rows() gives an empty string for a missing item too.
        QVERIFY(item(target));
        QCOMPARE(rows(target), QString());
        auto listing = [&folder] {
            // Hidden entries are listed too, so that a leftover temporary file would show up as
            // well.
            return QDir(folder)
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                .join(QLatin1Char(','));
        };
        auto otherFiles = [&] {
            QStringList dumps;
            for (const QString& name :
                 {QStringLiteral("P"), QStringLiteral("M"), QStringLiteral("N"), QStringLiteral("L")})
                if (name != target)
                    dumps << layerDump(file(name));
            return dumps;
        };
        auto clipboardNow = [] {
            // Copies the bytes of each format, since the object returned by the clipboard belongs
            // to it and may not outlast a change. Two such maps can be compared at any later time.
            QMap<QString, QByteArray> formats;
            if (const QMimeData* held = QApplication::clipboard()->mimeData())
                for (const QString& format : held->formats())
                    formats.insert(format, held->data(format));
            return formats;
        };
        QCOMPARE(listing(), QString());

        if (onTheMap) {
            QVERIFY(m_widget->copyOrCutFeatures({{layerOf(source), idsOf(source, features)}}, cut));
        } else {
            // Rows of the tree are copied by way of the current item, with the widget's own cut()
            // and copy().
            m_widget->setCurrentIndex(item(source)->index());
            QVERIFY(cut ? m_widget->cut() : m_widget->copy());
        }
        const QMap<QString, QByteArray> clipboard = clipboardNow();
        // Two empty maps would compare equal at the end and prove nothing, so the clipboard must
        // hold something at this point.
        QVERIFY(!clipboard.isEmpty());
        const QString tree = treeDump(model());
        const QStringList others = otherFiles();
        const int steps = stack()->count();

        BoxAnswerer answerer;
        QVERIFY(!pasteOnto(target));
        // Rows of the tree are added as a drop adds them.
        const QString action = onTheMap ? QStringLiteral("The paste") : QStringLiteral("Adding the rows");
        // Comparing the whole list checks the wording and the number of boxes at once.
        QTRY_COMPARE(answerer.texts,
                     QStringList{QStringLiteral("%1 could not be written to \"%2\": the file is no longer on disk.")
                                     .arg(action, target)});
        QCOMPARE(listing(), QString());
        QCOMPARE(stack()->count(), steps);
        QCOMPARE(treeDump(model()), tree);
        QCOMPARE(otherFiles(), others);
        QCOMPARE(clipboardNow(), clipboard);
    }

    // A whole point layer copied in the tree onto a point layer whose file
    // is missing: refused in a box, before any question about fields the
    // missing layer cannot tell, and no undo step.
    void layerPastedOntoALayerWhoseFileIsMissingIsTold()
    {
        closeWidget(m_widget);
        resetProgram();
        // This catalogue differs from the one start() keeps, so its ids stay in a local hash and
        // m_ids remains valid for the other tests.
        const QHash<QString, int> ids = buildCatalogue(QStringLiteral("p:P,p:Q"));
        QVERIFY(fillLayer(ids.value("P"), KaMapCore::E_KA_LAYERS_POINT, QStringLiteral("p1"), "P"));
        QVERIFY(fillLayer(ids.value("Q"), KaMapCore::E_KA_LAYERS_POINT, QStringLiteral("q1,q2"), "Q", 10));
        const QString missing = layerFile(ids.value("P"));
        // Removed before the widget is made, so no layer has the file open and "P" lacks it from
        // the beginning.
        QVERIFY(QFile::remove(missing));
        m_widget = newWidget();
        const QString other = layerDump(layerFile(ids.value("Q")));
        m_widget->setCurrentIndex(item(QStringLiteral("Q"))->index());
        QVERIFY(m_widget->copy());
        const int steps = stack()->count();

        BoxAnswerer answerer;
        QVERIFY(!pasteOnto(QStringLiteral("P")));
        // A question about fields would add a text of its own to the list and make the comparison
        // fail.
        QTRY_COMPARE(answerer.texts, QStringList{QStringLiteral("Adding the rows could not be written to \"P\": "
                                                                "the file is no longer on disk.")});
        QVERIFY(!QFileInfo::exists(missing));
        QCOMPARE(stack()->count(), steps);
        // The dump uses the notation buildCatalogue() takes, so an unchanged tree reads exactly as
        // it was built.
        QCOMPARE(treeDump(model()), QStringLiteral("p:P,p:Q"));
        QCOMPARE(layerDump(layerFile(ids.value("Q"))), other);
    }

    // Data another program put on the clipboard: without this tree's token
    // Paste stays off and nothing is read; with hostile counts nothing is
    // made of that size and nothing resolves.
    void foreignPayloads_data()
    {
        QTest::addColumn<bool>("stamped");
        QTest::addColumn<QByteArray>("bytes");

        auto record = [](const QVector<qint64>& path, const QList<qint64>& ids) {
            return KaMapFeatureClipboard::encode({KaMapFeatureClipboard::Record{path, ids}});
        };
        // Writes the stream by hand, because encode() takes lists and could not announce a count
        // that differs from what follows.
        auto raw = [](std::function<void(QDataStream&)> write) {
            QByteArray bytes;
            QDataStream stream(&bytes, QIODevice::WriteOnly);
            write(stream);
            return bytes;
        };
        // "P", "P+huge" and "P-cut" are marks that the test replaces with real bytes. The path of
        // "P" is known only once start() has made the tree, and the data function runs before
        // that.
        QTest::newRow("valid record, no token") << false << QByteArray("P");
        QTest::newRow("huge path count") << true << raw([](QDataStream& s) { s << qint32(0x7fffffff) << qint64(0); });
        QTest::newRow("negative path count") << true << raw([](QDataStream& s) { s << qint32(-5) << qint64(0); });
        QTest::newRow("huge feature count") << true << QByteArray("P+huge");
        // Well formed in itself, but its 50 steps lead to no item in the tree, so it must be
        // turned down for its depth and not for its bytes.
        QTest::newRow("path deeper than the tree") << true << record(QVector<qint64>(50, 0), {1});
        QTest::newRow("truncated ids") << true << QByteArray("P-cut");
    }

    void foreignPayloads()
    {
        QFETCH(bool, stamped);
        QFETCH(QByteArray, bytes);

        start();
        const QVector<qint64> pointPath = item(QStringLiteral("P"))->path();
        const QList<qint64> ids = idsOf(QStringLiteral("P"), {QStringLiteral("p1")});
        const QByteArray valid = KaMapFeatureClipboard::encode({KaMapFeatureClipboard::Record{pointPath, ids}});
        if (bytes == "P")
            bytes = valid;
        else if (bytes == "P+huge") {
            bytes.clear();
            QDataStream stream(&bytes, QIODevice::WriteOnly);
            // Follows the layout of a record by hand: the path count, the path ids, the feature
            // count and then the feature ids.
            stream << qint32(pointPath.size());
            for (qint64 id : pointPath)
                stream << id;
            // Announces 0x7ffffff0 ids and supplies one. A reader that reserved room by the count
            // would ask for about 16 GB.
            stream << qint32(0x7ffffff0) << ids.first();
        } else if (bytes == "P-cut")
            bytes = valid.left(valid.size() - 3);

        auto* data = new QMimeData;
        data->setData(QString::fromLatin1(KA_MIME_LAYER_FEATURES), bytes);
        // Marked as a cut, so a payload that did resolve would remove p1 from "P" and show in the
        // dumps.
        data->setData(QString::fromLatin1(KA_MIME_TREEVIEW_CUT_DATA), QByteArray("1"));
        if (stamped)
            KaMapTreeModel::stampLocalData(data);
        // The clipboard takes ownership of the data, so it is not deleted here.
        QApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);

        const QString before = dumps();
        const int steps = stack()->count();
        BoxAnswerer answerer;
        // pasteOnto() is avoided on purpose: it gives up when Paste is disabled, and then paste()
        // would not be called. Here paste() itself has to turn the payload down.
        KaMapTreeDataItem* onto = item(QStringLiteral("M"));
        m_widget->setCurrentIndex(onto->index());
        m_widget->selectionModel()->select(onto->index(), QItemSelectionModel::ClearAndSelect);
        // A foreign payload never enables Paste; a stamped one may, and then
        // finds nothing to paste.
        if (!stamped)
            QVERIFY(!m_widget->pasteEnable());
        QVERIFY(!m_widget->paste());
        QVERIFY(answerer.texts.isEmpty());
        QCOMPARE(dumps(), before);
        QCOMPARE(stack()->count(), steps);
        // The clipboard still holds what the other program put there.
        QVERIFY(QApplication::clipboard()->mimeData()->hasFormat(QString::fromLatin1(KA_MIME_LAYER_FEATURES)));
    }

    void cutIsNeverLostToAKill_data()
    {
        QTest::addColumn<bool>("oneFile");
        QTest::addColumn<bool>("atTheCut");
        QTest::newRow("two files, killed at the cut") << false << true;
        QTest::newRow("two files, killed at random") << false << false;
        QTest::newRow("one file, killed at the cut") << true << true;
        QTest::newRow("one file, killed at random") << true << false;
    }

    // A cut pasted into another layer file, or onto another folder of the
    // same file, and killed part way: every feature is afterwards where it
    // was or where it went, never in neither; within one file exactly once,
    // across two files at most twice.
    void cutIsNeverLostToAKill()
    {
        QFETCH(bool, oneFile);
        QFETCH(bool, atTheCut);
        closeWidget(m_widget);
        resetProgram();
        const QHash<QString, int> ids = buildCatalogue(QStringLiteral("p:P,m:M"));
        // The paste must last long enough for a kill to land inside it, hence the large numbers of
        // features.
        const int count = oneFile ? 10000 : 40000;
        // In folder mode F2 is the destination, and "b" is there from the start. With two files,
        // "M" begins with two live features, a and c.
        QVERIFY(fillLayer(ids.value("M"), KaMapCore::E_KA_LAYERS_MIXED,
                          oneFile ? QStringLiteral("F1[a],F2[b],c") : QStringLiteral("F1[a],c"), "M", 10));
        const QString source = layerFile(ids.value(oneFile ? "M" : "P"));
        const QString target = layerFile(ids.value("M"));
        {
            // Confined to this block so that the store is closed before the child opens the same
            // file.
            KaLayerSpatialiteDB store(source);
            // "P" has not been filled by fillLayer(), so its database is set up here. "M" has
            // been, and takes the points as it is.
            if (!oneFile) {
                KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES properties;
                properties.name = QStringLiteral("P");
                properties.layerType = int(KaMapCore::E_KA_LAYERS_POINT);
                properties.nameField = KaCoreModule::defaultFeatureNameField();
                properties.labelField = properties.nameField;
                properties.fields = KaCoreModule::defaultSystemFeatureDefn(KaMapCore::E_KA_LAYERS_POINT);
                QVERIFY(store.InitKaLayerDbOnCreate(properties));
            }
            QList<KaFeature> batch;
            for (int i = 0; i < count; ++i) {
                // The definition is asked of the store after its setup above, since setField()
                // below finds the name field through it.
                KaFeature f(store.featureDefn());
                // Keeps the coordinates within -180 to 179 and -85 to 84. For i = 400 the point is
                // (-140, -25).
                KaGeometry* point =
                    KaGeometryFactory::fromWKT(QStringLiteral("POINT(%1 %2)").arg(i % 360 - 180).arg(i % 170 - 85));
                f.setGeometry(point);
                KaGeometryFactory::destroyGeometry(point);
                // The number makes each name unique, so a lost point and a doubled one can be told
                // apart afterwards; the prefix separates them from a, b and c.
                f.setField(KaCoreModule::defaultFeatureNameField(), QStringLiteral("pt %1").arg(i));
                batch.append(f);
            }
            // Row id of F1, which is to hold the points in folder mode, and -1 for no folder. A
            // query without a result converts to 0, which the check below catches.
            const qint64 folder =
                oneFile ? sql(source, QStringLiteral("SELECT fid FROM folder_extent WHERE name = 'F1'")).toLongLong()
                        : -1;
            QVERIFY(!oneFile || folder > 0);
            QVERIFY(store.addFeatures(batch, folder));
        }
        const QString live = QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 0 AND type != 100");
        // arg() replaces both %1 marks with the same column name. The % after "pt" is followed by
        // a quote, not a digit, so it stays as the wildcard of LIKE.
        const QString points = QStringLiteral("SELECT count(*), count(DISTINCT a.%1) FROM feature f JOIN attribute a "
                                              "ON a.fid = f.fid WHERE f.deleted = 0 AND a.%1 LIKE 'pt %'")
                                   .arg(nameColumn(source));

        KaTest::KilledChild child;
        // The variable makes the started program run pasteChild(), and its value chooses between
        // the two modes there.
        QVERIFY(child.start(
            {{QStringLiteral("KA_PASTE_CHILD"), oneFile ? QStringLiteral("folder") : QStringLiteral("layer")}}, 60000));
        QVERIFY2(child.waitFor("pasting"), child.output().constData());
        // Stays 0 when the wait for the cut has already picked the moment. Otherwise it becomes
        // 1000 to 799000, as bounded() leaves out its upper limit.
        quint64 killAfter = 0;
        if (atTheCut) {
            // Killed as soon as the cut shows in the source file.
            child.waitFor("pasted", [&]() {
                // Another connection sees deleted rows only once the transaction that marked them
                // is committed, so the kill comes after the source file has given up its features.
                return sql(source, QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 1"))
                       != QLatin1String("0");
            });
        } else {
            // Somewhere in the paste, which takes a few hundred milliseconds.
            killAfter = QRandomGenerator::global()->bounded(1, 800) * 1000;
        }
        QVERIFY2(child.killAfter(killAfter), child.output().constData());
        // Opening the file lets SQLite recover from whatever the killed process left behind; "ok"
        // is its answer for a sound database.
        QCOMPARE(sql(source, QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
        QCOMPARE(sql(target, QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
        if (oneFile) {
            // Each point once: in F1 still or in F2 already.
            QCOMPARE(sql(source, points), QStringLiteral("%1|%1").arg(count));
            return;
        }
        // Each file is written in one transaction, the copies first: a kill
        // between the two commits leaves the features twice, never nowhere.
        const int left = sql(source, live).toInt();
        // Less the two features "M" held before the paste, a and c, so that what remains is the
        // number of pasted copies.
        const int copied = sql(target, live).toInt() - 2;
        // Either file must show its whole change or none of it. With 40000 points, 40000/0,
        // 40000/40000 and 0/40000 pass, while 0/0 means that they were lost.
        QVERIFY2((left == 0 || left == count) && (copied == 0 || copied == count) && left + copied >= count,
                 qPrintable(QStringLiteral("%1 left, %2 copied").arg(left).arg(copied)));
    }

    void decodeStopsAtTheFirstBadRecord()
    {
        // Two records with paths of two steps each, the first with ids 7 and 8, the second with 9.
        // The second argument of decode() limits the depth of a path.
        const QByteArray good = KaMapFeatureClipboard::encode({{{1, 2}, {7, 8}}, {{1, 3}, {9}}});
        QCOMPARE(KaMapFeatureClipboard::decode(good, 2).size(), 2);
        // Already the first path is too deep for a limit of 1, and decoding ends there with
        // nothing.
        QCOMPARE(KaMapFeatureClipboard::decode(good, 1).size(), 0);
        // One byte less damages the last id of the second record; the first one, read before it,
        // is kept.
        QCOMPARE(KaMapFeatureClipboard::decode(good.left(good.size() - 1), 2).size(), 1);
        QCOMPARE(KaMapFeatureClipboard::decode(good, 2).at(1).ids, QList<qint64>{9});
        // Past the size cap nothing is read at all.
        QByteArray big = good;
        // The start is still valid, so an empty result shows that the size is judged before any
        // record is read.
        big.append(QByteArray(KaMapFeatureClipboard::kMaxBytes, '\0'));
        QCOMPARE(KaMapFeatureClipboard::decode(big, 2).size(), 0);
    }

    void writerTakesExactlyOneLayer()
    {
        start();
        // Plain text as a marker: the two refused calls below must leave the clipboard untouched.
        QApplication::clipboard()->setText(QStringLiteral("kept"));
        KaVectorLayer* points = layerOf(QStringLiteral("P"));
        KaVectorLayer* mixed = layerOf(QStringLiteral("M"));
        QVERIFY(!m_widget->copyOrCutFeatures({}, false));
        // Features of two layers at once are refused, just as an empty selection is.
        QVERIFY(!m_widget->copyOrCutFeatures({{points, {1}}, {mixed, {1}}}, false));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("kept"));

        // The manager enables Copy and Cut by the selection and Paste by the
        // clipboard and the tree's current item.
        KaMapClipboardManager manager(nullptr);
        manager.attachLayerTreeWidget(m_widget.get());
        QVERIFY(!manager.copyAction()->isEnabled() && !manager.cutAction()->isEnabled());
        // Paste is off because the clipboard holds plain text and no features.
        QVERIFY(!manager.pasteAction()->isEnabled());
        manager.setMapCurrentSelect({{points, idsOf(QStringLiteral("P"), {QStringLiteral("p2")})}});
        QVERIFY(manager.copyAction()->isEnabled() && manager.cutAction()->isEnabled());
        m_widget->setCurrentIndex(item(QStringLiteral("M/F1"))->index());
        m_widget->selectionModel()->select(item(QStringLiteral("M/F1"))->index(), QItemSelectionModel::ClearAndSelect);
        manager.copyAction()->trigger();
        // Gives the manager a chance to handle the change of the clipboard before its Paste action
        // is checked.
        QCoreApplication::processEvents();
        QVERIFY(manager.pasteAction()->isEnabled());
        {
            BoxAnswerer answerer;
            manager.pasteAction()->trigger();
        }
        QCOMPARE(layerDump(file(QStringLiteral("M"))), QStringLiteral("1:F1,2:a,2:line b,2:p2,1:c"));
        manager.setMapCurrentSelect({});
        QVERIFY(!manager.copyAction()->isEnabled() && !manager.cutAction()->isEnabled());
        // Replaces the copied features while F1 is still the current item, so it must be the
        // clipboard alone that turns Paste off.
        QApplication::clipboard()->setText(QStringLiteral("other"));
        QCoreApplication::processEvents();
        QVERIFY(!manager.pasteAction()->isEnabled());
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated .moc has to be included
// below, after its definition.
KA_TEST_MAIN_WITH_CHILD(TestMapTreeClipboard, "KA_PASTE_CHILD", pasteChild)
#include "tst_maptree_clipboard.moc"
