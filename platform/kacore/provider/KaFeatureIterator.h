#pragma once

#include "KaCoreGlobal.h"

#include <memory>

class KaAbsFeatureIterator;
class KaFeature;
class KaFeatureSource;

// Value handle on an iterator; copies share one position. An empty handle
// delivers nothing. Used by one thread at a time.
class KACORE_EXPORT KaFeatureIterator
{
public:
    KaFeatureIterator();
    // Takes the iterator.
    explicit KaFeatureIterator(KaAbsFeatureIterator* iterator);
    KaFeatureIterator(const KaFeatureIterator& other);
    KaFeatureIterator& operator=(const KaFeatureIterator& other);
    ~KaFeatureIterator();

    bool isValid() const;
    // Hands f itself to the fetch, so a subclass object is filled in place.
    bool next(KaFeature& f);
    // See KaAbsFeatureIterator::fetchPoints; -1 when empty or closed.
    int nextPoints(qint64* ids, double* xy, int most);
    // See KaAbsFeatureIterator::dataVersion; -1 when empty or closed.
    qint64 dataVersion();
    bool rewind();
    bool close();
    bool isClosed() const;
    // Keeps a source alive for as long as any copy of this iterator lives;
    // the iterator is always destroyed before the sources it keeps.
    void keepAlive(const std::shared_ptr<KaFeatureSource>& source);
    KaAbsFeatureIterator* iterator() const;

private:
    struct Shared;
    std::shared_ptr<Shared> d;
};
