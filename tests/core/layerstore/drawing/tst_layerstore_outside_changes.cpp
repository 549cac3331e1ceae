// A map drawn, its file changed by another program, the map drawn again:
// the picture is the one a fresh process draws of the changed file, pixel
// for pixel, whatever the map kept between its draws (pooled GDAL handles,
// kept points, the drawing connection of a layer file). Changes that keep
// the file's size and times (cp -p, a .dbf written in place with its time
// put back), a GeoPackage with labels (read feature by feature), sqlite3
// edits, and a layer file renamed or copied over.

#include "KaDrawingFixtures.h"
#include "KaDrawnLayer.h"
#include "KaFreshDraw.h"
#include "KaOrdinaryUserChild.h"
#include "KaTestSupport.h"

#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaFeature.h"
#include "KaFileReplacements.h"
#include "KaLayerDataMetadata.h"
#include "KaLayerSpatialiteDB.h"
#include "KaLayerStoreConnection.h"
#include "KaMapCore.h"
#include "KaPoint.h"
#include "KaProviderRegister.h"
#include "KaSpatialiteHandler.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>
#include <QtMath>

#include <algorithm>
#include <limits>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include <cstdio>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Runs a tool; true when it ended well (KaTest::runTool tells a tool that
// printed nothing from one that failed by no means).
bool run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, args);
    return process.waitForFinished(KaTest::patienceMs()) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

// What sqlite3 prints for statement on file, trimmed; empty when it did not end.
QByteArray sqlite3Answer(const QString& file, const QString& statement)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {file, statement});
    return process.waitForFinished(KaTest::patienceMs()) ? process.readAllStandardOutput().trimmed() : QByteArray();
}

// A grid of points in metres of Web Mercator, inside the 400 x 300 view over
// (0, 0)-(400, 300); dx moves them all (another file of the same size).
QList<QPointF> gridPoints(double dx)
{
    QList<QPointF> out;
    for (int i = 0; i < 48; ++i)
        out << QPointF(20.5 + 45 * (i % 8) + dx, 30.25 + 45 * (i / 8));
    return out;
}

// name.shp or name.gpkg in folder, written by ogr2ogr, with a text field
// "label".
bool writeWithOgr2ogr(const QString& folder, const QString& name, bool gpkg, double dx)
{
    QStringList wkts;
    for (const QPointF& point : gridPoints(dx))
        wkts << QStringLiteral("POINT (%1 %2)").arg(point.x()).arg(point.y());
    const QString out = QDir(folder).filePath(name + (gpkg ? QStringLiteral(".gpkg") : QStringLiteral(".shp")));
    return KaTest::writeWithOgr2ogr(
        out, wkts,
        QStringList{QStringLiteral("-f"), gpkg ? QStringLiteral("GPKG") : QStringLiteral("ESRI Shapefile"),
                    QStringLiteral("-a_srs"), QStringLiteral("EPSG:3857"), QStringLiteral("-nlt"),
                    QStringLiteral("POINT")}
            + (gpkg ? QStringList{QStringLiteral("-nln"), QStringLiteral("points")} : QStringList())
            + QStringList{QStringLiteral("-oo"), QStringLiteral("GEOM_POSSIBLE_NAMES=WKT"), QStringLiteral("-oo"),
                          QStringLiteral("KEEP_GEOM_COLUMNS=NO")},
        QStringLiteral("label"), QStringLiteral("p"));
}

// Size, modification time and inode: what a copy keeping the times leaves
// as it was.
QList<qint64> visibleStamp(const QString& path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec, qint64(info.st_ino)};
}

// folder/ka_layer.db, a point layer file of the grid (in degrees, as layer
// files keep them), closed again.
bool writeLayerFile(const QString& folder, double dx)
{
    if (!QDir().mkpath(folder))
        return false;
    KaLayerSpatialiteDB store(QDir(folder).filePath(QStringLiteral("ka_layer.db")));
    KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES properties;
    properties.name = QStringLiteral("points");
    properties.layerType = KaMapCore::E_KA_LAYERS_POINT;
    properties.fields = KaCoreModule::defaultSystemFeatureDefn(KaMapCore::E_KA_LAYERS_POINT);
    if (!store.isValid() || !store.InitKaLayerDbOnCreate(properties))
        return false;
    QList<KaFeature> features;
    for (const QPointF& point : gridPoints(dx)) {
        KaFeature f(store.featureDefn());
        const QPointF d = KaTest::degreesOfMercator(point);
        f.setGeometryDirectly(new KaPoint(d.x(), d.y()));
        features << f;
    }
    return store.addFeatures(features);
}

// Every third feature deleted.
const QString kThirdDeleted = QStringLiteral("UPDATE feature SET deleted = 1 WHERE fid % 3 = 0;");

