// Dragging a vertex of a native mixed-layer polygon in a 1920 x 1080 view:
// the time of one mouse move (the event and the repaint it causes) against
// one full draw of the layer, at 1,000 and at 100,000 vertices, and the
// first move of a drag (the editor hides the dragged vertex's marker), which
// is to take no longer than one full draw in every round. Runs are
// interleaved; every round's first move / draw is printed with the machine's
// load, then the medians of 5.

#include "KaBenchStats.h"
#include "KaCore.h"
#include "KaGeometry.h"
#include "KaGeometryFactory.h"
#include "KaLayerDataMetadata.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"
#include "KaLayerVectorLayer.h"
#include "KaMapGraphicsView.h"
#include "KaMapActionEditorFeature.h"
#include "KaProviderRegister.h"
#include "KaSpatialReference.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{
void send(QWidget* vp, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, const QPoint& at)
{
    QMouseEvent e(type, QPointF(at), QPointF(vp->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(vp, &e);
}

struct Case
{
    QTemporaryDir dir;
    std::unique_ptr<KaLayerVectorLayer> layer;
    qint64 fid = -1;
};

// A circle of n vertices around (10, 10), radius 8 degrees, in a mixed layer.
std::unique_ptr<Case> makeCase(int n)
{
    auto c = std::make_unique<Case>();
    QDir(c->dir.path()).mkpath("layer");
    const QString path = c->dir.filePath("layer/ka_layer.db");
    {
        KaLayerSpatialiteDB store(path);
        KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES properties;
        properties.name = QStringLiteral("mixed");
        properties.layerType = 7;
        if (!store.InitKaLayerDbOnCreate(properties))
            return nullptr;
        QString wkt = QStringLiteral("POLYGON ((");
        for (int i = 0; i < n; ++i) {
            const double a = 2 * M_PI * i / n;
            wkt += QStringLiteral("%1 %2,").arg(10 + 8 * std::cos(a), 0, 'f', 9).arg(10 + 8 * std::sin(a), 0, 'f', 9);
        }
        wkt += QStringLiteral("18 10))");
        KaFeature f(store.featureDefn());
        std::unique_ptr<KaGeometry> g(KaGeometryFactory::fromWKT(wkt));
        f.setGeometry(g.get());
        if (!store.addFeature(f))
            return nullptr;
        c->fid = f.FID();
    }
    c->layer.reset(new KaLayerVectorLayer(path, QStringLiteral("mixed")));
    return c;
}
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    KaCore::initialize();
    KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);

    KaMapGraphicsView view;
    view.resize(1920, 1080);
    std::unique_ptr<KaSpatialReference> srs(KaSpatialReference::fromEPSG(4326));
    view.setSpatialReference(srs.get());
    view.setCachingEnabled(false);
    view.show();
    // The editor alone, as the feature tool controller installs it.
    KaMapActionEditorFeature editor(&view);
    view.setExtent(KaRectangle(0, 0, 20, 20));

    const int sizes[] = {1000, 100000};
    std::unique_ptr<Case> cases[2] = {makeCase(sizes[0]), makeCase(sizes[1])};
    if (!cases[0] || !cases[1]) {
        std::printf("could not make the layers\n");
        return 1;
    }
    std::vector<double> draws[2], moves[2], firsts[2];
    QSignalSpy finished(&view, &KaMapView::renderFinished);
    for (int run = 0; run < 5; ++run) {
        for (int k = 0; k < 2; ++k) {
            Case& c = *cases[k];
            view.setLayers({c.layer.get()});
            view.setCurrentLayer(c.layer.get());
            finished.clear();
            finished.wait(30000);
            // One full draw of the layer.
            QElapsedTimer t;
            finished.clear();
            t.start();
            view.refresh();
            finished.wait(30000);
            view.viewport()->repaint();
            draws[k].push_back(t.nsecsElapsed() / 1e6);

            editor.setLayer(c.layer.get());
            editor.setFeature(c.fid);
            view.setMapAction(&editor);
            QApplication::processEvents();
            // Press on vertex 0 at (18, 10), then drag it around.
            QWidget* vp = view.viewport();
            const QPoint start = view.mapToPixel().locationToScreen(KaPointXY(18, 10)).toPoint();
            send(vp, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, start);
            send(vp, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, start);
            // The first move starts the drag: the editor redraws its vertex
            // and midpoint markers once.
            QElapsedTimer first;
            first.start();
            send(vp, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, start + QPoint(10, 0));
            QApplication::sendPostedEvents();
            QApplication::processEvents();
            firsts[k].push_back(first.nsecsElapsed() / 1e6);
            std::printf("  round %d, %d vertices, load %s: draw %.1f ms, first move %.2f ms (first move / draw %.2f)\n",
                        run + 1, sizes[k], qPrintable(kaBenchLoad()), draws[k].back(), firsts[k].back(),
                        firsts[k].back() / draws[k].back());
            std::fflush(stdout);
            const int steps = 50;
            t.restart();
            qint64 eventNs = 0;
            for (int i = 0; i < steps; ++i) {
                QElapsedTimer e;
                e.start();
                send(vp, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, start + QPoint(12 + i * 3, i * 2));
                eventNs += e.nsecsElapsed();
                // The repaint the move asked for.
                QApplication::sendPostedEvents();
                QApplication::processEvents();
            }
            if (getenv("KA_BENCH_SPLIT"))
                std::printf("  %d vertices: event part %.2f ms\n", sizes[k], eventNs / 1e6 / steps);
            moves[k].push_back(t.nsecsElapsed() / 1e6 / steps);
            send(vp, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, start + QPoint(12, 0));
            view.setMapAction(nullptr);
            QApplication::processEvents();
        }
    }
    for (int k = 0; k < 2; ++k)
        std::printf("%d vertices: move %.2f ms, draw %.1f ms, move/draw %.3f (goal <= 0.10)\n", sizes[k],
                    kaBenchMedian(moves[k]), kaBenchMedian(draws[k]),
                    kaBenchMedian(moves[k]) / kaBenchMedian(draws[k]));
    std::printf("move at 100,000 / move at 1,000: %.2f (goal <= 2)\n",
                kaBenchMedian(moves[1]) / kaBenchMedian(moves[0]));
    for (int k = 0; k < 2; ++k) {
        double worst = 0;
        for (size_t r = 0; r < firsts[k].size(); ++r)
            worst = std::max(worst, firsts[k][r] / draws[k][r]);
        std::printf(
            "%d vertices: first move of a drag %.2f ms, first move / draw %.2f (goal <= 1 in every round: worst %.2f, "
            "%s)\n",
            sizes[k], kaBenchMedian(firsts[k]), kaBenchMedian(firsts[k]) / kaBenchMedian(draws[k]), worst,
            worst <= 1.0 ? "held" : "MISSED");
    }
    std::printf("load %s\n", qPrintable(kaBenchLoad()));
    return 0;
}
