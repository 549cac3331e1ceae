/*
 * Checks the value types that wrap a JSON object, with no manager, file or network involved.
 * KaMapInfo is read through its accessors, KaCustomMapInfo is changed through its setters and
 * inspected as raw JSON, and KaMapViewStatus is tried both ways. The cases mostly settle what a
 * missing, empty or oddly typed key means and which entry counts when a type appears twice.
 */
#include "KaBaseMapTestSupport.h"
#include "KaCustomMapInfo.h"
#include "KaMapInfo.h"
#include "KaMapViewStatus.h"

#include <QJsonArray>

namespace
{
// Text that does not parse gives an empty object, so a typing error in a row would look like a row
// with missing keys.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}
}

class TestBasemapInfo : public QObject
{
    Q_OBJECT
private slots:
    // One row per map object: what each accessor reads from it.
    void readsMapObjects_data()
    {
        QTest::addColumn<QJsonObject>("map");
        // The key of an entry in the table that readsMapObjects() builds; a row for a new accessor
        // needs an entry there too.
        QTest::addColumn<QString>("accessor");
        QTest::addColumn<QVariant>("expected");
        const QJsonObject empty;
        // -1 keeps a missing id apart from 0, which is the id of a real map.
        QTest::newRow("id missing") << empty << "id" << QVariant(-1);
        QTest::newRow("name missing") << empty << "name" << QVariant(QStringLiteral("未命名地图"));
        // An empty name counts as missing, and so does an empty icon path below. Other text is
        // passed on unchanged, even with a line break in it.
        QTest::newRow("name empty") << json(R"({"name":""})") << "name" << QVariant(QStringLiteral("未命名地图"));
        QTest::newRow("name with line break")
            << json(R"({"name":"a\nb"})") << "name" << QVariant(QStringLiteral("a\nb"));
        QTest::newRow("proj missing") << empty << "proj" << QVariant(4326);
        // The sign is part of the value and must survive the reading.
        QTest::newRow("proj gcj") << json(R"({"proj":-3857})") << "proj" << QVariant(-3857);
        QTest::newRow("size missing") << empty << "tileSize" << QVariant(256);
        QTest::newRow("icon missing") << empty << "iconPath" << QVariant(QStringLiteral(":/map/MapIcon/CustomMap.png"));
        QTest::newRow("icon empty") << json(R"({"icon_path":""})") << "iconPath"
                                    << QVariant(QStringLiteral(":/map/MapIcon/CustomMap.png"));
        // Both the number 1 and the boolean true switch a map on. The text "1" does not, and
        // neither does a missing key.
        QTest::newRow("enable 1") << json(R"({"enable":1})") << "isEnable" << QVariant(true);
        QTest::newRow("enable 0") << json(R"({"enable":0})") << "isEnable" << QVariant(false);
        QTest::newRow("enable true") << json(R"({"enable":true})") << "isEnable" << QVariant(true);
        QTest::newRow("enable false") << json(R"({"enable":false})") << "isEnable" << QVariant(false);
        QTest::newRow("enable text") << json(R"({"enable":"1"})") << "isEnable" << QVariant(false);
        QTest::newRow("enable missing") << empty << "isEnable" << QVariant(false);
        // One entry of a usable type is enough, and it needs no URL. Type 3 does not count, even
        // when it is enabled and has one.
        QTest::newRow("types 2 and 4 valid")
            << json(R"({"resource":[{"type":2},{"type":4}]})") << "isValid" << QVariant(true);
        QTest::newRow("type 3 only invalid")
            << json(R"({"resource":[{"type":3,"url":"x","enable":1}]})") << "isValid" << QVariant(false);
        // Type 4 stands first in the array and is enabled, yet the answer is 2, so the position in
        // the array does not decide.
        QTest::newRow("default type 2") << json(R"({"resource":[{"type":4,"enable":1,"url":""},)"
                                                R"({"type":2,"enable":1,"url":"u"}]})")
                                        << "defaultType" << QVariant(2);
        // A disabled type is passed over even though it has a URL.
        QTest::newRow("default type 4") << json(R"({"resource":[{"type":2,"enable":0,"url":"u"},)"
                                                R"({"type":4,"enable":1,"url":"t"}]})")
                                        << "defaultType" << QVariant(4);
        QTest::newRow("no enabled type") << json(R"({"resource":[{"type":1,"enable":0,"url":"u"}]})") << "defaultType"
                                         << QVariant(-1);
        // A type needs the url key to be enabled, but the key may hold an empty text, as the next
        // row shows. Labels follow the same rule: the presence of label_url counts, not its
        // content.
        QTest::newRow("enabled without url")
            << json(R"({"resource":[{"type":1,"enable":1}]})") << "isEnable1" << QVariant(false);
        QTest::newRow("enabled with empty url")
            << json(R"({"resource":[{"type":1,"enable":1,"url":""}]})") << "isEnable1" << QVariant(true);
        QTest::newRow("empty label is a label")
            << json(R"({"resource":[{"type":2,"label_url":""}]})") << "haveLabel2" << QVariant(true);
        // The number 7 is no object and is skipped; of the two type 1 entries the earlier one
        // answers.
        QTest::newRow("first entry of a type wins")
            << json(R"({"resource":[7,{"type":1,"url":"first"},{"type":1,"url":"second"}]})") << "url1"
            << QVariant(QStringLiteral("first"));
        // The text is split at each semicolon and empty parts stay, so "a;;b" gives three parts
        // with an empty one in the middle.
        QTest::newRow("sub-domains keep empty parts")
            << json(R"({"resource":[{"type":1,"url_sub_domain":"a;;b"}]})") << "urlSubDomain1"
            << QVariant(QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")});
        // A missing key gives a list with one empty text, as splitting an empty text does, and not
        // an empty list.
        QTest::newRow("sub-domains missing")
            << json(R"({"resource":[{"type":1}]})") << "urlSubDomain1" << QVariant(QStringList{QString()});
        QTest::newRow("token type missing") << json(R"({"resource":[{"type":1}]})") << "urlTokenType1" << QVariant(0);
        QTest::newRow("label token type")
            << json(R"({"resource":[{"type":1,"label_url_token_type":2}]})") << "labelUrlTokenType1" << QVariant(2);
        // Tile headers and label headers are stored under separate keys; the second argument of
        // rawHeader() picks the label ones when it is true.
        QTest::newRow("headers") << json(R"({"resource":[{"type":1,"header":{"X-A":"1"}}]})") << "rawHeader1"
                                 << QVariant(QVariantMap{{QStringLiteral("X-A"), QStringLiteral("1")}});
        QTest::newRow("label headers") << json(R"({"resource":[{"type":1,"label_header":{"X-B":"2"}}]})")
                                       << "rawLabelHeader1"
                                       << QVariant(QVariantMap{{QStringLiteral("X-B"), QStringLiteral("2")}});
    }
    void readsMapObjects()
    {
        QFETCH(QJsonObject, map);
        QFETCH(QString, accessor);
        QFETCH(QVariant, expected);
        const KaMapInfo info(map);
        // The whole table is filled for each row, so every accessor in it also has to cope with
        // the JSON of rows meant for others.
        const QMap<QString, QVariant> values{
            {"id", info.id()},
            {"name", info.name()},
            {"proj", info.proj()},
            {"tileSize", info.tileSize()},
            {"iconPath", info.iconPath()},
            {"isEnable", info.isEnable()},
            {"isValid", info.isValid()},
            {"defaultType", info.defaultType()},
            {"isEnable1", info.isEnable(1)},
            {"haveLabel2", info.haveLabel(2)},
            {"url1", info.url(1)},
            {"urlSubDomain1", info.urlSubDomain(1)},
            {"urlTokenType1", info.urlTokenType(1)},
            {"labelUrlTokenType1", info.labelUrlTokenType(1)},
            {"rawHeader1", QVariant(info.rawHeader(1, false))},
            {"rawLabelHeader1", QVariant(info.rawHeader(1, true))},
        };
        // QMap answers an unknown key with an invalid QVariant, so a misspelled accessor would
        // otherwise show up as a confusing mismatch.
        QVERIFY2(values.contains(accessor), qPrintable(accessor));
        QCOMPARE(values.value(accessor), expected);
    }

    // Follows one object through a chain of setters, so each step relies on the entries the
    // earlier ones left behind.
    void settersWriteOneEntryPerType()
    {
        KaCustomMapInfo info;
        // With no entry for the type yet, setUrl() creates one and switches it on. The compact
        // text below has its keys in alphabetical order because QJsonObject keeps them sorted.
        info.setUrl(1, QStringLiteral("https://a.example/{z}/{x}/{y}"));
        QCOMPARE(QJsonDocument(info.value("resource").toArray()).toJson(QJsonDocument::Compact),
                 QByteArray("[{\"enable\":1,\"type\":1,\"url\":\"https://a.example/{z}/{x}/{y}\"}]"));
        info.setLabel(1, QStringLiteral("https://l.example"));
        info.setHost(1, QStringLiteral("a.example"));
        info.setReferer(1, QStringLiteral("https://r.example/"));
        // Label, host and referer went into the entry that setUrl() made, not into new ones.
        QCOMPARE(info.value("resource").toArray().size(), 1);
        QCOMPARE(info.label(1), QStringLiteral("https://l.example"));
        QCOMPARE(info.host(1), QStringLiteral("a.example"));
        QCOMPARE(info.referer(1), QStringLiteral("https://r.example/"));

        // These two change existing entries only.
        info.setTypeEnable(4, true);
        QVariantMap headers{{QStringLiteral("X-K"), QStringLiteral("v")}};
        info.setRawHeader(4, false, headers);
        // Type 4 has no entry at this point, so neither call had anything to change.
        QVERIFY(!info.haveType(4));
        info.setTypeEnable(1, false);
        info.setRawHeader(1, true, headers);
        QCOMPARE(info.value("resource").toArray().size(), 1);
        QVERIFY(!info.isEnable(1));
        QCOMPARE(info.rawHeader(1, true), headers);

        // setUrl() does add an entry for a new type, which makes two; removing type 1 then leaves
        // type 4 alone.
        info.setUrl(4, QStringLiteral("https://t.example"));
        QCOMPARE(info.value("resource").toArray().size(), 2);
        info.removeType(1);
        QVERIFY(!info.haveType(1));
        QVERIFY(info.haveType(4));
    }

    // Setters and removeType() stop at the first entry of a type. The host goes into entry "a"
    // alone, and once that is removed the second entry takes over, so url(2) changes to "b".
    void duplicateTypesUseTheFirst()
    {
        KaCustomMapInfo info(json(R"({"resource":[{"type":2,"url":"a"},{"type":2,"url":"b"}]})"));
        info.setHost(2, QStringLiteral("h"));
        QCOMPARE(info.value("resource").toArray().at(0).toObject().value("host").toString(), QStringLiteral("h"));
        QVERIFY(!info.value("resource").toArray().at(1).toObject().contains("host"));
        info.removeType(2);
        QCOMPARE(info.url(2), QStringLiteral("b"));
    }

    void mapLevelSetters()
    {
        KaCustomMapInfo info;
        info.setId(1003);
        info.setName(QStringLiteral("我的地图"));
        info.setProj(-3857);
        info.setTileSize(512);
        info.setIconPath(QStringLiteral("/tmp/icon.png"));
        info.setEnable(true);
        QCOMPARE(info.id(), 1003);
        QCOMPARE(info.name(), QStringLiteral("我的地图"));
        QCOMPARE(info.proj(), -3857);
        QCOMPARE(info.tileSize(), 512);
        QCOMPARE(info.iconPath(), QStringLiteral("/tmp/icon.png"));
        // The setter stores a true boolean, although the reader would take the number 1 as well.
        QVERIFY(info.value("enable").isBool());
        QVERIFY(info.isEnable());
        info.setEnable(false);
        QVERIFY(!info.isEnable());
    }

    // The keys id, map and type must all be present, while label may be missing and then reads as
    // false. The complete row has id 0, so it is presence that counts and not a nonzero value.
    void viewStatus_data()
    {
        QTest::addColumn<QJsonObject>("object");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("label");
        QTest::newRow("complete") << json(R"({"id":0,"map":3,"type":2,"label":true})") << true << true;
        QTest::newRow("no label") << json(R"({"id":0,"map":3,"type":2})") << true << false;
        QTest::newRow("no id") << json(R"({"map":3,"type":2})") << false << false;
        QTest::newRow("no map") << json(R"({"id":0,"type":2})") << false << false;
        QTest::newRow("no type") << json(R"({"id":0,"map":3})") << false << false;
    }
    void viewStatus()
    {
        QFETCH(QJsonObject, object);
        QFETCH(bool, valid);
        QFETCH(bool, label);
        KaMapViewStatus status(object);
        // Validity is checked before the setters run, because they fill in the map and type that
        // some rows leave out.
        QCOMPARE(status.isValid(), valid);
        QCOMPARE(status.labelEnable(), label);
        // The setters run on the invalid rows too, so they must also work on an object that lacks
        // those keys.
        status.setCurrentMap(1001);
        status.setCurrentType(4);
        status.setLabelEnable(true);
        QCOMPARE(status.currentMap(), 1001);
        QCOMPARE(status.currentType(), 4);
        QVERIFY(status.value("label").isBool());
        // Goes through a plain QJsonObject and back, which shows that the state lives wholly in
        // the JSON.
        const KaMapViewStatus copy = QJsonObject(status);
        QCOMPARE(copy.currentMap(), 1001);
    }
};

QTEST_GUILESS_MAIN(TestBasemapInfo)
#include "tst_basemap_info.moc"
