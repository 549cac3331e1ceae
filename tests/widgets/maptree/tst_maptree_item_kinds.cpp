/*
 * Checks the helpers that decide, by tree item kind, which MIME format an item is dragged as,
 * which formats and files a target takes, and how item kinds match catalogue layer types. Three
 * tests are driven by tables: a _data function lists inputs with the expected answer, and its test
 * asks the helper once for each row. A drop question takes two calls, acceptedDropMimeTypes() for
 * the target's list and canDropMimeData() to hold the dropped data against it. Neither widget nor
 * model is built.
 */
#include "KaMapTreeItemKinds.h"

#include "KaFeatureDefn.h"
#include "KaMapTreeDataItem.h"
#include "KaVectorLayer.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <QTest>

// Lets the enum travel in a QVariant, which addColumn() and QFETCH need. It has to stand before
// their first use with this type.
Q_DECLARE_METATYPE(TreeItemType)

namespace
{
// Written out here and not taken from the helpers, so a changed format string fails the test
// instead of changing both sides at once.
const QString kPointFeature = QStringLiteral("application/x-kalmora-treeitem-pointfeature");
const QString kPointLayer = QStringLiteral("application/x-kalmora-pointlayeritem");
const QString kMixedLayer = QStringLiteral("application/x-kalmora-mixedlayeritem");
const QString kFolder = QStringLiteral("application/x-kalmora-layerfolderitem");
const QString kFeatureFolder = QStringLiteral("application/x-kalmora-featurefolderitem");

// Makes data with one format and a filler payload, for questions that turn on the format. The
// caller takes ownership.
QMimeData* itemData(const QString& format)
{
    auto* data = new QMimeData;
    data->setData(format, QByteArray("1"));
    return data;
}
}

class TestMapTreeItemKinds : public QObject
{
    Q_OBJECT
private slots:
    void mimeTypes_data()
    {
        QTest::addColumn<TreeItemType>("type");
        QTest::addColumn<QString>("mime");
        const QString fallback = QStringLiteral("application/x-kalmora-treeitem");
        // Kinds without a format of their own get the general one; the symbol row at the end
        // expects the same.
        QTest::newRow("placeholder") << E_KA_TREE_ITEM_NONE << fallback;
        // The root answers with the folder format, so by format alone it cannot be told from a
        // folder.
        QTest::newRow("root") << E_KA_TREE_ITEM_VECTOR_ROOT << kFolder;
        QTest::newRow("point layer") << E_KA_TREE_ITEM_POINT_LAYER << kPointLayer;
        QTest::newRow("line layer") << E_KA_TREE_ITEM_LINE_LAYER
                                    << QStringLiteral("application/x-kalmora-linelayeritem");
        QTest::newRow("polygon layer") << E_KA_TREE_ITEM_POLYGON_LAYER
                                       << QStringLiteral("application/x-kalmora-polygonlayeritem");
        QTest::newRow("mixed layer") << E_KA_TREE_ITEM_MIXED_LAYER << kMixedLayer;
        QTest::newRow("folder") << E_KA_TREE_ITEM_LAYER_FOLDER << kFolder;
        QTest::newRow("feature") << E_KA_TREE_ITEM_FEATURE << QStringLiteral("application/x-kalmora-treeitem-feature");
        QTest::newRow("point feature") << E_KA_TREE_ITEM_POINT_FEATURE << kPointFeature;
        QTest::newRow("line feature") << E_KA_TREE_ITEM_LINE_FEATURE
                                      << QStringLiteral("application/x-kalmora-treeitem-linefeature");
        QTest::newRow("polygon feature") << E_KA_TREE_ITEM_POLYGON_FEATURE
                                         << QStringLiteral("application/x-kalmora-treeitem-polygonfeature");
        QTest::newRow("feature folder") << E_KA_TREE_ITEM_FEATURE_FOLDER << kFeatureFolder;
        QTest::newRow("temp root") << E_KA_TREE_ITEM_TEMP_ROOT
                                   << QStringLiteral("application/x-kalmora-templayerrootitem");
        QTest::newRow("temp layer") << E_KA_TREE_ITEM_TEMP_LAYER
                                    << QStringLiteral("application/x-kalmora-templayeritem");
        QTest::newRow("symbol") << E_KA_TREE_ITEM_SYMBOL << fallback;
    }