// The files a test starts from, in a folder of its own: a/ka_layer.db, the
// grid (path), and where asked another file to put over it (other): the
// file of another layer, b/ka_layer.db (the grid moved by 7 m), or an older
// copy of a, older.db.
class LayerFiles
{
public:
    enum Other
    {
        NoOther,
        AnotherLayer,
        OlderCopy
    };
    // Thinned: a third of the other file deleted and its log copied in, so
    // that the counts tell the files apart. Longer too: longer by unused
    // bytes, so that its copy over path shows by its size however soon it
    // follows the program's last write.
    enum Change
    {
        AsMade,
        Thinned,
        ThinnedAndLonger
    };
    explicit LayerFiles(Other kind = NoOther, Change change = AsMade)
        : path(at(QStringLiteral("a/ka_layer.db")))
    {
        if (!dir.isValid() || !writeLayerFile(at(QStringLiteral("a")), 0))
            return;
        if (kind == AnotherLayer) {
            other = at(QStringLiteral("b/ka_layer.db"));
            if (!writeLayerFile(at(QStringLiteral("b")), 7))
                return;
        } else if (kind == OlderCopy) {
            other = at(QStringLiteral("older.db"));
            if (!run(QStringLiteral("cp"), {path, other}))
                return;
        }
        if (change != AsMade
            && !run(QStringLiteral("sqlite3"),
                    {other, kThirdDeleted + QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE);")}))
            return;
        if (change == ThinnedAndLonger
            && !run(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("+65536"), other}))
            return;
        m_made = true;
    }
    // Whether every file was made.
    bool made() const { return m_made; }
    // The path of name in the folder.
    QString at(const QString& name) const { return QDir(dir.path()).filePath(name); }

    QTemporaryDir dir;
    const QString path;
    QString other;

private:
    bool m_made = false;
};

// Times put long ago, then a wait until the change times the touch gave
// are no longer recent: what the map reads of them is kept.
bool ageFiles(const QStringList& files)
{
    if (!run(QStringLiteral("touch"), QStringList{QStringLiteral("-d"), QStringLiteral("2020-01-01 00:00:00")} + files))
        return false;
    QThread::msleep(2200);
    return true;
}

using KaTest::childLine;
using KaTest::differingPixels;

// What the store answers of the file: the live count, the extent, each
// feature read by id (the feature cache's answer) and every feature of a
// whole read.
QString storeAnswers(KaLayerSpatialiteDB& store)
{
    QStringList parts{QString::number(store.featureCount()), store.extent().toString(9)};
    for (qint64 id : {qint64(1), qint64(5), qint64(48)}) {
        KaFeature feature;
        const bool read = store.getFeature(feature, id);
        parts << QStringLiteral("%1=%2").arg(id).arg(read && feature.geometry() ? feature.geometry()->asWkt(9)
                                                                                : QStringLiteral("-"));
    }
    store.forEachFeature([&parts](const KaFeature& feature) {
        parts << QStringLiteral("%1:%2")
                     .arg(feature.id())
                     .arg(feature.geometry() ? feature.geometry()->asWkt(9) : QStringLiteral("-"));
        return true;
    });
    return parts.join(QLatin1Char(' '));
}

// What a store opened anew on the file at path answers of it; a line that
// says why when the file does not open.
QString freshAnswers(const QString& path)
{
    KaLayerSpatialiteDB fresh(path);
    return fresh.isValid() ? storeAnswers(fresh) : QStringLiteral("(not opened: %1)").arg(fresh.openError());
}

QList<KaFeature> onePoint(KaLayerSpatialiteDB& store, double x)
{
    KaFeature f(store.featureDefn());
    f.setGeometryDirectly(new KaPoint(x, 0.001));
    return {f};
}

// The store's first write after another program replaced its file: refused
// with the reason, what sqlite3 answers of rows left as it was; the next one
// goes into the file as it now stands, which stays sound. Empty when so,
// else what went otherwise.
QString toldOnceThenWritten(KaLayerSpatialiteDB& store, const QString& path, const QString& rows)
{
    const QByteArray before = sqlite3Answer(path, rows);
    QList<KaFeature> features = onePoint(store, 0.004);
    if (store.addFeatures(features))
        return QStringLiteral("the first write went in");
    if (store.failureReason() != QLatin1String("another program replaced the file"))
        return QStringLiteral("the first write was refused: ") + store.failureReason();
    if (sqlite3Answer(path, rows) != before)
        return QStringLiteral("the refused write changed the file");
    // A layer of the file shown in a map reads it anew before anything more
    // is written into it, by any store of the file.
    QCoreApplication::sendPostedEvents();
    features = onePoint(store, 0.005);
    if (!store.addFeatures(features))
        return QStringLiteral("the next write was refused: ") + store.failureReason();
    if (sqlite3Answer(path, QStringLiteral("PRAGMA integrity_check;")) != "ok")
        return QStringLiteral("the file is no longer sound");
    return QString();
}

// The program's log copier copies the log into the file at path; false when
// no copy was seen to begin (the log's copy mark, read through a connection
// of the program's own, moves with it).
bool copyLogAsTheProgramDoes(const QString& path)
{
    sqlite3* db = nullptr;
    const bool opened =
        KaSpatialiteHandler::openFile(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, &db) == SQLITE_OK;
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(db, sqlite3_close);
    if (!opened || sqlite3_exec(db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    const ST_KA_LOG_COPY_MARK before = ST_KA_LOG_COPY_MARK::of(db);
    KaWalCheckpointer copier(path);
    copier.request();
    return QTest::qWaitFor([&] { return ST_KA_LOG_COPY_MARK::of(db).copiedSince(before); });
}

// The files the process has open.
QStringList openFiles()
{
    QStringList files;
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files))
        files << fd.symLinkTarget();
    return files;
}

// Stores of copies of the layer file model, opened in folder while the limit
// of open files is lowered for a moment: more than it leaves connections
// for, so those of the stores used before them are closed as idle ones.
// Empty when a copy could not be made.
std::vector<std::unique_ptr<KaLayerSpatialiteDB>> crowdOut(const QString& folder, const QString& model)
{
    std::vector<std::unique_ptr<KaLayerSpatialiteDB>> stores;
    rlimit saved{};
    if (::getrlimit(RLIMIT_NOFILE, &saved) != 0)
        return stores;
    rlimit low = saved;
    low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, rlim_t(openFiles().size() + 200));
    ::setrlimit(RLIMIT_NOFILE, &low);
    for (rlim_t i = 0; i < low.rlim_cur / 12 + 2; ++i) {
        const QString copy = QDir(folder).filePath(QStringLiteral("crowd%1.db").arg(i));
        if (!QFile::copy(model, copy)) {
            stores.clear();
            break;
        }
        stores.emplace_back(new KaLayerSpatialiteDB(copy));
    }
    ::setrlimit(RLIMIT_NOFILE, &saved);
    return stores;
}

// The child of aFileWritableAgainTakesTheNextWrite, run as an ordinary user:
// adds a point to the layer file of KA_READ_ONLY_CHILD, prints what came of
// it, and does it again at each line its parent writes.
int readOnlyChild(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    KaLayerSpatialiteDB store(qEnvironmentVariable("KA_READ_ONLY_CHILD"), false);
    std::printf("count %lld\n", store.featureCount());
    std::fflush(stdout);
    char line[64];
    for (int round = 0; std::fgets(line, sizeof line, stdin); ++round) {
        QList<KaFeature> features = onePoint(store, 0.001 * round);
        if (store.addFeatures(features))
            std::printf("added, count %lld\n", store.featureCount());
        else
            std::printf("refused: %s\n", store.failureReason().toUtf8().constData());
        std::fflush(stdout);
    }
    return 0;
}
}

