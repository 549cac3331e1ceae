// Deleting 10,000 feature rows of a mixed layer of 100,000 points from the
// layer tree (the rows selected in the tree widget and its delete, with the
// undo step and the rows it announces), then undoing it, against plain SQLite
// doing the same to a copy of the layer file: the same rows flagged deleted
// and taken out of the tree order in one transaction, then flagged back and
// put back with the order keys they had, in another. The rows are a run from
// the top, or every step-th row. Rounds alternate which goes first; every
// round, the median of five of each, the ratios and the machine's load are
// printed.
//
//   bench_maptree_delete [points] [rows] [step]
#include "KaBenchMixedLayers.h"
#include "KaBenchStats.h"
#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaFeature.h"
#include "KaGeometry.h"
#include "KaGeometryFactory.h"
#include "KaLayerDataMetadata.h"
#include "KaLayerSpatialiteDB.h"
#include "KaMapKaLayersProvider.h"
#include "KaMapTreeDataItem.h"
#include "KaMapTreeModel.h"
#include "KaMapTreeWidget.h"
#include "KaMapVectorRootItem.h"
#include "KaProviderRegister.h"
#include "KaVectorLayer.h"
#include "KaVectorTreeItem.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QItemSelection>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUndoStack>

#include <sqlite3.h>
#include <spatialite.h>

using namespace KaBenchMixedLayers;

