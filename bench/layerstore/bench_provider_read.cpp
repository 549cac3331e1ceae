// Reads a native point layer through KaVectorLayer::features() and the same
// rows through a plain prepared SELECT joining the feature and attribute
// tables (geometry by ST_AsBinary); both sides build a feature per row. Then
// a rectangle returning 1 % of the points, through the layer and through the
// plain query narrowed by the spatial index. Runs are interleaved; prints the
// median of five, the ratios and the peak memory.
//
//   bench_provider_read [rows] [folder]

#include "KaFeature.h"
#include "KaFeatureIterator.h"
#include "KaFeatureRequest.h"
#include "KaFieldDefn.h"
#include "KaGeometry.h"
#include "KaGeometryFactory.h"
#include "KaLayerDataMetadata.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"
#include "KaPoint.h"
#include "KaProviderRegister.h"
#include "KaVectorLayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

#include <sqlite3.h>
#include <spatialite.h>

#include <sys/resource.h>

#include <algorithm>
#include <memory>

namespace
{
// Points are laid row by row on a grid this many columns wide, 0.01 apart: point 2345 falls in
// column 345 and row 2, at x 3.45, y 0.02. The test rectangle in main is derived from the same
// spacing, so the two must change together.
const int kColumns = 1000;

// plainQuery fills these fields by position: 0 is name, 1 is code, 2 is value. The order must also
// match field_1, field_2 and field_3 in the SQL texts of main.
KaFeatureDefn userFields()
{
    KaFeatureDefn defn;
    defn.addFieldDefn(KaFieldDefn(QStringLiteral("name"), KaFieldString));
    defn.addFieldDefn(KaFieldDefn(QStringLiteral("code"), KaFieldInteger));
    defn.addFieldDefn(KaFieldDefn(QStringLiteral("value"), KaFieldReal));
    return defn;
}

long peakKb()
{
    // On Linux ru_maxrss is in kilobytes and is the highest level the process has reached, so it
    // covers writing the layer as well as both readers.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

bool createLayer(const QString& path, int rows)
{
    KaLayerSpatialiteDB store(path);
    KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES properties;
    properties.name = QStringLiteral("bench");
    properties.layerType = 1;
    properties.fields = userFields();
    if (!store.InitKaLayerDbOnCreate(properties))
        return false;
    const KaFeatureDefn defn = store.featureDefn();
    // Batches of 10,000 bound the features held in memory: 25,000 rows go in as 10,000, 10,000 and
    // 5,000. With zero rows the loop is skipped and the empty layer counts as success.
    for (int start = 0; start < rows; start += 10000) {
        QList<KaFeature> batch;
        for (int i = start; i < std::min(rows, start + 10000); ++i) {
            KaFeature f(defn);
            KaPoint point((i % kColumns) * 0.01, (i / kColumns) * 0.01);
            f.setGeometry(&point);
            f.setField(QStringLiteral("name"), QStringLiteral("point %1").arg(i));
            f.setField(QStringLiteral("code"), i % 97);
            f.setField(QStringLiteral("value"), i * 0.5);
            batch.append(f);
        }
        if (!store.addFeatures(batch))
            return false;
    }
    return true;
}

qint64 throughLayer(KaVectorLayer& layer, const KaFeatureRequest& request)
{
    // Features without a geometry are read but not counted, and main divides this count by the
    // time, so they would lower the printed rate.
    qint64 n = 0;
    KaFeatureIterator it = layer.features(request);
    KaFeature f;
    while (it.next(f))
        n += f.hasGeometry() ? 1 : 0;
    return n;
}

// The same rows through the C API; each row becomes a feature as well.
qint64 plainQuery(sqlite3* db, const KaFeatureDefn& defn, const char* sql, const double* box)
{
    // The SQL must return the fid, the geometry as WKB, then the three user fields. A null box
    // means there are no parameters to bind; otherwise it holds four numbers. A statement that
    // fails to prepare gives -1 instead of a count.
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        return -1;
    if (box) {
        // SQLite numbers parameters from 1, so box[0] goes to ?1. A number used twice, as in
        // exactSql, needs one binding.
        for (int i = 0; i < 4; ++i)
            sqlite3_bind_double(stmt, i + 1, box[i]);
    }
    qint64 n = 0;
    KaFeature f(defn);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        f.setFeatureDefn(defn, true);
        f.setFID(sqlite3_column_int64(stmt, 0));
        // The blob belongs to SQLite and is gone after the next step, so it has to become a
        // geometry within this pass of the loop.
        KaGeometry* geometry = KaGeometryFactory::fromWKB(
            static_cast<const unsigned char*>(sqlite3_column_blob(stmt, 1)), sqlite3_column_bytes(stmt, 1));
        f.setGeometryDirectly(geometry);
        f.setField(0, QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2))));
        f.setField(1, sqlite3_column_int(stmt, 3));
        f.setField(2, sqlite3_column_double(stmt, 4));
        n += f.hasGeometry() ? 1 : 0;
    }
    sqlite3_finalize(stmt);
    return n;
}

