/*
 * Ties the layer tree's item kinds to the outside: MIME names for drag and drop, entry types of
 * the catalogue, icons, and the custom property that links a layer to its item. mimeTypeOf gives
 * the format an item offers and acceptedDropMimeTypes the formats a target takes, built from the
 * same name functions so that both sides of a drag agree. canDropMimeData checks a drop against
 * such a list, or against the files it names. The functions are static; what they keep between
 * calls is two folder MIME strings and the one-time type registration.
 */
#include "KaMapTreeItemKinds.h"

#include "KaFeatureDefn.h"
#include "KaImportTask.h"
#include "KaLayer.h"
#include "KaMapTreeDataItem.h"
#include "KaVectorDataProvider.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

QString KaMapTreeItemKinds::pointLayerMimeType()
{
    return QStringLiteral("application/x-kalmora-pointlayeritem");
}

QString KaMapTreeItemKinds::lineLayerMimeType()
{
    return QStringLiteral("application/x-kalmora-linelayeritem");
}

QString KaMapTreeItemKinds::polygonLayerMimeType()
{
    return QStringLiteral("application/x-kalmora-polygonlayeritem");
}

QString KaMapTreeItemKinds::mixedLayerMimeType()
{
    return QStringLiteral("application/x-kalmora-mixedlayeritem");
}

// Returns a reference to a function-local static, built on the first call and valid until the
// program ends, so callers may keep the reference.
const QString& KaMapTreeItemKinds::layerFolderMimeType()
{
    static const QString type = QStringLiteral("application/x-kalmora-layerfolderitem");
    return type;
}

const QString& KaMapTreeItemKinds::featureFolderMimeType()
{
    static const QString type = QStringLiteral("application/x-kalmora-featurefolderitem");
    return type;
}

QString KaMapTreeItemKinds::featureMimeType()
{
    return QStringLiteral("application/x-kalmora-treeitem-feature");
}

QString KaMapTreeItemKinds::pointFeatureMimeType()
{
    return QStringLiteral("application/x-kalmora-treeitem-pointfeature");
}

QString KaMapTreeItemKinds::lineFeatureMimeType()
{
    return QStringLiteral("application/x-kalmora-treeitem-linefeature");
}

QString KaMapTreeItemKinds::polygonFeatureMimeType()
{
    return QStringLiteral("application/x-kalmora-treeitem-polygonfeature");
}

QString KaMapTreeItemKinds::tempRootMimeType()
{
    return QStringLiteral("application/x-kalmora-templayerrootitem");
}

QString KaMapTreeItemKinds::tempLayerMimeType()
{
    return QStringLiteral("application/x-kalmora-templayeritem");
}

QString KaMapTreeItemKinds::mimeTypeOf(TreeItemType type)
{
    switch (type) {
    // The root shares the layer folder's type, so a target that accepts layer folders cannot tell
    // the two apart by format alone.
    case E_KA_TREE_ITEM_VECTOR_ROOT:
    case E_KA_TREE_ITEM_LAYER_FOLDER:
        return layerFolderMimeType();
    case E_KA_TREE_ITEM_POINT_LAYER:
        return pointLayerMimeType();
    case E_KA_TREE_ITEM_LINE_LAYER:
        return lineLayerMimeType();
    case E_KA_TREE_ITEM_POLYGON_LAYER:
        return polygonLayerMimeType();
    case E_KA_TREE_ITEM_MIXED_LAYER:
        return mixedLayerMimeType();
    case E_KA_TREE_ITEM_FEATURE:
        return featureMimeType();
    case E_KA_TREE_ITEM_POINT_FEATURE:
        return pointFeatureMimeType();
    case E_KA_TREE_ITEM_LINE_FEATURE:
        return lineFeatureMimeType();
    case E_KA_TREE_ITEM_POLYGON_FEATURE:
        return polygonFeatureMimeType();
    case E_KA_TREE_ITEM_FEATURE_FOLDER:
        return featureFolderMimeType();
    case E_KA_TREE_ITEM_TEMP_ROOT:
        return tempRootMimeType();
    case E_KA_TREE_ITEM_TEMP_LAYER:
        return tempLayerMimeType();
    default:
        return KaMapTreeDataItem::itemMimeType();
    }
}

