#include "LayerstoreTestUtil.h"

#include <QTemporaryDir>
#include <QTest>

using namespace LayerstoreTest;

namespace
{
// How sqlite3's quote() shows a value read back from the store.
QString quoted(const QVariant& value)
{
    if (value.isNull())
        return QStringLiteral("NULL");
    if (value.type() == QVariant::String)
        return QLatin1Char('\'') + value.toString() + QLatin1Char('\'');
    return value.toString();
}

// The values of column in the rows a whole-layer read delivers (live, not
// folders, geometry present), joined as sqlite3 does it, each kept where
// first met.
QStringList distinctBySqlite(const QString& path, const QString& column)
{
    const QString rows = sqlite(path, QStringLiteral("SELECT quote(a.%1) FROM feature f LEFT JOIN attribute a ON "
                                                     "a.fid = f.fid WHERE f.deleted = 0 AND f.type != 100 AND "
                                                     "length(f.geom) > 1 ORDER BY f.fid;")
                                          .arg(column));
    QStringList distinct;
    QSet<QString> seen;
    for (const QString& row : rows.split(QLatin1Char('\n'))) {
        if (!seen.contains(row)) {
            seen.insert(row);
            distinct << row;
        }
    }
    return distinct;
}
}

// The distinct values of one field straight from the file: the rows and
// order of a whole-layer read, large layers read in stretches at once.
class TestLayerstoreDistinct : public QObject
{
    Q_OBJECT

private slots:
    void valuesInTheOrderMet_data()
    {
        QTest::addColumn<int>("rows");
        QTest::newRow("one stretch") << 300;
        // Several stretches on connections of their own: values first met
        // in a later stretch, values met again there, NULL only there.
        QTest::newRow("several stretches") << 130000;
    }

    void valuesInTheOrderMet()
    {
        QFETCH(int, rows);
        QTemporaryDir dir;
        const QString path = layerPath(dir.path());
        auto store = createLayer(
            dir.path(), 1,
            fields({field(QStringLiteral("kind"), KaFieldString), field(QStringLiteral("n"), KaFieldInteger)}));
        QVERIFY(store);
        const int half = rows / 2;
        for (int from = 0; from < rows; from += 20000) {
            QList<KaFeature> batch;
            for (int i = from; i < std::min(rows, from + 20000); ++i) {
                QVariantMap values;
                // The first half holds 7 texts, the second 13, and NULLs.
                if (i < half || i % 10 != 9)
                    values.insert(QStringLiteral("kind"), QStringLiteral("类%1").arg(i < half ? i % 7 : i % 13));
                if (i % 4 != 3)
                    values.insert(QStringLiteral("n"), i < half ? i % 3 : i % 5);
                if (i == 2)
                    values.insert(QStringLiteral("kind"), QStringLiteral(""));
                batch << feature(*store, QStringLiteral("POINT (%1 1)").arg(i), values);
            }
            QVERIFY(store->addFeatures(batch));
        }
        const QString first = sqlite(path, QStringLiteral("SELECT min(fid) FROM feature;"));
        // Left out: a deleted feature, a folder row, an unreadable geometry
        // and an attribute row without a feature; a feature without an
        // attribute row holds NULL. The damaged geometry gets past the
        // file's checks with them dropped.
        sqlite(path, QStringLiteral("UPDATE attribute SET field_1 = 'deleted', field_2 = 100 WHERE fid = %1 + 3;"
                                    "UPDATE feature SET deleted = 1 WHERE fid = %1 + 3;"
                                    "UPDATE attribute SET field_1 = 'folder', field_2 = 101 WHERE fid = %1 + 4;"
                                    "UPDATE feature SET type = 100 WHERE fid = %1 + 4;"
                                    "UPDATE attribute SET field_1 = 'broken', field_2 = 102 WHERE fid = %1 + 5;"
                                    "DROP TRIGGER ggu_feature_geom; DROP TRIGGER giu_feature_geom;"
                                    "UPDATE feature SET geom = X'00' WHERE fid = %1 + 5;"
                                    "INSERT INTO attribute (fid, field_1, field_2) VALUES (%1 - 1, 'orphan', 103);"
                                    "DELETE FROM attribute WHERE fid = %1 + 6;")
                         .arg(first));

        const QStringList kinds = distinctBySqlite(path, QStringLiteral("field_1"));
        QVERIFY(kinds.contains(QStringLiteral("''")));
        QVERIFY(!kinds.contains(QStringLiteral("'deleted'")) && !kinds.contains(QStringLiteral("'broken'")));
        QCOMPARE(kinds.count(), 1 + 7 + 6 + 1);
        for (const QString& field : {QStringLiteral("kind"), QStringLiteral("n")}) {
            QStringList values;
            QVERIFY(store->forEachDistinctFieldValue(field, [&](const QVariant& value) {
                values << quoted(value);
                return true;
            }));
            QCOMPARE(values, distinctBySqlite(path, field == QLatin1String("kind") ? QStringLiteral("field_1")
                                                                                   : QStringLiteral("field_2")));
        }

        // Connections kept from the last read see what was written since,
        // also after the file was opened anew.
        KaFeature added =
            feature(*store, QStringLiteral("POINT (1 1)"), {{QStringLiteral("kind"), QStringLiteral("新")}});
        QVERIFY(store->addFeature(added));
        for (int round = 0; round < 2; ++round) {
            QStringList values;
            QVERIFY(store->forEachDistinctFieldValue(QStringLiteral("kind"), [&](const QVariant& value) {
                values << quoted(value);
                return true;
            }));
            QCOMPARE(values, kinds + QStringList{QStringLiteral("'新'")});
            QCOMPARE(values, distinctBySqlite(path, QStringLiteral("field_1")));
            store->reloadDB();
        }

        // visit stops the read.
        QStringList some;
        QVERIFY(store->forEachDistinctFieldValue(QStringLiteral("kind"), [&](const QVariant& value) {
            some << quoted(value);
            return some.size() < 3;
        }));
        QCOMPARE(some, kinds.mid(0, 3));
        QVERIFY(!store->forEachDistinctFieldValue(QStringLiteral("gone"), [](const QVariant&) { return true; }));
    }
};

QTEST_GUILESS_MAIN(TestLayerstoreDistinct)
#include "tst_layerstore_distinct.moc"
