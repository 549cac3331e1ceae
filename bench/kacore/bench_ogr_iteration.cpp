// Streams every feature of a 1,000,000-point shapefile and GeoPackage (nine
// fields) through the OGR provider and KaFeatureIterator, and through a plain
// GDAL loop over the same file, both reading the point and the same 3, 5 or
// 7 fields: ours through a request's attribute subset, GDAL's with the other
// fields ignored. Two more shapefiles hold in every record values the .dbf
// record reader used to leave to GDAL: texts with blanks before and after
// (some empty) and blank numbers in an ISO-8859-1 file, texts that are not
// ASCII in a UTF-8 one. A CP1258 file holds Vietnamese texts, a code page
// whose converter holds a letter back for a combining mark: GDAL gives each
// text without its last letter, so there both readers count the texts read,
// not their characters. Each round interleaves five runs of each, the plain loop
// first in odd pairs and ours first in even ones (the second read finds the
// file warmer), and compares their medians: one run on a busy machine says
// more about the other programs than about the reader. Prints every round's
// speed ratio (plain time / ours) with the machine's load, then the medians
// of the rounds (wall clock and the process's CPU time), their ratios, the
// worst round and the peak resident memory. The goal, ours no slower than
// the plain loop, holds in every round, not only on the median.
//
// Usage: bench_ogr_iteration [folder [ours|plain]]   (default: the system's temp folder)
//        KA_BENCH_FILE=shp|gpkg|cp1258.shp ...: one file only

#include "KaCore.h"
#include "KaFeature.h"
#include "KaFeatureIterator.h"
#include "KaFeatureRequest.h"
#include "KaPoint.h"
#include "KaProviderRegister.h"
#include "KaVectorDataProvider.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <sys/resource.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
const int kCount = 1000000;
const int kFields = 9;
const int kRounds = 5;
const int kRunsPerRound = 5;

// Field i has type i % 3: integer, real, text.
OGRFieldType fieldType(int i)
{
    return i % 3 == 0 ? OFTInteger : (i % 3 == 1 ? OFTReal : OFTString);
}

// What the records hold: plain values; texts with blanks around them (every
// fifth empty) and numbers left blank (integers in odd records, reals in
// every third); texts that are not ASCII, in UTF-8.
enum class Values
{
    Plain,
    Blanks,
    Utf8,
    Cp1258,
};

// GDAL writes a number left unset as stars: they become blanks, as other
// writers leave them.
bool blankStars(const QString& dbfPath)
{
    QFile dbf(dbfPath);
    if (!dbf.open(QIODevice::ReadWrite))
        return false;
    const QByteArray header = dbf.read(32);
    if (header.size() < 32)
        return false;
    qint64 at = quint8(header[8]) | quint8(header[9]) << 8;
    for (;;) {
        if (!dbf.seek(at))
            return false;
        QByteArray chunk = dbf.read(1 << 20);
        if (chunk.isEmpty())
            return true;
        chunk.replace('*', ' ');
        if (!dbf.seek(at) || dbf.write(chunk) != chunk.size())
            return false;
        at += chunk.size();
    }
}

bool makeFile(const QString& path, const char* driverName, Values values)
{
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName);
    GDALDataset* ds = driver ? driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr;
    if (!ds)
        return false;
    OGRSpatialReference srs;
    srs.importFromEPSG(4326);
    char** options = values == Values::Utf8     ? CSLSetNameValue(nullptr, "ENCODING", "UTF-8")
                     : values == Values::Cp1258 ? CSLSetNameValue(nullptr, "ENCODING", "CP1258")
                                                : nullptr;
    OGRLayer* layer = ds->CreateLayer("points", &srs, wkbPoint, options);
    CSLDestroy(options);
    for (int i = 0; i < kFields; ++i) {
        OGRFieldDefn field(CPLSPrintf("f%d", i), fieldType(i));
        if (fieldType(i) == OFTString)
            field.SetWidth(16);
        layer->CreateField(&field);
    }
    layer->StartTransaction();
    for (int n = 0; n < kCount; ++n) {
        OGRFeature f(layer->GetLayerDefn());
        for (int i = 0; i < kFields; ++i) {
            if (values == Values::Blanks && fieldType(i) != OFTString && n % (fieldType(i) == OFTInteger ? 2 : 3) == 1)
                continue; // unset: a blank number
            if (fieldType(i) == OFTInteger)
                f.SetField(i, n + i);
            else if (fieldType(i) == OFTReal)
                f.SetField(i, n * 0.25 + i);
            else if (values == Values::Blanks)
                f.SetField(i, n % 5 == 0 ? "" : CPLSPrintf(" pt%d_%d ", n % 1000, i));
            else if (values == Values::Utf8)
                f.SetField(i, CPLSPrintf("\xe7\x82\xb9%d_%d", n % 1000, i));
            else if (values == Values::Cp1258)
                f.SetField(i, CPLSPrintf("Vi\xe1\xbb\x87t %d_%d H\xc3\xa0", n % 1000, i));
            else
                f.SetField(i, CPLSPrintf("pt%d_%d", n % 1000, i));
        }
        OGRPoint p(100.0 + (n % 1000) * 0.01, 20.0 + (n / 1000) * 0.01);
        f.SetGeometry(&p);
        if (layer->CreateFeature(&f) != OGRERR_NONE) {
            GDALClose(ds);
            return false;
        }
    }
    layer->CommitTransaction();
    GDALClose(ds);
    const QFileInfo info(path);
    return values != Values::Blanks
           || blankStars(info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".dbf"));
}