// The names come from the same functions mimeTypeOf uses; a format changed there changes here too.
// Kinds not listed get an empty list, which leaves them only file drops in canDropMimeData.
QStringList KaMapTreeItemKinds::acceptedDropMimeTypes(TreeItemType type)
{
    switch (type) {
    case E_KA_TREE_ITEM_VECTOR_ROOT:
    case E_KA_TREE_ITEM_LAYER_FOLDER:
        return {mixedLayerMimeType(), pointLayerMimeType(), lineLayerMimeType(), polygonLayerMimeType(),
                layerFolderMimeType()};
    case E_KA_TREE_ITEM_POINT_LAYER:
    case E_KA_TREE_ITEM_LINE_LAYER:
    case E_KA_TREE_ITEM_POLYGON_LAYER:
        // A single-kind layer takes layers of its own kind but not of the others: a point layer
        // accepts the point layer format and the layer features format, not the line layer format.
        return {QString::fromLatin1(KA_MIME_LAYER_FEATURES), mimeTypeOf(type)};
    case E_KA_TREE_ITEM_MIXED_LAYER:
    case E_KA_TREE_ITEM_FEATURE_FOLDER:
        // Whole layers are not taken here, and neither is the general feature format, only the
        // point, line and polygon ones.
        return {pointFeatureMimeType(), lineFeatureMimeType(), polygonFeatureMimeType(),
                QString::fromLatin1(KA_MIME_LAYER_FEATURES), featureFolderMimeType()};
    case E_KA_TREE_ITEM_TEMP_ROOT:
        return {QStringLiteral("text/uri-list"), tempLayerMimeType()};
    default:
        return {};
    }
}

// Expects the suffix without its dot, as QFileInfo::suffix gives it: "SHP" passes, ".shp" does
// not, and "roads.shp.xml" fails because its suffix is "xml".
bool KaMapTreeItemKinds::isSupportFileFormat(const QString& suffix)
{
    return suffix.toLower() == QLatin1String("shp");
}

bool KaMapTreeItemKinds::hasShapefileCompanion(const QFileInfo& shp, const QString& suffix)
{
    return !KaImportTask::shapefileCompanion(shp, suffix).isEmpty();
}

// Null data or data without URLs gives an empty list. The result keeps the order of the URLs and
// does not remove duplicates.
QStringList KaMapTreeItemKinds::supportedDropFiles(const QMimeData* data)
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls()) {
        QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
        if (path.startsWith(QLatin1String("file:///")))
            path.remove(0, 8);
        const QFileInfo info(path);
        // isFile keeps out a folder that happens to be named like a shapefile.
        if (info.exists() && info.isFile() && isSupportFileFormat(info.suffix()))
            files.append(info.absoluteFilePath());
    }
    return files;
}

bool KaMapTreeItemKinds::canDropMimeData(const QMimeData* data, const QStringList& accepted)
{
    if (!data)
        return false;
    // An empty URL list does not decide anything and falls through to the format check. A list
    // naming only unsupported files refuses the drop even if the data also carries an accepted
    // format.
    if (data->hasUrls() && !data->urls().isEmpty())
        return !supportedDropFiles(data).isEmpty();
    for (const QString& format : accepted) {
        if (data->hasFormat(format))
            return true;
    }
    return false;
}

TreeItemType KaMapTreeItemKinds::convertLayerType(KaMapCore::E_KA_LAYERS_TYPE type)
{
    switch (type) {
    case KaMapCore::E_KA_LAYERS_FOLDER:
        return E_KA_TREE_ITEM_LAYER_FOLDER;
    case KaMapCore::E_KA_LAYERS_POINT:
        return E_KA_TREE_ITEM_POINT_LAYER;
    case KaMapCore::E_KA_LAYERS_LINE:
        return E_KA_TREE_ITEM_LINE_LAYER;
    case KaMapCore::E_KA_LAYERS_POLYGON:
        return E_KA_TREE_ITEM_POLYGON_LAYER;
    case KaMapCore::E_KA_LAYERS_MIXED:
        return E_KA_TREE_ITEM_MIXED_LAYER;
    }
    // Reached for a value that matches none of the enumerators above; with no default case, a
    // compiler can still warn when a new entry type is left out of the switch.
    return E_KA_TREE_ITEM_NONE;
}

