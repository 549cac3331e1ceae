/*
 * Tests which system fields KaCoreModule gives to features: the full set, the set for a layer type
 * and the set for a WKB geometry type. Each definition is reduced to its field names and compared
 * with one of five constant lists, so the order of the fields is checked as well as their
 * presence. Types stand in the tables as plain integers and are cast to the enums at the call,
 * which ties the tests to the numeric values.
 */
#include "KaCoreModule.h"
#include "KaFieldDefn.h"

#include <QTest>

namespace
{
// Keeps the order of the definition, and gives an empty list for one without fields.
QStringList fieldNames(const KaFeatureDefn& defn)
{
    QStringList names;
    for (int i = 0; i < defn.count(); ++i)
        names << defn.at(i).name();
    return names;
}

// The shorter lists below keep this order and leave fields out. All of them begin with ka_name and
// end with ka_memo.
const QStringList kAll = {"ka_name", "ka_x", "ka_y", "ka_z", "ka_place", "ka_length", "ka_area", "ka_memo"};
const QStringList kPoint = {"ka_name", "ka_x", "ka_y", "ka_z", "ka_place", "ka_memo"};
const QStringList kLine = {"ka_name", "ka_length", "ka_memo"};
const QStringList kPolygon = {"ka_name", "ka_length", "ka_area", "ka_memo"};
const QStringList kBare = {"ka_name", "ka_memo"};
}

class TestFrameFields : public QObject
{
    Q_OBJECT
private slots:
    void allSystemFields()
    {
        const KaFeatureDefn defn = KaCoreModule::systemFeatureDefn();
        QCOMPARE(fieldNames(defn), kAll);
        const QMap<QString, int> types = {{"ka_name", 5},  {"ka_x", 3},      {"ka_y", 3},    {"ka_z", 3},
                                          {"ka_place", 5}, {"ka_length", 3}, {"ka_area", 3}, {"ka_memo", 5}};
        for (int i = 0; i < defn.count(); ++i) {
            const KaFieldDefn field = defn.at(i);
            // Comparing integers means that renumbering the enum fails here, even if the names
            // still fit.
            QCOMPARE(int(field.type()), types.value(field.name()));
            QCOMPARE(int(field.subType()), 0);
            QCOMPARE(int(field.origin()), 0);
        }
        const QVariant place = defn.at(QStringLiteral("ka_place")).defaultValue();
        // QCOMPARE treats a null and an empty string as equal, so this check is needed to tell an
        // empty text default from no default at all.
        QVERIFY(!place.isNull());
        QCOMPARE(place.toString(), QString());
    }

    void byLayerType_data()
    {
        QTest::addColumn<int>("layerType");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("folder") << 0 << kBare;
        QTest::newRow("point") << 1 << kPoint;
        QTest::newRow("line") << 2 << kLine;
        QTest::newRow("polygon") << 3 << kPolygon;
        QTest::newRow("mixed") << 4 << kBare;
    }

    void byLayerType()
    {
        QFETCH(int, layerType);
        QFETCH(QStringList, names);
        const KaFeatureDefn defn = KaCoreModule::defaultSystemFeatureDefn(KaMapCore::E_KA_LAYERS_TYPE(layerType));
        QCOMPARE(fieldNames(defn), names);
        // Repeats the call and compares the whole definition, not just the names, so two calls
        // must give equal results.
        QCOMPARE(defn, KaCoreModule::defaultSystemFeatureDefn(KaMapCore::E_KA_LAYERS_TYPE(layerType)));
    }

    void byGeometryType_data()
    {
        QTest::addColumn<int>("wkbType");
        QTest::addColumn<QStringList>("names");
        // In WKB numbering 1 is a point and 4 a multipoint, and adding 1000 gives the form with Z.
        // The line and polygon rows follow the same pattern.
        for (int type : {1, 4, 1001, 1004})
            QTest::newRow(qPrintable(QStringLiteral("point %1").arg(type))) << type << kPoint;
        for (int type : {2, 5, 1002, 1005})
            QTest::newRow(qPrintable(QStringLiteral("line %1").arg(type))) << type << kLine;
        for (int type : {3, 6, 1003, 1006})
            QTest::newRow(qPrintable(QStringLiteral("polygon %1").arg(type))) << type << kPolygon;
        QTest::newRow("geometry collection") << 7 << kAll;
        QTest::newRow("unknown") << 0 << kBare;
        QTest::newRow("no geometry") << 100 << kBare;
        // Only the plain collection, 7, gets all fields. Its Z form falls back to the bare set, as
        // does the M form of a point below.
        QTest::newRow("collection Z") << 1007 << kBare;
        QTest::newRow("point M") << 2001 << kBare;
    }

    void byGeometryType()
    {
        QFETCH(int, wkbType);
        QFETCH(QStringList, names);
        QCOMPARE(fieldNames(KaCoreModule::defaultSystemFeatureDefn(KaWkbTypes::Type(wkbType))), names);
    }

    void multiPointZEqualsPointLayer()
    {
        // Full equality, where byGeometryType compares only names: MultiPointZ and the point layer
        // must agree in everything the definition's comparison covers.
        QCOMPARE(KaCoreModule::defaultSystemFeatureDefn(KaWkbTypes::Type(1004)),
                 KaCoreModule::defaultSystemFeatureDefn(KaMapCore::E_KA_LAYERS_POINT));
    }
};

QTEST_GUILESS_MAIN(TestFrameFields)
#include "tst_frame_fields.moc"
