/*
 * Tracks the iterators open on a source under one mutex, and closes those left when the source
 * goes.
 */
#include "KaIteratorFeatureSource.h"

#include "KaAbsFeatureIterator.h"

KaIteratorFeatureSource::KaIteratorFeatureSource() = default;

KaIteratorFeatureSource::~KaIteratorFeatureSource()
{
    QSet<KaAbsFeatureIterator*> open;
    {
        std::unique_lock<std::mutex> lock(m_iteratorsMutex);
        // The set is emptied under the lock but closed after its release: std::mutex is not
        // recursive, so a close() that calls removeIteartor would deadlock.
        open.swap(m_iterators);
    }
    for (KaAbsFeatureIterator* it : open) {
        it->close();
        it->mSourceGone = true;
    }
}

void KaIteratorFeatureSource::insertIteartor(KaAbsFeatureIterator* iterator)
{
    std::unique_lock<std::mutex> lock(m_iteratorsMutex);
    m_iterators.insert(iterator);
}

void KaIteratorFeatureSource::removeIteartor(KaAbsFeatureIterator* iterator)
{
    std::unique_lock<std::mutex> lock(m_iteratorsMutex);
    m_iterators.remove(iterator);
}

QSet<KaAbsFeatureIterator*> KaIteratorFeatureSource::iterators() const
{
    std::unique_lock<std::mutex> lock(m_iteratorsMutex);
    return m_iterators;
}
