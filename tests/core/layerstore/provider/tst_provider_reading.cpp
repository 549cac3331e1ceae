/*
 * Reads native layers through their provider and compares each result with an independent one: an
 * SQL query on the same file, or a second read by another path. One mixed layer, built once in
 * initTestCase, serves the tests that only read; tests that change data or need a special layout
 * make their own layer in a temporary directory. The remaining tests cover the reading of points
 * as bare coordinates, the opening of files by key, and iterators that outlive a row or are made
 * by the thousand. Several expectations name feature ids directly and so depend on the order in
 * which the features were added.
 */
#include "KaCore.h"
#include "KaFeatureIterator.h"
#include "KaFeatureRequest.h"
#include "KaLayerDataMetadata.h"
#include "KaLayerSpatialiteDB.h"
#include "KaMultiGeometryFeature.h"
#include "KaPoint.h"
#include "KaProviderRegister.h"
#include "KaSpatialReference.h"
#include "KaVectorLayer.h"
#include "ProviderTestUtil.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace LayerstoreTest;
using namespace ProviderTest;

namespace
{
// Filled by collectMessages and read by openingByKey. It is global because a Qt message handler is
// a plain function and cannot capture anything; it keeps its content between rows, so it is
// cleared before each use.
QStringList g_messages;

void collectMessages(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_messages.append(message);
}

// Sorted by default, because the results are compared with ids from SQL queries that promise no
// order.
QList<qint64> idsOfRequest(KaVectorDataProvider* provider, const KaFeatureRequest& request, bool keepOrder = false)
{
    QList<qint64> ids;
    KaFeatureIterator it = provider->features(request);
    KaFeature f;
    while (it.next(f))
        ids.append(f.FID());
    return keepOrder ? ids : sorted(ids);
}

// A feature as read: "id:x,y" for a plain two-dimensional point, else its
// id and kind.
QString readAs(const KaFeature& f)
{
    const KaGeometry* g = f.geometry();
    // The exact type is checked first, because the cast below is unchecked. A point with Z has
    // another type and is given by its number, as in "5:1001"; an empty geometry gets an "e" after
    // the number and a missing one reads as "none".
    if (g && g->wkbType() == KaWkbTypes::Point && !g->isEmpty()) {
        const auto* p = static_cast<const KaPoint*>(g);
        return QStringLiteral("%1:%2,%3").arg(f.FID()).arg(p->x()).arg(p->y());
    }
    return QStringLiteral("%1:%2").arg(f.FID()).arg(g ? QString::number(int(g->wkbType())) + (g->isEmpty() ? "e" : "")
                                                      : "none");
}

// Every feature of the iterator: plain points as coordinates in blocks of
// three wherever it gives them so, the rest as features; pointsRead: how
// many came as coordinates.
QStringList readByPoints(KaFeatureIterator it, int* pointsRead)
{
    QStringList read;
    *pointsRead = 0;
    // Each id has two coordinates, so xy must be twice as long as ids. The small block makes even
    // a dozen points take several calls.
    qint64 ids[3];
    double xy[6];
    for (;;) {
        // Zero or less means that no plain point comes next, either because the next feature is of
        // another sort or because there are no more. The single next() below tells the two apart:
        // it delivers that feature, after which points are tried again, or it ends the read.
        const int n = it.nextPoints(ids, xy, 3);
        // The format must match the one in readAs, as the callers compare the two lists as text.
        for (int i = 0; i < n; ++i)
            read << QStringLiteral("%1:%2,%3").arg(ids[i]).arg(xy[2 * i]).arg(xy[2 * i + 1]);
        *pointsRead += qMax(0, n);
        if (n > 0)
            continue;
        KaFeature f;
        if (!it.next(f))
            return read;
        read << readAs(f);
    }
}

int openFileCount()
{
    // Linux only. The count includes the descriptor opened to list the directory, which does not
    // matter because just differences between two calls are used. QDir::System keeps pipes and
    // sockets in the count, as their links lead to no ordinary file.
    return QDir(QStringLiteral("/proc/self/fd"))
        .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)
        .size();
}

qint64 residentKb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    // The second number in statm is the resident size in pages. The factor takes a page as 4 kB,
    // so 2500 pages give 10000 kB.
    return statm.readAll().split(' ').value(1).toLongLong() * 4;
}
}

// Reading a native layer through its provider: opening by key, every kind
// of request against the same query run by spatialite on the file, and the
// lifetime of the per-request sources.
class TestProviderReading : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared after m_dir, so it is destroyed first and the provider is gone before the directory
    // with its file is removed.
    std::unique_ptr<KaLayerDataProvider> m_mixed;
    // The file behind m_mixed, on which the comparison queries run.
    QString m_path;
    // Ids of the features with i = 3, 10, 17, 24, 31 and 38, gathered and then deleted in
    // initTestCase.
    QList<qint64> m_deleted;

