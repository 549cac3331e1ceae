/*
 * Checks the data model under the layers: field definitions, features with their values and
 * geometry, the text form of values, and id sets stored as runs. Most feature tests start from one
 * small three-field definition and rely on its field order. Two of them check that copies of a
 * feature share data until one is written, in one thread and across several. The id test compares
 * the runs with a plain QSet filled with the same ids.
 */
#include "KaCore.h"
#include "KaFeature.h"
#include "KaFeatureDefn.h"
#include "KaFeatureIdRanges.h"
#include "KaLineString.h"
#include "KaPoint.h"

#include <QFuture>
#include <QRandomGenerator>
#include <QtConcurrentRun>
#include <QTest>

namespace
{
// Each call builds a new definition, so a test may change its own. The order matters: the tests
// address name, lanes and width as 0, 1 and 2.
KaFeatureDefn roadDefn()
{
    KaFeatureDefn defn(QStringLiteral("roads"));
    defn.addFieldDefn(KaFieldDefn(QStringLiteral("name"), KaFieldString));
    defn.addFieldDefn(KaFieldDefn(QStringLiteral("lanes"), KaFieldInteger));
    defn.addFieldDefn(KaFieldDefn(QStringLiteral("width"), KaFieldReal));
    return defn;
}
} // namespace