class tst_layerstore_outside_changes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KaTest::resetProgramDir();
        KaCore::initialize();
        KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
    }

    void redrawIsWhatAFreshProcessDraws_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("change");
        QTest::newRow("shapefile, cp -p of another") << QStringLiteral("shp") << QStringLiteral("cp -p");
        QTest::newRow("shapefile, .dbf record deleted, time put back")
            << QStringLiteral("shp") << QStringLiteral("dbf");
        QTest::newRow("GeoPackage with labels, cp -p of another") << QStringLiteral("gpkg") << QStringLiteral("cp -p");
        QTest::newRow("GeoPackage with labels, rows deleted by sqlite3")
            << QStringLiteral("gpkg") << QStringLiteral("sqlite3");
        QTest::newRow("layer file, rows deleted by sqlite3")
            << QStringLiteral("layer file") << QStringLiteral("sqlite3");
        QTest::newRow("layer file, another renamed over it")
            << QStringLiteral("layer file") << QStringLiteral("rename over");
        QTest::newRow("layer file, another copied over it")
            << QStringLiteral("layer file") << QStringLiteral("copy over");
        QTest::newRow("layer file, removed") << QStringLiteral("layer file") << QStringLiteral("removed");
    }

    void redrawIsWhatAFreshProcessDraws()
    {
        QFETCH(QString, source);
        QFETCH(QString, change);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QDir folder(dir.path());
        const bool layerFile = source == QLatin1String("layer file");
        const bool gpkg = source == QLatin1String("gpkg");
        KaTest::DrawnLayer drawn;
        drawn.layerFile = layerFile;
        // Labels take the GeoPackage's features one by one through GDAL's
        // column stream, not its plain points.
        if (gpkg)
            drawn.labelField = QStringLiteral("label");
        QStringList extensions;
        if (layerFile) {
            QVERIFY(writeLayerFile(folder.filePath(QStringLiteral("a")), 0));
            QVERIFY(writeLayerFile(folder.filePath(QStringLiteral("b")), 7));
            drawn.path = folder.filePath(QStringLiteral("a/ka_layer.db"));
        } else {
            extensions = gpkg ? QStringList{QStringLiteral("gpkg")}
                              : QStringList{QStringLiteral("shp"), QStringLiteral("shx"), QStringLiteral("dbf"),
                                            QStringLiteral("prj"), QStringLiteral("cpg")};
            QVERIFY(writeWithOgr2ogr(dir.path(), QStringLiteral("a"), gpkg, 0));
            QVERIFY(writeWithOgr2ogr(dir.path(), QStringLiteral("b"), gpkg, 7));
            QStringList files;
            for (const QString& extension : extensions) {
                for (const QString& name : {QStringLiteral("a."), QStringLiteral("b.")}) {
                    if (QFile::exists(folder.filePath(name + extension)))
                        files << folder.filePath(name + extension);
                }
            }
            QVERIFY(ageFiles(files));
            drawn.path = folder.filePath(QStringLiteral("a.") + extensions.first());
        }

        std::unique_ptr<KaVectorLayer> layer = KaTest::openDrawnLayer(drawn);
        QVERIFY(layer);
        // Opening wrote to the log: copied into the file now, so that no
        // frame of the old file is read with the new one, and no log
        // change tells SQLite that the file changed.
        const bool replaced = change == QLatin1String("rename over") || change == QLatin1String("copy over")
                              || change == QLatin1String("removed");
        if (replaced)
            QVERIFY(run(QStringLiteral("sqlite3"), {drawn.path, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE);")}));
        std::unique_ptr<KaMapGraphicsView> view = KaTest::makeDrawingView();
        QVERIFY(view);
        view->setLayers({layer.get()});
        const KaRectangle home(0, 0, 400, 300);
        const QImage before = KaTest::drawExtent(*view, home);
        QVERIFY(!before.isNull());
        // Drawn again, moved (the view keeps no picture of it), from what
        // the first draw kept.
        QVERIFY(!KaTest::drawExtent(*view, KaRectangle(5, 5, 405, 305)).isNull());

        if (change == QLatin1String("cp -p")) {
            // Same size, modification time and inode: only the change time
            // tells.
            for (const QString& extension : extensions) {
                const QString target = folder.filePath(QStringLiteral("a.") + extension);
                if (!QFile::exists(target))
                    continue;
                const QList<qint64> stamp = visibleStamp(target);
                QVERIFY(run(QStringLiteral("cp"),
                            {QStringLiteral("-p"), folder.filePath(QStringLiteral("b.") + extension), target}));
                QCOMPARE(visibleStamp(target), stamp);
            }
        } else if (change == QLatin1String("dbf")) {
            // Record 3 marked deleted in place, as dBASE does.
            QFile dbf(folder.filePath(QStringLiteral("a.dbf")));
            QVERIFY(dbf.open(QIODevice::ReadWrite));
            const QByteArray header = dbf.read(12);
            const int headerLength = quint8(header[8]) | quint8(header[9]) << 8;
            const int recordLength = quint8(header[10]) | quint8(header[11]) << 8;
            QVERIFY(dbf.seek(headerLength + 3 * recordLength));
            QCOMPARE(dbf.write("*", 1), qint64(1));
            dbf.close();
            QVERIFY(run(QStringLiteral("touch"),
                        {QStringLiteral("-d"), QStringLiteral("2020-01-01 00:00:00"), dbf.fileName()}));
        } else if (change == QLatin1String("sqlite3")) {
            QVERIFY(run(QStringLiteral("sqlite3"),
                        {drawn.path, layerFile ? QStringLiteral("UPDATE feature SET deleted = 1 WHERE fid % 3 = 0;")
                                               : QStringLiteral("DELETE FROM points WHERE fid % 3 = 0;")}));
        } else {
            // The map's draws wrote nothing to the log.
            QCOMPARE(QFileInfo(drawn.path + QStringLiteral("-wal")).size(), qint64(0));
            const QString other = folder.filePath(QStringLiteral("b/ka_layer.db"));
            if (change == QLatin1String("removed"))
                QVERIFY(QFile::remove(drawn.path));
            else if (change == QLatin1String("rename over"))
                QVERIFY(run(QStringLiteral("mv"), {other, drawn.path}));
            else
                QVERIFY(run(QStringLiteral("cp"), {other, drawn.path}));
        }

        const QImage after = KaTest::drawExtent(*view, home);
        QVERIFY2(!after.isNull(), "the redraw did not end");
        // A file that is gone is drawn as nothing: the empty map.
        QImage expected;
        if (change == QLatin1String("removed")) {
            std::unique_ptr<KaMapGraphicsView> empty = KaTest::makeDrawingView();
            QVERIFY(empty);
            expected = KaTest::drawExtent(*empty, home);
        } else
            expected = KaTest::freshDraw(drawn.path, QRectF(0, 0, 400, 300), layerFile, drawn.labelField);
        QVERIFY(!expected.isNull());
        // A marker is a few dozen pixels.
        QVERIFY(differingPixels(expected, before) > 20);
        const int differing = differingPixels(after, expected);
        if (differing != 0) {
            after.save(folder.filePath(QStringLiteral("after.png")));
            expected.save(folder.filePath(QStringLiteral("expected.png")));
            dir.setAutoRemove(false);
            qWarning() << "pictures kept in" << dir.path();
        }
        QCOMPARE(differing, 0);
        view->setLayers({});
    }

    // A write to a layer file another file was renamed over would go to a
    // file nobody opens again: it is refused, with that reason, and the file
    // now behind the path is left as it was.
    void writeAfterARenameOverIsRefusedWithItsReason()
    {
        LayerFiles files(LayerFiles::AnotherLayer);
        QVERIFY(files.made());
        const QString path = files.path;
        KaLayerSpatialiteDB store(path);
        QVERIFY(store.isValid());
        QCOMPARE(store.featureCount(), qint64(48));
        QVERIFY(run(QStringLiteral("mv"), {files.other, path}));
        QList<KaFeature> features;
        KaFeature f(store.featureDefn());
        f.setGeometryDirectly(new KaPoint(0.001, 0.001));
        features << f;
        QVERIFY(!store.addFeatures(features));
        QCOMPARE(store.failureReason(), QStringLiteral("another program replaced the file"));
        QCOMPARE(sqlite3Answer(path, QStringLiteral("SELECT count(*) FROM feature;")), QByteArray("48"));
    }

    // Another layer file copied onto the open one keeps its inode: SQLite
    // would trust the pages it holds of the old file and write them into
    // the new one. The program's next write is refused with the reason,
    // and the copied file is left whole, as it came. The program's own
    // writes, log copies and outside sqlite3 writes go through.
    void writeAfterACopyOverIsRefusedWithItsReason_data()
    {
        QTest::addColumn<QString>("write");
        QTest::addColumn<QString>("change");
        for (const char* write : {"new feature", "delete", "style change"}) {
            for (const char* change : {"copy over", "row changed", "log copied"})
                QTest::addRow("%s after %s", write, change)
                    << QString::fromLatin1(write) << QString::fromLatin1(change);
        }
    }

    void writeAfterACopyOverIsRefusedWithItsReason()
    {
        QFETCH(QString, write);
        QFETCH(QString, change);
        const bool copied = change == QLatin1String("copy over");
        LayerFiles files(LayerFiles::AnotherLayer, LayerFiles::Thinned);
        QVERIFY(files.made());
        const QString path = files.path;
        const QString other = files.other;
        const QString counts =
            QStringLiteral("SELECT count(*) || '/' || total(deleted) || '/' || (SELECT count(*) FROM style) FROM "
                           "feature;");
        const QByteArray copiedCounts = sqlite3Answer(other, counts);
        QCOMPARE(copiedCounts, QByteArray("48/16.0/0"));

        KaLayerSpatialiteDB store(path);
        QVERIFY(store.isValid());
        QCOMPARE(store.featureCount(), qint64(48));
        auto one = [&store] {
            QList<KaFeature> features;
            KaFeature f(store.featureDefn());
            f.setGeometryDirectly(new KaPoint(0.001, 0.001));
            features << f;
            return features;
        };
        // The program's own writes, its log copied into the file by
        // another program, then a row changed by sqlite3: all move the
        // file's change time.
        QList<KaFeature> features = one();
        QVERIFY(store.addFeatures(features));
        QVERIFY(run(QStringLiteral("sqlite3"), {path, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE);")}));
        QCOMPARE(store.featureCount(), qint64(49));
        QThread::msleep(20);
        if (copied) {
            QVERIFY(run(QStringLiteral("cp"), {other, path}));
        } else if (change == QLatin1String("row changed")) {
            QVERIFY(run(QStringLiteral("sqlite3"),
                        {path, QStringLiteral("UPDATE feature SET attachments = 'x' WHERE fid = 1; "
                                              "PRAGMA wal_checkpoint(TRUNCATE);")}));
        } else {
            // Another program copies the program's last write into the file
            // and changes nothing: the file's times move, the data version
            // does not.
            features = one();
            QVERIFY(store.addFeatures(features));
            QThread::msleep(20);
            QCOMPARE(sqlite3Answer(path, QStringLiteral("PRAGMA wal_checkpoint;")).left(2), QByteArray("0|"));
        }

        bool written = false;
        if (write == QLatin1String("new feature")) {
            features = one();
            written = store.addFeatures(features);
        } else if (write == QLatin1String("delete")) {
            written = store.deleteFeatures({4, 5});
        } else {
            qint64 styleId = -1;
            written = store.addSymbolStyle(QStringLiteral("{}"), {6}, styleId);
        }
        if (!copied) {
            QVERIFY(written);
            QCOMPARE(sqlite3Answer(path, QStringLiteral("PRAGMA integrity_check;")), QByteArray("ok"));
            return;
        }
        QVERIFY(!written);
        QCOMPARE(store.failureReason(), QStringLiteral("another program replaced the file"));
        QCOMPARE(sqlite3Answer(path, QStringLiteral("PRAGMA integrity_check;")), QByteArray("ok"));
        QCOMPARE(sqlite3Answer(path, counts), copiedCounts);
        // Told once: the next write goes into the copied file as it stands,
        // nothing of the old one with it.
        features = one();
        QVERIFY2(store.addFeatures(features), qPrintable(store.failureReason()));
        QCOMPARE(sqlite3Answer(path, QStringLiteral("PRAGMA integrity_check;")), QByteArray("ok"));
        QCOMPARE(sqlite3Answer(path, counts), QByteArray("49/16.0/0"));
    }

    // Another connection of the program copying the log into the file while
    // the store writes moves the file's times as a copy over it would, and
    // leaves the store's data version as it was: every write still goes
    // through.
    void ownLogCopiesBesideWritesGoThrough()
    {
        LayerFiles files;
        QVERIFY(files.made());
        const QString path = files.path;
        KaLayerSpatialiteDB store(path);
        QVERIFY(store.isValid());
        QCOMPARE(store.featureCount(), qint64(48));

        std::atomic<bool> writing{true};
        std::atomic<int> copies{0};
        std::thread copier([&] {
            sqlite3* db = nullptr;
            if (KaSpatialiteHandler::openFile(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, &db) == SQLITE_OK) {
                sqlite3_busy_timeout(db, 5000);
                // Its log opened by a first read.
                sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
                while (writing) {
                    int logged = 0;
                    int copied = 0;
                    if (sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logged, &copied) == SQLITE_OK
                        && copied > 0)
                        ++copies;
                }
            }
            sqlite3_close(db);
        });
        int written = 0;
        for (int i = 0; i < 300; ++i) {
            QList<KaFeature> features;
            KaFeature f(store.featureDefn());
            f.setGeometryDirectly(new KaPoint(0.001 * i, 0.001));
            features << f;
            if (!store.addFeatures(features)) {
                qWarning() << "refused:" << store.failureReason();
                break;
            }
            ++written;
        }
        writing = false;
        copier.join();
        QCOMPARE(written, 300);
        QVERIFY2(copies > 10, qPrintable(QString::number(copies)));
        QCOMPARE(store.featureCount(), qint64(48 + 300));
    }

    // A sync tool or a restore from a backup puts a copy over the open
    // layer file: from the next read the store answers what a fresh store
    // answers of the file as it now stands; the first write is refused with
    // the reason, the next one goes into the file, and a new start finds
    // everything the file holds.
    void readsFollowAReplacedFile_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("an identical copy over it") << QStringLiteral("identical copy");
        QTest::newRow("an older copy over it") << QStringLiteral("older copy");
        QTest::newRow("another renamed over it") << QStringLiteral("rename over");
    }

    void readsFollowAReplacedFile()
    {
        QFETCH(QString, change);
        LayerFiles files(LayerFiles::AnotherLayer,
                         change == QLatin1String("identical copy") ? LayerFiles::AsMade : LayerFiles::Thinned);
        QVERIFY(files.made());
        const QString path = files.path;
        QString other = files.other;
        const QString live = QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 0;");
        const QByteArray expectedLive = change == QLatin1String("identical copy") ? "48" : "32";

        auto owned = std::make_unique<KaLayerSpatialiteDB>(path);
        KaLayerSpatialiteDB& store = *owned;
        QVERIFY(store.isValid());
        const QString before = storeAnswers(store);
        QVERIFY(before.startsWith(QStringLiteral("48 ")));
        // The map's layer, with its own store and drawing connection.
        KaTest::DrawnLayer drawn;
        drawn.layerFile = true;
        drawn.path = path;
        std::unique_ptr<KaVectorLayer> layer = KaTest::openDrawnLayer(drawn);
        QVERIFY(layer);
        std::unique_ptr<KaMapGraphicsView> view = KaTest::makeDrawingView();
        QVERIFY(view);
        view->setLayers({layer.get()});
        const KaRectangle home(0, 0, 400, 300);
        QVERIFY(!KaTest::drawExtent(*view, home).isNull());
        // Opening wrote to the log: copied into the file now, so that the
        // log left beside it is not read with the new one, and taken in by
        // both stores at their next reads once their tenth of a second
        // between looks at the file has passed.
        QVERIFY(run(QStringLiteral("sqlite3"), {path, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE);")}));
        QThread::msleep(150);
        QCOMPARE(storeAnswers(store), before);
        QCOMPARE(layer->featureCount(), qint64(48));
        if (change == QLatin1String("identical copy")) {
            // By another process: closing a file of its own on the layer
            // file would drop this process's locks on it.
            other = files.at(QStringLiteral("a.copy"));
            QVERIFY(run(QStringLiteral("cp"), {path, other}));
        }
        QThread::msleep(20);
        if (change == QLatin1String("rename over"))
            QVERIFY(run(QStringLiteral("mv"), {other, path}));
        else
            QVERIFY(run(QStringLiteral("cp"), {other, path}));
        QCOMPARE(sqlite3Answer(path, live), expectedLive);

        const QString expected = freshAnswers(path);
        QTRY_COMPARE(storeAnswers(store), expected);
        const QImage drawnAfter = KaTest::drawExtent(*view, home);
        QVERIFY(!drawnAfter.isNull());
        QCOMPARE(differingPixels(drawnAfter, KaTest::freshDraw(path, QRectF(0, 0, 400, 300), true, QString())), 0);
        QCOMPARE(layer->featureCount(), qint64(expectedLive.toInt()));
        view->setLayers({});

        // Told once, by the first write.
        const QString told = toldOnceThenWritten(store, path, live);
        QVERIFY2(told.isEmpty(), qPrintable(told));
        QVERIFY(store.deleteFeatures({2}));
        QCOMPARE(sqlite3Answer(path, QStringLiteral("PRAGMA integrity_check;")), QByteArray("ok"));
        // One added, one deleted.
        const QByteArray after = expectedLive;
        QCOMPARE(sqlite3Answer(path, live), after);
        QCOMPARE(store.featureCount(), qint64(after.toInt()));
        owned.reset();

        KaLayerSpatialiteDB restarted(path);
        QVERIFY(restarted.isValid());
        QCOMPARE(restarted.featureCount(), qint64(after.toInt()));
    }

    // Another program puts a copy of the main file alone over the layer
    // file while the program's edits still sit in its log and the map's
    // drawing connection has it open: the store, the map and any other
    // program then read the file as the copy holds it, never the old log's
    // rows with it.
    void theOldLogIsNeverReadWithTheFileNowThere_data()
    {
        QTest::addColumn<bool>("rename");
        QTest::newRow("main file renamed over it") << true;
        QTest::newRow("main file copied over it") << false;
    }

    void theOldLogIsNeverReadWithTheFileNowThere()
    {
        QFETCH(bool, rename);
        LayerFiles files;
        QVERIFY(files.made());
        const QString path = files.path;
        auto owned = std::make_unique<KaLayerSpatialiteDB>(path);
        KaLayerSpatialiteDB& store = *owned;
        QVERIFY(store.isValid());
        KaTest::DrawnLayer drawn;
        drawn.layerFile = true;
        drawn.path = path;
        std::unique_ptr<KaVectorLayer> layer = KaTest::openDrawnLayer(drawn);
        QVERIFY(layer);
        std::unique_ptr<KaMapGraphicsView> view = KaTest::makeDrawingView();
        QVERIFY(view);
        view->setLayers({layer.get()});
        const KaRectangle home(0, 0, 400, 300);
        QVERIFY(!KaTest::drawExtent(*view, home).isNull());
        QVERIFY(run(QStringLiteral("sqlite3"), {path, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE);")}));
        // Points inside the view, left in the log; drawn once from it.
        QList<KaFeature> features;
        for (int i = 1; i <= 5; ++i)
            features << onePoint(store, 0.0005 * i);
        QVERIFY(store.addFeatures(features));
        QVERIFY(QFileInfo(path + QStringLiteral("-wal")).size() > 0);
        QTRY_COMPARE(layer->featureCount(), qint64(53));
        QVERIFY(!KaTest::drawExtent(*view, home).isNull());

        // What the copy holds, read alone elsewhere.
        const QString oracle = files.at(QStringLiteral("oracle/ka_layer.db"));
        QVERIFY(QDir().mkpath(QFileInfo(oracle).path()));
        QVERIFY(run(QStringLiteral("cp"), {path, oracle}));
        const QString live = QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 0;");
        QCOMPARE(sqlite3Answer(oracle, live), QByteArray("48"));
        const QString copy = files.at(QStringLiteral("copy.db"));
        QVERIFY(run(QStringLiteral("cp"), {path, copy}));
        QThread::msleep(20);
        QVERIFY(run(rename ? QStringLiteral("mv") : QStringLiteral("cp"), {copy, path}));
        const QImage expectedPicture = KaTest::freshDraw(oracle, QRectF(0, 0, 400, 300), true, QString());
        QVERIFY(!expectedPicture.isNull());
        const QString expected = freshAnswers(oracle);
        QVERIFY(expected.startsWith(QStringLiteral("48 ")));

        QTRY_COMPARE(storeAnswers(store), expected);
        const QImage drawnAfter = KaTest::drawExtent(*view, home);
        QVERIFY(!drawnAfter.isNull());
        QCOMPARE(differingPixels(drawnAfter, expectedPicture), 0);
        QCOMPARE(layer->featureCount(), qint64(48));
        QCOMPARE(sqlite3Answer(path, QStringLiteral("PRAGMA integrity_check;")), QByteArray("ok"));
        QCOMPARE(sqlite3Answer(path, live), QByteArray("48"));
        QCOMPARE(differingPixels(KaTest::freshDraw(path, QRectF(0, 0, 400, 300), true, QString()), expectedPicture), 0);
        view->setLayers({});
        layer.reset();
        owned.reset();
        QCOMPARE(sqlite3Answer(path, live), QByteArray("48"));
        KaLayerSpatialiteDB restarted(path);
        QVERIFY(restarted.isValid());
        QCOMPARE(storeAnswers(restarted), expected);
    }

    // Another program changes the layer file while the store's connection
    // is closed as idle: from the next operation the store answers what a
    // fresh store answers of the file, the first write is refused with the
    // reason and the next goes into the file as it now stands. A change by
    // another program's SQLite cannot be told from a copy over the file and
    // is followed alike; the same bytes put back after a delete are the same
    // file.
    void aFileChangedWhileItsConnectionWasClosedIsFollowed_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("another renamed over it") << QStringLiteral("rename over") << true;
        QTest::newRow("rows deleted by sqlite3") << QStringLiteral("rows deleted") << true;
        QTest::newRow("deleted, a copy put back") << QStringLiteral("put back") << false;
        QTest::newRow("another renamed over it, the old one drawn and written last")
            << QStringLiteral("rename over drawn") << true;
    }

    void aFileChangedWhileItsConnectionWasClosedIsFollowed()
    {
        QFETCH(QString, change);
        QFETCH(bool, replaced);
        LayerFiles files(LayerFiles::AnotherLayer, LayerFiles::Thinned);
        QVERIFY(files.made());
        const QString path = files.path;
        const QString other = files.other;
        KaLayerSpatialiteDB store(path);
        QVERIFY(store.isValid());
        QCOMPARE(store.featureCount(), qint64(48));
        const bool drawn = change.endsWith(QLatin1String("drawn"));
        if (drawn) {
            // Read by the drawing connection, which stays open; then a write
            // that sits in the log as the store's connection closes.
            QVERIFY(storeAnswers(store).startsWith(QStringLiteral("48 ")));
            QList<KaFeature> last = onePoint(store, 0.003);
            QVERIFY(store.addFeatures(last));
        }
        const auto crowd = crowdOut(files.dir.path(), other);
        QVERIFY(!crowd.empty());
        // Closed: the drawing connection keeps the file open, its log emptied.
        if (drawn)
            QCOMPARE(QFileInfo(path + QStringLiteral("-wal")).size(), qint64(0));
        else
            QVERIFY(!openFiles().contains(QFileInfo(path).canonicalFilePath()));

        if (change.startsWith(QLatin1String("rename over"))) {
            QVERIFY(run(QStringLiteral("mv"), {other, path}));
        } else if (change == QLatin1String("rows deleted")) {
            QVERIFY(run(QStringLiteral("sqlite3"), {path, kThirdDeleted}));
        } else {
            const QString kept = path + QStringLiteral(".kept");
            QVERIFY(run(QStringLiteral("cp"), {path, kept}) && QFile::remove(path));
            QVERIFY(run(QStringLiteral("mv"), {kept, path}));
        }
        const QString live = QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 0;");
        const QByteArray inFile = sqlite3Answer(path, live);
        QCOMPARE(inFile, replaced ? QByteArray("32") : QByteArray("48"));

        if (replaced) {
            const QString told = toldOnceThenWritten(store, path, live);
            QVERIFY2(told.isEmpty(), qPrintable(told));
        } else {
            QList<KaFeature> features = onePoint(store, 0.001);
            QVERIFY2(store.addFeatures(features), qPrintable(store.failureReason()));
        }
        QCOMPARE(sqlite3Answer(path, QStringLiteral("PRAGMA integrity_check;")), QByteArray("ok"));
        QCOMPARE(sqlite3Answer(path, live), QByteArray::number(inFile.toInt() + 1));
        QCOMPARE(storeAnswers(store), freshAnswers(path));
    }

    // Another program copies an older main file over the layer file while
    // the program's edits sit in its log and the drawing connection keeps
    // the file open; the store's connection is then closed as idle, the
    // copy found before the close or by its own look. The old log is never
    // read with the copy nor copied into it: sqlite3 reads what the copy
    // holds, the store's next write is refused with the reason and the one
    // after goes into the copy as it stands.
    void aReplacedFileClosedAsIdleLeavesNoOldLog_data()
    {
        QTest::addColumn<bool>("foundBefore");
        QTest::newRow("found before the close") << true;
        QTest::newRow("found by the close") << false;
    }

    void aReplacedFileClosedAsIdleLeavesNoOldLog()
    {
        QFETCH(bool, foundBefore);
        LayerFiles files(LayerFiles::OlderCopy, LayerFiles::ThinnedAndLonger);
        QVERIFY(files.made());
        const QString path = files.path;
        const QString older = files.other;
        const QString counts = QStringLiteral("SELECT count(*) || '/' || total(deleted) FROM feature;");
        const QByteArray copiedCounts = sqlite3Answer(older, counts);
        QCOMPARE(copiedCounts, QByteArray("48/16.0"));

        KaLayerSpatialiteDB store(path);
        QVERIFY(store.isValid());
        // Read by the drawing connection, which stays open; then edits that
        // sit in the log.
        QVERIFY(storeAnswers(store).startsWith(QStringLiteral("48 ")));
        QList<KaFeature> features;
        for (int i = 0; i < 3; ++i)
            features << onePoint(store, 0.001 * i);
        QVERIFY(store.addFeatures(features));
        QVERIFY(QFileInfo(path + QStringLiteral("-wal")).size() > 0);
        QVERIFY(run(QStringLiteral("cp"), {older, path}));
        if (foundBefore) {
            // Found by the look every operation of the store may begin with
            // (here every time), which follows the file at once: the caller
            // is told all the same.
            const qint64 interval = KaLayerSpatialiteDB::setReadLookInterval(0);
            const bool found = store.fileReplaced();
            KaLayerSpatialiteDB::setReadLookInterval(interval);
            QVERIFY(found);
        }
        const auto crowd = crowdOut(files.dir.path(), older);
        QVERIFY(!crowd.empty());

        QCOMPARE(sqlite3Answer(path, QStringLiteral("PRAGMA integrity_check;")), QByteArray("ok"));
        QCOMPARE(sqlite3Answer(path, counts), copiedCounts);
        QCOMPARE(QFileInfo(path + QStringLiteral("-wal")).size(), qint64(0));
        const QString told = toldOnceThenWritten(store, path, counts);
        QVERIFY2(told.isEmpty(), qPrintable(told));
        QCOMPARE(sqlite3Answer(path, counts), QByteArray("49/16.0"));
        QCOMPARE(storeAnswers(store), freshAnswers(path));
    }

    // Two stores of the program have the layer file open (the layer's and
    // another one: an export's or an import's) when another program copies
    // the file of another layer over it; the first store finds it at a
    // write. It is one replacement of one file: it takes one number, the
    // watcher of the second store is told at once, and the user once (the
    // refused write). No store writes by rows of the old file until the
    // watcher has read the file anew; then both write into the copy. The
    // second store follows it however it stood: idle while the program's
    // own log copy took the first store's write into the file (which then
    // looks as the program left it), or in the middle of a run of reads by
    // id as the copy came. Reads look at the file by time no more here:
    // what reads find comes of the first store's finding alone.
    void anotherStoreOfTheFileFollowsItsReplacementToo_data()
    {
        QTest::addColumn<bool>("midRead");
        QTest::addColumn<bool>("watched");
        QTest::newRow("idle, the log copied since") << false << true;
        QTest::newRow("in the middle of a run of reads") << true << true;
        QTest::newRow("idle, nobody showing the file") << false << false;
    }

    void anotherStoreOfTheFileFollowsItsReplacementToo()
    {
        QFETCH(bool, midRead);
        QFETCH(bool, watched);
        const qint64 interval = KaLayerSpatialiteDB::setReadLookInterval(std::numeric_limits<qint64>::max() / 4);
        const auto restore = qScopeGuard([interval] { KaLayerSpatialiteDB::setReadLookInterval(interval); });
        LayerFiles files(LayerFiles::AnotherLayer, LayerFiles::ThinnedAndLonger);
        QVERIFY(files.made());
        const QString path = files.path;
        const QString other = files.other;
        const QString rows = QStringLiteral("SELECT count(*) || '/' || total(deleted) || '/' || "
                                            "(SELECT group_concat(fid) FROM feature WHERE deleted = 0 AND fid < 6) "
                                            "FROM feature;");
        KaLayerSpatialiteDB first(path);
        KaLayerSpatialiteDB second(path);
        QVERIFY(first.isValid() && second.isValid());
        std::atomic<int> watcherTold{0};
        const int watcher = watched ? second.watchReplacements([&watcherTold] { ++watcherTold; }) : -1;
        const auto unwatch = qScopeGuard([&] { second.unwatchReplacements(watcher); });
        const QString before = storeAnswers(second);
        QVERIFY(before.startsWith(QStringLiteral("48 ")));
        KaFeature feature;
        // Read by id: the run's read transaction stays open.
        if (midRead)
            QVERIFY(second.getFeature(feature, 2));
        QVERIFY(run(QStringLiteral("cp"), {other, path}));
        const QByteArray copied = sqlite3Answer(path, rows);
        const quint64 numbered = KaFileReplacements::current();

        QList<KaFeature> features = onePoint(first, 0.004);
        QVERIFY(!first.addFeatures(features));
        QCOMPARE(first.failureReason(), QStringLiteral("another program replaced the file"));
        QCOMPARE(KaFileReplacements::current(), numbered + 1);
        QCOMPARE(watcherTold.load(), watched ? 1 : 0);
        if (watched) {
            features = onePoint(first, 0.005);
            QVERIFY(!first.addFeatures(features));
            QCOMPARE(first.failureReason(), QStringLiteral("another program replaced the file"));
            second.replacementShown();
        }
        QCOMPARE(sqlite3Answer(path, rows), copied);
        features = onePoint(first, 0.005);
        QVERIFY2(first.addFeatures(features), qPrintable(first.failureReason()));
        if (!midRead)
            QVERIFY(copyLogAsTheProgramDoes(path));
        const QByteArray inFile = sqlite3Answer(path, rows);
        QCOMPARE(inFile, QByteArray("49/16.0/1,2,4,5"));

        // Feature 4 of the old file is another one in the new file, and 3,
        // which the second store read, is deleted there: a read answers the
        // file as it now stands, and a write goes into it, told no more.
        QVERIFY(second.getFeature(feature, 4));
        {
            KaLayerSpatialiteDB fresh(path);
            KaFeature stored;
            QVERIFY(fresh.getFeature(stored, 4) && stored.geometry() && feature.geometry());
            QCOMPARE(feature.geometry()->asWkt(9), stored.geometry()->asWkt(9));
        }
        QVERIFY2(second.deleteFeatures({4}), qPrintable(second.failureReason()));
        QCOMPARE(sqlite3Answer(path, rows), QByteArray("49/17.0/1,2,5"));
        QCOMPARE(storeAnswers(second), freshAnswers(path));
        QVERIFY(storeAnswers(second) != before);
        QCOMPARE(watcherTold.load(), watched ? 1 : 0);
        QCOMPARE(KaFileReplacements::current(), numbered + 1);
        QCOMPARE(sqlite3Answer(path, QStringLiteral("PRAGMA integrity_check;")), QByteArray("ok"));
    }

    // The stores of one file share its replacement whatever path names the
    // file (a link to its folder), and a store closed takes its watcher
    // with it: a replacement found later never calls it.
    void storesByAnyPathShareTheReplacementAndClosedOnesHearNothing()
    {
        LayerFiles files(LayerFiles::AnotherLayer, LayerFiles::ThinnedAndLonger);
        QVERIFY(files.made());
        const QString linked = files.at(QStringLiteral("link"));
        QVERIFY(QFile::link(files.at(QStringLiteral("a")), linked));
        KaLayerSpatialiteDB first(files.path);
        KaLayerSpatialiteDB second(QDir(linked).filePath(QStringLiteral("ka_layer.db")));
        QVERIFY(first.isValid() && second.isValid());
        std::atomic<int> told{0};
        std::atomic<int> closedTold{0};
        {
            KaLayerSpatialiteDB closed(files.path);
            QVERIFY(closed.isValid());
            closed.watchReplacements([&closedTold] { ++closedTold; });
        }
        const int watcher = second.watchReplacements([&told] { ++told; });
        const auto unwatch = qScopeGuard([&] { second.unwatchReplacements(watcher); });
        QVERIFY(run(QStringLiteral("cp"), {files.other, files.path}));
        const quint64 numbered = KaFileReplacements::current();
        QList<KaFeature> features = onePoint(first, 0.004);
        QVERIFY(!first.addFeatures(features));
        QCOMPARE(told.load(), 1);
        QCOMPARE(closedTold.load(), 0);
        QCOMPARE(KaFileReplacements::current(), numbered + 1);
        QCOMPARE(second.replacementsKnown(), first.replacementsKnown());
    }

    // A replacement found: writes of a step made before it are refused with
    // the reason (its rows name the old file), those of a later step go in;
    // while someone shows the file, every write waits until it has read the
    // file anew; a caller counting replacements sees this one.
    void writesByRowsOfTheOldFileAreRefused()
    {
        LayerFiles files(LayerFiles::AnotherLayer);
        QVERIFY(files.made());
        const QString path = files.path;
        KaLayerSpatialiteDB store(path);
        QVERIFY(store.isValid());
        std::atomic<int> told{0};
        const int watcher = store.watchReplacements([&told] { ++told; });
        const quint64 before = store.replacements();
        const quint64 stepMadeAt = KaFileReplacements::current();
        QVERIFY(run(QStringLiteral("mv"), {files.other, path}));
        const QString live = QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 0;");
        QCOMPARE(store.replacements(), before + 1);
        QCOMPARE(told.load(), 1);
        // Shown nowhere yet: refused, with the reason, as often as tried.
        for (int round = 0; round < 2; ++round) {
            QVERIFY(!store.deleteFeatures({3}));
            QCOMPARE(store.failureReason(), QStringLiteral("another program replaced the file"));
        }
        store.replacementShown();
        {
            KaFileReplacements::Step older(stepMadeAt);
            QVERIFY(!store.deleteFeatures({3}));
            QCOMPARE(store.failureReason(), QStringLiteral("another program replaced the file"));
        }
        QCOMPARE(sqlite3Answer(path, live), QByteArray("48"));
        {
            KaFileReplacements::Step later(KaFileReplacements::current());
            QVERIFY2(store.deleteFeatures({3}), qPrintable(store.failureReason()));
        }
        QCOMPARE(sqlite3Answer(path, live), QByteArray("47"));
        // A feature only the old file held: said so.
        QVERIFY(!store.deleteFeatures({4000}));
        QCOMPARE(store.failureReason(), QStringLiteral("another program replaced the file with one that lacks the "
                                                       "feature"));
        QCOMPARE(told.load(), 1);
        store.unwatchReplacements(watcher);
    }

    // Reads that find a replacement answer the file as it now stands, also
    // before whoever shows it has read it anew (a map drawn, an export, a
    // table read at that moment); writes wait for that reading. A copy of
    // the same rows made by sqlite3's .backup, and an older copy, each
    // renamed over the file.
    void theFirstReadAfterAReplacementAnswersTheFile_data()
    {
        QTest::addColumn<bool>("sameRows");
        QTest::newRow("a backup of the same rows") << true;
        QTest::newRow("an older copy") << false;
    }

    void theFirstReadAfterAReplacementAnswersTheFile()
    {
        QFETCH(bool, sameRows);
        LayerFiles files(LayerFiles::OlderCopy, sameRows ? LayerFiles::AsMade : LayerFiles::Thinned);
        QVERIFY(files.made());
        const QString path = files.path;
        // Every read looks at the file: the first one after the rename finds it.
        const qint64 interval = KaLayerSpatialiteDB::setReadLookInterval(0);
        const auto restore = qScopeGuard([interval] { KaLayerSpatialiteDB::setReadLookInterval(interval); });
        KaLayerSpatialiteDB store(path);
        QVERIFY(store.isValid());
        std::atomic<int> told{0};
        const int watcher = store.watchReplacements([&told] { ++told; });
        const auto unwatch = qScopeGuard([&store, watcher] { store.unwatchReplacements(watcher); });
        const QString copy = files.at(QStringLiteral("copy.db"));
        QVERIFY(
            run(QStringLiteral("sqlite3"), {sameRows ? path : files.other, QStringLiteral(".backup '%1'").arg(copy)}));
        const QString expected = freshAnswers(copy);
        QVERIFY(expected.startsWith(sameRows ? QStringLiteral("48 ") : QStringLiteral("32 ")));
        QVERIFY(run(QStringLiteral("mv"), {copy, path}));

        QCOMPARE(storeAnswers(store), expected);
        QCOMPARE(told.load(), 1);
        QVERIFY(!store.deleteFeatures({2}));
        QCOMPARE(store.failureReason(), QStringLiteral("another program replaced the file"));
        store.replacementShown();
        QCOMPARE(storeAnswers(store), expected);
        QCOMPARE(told.load(), 1);
    }

    // A change of a feature the file does not hold (another program's file
    // stands there now, say) writes nothing and says so.
    void changesOfAFeatureTheFileLacksAreRefused_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("attribute") << QStringLiteral("attribute");
        QTest::newRow("geometry") << QStringLiteral("geometry");
        QTest::newRow("delete") << QStringLiteral("delete");
    }

    void changesOfAFeatureTheFileLacksAreRefused()
    {
        QFETCH(QString, change);
        LayerFiles files;
        QVERIFY(files.made());
        const QString path = files.path;
        const QString rows = QStringLiteral("SELECT (SELECT count(*) FROM feature) || '/' || (SELECT count(*) FROM "
                                            "attribute) || '/' || (SELECT total(deleted) FROM feature);");
        KaLayerSpatialiteDB store(path);
        QVERIFY(store.isValid());
        const QByteArray before = sqlite3Answer(path, rows);
        bool written = true;
        if (change == QLatin1String("attribute")) {
            const int memo = store.featureDefn().indexOf(QStringLiteral("ka_memo"));
            QVERIFY(memo >= 0);
            written = store.changeFieldValues({{qint64(4000), {{memo, QStringLiteral("memo")}}}});
        } else if (change == QLatin1String("geometry")) {
            KaPoint point(0.001, 0.001);
            written = store.changeGeometryValues({{qint64(4000), &point}});
        } else {
            written = store.deleteFeatures({2, 4000});
        }
        QVERIFY(!written);
        QCOMPARE(store.failureReason(), QStringLiteral("the file no longer holds the feature"));
        QCOMPARE(sqlite3Answer(path, rows), before);
    }

    // The program copies the log into the file (its log copier, or its last
    // connection as it closes) only while the file stands as the program
    // left it: a copy another program put over it keeps the inode, and the
    // old log's pages would be mixed into the new file and counted as the
    // program's own write. Nothing of the old log goes in: the copied file
    // keeps its rows, the store's next write is refused with the reason, and
    // the one after goes into the copied file as it stands.
    void theLogIsNeverCopiedIntoAFileCopiedOverIt_data()
    {
        QTest::addColumn<bool>("closing");
        QTest::newRow("by the log copier") << false;
        QTest::newRow("by the store closing") << true;
    }

    void theLogIsNeverCopiedIntoAFileCopiedOverIt()
    {
        QFETCH(bool, closing);
        LayerFiles files(LayerFiles::OlderCopy, LayerFiles::ThinnedAndLonger);
        QVERIFY(files.made());
        const QString path = files.path;
        const QString older = files.other;
        const QString counts = QStringLiteral("SELECT count(*) || '/' || total(deleted) FROM feature;");
        const QByteArray copiedCounts = sqlite3Answer(older, counts);
        QCOMPARE(copiedCounts, QByteArray("48/16.0"));

        auto store = std::make_unique<KaLayerSpatialiteDB>(path);
        QVERIFY(store->isValid());
        QCOMPARE(store->featureCount(), qint64(48));
        // Edits that sit in the log.
        QList<KaFeature> features;
        for (int i = 0; i < 3; ++i)
            features << onePoint(*store, 0.001 * i);
        QVERIFY(store->addFeatures(features));
        QVERIFY(QFileInfo(path + QStringLiteral("-wal")).size() > 0);
        QVERIFY(run(QStringLiteral("cp"), {older, path}));

        if (closing)
            store.reset();
        else
            QVERIFY(copyLogAsTheProgramDoes(path));
        QCOMPARE(sqlite3Answer(path, QStringLiteral("PRAGMA integrity_check;")), QByteArray("ok"));
        QCOMPARE(sqlite3Answer(path, counts), copiedCounts);
        if (closing) {
            KaLayerSpatialiteDB restarted(path);
            QCOMPARE(restarted.featureCount(), qint64(32));
            return;
        }
        const QString told = toldOnceThenWritten(*store, path, counts);
        QVERIFY2(told.isEmpty(), qPrintable(told));
        QCOMPARE(sqlite3Answer(path, counts), QByteArray("49/16.0"));
        QCOMPARE(store->featureCount(), qint64(33));
    }

    // A layer file read-only when the program opened it and made writable
    // while it runs takes the next write: the reason given was true only
    // while it lasted. The child runs as an ordinary user, for whom the
    // file's mode counts.
    void aFileWritableAgainTakesTheNextWrite()
    {
        KaTest::OrdinaryUserChild runner;
        if (runner.skipReason())
            QSKIP(runner.skipReason());
        LayerFiles files;
        QVERIFY(files.made());
        const QString path = files.path;
        QVERIFY(runner.hand({files.dir.path(), files.at(QStringLiteral("a")), path}));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0444) == 0);

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KA_READ_ONLY_CHILD"), path);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        runner.start(child, environment);
        QVERIFY(child.waitForStarted());
        QCOMPARE(childLine(child, "count"), QByteArray("count 48"));
        child.write("add\n");
        QCOMPARE(childLine(child, ""), QByteArray("refused: the file is read-only"));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
        child.write("add\n");
        QCOMPARE(childLine(child, ""), QByteArray("added, count 49"));
        child.closeWriteChannel();
        QVERIFY(child.waitForFinished(KaTest::patienceMs()));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(sqlite3Answer(path, QStringLiteral("PRAGMA integrity_check;")), QByteArray("ok"));
        QCOMPARE(sqlite3Answer(path, QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 0;")),
                 QByteArray("49"));
        KaLayerSpatialiteDB restarted(path);
        QCOMPARE(restarted.featureCount(), qint64(49));
    }

    // Another program reads the file over and over, and copies the log into
    // it whenever it closes the file last, while the program adds a
    // thousand features, opens the file anew and deletes them: every write
    // goes through, and the file holds what the program wrote.
    void writesGoThroughBesideAnotherProgramReading()
    {
        LayerFiles files;
        QVERIFY(files.made());
        const QString path = files.path;
        KaLayerSpatialiteDB store(path);
        QVERIFY(store.isValid());
        std::atomic<bool> reading{true};
        std::atomic<int> reads{0};
        std::thread reader([&] {
            while (reading) {
                if (run(QStringLiteral("sqlite3"), {path, QStringLiteral("SELECT count(*) FROM feature;")}))
                    ++reads;
            }
        });
        QString refused;
        for (int round = 0; round < 10 && refused.isEmpty(); ++round) {
            QList<KaFeature> features;
            for (int i = 0; i < 1000; ++i) {
                KaFeature f(store.featureDefn());
                f.setGeometryDirectly(new KaPoint(0.001 * i, 0.001 * round));
                features << f;
            }
            if (!store.addFeatures(features)) {
                refused = QStringLiteral("add: ") + store.failureReason();
                break;
            }
            QSet<qint64> ids;
            for (const KaFeature& f : features)
                ids.insert(f.id());
            store.reloadDB();
            if (!store.deleteFeatures(ids))
                refused = QStringLiteral("delete: ") + store.failureReason();
        }
        reading = false;
        reader.join();
        QVERIFY2(refused.isEmpty(), qPrintable(refused));
        QVERIFY(reads > 0);
        QCOMPARE(sqlite3Answer(path, QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 0;")),
                 QByteArray("48"));
    }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet("KA_READ_ONLY_CHILD"))
        return readOnlyChild(argc, argv);
    QApplication app(argc, argv);
    tst_layerstore_outside_changes test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_layerstore_outside_changes.moc"