private slots:
    // The two folders are added first, so they take ids 1 and 2 and the feature made in step i
    // gets id i + 3. The rows of requests_data name ids on this basis: 3 is step 0 in the removed
    // folder, 4 is live and 6 is step 3, deleted by itself. Adding anything earlier shifts them
    // all.
    void initTestCase()
    {
        KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
        // A mixed layer with folders, every kind of geometry, fields with
        // hostile names and values, and removed features and folders.
        const KaFeatureDefn user =
            fields({field(QStringLiteral("name"), KaFieldString), field(QStringLiteral("pop"), KaFieldInteger64),
                    field(QStringLiteral("it's \"odd\""), KaFieldString)});
        m_mixed = createProvider(m_dir.path(), 7, user);
        QVERIFY(m_mixed);
        m_path = layerPath(m_dir.path());
        KaLayerSpatialiteDB* store = m_mixed->GetSpatialiteDb();
        qint64 folder = -1;
        qint64 gone = -1;
        QVERIFY(addFolder(*store, QStringLiteral("f"), -1, -1, &folder));
        // The folder to be removed lies inside the one that stays, so its contents sit two levels
        // below the root.
        QVERIFY(addFolder(*store, QStringLiteral("gone"), folder, -1, &gone));
        const QStringList wkts{QStringLiteral("POINT (1 1)"), QStringLiteral("LINESTRING (0 0,5 5)"),
                               QStringLiteral("POLYGON ((10 10,12 10,12 12,10 12,10 10))"),
                               QStringLiteral("POINT (20 20)"), QStringLiteral("MULTIPOINT ((3 3),(30 30))")};
        // Every third name, from step 0 on, holds a quote, a semicolon and an SQL comment mark.
        // The pop values pass the range of 32 bits from step 3 on (3000000000), so a read that
        // narrows them would show.
        for (int i = 0; i < 40; ++i) {
            KaFeature f = featureOf(
                store->featureDefn(), wkts.at(i % wkts.size()),
                {{QStringLiteral("name"), i % 3 ? QStringLiteral("n%1").arg(i) : QStringLiteral("O'Hara; --")},
                 {QStringLiteral("pop"), qint64(i) * 1000000000},
                 {QStringLiteral("it's \"odd\""), QStringLiteral("v%1").arg(i % 4)}});
            // Steps divisible by 5 go into the folder that is removed later, the other odd ones
            // into the folder that stays and the rest directly under the root, given as -1.
            const qint64 parent = i % 5 == 0 ? gone : (i % 2 ? folder : -1);
            QVERIFY(store->addFeature(f, parent, -1));
            if (i % 7 == 3)
                m_deleted.append(f.FID());
        }
        // Features are taken out in two ways, by id and with their folder. Step 10 meets both: it
        // is deleted here and also lies in the folder removed next.
        QVERIFY(m_mixed->deleteFeatures(QSet<qint64>(m_deleted.cbegin(), m_deleted.cend())));
        QVERIFY(m_mixed->deleteFolder(gone));
    }

    // A map drawing one marker per point reads plain points as coordinates
    // alone: every feature still comes, once and in order, the others (no
    // point, not plain, empty, without geometry, another byte order) read
    // as features in their places, features deleted in the edit buffer left
    // out.
    void pointsReadAsCoordinatesComeInFeatureOrder_data()
    {
        // The source decides how the layer is made. deleteOne needs an edit buffer and so a vector
        // layer, which the native source does not create; it must stay false in that row.
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("deleteOne");
        QTest::newRow("point layer file, some removed") << QStringLiteral("native") << false;
        QTest::newRow("GeoPackage") << QStringLiteral("gpkg") << false;
        QTest::newRow("GeoPackage, one deleted in the edit buffer") << QStringLiteral("gpkg") << true;
        QTest::newRow("memory, one deleted in the edit buffer") << QStringLiteral("memory") << true;
    }
    void pointsReadAsCoordinatesComeInFeatureOrder()
    {
        QFETCH(QString, source);
        QFETCH(bool, deleteOne);
        KaCore::initialize();
        QTemporaryDir dir;
        // Stays null for the native source, which is read straight from its provider. The lambda
        // below picks whichever of the two was made.
        std::unique_ptr<KaVectorLayer> layer;
        if (source == QLatin1String("gpkg")) {
            QFile csv(dir.filePath(QStringLiteral("odd.csv")));
            QVERIFY(csv.open(QIODevice::WriteOnly));
            QByteArray text("n,wkt\n");
            // Row 2 has no geometry at all; the others are points such as "1 1.5". The rows get
            // their ids in this order from 1, which the updates and the expected texts below
            // depend on.
            for (int i = 1; i <= 12; ++i)
                text += QByteArray::number(i)
                        + (i == 2 ? QByteArray(",")
                                  : ",\"POINT (" + QByteArray::number(i) + " " + QByteArray::number(i + 0.5) + ")\"")
                        + '\n';
            csv.write(text);
            csv.close();
            const QString path = dir.filePath(QStringLiteral("odd.gpkg"));
            // The layer is made without a spatial index because the updates below would otherwise
            // fire the index triggers of the GeoPackage, which call ST_ functions that plain
            // SQLite lacks.
            KaTest::runTool(QStringLiteral("ogr2ogr"),
                            {QStringLiteral("-f"), QStringLiteral("GPKG"), path, csv.fileName(), QStringLiteral("-oo"),
                             QStringLiteral("GEOM_POSSIBLE_NAMES=wkt"), QStringLiteral("-oo"),
                             QStringLiteral("KEEP_GEOM_COLUMNS=NO"), QStringLiteral("-nlt"), QStringLiteral("POINT"),
                             QStringLiteral("-a_srs"), QStringLiteral("EPSG:3857"), QStringLiteral("-lco"),
                             QStringLiteral("SPATIAL_INDEX=NO"), QStringLiteral("-nln"), QStringLiteral("odd")});
            // 4: empty; 5: with Z; 7: big-endian; 9: with an envelope.
            auto header = [](const char* flags) {
                // The flags byte is the one part of the header that differs between the blobs.
                return QStringLiteral("475000") + QLatin1String(flags) + QStringLiteral("110F0000");
            };
            // Done before the layer is opened, so the reader meets the changed rows from the
            // start. Rows 7 and 9 get other coordinates than the CSV gave them: row 7 was 7,7.5
            // and must now read 6,7, which shows that the new bytes were understood.
            sqlite(path,
                   QStringLiteral("UPDATE odd SET geom = X'%1' WHERE fid = 4;"
                                  "UPDATE odd SET geom = X'%2' WHERE fid = 5;"
                                  "UPDATE odd SET geom = X'%3' WHERE fid = 7;"
                                  "UPDATE odd SET geom = X'%4' WHERE fid = 9;")
                       .arg(header("11") + QStringLiteral("0101000000000000000000F87F000000000000F87F"),
                            header("01") + QStringLiteral("01E9030000000000000000084000000000000010400000000000001440"),
                            header("01") + QStringLiteral("00000000014018000000000000401C000000000000"),
                            header("03")
                                + QStringLiteral("0000000000002440000000000000244000000000000026400000000000002640")
                                + QStringLiteral("010100000000000000000024400000000000002640")));
            layer = std::make_unique<KaVectorLayer>(path, QStringLiteral("odd"), QStringLiteral("OGR"));
        } else if (source == QLatin1String("memory")) {
            layer = std::make_unique<KaVectorLayer>(QStringLiteral("?geometry=Point&field=n:integer&srs=EPSG:3857"),
                                                    QStringLiteral("m"), QStringLiteral("memory"));
            QList<KaFeature> features;
            for (int i = 0; i < 12; ++i) {
                KaFeature f(layer->featureDefn());
                f.setField(0, i);
                // An empty point at i = 3 and no geometry at i = 5 leave ten plain points, with
                // two places where the reader has to change over to whole features and back.
                if (i == 3)
                    f.setGeometryDirectly(new KaPoint()); // empty
                else if (i != 5)
                    f.setGeometryDirectly(new KaPoint(i, i + 0.5));
                features << f;
            }
            QVERIFY(layer->dataProvider()->addFeatures(features));
        }
        std::unique_ptr<KaLayerDataProvider> points;
        if (source == QLatin1String("native")) {
            points = createProvider(dir.path(), 1);
            QVERIFY(points);
            QSet<qint64> removed;
            for (int i = 0; i < 12; ++i) {
                KaFeature f = featureOf(points->GetSpatialiteDb()->featureDefn(),
                                        QStringLiteral("POINT (%1 %2)").arg(i).arg(i + 0.5));
                QVERIFY(points->GetSpatialiteDb()->addFeature(f, -1, -1));
                // Removes i = 2 and 7, which leaves ten points with gaps in their ids.
                if (i % 5 == 2)
                    removed.insert(f.FID());
            }
            QVERIFY(points->deleteFeatures(removed));
        }
        QVERIFY(!layer || layer->isValid());
        // The deletion is not committed, so the provider still has the row and it is the layer's
        // iterator that must leave it out.
        if (deleteOne) {
            QVERIFY(layer->startEditing());
            QVERIFY(layer->deleteFeature(8));
        }
        // Gives a new iterator at each call, since the same request is read twice: once feature by
        // feature, once by points.
        auto features = [&] {
            return layer ? layer->features(KaFeatureRequest()) : points->features(KaFeatureRequest());
        };
        QStringList expected;
        {
            // The block ends this iterator before the second read begins.
            KaFeatureIterator it = features();
            KaFeature f;
            while (it.next(f))
                expected << readAs(f);
        }
        int pointsRead = 0;
        // Comparing the lists as a whole checks content, order and the absence of repeats at once.
        QCOMPARE(readByPoints(features(), &pointsRead), expected);
        // Keeps the comparison above from passing on two nearly empty lists. The sources leave
        // between 10 and 12 features.
        QVERIFY(expected.size() >= 9);
        // Reading everything as features would also give equal lists. This demands that at least
        // half came as coordinates, for example 6 of 12.
        QVERIFY2(pointsRead >= expected.size() / 2, qPrintable(QString::number(pointsRead)));
        if (source == QLatin1String("gpkg")) {
            for (const char* odd : {"2:none", "5:1001", "7:6,7", "9:10,11"})
                QVERIFY2(expected.contains(QLatin1String(odd)), odd);
            // Row 4 must come exactly once and without coordinates. Whether it reads as an empty
            // point or as no geometry is left open.
            const QStringList empty = expected.filter(QRegularExpression(QStringLiteral("^4:")));
            QVERIFY2(empty.size() == 1 && !empty.first().contains(QLatin1Char(',')), qPrintable(empty.join(' ')));
        }
        // Joined by spaces, the id is searched with a space before it, so that an id merely ending
        // in 8 would not match.
        if (deleteOne)
            QVERIFY(!expected.join(' ').contains(QStringLiteral(" 8:")));
    }

    // A map redrawing a point layer file takes its points as it read them
    // last, until anything is committed to the file: a point moved, removed
    // or added through the layer, or a change by another program. Every
    // redraw gives what a read of the features gives.
    void redrawnPointsFollowEveryChange_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("moved") << QStringLiteral("move");
        QTest::newRow("removed") << QStringLiteral("remove");
        QTest::newRow("added") << QStringLiteral("add");
        QTest::newRow("removed by another program") << QStringLiteral("outside");
    }
    void redrawnPointsFollowEveryChange()
    {
        QFETCH(QString, change);
        QTemporaryDir dir;
        auto provider = createProvider(dir.path(), 1);
        QVERIFY(provider);
        KaLayerSpatialiteDB* store = provider->GetSpatialiteDb();
        QList<KaFeature> batch;
        // A grid 50 wide: step i lies at (i % 50, i / 50), so the feature changed below, step
        // 1234, is at (34, 24).
        for (int i = 0; i < 2500; ++i)
            batch.append(featureOf(store->featureDefn(), QStringLiteral("POINT (%1 %2)").arg(i % 50).arg(i / 50)));
        // The ids are set on the features in batch, which is where the id of the changed point is
        // taken from.
        QVERIFY(store->addFeatures(batch));
        // The reference for every comparison: a read of whole features, which does not ask for
        // coordinates by block.
        auto asRead = [&] {
            QStringList read;
            KaFeatureIterator it = provider->features(KaFeatureRequest());
            KaFeature f;
            while (it.next(f))
                read << readAs(f);
            return read;
        };
        const QStringList before = asRead();
        int pointsRead = 0;
        // The second draw is the one that can use points kept from the first. Both must give the
        // same list, with each feature coming as coordinates.
        for (int draw = 0; draw < 2; ++draw) {
            QCOMPARE(readByPoints(provider->features(KaFeatureRequest()), &pointsRead), before);
            QCOMPARE(pointsRead, before.size());
        }
        const qint64 id = batch.at(1234).FID();
        if (change == QLatin1String("move")) {
            // The new place and the one of the added point lie outside the grid, so neither can be
            // mistaken for a point that was there before.
            KaPoint moved(70, 80);
            QVERIFY(provider->changeGeometryValues({{id, &moved}}));
        } else if (change == QLatin1String("remove"))
            QVERIFY(provider->deleteFeatures({id}));
        else if (change == QLatin1String("add")) {
            KaFeature added = featureOf(store->featureDefn(), QStringLiteral("POINT (90 91)"));
            QVERIFY(store->addFeature(added));
        } else
            sqlite(layerPath(dir.path()), QStringLiteral("UPDATE feature SET deleted = 1 WHERE fid = %1;").arg(id));
        // For the outside change the row is marked deleted directly in the file, so no call on the
        // provider announces it. It has to be noticed from the file itself.
        const QStringList after = asRead();
        // Without this, a change that had no effect would let the draws below pass with stale
        // points.
        QVERIFY(after != before);
        // The first draw must notice the change and the second must not fall back to what was kept
        // before it.
        for (int draw = 0; draw < 2; ++draw)
            QCOMPARE(readByPoints(provider->features(KaFeatureRequest()), &pointsRead), after);
    }

    void openingByKey_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("valid");
        QTest::newRow("layer file") << "ka_layer.db" << true;
        QTest::newRow("other case") << "KA_LAYER.db" << false;
        QTest::newRow("other name") << "layer.db" << false;
    }

    void openingByKey()
    {
        QFETCH(QString, fileName);
        QFETCH(bool, valid);
        QTemporaryDir dir;
        QVERIFY(createLayer(dir.path(), 1));
        const QString path = QDir(dir.path()).filePath(QStringLiteral("layer/") + fileName);
        // The copy has the content of a good layer, so it is refused for its name alone.
        if (fileName != QLatin1String("ka_layer.db"))
            QVERIFY(QFile::copy(layerPath(dir.path()), path));
        g_messages.clear();
        // Installed around the opening only and put back before the checks, so that their own
        // failure messages are printed as usual.
        QtMessageHandler previous = qInstallMessageHandler(collectMessages);
        {
            KaVectorLayer layer(path, QStringLiteral("n"), QStringLiteral("KA_LAYER"));
            qInstallMessageHandler(previous);
            QVERIFY(layer.dataProvider());
            QCOMPARE(layer.dataProvider()->name(), QStringLiteral("KA_LAYER"));
            QCOMPARE(layer.dataProvider()->isValid(), valid);
            QVERIFY(qobject_cast<KaLayerDataProvider*>(layer.dataProvider()));
            // A refused file still gives a provider of the right class and name, which counts no
            // features and reports the problem exactly once with the full path.
            if (!valid) {
                QCOMPARE(layer.dataProvider()->featureCount(), qint64(0));
                const QStringList mine = g_messages.filter(QStringLiteral("KaLayerDataProvider"));
                QCOMPARE(mine.size(), 1);
                QVERIFY(mine.first().contains(path));
            }
        }
        qInstallMessageHandler(previous);
    }

    // A layer opened by its key is never made: a missing or empty file is
    // refused with its reason, and nothing is written beside it while the
    // layer is open or after (the real file may be on a drive mounted later).
    void openingByKeyNeverMakesTheFile_data()
    {
        // The two cases differ in whether a file of zero bytes is there beforehand, and each has
        // its own reason text, which is compared exactly.
        QTest::addColumn<bool>("empty");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing file") << false << "the file does not exist";
        QTest::newRow("empty file") << true << "the file is empty";
    }

    void openingByKeyNeverMakesTheFile()
    {
        QFETCH(bool, empty);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("layer"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = QDir(folder).filePath(QStringLiteral("ka_layer.db"));
        if (empty) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Hidden entries are listed as well, so a journal or lock file beside the layer would
        // show. Sorting by name makes two listings comparable.
        auto listing = [&folder] {
            return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        };
        const QStringList before = listing();
        {
            KaVectorLayer layer(path, QStringLiteral("n"), QStringLiteral("KA_LAYER"));
            auto* provider = qobject_cast<KaLayerDataProvider*>(layer.dataProvider());
            // The store object exists even though the file was refused; it is what holds the
            // reason.
            QVERIFY(provider && provider->GetSpatialiteDb());
            QVERIFY(!provider->isValid());
            QCOMPARE(provider->GetSpatialiteDb()->openError(), reason);
            QCOMPARE(listing(), before);
            // Reloading opens the file again, which must neither succeed nor create it.
            provider->reloadDB();
            QVERIFY(!provider->isValid());
            // A write is another moment at which SQLite could create the file, so it has to fail
            // and leave the directory as it was.
            KaFeature f = featureOf(provider->featureDefn(), QStringLiteral("POINT (1 2)"));
            QVERIFY(!provider->GetSpatialiteDb()->addFeature(f));
            QCOMPARE(listing(), before);
        }
        // Checked again after the layer is destroyed, since closing could also leave something
        // behind.
        QCOMPARE(listing(), before);
        // The missing file must still be missing; the empty one must still exist with no byte
        // written to it.
        QCOMPARE(QFileInfo(path).exists(), empty);
        if (empty)
            QCOMPARE(QFileInfo(path).size(), qint64(0));
    }

    void requests_data()
    {
        // The kind selects the filter: 0 none, 1 rectangle, 2 one id, 3 a set of ids, 4 an
        // expression. The argument is its text form and the oracle is the query that finds the
        // same ids directly in the file.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("oracle");

        const QString live = QStringLiteral("SELECT fid FROM feature WHERE deleted = 0 AND type != 100");
        QTest::newRow("nothing") << 0 << QString() << live;
        QTest::newRow("rectangle") << 1 << "0 0 11 11"
                                   << live + " AND Intersects(geom, BuildMbr(0, 0, 11, 11, 4326)) = 1";
        QTest::newRow("rectangle empty") << 1 << "100 100 101 101" << live + " AND fid < 0";
        QTest::newRow("one live id") << 2 << "4" << live + " AND fid = 4";
        QTest::newRow("one removed id") << 2 << "6" << live + " AND fid = 6";
        QTest::newRow("one id in a removed folder") << 2 << "3" << live + " AND fid = 3";
        QTest::newRow("one folder id") << 2 << "1" << live + " AND fid = 1";
        // Mixes ids that must come (4, 9 and 12) with ones that must not: 3 from the removed
        // folder, 1, which is a folder, and 200, which does not exist.
        QTest::newRow("ids") << 3 << "3,4,1,9,200,12" << live + " AND fid IN (3,4,1,9,200,12)";
        // An empty set of ids is still a filter and must select nothing, not fall back to all
        // features.
        QTest::newRow("no ids") << 3 << "" << live + " AND fid < 0";
        // For conditions on fields. The columns field_1 to field_3 follow the order of the
        // definition in initTestCase: name, pop and the field with quotes in its name.
        const QString joined = QStringLiteral(
            "SELECT f.fid FROM feature f JOIN attribute a ON a.fid = f.fid WHERE f.deleted = 0 AND f.type != 100 AND ");
        QTest::newRow("expression") << 4 << "\"pop\" >= 5000000000 AND \"name\" <> 'n8'"
                                    << joined + "a.field_2 >= 5000000000 AND a.field_1 <> 'n8'";
        QTest::newRow("hostile text") << 4 << "\"name\" = 'O''Hara; --'" << joined + "a.field_1 = 'O''Hara; --'";
        // A double quote inside a quoted field name is written twice, while the single quote
        // stands as it is. The field has to be found under its real name and mapped to field_3.
        QTest::newRow("hostile name") << 4 << "\"it's \"\"odd\"\"\" = 'v1'" << joined + "a.field_3 = 'v1'";
        // The doubled quote keeps all of this one text value, which no feature has as its name. If
        // the quoting were lost on the way to SQL, OR 1=1 would select everything.
        QTest::newRow("injection stays text")
            << 4 << "\"name\" = 'x'' OR 1=1 --'" << joined + "a.field_1 = 'x'' OR 1=1 --'";
        QTest::newRow("partial translation")
            << 4 << "upper(\"name\") = 'N10' AND \"pop\" > 0" << joined + "upper(a.field_1) = 'N10' AND a.field_2 > 0";
        // What SQL cannot say is decided per feature, not dropped.
        QTest::newRow("untranslatable") << 4 << "$id % 2 = 1" << live + " AND fid % 2 = 1";
        QTest::newRow("not like decided per feature")
            << 4 << "\"name\" NOT LIKE 'n1%'"
            << "PRAGMA case_sensitive_like=ON; " + joined + "a.field_1 NOT LIKE 'n1%'";
        // An unknown field must give no features, not drop the condition and return them all.
        QTest::newRow("invalid selects nothing") << 4 << "\"nope\" = 1" << live + " AND fid < 0";
    }

    void requests()
    {
        QFETCH(int, kind);
        QFETCH(QString, argument);
        QFETCH(QString, oracle);
        KaFeatureRequest request;
        // Rectangles are separated by spaces and ids by commas. The empty argument of "no ids"
        // gives an empty list, not one id of 0. Kinds 2 and 4 use the argument whole.
        const QStringList parts = argument.split(QLatin1Char(kind == 1 ? ' ' : ','), Qt::SkipEmptyParts);
        switch (kind) {
        case 1:
            request.setFilterRect(
                KaRectangle(parts[0].toDouble(), parts[1].toDouble(), parts[2].toDouble(), parts[3].toDouble()));
            break;
        case 2:
            request.setFilterFID(argument.toLongLong());
            break;
        case 3: {
            QSet<qint64> ids;
            for (const QString& p : parts)
                ids.insert(p.toLongLong());
            request.setFilterFIDs(ids);
            break;
        }
        case 4:
            request.setFilterExpression(argument);
            break;
        default:
            break;
        }
        // Both sides are compared as sorted ids, so this checks which features come and not their
        // order.
        const QList<qint64> expected = idsOf(spatialite(m_path, oracle + QStringLiteral(";")));
        QCOMPARE(idsOfRequest(m_mixed.get(), request), expected);
        // If the ids of the fixture shifted, both sides could be empty and still agree; this row
        // must find exactly one.
        if (QByteArray(QTest::currentDataTag()).startsWith("one live"))
            QCOMPARE(expected.size(), 1);
    }

    // A condition SQLite fails on while it runs (abs of the smallest integer
    // overflows) is decided per feature, never read as "nothing matches".
    void conditionSqliteFailsOnIsDecidedPerFeature()
    {
        QTemporaryDir dir;
        auto provider = createProvider(
            dir.path(), 1,
            fields({field(QStringLiteral("name"), KaFieldString), field(QStringLiteral("pop"), KaFieldInteger64)}));
        QVERIFY(provider);
        KaLayerSpatialiteDB* store = provider->GetSpatialiteDb();
        QMap<QString, qint64> idOf;
        // Row b holds the smallest 64-bit integer, whose absolute value does not fit in 64 bits.
        // Rows a and c match by abs(pop) = 5, b by its name alone, and d matches neither.
        const QList<QPair<QString, qint64>> rows{{QStringLiteral("a"), 5},
                                                 {QStringLiteral("b"), std::numeric_limits<qint64>::min()},
                                                 {QStringLiteral("c"), -5},
                                                 {QStringLiteral("d"), 6}};
        for (const auto& row : rows) {
            KaFeature f = featureOf(store->featureDefn(), QStringLiteral("POINT (1 1)"),
                                    {{QStringLiteral("name"), row.first}, {QStringLiteral("pop"), row.second}});
            QVERIFY(store->addFeature(f));
            idOf.insert(row.first, f.FID());
        }
        const QString condition = QStringLiteral("abs(\"pop\") = 5 OR \"name\" = 'b'");
        QString error;
        // Asked directly, the store gives an empty result together with the error text. That text
        // is what distinguishes a failed query from one without matches.
        QVERIFY(store->expressionFilterFeatures(condition, &error).isEmpty());
        QVERIFY2(error.contains(QStringLiteral("overflow")), qPrintable(error));
        KaFeatureRequest request;
        request.setFilterExpression(condition);
        // Through the provider the same condition must give a, b and c: the overflow in b may not
        // cost the other matches, nor b itself, which meets the second half of the condition.
        QCOMPARE(idsOfRequest(provider.get(), request),
                 sorted(QList<qint64>{idOf.value("a"), idOf.value("b"), idOf.value("c")}));
    }

    // Features reached from the root come in tree order and carry what
    // the file keeps beside their attributes.
    void everyFeatureCarriesItsRow()
    {
        KaFeatureIterator it = m_mixed->features();
        // Read into the derived class, since the type and the show flags compared below are taken
        // from it.
        KaMultiGeometryFeature f;
        int count = 0;
        while (it.next(f)) {
            ++count;
            // The three columns are joined in SQL to be compared as one text. A NULL in any of
            // them would make the whole text NULL and so fail the comparison.
            const QString row = sqlite(
                m_path, QStringLiteral("SELECT type || '|' || status || '|' || deleted FROM feature WHERE fid = %1;")
                            .arg(f.FID()));
            QCOMPARE(row, QStringLiteral("%1|%2|0").arg(int(f.GetFeatureType())).arg(f.showFlags()));
            QCOMPARE(f.attribute(QStringLiteral("ka_visible")).toInt(), f.showFlags());
            const QString wkt =
                spatialite(m_path, QStringLiteral("SELECT AsText(geom) FROM feature WHERE fid = %1;").arg(f.FID()));
            // The text from SpatiaLite is parsed and written again by the same code as the
            // feature's geometry, so differences in spacing or number format do not count.
            std::unique_ptr<KaGeometry> expected(KaGeometryFactory::fromWKT(wkt));
            QCOMPARE(f.geometry()->asWkt(), expected->asWkt());
        }
        // Shows that none was left out, and that the loop above ran at all.
        QCOMPARE(count,
                 idsOf(spatialite(m_path, QStringLiteral("SELECT fid FROM feature WHERE deleted = 0 AND type != 100;")))
                     .size());
    }

    // Reads go a page at a time: long runs of ids as one range, scattered ids
    // (a block of a grid) one by one; both give every row and only them.
    void pagesOfManyFeatures()
    {
        QTemporaryDir dir;
        auto provider = createProvider(dir.path(), 1, fields({field(QStringLiteral("n"), KaFieldInteger)}));
        QVERIFY(provider);
        QList<KaFeature> batch;
        // A grid 100 wide in which the field n equals x + 100 * y: step 1234 lies at (34, 12). Any
        // feature can thus be checked from its own coordinates.
        for (int i = 0; i < 3000; ++i)
            batch.append(featureOf(provider->featureDefn(), QStringLiteral("POINT (%1 %2)").arg(i % 100).arg(i / 100),
                                   {{QStringLiteral("n"), i}}));
        QVERIFY(provider->GetSpatialiteDb()->addFeatures(batch));
        // Breaks the long run of ids in two places, near its start and in the middle. Both points
        // lie outside the box used below.
        QVERIFY(provider->deleteFeatures({batch.at(5).FID(), batch.at(1500).FID()}));
        const QString path = layerPath(dir.path());
        KaFeatureRequest box;
        // Covers 51 columns and 23 rows, so 1173 points whose ids come in runs of 51 with gaps
        // between them.
        box.setFilterRect(KaRectangle(10, 3, 60, 25));
        // Without fields (a map drawn with one symbol) only the fields are
        // left out.
        KaFeatureRequest bare;
        bare.setNoAttributes();
        KaFeatureRequest bareBox = box;
        bareBox.setNoAttributes();
        for (const KaFeatureRequest& request : {KaFeatureRequest(), box, bare, bareBox}) {
            KaFeatureIterator it = provider->features(request);
            KaFeature f;
            QList<qint64> ids;
            // Features kept by the caller keep their points while the
            // iterator reads later pages into the same slots.
            QList<KaFeature> kept;
            while (it.next(f)) {
                kept.append(f);
                ids.append(f.FID());
            }
            for (const KaFeature& k : qAsConst(kept)) {
                // Gives back the step in which the feature was made. This needs the ids of the
                // batch to be consecutive and in order.
                const int n = int(k.FID() - batch.first().FID());
                const KaPoint point = k.geometry()->toPoint();
                QCOMPARE(int(point.x()) + 100 * int(point.y()), n);
                // The reference system must be there for requests without fields too, so it is
                // checked for all four.
                QVERIFY(k.geometry()->spatialReference());
                QCOMPARE(k.geometry()->spatialReference()->authorityCode(), QStringLiteral("4326"));
                // True for the two requests without fields: there the value must be null, while
                // the geometry checked above is still complete.
                if (request.hasSubsetOfAttributes())
                    QVERIFY(k.attribute(QStringLiteral("n")).isNull());
                else
                    QCOMPARE(k.attribute(QStringLiteral("n")).toInt(), n);
            }
            // The numbers repeat those of the box request and must be changed with them.
            const QString where = request.filterRect().isNull()
                                      ? QString()
                                      : QStringLiteral(" AND Intersects(geom, BuildMbr(10, 3, 60, 25, 4326)) = 1");
            QCOMPARE(
                sorted(ids),
                idsOf(spatialite(path, QStringLiteral("SELECT fid FROM feature WHERE deleted = 0%1;").arg(where))));
        }
    }

    // A feature that disappears from the file between listing and reading is
    // skipped; the next feature never arrives under its id.
    void unreadableIdsAreSkipped()
    {
        QTemporaryDir dir;
        auto provider = createProvider(dir.path(), 1);
        QVERIFY(provider);
        KaLayerSpatialiteDB* store = provider->GetSpatialiteDb();
        QList<qint64> ids;
        for (int i = 0; i < 5; ++i) {
            KaFeature f = featureOf(store->featureDefn(), QStringLiteral("POINT (%1 0)").arg(i));
            QVERIFY(store->addFeature(f));
            ids.append(f.FID());
        }
        // The iterator exists before the row is deleted, so it may already have listed the id that
        // is gone when its turn comes.
        KaFeatureIterator it = provider->features();
        // DELETE prints nothing by itself. SELECT changes() gives the call some output, so an
        // empty answer means that the SQL did not run.
        QVERIFY(!sqlite(layerPath(dir.path()),
                        QStringLiteral("DELETE FROM feature WHERE fid = %1; SELECT changes();").arg(ids[2]))
                     .isEmpty());
        KaFeature f;
        QList<qint64> delivered;
        while (it.next(f)) {
            delivered.append(f.FID());
            // The x of each point is its position in ids, so a feature delivered under the id of
            // its neighbour would show the wrong x.
            QCOMPARE(f.geometry()->asWkt(), QStringLiteral("POINT (%1 0)").arg(ids.indexOf(f.FID())));
        }
        // The order is compared as well. The outer parentheses keep the commas in the braces from
        // splitting the macro's arguments.
        QCOMPARE(delivered, (QList<qint64>{ids[0], ids[1], ids[3], ids[4]}));

        // Rewinding delivers the same ids again.
        QVERIFY(it.rewind());
        delivered.clear();
        while (it.next(f))
            delivered.append(f.FID());
        QCOMPARE(delivered.size(), 4);
    }

    // Each request's source goes with its iterator: memory and open files
    // stay flat over many requests.
    void requestsLeaveNothingBehind()
    {
        // Messages are dropped during the many requests and the former handler is put back before
        // the checks.
        QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        // Goes in turn through one id, a rectangle and an expression. Each iterator is read to its
        // end and destroyed within its own step.
        auto run = [this](int n) {
            for (int i = 0; i < n; ++i) {
                KaFeatureRequest request;
                switch (i % 3) {
                case 0:
                    request.setFilterFID(3);
                    break;
                case 1:
                    request.setFilterRect(KaRectangle(0, 0, 11, 11));
                    break;
                default:
                    request.setFilterExpression(QStringLiteral("\"pop\" > 1"));
                    break;
                }
                KaFeatureIterator it = m_mixed->features(request);
                KaFeature f;
                while (it.next(f)) {
                }
            }
        };
        // A first run lets caches and other one-time allocations settle, so that the figures taken
        // next are a steady state and not the cost of starting up.
        run(1000);
        const int files = openFileCount();
        const qint64 memory = residentKb();
        run(10000);
        qInstallMessageHandler(previous);
        // Files must match exactly, since one left open per request would add thousands. Memory
        // may grow by less than 2048 kB, which over 10000 requests is about 210 bytes each, so
        // even a small leak per request goes over the limit.
        QCOMPARE(openFileCount(), files);
        QVERIFY2(residentKb() - memory < 2048, qPrintable(QStringLiteral("grew by %1 kB").arg(residentKb() - memory)));
    }
};

// As the class is declared in this source file, its moc output is included below, where the class
// is already known.
QTEST_MAIN(TestProviderReading)
#include "tst_provider_reading.moc"