class TestFeatureModel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { KaCore::initialize(); }

    void fieldDefinitions()
    {
        KaFeatureDefn defn = roadDefn();
        QCOMPARE(defn.count(), 3);
        QCOMPARE(defn.names(), QStringList({"name", "lanes", "width"}));
        QCOMPARE(defn.indexOf(QStringLiteral("lanes")), 1);
        // The lookup in the definition is case-sensitive, and -1 means not found.
        QCOMPARE(defn.indexOf(QStringLiteral("Lanes")), -1);
        QCOMPARE(defn.at(QStringLiteral("width")).type(), KaFieldReal);
        // An unknown name gives a default-constructed definition rather than an error.
        QCOMPARE(defn.at(QStringLiteral("absent")), KaFieldDefn());

        // A duplicate name is kept; lookups find the first.
        defn.addFieldDefn(KaFieldDefn(QStringLiteral("name"), KaFieldInteger64));
        QCOMPARE(defn.count(), 4);
        QCOMPARE(defn.indexOf(QStringLiteral("name")), 0);
        QVERIFY(defn.removeFieldDefn(QStringLiteral("name")));
        // Removing by name took just the first match, at 0. Lanes and width moved down to 0 and 1,
        // which leaves the Integer64 duplicate at 2.
        QCOMPARE(defn.indexOf(QStringLiteral("name")), 2);
        QCOMPARE(defn.at(2).type(), KaFieldInteger64);
        QVERIFY(!defn.removeFieldDefn(7));

        // Equality ignores the definition's own name, not order or types.
        KaFeatureDefn other = roadDefn();
        other.setName(QStringLiteral("other"));
        QVERIFY(other == roadDefn());
        KaFeatureDefn reordered;
        reordered.addFieldDefn(KaFieldDefn(QStringLiteral("lanes"), KaFieldInteger));
        reordered.addFieldDefn(KaFieldDefn(QStringLiteral("name"), KaFieldString));
        reordered.addFieldDefn(KaFieldDefn(QStringLiteral("width"), KaFieldReal));
        QVERIFY(reordered != roadDefn());
    }

    void typeNames_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        // The position in the array is the type code, so Integer is 1 and Integer64List is 12. The
        // empty entries at both ends check that codes outside the range give an empty name.
        const char* names[] = {"",         "Integer",    "IntegerList",   "Real", "RealList",
                               "String",   "StringList", "Binary",        "Date", "Time",
                               "DateTime", "Integer64",  "Integer64List", ""};
        for (int i = 0; i < 14; ++i)
            QTest::newRow(qPrintable(QString::number(i))) << i << QString::fromLatin1(names[i]);
    }
    void typeNames()
    {
        QFETCH(int, code);
        QFETCH(QString, name);
        QCOMPARE(KaFieldDefn::typeName(code), name);
    }

    void featureCopyOnWrite()
    {
        KaFeature original(roadDefn(), 7);
        QVERIFY(original.isValid());
        QVERIFY(original.setField(QStringLiteral("name"), QStringLiteral("Ring Road")));
        original.setGeometry(new KaLineString(QVector<KaPointXY>{{0, 0}, {1, 1}}));

        KaFeature copy = original;
        QVERIFY(copy == original);
        // This compares addresses, not shapes: copying a feature must not clone its geometry.
        QCOMPARE(copy.geometry(), original.geometry()); // still shared

        copy.setField(QStringLiteral("name"), QStringLiteral("Changed"));
        copy.setFID(8);
        // Writing through geometryRef() has to separate the geometry as well as the attributes, or
        // the original's line would move too.
        copy.geometryRef()->moveVertex(KaVertexId(0, 0, 0), KaPoint(5, 5));

        QCOMPARE(original.FID(), 7);
        QCOMPARE(original.field(QStringLiteral("name")).value().toString(), QStringLiteral("Ring Road"));
        QCOMPARE(original.geometry()->asWkt(), QStringLiteral("LINESTRING (0 0,1 1)"));
        QCOMPARE(copy.geometry()->asWkt(), QStringLiteral("LINESTRING (5 5,1 1)"));
        QVERIFY(copy != original);
    }

    void featureCopiesOnOtherThreads()
    {
        KaFeature feature(roadDefn(), 1);
        feature.setField(1, 2);
        // Distinct copies written on several threads never disturb each other.
        const QVector<int> lanes{3, 4, 5, 6, 7, 8};
        QList<QFuture<KaFeature>> futures;
        for (int value : lanes) {
            // The lambda captures the feature by value, so the tasks hold copies that share data
            // at first and separate on the first write, while other threads do the same.
            futures.append(QtConcurrent::run([feature, value]() {
                KaFeature copy = feature;
                for (int i = 0; i < 1000; ++i)
                    copy.setField(1, value);
                return copy;
            }));
        }
        for (int i = 0; i < lanes.size(); ++i)
            QCOMPARE(futures[i].result().field(1).value().toInt(), lanes[i]);
        // The source feature keeps its 2 after 6000 writes to its copies.
        QCOMPARE(feature.field(1).value().toInt(), 2);
    }

    void settingFields()
    {
        KaFeature feature(roadDefn());
        QCOMPARE(feature.FID(), KA_NULL_FID);
        QVERIFY(!feature.setField(QStringLiteral("absent"), 1));
        // The valid indexes are 0 to 2, so 3 is the first one that must be refused.
        QVERIFY(!feature.setField(3, 1));
        QVERIFY(feature.setField(QStringLiteral("width"), 3.5));
        QVERIFY(!feature.field(QStringLiteral("absent")).isValid());
        QVERIFY(feature.field(QStringLiteral("width")).isValid());
        QCOMPARE(feature.attributes().size(), 3);
        // A field that was not set still has its place among the attributes and reads as null.
        QVERIFY(feature.field(0).isNull());

        // Keeping values by name across a definition change.
        KaFeatureDefn wider = roadDefn();
        // The new order is lanes, width, surface. Width moves from index 2 to 1, so keeping values
        // by position would put 3.5 in the wrong field.
        wider.removeFieldDefn(QStringLiteral("name"));
        wider.addFieldDefn(KaFieldDefn(QStringLiteral("surface"), KaFieldString));
        feature.setFeatureDefn(wider, false);
        QCOMPARE(feature.field(QStringLiteral("width")).value().toDouble(), 3.5);
        QVERIFY(feature.field(QStringLiteral("surface")).isNull());
        // With true the values are dropped, even though the definition is the same as before.
        feature.setFeatureDefn(wider, true);
        QVERIFY(feature.field(QStringLiteral("width")).isNull());

        KaFeature invalid;
        QVERIFY(!invalid.isValid());
        QVERIFY(!invalid.hasGeometry());
        QVERIFY(invalid.geometryIsNull());
    }

    void fieldTexts_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("shortest double") << QVariant(0.1) << "0.1";
        QTest::newRow("long double") << QVariant(1234567.891011121) << "1234567.891011121";
        QTest::newRow("integer") << QVariant(42) << "42";
        // This is 2^53 + 1, which a double cannot hold; a detour through double would print a last
        // digit of 2.
        QTest::newRow("int64") << QVariant(qint64(9007199254740993)) << "9007199254740993";
        QTest::newRow("null") << QVariant() << "";
        QTest::newRow("date time") << QVariant(QDateTime(QDate(2024, 2, 29), QTime(13, 5, 9))) << "2024-02-29 13:05:09";
    }
    void fieldTexts()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        // The field is declared as real for every row, yet the text must follow the type of the
        // value.
        const KaField field(KaFieldDefn(QStringLiteral("f"), KaFieldReal), value);
        QCOMPARE(field.asString(), text);
        QCOMPARE(field.asString('f'), text);
    }

    // Ids kept as runs against a QSet of the same ids, added in order (as
    // a store gives them), at random and in runs united from two sets: the
    // same ids, and no two runs that could be one.
    void idRangesHoldTheIdsAdded_data()
    {
        QTest::addColumn<int>("order"); // 0 ascending with gaps, 1 random, 2 united halves
        QTest::addColumn<int>("seed");
        for (int seed = 1; seed <= 3; ++seed) {
            QTest::addRow("ascending, seed %d", seed) << 0 << seed;
            QTest::addRow("random, seed %d", seed) << 1 << seed;
            QTest::addRow("united, seed %d", seed) << 2 << seed;
        }
    }

    void idRangesHoldTheIdsAdded()
    {
        QFETCH(int, order);
        QFETCH(int, seed);
        // A fixed seed makes a failing row repeatable.
        QRandomGenerator random{quint32(seed)};
        QSet<qint64> expected;
        KaFeatureIdRanges ranges;
        KaFeatureIdRanges other;
        qint64 next = 1;
        for (int i = 0; i < 2000; ++i) {
            // Ascending ids grow by 1 or, about one time in three, by 2, which leaves gaps. Random
            // ids lie from 1 to 599, so 2000 draws must contain duplicates.
            const qint64 id = order == 0 ? (next += random.bounded(3) == 0 ? 2 : 1) : random.bounded(1, 600);
            expected.insert(id);
            (order == 2 && i % 2 ? other : ranges).add(id);
        }
        // For orders 0 and 1 the other set is empty, and uniting with it must change nothing.
        ranges.unite(other);
        QCOMPARE(ranges.toSet(), expected);
        // The count is of ids, not runs, and a repeated id counts once.
        QCOMPARE(ranges.count(), qint64(expected.size()));
        for (qint64 id = 0; id <= 601; ++id)
            QCOMPARE(ranges.contains(id), expected.contains(id));
        // Runs must be in ascending order with at least one missing id between them. 3-5 and 7-8
        // may stand apart, but 3-5 and 6-8 must have been merged into 3-8.
        for (int run = 0; run < ranges.runCount(); ++run) {
            QVERIFY(ranges.runFirst(run) <= ranges.runLast(run));
            if (run > 0)
                QVERIFY(ranges.runFirst(run) > ranges.runLast(run - 1) + 1);
        }
    }
};

QTEST_GUILESS_MAIN(TestFeatureModel)
#include "tst_feature_model.moc"
