// Draws points at 1920x1080 through the render job: a native point layer
// against the same points in a GeoPackage read through the OGR provider,
// and a mixed layer whose points use three stored styles against a native
// point layer of the same points. Runs are interleaved; prints the median
// of five and the ratios.
//
//   bench_provider_render [points] [mixed points] [folder]

#include "KaCore.h"
#include "KaFeature.h"
#include "KaLayerDataMetadata.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"
#include "KaLayerVectorLayer.h"
#include "KaMapRendererJob.h"
#include "KaMapSettings.h"
#include "KaMarkerSymbol.h"
#include "KaPoint.h"
#include "KaProviderRegister.h"
#include "KaSimpleMarkerSymbolLayer.h"
#include "KaSingleSymbolContent.h"
#include "KaSingleSymbolRenderer.h"
#include "KaSpatialReference.h"
#include "KaVectorLayer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <memory>

namespace
{
const int kColumns = 1000;

// Point 2345 is in column 345 and row 2, so xOf gives 3.45 and yOf 0.02. Both writers take their
// coordinates from these two functions, which keeps the native and GeoPackage points the same.
double xOf(int i)
{
    return (i % kColumns) * 0.01;
}
double yOf(int i)
{
    return (i / kColumns) * 0.01;
}

bool writeLayer(const QString& path, int type, int points)
{
    // SQLite creates a missing file but not a missing folder, so the folder comes first.
    QDir().mkpath(QFileInfo(path).path());
    KaLayerSpatialiteDB store(path);
    KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES properties;
    properties.name = QStringLiteral("bench");
    properties.layerType = type;
    if (!store.InitKaLayerDbOnCreate(properties))
        return false;
    const KaFeatureDefn defn = store.featureDefn();
    for (int start = 0; start < points; start += 10000) {
        QList<KaFeature> batch;
        for (int i = start; i < std::min(points, start + 10000); ++i) {
            KaFeature f(defn);
            KaPoint point(xOf(i), yOf(i));
            f.setGeometry(&point);
            batch.append(f);
        }
        if (!store.addFeatures(batch))
            return false;
    }
    return true;
}

bool writeGeoPackage(const QString& path, int points)
{
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    if (!driver)
        return false;
    // Deleting the dataset is what closes and flushes the file; the unique_ptr does it on return,
    // before main opens the GeoPackage for reading. The OGR layer created below belongs to the
    // dataset and must not be freed.
    std::unique_ptr<GDALDataset> ds(driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!ds)
        return false;
    OGRSpatialReference srs;
    srs.importFromEPSG(4326);
    // EPSG:4326 puts latitude first; this setting keeps x as longitude and y as latitude, the
    // order the points are written in.
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRLayer* layer = ds->CreateLayer("points", &srs, wkbPoint, nullptr);
    if (!layer)
        return false;
    // One transaction around the inserts spares the file a commit per point.
    layer->StartTransaction();
    for (int i = 0; i < points; ++i) {
        OGRFeature feature(layer->GetLayerDefn());
        // The feature takes the point over and frees it when it goes out of scope at the end of
        // the pass.
        feature.SetGeometryDirectly(new OGRPoint(xOf(i), yOf(i)));
        if (layer->CreateFeature(&feature) != OGRERR_NONE)
            return false;
    }
    layer->CommitTransaction();
    return true;
}

// The caller gets a new symbol to own or hand on: main gives it to a renderer, or holds it in a
// unique_ptr while adding a style.
KaMarkerSymbol* marker(const QColor& color)
{
    return new KaMarkerSymbol({new KaSimpleMarkerSymbolLayer(KaSimpleMarkerSymbolLayerBase::Circle, 3, 0,
                                                             KaMapping::DEFAULT_SCALE_METHOD, color, color)});
}

// Milliseconds of one full render of the layer at 1920x1080.
double renderOnce(KaLayer* layer, const KaRectangle& extent)
{
    KaMapSettings settings;
    // The settings get a bare pointer, so the reference system is held here until the job is gone:
    // locals are destroyed in reverse order, the job before srs.
    std::unique_ptr<KaSpatialReference> srs(KaSpatialReference::fromEPSG(4326));
    settings.setDestinationSrs(srs.get());
    settings.setOutputSize(QSize(1920, 1080));
    settings.setExtent(extent);
    settings.setLayers({layer});
    QElapsedTimer timer;
    timer.start();
    KaMapRendererJob job(settings);
    QEventLoop loop;
    QObject::connect(&job, &KaMapRendererJob::finished, &loop, &QEventLoop::quit);
    job.start();
    // A job that finishes inside start() has already sent its signal, when quit had no running
    // loop to stop; entering exec() then would wait for ever. The signal is connected before the
    // start so that it cannot be missed.
    if (!job.isFinished())
        loop.exec();
    return timer.nsecsElapsed() / 1e6;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}
}

