#pragma once

#include "KaAbsFeatureIterator.h"
#include "KaFeatureDefn.h"
#include "KaFeatureIterator.h"
#include "KaVectorLayerEditBuffer.h"

#include <memory>

// Reads a layer as it was when the iterator was made: the provider's features
// with the buffered deletions, changes and additions of that moment applied.
class KaVectorLayerFeatureIterator : public KaAbsFeatureIterator
{
public:
    KaVectorLayerFeatureIterator(const std::shared_ptr<const KaVectorLayerEditBuffer>& buffer,
                                 const KaFeatureDefn& defn, const KaFeatureIterator& providerIterator,
                                 const KaFeatureRequest& request);

    bool fetchFeature(KaFeature& feature) override;
    // The provider's points while no field, value or geometry change is
    // buffered; deleted ones left out, added ones by fetchFeature().
    int fetchPoints(qint64* ids, double* xy, int most) override;
    // The provider's, while nothing is buffered.
    qint64 dataVersion() override;
    bool rewind() override;
    bool close() override;

    // The request handed to the provider for a layer request over this buffer.
    static KaFeatureRequest providerRequest(const KaFeatureRequest& request, const KaVectorLayerEditBuffer& buffer);

private:
    bool inRect(const KaFeature& feature) const;

    std::shared_ptr<const KaVectorLayerEditBuffer> m_buffer;
    KaFeatureDefn m_defn;
    KaFeatureIterator m_provider;
    bool m_providerDone = false;
    // No field, value or geometry changes buffered: provider features are
    // the layer's features as they are, no copy needed.
    bool m_providerAsIs = false;
    int m_addedPos = 0;
};
