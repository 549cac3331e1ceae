#include "KaMultiGeometryFeature.h"
#include "LayerstoreTestUtil.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace LayerstoreTest;

namespace
{
const QString kStyleA = QStringLiteral("{\n    \"color\": \"#ff0000\",\n    \"name\": \"it's 100%1\"\n}\n");
const QString kStyleB = QStringLiteral("{\n    \"color\": \"#00ff00\"\n}\n");

// A new point layer file holding two points, a and b; null when it could not be made.
std::unique_ptr<KaLayerSpatialiteDB> twoPoints(const QString& dir, KaFeature& a, KaFeature& b)
{
    auto store = createLayer(dir, 1);
    if (!store)
        return nullptr;
    a = feature(*store, QStringLiteral("POINT (1 1)"));
    b = feature(*store, QStringLiteral("POINT (2 2)"));
    if (!store->addFeature(a) || !store->addFeature(b))
        return nullptr;
    return store;
}
}

// Symbol and label texts stored once per exact text, and the features that
// point at them.
class TestLayerstoreStyles : public QObject
{
    Q_OBJECT

private slots:
    void symbolStylesInMixedLayer()
    {
        QTemporaryDir dir;
        auto store = createLayer(dir.path(), 7);
        QVERIFY(store);
        QCOMPARE(store->defaultSymbolStyleKeyId(), qint64(-1));
        KaFeature a = feature(*store, QStringLiteral("POINT (1 1)"));
        KaFeature b = feature(*store, QStringLiteral("LINESTRING (0 0,1 1)"));
        QVERIFY(store->addFeature(a) && store->addFeature(b));
        KaFeature read(store->featureDefn());
        QVERIFY(store->getFeature(read, a.FID())); // cached

        qint64 first = -1, second = -1, third = -1;
        QVERIFY(store->addSymbolStyle(kStyleA, {a.FID()}, first));
        QVERIFY(store->addSymbolStyle(kStyleA, {b.FID()}, second));
        QCOMPARE(second, first);
        QVERIFY(
            store->addSymbolStyle(QString(kStyleA).replace(QStringLiteral("    "), QStringLiteral("  ")), {}, third));
        QVERIFY(third != first);
        QVERIFY(!store->addSymbolStyle(QString(), {a.FID()}, third));

        const QString path = layerPath(dir.path());
        QCOMPARE(sqlite(path, QStringLiteral("SELECT style_md5 FROM style WHERE id = %1").arg(first)),
                 QString::fromLatin1(QCryptographicHash::hash(kStyleA.toUtf8(), QCryptographicHash::Md5).toHex()));
        QCOMPARE(store->symbolStyle(QString::number(first)), kStyleA);
        QCOMPARE(store->symbolStyle(QString()), QString());
        QCOMPARE(store->allSymbolStyle().size(), 2);
        QCOMPARE(store->defaultSymbolStyleKeyId(), first);
        QVERIFY(store->getFeature(read, a.FID()));
        QCOMPARE(read.attribute(QStringLiteral("ka_symbol")).toLongLong(), first);
        const QList<qint64> using1 = store->symbolFeatures(first);
        QCOMPARE(QSet<qint64>(using1.begin(), using1.end()), (QSet<qint64>{a.FID(), b.FID()}));

        // -1 in a mixed layer stores the text but points no feature at it.
        qint64 whole = -1;
        QVERIFY(store->addSymbolStyle(kStyleB, {-1}, whole));
        QVERIFY(store->symbolFeatures(whole).isEmpty());

        // Rewriting row first with a text stored as another row points the
        // features at that row and leaves row first alone.
        QVERIFY(store->updateSymbolStyle(first, kStyleB, {a.FID()}));
        QCOMPARE(store->symbolStyle(QString::number(first)), kStyleA);
        QCOMPARE(store->symbolFeatures(whole), QList<qint64>{a.FID()});
        QVERIFY(store->getFeature(read, a.FID()));
        QCOMPARE(read.attribute(QStringLiteral("ka_symbol")).toLongLong(), whole);

        QVERIFY(store->deleteFeatures({b.FID()}));
        QVERIFY(store->symbolFeatures(first).isEmpty());
    }