int main(int argc, char** argv)
{
    // QApplication reads this while it is constructed, so it must be set before; no display is
    // needed then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    KaCore::initialize();
    KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
    const int points = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 1000000;
    const int mixedPoints = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 100000;
    QTemporaryDir tmp(argc > 3 ? QString::fromLocal8Bit(argv[3]) + QStringLiteral("/bench-XXXXXX") : QString());
    QTextStream out(stdout);
    // Qt's log messages are dropped, so printing them costs no time in the runs. The results go
    // through out and are not affected.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});

    const QString nativePath = tmp.path() + QStringLiteral("/points/ka_layer.db");
    const QString gpkgPath = tmp.path() + QStringLiteral("/points.gpkg");
    const QString smallPath = tmp.path() + QStringLiteral("/small/ka_layer.db");
    const QString mixedPath = tmp.path() + QStringLiteral("/mixed/ka_layer.db");
    if (!writeLayer(nativePath, 1, points) || !writeGeoPackage(gpkgPath, points)
        || !writeLayer(smallPath, 1, mixedPoints) || !writeLayer(mixedPath, 7, mixedPoints)) {
        out << "could not write the layers\n";
        return 1;
    }

    KaLayerVectorLayer native(nativePath, QStringLiteral("native"));
    native.setRenderer(new KaSingleSymbolRenderer(marker(Qt::red)));
    KaVectorLayer ogr(gpkgPath, QStringLiteral("ogr"), QStringLiteral("OGR"));
    ogr.setRenderer(new KaSingleSymbolRenderer(marker(Qt::red)));
    KaLayerVectorLayer small(smallPath, QStringLiteral("small"));
    small.setRenderer(new KaSingleSymbolRenderer(marker(Qt::red)));
    KaLayerVectorLayer mixed(mixedPath, QStringLiteral("mixed"));
    auto* provider = qobject_cast<KaLayerDataProvider*>(mixed.dataProvider());
    if (!native.isValid() || !ogr.isValid() || !small.isValid() || !provider) {
        out << "could not open the layers\n";
        return 1;
    }
    // Three styles, each on a third of the points.
    QSet<qint64> thirds[3];
    // Dealing the ids out in turn mixes the styles: ids next to each other in the list differ in
    // style, and 100,000 points give sets of 33,334, 33,333 and 33,333.
    int i = 0;
    for (qint64 id : provider->GetSpatialiteDb()->allFeatureIds())
        thirds[i++ % 3].insert(id);
    const QColor colors[3] = {Qt::red, Qt::green, Qt::blue};
    for (int k = 0; k < 3; ++k) {
        std::unique_ptr<KaMarkerSymbol> symbol(marker(colors[k]));
        KaSingleSymbolContent content(symbol.get());
        provider->addSymbolStyle(&content, thirds[k]);
    }

    // The last column is 999, at x 9.99; for a million points the last row is 999 too, at y 9.99.
    // With the margin of 0.1 the extent runs from -0.1 to 10.09 both ways.
    const KaRectangle bigExtent(-0.1, -0.1, xOf(kColumns - 1) + 0.1, yOf(points - 1) + 0.1);
    // The small and mixed layers share this extent, so they are drawn at one scale; 100,000 points
    // reach y 0.99 and the extent 1.09.
    const KaRectangle smallExtent(-0.1, -0.1, xOf(kColumns - 1) + 0.1, yOf(mixedPoints - 1) + 0.1);
    QList<double> tNative, tOgr, tSmall, tMixed;
    for (int run = 0; run < 5; ++run) {
        tNative.append(renderOnce(&native, bigExtent));
        tOgr.append(renderOnce(&ogr, bigExtent));
        tSmall.append(renderOnce(&small, smallExtent));
        tMixed.append(renderOnce(&mixed, smallExtent));
    }
    // A ratio above 1 means the native layer was slower: 300 ms against 200 ms prints as 1.5x.
    out << points << " points at 1920x1080: native layer " << median(tNative) << " ms, GeoPackage through OGR "
        << median(tOgr) << " ms -> " << median(tNative) / median(tOgr) << "x\n";
    out << mixedPoints << " points: mixed layer in three styles " << median(tMixed) << " ms, point layer "
        << median(tSmall) << " ms -> " << median(tMixed) / median(tSmall) << "x\n";
    return 0;
}
