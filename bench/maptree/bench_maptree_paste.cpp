// Pasting 10,000 copied points into an empty mixed layer from the layer tree
// (the tree widget's paste, with its undo step and the rows it announces)
// against the store's batch addFeatures of the same features into an empty
// mixed layer file (one transaction). Rounds alternate which goes first; the
// median of five of each is printed with the machine's load, and our rate as
// a share of the store's.
//
//   bench_maptree_paste [points]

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
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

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
    const int points = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    QTextStream out(stdout);

    // The catalogue: the source layer and one empty target per round, each
    // with its file (a layer whose file is missing takes no paste).
    const QString cataloguePath = KaMapVectorRootItem::cataloguePath();
    QDir().mkpath(QFileInfo(cataloguePath).absolutePath());
    QString sourcePath;
    {
        KaMapKaLayersProvider catalogue(cataloguePath);
        const int source = catalogue.insert(QStringLiteral("source"), KaMapCore::E_KA_LAYERS_MIXED, -1, -1);
        sourcePath = catalogue.GetPath(source) + QStringLiteral("/ka_layer.db");
        QDir().mkpath(catalogue.GetPath(source));
        int previous = source;
        for (int r = 0; r <= kRounds; ++r) {
            const QString name = QStringLiteral("target %1").arg(r);
            previous = catalogue.insert(name, KaMapCore::E_KA_LAYERS_MIXED, -1, previous);
            QDir().mkpath(catalogue.GetPath(previous));
            if (!createMixed(catalogue.GetPath(previous) + QStringLiteral("/ka_layer.db"), name)) {
                out << "could not write a target layer\n";
                return 1;
            }
        }
    }
    if (!fillPoints(sourcePath, points)) {
        out << "could not write the source layer\n";
        return 1;
    }

    KaMapTreeWidget widget;
    // As the main window sets up its tree.
    widget.setUniformRowHeights(true);
    widget.resize(360, 900);
    widget.show();
    widget.initialize();
    QApplication::processEvents();
    KaMapTreeModel* model = widget.mapTreeModel();
    auto* source = dynamic_cast<KaVectorTreeItem*>(layerItem(model, QStringLiteral("source")));
    KaVectorLayer* sourceLayer = source ? source->layer() : nullptr;
    if (!sourceLayer) {
        out << "source layer not opened\n";
        return 1;
    }

    // The peer's input: the same features, read beforehand.
    QList<qint64> ids;
    QList<KaFeature> features;
    {
        KaLayerSpatialiteDB store(sourcePath);
        ids = store.allFeatureIds(-1);
        QVector<KaMultiGeometryFeature> read(ids.size());
        QVector<int> filled;
        store.readFeatures(ids, 0, ids.size(), read, filled);
        for (int slot : filled)
            features.append(read.at(slot));
    }

    auto ours = [&](int round) {
        widget.copyOrCutFeatures({{sourceLayer, ids}}, false);
        KaMapTreeDataItem* target = layerItem(model, QStringLiteral("target %1").arg(round));
        widget.setCurrentIndex(target->index());
        widget.selectionModel()->select(target->index(), QItemSelectionModel::ClearAndSelect);
        QApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        const bool ok = widget.paste();
        QApplication::processEvents();
        const double ms = timer.nsecsElapsed() / 1e6;
        return ok ? ms : -1.0;
    };
    auto peer = [&](int round) {
        const QString path = programDir.filePath(QStringLiteral("peer%1.db").arg(round));
        createMixed(path, QStringLiteral("peer"));
        KaLayerSpatialiteDB store(path);
        QList<KaFeature> batch = features;
        QElapsedTimer timer;
        timer.start();
        const bool ok = store.addFeatures(batch, -1);
        const double ms = timer.nsecsElapsed() / 1e6;
        return ok ? ms : -1.0;
    };

    // Warm-up on the last target.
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
    out << QStringLiteral("paste %1 points into a mixed layer: ours %2 ms, store batch addFeatures %3 ms; "
                          "our rate = %4 % of the store's (goal >= 50 %); load %5\n")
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
