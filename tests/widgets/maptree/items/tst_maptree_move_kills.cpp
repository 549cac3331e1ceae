#include "KaKilledChild.h"
#include "KaMapTreeView.h"
#include "KaTestSupport.h"
#include "KaUndoCycles.h"
#include "MapTreeTestUtil.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QTest>

#include <csignal>
#include <cstdio>

#include <sys/prctl.h>

using namespace MapTreeTest;

namespace
{
// The child of movesAreNeverLostToAKill: moves every row of the layer file
// "a" behind the first row of "b" (with KA_MOVE_ONE_FILE: every row but
// the last folder of "a" into that folder), then undoes and redoes the move
// for ever, telling its parent when each step starts and how long it took.
// It dies with its parent.
int moveChild(int argc, char** argv)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    QApplication app(argc, argv);
    initializeOnce();
    registerRoots(2);
    const QString dir = qEnvironmentVariable("KA_MOVE_CHILD");
    KaLayerVectorLayer a(layerPath(dir, QStringLiteral("a")), QStringLiteral("a"));
    KaLayerVectorLayer b(layerPath(dir, QStringLiteral("b")), QStringLiteral("b"));
    shownLayers() = {&a, &b};
    KaMapTreeModel model;
    model.initialize();
    KaMapTreeView view;
    view.setMapTreeModel(&model);
    auto* from = dynamic_cast<KaMapFeatureFolderItem*>(model.rootItems().value(0));
    auto* to = dynamic_cast<KaMapFeatureFolderItem*>(model.rootItems().value(1));
    if (!from || !to)
        return 2;
    model.fetchMore(model.indexFromItem(from));
    const bool oneFile = qEnvironmentVariableIsSet("KA_MOVE_ONE_FILE");
    const int moved = from->childCount() - (oneFile ? 1 : 0);
    KaMapTreeDataItem* into = oneFile ? from->child(moved) : to->child(0);
    QList<QModelIndex> rows;
    for (int row = 0; row < moved; ++row)
        rows << model.indexFromItem(from->child(row));
    std::printf("pasting\n");
    std::fflush(stdout);
    QElapsedTimer clock;
    clock.start();
    if (!view.cut(rows) || !view.paste({model.indexFromItem(into)}))
        return 3;
    QUndoStack* stack = KaCoreModule::undoStackInstance();
    std::printf("moved %lld\n", clock.nsecsElapsed() / 1000);
    std::fflush(stdout);
    KaTest::undoAndRedoUntilKilled(stack);
}
}

// Moves between two layer files, their undo and their redo, killed part way
// in a child process; both files counted with sqlite3 afterwards.
class TestMapTreeMoveKills : public QObject
{
    Q_OBJECT

private:
    // The file's column of the name field.
    static QString nameColumn(KaVectorLayer* layer)
    {
        return QStringLiteral("field_")
               + sql(layer, QStringLiteral(
                                "SELECT mapping FROM attribute_field WHERE name = 'ka_name' AND NOT field_deleted"));
    }

    static void killRows()
    {
        QTest::addColumn<QString>("moment");
        QTest::addColumn<int>("runs");
        QTest::newRow("killed in the paste") << QStringLiteral("paste") << 3;
        QTest::newRow("killed in an undo") << QStringLiteral("undo") << 6;
        QTest::newRow("killed in a redo") << QStringLiteral("redo") << 6;
    }

private slots:
    void initTestCase() { initializeOnce(); }

    void movesBetweenFilesAreNeverLostToAKill_data() { killRows(); }
    void movesBetweenFilesAreNeverLostToAKill() { movesAreNeverLostToAKill(false); }

