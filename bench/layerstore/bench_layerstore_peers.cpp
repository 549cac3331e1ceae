// The layer store against its outside peers on the same points, in one run,
// interleaved, median of 5:
//  - insert: a shapefile of points with five fields loaded into a new layer
//    file through the store's batch insert (shapefile read with OGR, layer
//    creation included) against ogr2ogr loading the same shapefile into a new
//    SpatiaLite file;
//  - read: every feature in id order through forEachFeature (features built)
//    against a plain prepared SELECT joining the same tables, geometry as WKB,
//    through the SQLite C API; one read transaction per pass on both sides.
// Prints the medians, their ratios and the process's peak memory.
//
//   bench_layerstore_peers [rows] [folder]

#include "KaFeature.h"
#include "KaFieldDefn.h"
#include "KaGeometry.h"
#include "KaGeometryFactory.h"
#include "KaLayerSpatialiteDB.h"
#include "KaPoint.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#include <sqlite3.h>
#include <spatialite.h>

#include <sys/resource.h>

#include <algorithm>
#include <vector>

namespace
{
const int kChunk = 100000; // ogr2ogr's transaction size for SQLite

// ru_maxrss is in kilobytes on Linux, hence the division. RUSAGE_SELF leaves out child processes,
// so ogr2ogr's memory is not in the figure.
long peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// Sorts its own copy, so the caller's round order stays. The vector must not be empty; five values
// give index 2, the middle one, and an even count would give the upper of the two middle ones.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool writeShapefile(const QString& path, int rows)
{
    GDALDriverH driver = GDALGetDriverByName("ESRI Shapefile");
    // No bands, no size and no pixel type: a dataset for vector layers only.
    GDALDatasetH ds = GDALCreate(driver, path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
    if (!ds)
        return false;
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 4326);
    OGRLayerH layer = GDALDatasetCreateLayer(ds, "points", srs, wkbPoint, nullptr);
    // The layer does not take over this reference, so it is released here.
    OSRRelease(srs);
    // The position in this list is the field index used by the setters below and by the getters in
    // storeInsert.
    const struct
    {
        const char* name;
        OGRFieldType type;
    } fields[] = {
        {"name", OFTString}, {"code", OFTInteger}, {"count", OFTInteger64}, {"value", OFTReal}, {"note", OFTString}};
    for (const auto& f : fields) {
        OGRFieldDefnH defn = OGR_Fld_Create(f.name, f.type);
        // TRUE lets the driver settle for a near type where the format cannot hold the exact one.
        // The layer copies the definition, so it is destroyed right after.
        OGR_L_CreateField(layer, defn, TRUE);
        OGR_Fld_Destroy(defn);
    }
    for (int i = 0; i < rows; ++i) {
        OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        OGR_F_SetFieldString(feature, 0, QStringLiteral("feature %1").arg(i).toUtf8().constData());
        OGR_F_SetFieldInteger(feature, 1, i % 1000);
        OGR_F_SetFieldInteger64(feature, 2, qint64(i) * 1000);
        OGR_F_SetFieldDouble(feature, 3, i * 0.5);
        OGR_F_SetFieldString(feature, 4, "note");
        OGRGeometryH point = OGR_G_CreateGeometry(wkbPoint);
        // The same grid as in the insert benchmark, moved by -5 on both axes: i = 12345 lands at x
        // = -1.55, y = -4.88.
        OGR_G_SetPoint_2D(point, 0, (i % 1000) * 0.01 - 5, (i / 1000) * 0.01 - 5);
        // The feature takes over the point, so destroying the feature frees both.
        OGR_F_SetGeometryDirectly(feature, point);
        OGR_L_CreateFeature(layer, feature);
        OGR_F_Destroy(feature);
    }
    // Closing writes out what is still buffered; both loaders open the file afterwards and need it
    // complete.
    GDALClose(ds);
    return true;
}

// Store side of the insert: create the layer, read the shapefile, write it in
// batches of kChunk. Returns the seconds taken, -1 on failure.
double storeInsert(const QString& shapefile, const QString& target)
{
    // Started before the folder and the layer exist, since ogr2ogr also has to create its target
    // within its time.
    QElapsedTimer timer;
    timer.start();
    QDir().mkpath(QFileInfo(target).path());
    KaLayerSpatialiteDB store(target);
    KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES properties;
    properties.name = QStringLiteral("points");
    properties.layerType = 1;
    const char* names[] = {"name", "code", "count", "value", "note"};
    const KaFieldType types[] = {KaFieldString, KaFieldInteger, KaFieldInteger64, KaFieldReal, KaFieldString};
    for (int i = 0; i < 5; ++i)
        properties.fields.addFieldDefn(KaFieldDefn(QLatin1String(names[i]), types[i]));
    if (!store.InitKaLayerDbOnCreate(properties))
        return -1;
    const KaFeatureDefn defn = store.featureDefn();
    GDALDatasetH ds =
        GDALOpenEx(shapefile.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (!ds)
        return -1;
    OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
    OGR_L_ResetReading(layer);
    QList<KaFeature> batch;
    bool ok = true;
    OGRFeatureH in = nullptr;
    // ok is tested first: after a failed batch no further feature is fetched, which nothing would
    // then destroy.
    while (ok && (in = OGR_L_GetNextFeature(layer)) != nullptr) {
        KaFeature f(defn);
        // A borrowed pointer into the feature, valid only until OGR_F_Destroy below; the
        // coordinates are therefore copied into a new point first.
        OGRGeometryH g = OGR_F_GetGeometryRef(in);
        f.setGeometryDirectly(new KaPoint(OGR_G_GetX(g, 0), OGR_G_GetY(g, 0)));
        // The user fields start at index 3 of the store's definition but at 0 in the shapefile, so
        // source field n goes to n + 3.
        f.setField(3, QString::fromUtf8(OGR_F_GetFieldAsString(in, 0)));
        f.setField(4, OGR_F_GetFieldAsInteger(in, 1));
        f.setField(5, qint64(OGR_F_GetFieldAsInteger64(in, 2)));
        f.setField(6, OGR_F_GetFieldAsDouble(in, 3));
        f.setField(7, QString::fromUtf8(OGR_F_GetFieldAsString(in, 4)));
        OGR_F_Destroy(in);
        batch.append(f);
        if (batch.size() == kChunk) {
            ok = store.addFeatures(batch);
            batch.clear();
        }
    }
    // Writes the rest that did not fill a batch: 250000 rows leave 50000 for here, while the
    // default 200000 are two full batches and leave none.
    if (ok && !batch.isEmpty())
        ok = store.addFeatures(batch);
    GDALClose(ds);
    return ok ? timer.nsecsElapsed() / 1e9 : -1;
}

// Runs the command-line tool, which must be on the search path, and waits for it, so the seconds
// include starting the process. A tool that cannot start, crashes or exits with an error gives -1.
double ogr2ogrInsert(const QString& shapefile, const QString& target)
{
    QElapsedTimer timer;
    timer.start();
    const int rc = QProcess::execute(QStringLiteral("ogr2ogr"),
                                     {QStringLiteral("-f"), QStringLiteral("SQLite"), QStringLiteral("-dsco"),
                                      QStringLiteral("SPATIALITE=YES"), target, shapefile});
    return rc == 0 ? timer.nsecsElapsed() / 1e9 : -1;
}

// Opening the store comes before the timer, as plainRead opens its connection before its own.
// count is set to the number of features visited.
double storeRead(const QString& path, qint64& count)
{
    KaLayerSpatialiteDB store(path);
    QElapsedTimer timer;
    timer.start();
    count = 0;
    double sum = 0;
    store.forEachFeature([&](const KaFeature& f) {
        ++count;
        // Index 6 is the value field, the fourth user field after the three leading ones.
        sum += f.attribute(6).toDouble();
        return true;
    });
    // Using sum in the result keeps the attribute read from being dropped as unused work. The
    // values are i * 0.5, so the sum is not negative.
    return sum >= 0 ? timer.nsecsElapsed() / 1e9 : -1;
}

double plainRead(const QString& path, qint64& count)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    void* cache = spatialite_alloc_connection();
    spatialite_init_ex(db, cache, 0);
    QElapsedTimer timer;
    timer.start();
    // Holds one read transaction over the whole pass.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    // AsBinary turns the stored geometry into WKB for each row, so this side also pays for a
    // conversion instead of handing out the raw blob.
    sqlite3_prepare_v2(
        db,
        "SELECT f.fid, f.status, f.style_id, f.label_id, AsBinary(f.geom), a.field_1, a.field_2, a.field_3, "
        "a.field_4, a.field_5 FROM feature f LEFT JOIN attribute a ON a.fid = f.fid "
        "WHERE f.deleted = 0 AND f.type != 100 ORDER BY f.fid",
        -1, &stmt, nullptr);
    count = 0;
    double sum = 0;
    size_t bytes = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        ++count;
        // Asking for the lengths of the geometry and the name makes SQLite produce both; the
        // note's length is added below.
        bytes += size_t(sqlite3_column_bytes(stmt, 4)) + size_t(sqlite3_column_bytes(stmt, 5));
        sum += double(sqlite3_column_int64(stmt, 6) + sqlite3_column_int64(stmt, 7)) + sqlite3_column_double(stmt, 8);
        bytes += size_t(sqlite3_column_bytes(stmt, 9));
    }
    sqlite3_finalize(stmt);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double seconds = timer.nsecsElapsed() / 1e9;
    sqlite3_close(db);
    spatialite_cleanup_ex(cache);
    // Both totals go into the result, so the column reads have a visible effect. A pass that
    // returns no bytes counts as failed and gives -1.
    return bytes > 0 && sum >= 0 ? seconds : -1;
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const int rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 200000;
    QTemporaryDir temp;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temp.path();
    QDir().mkpath(folder);
    // The drivers must be registered before writeShapefile asks for one by name.
    GDALAllRegister();
    const QString shapefile = QDir(folder).filePath(QStringLiteral("points.shp"));
    if (!writeShapefile(shapefile, rows))
        return 1;

