/*
 * Adds, merges and looks up ids held as runs of first and last id, both inclusive. Lookups and
 * inserts binary-search the runs by their last id, which works only while the runs stay sorted and
 * disjoint, so an added id extends or joins the runs it touches. Counting works on the runs alone,
 * while toSet and values write out each id.
 */
#include "KaFeatureIdRanges.h"

#include <algorithm>
#include <limits>

void KaFeatureIdRanges::add(qint64 id)
{
    // Ids mostly come in ascending order: the last run grows.
    if (!m_runs.isEmpty() && m_runs.last().last < id) {
        if (m_runs.last().last + 1 == id)
            m_runs.last().last = id;
        else
            m_runs.append({id, id});
        return;
    }
    // The first run ending at or after id.
    auto it = std::lower_bound(m_runs.begin(), m_runs.end(), id,
                               [](const Run& run, qint64 value) { return run.last < value; });
    if (it != m_runs.end() && it->first <= id)
        return;
    // Neither id + 1 nor id - 1 can overflow: at this point a next run starts above id and a
    // previous one ends below it. With runs 1-3 and 5-7, adding 4 joins both into 1-7.
    const bool joinsNext = it != m_runs.end() && it->first == id + 1;
    const bool joinsPrevious = it != m_runs.begin() && (it - 1)->last == id - 1;
    if (joinsPrevious && joinsNext) {
        (it - 1)->last = it->last;
        m_runs.erase(it);
    } else if (joinsPrevious) {
        (it - 1)->last = id;
    } else if (joinsNext) {
        it->first = id;
    } else {
        m_runs.insert(it, {id, id});
    }
}

void KaFeatureIdRanges::unite(const KaFeatureIdRanges& other)
{
    if (other.isEmpty())
        return;
    // Both lists are sorted, so one merge by first id puts runs that touch side by side: 1-3, 8-9
    // united with 4-5 gives 1-3, 4-5, 8-9 and then 1-5, 8-9.
    QVector<Run> all;
    all.reserve(m_runs.size() + other.m_runs.size());
    std::merge(m_runs.cbegin(), m_runs.cend(), other.m_runs.cbegin(), other.m_runs.cend(), std::back_inserter(all),
               [](const Run& a, const Run& b) { return a.first < b.first; });
    QVector<Run> merged;
    merged.reserve(all.size());
    for (const Run& run : qAsConst(all)) {
        // Touching: the run before ends just before this one starts.
        if (!merged.isEmpty() && merged.last().last != std::numeric_limits<qint64>::max()
            && merged.last().last + 1 >= run.first)
            merged.last().last = std::max(merged.last().last, run.last);
        else
            merged.append(run);
    }
    m_runs.swap(merged);
}

qint64 KaFeatureIdRanges::count() const
{
    qint64 total = 0;
    for (const Run& run : m_runs)
        total += run.last - run.first + 1;
    return total;
}

bool KaFeatureIdRanges::contains(qint64 id) const
{
    // The first run ending at or after id is the only one that can hold it.
    auto it = std::lower_bound(m_runs.cbegin(), m_runs.cend(), id,
                               [](const Run& run, qint64 value) { return run.last < value; });
    return it != m_runs.cend() && it->first <= id;
}

QSet<qint64> KaFeatureIdRanges::toSet() const
{
    QSet<qint64> ids;
    // QSet reserves by int, so the 64-bit count is capped.
    ids.reserve(int(std::min<qint64>(count(), std::numeric_limits<int>::max())));
    for (const Run& run : m_runs) {
        for (qint64 id = run.first; id <= run.last; ++id)
            ids.insert(id);
    }
    return ids;
}

QList<qint64> KaFeatureIdRanges::values() const
{
    QList<qint64> ids;
    ids.reserve(size());
    for (const Run& run : m_runs) {
        for (qint64 id = run.first; id <= run.last; ++id)
            ids.append(id);
    }
    return ids;
}
