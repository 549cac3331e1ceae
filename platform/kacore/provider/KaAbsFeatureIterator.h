#pragma once

#include "KaCoreGlobal.h"
#include "KaFeatureRequest.h"

class KaFeature;
class KaIteratorFeatureSource;

// Base of every iterator a feature source hands out. Used by one thread at a
// time; owned by the KaFeatureIterator that wraps it.
class KACORE_EXPORT KaAbsFeatureIterator
{
public:
    explicit KaAbsFeatureIterator(const KaFeatureRequest& request);
    virtual ~KaAbsFeatureIterator();

    const KaFeatureRequest& request() const { return mRequest; }

    // Fills the feature passed in; false when there is no more.
    virtual bool fetchFeature(KaFeature& feature) = 0;
    virtual bool rewind() = 0;
    // Subclasses release their resources and call the base.
    virtual bool close();

    // False once closed.
    bool nextFeature(KaFeature& feature);
    // The ids and coordinates (x, y pairs, in the source's system) of the
    // next features that are plain two-dimensional points, in the order
    // nextFeature() gives them, for a reader that wants nothing else of
    // them (a map drawing one marker per point): without a feature and a
    // geometry per point. At most most of them; returns how many. 0: the
    // next feature, if any, is read by nextFeature() (not such a point, or
    // no more of them); -1: this iterator never reads points this way (the
    // base), nextFeature() from here on. Either call may follow the other.
    virtual int fetchPoints(qint64* ids, double* xy, int most);
    // A number naming the state of the data this iterator reads, for a
    // reader that keeps what it read (a map keeping a layer's shapes
    // between draws): equal numbers, asked before and after a whole read,
    // mean that nothing read differs from the source as it is now, and any
    // later change of the source gives a number never given before. -1:
    // unknown (the base), or the data changed while it was read.
    virtual qint64 dataVersion();
    bool isClosed() const { return mClosed; }
    // True once the source this iterator reads from has been destroyed.
    bool isSourceGone() const { return mSourceGone; }

protected:
    KaFeatureRequest mRequest;
    bool mClosed = false;

private:
    friend class KaIteratorFeatureSource;
    bool mSourceGone = false;
};
