/*
 * Supplies the root item of the temporary layers. Its constructor also installs the hook through
 * which a style change reaches a layer's symbol rows.
 */
#include "KaMapTempItemProvider.h"

#include "KaMapTempLayerItem.h"
#include "KaMapTreeItemKinds.h"
#include "KaStyleCommandSupport.h"
#include "KaVectorLayer.h"

KaMapTempItemProvider::KaMapTempItemProvider()
{
    // The style pannels restyle a temporary layer without knowing the tree's
    // item classes; its symbol children follow through this hook.
    KaStyleCommandSupport::setTreeItemRefresher([](KaVectorLayer* layer) {
        // The lambda captures nothing, so it does not depend on this provider's lifetime. Layers
        // of other items fail the cast.
        if (auto* tempItem = dynamic_cast<KaMapTempLayerItem*>(KaMapTreeItemKinds::layerTreeItem(layer)))
            tempItem->refreshSymbolItems();
    });
}

KaMapTempItemProvider::~KaMapTempItemProvider() = default;

QString KaMapTempItemProvider::name()
{
    return providerName();
}

QString KaMapTempItemProvider::providerName()
{
    return QStringLiteral("TempItem");
}

KaMapTreeDataItem* KaMapTempItemProvider::createRootItem(qint64, const QString&, KaMapTreeDataItem*,
                                                         KaMapTreeModel* model)
{
    // The id, path and parent passed in are ignored: the root has id -1.
    return new KaMapTempLayerRootItem(-1, tr("TempLayer"), model);
}

bool KaMapTempItemProvider::AcceptDefaultDrop() const
{
    return true;
}
