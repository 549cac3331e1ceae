// KaMapFeatureFolderItem: rows found by the start of their names (a view's
// type-ahead), without an item built for every row passed.
#include "KaMapFeatureFolderItem.h"
#include "KaMapFeatureFolderItem_p.h"

#include "KaCoreModule.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"

#include <QMap>

#include <algorithm>

using namespace KaFeatureFolderParts;

namespace
{
// The characters a text may start with to start with prefix, compared as
// QString::startsWith compares them (case folded unless cs says otherwise),
// for the store to pass over the others; empty when any may.
QString possibleStarts(const QString& prefix, Qt::CaseSensitivity cs)
{
    if (prefix.isEmpty() || prefix.at(0).isSurrogate())
        return QString();
    const QChar first = prefix.at(0);
    if (cs == Qt::CaseSensitive)
        return QString(first);
    // Asked once for each folder shown at every letter typed: the last
    // answer is kept (GUI thread only).
    static QChar lastFirst;
    static QString lastStarts;
    if (first != lastFirst || lastStarts.isEmpty()) {
        const QChar folded = first.toCaseFolded();
        lastStarts.clear();
        for (int u = 0; u <= 0xFFFF; ++u) {
            const QChar c(static_cast<ushort>(u));
            if (!c.isSurrogate() && c.toCaseFolded() == folded)
                lastStarts.append(c);
        }
        lastFirst = first;
    }
    return lastStarts;
}
}

bool KaMapFeatureFolderItem::rowsShownAsStored() const
{
    KaLayerDataProvider* provider = store();
    return provider && provider->isMixedLayer() && provider->GetSpatialiteDb() && !m_fetch && m_ghostRuns.isEmpty()
           && m_hiddenFirst >= m_hiddenRuns.size() && m_failedRows.isEmpty() && placeholderRows().isEmpty();
}

bool KaMapFeatureFolderItem::findChildRowsByName(const QString& prefix, Qt::CaseSensitivity cs, int from, bool wrap,
                                                 int hits, QList<int>& rows)
{
    rows.clear();
    const int count = childCount();
    if (from < 0 || from >= count || !rowsShownAsStored())
        return false;
    // Rows built show their own names (the file may have changed since they
    // were read): they are judged by those, every other row by the file.
    // Keyed by their place in the walk's order.
    const auto placeInWalk = [from, count](int row) { return row >= from ? row - from : row + count - from; };
    QMap<int, bool> built;
    const auto judge = [&](int row, const KaMapTreeDataItem* item) {
        if (row >= 0 && row < count)
            built.insert(placeInWalk(row), item->name().startsWith(prefix, cs));
    };
    for (auto it = m_features.cbegin(); it != m_features.cend(); ++it)
        judge(it.key(), it.value().item);
    for (const auto& entry : m_folders)
        judge(entry.first, entry.second);
    const int ends = wrap ? count : count - from;
    const auto enough = [&rows, hits] { return hits >= 0 && rows.size() >= hits; };
    auto next = built.cbegin();
    // The built rows that match, up to the place before, in order.
    const auto takeBuiltBefore = [&](int place) {
        for (; next != built.cend() && next.key() < place && !enough(); ++next) {
            if (next.value())
                rows.append((from + next.key()) % count);
        }
    };
    KaLayerDataProvider* provider = store();
    qint64 hintRow = -1;
    qint64 hintKey = 0;
    nearestAnchor(from, 1, hintRow, hintKey);
    const bool read = provider->GetSpatialiteDb()->walkChildValues(
        nodeId(), provider->featureNameField(), from, count, wrap, hintRow, hintKey,
        [&](qint64 row, const QVariant& value) {
            // A store holding more rows than the tree counted shows them later.
            if (row >= count)
                return true;
            const int place = placeInWalk(int(row));
            takeBuiltBefore(place);
            if (!enough() && !built.contains(place) && KaCoreModule::convertDisplayText(value).startsWith(prefix, cs))
                rows.append(int(row));
            return !enough();
        },
        possibleStarts(prefix, cs));
    if (!read)
        return false;
    takeBuiltBefore(ends);
    return true;
}

bool KaMapFeatureFolderItem::findExpandableChildRows(QList<int>& rows)
{
    rows.clear();
    const int count = childCount();
    for (const auto& entry : m_folders) {
        if (entry.first < count)
            rows.append(entry.first);
    }
    for (auto it = m_features.cbegin(); it != m_features.cend(); ++it) {
        if (it.key() < count && !isFeatureKind(it.value().item))
            rows.append(it.key());
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return true;
}
