// Draws one layer in a process of its own, for tests that compare what a
// long-running map shows with what a fresh start shows: nothing kept by the
// test's process (pooled handles, kept points, open connections) is used.
//
// Usage: ka_fresh_draw PATH OUT.png XMIN YMIN XMAX YMAX [--layer-file]
//                      [--labels FIELD]

#include "KaDrawnLayer.h"

#include "KaCore.h"
#include "KaLayerDataMetadata.h"
#include "KaProviderRegister.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 6) {
        std::fprintf(stderr, "usage: ka_fresh_draw PATH OUT.png XMIN YMIN XMAX YMAX [--layer-file] [--labels FIELD]\n");
        return 2;
    }
    KaCore::initialize();
    KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
    KaTest::DrawnLayer drawn;
    drawn.path = args.at(0);
    drawn.layerFile = args.contains(QStringLiteral("--layer-file"));
    const int labels = args.indexOf(QStringLiteral("--labels"));
    if (labels >= 0)
        drawn.labelField = args.value(labels + 1);
    std::unique_ptr<KaVectorLayer> layer = KaTest::openDrawnLayer(drawn);
    std::unique_ptr<KaMapGraphicsView> view = KaTest::makeDrawingView();
    if (!layer || !view) {
        std::fprintf(stderr, "ka_fresh_draw: cannot open %s\n", qPrintable(drawn.path));
        return 1;
    }
    view->setLayers({layer.get()});
    const QImage image = KaTest::drawExtent(
        *view, KaRectangle(args.at(2).toDouble(), args.at(3).toDouble(), args.at(4).toDouble(), args.at(5).toDouble()));
    if (image.isNull() || !image.save(args.at(1), "PNG")) {
        std::fprintf(stderr, "ka_fresh_draw: no picture\n");
        return 1;
    }
    view->setLayers({});
    return 0;
}
