#include "LayerstoreTestUtil.h"

#include "KaMultiGeometryFeature.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace LayerstoreTest;

namespace
{
QByteArray checksum(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Every message the program logs while the test runs.
QStringList g_messages;
void collect(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_messages << message;
}

// A layer file with enough points to span many pages, closed again.
bool writeLayer(const QString& dir, int points)
{
    auto store = createLayer(dir, 1, fields({field(QStringLiteral("n"), KaFieldInteger)}));
    if (!store)
        return false;
    QList<KaFeature> batch;
    for (int i = 0; i < points; ++i)
        batch << feature(*store, QStringLiteral("POINT (%1 %2)").arg(i % 360 - 180).arg(i % 170 - 85),
                         {{QStringLiteral("n"), i}});
    return store->addFeatures(batch);
}
}

// Files that are not usable layer files are refused with a reason and left
// exactly as they were; a normal creation logs nothing.
class TestLayerstoreBadFiles : public QObject
{
    Q_OBJECT

private slots:
    void refusesAndLeavesBytesUnchanged_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason"); // a part of what the refusal says
        QTest::newRow("not a database") << "text" << QString();
        QTest::newRow("cut at half its size") << "truncated" << QString();
        QTest::newRow("newer version") << "9.9.9"
                                       << "9.9.9";
        QTest::newRow("unreadable version") << "banana"
                                            << "banana";
        QTest::newRow("no version row") << "none" << QString();
        QTest::newRow("foreign SQLite file") << "foreign" << QString();
        QTest::newRow("foreign SpatiaLite file") << "spatialite" << QString();
        // Another program's field types, or a damaged file's.
        QTest::newRow("field type no type has") << "type 99"
                                                << "field \"n\" is of a type this program does not know (99)";
        QTest::newRow("field type below every type") << "type -1"
                                                     << "field \"n\" is of a type this program does not know (-1)";
        QTest::newRow("field type beyond 32 bits")
            << "type 4294967297"
            << "field \"n\" is of a type this program does not know (4294967297)";
        // Another program's geometry types, or a damaged file's.
        QTest::newRow("layer type no type has") << "layer_type 99"
                                                << "the layer is of a geometry type this program does not know (99)";
        QTest::newRow("layer type 2.5D of no type")
            << "layer_type -2147483640"
            << "the layer is of a geometry type this program does not know (-2147483640)";
        QTest::newRow("layer type as text") << "layer_type 'lines'"
                                            << "the layer is of a geometry type this program does not know (lines)";
    }