// Characters of UTF-8 text, as a QString counts them (none outside the
// Basic Multilingual Plane here).
int characters(const char* text)
{
    int n = 0;
    for (const char* c = text; *c; ++c)
        n += (static_cast<unsigned char>(*c) & 0xc0) != 0x80;
    return n;
}

// CPU seconds of the whole process: unlike the wall clock, not stretched
// when other processes take the cores; counts the threads GDAL may start
// for a reader (GeoPackage batches are filled on a thread of their own).
double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

// What a text adds to a run's checksum: its characters, or only that it was
// read where the readers give it otherwise (see Values::Cp1258).
double textWeight(int characters, Values values)
{
    return values == Values::Cp1258 ? 1 : characters;
}

struct Run
{
    double seconds = 0;
    double cpuSeconds = 0;
    qint64 features = 0;
    double checksum = 0;
};

Run plainGdal(const QString& path, int fields, Values values)
{
    Run run;
    QElapsedTimer timer;
    timer.start();
    const double cpu = processCpuSeconds();
    auto* ds = static_cast<GDALDataset*>(
        GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
    OGRLayer* layer = ds->GetLayer(0);
    std::vector<const char*> ignored;
    for (int i = fields; i < kFields; ++i)
        ignored.push_back(layer->GetLayerDefn()->GetFieldDefn(i)->GetNameRef());
    ignored.push_back(nullptr);
    layer->SetIgnoredFields(ignored.data());
    OGRFeature* f = nullptr;
    while ((f = layer->GetNextFeature()) != nullptr) {
        for (int i = 0; i < fields; ++i) {
            if (fieldType(i) == OFTInteger)
                run.checksum += f->GetFieldAsInteger(i);
            else if (fieldType(i) == OFTReal)
                run.checksum += f->GetFieldAsDouble(i);
            else
                run.checksum += textWeight(characters(f->GetFieldAsString(i)), values);
        }
        const OGRPoint* p = f->GetGeometryRef()->toPoint();
        run.checksum += p->getX() + p->getY();
        ++run.features;
        OGRFeature::DestroyFeature(f);
    }
    GDALClose(ds);
    run.seconds = timer.nsecsElapsed() / 1e9;
    run.cpuSeconds = processCpuSeconds() - cpu;
    return run;
}

Run kaCore(const QString& path, int fields, Values values)
{
    Run run;
    QElapsedTimer timer;
    timer.start();
    const double cpu = processCpuSeconds();
    std::unique_ptr<KaVectorDataProvider> provider(qobject_cast<KaVectorDataProvider*>(
        KaProviderRegister::instance()->createProvider(QStringLiteral("OGR"), path)));
    QList<int> subset;
    for (int i = 0; i < fields; ++i)
        subset << i;
    KaFeatureRequest request;
    request.setSubsetOfAttributes(subset, provider->featureDefn());
    KaFeatureIterator it = provider->features(request);
    if (qEnvironmentVariableIsSet("KA_BENCH_OPEN"))
        std::printf("open: %.3f s\n", timer.nsecsElapsed() / 1e9);
    KaFeature f;
    while (it.next(f)) {
        for (int i = 0; i < fields; ++i) {
            const QVariant& v = f.attributeAt(i);
            if (fieldType(i) == OFTInteger)
                run.checksum += v.toInt();
            else if (fieldType(i) == OFTReal)
                run.checksum += v.toDouble();
            else
                run.checksum += textWeight(v.toString().size(), values);
        }
        const auto* p = static_cast<const KaPoint*>(f.geometry());
        run.checksum += p->x() + p->y();
        ++run.features;
    }
    it = KaFeatureIterator();
    provider.reset();
    run.seconds = timer.nsecsElapsed() / 1e9;
    run.cpuSeconds = processCpuSeconds() - cpu;
    return run;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

long peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024; // kilobytes on Linux
}

double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    KaCore::initialize();
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    struct File
    {
        QString path;
        const char* driver;
        Values values;
        const char* name; // as printed
    };
    QList<File> files = {
        {folder + QStringLiteral("/ka_bench_1m_points_9f.shp"), "ESRI Shapefile", Values::Plain, "ESRI Shapefile"},
        {folder + QStringLiteral("/ka_bench_1m_points_9f_blanks.shp"), "ESRI Shapefile", Values::Blanks, "shp blanks"},
        {folder + QStringLiteral("/ka_bench_1m_points_9f_utf8.shp"), "ESRI Shapefile", Values::Utf8, "shp UTF-8"},
        {folder + QStringLiteral("/ka_bench_1m_points_9f_cp1258.shp"), "ESRI Shapefile", Values::Cp1258, "shp CP1258"},
        {folder + QStringLiteral("/ka_bench_1m_points_9f.gpkg"), "GPKG", Values::Plain, "GPKG"}};
    // KA_BENCH_FILE=shp, blanks.shp, utf8.shp, cp1258.shp or gpkg: only the files whose name ends so.
    const QByteArray only = qgetenv("KA_BENCH_FILE");
    if (!only.isEmpty())
        files.erase(std::remove_if(files.begin(), files.end(),
                                   [&](const File& file) { return !file.path.endsWith(QLatin1String(only)); }),
                    files.end());
    for (const auto& file : files) {
        if (QFileInfo::exists(file.path))
            continue;
        std::printf("writing %d points to %s\n", kCount, qPrintable(file.path));
        if (!makeFile(file.path, file.driver, file.values)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.path));
            return 1;
        }
    }
    std::printf("peak memory before reading: %ld MB\n", peakRssMb());
    // "ours" or "plain" as second argument: only that reader, 3 fields
    // (KA_BENCH_FIELDS=n: n), for a profiler.
    if (argc > 2) {
        const bool ours = std::strcmp(argv[2], "ours") == 0;
        const int fields = qEnvironmentVariableIsSet("KA_BENCH_FIELDS")
                               ? qBound(0, qEnvironmentVariableIntValue("KA_BENCH_FIELDS"), kFields)
                               : 3;
        for (const auto& file : files)
            std::printf(
                "%s: %.3f s\n", file.name,
                (ours ? kaCore(file.path, fields, file.values) : plainGdal(file.path, fields, file.values)).seconds);
        return 0;
    }

    const double goal = 1.0;
    bool allMet = true;
    for (const auto& file : files) {
        for (int fields : {3, 5, 7}) {
            std::vector<double> gdal, ours, gdalCpu, oursCpu;
            double worst = 1e9;
            for (int round = 0; round < kRounds; ++round) {
                const double load = loadAverage();
                std::vector<double> g, k, gCpu, kCpu;
                for (int run = 0; run < kRunsPerRound; ++run) {
                    Run plain, own;
                    if (run % 2 == 0) {
                        plain = plainGdal(file.path, fields, file.values);
                        own = kaCore(file.path, fields, file.values);
                    } else {
                        own = kaCore(file.path, fields, file.values);
                        plain = plainGdal(file.path, fields, file.values);
                    }
                    if (plain.features != kCount || own.features != kCount || plain.checksum != own.checksum) {
                        std::fprintf(stderr, "readers disagree: %lld / %lld features\n",
                                     static_cast<long long>(plain.features), static_cast<long long>(own.features));
                        return 1;
                    }
                    g.push_back(plain.seconds);
                    k.push_back(own.seconds);
                    gCpu.push_back(plain.cpuSeconds);
                    kCpu.push_back(own.cpuSeconds);
                }
                gdal.push_back(median(g));
                ours.push_back(median(k));
                gdalCpu.push_back(median(gCpu));
                oursCpu.push_back(median(kCpu));
                worst = std::min(worst, median(g) / median(k));
                std::printf("  %-14s %d fields, round %d, load %.1f to %.1f: plain GDAL %.3f s, KaCore %.3f s "
                            "(medians of %d), ratio %.2f; CPU ratio %.2f\n",
                            file.name, fields, round + 1, load, loadAverage(), median(g), median(k), kRunsPerRound,
                            median(g) / median(k), median(gCpu) / median(kCpu));
                std::fflush(stdout);
            }
            const double ratio = median(gdal) / median(ours);
            allMet = allMet && worst >= goal;
            std::printf("%-14s %d fields: plain GDAL %.3f s, KaCore %.3f s, ratio %.2f (goal >= %.2f in every round: "
                        "worst %.2f, "
                        "%s); CPU %.3f / %.3f s, ratio %.2f; load %.1f\n",
                        file.name, fields, median(gdal), median(ours), ratio, goal, worst,
                        worst >= goal ? "held" : "MISSED", median(gdalCpu), median(oursCpu),
                        median(gdalCpu) / median(oursCpu), loadAverage());
        }
    }
    const long peak = peakRssMb();
    std::printf("peak memory: %ld MB (goal: under 150 MB)\n", peak);
    return (allMet && peak < 150) ? 0 : 2;
}
