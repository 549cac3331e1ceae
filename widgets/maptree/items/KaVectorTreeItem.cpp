/*
 * Passes construction and copying to the base item and reaches a layer's native store through the
 * subclass's layer() at each call.
 */
#include "KaVectorTreeItem.h"

#include "KaLayerDataProvider.h"
#include "KaVectorLayer.h"

KaVectorTreeItem::KaVectorTreeItem(TreeItemType type, const QString& name)
    : KaMapTreeDataItem(type, name)
{
}

KaVectorTreeItem::KaVectorTreeItem(const KaVectorTreeItem& other)
    : KaMapTreeDataItem(other)
{
}

KaVectorTreeItem::KaVectorTreeItem(const KaMapTreeDataItem& other)
    : KaMapTreeDataItem(other)
{
}

KaVectorTreeItem::~KaVectorTreeItem() = default;

qint64 KaVectorTreeItem::nodeId() const
{
    return id();
}

KaLayerDataProvider* KaVectorTreeItem::store() const
{
    KaVectorLayer* owner = layer();
    // A provider of another type also gives null, since the cast fails.
    return owner ? dynamic_cast<KaLayerDataProvider*>(owner->dataProvider()) : nullptr;
}
