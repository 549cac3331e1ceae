// Streams every feature of a 1,000,000-point shapefile through the OGR
// provider and KaFeatureIterator, and through a plain GDAL loop over the same
// file, both reading every field and the point. Prints both rates, their
// ratio and the peak resident memory of the process.
//
// Usage: bench_ogr_iteration [folder]   (default: the system's temp folder)

#include "KaCore.h"
#include "KaFeature.h"
#include "KaFeatureIterator.h"
#include "KaPoint.h"
#include "KaProviderRegister.h"
#include "KaVectorDataProvider.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace
{
const int kCount = 1000000;

bool makeShapefile(const QString& path)
{
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    GDALDataset* ds = driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
    if (!ds)
        return false;
    OGRSpatialReference srs;
    srs.importFromEPSG(4326);
    OGRLayer* layer = ds->CreateLayer("points", &srs, wkbPoint, nullptr);
    OGRFieldDefn id("id", OFTInteger);
    OGRFieldDefn value("value", OFTReal);
    OGRFieldDefn name("name", OFTString);
    name.SetWidth(16);
    layer->CreateField(&id);
    layer->CreateField(&value);
    layer->CreateField(&name);
    for (int i = 0; i < kCount; ++i)
    {
        OGRFeature f(layer->GetLayerDefn());
        f.SetField(0, i);
        f.SetField(1, i * 0.25);
        f.SetField(2, CPLSPrintf("pt%d", i % 1000));
        OGRPoint p(100.0 + (i % 1000) * 0.01, 20.0 + (i / 1000) * 0.01);
        f.SetGeometry(&p);
        if (layer->CreateFeature(&f) != OGRERR_NONE)
        {
            GDALClose(ds);
            return false;
        }
    }
    GDALClose(ds);
    return true;
}

struct Run
{
    double seconds = 0;
    qint64 features = 0;
    double checksum = 0;
};

Run plainGdal(const QString& path)
{
    Run run;
    QElapsedTimer timer;
    timer.start();
    auto* ds = static_cast<GDALDataset*>(GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
    OGRLayer* layer = ds->GetLayer(0);
    OGRFeature* f = nullptr;
    while ((f = layer->GetNextFeature()) != nullptr)
    {
        run.checksum += f->GetFieldAsInteger(0) + f->GetFieldAsDouble(1) + std::strlen(f->GetFieldAsString(2));
        const OGRPoint* p = f->GetGeometryRef()->toPoint();
        run.checksum += p->getX() + p->getY();
        ++run.features;
        OGRFeature::DestroyFeature(f);
    }
    GDALClose(ds);
    run.seconds = timer.nsecsElapsed() / 1e9;
    return run;
}

Run kaCore(const QString& path)
{
    Run run;
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<KaVectorDataProvider> provider(
        qobject_cast<KaVectorDataProvider*>(KaProviderRegister::instance()->createProvider(QStringLiteral("OGR"), path)));
    KaFeatureIterator it = provider->features();
    KaFeature f;
    while (it.next(f))
    {
        run.checksum += f.attribute(0).toInt() + f.attribute(1).toDouble() + f.attribute(2).toString().size();
        const auto* p = static_cast<const KaPoint*>(f.geometry());
        run.checksum += p->x() + p->y();
        ++run.features;
    }
    run.seconds = timer.nsecsElapsed() / 1e9;
    return run;
}

long peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024; // kilobytes on Linux
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    KaCore::initialize();
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const QString path = folder + QStringLiteral("/ka_bench_1m_points.shp");
    if (!QFileInfo::exists(path))
    {
        std::printf("writing %d points to %s\n", kCount, qPrintable(path));
        if (!makeShapefile(path))
        {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    std::printf("peak memory before reading: %ld MB\n", peakRssMb());

    // Alternate the two readers and keep the best of each, so caches favour neither.
    Run bestGdal, bestKa;
    for (int round = 0; round < 3; ++round)
    {
        const Run g = plainGdal(path);
        const Run k = kaCore(path);
        if (g.features != kCount || k.features != kCount || g.checksum != k.checksum)
        {
            std::fprintf(stderr, "readers disagree: %lld / %lld features\n", static_cast<long long>(g.features), static_cast<long long>(k.features));
            return 1;
        }
        if (round == 0 || g.seconds < bestGdal.seconds)
            bestGdal = g;
        if (round == 0 || k.seconds < bestKa.seconds)
            bestKa = k;
    }
    const double gdalRate = kCount / bestGdal.seconds;
    const double kaRate = kCount / bestKa.seconds;
    std::printf("plain GDAL loop : %.0f features/s (%.3f s)\n", gdalRate, bestGdal.seconds);
    std::printf("KaCore iterator : %.0f features/s (%.3f s)\n", kaRate, bestKa.seconds);
    std::printf("ratio           : %.1f %% (goal: at least 70 %%)\n", 100.0 * kaRate / gdalRate);
    const long peak = peakRssMb();
    std::printf("peak memory     : %ld MB (goal: under 150 MB)\n", peak);
    return (kaRate >= 0.7 * gdalRate && peak < 150) ? 0 : 2;
}
