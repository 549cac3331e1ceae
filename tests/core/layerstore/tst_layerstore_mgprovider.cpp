/*
 * Pins down what the mixed-geometry provider base does when a subclass overrides as little as
 * possible: edits are refused, lookups come back empty and settings hold fixed defaults. A second
 * provider returns a different count for each WKB type, so the result tells which count the base
 * asked for. The last test fixes the order and signatures of the base's own signals.
 */
#include "KaFeatureIterator.h"
#include "KaMultiGeometryDataProvider.h"

#include <QSignalSpy>
#include <QTest>

// The defaults of the mixed-geometry provider base, seen through a provider
// that supplies only what every provider must.
class MinimalProvider : public KaMultiGeometryDataProvider
{
public:
    QString name() const override { return QStringLiteral("minimal"); }
    bool isValid() const override { return true; }
    KaSpatialReference* spatialReference() const override { return nullptr; }
    KaRectangle extent() const override { return KaRectangle(); }
    KaVectorDataProvider* clone() const override { return nullptr; }
    KaFeatureIterator features(const KaFeatureRequest& = KaFeatureRequest()) override { return KaFeatureIterator(); }
    KaWkbTypes::Type wkbType() const override { return KaWkbTypes::Unknown; }
    KaFeatureDefn featureDefn() const override { return m_defn; }
    qint64 folderCount() override { return 0; }
    bool addNode(KaNode*) override { return false; }
    // Declaring this override hides the base's other removeNode forms; the using line below brings
    // back the one taking an id, which defaults() calls.
    bool removeNode(KaNode*) override { return false; }
    using KaMultiGeometryDataProvider::removeNode;
    bool changeSameFolderNodePos(KaNode*, KaNode*) override { return false; }

    // Public so that a test can fill in the fields featureDefn() reports.
    KaFeatureDefn m_defn;
};

// Counts per kind, to show which count the per-geometry form asks.
class CountingProvider : public MinimalProvider
{
public:
    qint64 featureCount() const override { return 100; }
    // The type is readable from the result: 11 means type 1 was asked for, while 100 can only be
    // the total above. The using line below keeps the per-geometry form callable beside these two
    // overrides.
    qint64 featureCount(KaWkbTypes::Type type) const override { return 10 + int(type); }
    using MinimalProvider::featureCount;
};

class TestLayerstoreMgProvider : public QObject
{
    Q_OBJECT

private slots:
    void defaults()
    {
        MinimalProvider provider;
        provider.m_defn.addFieldDefn(KaFieldDefn(QStringLiteral("a"), KaFieldString));
        // Without an override the layer spans levels 0 to 23.
        QCOMPARE(provider.maxLevel(), 23);
        QCOMPARE(provider.minLevel(), 0);
        QVERIFY(provider.isAlwaysVisible());
        QVERIFY(provider.isLabelVisible());
        QVERIFY(!provider.createTime().isValid());
        QCOMPARE(provider.rootNode(), nullptr);
        // The cast makes it plain that the id form is meant, not the one taking a node.
        QVERIFY(!provider.removeNode(qint64(1)));
        QVERIFY(!provider.appendNodes(QList<KaNode*>(), -1));
        QVERIFY(provider.findNodes(0, 5, -1).isEmpty());
        // Refused even though a field "a" exists, and the name field stays empty.
        QVERIFY(!provider.setFeatureNameField(QStringLiteral("a")));
        QVERIFY(provider.featureNameField().isEmpty());
        // Without an override the attribute fields are simply the feature fields.
        QCOMPARE(provider.attributeDefn(), provider.m_defn);
        KaFeature feature;
        QVERIFY(!provider.addFeature(feature));
        QList<KaFeature> list{feature};
        QVERIFY(!provider.addFeatures(list));
        QVERIFY(!provider.deleteFeatures({1}));
        QCOMPARE(provider.featureCount(), qint64(0));
        QCOMPARE(provider.featureCount(KaWkbTypes::PolygonGeometry), qint64(0));

        const KaMultiGeometryDataProvider::PropertyOptions options = provider.Options();
        // Empty but not null: QString tells the two apart, and a default-constructed one would
        // fail here.
        QVERIFY(!options.nameField.isNull() && options.nameField.isEmpty());
        QVERIFY(!options.bubbleField.isNull() && options.bubbleField.isEmpty());
        QCOMPARE(options.option, 0);
        // Options() gives access to the provider's own object, so the change is seen by the next
        // call, whereas the variable options above is a copy.
        provider.Options().nameField = QStringLiteral("name");
        QCOMPARE(provider.Options().nameField, QStringLiteral("name"));
    }

    void countByGeometry_data()
    {
        QTest::addColumn<int>("geometry");
        QTest::addColumn<qint64>("count");
        // The point geometry asks for WKB type 1, so 10 + 1 = 11; line and polygon follow with 2
        // and 3.
        QTest::newRow("point") << int(KaWkbTypes::PointGeometry) << 11LL;
        QTest::newRow("line") << int(KaWkbTypes::LineGeometry) << 12LL;
        QTest::newRow("polygon") << int(KaWkbTypes::PolygonGeometry) << 13LL;
        // Unknown and null geometries match no single type and fall back to the total of 100.
        QTest::newRow("unknown") << int(KaWkbTypes::UnknownGeometry) << 100LL;
        QTest::newRow("null") << int(KaWkbTypes::NullGeometry) << 100LL;
    }

    void countByGeometry()
    {
        QFETCH(int, geometry);
        QFETCH(qint64, count);
        CountingProvider provider;
        QCOMPARE(provider.featureCount(KaWkbTypes::GeometryType(geometry)), count);
    }

    void signalsInOrder()
    {
        const QMetaObject& meta = KaMultiGeometryDataProvider::staticMetaObject;
        // methodOffset() is the index of the first method the class itself declares, so inherited
        // ones are not counted.
        const int first = meta.methodOffset();
        // A signal, slot or invokable method added to the base changes this count, and reordering
        // the signals changes the indexes checked below.
        QCOMPARE(meta.methodCount() - first, 2);
        QCOMPARE(meta.method(first).methodSignature(), QByteArray("sigNameFieldChange()"));
        QCOMPARE(meta.method(first + 1).methodSignature(), QByteArray("sigFeatureSymbolChanged(QList<qint64>)"));

        MinimalProvider provider;
        QSignalSpy spy(&provider, &KaMultiGeometryDataProvider::sigFeatureSymbolChanged);
        emit provider.sigFeatureSymbolChanged({3, 4});
        QCOMPARE(spy.count(), 1);
        // The id list must arrive whole and in order as the signal's first argument.
        QCOMPARE(spy.first().first().value<QList<qint64>>(), (QList<qint64>{3, 4}));
    }
};

QTEST_GUILESS_MAIN(TestLayerstoreMgProvider)
#include "tst_layerstore_mgprovider.moc"
