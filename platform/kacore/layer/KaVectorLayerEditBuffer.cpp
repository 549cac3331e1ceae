/*
 * Builds the layer's view of a feature, either by laying buffered edits over a provider feature or
 * from one held only in the buffer. Both ways walk the field slots: the position gives the layer's
 * field index, the key finds the value.
 */
#include "KaVectorLayerEditBuffer.h"

KaFeature KaVectorLayerEditBuffer::toLayerFeature(const KaFeature& pf, const KaFeatureDefn& defn) const
{
    const auto changed = changedValues.constFind(pf.FID());
    const auto geom = changedGeometries.constFind(pf.FID());
    // Untouched by the buffer and laid out like the layer: the provider's
    // feature is the layer's, shared rather than copied with its geometry.
    if (changed == changedValues.constEnd() && geom == changedGeometries.constEnd() && pf.defnRef()
        && *pf.defnRef() == defn)
        return pf;
    KaFeature f(defn, pf.FID());
    const int providerCount = pf.fieldCount();
    for (int i = 0; i < fields.size(); ++i) {
        // With provider field 1 of three deleted, the keys are 0 and 2, so layer field 1 reads
        // provider field 2.
        const int key = fields.at(i).key;
        if (changed != changedValues.constEnd() && changed->contains(key))
            f.setField(i, changed->value(key));
        else if (key >= 0 && key < providerCount)
            f.setField(i, pf.field(key).value());
    }
    // An entry wins even when its pointer is null, so a cleared geometry does not come back from
    // the provider.
    if (geom != changedGeometries.constEnd())
        f.setGeometry(geom->get());
    else if (pf.hasGeometry())
        f.setGeometry(pf.geometry());
    return f;
}

KaFeature KaVectorLayerEditBuffer::addedToFeature(qint64 fid, const AddedFeature& a, const KaFeatureDefn& defn) const
{
    KaFeature f(defn, fid);
    for (int i = 0; i < fields.size(); ++i) {
        const auto v = a.values.constFind(fields.at(i).key);
        if (v != a.values.constEnd())
            f.setField(i, v.value());
    }
    if (a.geometry)
        f.setGeometry(a.geometry.get());
    return f;
}
