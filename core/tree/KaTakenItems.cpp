/*
 * Holds items in unique_ptrs, so each is freed with the list unless release() or releaseFirst()
 * hands it on first.
 */
#include "KaTakenItems.h"

#include "KaMapTreeDataItem.h"

KaTakenItems::KaTakenItems() = default;

KaTakenItems::KaTakenItems(const QVector<KaMapTreeDataItem*>& items)
{
    m_items.reserve(static_cast<size_t>(items.size()));
    for (KaMapTreeDataItem* item : items)
        m_items.emplace_back(item);
}

// Defined here because deleting through unique_ptr needs the complete KaMapTreeDataItem, which the
// header only forward-declares.
KaTakenItems::~KaTakenItems() = default;

KaTakenItems::KaTakenItems(KaTakenItems&& other) noexcept = default;

KaTakenItems& KaTakenItems::operator=(KaTakenItems&& other) noexcept = default;

QVector<KaMapTreeDataItem*> KaTakenItems::items() const
{
    QVector<KaMapTreeDataItem*> items;
    items.reserve(size());
    for (const std::unique_ptr<KaMapTreeDataItem>& item : m_items)
        items.append(item.get());
    return items;
}

QVector<KaMapTreeDataItem*> KaTakenItems::release()
{
    QVector<KaMapTreeDataItem*> items;
    items.reserve(size());
    for (std::unique_ptr<KaMapTreeDataItem>& item : m_items)
        items.append(item.release());
    // The slots are all null by now; without this, size() would still count them.
    m_items.clear();
    return items;
}

std::unique_ptr<KaMapTreeDataItem> KaTakenItems::releaseFirst()
{
    if (m_items.empty())
        return nullptr;
    std::unique_ptr<KaMapTreeDataItem> first = std::move(m_items.front());
    // Removes the emptied slot, so the former at(1) becomes at(0).
    m_items.erase(m_items.begin());
    return first;
}
