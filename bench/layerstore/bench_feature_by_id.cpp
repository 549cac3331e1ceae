// Reading a native point layer feature by feature: the store lists its ids
// (allFeatureIds) and reads each with getFeature, against two plain readers
// on the C API that keep each row in a plain struct (numbers, the text, the
// stored geometry blob) and build nothing of ours:
//  - by id: the ids listed by one SELECT, then one prepared statement
//    joining the feature and attribute rows stepped per id, all the steps
//    in one read transaction (the goal's peer: within 2x of it), and also
//    each step its own read transaction;
//  - whole layer: one joined scan in id order.
// Each round starts with another reader; every round, the medians of
// five, the ratios and the machine's load are printed.
//
//   bench_feature_by_id [rows] [folder]

#include "KaBenchStats.h"
#include "KaFeature.h"
#include "KaFieldDefn.h"
#include "KaGeometry.h"
#include "KaLayerSpatialiteDB.h"
#include "KaPoint.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
KaFeatureDefn userFields()
{
    KaFeatureDefn defn;
    defn.addFieldDefn(KaFieldDefn(QStringLiteral("name"), KaFieldString));
    defn.addFieldDefn(KaFieldDefn(QStringLiteral("code"), KaFieldInteger));
    defn.addFieldDefn(KaFieldDefn(QStringLiteral("value"), KaFieldReal));
    return defn;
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
    for (int start = 0; start < rows; start += 10000) {
        QList<KaFeature> batch;
        for (int i = start; i < std::min(rows, start + 10000); ++i) {
            KaFeature f(defn);
            KaPoint point((i % 1000) * 0.01, (i / 1000) * 0.01);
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

struct Round
{
    double ms = -1;
    qint64 read = 0;
};

Round ours(KaLayerSpatialiteDB& store)
{
    Round r;
    QElapsedTimer timer;
    timer.start();
    const QList<qint64> ids = store.allFeatureIds();
    KaFeature feature;
    for (qint64 id : ids) {
        if (store.getFeature(feature, id) && feature.hasGeometry())
            ++r.read;
    }
    r.ms = timer.nsecsElapsed() / 1e6;
    return r;
}

// One feature as a plain reader keeps it: the columns the store reads, the
// geometry as the stored blob.
struct PlainRow
{
    std::int64_t fid = 0;
    std::int64_t status = 0;
    int type = 0;
    std::int64_t styleId = -1; // -1: none
    std::int64_t labelId = -1; // -1: none
    std::vector<unsigned char> geometry;
    std::string name;
    std::int64_t code = 0;
    double value = 0;
};

const char* const kPlainColumns = "SELECT f.fid, f.status, f.type, f.style_id, f.label_id, f.geom, a.field_1, "
                                  "a.field_2, a.field_3 FROM feature f LEFT JOIN attribute a ON a.fid = f.fid ";

void readPlainRow(sqlite3_stmt* stmt, PlainRow& row)
{
    row.fid = sqlite3_column_int64(stmt, 0);
    row.status = sqlite3_column_int64(stmt, 1);
    row.type = sqlite3_column_int(stmt, 2);
    row.styleId = sqlite3_column_type(stmt, 3) == SQLITE_NULL ? -1 : sqlite3_column_int64(stmt, 3);
    row.labelId = sqlite3_column_type(stmt, 4) == SQLITE_NULL ? -1 : sqlite3_column_int64(stmt, 4);
    const auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, 5));
    row.geometry.assign(blob, blob + sqlite3_column_bytes(stmt, 5));
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 6));
    row.name.assign(name ? name : "", size_t(sqlite3_column_bytes(stmt, 6)));
    row.code = sqlite3_column_int64(stmt, 7);
    row.value = sqlite3_column_double(stmt, 8);
}

// The ids listed by one SELECT, then one prepared statement stepped per id,
// each step its own read transaction; with held, all of them in one read
// transaction, as the store's reads in a run share one for a few
// milliseconds at a time.
Round plainById(sqlite3* db, bool held = false)
{
    Round r;
    QElapsedTimer timer;
    timer.start();
    std::vector<std::int64_t> ids;
    sqlite3_stmt* list = nullptr;
    sqlite3_prepare_v2(db, "SELECT fid FROM feature WHERE deleted = 0 AND type != 100 ORDER BY fid", -1, &list,
                       nullptr);
    while (sqlite3_step(list) == SQLITE_ROW)
        ids.push_back(sqlite3_column_int64(list, 0));
    sqlite3_finalize(list);
    sqlite3_stmt* one = nullptr;
    sqlite3_prepare_v2(db, (std::string(kPlainColumns) + "WHERE f.fid = ?").c_str(), -1, &one, nullptr);
    PlainRow row;
    if (held)
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (std::int64_t id : ids) {
        sqlite3_bind_int64(one, 1, id);
        if (sqlite3_step(one) == SQLITE_ROW) {
            readPlainRow(one, row);
            r.read += row.geometry.empty() ? 0 : 1;
        }
        sqlite3_reset(one);
    }
    if (held)
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(one);
    r.ms = timer.nsecsElapsed() / 1e6;
    return r;
}

