/*
 * Adds, deletes and restores user fields of a layer, and sets its properties, checking the outcome
 * through the store and again with SQL on the file itself. A field is known by two numbers: its
 * index in the feature definition, where the system fields come first, and its mapping, the number
 * in its column name in the attribute table. deleteFields takes indexes while undoDeleteFields
 * takes a map of names to mappings, so the tests fetch that map before they delete. The properties
 * are written by one store and read by a second one opened on the same path.
 */
#include "LayerstoreTestUtil.h"

#include <QTemporaryDir>
#include <QTest>

using namespace LayerstoreTest;

// User fields (add, soft delete, restore) and the layer properties row.
class TestLayerstoreFields : public QObject
{
    Q_OBJECT

private:
    // Lists the field names in index order, so a comparison checks positions as well as presence.
    static QStringList names(const KaFeatureDefn& defn)
    {
        QStringList list;
        for (int i = 0; i < defn.count(); ++i)
            list << defn.at(i).name();
        return list;
    }

private slots:
    void addDeleteAndRestore()
    {
        QTemporaryDir dir;
        auto store = createLayer(
            dir.path(), 1,
            fields({field(QStringLiteral("a"), KaFieldString), field(QStringLiteral("b"), KaFieldInteger)}));
        QVERIFY(store);
        // The three system fields hold indexes 0 to 2, so the first user field is index 3.
        QCOMPARE(names(store->featureDefn()), (QStringList{"ka_label", "ka_symbol", "ka_visible", "a", "b"}));
        QCOMPARE(store->fieldIndexes(), (QList<int>{0, 1, 2, 3, 4}));
        const KaFeatureDefn attributes = store->attributeDefn();
        QCOMPARE(names(attributes), (QStringList{"a", "b"}));
        // attributeDefn leaves the system fields out and counts from 0: "b" is 1 here but 4 in
        // featureDefn.
        QCOMPARE(attributes.at(1).originIndex(), 1);
        // A new row starts with the visible bit 0x40000000 and the two lowest bits set.
        QCOMPARE(store->featureDefn().at(2).defaultValue().toLongLong(), qint64(0x40000003));

        KaFeature f = feature(*store, QStringLiteral("POINT (1 1)"),
                              {{QStringLiteral("a"), QStringLiteral("kept")}, {QStringLiteral("b"), 7}});
        QVERIFY(store->addFeature(f));
        KaFeature read(store->featureDefn());
        QVERIFY(store->getFeature(read, f.FID())); // cached with the old list

        // "a" already exists and is passed over, so only "c" is added. It takes mapping 3, after 1
        // for "a" and 2 for "b", hence the column field_3 checked below.
        QVERIFY(store->addFeatureDefn(fields({field(QStringLiteral("a"), KaFieldString),
                                              field(QStringLiteral("c"), KaFieldReal, QStringLiteral("2.5"))})));
        QCOMPARE(names(store->featureDefn()), (QStringList{"ka_label", "ka_symbol", "ka_visible", "a", "b", "c"}));
        QCOMPARE(store->featureDefn().at(5).precision(), 15);
        const QString path = layerPath(dir.path());
        QCOMPARE(sqlite(path, QStringLiteral("SELECT name || ':' || type || ':' || dflt_value FROM "
                                             "pragma_table_info('attribute') WHERE name = 'field_3'")),
                 QStringLiteral("field_3:REAL:2.5"));
        // The row was last read with five fields; reading it into a six-field feature must not
        // hand back values laid out for the old list.
        KaFeature wide(store->featureDefn());
        QVERIFY(store->getFeature(wide, f.FID()));
        QCOMPARE(wide.attribute(QStringLiteral("a")).toString(), QStringLiteral("kept"));

        // Names without a field are left out of the map. The value is the mapping 1, not the index
        // 3, and the map is kept for the restore further down.
        const QMap<QString, int> mapping = store->filedMapping({QStringLiteral("a"), QStringLiteral("x")});
        QCOMPARE(mapping, (QMap<QString, int>{{QStringLiteral("a"), 1}}));
        QVERIFY(store->deleteFields({0, 1, 2, 99})); // system fields and unknown indexes delete nothing
        QCOMPARE(store->featureDefn().count(), 6);
        QVERIFY(store->deleteFields({3}));
        QCOMPARE(names(store->featureDefn()), (QStringList{"ka_label", "ka_symbol", "ka_visible", "b", "c"}));
        // An empty list is refused here, although a list matching no deletable field succeeded
        // above and an empty restore succeeds below.
        QVERIFY(!store->deleteFields({}));

        // A new field of the same name, then the old one restored: both live,
        // the name maps to the newer one.
        QVERIFY(store->addFeatureDefn(fields({field(QStringLiteral("a"), KaFieldString)})));
        // The map still says a:1, so this revives the first "a" beside the new one, which was
        // given mapping 4 and not the deleted field's number.
        QVERIFY(store->undoDeleteFields(mapping));
        QCOMPARE(store->filedMapping({QStringLiteral("a")}).value(QStringLiteral("a")), 4);
        // Each entry is name, mapping and deleted flag run together: a10 is "a" with mapping 1,
        // not deleted.
        QCOMPARE(sqlite(path, QStringLiteral(
                                  "SELECT group_concat(name || mapping || field_deleted, ',') FROM attribute_field")),
                 QStringLiteral("a10,b20,c30,a40"));
        QVERIFY(store->undoDeleteFields({}));

        // Restoring brings the old values back.
        auto other =
            createLayer(dir.path(), 1, fields({field(QStringLiteral("v"), KaFieldString)}), QStringLiteral("other"));
        KaFeature g =
            feature(*other, QStringLiteral("POINT (1 1)"), {{QStringLiteral("v"), QStringLiteral("old value")}});
        QVERIFY(other->addFeature(g));
        const QMap<QString, int> vMapping = other->filedMapping({QStringLiteral("v")});
        QVERIFY(other->deleteFields({3}));
        // Only the three system fields are left once "v" is gone.
        QCOMPARE(other->featureDefn().count(), 3);
        QVERIFY(other->undoDeleteFields(vMapping));
        KaFeature back(other->featureDefn());
        QVERIFY(other->getFeature(back, g.FID()));
        QCOMPARE(back.attribute(QStringLiteral("v")).toString(), QStringLiteral("old value"));
    }

