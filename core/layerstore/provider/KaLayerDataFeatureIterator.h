#pragma once

#include "KaAbsFeatureIteratorFromSource.h"
#include "KaCoreModuleGlobal.h"
#include "KaLayerDataFeatureSource.h"
#include "KaMultiGeometryFeature.h"

#include <QVector>

// Delivers the ids its source listed, in order, read from the store a page
// at a time with one statement per page. An id the store cannot read
// (removed meanwhile) is skipped, never delivered under the previous
// feature's contents. Does not own its source.
class KACOREMODULE_EXPORT KaLayerDataFeatureIterator : public KaAbsFeatureIteratorFromSource<KaLayerDataFeatureSource>
{
public:
    KaLayerDataFeatureIterator(KaLayerDataFeatureSource* source, const KaFeatureRequest& request);
    ~KaLayerDataFeatureIterator() override;

    bool fetchFeature(KaFeature& feature) override;
    bool rewind() override;
    bool close() override;

private:
    // Index in the source's id list of the next page to read.
    int m_position = 0;
    QVector<KaMultiGeometryFeature> m_page;
    QVector<int> m_read;
    int m_pagePos = 0;
};
