// What a file layer reads after another program changed the file under it:
// copies that keep the times (cp -p) and a .dbf rewritten with its time put
// back are read as they now are, in the same process as by a fresh layer; a
// GeoPackage whose rows go while it is read ends its read; a file changed a
// moment ago serves one read only.

#include "KaCore.h"
#include "KaFeature.h"
#include "KaFeatureIterator.h"
#include "KaFeatureRequest.h"
#include "KaGeometry.h"
#include "KaPoint.h"
#include "KaSqliteShell.h"
#include "KaTestSupport.h"
#include "KaVectorLayer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <future>
#include <memory>
#include <thread>

#include <sys/stat.h>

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

// Points on a grid, written by ogr2ogr into name.<extension> of folder; dx
// moves every point (a file of the same size with other contents).
bool writePoints(const QString& folder, const QString& name, const QString& driver, int count, double dx = 0)
{
    const QDir dir(folder);
    QFile csv(dir.filePath(name + QStringLiteral(".csv")));
    if (!csv.open(QIODevice::WriteOnly))
        return false;
    csv.write("WKT,label\n");
    for (int i = 0; i < count; ++i)
        csv.write(QStringLiteral("\"POINT (%1 %2)\",p%3\n")
                      .arg(i % 100 + dx)
                      .arg(i / 100)
                      .arg(i, 5, 10, QLatin1Char('0'))
                      .toUtf8());
    csv.close();
    const QString out =
        dir.filePath(name + (driver == QLatin1String("GPKG") ? QStringLiteral(".gpkg") : QStringLiteral(".shp")));
    return run(QStringLiteral("ogr2ogr"),
               {QStringLiteral("-f"), driver, QStringLiteral("-a_srs"), QStringLiteral("EPSG:3857"),
                QStringLiteral("-nln"), QStringLiteral("points"), QStringLiteral("-oo"),
                QStringLiteral("GEOM_POSSIBLE_NAMES=WKT"), QStringLiteral("-oo"),
                QStringLiteral("KEEP_GEOM_COLUMNS=NO"), out, csv.fileName()});
}

// Size, modification time (ns) and inode: what a copy keeping the times
// leaves as it was.
QList<qint64> visibleStamp(const QString& path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec, qint64(info.st_ino)};
}

// Puts every file's modification time at the same moment long ago, then
// waits until the change times the touch gave them are no longer recent.
bool ageFiles(const QStringList& files)
{
    QStringList args{QStringLiteral("-d"), QStringLiteral("2020-01-01 00:00:00")};
    if (!run(QStringLiteral("touch"), args + files))
        return false;
    QThread::msleep(2200);
    return true;
}

struct Read
{
    QList<QPair<qint64, QPointF>> points;
    qint64 version = -1;
};

// The whole layer: every id with its point, and the data version asked
// after the read.
Read readAll(KaVectorLayer& layer)
{
    Read read;
    KaFeature feature;
    KaFeatureIterator it = layer.features(KaFeatureRequest());
    while (it.next(feature)) {
        const auto* point = dynamic_cast<const KaPoint*>(feature.geometry());
        read.points << qMakePair(feature.FID(), point ? QPointF(point->x(), point->y()) : QPointF(-1, -1));
    }
    read.version = it.dataVersion();
    return read;
}

std::unique_ptr<KaVectorLayer> openLayer(const QString& path)
{
    return std::make_unique<KaVectorLayer>(path, QStringLiteral("points"), QStringLiteral("OGR"));
}
}