    void movesWithinAFileAreNeverLostToAKill_data() { killRows(); }
    void movesWithinAFileAreNeverLostToAKill() { movesAreNeverLostToAKill(true); }

private:
    // Features moved from one layer file into another, or into a folder of
    // their own file, by cut and paste in the tree, the move undone and
    // redone, killed in the paste or at random moments within an undo or
    // redo: every feature is afterwards in one file or in both, never in
    // neither, never twice in one file, and the moved folder is whole
    // wherever it is; within one file every feature is shown once, and an
    // undo or redo is whole or not begun.
    void movesAreNeverLostToAKill(bool oneFile)
    {
        QFETCH(QString, moment);
        QFETCH(int, runs);
        // 50 points and a folder of 2,000: 51 rows, each put back on its own.
        const int points = 50;
        const int inFolder = 2000;
        QTemporaryDir dir;
        std::unique_ptr<KaLayerVectorLayer> source = createMixedLayer(dir.path(), QStringLiteral("a"));
        std::unique_ptr<KaLayerVectorLayer> target = createMixedLayer(dir.path(), QStringLiteral("b"));
        QVERIFY(source && target);
        QVERIFY(addPoints(source.get(), QStringLiteral("a"), points));
        const qint64 folder = addFolderTo(source.get(), QStringLiteral("F"));
        QVERIFY(addPoints(source.get(), QStringLiteral("f"), inFolder, folder));
        const qint64 into = oneFile ? addFolderTo(source.get(), QStringLiteral("G")) : -1;
        QVERIFY(addPoints(target.get(), QStringLiteral("b"), 2));
        const QString column = nameColumn(source.get());
        QCOMPARE(nameColumn(target.get()), column);
        // Closed: the copies below are taken of whole files.
        source.reset();
        target.reset();
        const QString live = QStringLiteral("SELECT n.%2 AS n FROM %1.feature f JOIN %1.attribute n ON n.fid = f.fid "
                                            "WHERE f.deleted = 0 AND n.%2 GLOB '%3'");
        auto names = [&](const QString& glob) { return live.arg(QStringLiteral("main"), column, glob); };
        // Features shown in the tree: live, below live folders up to the top.
        const QString shown =
            QStringLiteral(
                "WITH RECURSIVE shown(fid) AS (SELECT i.fid FROM index_data i JOIN feature f ON f.fid = i.fid "
                "WHERE i.parent_fid = -1 AND f.deleted = 0 UNION SELECT i.fid FROM index_data i JOIN feature f "
                "ON f.fid = i.fid JOIN shown s ON i.parent_fid = s.fid WHERE f.deleted = 0) "
                "SELECT count(*) || ' ' || count(DISTINCT n.%1) FROM shown JOIN attribute n ON n.fid = shown.fid "
                "WHERE n.%1 GLOB '[af][0-9]*'")
                .arg(column);
        const QString inG = QStringLiteral("SELECT count(*) FROM index_data i JOIN feature f ON f.fid = i.fid "
                                           "WHERE i.parent_fid = %1 AND f.deleted = 0")
                                .arg(into);

        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        int cut = 0;
        qint64 pasteTook = -1;
        // Killed in the paste: one run more, the first, which only learns.
        // A busy machine wakes this process late and some kills miss the
        // step: more runs until most have landed inside, within a bound.
        const int wanted = (runs + 1) / 2;
        for (int run = moment == QLatin1String("paste") ? -1 : 0; run < runs || (cut < wanted && run < 3 * runs);
             ++run) {
            const QString where = QStringLiteral("seed %1 run %2").arg(seed).arg(run);
            QTemporaryDir copies(dir.filePath(QStringLiteral("run-XXXXXX")));
            for (const QString& layer : {QStringLiteral("a"), QStringLiteral("b")}) {
                QVERIFY(QDir(copies.path()).mkpath(layer));
                const QDir made(dir.filePath(layer));
                for (const QString& name : made.entryList({QStringLiteral("ka_layer.db*")}, QDir::Files)) {
                    if (!name.endsWith(QLatin1String("-shm")))
                        QVERIFY(QFile::copy(made.filePath(name), QDir(copies.filePath(layer)).filePath(name)));
                }
            }
            const QString a = layerPath(copies.path(), QStringLiteral("a"));
            const QString b = layerPath(copies.path(), QStringLiteral("b"));
            QMap<QString, QString> variables{{QStringLiteral("KA_MOVE_CHILD"), copies.path()}};
            if (oneFile)
                variables.insert(QStringLiteral("KA_MOVE_ONE_FILE"), QStringLiteral("1"));
            KaTest::KilledChild child;
            QVERIFY(child.start(variables));
            // The line that tells the step was over before the kill.
            QByteArray done = "moved ";
            quint64 killAfter = 0;
            if (moment == QLatin1String("paste")) {
                // The first child learns how long the paste takes and is
                // killed after it; each other one in the first half of that
                // time after it says the paste starts (a busy machine wakes
                // this process late, and a later kill would often miss it).
                QVERIFY2(child.waitFor("pasting\n"), child.output().constData());
                if (pasteTook < 0) {
                    pasteTook = child.number("moved");
                    QVERIFY2(pasteTook >= 0, child.output().constData());
                } else {
                    killAfter = random.bounded(quint32(pasteTook / 2 + 1));
                }
            } else {
                // The same for the second undo or redo, timed by the first.
                const bool undoing = moment == QLatin1String("undo");
                const qint64 took = KaTest::secondStepBegun(child, undoing);
                QVERIFY2(took >= 0, child.output().constData());
                killAfter = random.bounded(quint32(took / 2 + 1));
                done = KaTest::secondStepDone(undoing);
            }
            const bool killed = child.killAfter(killAfter);
            if (!child.output().contains(done))
                ++cut;
            QVERIFY2(killed, qPrintable(where + QLatin1Char(' ') + child.output()));

            QCOMPARE(sqlite(a, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
            QCOMPARE(sqlite(b, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
            if (oneFile) {
                // Each shown once; an undo or redo all done or not begun.
                const QString total = QString::number(points + inFolder);
                const QString once = sqlite(a, shown);
                QVERIFY2(once == total + QLatin1Char(' ') + total,
                         qPrintable(where + QStringLiteral(": shown ") + once));
                const QString moved = sqlite(a, inG);
                QVERIFY2(moment == QLatin1String("paste") || moved == QLatin1String("0")
                             || moved == QString::number(points + 1),
                         qPrintable(where + QStringLiteral(": rows in the folder ") + moved));
                continue;
            }
            for (const QString& file : {a, b}) {
                // Never twice in one file; the folder whole or not there.
                const QString twice = sqlite(
                    file, QStringLiteral("SELECT count(*) - count(DISTINCT n) FROM (%1)").arg(names("[af][0-9]*")));
                QVERIFY2(twice == QLatin1String("0"),
                         qPrintable(where + QStringLiteral(": twice in one file ") + twice));
                const QString whole = sqlite(file, QStringLiteral("SELECT count(*) FROM (%1)").arg(names("f[0-9]*")));
                QVERIFY2(whole == QLatin1String("0") || whole == QString::number(inFolder),
                         qPrintable(where + QStringLiteral(": a part of the folder ") + whole));
            }
            // Every one in one file or in both.
            const QString found =
                sqlite(a, QStringLiteral("ATTACH '%1' AS b; SELECT count(DISTINCT n) FROM (%2 UNION ALL %3)")
                              .arg(b, names("[af][0-9]*"),
                                   live.arg(QStringLiteral("b"), column, QStringLiteral("[af][0-9]*"))));
            QVERIFY2(found == QString::number(points + inFolder),
                     qPrintable(where + QStringLiteral(": found ") + found));
        }
        // Most kills must land inside the step, or the runs prove little.
        QVERIFY2(cut >= wanted, qPrintable(QStringLiteral("%1 of %2 kills inside the step").arg(cut).arg(3 * runs)));
    }
};

KA_TEST_MAIN_WITH_CHILD(TestMapTreeMoveKills, "KA_MOVE_CHILD", moveChild)
#include "tst_maptree_move_kills.moc"
