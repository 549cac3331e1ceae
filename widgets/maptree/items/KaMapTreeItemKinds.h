#pragma once

#include "KaWidgetModuleGlobal.h"
#include "KaMapCore.h"
#include "KaMapTreeDefine.h"

#include <QIcon>
#include <QString>
#include <QStringList>

class QMimeData;
class KaLayer;
class QFileInfo;
class KaMapTreeDataItem;

// Item data roles the layer tree adds to those of the tree framework.
enum KaMapTreeItemRole
{
    // Set on a dragged or pasted item the target refused; the widget then
    // deselects it so the view's removal of moved rows leaves it alone.
    DropRefusedRole = Qt::UserRole + 5,
    // The field list (KaFeatureDefn) a new layer item creates its file with.
    FeatureDefnRole = Qt::UserRole + 6,
    // The provider (KaVectorDataProvider*) the inserted item's features are copied from.
    SourceProviderRole = Qt::UserRole + 0x10000
};

// What every item class of the layer tree shares: the MIME type of each kind,
// the formats each kind accepts in a drop, the test for dropped files, the
// conversion to and from the catalogue's entry types, and the layer property
// that leads from a layer back to its item.
class KAWIDGETMODULE_EXPORT KaMapTreeItemKinds
{
public:
    static QString pointLayerMimeType();
    static QString lineLayerMimeType();
    static QString polygonLayerMimeType();
    static QString mixedLayerMimeType();
    static const QString& layerFolderMimeType();
    static const QString& featureFolderMimeType();
    static QString featureMimeType();
    static QString pointFeatureMimeType();
    static QString lineFeatureMimeType();
    static QString polygonFeatureMimeType();
    static QString tempRootMimeType();
    static QString tempLayerMimeType();

    // The MIME type an item of this kind answers; kinds without one of their
    // own (placeholder, symbol) answer the framework default.
    static QString mimeTypeOf(TreeItemType type);
    // The formats an item of this kind takes in a drop, in order of preference.
    static QStringList acceptedDropMimeTypes(TreeItemType type);

    // True only for shapefiles; the comparison ignores case.
    static bool isSupportFileFormat(const QString& suffix);
    // Whether the shapefile's companion file with the suffix ("shx", "dbf")
    // lies beside it; the suffix in any case (FOO.SHX beside FOO.SHP).
    static bool hasShapefileCompanion(const QFileInfo& shp, const QString& suffix);
    // The existing regular shapefiles named by the data's URL list.
    static QStringList supportedDropFiles(const QMimeData* data);
    // A URL list decides alone (at least one supported file); otherwise any
    // accepted format will do.
    static bool canDropMimeData(const QMimeData* data, const QStringList& accepted);

    static TreeItemType convertLayerType(KaMapCore::E_KA_LAYERS_TYPE type);
    // -1 for kinds the catalogue does not store.
    static int convertItemType(TreeItemType type);
    // The icon of a layer item of the given kind, the same when selected;
    // none for other kinds.
    static QIcon layerIcon(TreeItemType type);

    // The tree item that owns the layer, or null when it has none.
    static KaMapTreeDataItem* layerTreeItem(const KaLayer* layer);
    static void setLayerTreeItem(KaLayer* layer, KaMapTreeDataItem* item);

    // Makes the item, provider and field-list types travel in QVariant.
    static void registerMetaTypes();
};
