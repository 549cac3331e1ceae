#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaTakenItems.h"

#include <QVector>

#include <map>
#include <memory>

class KaMapTreeDataItem;

// The tree items an undo step holds while their rows are out of the tree:
// each from the commit that took it out until the commit that put it back,
// when the tree has it again. Whatever is still held goes with the step.
// Owned by its step; GUI thread only.
class KACOREMODULE_EXPORT KaHeldItems
{
public:
    KaHeldItems();
    ~KaHeldItems();
    KaHeldItems(const KaHeldItems&) = delete;
    KaHeldItems& operator=(const KaHeldItems&) = delete;

    // A committed take handed these over; an item held already stays held
    // once.
    void hold(KaMapTreeDataItem* item);
    void hold(const QVector<KaMapTreeDataItem*>& items);
    void hold(KaTakenItems items);
    void hold(std::unique_ptr<KaMapTreeDataItem> item);
    // A committed put-back gave these to the tree (which may have freed
    // some): they are no longer the step's.
    void handOver(KaMapTreeDataItem* item);
    void handOver(const QVector<KaMapTreeDataItem*>& items);

    // Held items the tree will not take back (it builds their rows afresh):
    // freed now.
    void discard(const QVector<KaMapTreeDataItem*>& items);

    bool holds(const KaMapTreeDataItem* item) const;
    bool isEmpty() const { return m_items.empty(); }

private:
    std::map<const KaMapTreeDataItem*, std::unique_ptr<KaMapTreeDataItem>> m_items;
};
