// Inserts point features with five attribute fields into a new point layer
// through the store's batch insert, and the same rows through plain prepared
// SQLite inserts in one transaction; then times a rectangle query that returns
// 1 % of the features with and without the spatial index. Prints the rates,
// their ratio and the peak memory of the process.
//
//   bench_layerstore_insert [rows] [folder]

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

#include <sys/resource.h>

#include <cstring>
#include <memory>

namespace
{
// Features handed to one addFeatures call. The default 200000 rows make 20 calls, and a whole
// batch is in memory at a time, so a larger value also raises the peak memory printed.
const int kChunk = 10000;
const int kColumns = 1000; // points on a grid of kColumns x (rows / kColumns)

// The order matters: the plain insert writes name, code, count, value and note to field_1 up to
// field_5, so a field added or moved here needs the same change in that statement and its binds.
KaFeatureDefn userFields()
{
    KaFeatureDefn defn;
    defn.addFieldDefn(KaFieldDefn(QStringLiteral("name"), KaFieldString));
    defn.addFieldDefn(KaFieldDefn(QStringLiteral("code"), KaFieldInteger));
    defn.addFieldDefn(KaFieldDefn(QStringLiteral("count"), KaFieldInteger64));
    defn.addFieldDefn(KaFieldDefn(QStringLiteral("value"), KaFieldReal));
    defn.addFieldDefn(KaFieldDefn(QStringLiteral("note"), KaFieldString));
    return defn;
}

// Column of point i times the grid step: i = 12345 is column 345, so x = 3.45.
double xOf(int i)
{
    return (i % kColumns) * 0.01;
}
// The integer division comes first, so all points of one grid row share a y: i = 12345 is row 12,
// y = 0.12.
double yOf(int i)
{
    return (i / kColumns) * 0.01;
}

// The caller owns the returned store; on failure it is deleted here and null comes back. Both
// database files are made this way, which gives them the same tables.
KaLayerSpatialiteDB* createLayer(const QString& path)
{
    auto* store = new KaLayerSpatialiteDB(path);
    KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES properties;
    properties.name = QStringLiteral("bench");
    properties.layerType = 1;
    properties.fields = userFields();
    if (!store->InitKaLayerDbOnCreate(properties)) {
        delete store;
        return nullptr;
    }
    return store;
}

// A high-water mark that never falls, in kilobytes on Linux, so a reading tells about the work
// done before it and nothing later.
long peakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A WKB point is 21 bytes: byte order (1), geometry type (4), x (8) and y (8), hence the offsets
// 0, 1, 5 and 13.
QByteArray pointWkb(double x, double y)
{
    QByteArray wkb(21, '\0');
    // 1 announces little-endian. The memcpy calls below copy the numbers in the machine's own
    // order, so this holds on little-endian machines only.
    wkb[0] = 1;
    const quint32 type = 1;
    memcpy(wkb.data() + 1, &type, 4);
    memcpy(wkb.data() + 5, &x, 8);
    memcpy(wkb.data() + 13, &y, 8);
    return wkb;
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
    const QString storePath = QDir(folder).filePath(QStringLiteral("store.db"));
    const QString plainPath = QDir(folder).filePath(QStringLiteral("plain.db"));
    // With a folder argument, files of an earlier run may still be there; the layers must start
    // empty.
    QFile::remove(storePath);
    QFile::remove(plainPath);

    // Store: batches of kChunk features, built outside the timed part.
    std::unique_ptr<KaLayerSpatialiteDB> store(createLayer(storePath));
    if (!store)
        return 1;
    const KaFeatureDefn defn = store->featureDefn();
    qint64 storeNs = 0;
    for (int start = 0; start < rows; start += kChunk) {
        QList<KaFeature> batch;
        for (int i = start; i < qMin(rows, start + kChunk); ++i) {
            KaFeature f(defn);
            f.setGeometryDirectly(new KaPoint(xOf(i), yOf(i)));
            // The plain loop binds the same five values; change both together, or the rates no
            // longer compare equal rows.
            f.setField(QStringLiteral("name"), QStringLiteral("feature %1").arg(i));
            f.setField(QStringLiteral("code"), i % 1000);
            f.setField(QStringLiteral("count"), qint64(i) * 1000);
            f.setField(QStringLiteral("value"), i * 0.5);
            f.setField(QStringLiteral("note"), QStringLiteral("note"));
            batch.append(f);
        }
        QElapsedTimer timer;
        timer.start();
        if (!store->addFeatures(batch)) {
            out << "store insert failed" << Qt::endl;
            return 1;
        }
        // Sums the addFeatures calls alone, leaving out the building of the batches.
        storeNs += timer.nsecsElapsed();
    }
    // Read before the plain insert starts, as the peak could later include that part's memory too.
    const long rssAfterStore = peakRssKb();

    // Plain SQLite: the same schema, prepared statements, one transaction.
    {
        // Creates the tables only; the block ends the store object before the raw connection opens
        // the file.
        std::unique_ptr<KaLayerSpatialiteDB> empty(createLayer(plainPath));
    }
    sqlite3* db = nullptr;
    sqlite3_open_v2(plainPath.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // SpatiaLite's state for this one connection. It is needed before GeomFromWKB and Intersects
    // can be used, and is released after the connection is closed.
    void* cache = spatialite_alloc_connection();
    spatialite_init_ex(db, cache, 0);
    // Must come before BEGIN: SQLite does not switch to WAL inside a transaction.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
    QElapsedTimer plainTimer;
    plainTimer.start();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* feature = nullptr;
    sqlite3_stmt* attribute = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO feature (status,attachments,type,style_id,label_id,geom) "
                       "VALUES(?,'',1,NULL,NULL,GeomFromWKB(?, 4326))",
                       -1, &feature, nullptr);
    sqlite3_prepare_v2(
        db, "INSERT INTO attribute (fid, field_1, field_2, field_3, field_4, field_5) VALUES (?, ?, ?, ?, ?, ?)", -1,
        &attribute, nullptr);
    for (int i = 0; i < rows; ++i) {
        const QByteArray wkb = pointWkb(xOf(i), yOf(i));
        sqlite3_bind_int64(feature, 1, 0x40000003);
        sqlite3_bind_blob(feature, 2, wkb.constData(), wkb.size(), SQLITE_TRANSIENT);
        if (sqlite3_step(feature) != SQLITE_DONE)
            return 1;
        // A stepped statement must be reset before it takes new values for the next row.
        sqlite3_reset(feature);
        const QByteArray name = QStringLiteral("feature %1").arg(i).toUtf8();
        // The id of the feature row just inserted links the two tables. It has to be read before
        // the attribute insert, which sets a new last rowid.
        sqlite3_bind_int64(attribute, 1, sqlite3_last_insert_rowid(db));
        sqlite3_bind_text(attribute, 2, name.constData(), name.size(), SQLITE_TRANSIENT);
        sqlite3_bind_int(attribute, 3, i % 1000);
        sqlite3_bind_int64(attribute, 4, qint64(i) * 1000);
        sqlite3_bind_double(attribute, 5, i * 0.5);
        // The literal lives as long as the program, so SQLite need not copy it, unlike the
        // temporaries above.
        sqlite3_bind_text(attribute, 6, "note", 4, SQLITE_STATIC);
        if (sqlite3_step(attribute) != SQLITE_DONE)
            return 1;
        sqlite3_reset(attribute);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // Taken after COMMIT, so writing out the transaction counts.
    const qint64 plainNs = plainTimer.nsecsElapsed();
    sqlite3_finalize(feature);
    sqlite3_finalize(attribute);

    // Rectangle returning 1 % of the features: a tenth of the grid in x and y.
    const double width = kColumns * 0.01;
    const double height = (rows / kColumns) * 0.01;
    // With 200000 rows the grid is 10 by 2, and this spans x 3 to 3.999 and y 0.6 to 0.799: 100
    // columns by 20 rows, 2000 points. Taking off 0.001 keeps out the points on the far edges, x =
    // 4 and y = 0.8.
    const KaRectangle rect(width * 0.3, height * 0.3, width * 0.3 + width * 0.1 - 0.001,
                           height * 0.3 + height * 0.1 - 0.001);
    const int repeats = 20;
    int indexedHits = 0;
    QElapsedTimer timer;
    timer.start();
    for (int r = 0; r < repeats; ++r)
        indexedHits = store->featureIds(rect).size();
    const double indexedMs = timer.nsecsElapsed() / 1e6 / repeats;

    sqlite3_stmt* scan = nullptr;
    // Runs on the plain file, which holds the same points. The statement names no index table, so
    // Intersects is tested row by row.
    sqlite3_prepare_v2(
        db,
        "SELECT fid FROM feature WHERE deleted = false AND type!=100 AND Intersects(geom, GeomFromText(?, 4326)) = 1;",
        -1, &scan, nullptr);
    const QByteArray polygon = rect.asWKTPolygon().toUtf8();
    int scanHits = 0;
    timer.restart();
    for (int r = 0; r < repeats; ++r) {
        // Starts again for each repeat, so the count is that of one pass and can be compared with
        // indexedHits.
        scanHits = 0;
        sqlite3_bind_text(scan, 1, polygon.constData(), polygon.size(), SQLITE_TRANSIENT);
        while (sqlite3_step(scan) == SQLITE_ROW)
            ++scanHits;
        sqlite3_reset(scan);
    }
    const double scanMs = timer.nsecsElapsed() / 1e6 / repeats;
    // sqlite3_close refuses to close a connection that still has open statements.
    sqlite3_finalize(scan);
    sqlite3_close(db);
    spatialite_cleanup_ex(cache);

    const double storeRate = rows / (storeNs / 1e9);
    const double plainRate = rows / (plainNs / 1e9);
    out << "rows: " << rows << Qt::endl;
    out << "store batch insert: " << storeNs / 1e6 << " ms, " << qRound(storeRate) << " rows/s" << Qt::endl;
    out << "plain prepared insert: " << plainNs / 1e6 << " ms, " << qRound(plainRate) << " rows/s" << Qt::endl;
    // Same as plain time over store time: 50 % means the store took twice as long.
    out << "store / plain rate: " << QString::number(100.0 * storeRate / plainRate, 'f', 1) << " %" << Qt::endl;
    out << "peak memory after the store insert: " << rssAfterStore / 1024 << " MB" << Qt::endl;
    out << "rectangle query (" << indexedHits << " features) with the spatial index: " << indexedMs << " ms"
        << Qt::endl;
    out << "rectangle query (" << scanHits << " features) without the spatial index: " << scanMs << " ms" << Qt::endl;
    out << "peak memory: " << peakRssKb() / 1024 << " MB" << Qt::endl;
    // Both queries cover the same points, so different counts mean a wrong result and exit code 2;
    // failed inserts exit with 1.
    return indexedHits == scanHits ? 0 : 2;
}