    void properties()
    {
        QTemporaryDir dir;
        {
            auto store = createLayer(dir.path(), 3, fields({field(QStringLiteral("title"), KaFieldString)}));
            QVERIFY(store);
            QCOMPARE(store->layerName(), QStringLiteral("layer"));
            // The quote would end an SQL literal if put in unescaped, and the %1 would be replaced
            // if the text went through a later QString::arg().
            store->setLayerName(QStringLiteral("It's 100%1"));
            QVERIFY(!store->setFeatureNameField(QStringLiteral("nosuch")));
            // Three system fields and "title": the refused name has not been added as a field.
            QVERIFY(store->featureDefn().count() == 4);
            QVERIFY(store->setFeatureNameField(QStringLiteral("title")));
            QVERIFY(store->setLabelNameField(QStringLiteral("title")));
            store->setIsAlwaysVisible(false);
            store->setIsLabelVisible(false);
            store->setMinLevel(5);
            store->setMaxLevel(18);
            QVERIFY(store->createTime().isValid());
            QVERIFY(qAbs(store->createTime().secsTo(QDateTime::currentDateTime())) < 3600);
        }
        // A second store has none of the first one's state in memory, so each value below must
        // have come through the file.
        KaLayerSpatialiteDB store(layerPath(dir.path()));
        QCOMPARE(store.layerName(), QStringLiteral("It's 100%1"));
        QCOMPARE(store.featureNameField(), QStringLiteral("title"));
        QCOMPARE(store.labelNameField(), QStringLiteral("title"));
        QVERIFY(!store.isAlwaysVisible());
        QVERIFY(!store.isLabelVisible());
        QCOMPARE(store.minLevel(), 5);
        QCOMPARE(store.maxLevel(), 18);
        QCOMPARE(store.wkbType(), 3);
        // The name is stored as plain text, with neither the quote doubled nor the placeholder
        // filled.
        QCOMPARE(sqlite(layerPath(dir.path()), QStringLiteral("SELECT name FROM properties_schema")),
                 QStringLiteral("It's 100%1"));
    }
};

QTEST_GUILESS_MAIN(TestLayerstoreFields)
#include "tst_layerstore_fields.moc"
