// Dragging 2,000 point rows of one mixed layer onto another (a move: the
// copies written into the target's file, the originals taken out of the
// source's, one undo step) through the tree model, against the store's batch
// addFeatures of the same features into an empty mixed layer file and its
// deleteFeatures of as many in a full one. Rounds alternate which goes
// first; the median of five of each is printed with the machine's load, and
// our rate as a share of the store's.
//
//   bench_maptree_drop [points]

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
#include "KaMultiGeometryFeature.h"
#include "KaProviderRegister.h"
#include "KaVectorLayer.h"
#include "KaVectorTreeItem.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QPersistentModelIndex>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <memory>

namespace
{
const int kRounds = 5;
}

using namespace KaBenchMixedLayers;

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir programDir;
    qputenv("KALMORA_PROGRAM_DIR", programDir.path().toLocal8Bit());
    QApplication app(argc, argv);
    KaCore::initialize();
    KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
    const int points = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 2000;
    QTextStream out(stdout);

    // The catalogue: per round a source layer full of points and an empty
    // target, each with its own file.
    const QString cataloguePath = KaMapVectorRootItem::cataloguePath();
    QDir().mkpath(QFileInfo(cataloguePath).absolutePath());
    QStringList sourcePaths;
    {
        KaMapKaLayersProvider catalogue(cataloguePath);
        int previous = -1;
        for (int r = 0; r <= kRounds; ++r) {
            for (const QString& name : {QStringLiteral("source %1").arg(r), QStringLiteral("target %1").arg(r)}) {
                previous = catalogue.insert(name, KaMapCore::E_KA_LAYERS_MIXED, -1, previous);
                QDir().mkpath(catalogue.GetPath(previous));
                const QString path = catalogue.GetPath(previous) + QStringLiteral("/ka_layer.db");
                const bool made =
                    name.startsWith(QLatin1String("source")) ? fillPoints(path, points) : createMixed(path, name);
                if (!made) {
                    out << "could not write a layer\n";
                    return 1;
                }
                if (name.startsWith(QLatin1String("source")))
                    sourcePaths << path;
            }
        }
    }

    KaMapTreeWidget widget;
    // As the main window sets up its tree.
    widget.setUniformRowHeights(true);
    widget.resize(360, 900);
    widget.show();
    widget.initialize();
    QApplication::processEvents();
    KaMapTreeModel* model = widget.mapTreeModel();

    // The peer's input: the same features, read beforehand.
    QList<qint64> ids;
    QList<KaFeature> features;
    {
        KaLayerSpatialiteDB store(sourcePaths.first());
        ids = store.allFeatureIds(-1);
        QVector<KaMultiGeometryFeature> read(ids.size());
        QVector<int> filled;
        store.readFeatures(ids, 0, ids.size(), read, filled);
        for (int slot : filled)
            features.append(read.at(slot));
    }

    // Every row of a source dragged onto its target, as a move.
    auto ours = [&](int round) {
        KaMapTreeDataItem* source = layerItem(model, QStringLiteral("source %1").arg(round));
        KaMapTreeDataItem* target = layerItem(model, QStringLiteral("target %1").arg(round));
        if (!source || !target)
            return -1.0;
        const QModelIndex from = source->index();
        while (model->canFetchMore(from))
            model->fetchMore(from);
        QModelIndexList rows;
        QList<QPersistentModelIndex> dragged;
        for (int row = 0; row < model->rowCount(from); ++row) {
            rows << model->index(row, 0, from);
            dragged << QPersistentModelIndex(rows.last());
        }
        QApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<QMimeData> data(model->mimeData(rows));
        const bool ok = model->dropMimeData(data.get(), Qt::MoveAction, 0, 0, target->index());
        QApplication::processEvents();
        const double ms = timer.nsecsElapsed() / 1e6;
        return ok && target->childCount() == points ? ms : -1.0;
    };
    // The same features written into an empty file and deleted from a
    // full one, by the store's batch calls.
    auto peer = [&](int round) {
        const QString to = programDir.filePath(QStringLiteral("peer%1.db").arg(round));
        const QString from = programDir.filePath(QStringLiteral("peersource%1.db").arg(round));
        createMixed(to, QStringLiteral("peer"));
        fillPoints(from, points);
        KaLayerSpatialiteDB target(to);
        KaLayerSpatialiteDB source(from);
        const QList<qint64> sourceIds = source.allFeatureIds(-1);
        QList<KaFeature> batch = features;
        QElapsedTimer timer;
        timer.start();
        const bool ok =
            target.addFeatures(batch, -1) && source.deleteFeatures(QSet<qint64>(sourceIds.cbegin(), sourceIds.cend()));
        const double ms = timer.nsecsElapsed() / 1e6;
        return ok ? ms : -1.0;
    };

    // Warm-up on the last round.
    ours(kRounds);
    peer(kRounds);
    QVector<double> oursMs, peerMs;
    for (int r = 0; r < kRounds; ++r) {
        if (r % 2 == 0) {
            oursMs << ours(r);
            peerMs << peer(r);
        } else {
            peerMs << peer(r);
            oursMs << ours(r);
        }
    }
    const double a = kaBenchMedian(oursMs);
    const double b = kaBenchMedian(peerMs);
    out << QStringLiteral("drop (move) %1 points into another mixed layer: ours %2 ms, store batch addFeatures "
                          "and deleteFeatures %3 ms; our rate = %4 % of the store's; load %5\n")
               .arg(points)
               .arg(a, 0, 'f', 1)
               .arg(b, 0, 'f', 1)
               .arg(a > 0 ? 100.0 * b / a : 0.0, 0, 'f', 0)
               .arg(kaBenchLoad());
    QStringList runs;
    for (int r = 0; r < kRounds; ++r)
        runs << QStringLiteral("%1/%2").arg(oursMs.at(r), 0, 'f', 1).arg(peerMs.at(r), 0, 'f', 1);
    out << "runs (ours/store ms): " << runs.join(QStringLiteral(", ")) << "\n";
    KaCoreModule::undoStackRelease();
    return 0;
}