// Both sides get the same rows to work on: ours deletes them through the tree and undoes it, peer
// runs the equivalent SQL on a copy of the file. Both lambdas end by putting the rows back, so a
// round starts from the state the last one found and the two can run in either order. The
// arguments must fit the layer: (selected - 1) * step has to be below its number of rows.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Declared first so that it is destroyed last, which removes the folder after the widget is
    // gone. The variable below is set before anything asks for the catalogue path.
    QTemporaryDir programDir;
    qputenv("KALMORA_PROGRAM_DIR", programDir.path().toLocal8Bit());
    QApplication app(argc, argv);
    KaCore::initialize();
    KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
    const int points = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    const int selected = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 10000;
    // A step of 0, which is also what toInt gives for text that is no number, becomes 1; row %
    // step below would otherwise divide by zero.
    const int step = argc > 3 ? std::max(1, QString::fromLocal8Bit(argv[3]).toInt()) : 1;
    QTextStream out(stdout);
    const QString cataloguePath = KaMapVectorRootItem::cataloguePath();
    QDir().mkpath(QFileInfo(cataloguePath).absolutePath());
    QString sourcePath;
    {
        // The block ends the catalogue object before the layer is filled and the tree opened. The
        // name inserted here must be the one openLayer looks for.
        KaMapKaLayersProvider catalogue(cataloguePath);
        const int source = catalogue.insert(QStringLiteral("source"), KaMapCore::E_KA_LAYERS_MIXED, -1, -1);
        sourcePath = catalogue.GetPath(source) + QStringLiteral("/ka_layer.db");
        QDir().mkpath(catalogue.GetPath(source));
    }
    if (!fillPoints(sourcePath, points)) {
        out << "could not write the layer\n";
        return 1;
    }
    // The peer's file: the same layer before anything is deleted.
    const QString peerPath = programDir.filePath(QStringLiteral("peer.db"));
    // Copied before the tree opens the layer, with the store used by fillPoints already destroyed.
    QFile::copy(sourcePath, peerPath);
    sqlite3* db = nullptr;
    sqlite3_open(peerPath.toUtf8().constData(), &db);
    void* cache = spatialite_alloc_connection();
    spatialite_init_ex(db, cache, 0);
    QStringList fids;
    // Runs parallel to fids: keys[i] is the order key of fids[i], saved now because the peer's
    // delete removes the rows that hold it.
    QStringList keys;
    {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT fid, index_id FROM index_data WHERE parent_fid = -1 ORDER BY index_id", -1,
                           &stmt, nullptr);
        // With step 10 this keeps rows 0, 10, 20 and so on until enough are collected, the same
        // positions ours selects in the tree through i * step.
        for (int row = 0; sqlite3_step(stmt) == SQLITE_ROW && fids.size() < selected; ++row) {
            if (row % step != 0)
                continue;
            fids << QString::number(sqlite3_column_int64(stmt, 0));
            keys << QString::number(sqlite3_column_int64(stmt, 1));
        }
        sqlite3_finalize(stmt);
    }
    const QString list = fids.join(QLatin1Char(','));
    auto exec = [db](const QString& sql) {
        return sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    };

    KaMapTreeWidget widget;
    widget.setUniformRowHeights(true);
    const QModelIndex layer = openLayer(widget, QStringLiteral("source"));
    if (!layer.isValid()) {
        out << "the layer has no row in the tree\n";
        return 1;
    }
    KaMapTreeModel* model = widget.mapTreeModel();
    const int rows = model->rowCount(layer);

    struct Times
    {
        // The -1 stays when the row count or the SQL result shows the work was not done, so a
        // failed run appears as -1 in its round.
        double del = -1;
        double undo = -1;
    };
    auto ours = [&]() {
        Times t;
        {
            // The selection model holds the selection, as after the user's clicks.
            QItemSelection selection;
            // A contiguous run is one range; spaced rows need a range apiece, so 10,000 rows make
            // 10,000 ranges.
            if (step == 1)
                selection.select(model->index(0, 0, layer), model->index(selected - 1, 0, layer));
            else {
                for (int i = 0; i < selected; ++i)
                    selection.append(QItemSelectionRange(model->index(i * step, 0, layer)));
            }
            widget.selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        }
        // Events the selection has queued are handled here, before the clock starts. The same call
        // after the delete falls inside the timing, so updates posted by the delete are counted.
        QApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        widget.slotDeleteSelectItems();
        QApplication::processEvents();
        if (model->rowCount(layer) == rows - selected)
            t.del = timer.nsecsElapsed() / 1e6;
        timer.restart();
        KaCoreModule::undoStackInstance()->undo();
        QApplication::processEvents();
        if (model->rowCount(layer) == rows)
            t.undo = timer.nsecsElapsed() / 1e6;
        // After the undo the command still waits to be redone; clearing, outside the timing, keeps
        // the rounds from piling up on the stack.
        KaCoreModule::undoStackInstance()->clear();
        QApplication::processEvents();
        return t;
    };
    auto peer = [&]() {
        Times t;
        QElapsedTimer timer;
        timer.start();
        // The chain stops at the first statement that fails, so a time is recorded only if COMMIT
        // succeeded too.
        bool ok = exec(QStringLiteral("BEGIN"))
                  && exec(QStringLiteral("UPDATE feature SET deleted = 1 WHERE fid IN (%1)").arg(list))
                  && exec(QStringLiteral("DELETE FROM index_data WHERE fid IN (%1)").arg(list))
                  && exec(QStringLiteral("COMMIT"));
        if (ok)
            t.del = timer.nsecsElapsed() / 1e6;
        timer.restart();
        ok = exec(QStringLiteral("BEGIN"))
             && exec(QStringLiteral("UPDATE feature SET deleted = 0 WHERE fid IN (%1)").arg(list));
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO index_data (fid, index_id, parent_fid) VALUES (?, ?, -1)", -1, &insert,
                           nullptr);
        for (int i = 0; ok && i < fids.size(); ++i) {
            sqlite3_bind_int64(insert, 1, fids.at(i).toLongLong());
            sqlite3_bind_int64(insert, 2, keys.at(i).toLongLong());
            ok = sqlite3_step(insert) == SQLITE_DONE;
            // A stepped statement has to be reset before it can be bound again.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        ok = ok && exec(QStringLiteral("COMMIT"));
        if (ok)
            t.undo = timer.nsecsElapsed() / 1e6;
        return t;
    };

    // One pass of each runs before the rounds to warm the caches, and its times are dropped.
    ours();
    peer();
    QVector<double> oursDel, oursUndo, peerDel, peerUndo;
    for (int r = 0; r < 5; ++r) {
        Times a, b;
        if (r % 2 == 0) {
            a = ours();
            b = peer();
        } else {
            b = peer();
            a = ours();
        }
        oursDel << a.del;
        oursUndo << a.undo;
        peerDel << b.del;
        peerUndo << b.undo;
        // A ratio prints as 0.00 when the peer has no positive time, which avoids dividing by zero
        // or by the -1 of a failed run.
        out << QStringLiteral("round %1: delete %2/%3 ms (%4x), undo %5/%6 ms (%7x), load %8\n")
                   .arg(r + 1)
                   .arg(a.del, 0, 'f', 1)
                   .arg(b.del, 0, 'f', 1)
                   .arg(b.del > 0 ? a.del / b.del : 0.0, 0, 'f', 2)
                   .arg(a.undo, 0, 'f', 1)
                   .arg(b.undo, 0, 'f', 1)
                   .arg(b.undo > 0 ? a.undo / b.undo : 0.0, 0, 'f', 2)
                   .arg(kaBenchLoad());
        out.flush();
    }
    spatialite_cleanup_ex(cache);
    sqlite3_close(db);
    const double od = kaBenchMedian(oursDel), ou = kaBenchMedian(oursUndo);
    const double pd = kaBenchMedian(peerDel), pu = kaBenchMedian(peerUndo);
    // arg() fills the lowest-numbered marker left, so %10, although it stands first, takes the
    // tenth and last value, the text that says how the rows were spaced.
    out << QStringLiteral("%10 delete %1 of %2 tree rows: ours %3 ms, plain SQLite %4 ms (%5x); undo: ours %6 ms, "
                          "plain SQLite %7 ms (%8x); load %9\n")
               .arg(selected)
               .arg(rows)
               .arg(od, 0, 'f', 1)
               .arg(pd, 0, 'f', 1)
               .arg(pd > 0 ? od / pd : 0.0, 0, 'f', 1)
               .arg(ou, 0, 'f', 1)
               .arg(pu, 0, 'f', 1)
               .arg(pu > 0 ? ou / pu : 0.0, 0, 'f', 1)
               .arg(kaBenchLoad())
               .arg(step == 1 ? QStringLiteral("contiguous") : QStringLiteral("every %1th row:").arg(step));
    return 0;
}
