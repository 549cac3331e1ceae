#pragma once
#include "KaAbsFeatureIteratorFromSource.h"
#include "KaCoreModuleGlobal.h"
#include "KaKMLDataFeatureSource.h"

// Delivers the features its source listed, in order. A feature removed from
// the tree after the listing is skipped. A mixed-geometry output receives
// the whole node (style included), a plain feature its feature part.
class KACOREMODULE_EXPORT KaKMLDataFeatureIterator : public KaAbsFeatureIteratorFromSource<KaKMLDataFeatureSource>
{
public:
    KaKMLDataFeatureIterator(KaKMLDataFeatureSource* source, bool ownSource, const KaFeatureRequest& request);
    ~KaKMLDataFeatureIterator() override;

    bool fetchFeature(KaFeature& feature) override;
    bool rewind() override;
    bool close() override;

private:
    int m_position = 0;
};
