#pragma once

#include "KaAbsFeatureIteratorFromSource.h"
#include "KaCoreModuleGlobal.h"
#include "KaLayerDataFeatureSource.h"

// Delivers the ids its source listed, in order, each read through the
// store's feature cache. An id the store cannot read (removed meanwhile) is
// skipped, never delivered under the previous feature's contents. Does not
// own its source.
class KACOREMODULE_EXPORT KaLayerDataFeatureIterator : public KaAbsFeatureIteratorFromSource<KaLayerDataFeatureSource>
{
public:
    KaLayerDataFeatureIterator(KaLayerDataFeatureSource* source, const KaFeatureRequest& request);
    ~KaLayerDataFeatureIterator() override;

    bool fetchFeature(KaFeature& feature) override;
    bool rewind() override;
    bool close() override;

private:
    int m_position = 0;
};
