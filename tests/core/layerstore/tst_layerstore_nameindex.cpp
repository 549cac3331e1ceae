#include "KaWriteLockAfter.h"
#include "LayerstoreTestUtil.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

using namespace LayerstoreTest;

namespace
{
const char* const kIndexSql = "SELECT sql FROM sqlite_master WHERE type = 'index' AND name = 'ka_attribute_name'";

// A child's row and value as a walk visits it.
struct Visit
{
    qint64 row;
    QVariant value;
    bool operator==(const Visit& o) const { return row == o.row && value == o.value; }
};

QString shown(const QList<Visit>& visits)
{
    QStringList parts;
    for (const Visit& v : visits)
        parts << QStringLiteral("%1:%2").arg(v.row).arg(v.value.toString());
    return parts.join(QLatin1Char(' '));
}
}

// The index of a mixed layer's names (the tree's type-ahead finds names
// through it): kept in the file as the name field moves, made in files
// written before, never written where writes are refused; and a walk of a
// folder's children by the start of their names answering, through it or
// without it, what a walk over every child answers.
class TestLayerstoreNameIndex : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QMap<QString, qint64> m_folders;

    // A mixed layer named by "name" (text), with "code" (integer) and
    // "other" (text) fields.
    std::unique_ptr<KaLayerSpatialiteDB> createMixed(const QString& name, int layerType = 7)
    {
        QDir(m_dir.path()).mkpath(name);
        auto store = std::make_unique<KaLayerSpatialiteDB>(layerPath(m_dir.path(), name));
        KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES properties;
        properties.name = name;
        properties.layerType = layerType;
        properties.nameField = QStringLiteral("name");
        properties.fields =
            fields({field(QStringLiteral("name"), KaFieldString), field(QStringLiteral("code"), KaFieldInteger),
                    field(QStringLiteral("other"), KaFieldString)});
        if (!store->isValid() || !store->InitKaLayerDbOnCreate(properties))
            return nullptr;
        return store;
    }
    static QString column(const QString& path, const QString& field)
    {
        return QStringLiteral("field_")
               + sqlite(path, QStringLiteral("SELECT mapping FROM attribute_field WHERE name = '%1'").arg(field));
    }
    static QString indexOn(const QString& path, const QString& field)
    {
        return QStringLiteral("CREATE INDEX ka_attribute_name ON attribute(\"%1\")").arg(column(path, field));
    }
    // Points under parent named as given (a null QVariant: no name).
    static bool addNamed(KaLayerSpatialiteDB& store, qint64 parent, const QVariantList& names)
    {
        QList<KaFeature> batch;
        for (int i = 0; i < names.size(); ++i) {
            KaFeature f = feature(store, QStringLiteral("POINT (%1 1)").arg(i));
            f.setField(QStringLiteral("name"), names.at(i));
            f.setField(QStringLiteral("code"), i);
            f.setField(QStringLiteral("other"), QStringLiteral("o%1").arg(i));
            batch << f;
        }
        return store.addFeatures(batch, parent);
    }
    // Every visit of a walk of parent's children from row from, stopping
    // after hits visits (-1: none).
    static QList<Visit> walk(KaLayerSpatialiteDB& store, qint64 parent, qint64 from, bool wrap, int hits,
                             const QString& starts)
    {
        QList<Visit> visits;
        const qint64 total = store.childIds(parent).size();
        const bool read = store.walkChildValues(
            parent, QStringLiteral("name"), from, total, wrap, -1, 0,
            [&](qint64 row, const QVariant& value) {
                visits.append({row, value});
                return hits < 0 || visits.size() < hits;
            },
            starts);
        if (!read)
            visits.append({-1, QStringLiteral("failed")});
        return visits;
    }
    // What a walk by starts must visit, taken from a walk of every child: the
    // numbers, the blobs and the texts starting with one of the characters.
    static QList<Visit> expected(KaLayerSpatialiteDB& store, qint64 parent, qint64 from, bool wrap, int hits,
                                 const QString& starts)
    {
        QList<Visit> kept;
        for (const Visit& v : walk(store, parent, from, wrap, -1, QString())) {
            const bool text = v.value.userType() == QMetaType::QString;
            const QString s = v.value.toString();
            // A null is invalid; an empty blob is valid, though null.
            if ((v.value.isValid() && !text) || (!s.isEmpty() && starts.contains(s.at(0))))
                kept.append(v);
            if (hits >= 0 && kept.size() >= hits)
                break;
        }
        return kept;
    }
    // A layer whose folder "F" holds tricky names between many others, and
    // whose top holds the same letters: the walk must keep to its folder.
    std::unique_ptr<KaLayerSpatialiteDB> trickyLayer(const QString& name)
    {
        auto store = createMixed(name);
        if (!store)
            return nullptr;
        qint64 folder = -1;
        if (!addFolder(*store, QStringLiteral("F"), -1, -1, &folder))
            return nullptr;
        m_folders.insert(name, folder);
        QVariantList inside;
        for (int i = 0; i < 300; ++i)
            inside << QStringLiteral("pt %1").arg(i);
        const QVariantList tricky{
            QStringLiteral("Éa"), QStringLiteral("éb"),     QStringLiteral("ss"),          QStringLiteral("ßx"),
            QStringLiteral("ẞy"), QStringLiteral("ıa"),     QStringLiteral("Ia"),          QStringLiteral("İb"),
            QStringLiteral("ia"), QStringLiteral("北京"),   QStringLiteral("北海"),        QStringLiteral(""),
            QVariant(),           QStringLiteral("Kelvin"), QStringLiteral("\u212Aelvin"), QStringLiteral("kilo")};
        for (int i = 0; i < tricky.size(); ++i)
            inside[i * 17 + 3] = tricky.at(i);
        if (!addNamed(*store, folder, inside) || !addNamed(*store, -1, tricky))
            return nullptr;
        // Values another program may leave in a text column.
        const QString path = layerPath(m_dir.path(), name);
        const QString c = column(path, QStringLiteral("name"));
        sqlite(path, QStringLiteral("UPDATE attribute SET %1 = x'c3a9626c6f62' WHERE %2 = 'o40'; "
                                    "UPDATE attribute SET %1 = x'' WHERE %2 = 'o41';")
                         .arg(c, column(path, QStringLiteral("other"))));
        return store;
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // The file's index of names after each way a file comes to the store,
    // read with sqlite3.
    void keepsTheIndexOfNames_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("field"); // the field indexed; empty: no index
        QTest::newRow("a new mixed layer") << "new"
                                           << "name";
        QTest::newRow("a point layer has none") << "point" << QString();
        QTest::newRow("a file written before it") << "dropped"
                                                  << "name";
        QTest::newRow("another program's index under its name") << "foreign"
                                                                << "name";
        QTest::newRow("the name field moved to another text field") << "other"
                                                                    << "other";
        QTest::newRow("the name field moved to a number field") << "code" << QString();
    }

    void keepsTheIndexOfNames()
    {
        QFETCH(QString, way);
        QFETCH(QString, field);
        const QString name = QStringLiteral("keep_") + way;
        const QString path = layerPath(m_dir.path(), name);
        {
            auto store = createMixed(name, way == QLatin1String("point") ? 1 : 7);
            QVERIFY(store);
            QVERIFY(addNamed(*store, -1, {QStringLiteral("a"), QStringLiteral("b")}));
            if (way == QLatin1String("other") || way == QLatin1String("code")) {
                // Moved with the name field at once, not at the next opening.
                QVERIFY(store->setFeatureNameField(way));
                QCOMPARE(sqlite(path, QLatin1String(kIndexSql)), field.isEmpty() ? QString() : indexOn(path, field));
            }
        }
        if (way == QLatin1String("dropped"))
            sqlite(path, QStringLiteral("DROP INDEX ka_attribute_name"));
        if (way == QLatin1String("foreign"))
            sqlite(path, QStringLiteral("DROP INDEX ka_attribute_name; CREATE INDEX ka_attribute_name ON "
                                        "attribute(fid)"));
        {
            KaLayerSpatialiteDB store(path);
            QVERIFY(store.isValid());
        }
        QCOMPARE(sqlite(path, QLatin1String(kIndexSql)), field.isEmpty() ? QString() : indexOn(path, field));
        QCOMPARE(sqlite(path, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    }

    // Opened while another program holds the write lock: the file stays as
    // it was, without the index, and the walk answers as well without it.
    void aRefusedWriteLeavesTheFileAsItWas()
    {
        const QString name = QStringLiteral("refused");
        const QString path = layerPath(m_dir.path(), name);
        {
            auto store = trickyLayer(name);
            QVERIFY(store);
        }
        sqlite(path, QStringLiteral("DROP INDEX ka_attribute_name"));
        const QString before = KaTest::sqliteTool(path, QStringLiteral(".dump"));
        KaTest::WriteLockAfter lock(path, 0);
        KaLayerSpatialiteDB store(path);
        QVERIFY(store.isValid());
        QVERIFY(lock.taken());
        QVERIFY(lock.met() > 0);
        const qint64 folder = m_folders.value(name);
        QCOMPARE(walk(store, folder, 100, true, -1, QStringLiteral("éÉ")),
                 expected(store, folder, 100, true, -1, QStringLiteral("éÉ")));
        lock.release();
        QCOMPARE(KaTest::sqliteTool(path, QStringLiteral(".dump")), before);
        QCOMPARE(sqlite(path, QLatin1String(kIndexSql)), QString());
    }

    // A walk by the start of the names visits, in the folder's order and
    // with the right rows, the children a walk over every child finds so:
    // through the index, and without it (dropped by another program).
    // A file another program put in its place while the store is open (a
    // copy of a file written before the index, other names in it) is read
    // as it now stands.
    void walkByStartsAgreesWithAWalkOfEveryChild_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("through the index") << "indexed";
        QTest::newRow("without it") << "plain";
        QTest::newRow("a copy put over the file") << "copied over";
    }

    void walkByStartsAgreesWithAWalkOfEveryChild()
    {
        QFETCH(QString, way);
        const QString name = QStringLiteral("walk_") + QString(way).replace(QLatin1Char(' '), QLatin1Char('_'));
        auto store = trickyLayer(name);
        QVERIFY(store);
        const QString path = layerPath(m_dir.path(), name);
        const bool indexed = way != QLatin1String("plain");
        if (!indexed)
            sqlite(path, QStringLiteral("DROP INDEX ka_attribute_name"));
        if (way == QLatin1String("copied over")) {
            const QString copy = m_dir.filePath(QStringLiteral("copy.db"));
            QFile::remove(copy);
            QCOMPARE(sqlite(path, QStringLiteral("VACUUM INTO '%1'").arg(copy)), QString());
            const QString c = column(copy, QStringLiteral("name"));
            sqlite(copy, QStringLiteral("DROP INDEX ka_attribute_name; UPDATE attribute SET %1 = 'ß' || fid WHERE "
                                        "fid % 3 = 0; UPDATE attribute SET %1 = 'ıI' || fid WHERE fid % 5 = 0;")
                             .arg(c));
            // A tick of the file's clock after the store's last look.
            QThread::msleep(20);
            QCOMPARE(QProcess::execute(QStringLiteral("mv"), {copy, path}), 0);
            QVERIFY(store->childIds(-1).size() > 10);
        } else {
            // A replaced file takes no write of the store's own before whoever
            // shows it has read it anew: it is walked with or without its index.
            QCOMPARE(sqlite(path, QLatin1String(kIndexSql)).isEmpty(), !indexed);
        }
        const QStringList startsList{QStringLiteral("xX"),       QStringLiteral("éÉ"), QStringLiteral("ß"),
                                     QStringLiteral("ẞß"),       QStringLiteral("sS"), QStringLiteral("ı"),
                                     QStringLiteral("iI"),       QStringLiteral("İ"),  QStringLiteral("北"),
                                     QStringLiteral("kK\u212A"), QStringLiteral("pP"), QStringLiteral("\u00e9")};
        for (qint64 parent : {m_folders.value(name), qint64(-1)}) {
            const qint64 total = store->childIds(parent).size();
            QVERIFY(total > 10);
            for (qint64 from : {qint64(0), qint64(1), total / 2, total - 1}) {
                for (const QString& starts : startsList) {
                    for (int hits : {1, 2, -1}) {
                        for (bool wrap : {true, false}) {
                            const QList<Visit> got = walk(*store, parent, from, wrap, hits, starts);
                            const QList<Visit> want = expected(*store, parent, from, wrap, hits, starts);
                            QVERIFY2(got == want, qPrintable(QStringLiteral("parent %1 from %2 \"%3\" hits %4%5: %6; "
                                                                            "wanted %7")
                                                                 .arg(parent)
                                                                 .arg(from)
                                                                 .arg(starts)
                                                                 .arg(hits)
                                                                 .arg(wrap ? QStringLiteral(" wrapping") : QString())
                                                                 .arg(shown(got), shown(want))));
                        }
                    }
                }
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestLayerstoreNameIndex)
#include "tst_layerstore_nameindex.moc"