    void labelStyles()
    {
        QTemporaryDir dir;
        auto store = createLayer(dir.path(), 7);
        QVERIFY(store);
        KaFeature p = feature(*store, QStringLiteral("POINT (1 1)"));
        KaFeature l = feature(*store, QStringLiteral("LINESTRING (0 0,1 1)"));
        QVERIFY(store->addFeature(p) && store->addFeature(l));

        const qint64 one = store->addLabelStyle(kStyleA, {p.FID(), l.FID()});
        QVERIFY(one > 0);
        QCOMPARE(store->addLabelStyle(kStyleA, {}), one);
        QCOMPARE(store->addLabelStyle(QString(), {p.FID()}), qint64(-1));
        QCOMPARE(store->labelFeatures(one, KaWkbTypes::LineGeometry), QList<qint64>{l.FID()});
        QCOMPARE(store->labelFeatures(one, KaWkbTypes::PointGeometry), QList<qint64>{p.FID()});
        QCOMPARE(store->labelFeatures(one, KaWkbTypes::UnknownGeometry).size(), 2);
        QCOMPARE(store->labelStyleJson(one), kStyleA);
        QCOMPARE(store->labelStyleJson(-1), QString());

        // The label rewrite keeps no digest lookup: the same text in two rows
        // is then no longer found, and the next add makes a third row.
        const qint64 two = store->addLabelStyle(kStyleB, {});
        QVERIFY(store->updateLabelStyle(one, kStyleB, {p.FID()}));
        QCOMPARE(store->labelStyleJson(one), kStyleB);
        const qint64 three = store->addLabelStyle(kStyleB, {});
        QVERIFY(three != one && three != two);
        QCOMPARE(store->allLabelStyle().size(), 3);
        QCOMPARE(store->defaultLabelStyleKeyId(), one);
    }

    void wholeSingleLayer()
    {
        QTemporaryDir dir;
        KaFeature a;
        KaFeature b;
        auto store = twoPoints(dir.path(), a, b);
        QVERIFY(store);
        QVERIFY(store->deleteFeatures({b.FID()}));
        qint64 id = -1;
        QVERIFY(store->addSymbolStyle(kStyleA, {-1}, id));
        QCOMPARE(sqlite(layerPath(dir.path()), QStringLiteral("SELECT group_concat(style_id, ',') FROM feature")),
                 QStringLiteral("%1,%1").arg(id));
        QVERIFY(store->updateSymbolStyle(id, kStyleB, {-1}));
        QCOMPARE(store->symbolStyle(QString::number(id)), kStyleB);
        QCOMPARE(store->allSymbolStyle().size(), 1);
    }

    // A style row and the features pointed at it are kept or refused
    // together: another program's trigger refusing the features' keys
    // leaves the style and label rows as they were.
    void refusedKeysLeaveTheRowsAsTheyWere_data()
    {
        QTest::addColumn<QString>("write");
        QTest::newRow("add symbol") << "addSymbol";
        QTest::newRow("update symbol") << "updateSymbol";
        QTest::newRow("add label") << "addLabel";
        QTest::newRow("update label") << "updateLabel";
    }

    void refusedKeysLeaveTheRowsAsTheyWere()
    {
        QFETCH(QString, write);
        QTemporaryDir dir;
        KaFeature a;
        KaFeature b;
        auto store = twoPoints(dir.path(), a, b);
        QVERIFY(store);
        qint64 symbol = -1;
        QVERIFY(store->addSymbolStyle(kStyleA, {-1}, symbol));
        const qint64 label = store->addLabelStyle(kStyleA, {-1});
        QVERIFY(label != -1);

        const QString path = layerPath(dir.path());
        sqlite(path, QStringLiteral("UPDATE feature SET style_id = NULL, label_id = NULL WHERE fid = %1; "
                                    "CREATE TRIGGER no_keys BEFORE UPDATE OF style_id, label_id ON feature "
                                    "BEGIN SELECT RAISE(ABORT, 'keys refused'); END;")
                         .arg(b.FID()));
        const QString rows = QStringLiteral("SELECT (SELECT group_concat(id || ':' || style_md5) FROM style) || '|' || "
                                            "(SELECT group_concat(id || ':' || label_md5) FROM label) || '|' || "
                                            "(SELECT group_concat(ifnull(style_id, '-') || ifnull(label_id, '-')) "
                                            "FROM feature)");
        const QString before = sqlite(path, rows);

        bool refused = false;
        qint64 ignored = -1;
        if (write == QLatin1String("addSymbol"))
            refused = !store->addSymbolStyle(kStyleB, {-1}, ignored);
        else if (write == QLatin1String("updateSymbol"))
            refused = !store->updateSymbolStyle(symbol, kStyleB, {-1});
        else if (write == QLatin1String("addLabel"))
            refused = store->addLabelStyle(kStyleB, {-1}) == -1;
        else
            refused = !store->updateLabelStyle(label, kStyleB, {-1});
        QVERIFY(refused);
        QCOMPARE(sqlite(path, rows), before);
        QCOMPARE(store->symbolStyle(QString::number(symbol)), kStyleA);
        QCOMPARE(store->labelStyleJson(label), kStyleA);

        // The store writes again once the other program lets it.
        sqlite(path, QStringLiteral("DROP TRIGGER no_keys;"));
        QVERIFY(store->updateSymbolStyle(symbol, kStyleB, {-1}));
        QCOMPARE(sqlite(path, QStringLiteral("SELECT count(*) FROM feature WHERE style_id IS %1").arg(symbol)),
                 QStringLiteral("2"));
    }

