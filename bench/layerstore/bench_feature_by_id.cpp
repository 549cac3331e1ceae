// Reading a native point layer feature by feature: the store lists its ids
// (allFeatureIds) and reads each with getFeature, against a plain reader going
// id by id through the C API: the ids listed by one SELECT, then one prepared
// statement joining the feature and attribute rows stepped per id, each row
// made into a feature. Rounds alternate which goes first; every round, the
// median of five of each, the ratio and the machine's load are printed.
//
//   bench_feature_by_id [rows] [folder]

#include "KaBenchStats.h"
#include "KaFeature.h"
#include "KaFieldDefn.h"
#include "KaGeometry.h"
#include "KaGeometryFactory.h"
#include "KaLayerSpatialiteDB.h"
#include "KaPoint.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

#include <sqlite3.h>
#include <spatialite.h>

#include <algorithm>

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

Round plain(sqlite3* db, const KaFeatureDefn& defn)
{
    Round r;
    QElapsedTimer timer;
    timer.start();
    QVector<qint64> ids;
    sqlite3_stmt* list = nullptr;
    sqlite3_prepare_v2(db, "SELECT fid FROM feature WHERE deleted = 0 AND type != 100 ORDER BY fid", -1, &list,
                       nullptr);
    while (sqlite3_step(list) == SQLITE_ROW)
        ids.append(sqlite3_column_int64(list, 0));
    sqlite3_finalize(list);
    sqlite3_stmt* one = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT ST_AsBinary(f.geom), a.field_1, a.field_2, a.field_3 FROM feature f "
                       "LEFT JOIN attribute a ON a.fid = f.fid WHERE f.fid = ?",
                       -1, &one, nullptr);
    KaFeature f(defn);
    for (qint64 id : ids) {
        sqlite3_bind_int64(one, 1, id);
        if (sqlite3_step(one) == SQLITE_ROW) {
            f.setFeatureDefn(defn, true);
            f.setFID(id);
            f.setGeometryDirectly(KaGeometryFactory::fromWKB(
                static_cast<const unsigned char*>(sqlite3_column_blob(one, 0)), sqlite3_column_bytes(one, 0)));
            f.setField(0, QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(one, 1))));
            f.setField(1, sqlite3_column_int(one, 2));
            f.setField(2, sqlite3_column_double(one, 3));
            r.read += f.hasGeometry() ? 1 : 0;
        }
        sqlite3_reset(one);
    }
    sqlite3_finalize(one);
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
    void* cache = spatialite_alloc_connection();
    spatialite_init_ex(db, cache, 0);
    const KaFeatureDefn defn = userFields();

    // One of each to warm the pages and statements.
    ours(store);
    plain(db, defn);
    QVector<double> oursMs, plainMs;
    qint64 oursRead = 0, plainRead = 0;
    for (int round = 0; round < 5; ++round) {
        Round a, b;
        if (round % 2 == 0) {
            a = ours(store);
            b = plain(db, defn);
        } else {
            b = plain(db, defn);
            a = ours(store);
        }
        oursMs << a.ms;
        plainMs << b.ms;
        oursRead = a.read;
        plainRead = b.read;
        out << QStringLiteral("round %1: ours %2 ms, plain %3 ms (%4x), load %5\n")
                   .arg(round + 1)
                   .arg(a.ms, 0, 'f', 1)
                   .arg(b.ms, 0, 'f', 1)
                   .arg(a.ms / b.ms, 0, 'f', 2)
                   .arg(kaBenchLoad());
        out.flush();
    }
    sqlite3_close_v2(db);
    spatialite_cleanup_ex(cache);
    const double o = kaBenchMedian(oursMs), p = kaBenchMedian(plainMs);
    out << QStringLiteral("%1 features one by one: ours %2 (%3 ms), plain id-by-id reader %4 (%5 ms), ratio %6 "
                          "(goal <= 2); load %7\n")
               .arg(rows)
               .arg(oursRead)
               .arg(o, 0, 'f', 1)
               .arg(plainRead)
               .arg(p, 0, 'f', 1)
               .arg(o / p, 0, 'f', 2)
               .arg(kaBenchLoad());
    return 0;
}
