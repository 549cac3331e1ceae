#pragma once

#include "KaAbsFeatureIterator.h"
#include "KaIteratorFeatureSource.h"

#include <type_traits>

// Iterator base bound to its source. Registers with a KaIteratorFeatureSource
// so the source can close it when it goes first; deletes the source when
// ownSource is true.
template <typename T>
class KaAbsFeatureIteratorFromSource : public KaAbsFeatureIterator
{
public:
    KaAbsFeatureIteratorFromSource(T* source, bool ownSource, const KaFeatureRequest& request)
        : KaAbsFeatureIterator(request)
        , mSource(source)
        , mOwnSource(ownSource)
    {
        if constexpr (std::is_base_of<KaIteratorFeatureSource, T>::value) {
            if (mSource)
                mSource->insertIteartor(this);
        }
    }

    ~KaAbsFeatureIteratorFromSource() override
    {
        if constexpr (std::is_base_of<KaIteratorFeatureSource, T>::value) {
            if (mSource && !isSourceGone())
                mSource->removeIteartor(this);
        }
        if (mOwnSource)
            delete mSource;
    }

protected:
    T* mSource;
    bool mOwnSource;
};
