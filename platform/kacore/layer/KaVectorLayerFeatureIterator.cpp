/*
 * Merges a provider's features with a snapshot of the edit buffer into one stream. The provider's
 * features come first, without those deleted in the buffer and with buffered changes applied, then
 * the added ones in the order they were added. The request for the provider is widened wherever
 * its stored data could disagree with the buffer, and ids and rectangle are tested again here. The
 * request's expression, order and limit are not applied in these methods.
 */
#include "KaVectorLayerFeatureIterator.h"

#include "KaGeometry.h"

KaVectorLayerFeatureIterator::KaVectorLayerFeatureIterator(const std::shared_ptr<const KaVectorLayerEditBuffer>& buffer,
                                                           const KaFeatureDefn& defn,
                                                           const KaFeatureIterator& providerIterator,
                                                           const KaFeatureRequest& request)
    : KaAbsFeatureIterator(request)
    , m_buffer(buffer)
    , m_defn(defn)
    , m_provider(providerIterator)
{
    const KaVectorLayerEditBuffer& b = *m_buffer;
    // Deleting the last field leaves keys that still equal their positions, so the deleted set is
    // tested as well. Deleted and added features do not clear the flag, because the fetch methods
    // handle them separately.
    bool sameFields = b.deletedProviderFields.isEmpty();
    for (int i = 0; i < b.fields.size() && sameFields; ++i)
        sameFields = b.fields.at(i).key == i;
    m_providerAsIs = sameFields && b.changedValues.isEmpty() && b.changedGeometries.isEmpty();
}

KaFeatureRequest KaVectorLayerFeatureIterator::providerRequest(const KaFeatureRequest& request,
                                                               const KaVectorLayerEditBuffer& buffer)
{
    KaFeatureRequest r(request);
    r.setOrderBy(KaFeatureRequest::OrderBy());
    // The limit has to count the layer's features: with a limit of 10 and three of the provider's
    // first ten deleted in the buffer, passing it on would leave seven.
    r.setLimit(-1);
    if (request.filter() == KaFeatureRequest::FilterFid || request.filter() == KaFeatureRequest::FilterFids) {
        // Temporary ids exist only in the buffer.
        QSet<qint64> ids;
        for (qint64 id : request.filterFIDs()) {
            if (id >= 0)
                ids.insert(id);
        }
        r.setFilterFIDs(ids);
    } else if (request.filter() == KaFeatureRequest::FilterExpression && buffer.hasAttributeChanges())
        r.disableFilter(); // the provider's values are not the layer's: evaluate in memory only
    if (request.filter() == KaFeatureRequest::FilterExpression)
        r.setAllAttributes(); // the expression is also evaluated on the layer's features
    // The provider would test its stored geometry and miss a feature that an edit moved into the
    // rectangle.
    if (!buffer.changedGeometries.isEmpty())
        r.setFilterRect(KaRectangle());
    if (!request.orderBy().isEmpty())
        r.setAllAttributes(); // an order may read any field
    return r;
}

bool KaVectorLayerFeatureIterator::inRect(const KaFeature& feature) const
{
    const KaRectangle& rect = mRequest.filterRect();
    if (rect.isNull())
        return true;
    if (!feature.hasGeometry())
        return false;
    const KaRectangle env = feature.geometry()->envelope();
    if (env.isNull())
        return false;
    // Compares envelopes only, and touching edges count: for a rectangle with x from 0 to 10, an
    // envelope from 10 to 12 passes and one from 11 to 12 does not.
    return !(env.xMax() < rect.xMin() || env.xMin() > rect.xMax() || env.yMax() < rect.yMin()
             || env.yMin() > rect.yMax());
}

bool KaVectorLayerFeatureIterator::fetchFeature(KaFeature& feature)
{
    if (mClosed)
        return false;
    const KaVectorLayerEditBuffer& b = *m_buffer;
    const bool byIds =
        mRequest.filter() == KaFeatureRequest::FilterFid || mRequest.filter() == KaFeatureRequest::FilterFids;
    // No rectangle test is needed on this path: without changed geometries, providerRequest leaves
    // the rectangle in the provider's request.
    if (!m_providerDone && m_providerAsIs) {
        // Filled in place: a reused feature keeps its storage.
        while (m_provider.next(feature)) {
            const qint64 fid = feature.FID();
            if (b.deleted.contains(fid) || (byIds && !mRequest.filterFIDs().contains(fid)))
                continue;
            if (feature.fieldCount() != m_defn.count())
                feature = b.toLayerFeature(KaFeature(feature), m_defn);
            return true;
        }
        m_providerDone = true;
    }
    if (!m_providerDone) {
        KaFeature pf;
        while (m_provider.next(pf)) {
            const qint64 fid = pf.FID();
            if (b.deleted.contains(fid) || (byIds && !mRequest.filterFIDs().contains(fid)))
                continue;
            feature = b.toLayerFeature(pf, m_defn);
            // The provider read without the rectangle when geometries moved in the buffer.
            if (!inRect(feature))
                continue;
            return true;
        }
        m_providerDone = true;
    }
    while (m_addedPos < b.addedOrder.size()) {
        const qint64 fid = b.addedOrder.at(m_addedPos++);
        if (byIds && !mRequest.filterFIDs().contains(fid))
            continue;
        const KaFeature f = b.addedToFeature(fid, b.added.value(fid), m_defn);
        if (!inRect(f))
            continue;
        feature = f;
        return true;
    }
    return false;
}

int KaVectorLayerFeatureIterator::fetchPoints(qint64* ids, double* xy, int most)
{
    const bool byIds =
        mRequest.filter() == KaFeatureRequest::FilterFid || mRequest.filter() == KaFeatureRequest::FilterFids;
    if (mClosed || !m_providerAsIs || byIds)
        return -1;
    // Zero ends the provider's points only; the position in the added features is untouched, so
    // those still have to be read through fetchFeature.
    if (m_providerDone)
        return 0;
    const QSet<qint64>& deleted = m_buffer->deleted;
    for (;;) {
        const int read = m_provider.nextPoints(ids, xy, most);
        if (read <= 0 || deleted.isEmpty())
            return read;
        int kept = 0;
        for (int i = 0; i < read; ++i) {
            if (deleted.contains(ids[i]))
                continue;
            // Packs the kept points to the front; kept never passes i, so no unread entry is
            // overwritten. For ids 4, 5, 6 with 5 deleted, 6 moves to index 1 and its coordinates
            // from xy[4], xy[5] to xy[2], xy[3].
            ids[kept] = ids[i];
            xy[2 * kept] = xy[2 * i];
            xy[2 * kept + 1] = xy[2 * i + 1];
            ++kept;
        }
        // A batch whose points were all deleted must not return 0, which would read as the end, so
        // the next batch is read.
        if (kept > 0)
            return kept;
    }
}

qint64 KaVectorLayerFeatureIterator::dataVersion()
{
    // The provider's version says nothing about buffered edits, so a single edit is enough to give
    // -1.
    return m_buffer->isEmpty() ? m_provider.dataVersion() : -1;
}

bool KaVectorLayerFeatureIterator::rewind()
{
    m_providerDone = false;
    m_addedPos = 0;
    // An invalid provider iterator still counts as rewound, since the added features can be read
    // again without it.
    return m_provider.rewind() || !m_provider.isValid();
}

bool KaVectorLayerFeatureIterator::close()
{
    m_provider.close();
    return KaAbsFeatureIterator::close();
}
