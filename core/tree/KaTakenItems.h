#pragma once

#include "KaCoreModuleGlobal.h"

#include <QVector>

#include <memory>
#include <vector>

class KaMapTreeDataItem;

// Items a committed take moved out of the tree, owned by whoever holds the
// list: they are freed with it unless handed on (to a step's KaHeldItems, or
// back to the tree by a put-back that committed). Move-only; GUI thread only.
class KACOREMODULE_EXPORT KaTakenItems
{
public:
    KaTakenItems();
    // Adopts items that left the tree.
    explicit KaTakenItems(const QVector<KaMapTreeDataItem*>& items);
    ~KaTakenItems();
    KaTakenItems(KaTakenItems&& other) noexcept;
    KaTakenItems& operator=(KaTakenItems&& other) noexcept;
    KaTakenItems(const KaTakenItems&) = delete;
    KaTakenItems& operator=(const KaTakenItems&) = delete;

    bool isEmpty() const { return m_items.empty(); }
    int size() const { return static_cast<int>(m_items.size()); }
    KaMapTreeDataItem* at(int i) const { return m_items.at(static_cast<size_t>(i)).get(); }
    // The items, still owned by this list.
    QVector<KaMapTreeDataItem*> items() const;

    // Ownership goes to the caller: the tree, after a committed put-back, or
    // a holder that frees them.
    QVector<KaMapTreeDataItem*> release();
    std::unique_ptr<KaMapTreeDataItem> releaseFirst();

private:
    std::vector<std::unique_ptr<KaMapTreeDataItem>> m_items;
};
