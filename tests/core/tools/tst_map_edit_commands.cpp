/*
 * Runs the commands that move, insert and delete vertices, move features and replace geometries,
 * and compares the layer in memory with its file after push, undo and redo. A typical test builds
 * a layer with nativeLayer(), calls commitOnChange() before the first push so that the file can be
 * read right after a step, and then works through the shared undo stack. Refused edits are judged
 * by the stack's count or index, by unchanged geometry and, where the user is told, by the message
 * box text. The stack is shared by the tests, so cleanup() has to empty it.
 */
#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaMapBatchMoveFeatureCommand.h"
#include "KaMapDeleteVertexCommand.h"
#include "KaMapGeometryChangeCommand.h"
#include "KaMapInsertVertexCommand.h"
#include "KaMapMoveFeatureCommand.h"
#include "KaMapMoveVertexCommand.h"
#include "KaMessageBoxWatcher.h"
#include "ToolsTestUtil.h"

#include <QRegularExpression>
#include <QUndoStack>
#include <QTest>

using namespace ToolsTest;

namespace
{
QUndoStack* stack()
{
    return KaCoreModule::undoStackInstance();
}
}

class TestMapEditCommands : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { ToolsTest::initialize(); }
    void cleanup() { stack()->clear(); }

    // Each command on a polygon with a hole and on a two-part line, undone
    // and redone step by step; the layer (features()) and the file
    // (SpatiaLite) agree after every step.
    void undoAndRedoEveryEdit_data()
    {
        // The command number selects a case of the switch in undoAndRedoEveryEdit(). Both texts
        // are in the form wktOf() gives; spatialiteText() turns them into the form read from the
        // file.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("after");

        // Vertex numbers run on through the rings, closing points included: the outer ring has 0
        // to 4, the hole 5 to 8. The insert at 6 names (4 2) and the new point lands after it.
        const QString polygon = QStringLiteral("POLYGON ((0 0,10 0,10 10,0 10,0 0),(2 2,4 2,4 4,2 2))");
        // Numbers run on through the parts too: 0 and 1 are in the first line, 2 to 4 in the
        // second, so vertex 3 is (6 6).
        const QString multi = QStringLiteral("MULTILINESTRING ((0 0,1 1),(5 5,6 6,7 5))");
        QTest::newRow("move vertex") << 3 << polygon << 0 << "POLYGON ((0 0,10 0,12 12,0 10,0 0),(2 2,4 2,4 4,2 2))";
        // The first and last points of a ring are one corner. Moving vertex 0 must carry the
        // closing point along, or the ring would no longer be closed.
        QTest::newRow("move ring start") << 3 << polygon << 1
                                         << "POLYGON ((1 -1,10 0,10 10,0 10,1 -1),(2 2,4 2,4 4,2 2))";
        QTest::newRow("insert in hole") << 3 << polygon << 2
                                        << "POLYGON ((0 0,10 0,10 10,0 10,0 0),(2 2,4 2,4 3,4 4,2 2))";
        QTest::newRow("delete in later part") << 7 << multi << 3 << "MULTILINESTRING ((0 0,1 1),(5 5,7 5))";
        QTest::newRow("move feature") << 3 << polygon << 4 << "POLYGON ((3 -1,13 -1,13 9,3 9,3 -1),(5 1,7 1,7 3,5 1))";
        QTest::newRow("geometry change") << 7 << multi << 5 << "MULTILINESTRING ((0 0,2 2))";
    }

    void undoAndRedoEveryEdit()
    {
        QFETCH(int, type);
        QFETCH(QString, before);
        QFETCH(int, command);
        QFETCH(QString, after);
        auto n = nativeLayer(type, {before});
        QVERIFY(n);
        KaVectorLayer* layer = n->layer.get();
        commitOnChange(layer);
        const qint64 fid = n->ids.first();
        // The test keeps ownership of this geometry and frees it on return, while the command
        // stays on the stack until cleanup(). The command therefore must not own the pointer it is
        // given.
        std::unique_ptr<KaGeometry> changed(KaGeometryFactory::fromWKT(QStringLiteral("MULTILINESTRING ((0 0,2 2))")));
        QUndoCommand* c = nullptr;
        switch (command) {
        case 0:
            // The new position comes before the old one: vertex 2 goes from (10 10) to (12 12).
            c = new KaMapMoveVertexCommand(layer, fid, 2, KaPoint(12, 12), KaPoint(10, 10));
            break;
        case 1:
            c = new KaMapMoveVertexCommand(layer, fid, 0, KaPoint(1, -1), KaPoint(0, 0));
            break;
        case 2:
            c = new KaMapInsertVertexCommand(layer, fid, 6, KaPoint(4, 3));
            break;
        case 3:
            c = new KaMapDeleteVertexCommand(layer, fid, 3, KaPoint(6, 6));
            break;
        case 4:
            // The points are the target and the start of the drag, so the offset is their
            // difference: (4 0) minus (1 1) is (3 -1), which takes corner (10 10) to (13 9).
            c = new KaMapMoveFeatureCommand(layer, fid, KaPointXY(4, 0), KaPointXY(1, 1));
            break;
        default:
            c = new KaMapGeometryChangeCommand(layer, fid, changed.get());
            break;
        }
        stack()->push(c);
        QCOMPARE(stack()->count(), 1);
        // The second round starts from the state the first redo left, so it checks that redo gives
        // the same result as the push and can be undone again.
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(wktOf(layer, fid), after);
            QCOMPARE(storedWkt(n->path, fid), spatialiteText(after));
            stack()->undo();
            QCOMPARE(wktOf(layer, fid), before);
            QCOMPARE(storedWkt(n->path, fid), spatialiteText(before));
            stack()->redo();
        }
        // The loop ends on a redo. Nothing may be left uncommitted in the layer after it.
        QVERIFY(!layer->isModified());
    }

    // Moving a feature there and back by offsets rounds: 0.1 + 0.3 - 0.3 is
    // not 0.1 in doubles. Undo and redo give back the stored bytes exactly,
    // as sqlite3 reads them from the file.
    void movesUndoToTheSameBytes_data()
    {
        QTest::addColumn<QString>("wkt");
        QTest::addColumn<QPointF>("offset");
        QTest::newRow("polygon") << "POLYGON ((0.1 0.2,10 0.2,10 10,0.1 0.2))" << QPointF(0.3, 0.1);
        QTest::newRow("line in degrees") << "LINESTRING (0.3 0.7,0.2 0.3)" << QPointF(3.3, 1.7);
        QTest::newRow("point") << "POINT (116.39127 39.90734)" << QPointF(-0.0731, 0.0317);
    }
    void movesUndoToTheSameBytes()
    {
        QFETCH(QString, wkt);
        QFETCH(QPointF, offset);
        // Two equal shapes take the same offset, one through a command of its own and one through
        // a batch, so both ways are held to the same exact bytes.
        auto n = nativeLayer(7, {wkt, wkt});
        QVERIFY(n);
        KaVectorLayer* layer = n->layer.get();
        commitOnChange(layer);
        // The hex of the stored blobs is compared, not their text, since a text form could round
        // away a difference in the last bits of a coordinate.
        const QString bytes = QStringLiteral("SELECT group_concat(hex(geom), ' ') FROM feature;");
        const QString before = LayerstoreTest::sqlite(n->path, bytes);
        stack()->push(
            new KaMapMoveFeatureCommand(layer, n->ids.at(0), KaPointXY(offset.x(), offset.y()), KaPointXY(0, 0)));
        auto* batch = new KaMapBatchMoveFeatureCommand;
        // Passing the batch as parent makes it the owner of this command. Only the batch is
        // pushed; pushing the child as well would give it two owners.
        new KaMapMoveFeatureCommand(layer, n->ids.at(1), KaPointXY(offset.x(), offset.y()), KaPointXY(0, 0), batch);
        stack()->push(batch);
        const QString after = LayerstoreTest::sqlite(n->path, bytes);
        // Without this check a move that did nothing would pass the undo comparisons below.
        QVERIFY(after != before);
        for (int round = 0; round < 2; ++round) {
            // There are two steps on the stack, the single move and the batch, so it takes two
            // undos to reach the first bytes.
            stack()->undo();
            stack()->undo();
            QCOMPARE(LayerstoreTest::sqlite(n->path, bytes), before);
            stack()->redo();
            stack()->redo();
            QCOMPARE(LayerstoreTest::sqlite(n->path, bytes), after);
        }
    }

    // A move that would carry a layer in degrees across the date line or
    // past a pole is refused, told, and leaves no step; one wholly past the
    // date line goes a turn round, where the map's read-out puts it; one
    // that stays inside is made as it is.
    void movesStayWithinTheWorld_data()
    {
        QTest::addColumn<QString>("wkt");
        QTest::addColumn<QPointF>("offset");
        QTest::addColumn<QString>("expected"); // stored; empty: refused
        QTest::addColumn<QString>("reason");   // told when refused
        // The eastern edge lies at 179: an offset of 2 gives 181 and is refused, while 1 gives
        // exactly 180, which is still inside.
        const QString fiji = QStringLiteral("POLYGON ((170 -20,179 -20,179 -15,170 -20))");
        const QString across = QStringLiteral("it would cross the 180° meridian");
        QTest::newRow("across 180") << fiji << QPointF(2, 0) << QString() << across;
        QTest::newRow("up to 180") << fiji << QPointF(1, 0)
                                   << QStringLiteral("POLYGON((171 -20, 180 -20, 180 -15, 171 -20))") << QString();
        // The lower end goes from -89 to -90.5. Latitude has no turn to go round, so the move is
        // refused.
        QTest::newRow("past the south pole") << QStringLiteral("LINESTRING (0 -85,1 -89)") << QPointF(0, -1.5)
                                             << QString() << QStringLiteral("it lies outside the area");
        // -179.5 - 0.75 is -180.25, and a full turn of 360 brings it to 179.75.
        QTest::newRow("point past -180") << QStringLiteral("POINT (-179.5 0)") << QPointF(-0.75, 0)
                                         << QStringLiteral("POINT(179.75 0)") << QString();
        // Both ends pass the line, at 180.5 and 180.75, so the whole shape shifts by -360 and
        // stays in one piece.
        QTest::newRow("line wholly past 180") << QStringLiteral("LINESTRING (179.5 0,179.75 1)") << QPointF(1, 0)
                                              << QStringLiteral("LINESTRING(-179.5 0, -179.25 1)") << QString();
    }
    void movesStayWithinTheWorld()
    {
        QFETCH(QString, wkt);
        QFETCH(QPointF, offset);
        QFETCH(QString, expected);
        QFETCH(QString, reason);
        auto n = nativeLayer(7, {wkt});
        QVERIFY(n);
        KaVectorLayer* layer = n->layer.get();
        commitOnChange(layer);
        const QString bytes = QStringLiteral("SELECT hex(geom) FROM feature;");
        const QString before = LayerstoreTest::sqlite(n->path, bytes);
        // The expected warning has to be announced before the push that logs it. QtTest fails the
        // test if an announced message never comes, so this also checks that the refusal is
        // logged.
        if (expected.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("valid area")));
        KaTest::MessageBoxWatcher boxes;
        stack()->push(
            new KaMapMoveFeatureCommand(layer, n->ids.at(0), KaPointXY(offset.x(), offset.y()), KaPointXY(0, 0)));
        // A refused move must be gone from the stack as soon as push() returns, and the file must
        // have changed exactly when the move was accepted.
        QCOMPARE(stack()->count(), expected.isEmpty() ? 0 : 1);
        QCOMPARE(LayerstoreTest::sqlite(n->path, bytes) != before, !expected.isEmpty());
        // The bounds are read from the file itself and must hold in either case: a refused move
        // leaves the old shape, an accepted one a shape inside the world.
        QCOMPARE(
            LayerstoreTest::spatialite(n->path, QStringLiteral("SELECT MbrMaxX(geom) <= 180 AND MbrMinX(geom) >= -180 "
                                                               "AND MbrMinY(geom) >= -90 FROM feature;")),
            QStringLiteral("1"));
        if (expected.isEmpty()) {
            // The box may appear only once events run, so the check waits for it instead of
            // looking once.
            QTRY_COMPARE(boxes.texts.size(), 1);
            QVERIFY2(boxes.texts.at(0).startsWith(
                         QStringLiteral("\"moved feature\" could not be written to \"layer\": %1").arg(reason)),
                     qPrintable(boxes.texts.at(0)));
            return;
        }
        // The expected text is already in the file's form, with a space after the comma, so it
        // needs no spatialiteText().
        QCOMPARE(storedWkt(n->path, n->ids.at(0)), expected);
        stack()->undo();
        QCOMPARE(LayerstoreTest::sqlite(n->path, bytes), before);
        // Lets a box that is still pending appear before the list is found empty.
        QCoreApplication::processEvents();
        QCOMPARE(boxes.texts, QStringList());
    }

    // Several features moved at once where one would leave the world: none
    // of them moves (the shapes stay together), one log line, no step; the
    // bytes in the file as they were, and an undo changes nothing.
    void batchMoveIsAllOrNothing_data()
    {
        // The position matters: children ahead of the refused one could already have moved when
        // the refusal comes, and those would have to be put back.
        QTest::addColumn<int>("refused");
        QTest::newRow("first refused") << 0;
        QTest::newRow("middle refused") << 1;
        QTest::newRow("last refused") << 2;
    }
    void batchMoveIsAllOrNothing()
    {
        QFETCH(int, refused);
        // With the offset of 2 used below these three stay inside, the farthest reaching 177. Only
        // the polygon put in at the refused index, which would reach 181, stops the batch.
        QStringList wkts{QStringLiteral("POINT (170 10)"), QStringLiteral("LINESTRING (170 0,175 1)"),
                         QStringLiteral("POLYGON ((160 -20,170 -20,170 -15,160 -20))")};
        wkts[refused] = QStringLiteral("POLYGON ((170 -20,179 -20,179 -15,170 -20))");
        auto n = nativeLayer(7, wkts);
        QVERIFY(n);
        KaVectorLayer* layer = n->layer.get();
        commitOnChange(layer);
        const QString bytes = QStringLiteral("SELECT group_concat(hex(geom), ' ') FROM feature;");
        const QString before = LayerstoreTest::sqlite(n->path, bytes);
        auto* batch = new KaMapBatchMoveFeatureCommand;
        // The commands are children of the batch, which owns them, so there is nothing to keep or
        // delete here.
        for (qint64 fid : n->ids)
            new KaMapMoveFeatureCommand(layer, fid, KaPointXY(2, 0), KaPointXY(0, 0), batch);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("valid area")));
        KaTest::MessageBoxWatcher boxes;
        stack()->push(batch);
        QCOMPARE(stack()->count(), 0);
        QCOMPARE(LayerstoreTest::sqlite(n->path, bytes), before);
        // Looks at a feature that could have moved by itself: number 1 when the first is refused,
        // otherwise number 0, which stands ahead of the refused one.
        QCOMPARE(wktOf(layer, n->ids.at(refused == 0 ? 1 : 0)), wkts.at(refused == 0 ? 1 : 0));
        // Told once, in the words of the step the user made.
        QTRY_COMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts.at(0).startsWith(QStringLiteral("\"batch moved feature\" could not be written to "
                                                             "\"layer\": it would cross the 180° meridian")),
                 qPrintable(boxes.texts.at(0)));
        // The stack is empty, so this undo has no step to run. A changed file would mean that part
        // of the batch had stayed behind.
        stack()->undo();
        QCOMPARE(LayerstoreTest::sqlite(n->path, bytes), before);
        // A batch that fits is made as before.
        batch = new KaMapBatchMoveFeatureCommand;
        // With an offset of 1 the refused polygon reaches exactly 180, so the same features now go
        // through as one step.
        for (qint64 fid : n->ids)
            new KaMapMoveFeatureCommand(layer, fid, KaPointXY(1, 0), KaPointXY(0, 0), batch);
        stack()->push(batch);
        QCOMPARE(stack()->count(), 1);
        QVERIFY(LayerstoreTest::sqlite(n->path, bytes) != before);
        stack()->undo();
        QCOMPARE(LayerstoreTest::sqlite(n->path, bytes), before);
    }

    // The layer's owner writes each edit through and rolls it back when the
    // write fails (here the layer's folder deleted on disk): the edit leaves
    // no step and the feature where it was, and a box says so.
    void editNotStoredLeavesNoStep()
    {
        const QString wkt = QStringLiteral("POLYGON ((0 0,10 0,10 10,0 0))");
        auto n = nativeLayer(3, {wkt});
        QVERIFY(n);
        KaVectorLayer* layer = n->layer.get();
        // Used in place of commitOnChange(), because this handler also has to deal with a failed
        // write. The signal is delivered directly, within push(), so the rollback is done before
        // the checks that follow.
        QObject::connect(layer, &KaVectorLayer::geometryChanged, layer, [layer]() {
            if (!layer->commitChanges(false)) {
                layer->rollback(true);
                // Editing starts again after the rollback so that the next command finds the layer
                // open for edits.
                layer->startEditing();
            }
        });
        const qint64 fid = n->ids.first();
        // The folder goes only after the layer is loaded, so the feature can still be read through
        // the layer while the write fails. From here on there is no file to compare with, only
        // wktOf().
        QVERIFY(QDir(QFileInfo(n->path).absolutePath()).removeRecursively());
        KaTest::MessageBoxWatcher boxes;
        stack()->push(new KaMapMoveFeatureCommand(layer, fid, KaPointXY(1, 0), KaPointXY(0, 0)));
        QCOMPARE(stack()->count(), 0);
        QCOMPARE(wktOf(layer, fid), wkt);
        QTRY_COMPARE(boxes.texts, QStringList{QStringLiteral("\"moved feature\" could not be written to \"layer\": "
                                                             "the file is no longer on disk.")});
        // A second kind of command meets the same failure. The watcher is still the first one, so
        // its list grows to 2 and the new text is at index 1.
        stack()->push(new KaMapMoveVertexCommand(layer, fid, 1, KaPoint(12, 0), KaPoint(10, 0)));
        QCOMPARE(stack()->count(), 0);
        QCOMPARE(wktOf(layer, fid), wkt);
        QTRY_COMPARE(boxes.texts.size(), 2);
        QVERIFY2(boxes.texts.at(1).startsWith(QStringLiteral("\"moved vertex\" could not be written to \"layer\"")),
                 qPrintable(boxes.texts.at(1)));
    }

    void textsAndIcons()
    {
        auto n = nativeLayer(2, {QStringLiteral("LINESTRING (0 0,1 1,2 0)")});
        QVERIFY(n);
        // These commands are never pushed, so no redo() runs and the layer stays as it is. That is
        // why the made-up ids and vertex numbers below do no harm.
        KaMapMoveVertexCommand move(n->layer.get(), n->ids.first(), 1, KaPoint(1, 2), KaPoint(1, 1));
        QCOMPARE(move.text(), QStringLiteral("moved vertex"));
        QVERIFY(!move.icon().isNull());
        QCOMPARE(KaMapInsertVertexCommand(n->layer.get(), 1, 0, KaPoint()).text(), QStringLiteral("added vertex"));
        QCOMPARE(KaMapDeleteVertexCommand(n->layer.get(), 1, 0, KaPoint()).text(), QStringLiteral("removed vertex"));
        QCOMPARE(KaMapBatchMoveFeatureCommand().text(), QStringLiteral("batch moved feature"));
    }

    // A failed first redo leaves no entry in the history, so no undo can
    // later remove a genuine vertex.
    void failedFirstRedoLeavesNoHistory()
    {
        auto n = nativeLayer(2, {QStringLiteral("LINESTRING (0 0,1 1,2 0)")});
        QVERIFY(n);
        KaVectorLayer* layer = n->layer.get();
        commitOnChange(layer);
        const qint64 fid = n->ids.first();
        // Two ways to fail in the first redo: the line has vertices 0 to 2, so 17 does not exist,
        // and no feature has the id fid + 100.
        stack()->push(new KaMapInsertVertexCommand(layer, fid, 17, KaPoint(5, 5)));
        stack()->push(new KaMapMoveVertexCommand(layer, fid + 100, 0, KaPoint(5, 5), KaPoint(0, 0)));
        QCOMPARE(stack()->count(), 0);
        QCOMPARE(wktOf(layer, fid), QStringLiteral("LINESTRING (0 0,1 1,2 0)"));
        // A read-only layer is not touched either; that one is said.
        layer->setReadOnly(true);
        // Watching starts after the two failed pushes, and exactly one text is expected, the one
        // for the read-only layer.
        KaTest::MessageBoxWatcher boxes;
        stack()->push(new KaMapMoveVertexCommand(layer, fid, 0, KaPoint(5, 5), KaPoint(0, 0)));
        QCOMPARE(stack()->count(), 0);
        QCOMPARE(storedWkt(n->path, fid), QStringLiteral("LINESTRING(0 0, 1 1, 2 0)"));
        QTRY_COMPARE(boxes.texts, QStringList{QStringLiteral("\"moved vertex\" could not be written to \"layer\": "
                                                             "the layer is read-only.")});
    }

    // An undo or redo the layer refuses changes nothing, leaves the step
    // where it stood and is shown; once the layer takes writes again the
    // same step goes through.
    void refusedUndoAndRedoKeepTheStep_data()
    {
        // These numbers belong to the if chain in refusedUndoAndRedoKeepTheStep(). They differ
        // from those of undoAndRedoEveryEdit(), where 0 moves a vertex.
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("text");
        QTest::newRow("move feature") << 0 << QStringLiteral("moved feature");
        QTest::newRow("move vertex") << 1 << QStringLiteral("moved vertex");
        QTest::newRow("insert vertex") << 2 << QStringLiteral("added vertex");
        QTest::newRow("delete vertex") << 3 << QStringLiteral("removed vertex");
        QTest::newRow("batch move") << 4 << QStringLiteral("batch moved feature");
    }
    void refusedUndoAndRedoKeepTheStep()
    {
        QFETCH(int, command);
        QFETCH(QString, text);
        const QString before = QStringLiteral("LINESTRING (0 0,1 1,2 0)");
        auto n = nativeLayer(2, {before});
        QVERIFY(n);
        KaVectorLayer* layer = n->layer.get();
        commitOnChange(layer);
        const qint64 fid = n->ids.first();
        if (command == 0) {
            stack()->push(new KaMapMoveFeatureCommand(layer, fid, KaPointXY(1, 0), KaPointXY(0, 0)));
        } else if (command == 1) {
            stack()->push(new KaMapMoveVertexCommand(layer, fid, 1, KaPoint(1, 5), KaPoint(1, 1)));
        } else if (command == 2) {
            stack()->push(new KaMapInsertVertexCommand(layer, fid, 0, KaPoint(0.5, 3)));
        } else if (command == 3) {
            stack()->push(new KaMapDeleteVertexCommand(layer, fid, 1, KaPoint(1, 1)));
        } else {
            auto* batch = new KaMapBatchMoveFeatureCommand;
            // The batch has a single child, yet the box must name the batch, since that is the
            // step on the stack.
            new KaMapMoveFeatureCommand(layer, fid, KaPointXY(1, 0), KaPointXY(0, 0), batch);
            stack()->push(batch);
        }
        QCOMPARE(stack()->count(), 1);
        const QString after = wktOf(layer, fid);
        // If the edit had changed nothing, the later checks could not tell a refused undo from one
        // that went through.
        QVERIFY(after != before);
        // The first place takes "Undoing" or "Redoing" and the second the command's text. A
        // refused first push has no such word in front.
        const QString box = QStringLiteral("%1 \"%2\" could not be written to \"layer\": the layer is read-only.");

        // The layer is locked only after the edit is stored, so it is the undo that is refused and
        // not the push.
        layer->setReadOnly(true);
        {
            // The watcher lives in its own block, so the redo check further down starts with an
            // empty list.
            KaTest::MessageBoxWatcher boxes;
            stack()->undo();
            // QUndoStack moves its index once a command's undo() has returned, whatever came of
            // it, so a refusal has to bring the index back. At 1 this step is still the next to
            // undo.
            QCOMPARE(stack()->index(), 1);
            QCOMPARE(wktOf(layer, fid), after);
            QTRY_COMPARE(boxes.texts, QStringList{box.arg(QStringLiteral("Undoing"), text)});
        }
        layer->setReadOnly(false);
        // The same command is undone without being pushed again, which works only if the refused
        // try left its saved state intact.
        stack()->undo();
        QCOMPARE(stack()->index(), 0);
        QCOMPARE(wktOf(layer, fid), before);
        QCOMPARE(storedWkt(n->path, fid), QStringLiteral("LINESTRING(0 0, 1 1, 2 0)"));

        layer->setReadOnly(true);
        {
            KaTest::MessageBoxWatcher boxes;
            stack()->redo();
            // The mirror of the refused undo: index 0 keeps the step next in line for redo, and
            // the geometry stays as it was before the edit.
            QCOMPARE(stack()->index(), 0);
            QCOMPARE(wktOf(layer, fid), before);
            QTRY_COMPARE(boxes.texts, QStringList{box.arg(QStringLiteral("Redoing"), text)});
        }
        layer->setReadOnly(false);
        stack()->redo();
        QCOMPARE(stack()->index(), 1);
        QCOMPARE(wktOf(layer, fid), after);
    }

    void batchMoveIsOneStep()
    {
        auto n = nativeLayer(
            1, {QStringLiteral("POINT (1 1)"), QStringLiteral("POINT (2 2)"), QStringLiteral("POINT (3 3)")});
        QVERIFY(n);
        KaVectorLayer* layer = n->layer.get();
        commitOnChange(layer);
        auto* batch = new KaMapBatchMoveFeatureCommand;
        for (qint64 fid : n->ids)
            new KaMapMoveFeatureCommand(layer, fid, KaPointXY(10, 0), KaPointXY(0, 0), batch);
        stack()->push(batch);
        QCOMPARE(stack()->count(), 1);
        // The last point shows that the batch reached its final child: (3 3) plus (10 0) is (13
        // 3).
        QCOMPARE(storedWkt(n->path, n->ids.at(2)), QStringLiteral("POINT(13 3)"));
        stack()->undo();
        // One undo has to bring all three back. The single argument fills both places, so i = 0
        // expects POINT(1 1).
        for (int i = 0; i < 3; ++i)
            QCOMPARE(storedWkt(n->path, n->ids.at(i)), QStringLiteral("POINT(%1 %1)").arg(i + 1));
    }

    void deletedLayerIsSkipped()
    {
        auto n = nativeLayer(1, {QStringLiteral("POINT (1 1)")});
        QVERIFY(n);
        commitOnChange(n->layer.get());
        stack()->push(new KaMapMoveFeatureCommand(n->layer.get(), n->ids.first(), KaPointXY(1, 0), KaPointXY(0, 0)));
        // Destroys the layer while its command is still on the stack. The path and ids are kept in
        // n, so the file can still be read afterwards.
        n->layer.reset();
        stack()->undo();
        stack()->redo();
        // The push stored (1 1) plus (1 0). With the layer gone, undo and redo must neither touch
        // it nor write to the file, so (2 1) stays.
        QCOMPARE(storedWkt(n->path, n->ids.first()), QStringLiteral("POINT(2 1)"));
    }
};

QTEST_MAIN(TestMapEditCommands)
#include "tst_map_edit_commands.moc"