    void mimeTypes()
    {
        QFETCH(TreeItemType, type);
        QFETCH(QString, mime);
        QCOMPARE(KaMapTreeItemKinds::mimeTypeOf(type), mime);
    }

    // Which dragged kinds each target takes.
    void acceptedDrops_data()
    {
        // Each row pairs one target with one offered format, and the refusals matter as much as
        // the acceptances: a list grown too wide would pass if only accepted formats were tried.
        QTest::addColumn<TreeItemType>("target");
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("accepted");
        const QString features = QStringLiteral("Ka_Layer_Features");
        QTest::newRow("folder takes layer") << E_KA_TREE_ITEM_LAYER_FOLDER << kPointLayer << true;
        QTest::newRow("root takes folder") << E_KA_TREE_ITEM_VECTOR_ROOT << kFolder << true;
        QTest::newRow("folder refuses feature") << E_KA_TREE_ITEM_LAYER_FOLDER << kPointFeature << false;
        QTest::newRow("point layer takes clipboard") << E_KA_TREE_ITEM_POINT_LAYER << features << true;
        // A point layer takes another layer of its own geometry but no mixed one, and features
        // reach it through the clipboard format, not as dragged feature items.
        QTest::newRow("point layer takes point layer") << E_KA_TREE_ITEM_POINT_LAYER << kPointLayer << true;
        QTest::newRow("point layer refuses feature") << E_KA_TREE_ITEM_POINT_LAYER << kPointFeature << false;
        QTest::newRow("point layer refuses mixed") << E_KA_TREE_ITEM_POINT_LAYER << kMixedLayer << false;
        // A mixed layer is the other way round: it takes single features and feature folders, but
        // no whole layer.
        QTest::newRow("mixed takes feature") << E_KA_TREE_ITEM_MIXED_LAYER << kPointFeature << true;
        QTest::newRow("mixed takes feature folder") << E_KA_TREE_ITEM_MIXED_LAYER << kFeatureFolder << true;
        QTest::newRow("mixed refuses layer") << E_KA_TREE_ITEM_MIXED_LAYER << kPointLayer << false;
        QTest::newRow("feature folder takes clipboard") << E_KA_TREE_ITEM_FEATURE_FOLDER << features << true;
        QTest::newRow("feature refuses feature") << E_KA_TREE_ITEM_POINT_FEATURE << kPointFeature << false;
        // The same format is offered to a temp layer and to the temp root, so the different
        // answers come from the target.
        QTest::newRow("temp layer refuses temp layer")
            << E_KA_TREE_ITEM_TEMP_LAYER << QStringLiteral("application/x-kalmora-templayeritem") << false;
        QTest::newRow("temp root takes temp layer")
            << E_KA_TREE_ITEM_TEMP_ROOT << QStringLiteral("application/x-kalmora-templayeritem") << true;
    }

    void acceptedDrops()
    {
        QFETCH(TreeItemType, target);
        QFETCH(QString, format);
        QFETCH(bool, accepted);
        // itemData() hands over ownership, so the scoped pointer frees the data at the end of each
        // row.
        QScopedPointer<QMimeData> data(itemData(format));
        QCOMPARE(KaMapTreeItemKinds::canDropMimeData(data.data(), KaMapTreeItemKinds::acceptedDropMimeTypes(target)),
                 accepted);
    }