double median(QList<double> v)
{
    // The list is a copy, so sorting leaves the caller's runs alone. Five values give index 2, the
    // middle one; an even count gives the upper of the two middle values. The list must not be
    // empty.
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 1000000;
    QTemporaryDir tmp(argc > 2 ? QString::fromLocal8Bit(argv[2]) + QStringLiteral("/bench-XXXXXX") : QString());
    QTextStream out(stdout);
    QDir(tmp.path()).mkpath(QStringLiteral("layer"));
    const QString path = tmp.path() + QStringLiteral("/layer/ka_layer.db");
    QElapsedTimer timer;
    timer.start();
    if (!createLayer(path, rows)) {
        out << "could not create the layer\n";
        return 1;
    }
    out << "layer of " << rows << " points written in " << timer.elapsed() / 1000.0 << " s\n";
    out.flush();

    KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
    KaVectorLayer layer(path, QStringLiteral("bench"), QStringLiteral("KA_LAYER"));
    if (!layer.isValid())
        return 1;
    const KaFeatureDefn defn = userFields();

    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    void* cache = spatialite_alloc_connection();
    spatialite_init_ex(db, cache, 0);
    const char* allSql = "SELECT f.fid, ST_AsBinary(f.geom), a.field_1, a.field_2, a.field_3 FROM feature f "
                         "JOIN attribute a ON a.fid = f.fid WHERE f.deleted = 0 AND f.type != 100 ORDER BY f.fid";
    // The bounding boxes of the index alone, and SpatiaLite's usual exact
    // form (the index through its virtual table, then ST_Intersects).
    const char* boxSql =
        "SELECT f.fid, ST_AsBinary(f.geom), a.field_1, a.field_2, a.field_3 FROM feature f "
        "JOIN attribute a ON a.fid = f.fid WHERE f.deleted = 0 AND f.type != 100 AND f.fid IN "
        "(SELECT pkid FROM idx_feature_geom WHERE xmin <= ?2 AND xmax >= ?1 AND ymin <= ?4 AND ymax >= ?3)";
    // BuildMbr takes two corners, x and y in turn, hence the order ?1, ?3, ?2, ?4 for values bound
    // as xmin, xmax, ymin, ymax.
    const char* exactSql =
        "SELECT f.fid, ST_AsBinary(f.geom), a.field_1, a.field_2, a.field_3 FROM feature f "
        "JOIN attribute a ON a.fid = f.fid WHERE f.deleted = 0 AND f.type != 100 AND "
        "ST_Intersects(f.geom, BuildMbr(?1, ?3, ?2, ?4)) = 1 AND f.ROWID IN (SELECT ROWID FROM SpatialIndex "
        "WHERE f_table_name = 'feature' AND search_frame = BuildMbr(?1, ?3, ?2, ?4))";
    // 1 % of the grid: a tenth of the columns and a tenth of the rows.
    const double width = kColumns * 0.01;
    const double height = (rows / kColumns) * 0.01;
    // With a million points height is 10, so both sides run from 4.5 to 5.499: columns 450 to 549
    // and rows 450 to 549, about 10,000 points. Taking off 0.001 keeps out the line at 5.5. The
    // order is xmin, xmax, ymin, ymax, as the placeholders ?1 to ?4 expect.
    const double box[4] = {width * 0.45, width * 0.55 - 0.001, height * 0.45, height * 0.55 - 0.001};
    KaFeatureRequest boxRequest;
    boxRequest.setFilterRect(KaRectangle(box[0], box[2], box[1], box[3]));

    QList<double> layerAll, plainAll, layerBox, plainBox, listBox, exactBox;
    qint64 nExactBox = 0;
    auto* provider = qobject_cast<KaLayerDataProvider*>(layer.dataProvider());
    qint64 nLayer = 0, nPlain = 0, nLayerBox = 0, nPlainBox = 0;
    for (int run = 0; run < 5; ++run) {
        timer.restart();
        nLayer = throughLayer(layer, KaFeatureRequest());
        // Full reads are kept as features per second and the rectangle runs below as milliseconds,
        // so the printed ratios turn over: layer over plain here, plain over layer there.
        layerAll.append(nLayer / (timer.nsecsElapsed() / 1e9));
        timer.restart();
        nPlain = plainQuery(db, defn, allSql, nullptr);
        plainAll.append(nPlain / (timer.nsecsElapsed() / 1e9));
        timer.restart();
        nLayerBox = throughLayer(layer, boxRequest);
        layerBox.append(timer.nsecsElapsed() / 1e6);
        timer.restart();
        // Times the id lookup by itself on the layer's own store; the ids are dropped.
        provider->GetSpatialiteDb()->featureIds(boxRequest.filterRect());
        listBox.append(timer.nsecsElapsed() / 1e6);
        timer.restart();
        nPlainBox = plainQuery(db, defn, boxSql, box);
        plainBox.append(timer.nsecsElapsed() / 1e6);
        timer.restart();
        nExactBox = plainQuery(db, defn, exactSql, box);
        exactBox.append(timer.nsecsElapsed() / 1e6);
    }
    // The connection closes first because the SpatiaLite functions registered on it use the cache.
    sqlite3_close_v2(db);
    spatialite_cleanup_ex(cache);

    out << "all features: layer " << nLayer << " at " << qint64(median(layerAll)) << " features/s, plain join "
        << nPlain << " at " << qint64(median(plainAll)) << " features/s -> "
        << 100.0 * median(layerAll) / median(plainAll) << " %\n";
    // Times of 20 ms for the plain query and 25 ms for the layer print as 80 %.
    out << "rectangle (1 %): layer " << nLayerBox << " in " << median(layerBox) << " ms, plain indexed query "
        << nPlainBox << " in " << median(plainBox) << " ms -> " << 100.0 * median(plainBox) / median(layerBox)
        << " % of the plain rate (listing the ids " << median(listBox) << " ms)\n";
    out << "rectangle (1 %), exact: plain SpatialIndex + ST_Intersects " << nExactBox << " in " << median(exactBox)
        << " ms -> " << 100.0 * median(exactBox) / median(layerBox) << " % of that rate\n";
    out << "peak memory " << peakKb() / 1024 << " MB\n";
    return 0;
}
