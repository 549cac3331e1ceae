#pragma once

#include "KaFeatureSource.h"

#include <mutex>
#include <QSet>

class KaAbsFeatureIterator;

// A feature source that knows its open iterators; when it is destroyed it
// closes those still open so they stop touching it.
class KACORE_EXPORT KaIteratorFeatureSource : public KaFeatureSource
{
public:
    KaIteratorFeatureSource();
    ~KaIteratorFeatureSource() override;

    void insertIteartor(KaAbsFeatureIterator* iterator);
    void removeIteartor(KaAbsFeatureIterator* iterator);
    QSet<KaAbsFeatureIterator*> iterators() const;

private:
    mutable std::mutex m_iteratorsMutex;
    QSet<KaAbsFeatureIterator*> m_iterators;
};
