#pragma once

#include "KaWidgetModuleGlobal.h"
#include "KaMapTreeDataItem.h"

class KaLayerDataProvider;
class KaVectorLayer;

// Base of every tree item that belongs to a vector layer: the way from the
// item to its layer, to the item owning that layer and to the node of the
// layer's feature tree the item stands for.
class KAWIDGETMODULE_EXPORT KaVectorTreeItem : public KaMapTreeDataItem
{
public:
    KaVectorTreeItem(TreeItemType type, const QString& name);
    KaVectorTreeItem(const KaVectorTreeItem& other);
    explicit KaVectorTreeItem(const KaMapTreeDataItem& other);
    ~KaVectorTreeItem() override;

    virtual KaVectorLayer* layer() const = 0;
    virtual KaVectorTreeItem* layerItem() = 0;
    // The node of the layer's feature tree; -1 is the root.
    virtual qint64 nodeId() const;

    // The native store behind the item's layer, or null.
    KaLayerDataProvider* store() const;
};
