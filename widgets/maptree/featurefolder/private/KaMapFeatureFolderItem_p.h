#pragma once

#include "KaMapTreeDataItem.h"
#include "KaVectorTreeItem.h"

#include <QHash>
#include <QMultiHash>
#include <QPair>
#include <QSet>

class KaLayerDataProvider;
class KaMapTreeModel;
class KaVectorDataProvider;

// Helpers and constants the files of KaMapFeatureFolderItem share; the small
// tests are inline, as they were beside the rows they serve, the rest is
// defined once in KaMapFeatureFolderItem.cpp. GUI thread only.
namespace KaFeatureFolderParts
{
// The show-flag bit a folder's check state is written with.
const int kVisibleFlag = 0x40000000;

// A row a move left behind (kind 0) until the view removes it.
inline bool isPlaceholder(const KaMapTreeDataItem* item)
{
    return item && item->type() == E_KA_TREE_ITEM_NONE;
}

// A feature row of any geometry.
inline bool isFeatureKind(const KaMapTreeDataItem* item)
{
    return item && item->type() >= E_KA_TREE_ITEM_FEATURE && item->type() <= E_KA_TREE_ITEM_POLYGON_FEATURE;
}

// The node an item stands for in its own layer's store.
inline qint64 nodeOf(KaMapTreeDataItem* item)
{
    if (auto* vector = dynamic_cast<KaVectorTreeItem*>(item))
        return vector->nodeId();
    return item->id();
}

// The provider a dropped or pasted item's features are copied from, or null.
KaVectorDataProvider* sourceProvider(const KaMapTreeDataItem* item);
// The same provider when it is a native layer file, or null.
KaLayerDataProvider* sourceStore(const KaMapTreeDataItem* item);
// A whole layer of the native or the temporary tree.
inline bool isLayerKind(TreeItemType type)
{
    return (type >= E_KA_TREE_ITEM_POINT_LAYER && type <= E_KA_TREE_ITEM_MIXED_LAYER)
           || type == E_KA_TREE_ITEM_TEMP_LAYER;
}

// Reaches the framework's parent link of any item, which only an item's own
// class may set; used to hand items between folders and to undo that.
struct ItemAccess : KaMapTreeDataItem
{
    static void setParent(KaMapTreeDataItem* item, KaMapTreeDataItem* parent, KaMapTreeModel* model)
    {
        (item->*&ItemAccess::_setParent)(parent, model);
    }
};

// Items evicted from a cache that nobody else holds are freed once control is
// back in the event loop: until then a caller of the same operation (a drag
// decoding many rows, say) may still use the pointer it was given. They are
// also found by folder and node, so that building a row again takes its
// pending item back without a walk over every pending item.
using PendingPlace = QPair<const KaMapTreeDataItem*, qint64>;

struct DeferredFree
{
    QSet<KaMapTreeDataItem*> items;
    QHash<KaMapTreeDataItem*, PendingPlace> placeOf;
    QMultiHash<PendingPlace, KaMapTreeDataItem*> byPlace;
    bool scheduled = false;
};

// The one set of pending frees of the process.
DeferredFree& deferred();
// Frees the item at the next turn of the event loop unless kept before.
void freeLater(KaMapTreeDataItem* item);
// Takes an item back from the pending frees; true when it was pending.
bool keep(KaMapTreeDataItem* item);
// The pending item of a folder's node, or null.
KaMapTreeDataItem* pendingAt(const KaMapTreeDataItem* folder, qint64 node);
// A folder going away takes its pending items back to free them with its
// own: no turn of the event loop need come any more (the tree closes as the
// program quits), and a folder made later may have the same address.
QSet<KaMapTreeDataItem*> takePending(const KaMapTreeDataItem* folder);
}
