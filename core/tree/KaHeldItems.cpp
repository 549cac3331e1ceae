/*
 * Owns tree items while their rows are out of the tree, in a map keyed by the item's address so
 * that an item handed in twice is owned once. hold() takes ownership, handOver() gives it up
 * without freeing, and discard() frees at once.
 */
#include "KaHeldItems.h"

#include "KaMapTreeDataItem.h"

KaHeldItems::KaHeldItems() = default;

KaHeldItems::~KaHeldItems() = default;

void KaHeldItems::hold(KaMapTreeDataItem* item)
{
    // Placed only when new: resetting a held pointer to itself would free it.
    if (item && m_items.count(item) == 0)
        m_items.emplace(item, std::unique_ptr<KaMapTreeDataItem>(item));
}

void KaHeldItems::hold(const QVector<KaMapTreeDataItem*>& items)
{
    for (KaMapTreeDataItem* item : items)
        hold(item);
}

void KaHeldItems::hold(KaTakenItems items)
{
    hold(items.release());
}

void KaHeldItems::hold(std::unique_ptr<KaMapTreeDataItem> item)
{
    hold(item.release());
}

void KaHeldItems::handOver(KaMapTreeDataItem* item)
{
    // Only the address is compared, so the item itself may already be gone.
    auto held = m_items.find(item);
    if (held == m_items.end())
        return;
    // Without the release, the erase would free an item the tree now owns.
    held->second.release();
    m_items.erase(held);
}

void KaHeldItems::handOver(const QVector<KaMapTreeDataItem*>& items)
{
    for (KaMapTreeDataItem* item : items)
        handOver(item);
}

void KaHeldItems::discard(const QVector<KaMapTreeDataItem*>& items)
{
    for (KaMapTreeDataItem* item : items)
        m_items.erase(item);
}

bool KaHeldItems::holds(const KaMapTreeDataItem* item) const
{
    return m_items.count(item) != 0;
}