    std::vector<double> ours, peer;
    // The layer of the latest round. Each earlier one is deleted once the next round has
    // succeeded, so one is left for the read part.
    QString lastLayer;
    for (int round = 0; round < 5; ++round) {
        const QString layerPath = QDir(folder).filePath(QStringLiteral("layer%1/ka_layer.db").arg(round));
        const QString peerPath = QDir(folder).filePath(QStringLiteral("peer%1.sqlite").arg(round));
        // Alternate who goes first, so neither always meets a warm cache.
        if (round % 2 == 0) {
            ours.push_back(storeInsert(shapefile, layerPath));
            peer.push_back(ogr2ogrInsert(shapefile, peerPath));
        } else {
            peer.push_back(ogr2ogrInsert(shapefile, peerPath));
            ours.push_back(storeInsert(shapefile, layerPath));
        }
        // Stops before a -1 can enter the medians as if it were a time.
        if (ours.back() < 0 || peer.back() < 0) {
            out << "insert failed in round " << round << Qt::endl;
            return 1;
        }
        // Each round has its own peer file, and nothing reads it later, so it goes at once to save
        // disk space.
        QFile::remove(peerPath);
        if (!lastLayer.isEmpty())
            QDir(QFileInfo(lastLayer).path()).removeRecursively();
        lastLayer = layerPath;
    }
    const double oursInsert = median(ours), peerInsert = median(peer);
    // The ratio is peer time over store time: 3 s against 1.5 s prints 2.00, so above 1 the store
    // is faster.
    out << QStringLiteral("insert %1 rows: store %2 rows/s (%3 s), ogr2ogr %4 rows/s (%5 s), ratio %6")
               .arg(rows)
               .arg(rows / oursInsert, 0, 'f', 0)
               .arg(oursInsert, 0, 'f', 3)
               .arg(rows / peerInsert, 0, 'f', 0)
               .arg(peerInsert, 0, 'f', 3)
               .arg(peerInsert / oursInsert, 0, 'f', 2)
        << Qt::endl;

    std::vector<double> oursRead, peerRead;
    qint64 oursCount = 0, peerCount = 0;
    // Both readers go over the same layer file, the one the last insert round left.
    for (int round = 0; round < 5; ++round) {
        oursRead.push_back(storeRead(lastLayer, oursCount));
        peerRead.push_back(plainRead(lastLayer, peerCount));
    }
    // The times compare only if both sides read every row written; the counts are those of the
    // last round.
    if (oursCount != rows || peerCount != rows) {
        out << "read counts differ: " << oursCount << " " << peerCount << Qt::endl;
        return 1;
    }
    const double oursR = median(oursRead), peerR = median(peerRead);
    out << QStringLiteral("read %1 rows: store %2 rows/s (%3 s), plain SELECT %4 rows/s (%5 s), ratio %6")
               .arg(rows)
               .arg(rows / oursR, 0, 'f', 0)
               .arg(oursR, 0, 'f', 3)
               .arg(rows / peerR, 0, 'f', 0)
               .arg(peerR, 0, 'f', 3)
               .arg(peerR / oursR, 0, 'f', 2)
        << Qt::endl;
    out << QStringLiteral("peak memory %1 MB").arg(peakRssMb()) << Qt::endl;
    return 0;
}