// One joined scan of the whole layer in id order.
Round plainScan(sqlite3* db)
{
    Round r;
    QElapsedTimer timer;
    timer.start();
    sqlite3_stmt* all = nullptr;
    sqlite3_prepare_v2(db,
                       (std::string(kPlainColumns) + "WHERE f.deleted = 0 AND f.type != 100 ORDER BY f.fid").c_str(),
                       -1, &all, nullptr);
    PlainRow row;
    while (sqlite3_step(all) == SQLITE_ROW) {
        readPlainRow(all, row);
        r.read += row.geometry.empty() ? 0 : 1;
    }
    sqlite3_finalize(all);
    r.ms = timer.nsecsElapsed() / 1e6;
    return r;
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 200000;
    QTemporaryDir tmp(argc > 2 ? QString::fromLocal8Bit(argv[2]) + QStringLiteral("/bench-XXXXXX") : QString());
    QTextStream out(stdout);
    QDir(tmp.path()).mkpath(QStringLiteral("layer"));
    const QString path = tmp.path() + QStringLiteral("/layer/ka_layer.db");
    if (!createLayer(path, rows)) {
        out << "could not create the layer\n";
        return 1;
    }
    KaLayerSpatialiteDB store(path);
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);

    // One of each to warm the pages and statements.
    ours(store);
    plainById(db);
    plainById(db, true);
    plainScan(db);
    QVector<double> oursMs, byIdMs, heldMs, scanMs;
    Round a, b, h, c;
    for (int round = 0; round < 5; ++round) {
        // Each round starts with another of the four.
        for (int k = 0; k < 4; ++k) {
            switch ((round + k) % 4) {
            case 0:
                a = ours(store);
                break;
            case 1:
                b = plainById(db);
                break;
            case 2:
                h = plainById(db, true);
                break;
            default:
                c = plainScan(db);
                break;
            }
        }
        oursMs << a.ms;
        byIdMs << b.ms;
        heldMs << h.ms;
        scanMs << c.ms;
        out << QStringLiteral("round %1: ours %2 ms, plain by id %3 ms (%4x), in one transaction %5 ms (%6x), "
                              "plain scan %7 ms (%8x), load %9\n")
                   .arg(round + 1)
                   .arg(a.ms, 0, 'f', 1)
                   .arg(b.ms, 0, 'f', 1)
                   .arg(a.ms / b.ms, 0, 'f', 2)
                   .arg(h.ms, 0, 'f', 1)
                   .arg(a.ms / h.ms, 0, 'f', 2)
                   .arg(c.ms, 0, 'f', 1)
                   .arg(a.ms / c.ms, 0, 'f', 2)
                   .arg(kaBenchLoad());
        out.flush();
    }
    sqlite3_close_v2(db);
    const double o = kaBenchMedian(oursMs), p = kaBenchMedian(byIdMs), held = kaBenchMedian(heldMs),
                 scan = kaBenchMedian(scanMs);
    out << QStringLiteral("%1 features one by one: ours %2 (%3 ms), plain id-by-id reader, a read transaction "
                          "each, %4 (%5 ms), ratio %6; the same in one read transaction %7 ms, ratio %8 "
                          "(goal <= 2); load %9\n")
               .arg(rows)
               .arg(a.read)
               .arg(o, 0, 'f', 1)
               .arg(b.read)
               .arg(p, 0, 'f', 1)
               .arg(o / p, 0, 'f', 2)
               .arg(held, 0, 'f', 1)
               .arg(o / held, 0, 'f', 2)
               .arg(kaBenchLoad());
    out << QStringLiteral("%1 features, whole layer: ours one by one %2 ms, plain joined scan %3 (%4 ms), ratio %5; "
                          "load %6\n")
               .arg(rows)
               .arg(o, 0, 'f', 1)
               .arg(c.read)
               .arg(scan, 0, 'f', 1)
               .arg(o / scan, 0, 'f', 2)
               .arg(kaBenchLoad());
    return 0;
}
