#pragma once

#include "KaCoreGlobal.h"

#include <QList>
#include <QSet>
#include <QVector>

// A set of feature ids kept as runs of consecutive ids: a store gives the
// rows of a batch consecutive ids, so the ids of millions of new features
// take a few bytes, where a QSet takes some forty a feature. Ids may be
// added in any order; runs that touch are merged. A value type.
class KACORE_EXPORT KaFeatureIdRanges
{
public:
    void add(qint64 id);
    void unite(const KaFeatureIdRanges& other);
    void clear() { m_runs.clear(); }

    bool isEmpty() const { return m_runs.isEmpty(); }
    qint64 count() const;
    int size() const { return int(count()); }
    bool contains(qint64 id) const;
    // The runs, first and last id of each, in ascending order.
    int runCount() const { return m_runs.size(); }
    qint64 runFirst(int run) const { return m_runs.at(run).first; }
    qint64 runLast(int run) const { return m_runs.at(run).last; }
    // Every id, for a caller that needs them one by one.
    QSet<qint64> toSet() const;
    QList<qint64> values() const;

    bool operator==(const KaFeatureIdRanges& other) const { return m_runs == other.m_runs; }
    bool operator!=(const KaFeatureIdRanges& other) const { return !(*this == other); }

private:
    struct Run
    {
        qint64 first;
        qint64 last;
        bool operator==(const Run& other) const { return first == other.first && last == other.last; }
    };
    // Sorted, disjoint, no two touching.
    QVector<Run> m_runs;
};