class TestOgrFileStamp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KaTest::resetProgramDir();
        KaCore::initialize();
    }

    // Each change keeps the size, the modification time and the inode of
    // every file it touches.
    void changesThatKeepTheTimesAreRead_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("GeoPackage, cp -p of another") << QStringLiteral("gpkg cp -p");
        QTest::newRow("shapefile, cp -p of another") << QStringLiteral("shp cp -p");
        QTest::newRow("shapefile, .dbf record deleted, time put back") << QStringLiteral("dbf");
    }

    void changesThatKeepTheTimesAreRead()
    {
        QFETCH(QString, change);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QDir folder(dir.path());
        const bool gpkg = change.startsWith(QLatin1String("gpkg"));
        const QString driver = gpkg ? QStringLiteral("GPKG") : QStringLiteral("ESRI Shapefile");
        const QStringList extensions = gpkg ? QStringList{QStringLiteral("gpkg")}
                                            : QStringList{QStringLiteral("shp"), QStringLiteral("shx"),
                                                          QStringLiteral("dbf"), QStringLiteral("prj")};
        QVERIFY(writePoints(dir.path(), QStringLiteral("a"), driver, 300));
        QStringList files;
        for (const QString& extension : extensions)
            files << folder.filePath(QStringLiteral("a.") + extension);
        if (gpkg) {
            // Rows deleted leave the file's size as it was.
            QVERIFY(QFile::copy(files.first(), folder.filePath(QStringLiteral("b.gpkg"))));
            QVERIFY(run(QStringLiteral("sqlite3"), {folder.filePath(QStringLiteral("b.gpkg")),
                                                    QStringLiteral("DELETE FROM points WHERE fid > 200;")}));
            files << folder.filePath(QStringLiteral("b.gpkg"));
        } else if (change == QLatin1String("shp cp -p")) {
            QVERIFY(writePoints(dir.path(), QStringLiteral("b"), driver, 300, 0.5));
            for (const QString& extension : extensions)
                files << folder.filePath(QStringLiteral("b.") + extension);
        }
        QVERIFY(ageFiles(files));

        std::unique_ptr<KaVectorLayer> layer = openLayer(files.first());
        QVERIFY(layer->isValid());
        const Read before = readAll(*layer);
        QCOMPARE(before.points.size(), 300);
        QVERIFY(before.version >= 0);
        QCOMPARE(readAll(*layer).version, before.version);

        QList<QList<qint64>> stamps;
        for (int i = 0; i < extensions.size(); ++i)
            stamps << visibleStamp(files.at(i));
        if (change == QLatin1String("dbf")) {
            // Record 3 marked deleted in place, as dBASE does.
            const QString dbf = folder.filePath(QStringLiteral("a.dbf"));
            QFile file(dbf);
            QVERIFY(file.open(QIODevice::ReadWrite));
            const QByteArray header = file.read(12);
            const int headerLength = quint8(header[8]) | quint8(header[9]) << 8;
            const int recordLength = quint8(header[10]) | quint8(header[11]) << 8;
            QVERIFY(file.seek(headerLength + 3 * recordLength));
            QCOMPARE(file.write("*", 1), qint64(1));
            file.close();
            QVERIFY(run(QStringLiteral("touch"), {QStringLiteral("-d"), QStringLiteral("2020-01-01 00:00:00"), dbf}));
        } else {
            for (const QString& extension : extensions)
                QVERIFY(
                    run(QStringLiteral("cp"), {QStringLiteral("-p"), folder.filePath(QStringLiteral("b.") + extension),
                                               folder.filePath(QStringLiteral("a.") + extension)}));
        }
        for (int i = 0; i < extensions.size(); ++i)
            QCOMPARE(visibleStamp(files.at(i)), stamps.at(i));

        const Read after = readAll(*layer);
        std::unique_ptr<KaVectorLayer> fresh = openLayer(files.first());
        QVERIFY(fresh->isValid());
        const Read expected = readAll(*fresh);
        QCOMPARE(expected.points.size(), gpkg ? 200 : change == QLatin1String("dbf") ? 299 : 300);
        QCOMPARE(after.points, expected.points);
        QVERIFY(after.version != before.version);
    }

    // GDAL's GeoPackage stream gives empty batches for ever once rows went
    // under it; the read ends instead, and stands for no version of the file.
    void readEndsWhenRowsGoUnderIt()
    {
        auto* dir = new QTemporaryDir; // left behind if the read never ends
        QVERIFY(dir->isValid());
        const QString path = QDir(dir->path()).filePath(QStringLiteral("a.gpkg"));
        QVERIFY(writePoints(dir->path(), QStringLiteral("a"), QStringLiteral("GPKG"), 5000));
        QCOMPARE(KaTest::sqliteTool(path, QStringLiteral("PRAGMA journal_mode;")).trimmed(), QStringLiteral("delete"));
        auto* layer = openLayer(path).release();
        QVERIFY(layer->isValid());
        auto* it = new KaFeatureIterator(layer->features(KaFeatureRequest()));
        KaFeature feature;
        QVERIFY(it->next(feature));
        QVERIFY(run(QStringLiteral("sqlite3"), {path, QStringLiteral("DELETE FROM points WHERE fid > 1500;")}));
        auto rest = std::make_shared<std::promise<int>>();
        std::future<int> counted = rest->get_future();
        std::thread([it, rest] {
            KaFeature f;
            int n = 0;
            while (it->next(f))
                ++n;
            rest->set_value(n);
        }).detach();
        if (counted.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
            QFAIL("the read went on for a minute after rows went under it");
        QCOMPARE(1 + counted.get(), 1500);
        QCOMPARE(it->dataVersion(), qint64(-1));
        delete it;
        delete layer;
        delete dir;
    }

    // Written a moment ago: a later change could leave its times as they
    // are, so a read stands for no version; once it has settled, reads
    // share one version while it stays as it is.
    void fileChangedAMomentAgoServesOneRead()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(writePoints(dir.path(), QStringLiteral("a"), QStringLiteral("GPKG"), 50));
        const QString path = QDir(dir.path()).filePath(QStringLiteral("a.gpkg"));
        QElapsedTimer sinceWritten;
        sinceWritten.start();
        std::unique_ptr<KaVectorLayer> layer = openLayer(path);
        QVERIFY(layer->isValid());
        const Read recent = readAll(*layer);
        QCOMPARE(recent.points.size(), 50);
        if (sinceWritten.elapsed() < 1500)
            QCOMPARE(recent.version, qint64(-1));
        QThread::msleep(quint64(qMax<qint64>(0, 2200 - sinceWritten.elapsed())));
        const Read settled = readAll(*layer);
        QCOMPARE(settled.points, recent.points);
        QVERIFY(settled.version >= 0);
        QCOMPARE(readAll(*layer).version, settled.version);
    }
};

QTEST_MAIN(TestOgrFileStamp)
#include "tst_ogr_file_stamp.moc"