    // Styles long enough to make the write-ahead log pass its limit with
    // every write: the log is copied back into the file beside the writes,
    // and a store closed right after its last write leaves that write in the
    // file and no log behind.
    void longLogsReachTheFile()
    {
        QTemporaryDir dir;
        auto store = createLayer(dir.path(), 1);
        QVERIFY(store);
        const QString path = layerPath(dir.path());
        // Opened again: a file made anew keeps its rollback journal until then.
        store = std::make_unique<KaLayerSpatialiteDB>(path);
        QVERIFY(store->isValid());
        QCOMPARE(sqlite(path, QStringLiteral("PRAGMA journal_mode;")), QStringLiteral("wal"));
        qint64 id = -1;
        QVERIFY(store->addSymbolStyle(kStyleA, {-1}, id));
        // About 4.5 MB: more than 1,000 pages of 4 KB.
        auto big = [](int n) {
            return QStringLiteral("{\"n\": %1, \"pad\": \"%2\"}").arg(n).arg(QString(4500000, QLatin1Char('a' + n)));
        };
        auto digest = [](const QString& text) {
            return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
        };
        // The digest the main file alone holds, as a reader without the log
        // would see it.
        const QString alone = dir.filePath(QStringLiteral("alone.db"));
        auto fileAlone = [&]() {
            QFile::remove(alone);
            QFile::copy(path, alone);
            return sqlite(alone, QStringLiteral("SELECT style_md5 FROM style WHERE id = %1;").arg(id));
        };
        // The map draws between the writes on its own connection, which
        // must hold no read open that would keep the log from the file.
        KaFeature point = feature(*store, QStringLiteral("POINT (1 1)"));
        QVERIFY(store->addFeature(point));
        auto draw = [&]() {
            QVector<KaMultiGeometryFeature> page;
            QVector<int> read;
            qint64 last = 0;
            const QList<qint64> ids = store->featureIds(KaRectangle(0, 0, 2, 2));
            return ids.size() == 1 && store->readFeatures(ids, 0, 1, page, read) == 1
                   && store->readFeaturesAfter(0, 10, page, last) == 1;
        };
        for (int n = 0; n < 3; ++n) {
            QVERIFY(draw());
            QVERIFY(store->updateSymbolStyle(id, big(n), {-1}));
        }
        QVERIFY(draw());
        QTRY_COMPARE_WITH_TIMEOUT(fileAlone(), digest(big(2)), 60000);

        QVERIFY(store->updateSymbolStyle(id, big(3), {-1}));
        store.reset();
        QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
        QCOMPARE(fileAlone(), digest(big(3)));
        QCOMPARE(sqlite(path, QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));
    }

    // A restyle of a layer already pointing wholly at the row may skip the
    // feature table only while nothing wrote a feature since.
    void restyleAfterOtherWrites_data()
    {
        QTest::addColumn<QString>("write");
        QTest::newRow("nothing") << QString();
        QTest::newRow("another connection") << QStringLiteral("outside");
        QTest::newRow("feature added") << QStringLiteral("add");
    }

    void restyleAfterOtherWrites()
    {
        QFETCH(QString, write);
        QTemporaryDir dir;
        KaFeature a;
        KaFeature b;
        auto store = twoPoints(dir.path(), a, b);
        QVERIFY(store);
        qint64 id = -1;
        QVERIFY(store->addSymbolStyle(kStyleA, {-1}, id));
        QVERIFY(store->updateSymbolStyle(id, kStyleB, {-1}));
        const QString path = layerPath(dir.path());
        if (write == QLatin1String("outside")) {
            sqlite(path, QStringLiteral("UPDATE feature SET style_id = NULL WHERE fid = %1;").arg(b.FID()));
        } else if (write == QLatin1String("add")) {
            KaFeature c = feature(*store, QStringLiteral("POINT (3 3)"));
            QVERIFY(store->addFeature(c));
        }
        QVERIFY(sqlite(path, QStringLiteral("SELECT count(*) FROM feature")).toInt() >= 2);
        QVERIFY(store->updateSymbolStyle(id, kStyleA, {-1}));
        QCOMPARE(sqlite(path, QStringLiteral("SELECT count(*) FROM feature WHERE style_id IS NOT %1").arg(id)),
                 QStringLiteral("0"));
        QCOMPARE(store->symbolStyle(QString::number(id)), kStyleA);
    }
};

QTEST_GUILESS_MAIN(TestLayerstoreStyles)
#include "tst_layerstore_styles.moc"