    void refusesAndLeavesBytesUnchanged()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = layerPath(dir.path());
        if (kind == QLatin1String("text")) {
            QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("layer")));
            QVERIFY(writeFile(path, QByteArray(8192, 'x')));
        } else if (kind == QLatin1String("foreign")) {
            QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("layer")));
            sqlite(path, QStringLiteral("CREATE TABLE t(a); INSERT INTO t VALUES (1);"));
        } else if (kind == QLatin1String("spatialite")) {
            QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("layer")));
            spatialite(path,
                       QStringLiteral("CREATE TABLE t(a); SELECT AddGeometryColumn('t', 'g', 4326, 'POINT', 2);"));
        } else {
            QVERIFY(writeLayer(dir.path(), kind == QLatin1String("truncated") ? 3000 : 10));
            if (kind == QLatin1String("truncated")) {
                QFile file(path);
                QVERIFY(file.resize(file.size() / 2));
            } else if (kind == QLatin1String("none")) {
                sqlite(path, QStringLiteral("DELETE FROM config"));
            } else if (kind.startsWith(QLatin1String("type "))) {
                sqlite(path, QStringLiteral("UPDATE attribute_field SET type = %1").arg(kind.mid(5)));
            } else if (kind.startsWith(QLatin1String("layer_type "))) {
                sqlite(path, QStringLiteral("UPDATE properties_schema SET layer_type = %1").arg(kind.mid(11)));
            } else {
                sqlite(path, QStringLiteral("UPDATE config SET version = '%1'").arg(kind));
            }
        }
        QVERIFY(QFileInfo(path).size() > 0);
        QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
        const QByteArray before = checksum(path);
        const qint64 size = QFileInfo(path).size();

        {
            KaLayerSpatialiteDB store(path);
            // Its fields asked for first, as a layer asks as it opens: a
            // refused file has none, and none is read into a type unchecked.
            QCOMPARE(store.attributeDefn().count(), 0);
            QVERIFY(!store.isValid());
            QVERIFY(!store.openError().isEmpty());
            QVERIFY2(store.openError().contains(reason), qPrintable(store.openError()));
            QCOMPARE(store.featureCount(), qint64(0));
            QVERIFY(!store.InitKaLayerDbOnCreate(KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES()));
            store.reloadDB();
            QVERIFY(!store.isValid());
        }
        QCOMPARE(QFileInfo(path).size(), size);
        QCOMPARE(checksum(path), before);
    }

    // The kind of each row as the file keeps it (a layer of one kind keeps
    // its geometry's type, a Z one's too; another program may write a kind
    // no version writes) is read as it is, and the row with it.
    void rowKindsAreReadAsStored_data()
    {
        QTest::addColumn<int>("layerType");
        QTest::addColumn<QString>("wkt");
        QTest::addColumn<int>("stored"); // written over the row's kind; 0 keeps it
        QTest::addColumn<int>("kind");
        QTest::newRow("point z") << 1001 << "POINT Z (1 2 3)" << 0 << 1001;
        QTest::newRow("multipolygon z") << 1006 << "MULTIPOLYGON Z (((0 0 1,1 0 1,1 1 1,0 0 1)))" << 0 << 1006;
        QTest::newRow("point 2.5D") << int(KaWkbTypes::Point25D) << "POINT Z (1 2 3)" << 0 << 1001;
        QTest::newRow("mixed, a kind no version writes") << 7 << "POINT (1 2)" << 5000 << 5000;
        QTest::newRow("mixed, a negative kind") << 7 << "POINT (1 2)" << -3 << -3;
    }

    void rowKindsAreReadAsStored()
    {
        QFETCH(int, layerType);
        QFETCH(QString, wkt);
        QFETCH(int, stored);
        QFETCH(int, kind);
        QTemporaryDir dir;
        qint64 id = -1;
        {
            auto store = createLayer(dir.path(), layerType, fields({field(QStringLiteral("n"), KaFieldInteger)}));
            QVERIFY(store);
            KaFeature f = feature(*store, wkt, {{QStringLiteral("n"), 7}});
            QVERIFY(store->addFeature(f));
            id = f.FID();
        }
        const QString path = layerPath(dir.path());
        if (stored != 0)
            sqlite(path, QStringLiteral("UPDATE feature SET type = %1").arg(stored));
        const QString wktBefore = spatialite(path, QStringLiteral("SELECT AsText(geom) FROM feature"));
        KaLayerSpatialiteDB store(path);
        QVERIFY2(store.isValid(), qPrintable(store.openError()));
        KaMultiGeometryFeature node;
        QVERIFY(store.getFeatureNode(&node, id));
        QCOMPARE(int(node.GetFeatureType()), kind);
        QCOMPARE(node.attribute(QStringLiteral("n")).toInt(), 7);
        KaMultiGeometryFeature read;
        QVERIFY(store.getFeature(read, id));
        QCOMPARE(int(read.GetFeatureType()), kind);
        QCOMPARE(read.attribute(QStringLiteral("n")).toInt(), 7);
        QVERIFY(read.geometry());
        QCOMPARE(spatialite(path, QStringLiteral("SELECT AsText(geom) FROM feature")), wktBefore);
        QCOMPARE(sqlite(path, QStringLiteral("SELECT type FROM feature")), QString::number(stored ? stored : kind));
    }

    // A geometry type another program writes while the layer is open (a
    // layer without a name reads its properties row again on each ask)
    // leaves the layer of the type it was opened as, told in the log.
    void layerTypeWrittenWhileOpenKeepsTheType()
    {
        QTemporaryDir dir;
        QVERIFY(writeLayer(dir.path(), 3));
        const QString path = layerPath(dir.path());
        sqlite(path, QStringLiteral("UPDATE properties_schema SET name = ''"));
        KaLayerSpatialiteDB store(path);
        QVERIFY2(store.isValid(), qPrintable(store.openError()));
        QCOMPARE(store.wkbType(), int(KaWkbTypes::Point));
        sqlite(path, QStringLiteral("UPDATE properties_schema SET layer_type = 99"));
        g_messages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collect);
        const int type = store.wkbType();
        qInstallMessageHandler(previous);
        QCOMPARE(type, int(KaWkbTypes::Point));
        QCOMPARE(g_messages.size(), 1);
        QVERIFY2(g_messages.first().contains(QStringLiteral("99")), qPrintable(g_messages.first()));
        QCOMPARE(store.featureCount(), qint64(3));
    }

    void createsWithoutErrorLines()
    {
        QTemporaryDir dir;
        g_messages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collect);
        {
            auto store = createLayer(dir.path(), 7, fields({field(QStringLiteral("n"), KaFieldInteger)}));
            QVERIFY(store);
            KaFeature f = feature(*store, QStringLiteral("POINT (1 1)"), {{QStringLiteral("n"), 1}});
            QVERIFY(store->addFeature(f));
        }
        KaLayerSpatialiteDB again(layerPath(dir.path()));
        QVERIFY(again.isValid());
        QCOMPARE(again.featureCount(), qint64(1));
        qInstallMessageHandler(previous);
        QCOMPARE(g_messages, QStringList());
    }

    // Only a new file becomes a layer: creating over an existing layer file
    // is refused and leaves it as it was.
    void createsOnlyNewFiles()
    {
        QTemporaryDir dir;
        QVERIFY(writeLayer(dir.path(), 3));
        const QString path = layerPath(dir.path());
        KaLayerSpatialiteDB store(path);
        QVERIFY(store.isValid());
        KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES properties;
        properties.name = QStringLiteral("other");
        QVERIFY(!store.InitKaLayerDbOnCreate(properties));
        QCOMPARE(store.layerName(), QStringLiteral("layer"));
        QCOMPARE(sqlite(path, QStringLiteral("SELECT COUNT(*) FROM properties_schema")), QStringLiteral("1"));
    }
};

QTEST_GUILESS_MAIN(TestLayerstoreBadFiles)
#include "tst_layerstore_badfiles.moc"