// The inverse of convertLayerType for the five kinds it yields. The vector root gives -1, although
// it shares the layer folder's MIME type.
int KaMapTreeItemKinds::convertItemType(TreeItemType type)
{
    switch (type) {
    case E_KA_TREE_ITEM_LAYER_FOLDER:
        return KaMapCore::E_KA_LAYERS_FOLDER;
    case E_KA_TREE_ITEM_POINT_LAYER:
        return KaMapCore::E_KA_LAYERS_POINT;
    case E_KA_TREE_ITEM_LINE_LAYER:
        return KaMapCore::E_KA_LAYERS_LINE;
    case E_KA_TREE_ITEM_POLYGON_LAYER:
        return KaMapCore::E_KA_LAYERS_POLYGON;
    case E_KA_TREE_ITEM_MIXED_LAYER:
        return KaMapCore::E_KA_LAYERS_MIXED;
    default:
        return -1;
    }
}

KaMapTreeDataItem* KaMapTreeItemKinds::layerTreeItem(const KaLayer* layer)
{
    if (!layer)
        return nullptr;
    const QVariant value = layer->customProperty(QString::fromLatin1(KA_PROPERTY_TREE_LAYER_ITEM));
    // Only a variant holding exactly this pointer type is read; a missing property or a value of
    // another type counts as no item.
    if (value.userType() != qMetaTypeId<KaMapTreeDataItem*>())
        return nullptr;
    return value.value<KaMapTreeDataItem*>();
}

// Stores a bare pointer that does not follow the item's deletion, so the layer must not be asked
// for its item after the item is gone. A null item is allowed and is read back by layerTreeItem as
// null.
void KaMapTreeItemKinds::setLayerTreeItem(KaLayer* layer, KaMapTreeDataItem* item)
{
    if (!layer)
        return;
    registerMetaTypes();
    layer->setCustomProperty(QString::fromLatin1(KA_PROPERTY_TREE_LAYER_ITEM), QVariant::fromValue(item));
}

void KaMapTreeItemKinds::registerMetaTypes()
{
    // The initializer of a static local runs once, however often this is called; the flag exists
    // only to carry that.
    static const bool registered = [] {
        qRegisterMetaType<KaMapTreeDataItem*>("KaMapTreeDataItem*");
        qRegisterMetaType<KaVectorDataProvider*>("KaVectorDataProvider*");
        qRegisterMetaType<KaFeatureDefn>("KaFeatureDefn");
        return true;
    }();
    Q_UNUSED(registered);
}

QIcon KaMapTreeItemKinds::layerIcon(TreeItemType type)
{
    QString file;
    switch (type) {
    case E_KA_TREE_ITEM_POINT_LAYER:
        file = QStringLiteral(":/Resource/point_layer.png");
        break;
    case E_KA_TREE_ITEM_LINE_LAYER:
        file = QStringLiteral(":/Resource/line_layer.png");
        break;
    case E_KA_TREE_ITEM_POLYGON_LAYER:
        file = QStringLiteral(":/Resource/polygon_layer.png");
        break;
    case E_KA_TREE_ITEM_MIXED_LAYER:
        file = QStringLiteral(":/Resource/layer.png");
        break;
    default:
        return QIcon();
    }
    QIcon icon;
    icon.addFile(file, QSize(), QIcon::Normal, QIcon::Off);
    // Without a pixmap for the selected mode Qt derives a tinted one from the normal pixmap.
    icon.addFile(file, QSize(), QIcon::Selected, QIcon::Off);
    return icon;
}
