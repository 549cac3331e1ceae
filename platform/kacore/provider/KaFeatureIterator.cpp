/*
 * Wraps an iterator in a handle whose copies share one Shared block, so a fetch, rewind or close
 * through one copy is seen by the others. Calls are checked against an empty handle first, then
 * forwarded. Sources handed to keepAlive go into the same block and are released with the last
 * copy.
 */
#include "KaFeatureIterator.h"

#include "KaAbsFeatureIterator.h"
#include "KaFeature.h"
#include "KaFeatureSource.h"

#include <vector>

struct KaFeatureIterator::Shared
{
    // Declared first, destroyed last: the sources outlive the iterator.
    std::vector<std::shared_ptr<KaFeatureSource>> sources;
    // Members are destroyed in reverse order of declaration, so swapping these two would free the
    // sources while the iterator still exists.
    std::unique_ptr<KaAbsFeatureIterator> iterator;
};

KaFeatureIterator::KaFeatureIterator() = default;

KaFeatureIterator::KaFeatureIterator(KaAbsFeatureIterator* iterator)
{
    // A null iterator leaves d unset, the same state as a default-constructed handle.
    if (iterator) {
        d = std::make_shared<Shared>();
        d->iterator.reset(iterator);
    }
}

KaFeatureIterator::KaFeatureIterator(const KaFeatureIterator& other) = default;
KaFeatureIterator& KaFeatureIterator::operator=(const KaFeatureIterator& other) = default;
KaFeatureIterator::~KaFeatureIterator() = default;

bool KaFeatureIterator::isValid() const
{
    return d && d->iterator;
}

bool KaFeatureIterator::next(KaFeature& f)
{
    if (!isValid())
        return false;
    return d->iterator->nextFeature(f);
}

int KaFeatureIterator::nextPoints(qint64* ids, double* xy, int most)
{
    if (!isValid() || d->iterator->isClosed())
        return -1;
    return d->iterator->fetchPoints(ids, xy, most);
}

qint64 KaFeatureIterator::dataVersion()
{
    if (!isValid() || d->iterator->isClosed())
        return -1;
    return d->iterator->dataVersion();
}

bool KaFeatureIterator::rewind()
{
    if (!isValid() || d->iterator->isClosed())
        return false;
    return d->iterator->rewind();
}

bool KaFeatureIterator::close()
{
    if (!isValid())
        return false;
    return d->iterator->close();
}

bool KaFeatureIterator::isClosed() const
{
    return !isValid() || d->iterator->isClosed();
}

void KaFeatureIterator::keepAlive(const std::shared_ptr<KaFeatureSource>& source)
{
    // An empty handle has no block to store the source in, so the call then keeps nothing.
    if (d && source)
        d->sources.push_back(source);
}

KaAbsFeatureIterator* KaFeatureIterator::iterator() const
{
    return d ? d->iterator.get() : nullptr;
}