    void folderAcceptsInOrder()
    {
        // Comparing lists also compares their order, so moving an entry fails here although each
        // single drop would still be accepted.
        QCOMPARE(KaMapTreeItemKinds::acceptedDropMimeTypes(E_KA_TREE_ITEM_LAYER_FOLDER),
                 QStringList({kMixedLayer, kPointLayer, QStringLiteral("application/x-kalmora-linelayeritem"),
                              QStringLiteral("application/x-kalmora-polygonlayeritem"), kFolder}));
        // An empty list means that no dragged item format is taken, which is why the temp layer
        // refuses in the table above.
        QVERIFY(KaMapTreeItemKinds::acceptedDropMimeTypes(E_KA_TREE_ITEM_TEMP_LAYER).isEmpty());
        QVERIFY(KaMapTreeItemKinds::acceptedDropMimeTypes(E_KA_TREE_ITEM_SYMBOL).isEmpty());
    }

    // A URL list decides alone: one existing shapefile (any case) is enough,
    // anything else refuses the drop even beside accepted item data.
    void droppedFiles_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("withItemData");
        QTest::addColumn<int>("supported");
        QTest::newRow("shp") << QStringList{"a.shp"} << false << 1;
        QTest::newRow("upper case SHP") << QStringList{"b.SHP"} << false << 1;
        QTest::newRow("csv") << QStringList{"c.csv"} << false << 0;
        // The name ends in .shp but belongs to a directory, so the suffix alone does not make a
        // supported file.
        QTest::newRow("folder named shp") << QStringList{"dir.shp"} << false << 0;
        // This name is not among the files the test creates.
        QTest::newRow("missing") << QStringList{"missing.shp"} << false << 0;
        QTest::newRow("csv beside item data") << QStringList{"c.csv"} << true << 0;
        // The count is 1, not 3: unsupported names are left out of the result and do not spoil the
        // good one.
        QTest::newRow("one good of three") << QStringList{"c.csv", "missing.shp", "a.shp"} << false << 1;
    }

    void droppedFiles()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, withItemData);
        QFETCH(int, supported);
        // A fresh directory for each row, removed with its files when the row ends.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The files are created empty, so a.shp and b.SHP have to be supported by name and
        // existence, without a look at their contents.
        for (const QString& name : {QStringLiteral("a.shp"), QStringLiteral("b.SHP"), QStringLiteral("c.csv")}) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("dir.shp")));

        QMimeData data;
        QList<QUrl> urls;
        for (const QString& name : names)
            urls << QUrl::fromLocalFile(dir.filePath(name));
        data.setUrls(urls);
        // The folder format would be accepted by the folder target below if it came alone, so a
        // refusal can only come from the URL list.
        if (withItemData)
            data.setData(kFolder, QByteArray("1"));
        // supportedDropFiles() gives the number of usable files, and both questions below must
        // agree with it: above zero is a yes, zero a no.
        QCOMPARE(KaMapTreeItemKinds::supportedDropFiles(&data).size(), supported);
        const QStringList folder = KaMapTreeItemKinds::acceptedDropMimeTypes(E_KA_TREE_ITEM_LAYER_FOLDER);
        QCOMPARE(KaMapTreeItemKinds::canDropMimeData(&data, folder), supported > 0);
        // The temp root is asked as well because its item formats differ from the folder's; the
        // answer for files must not depend on that list.
        QCOMPARE(KaMapTreeItemKinds::canDropMimeData(
                     &data, KaMapTreeItemKinds::acceptedDropMimeTypes(E_KA_TREE_ITEM_TEMP_ROOT)),
                 supported > 0);
    }

    void catalogueTypes()
    {
        // Each pair is checked in both directions, so the two conversions have to be inverses of
        // each other for these kinds.
        const QVector<QPair<KaMapCore::E_KA_LAYERS_TYPE, TreeItemType>> pairs = {
            {KaMapCore::E_KA_LAYERS_FOLDER, E_KA_TREE_ITEM_LAYER_FOLDER},
            {KaMapCore::E_KA_LAYERS_POINT, E_KA_TREE_ITEM_POINT_LAYER},
            {KaMapCore::E_KA_LAYERS_LINE, E_KA_TREE_ITEM_LINE_LAYER},
            {KaMapCore::E_KA_LAYERS_POLYGON, E_KA_TREE_ITEM_POLYGON_LAYER},
            {KaMapCore::E_KA_LAYERS_MIXED, E_KA_TREE_ITEM_MIXED_LAYER}};
        for (const auto& pair : pairs) {
            QCOMPARE(KaMapTreeItemKinds::convertLayerType(pair.first), pair.second);
            // The result is an int and not the enum, since it also has to carry -1 for kinds
            // without a catalogue type.
            QCOMPARE(KaMapTreeItemKinds::convertItemType(pair.second), int(pair.first));
        }
        // The root and a feature exist in the tree but are no catalogue layers, so both give -1.
        QCOMPARE(KaMapTreeItemKinds::convertItemType(E_KA_TREE_ITEM_VECTOR_ROOT), -1);
        QCOMPARE(KaMapTreeItemKinds::convertItemType(E_KA_TREE_ITEM_POINT_FEATURE), -1);
        // The cast makes a value that none of the pairs above uses; it has to end as the empty
        // kind and not as a neighbouring one.
        QCOMPARE(KaMapTreeItemKinds::convertLayerType(KaMapCore::E_KA_LAYERS_TYPE(7)), E_KA_TREE_ITEM_NONE);
    }

    void layerLeadsToItem()
    {
        KaVectorLayer layer(QStringLiteral("Point"), QStringLiteral("points"));
        // A layer that was never linked gives null, so callers have to expect that answer.
        QCOMPARE(KaMapTreeItemKinds::layerTreeItem(&layer), static_cast<KaMapTreeDataItem*>(nullptr));
        KaMapTreeDataItem item(E_KA_TREE_ITEM_POINT_LAYER, QStringLiteral("points"));
        // The link holds the item's address: the lookup returns this very object, not a copy.
        KaMapTreeItemKinds::setLayerTreeItem(&layer, &item);
        QCOMPARE(KaMapTreeItemKinds::layerTreeItem(&layer), &item);
        // Another value under the property is no item.
        layer.setCustomProperty(QString::fromLatin1(KA_PROPERTY_TREE_LAYER_ITEM), QStringLiteral("x"));
        // The lookup checks that the property really holds an item pointer. A string there gives
        // null, as does a null layer on the next line.
        QCOMPARE(KaMapTreeItemKinds::layerTreeItem(&layer), static_cast<KaMapTreeDataItem*>(nullptr));
        QCOMPARE(KaMapTreeItemKinds::layerTreeItem(nullptr), static_cast<KaMapTreeDataItem*>(nullptr));
    }

    void valuesTravelInVariants()
    {
        // Has to run before the lookups: QMetaType::type() finds a type by name only once it is
        // registered, and answers UnknownType otherwise.
        KaMapTreeItemKinds::registerMetaTypes();
        QVERIFY(QMetaType::type("KaMapTreeDataItem*") != QMetaType::UnknownType);
        QVERIFY(QMetaType::type("KaVectorDataProvider*") != QMetaType::UnknownType);
        QVERIFY(QMetaType::type("KaFeatureDefn") != QMetaType::UnknownType);
        // Pins the roles as plain numbers. Qt::UserRole is 256, so 261 and 262 are offsets 5 and
        // 6; an entry slipped in before them in the enum would shift them and fail here.
        QCOMPARE(int(DropRefusedRole), 261);
        QCOMPARE(int(FeatureDefnRole), 262);
        QCOMPARE(int(SourceProviderRole), 65792);
    }
};

// Runs with a QCoreApplication and no GUI, so tests added here may not create widgets.
QTEST_GUILESS_MAIN(TestMapTreeItemKinds)
#include "tst_maptree_item_kinds.moc"
