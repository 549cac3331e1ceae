/*
 * Joins a tree node and a feature in one object and handles copying, comparing and assigning both
 * halves. Attribute values gather by name through AddField and reach the feature only when Flush
 * finds a definition to write them against; until then they count as a difference in comparisons.
 * Style content is held by shared pointer, so copies of a feature share it.
 */
#include "KaMultiGeometryFeature.h"

#include "KaGeometry.h"

KaMultiGeometryFeature::KaMultiGeometryFeature(qint64 fid)
    : KaNode()
    , KaFeature(fid)
{
}

KaMultiGeometryFeature::KaMultiGeometryFeature(const KaFeature& feature)
    : KaNode()
    , KaFeature(feature)
{
    // A feature without a geometry is kept as a point.
    const KaWkbTypes::Type type = feature.geometry() ? feature.geometry()->wkbType() : KaWkbTypes::Unknown;
    m_featureType = KaLayer_Spatialite::E_FEATURE_TYPE(type == KaWkbTypes::Unknown ? KaWkbTypes::Point : type);
}

KaMultiGeometryFeature::KaMultiGeometryFeature(const KaMultiGeometryFeature& other)
    : KaNode(other, E_COPY_NEW_IDENTITY)
    , KaFeature(other)
    , m_showFlags(other.m_showFlags)
    , m_labelStyleKey(other.m_labelStyleKey)
    , m_featureType(other.m_featureType)
    , m_pendingValues(other.m_pendingValues)
    , m_styleContent(other.m_styleContent)
    , m_styleKey(other.m_styleKey)
{
}

KaMultiGeometryFeature::KaMultiGeometryFeature(const KaMultiGeometryFeature& other,
                                               const KaNode::E_COPY_OPTIONS& options)
    : KaNode(other, options)
    , KaFeature(other)
    , m_featureType(other.m_featureType)
    , m_pendingValues(other.m_pendingValues)
    , m_styleContent(other.m_styleContent)
{
}

KaMultiGeometryFeature::~KaMultiGeometryFeature()
{
    m_pendingValues.clear();
}

KaMultiGeometryFeature& KaMultiGeometryFeature::operator=(const KaMultiGeometryFeature& other)
{
    // KaNode equality includes the object id, so the second test holds only between features that
    // already share an identity, for instance after an earlier assignment.
    if (this == &other || *this == other)
        return *this;
    KaNode::operator=(other);
    KaFeature::operator=(static_cast<const KaFeature&>(other));
    m_pendingValues = other.m_pendingValues;
    m_styleContent = other.m_styleContent;
    m_styleKey = other.m_styleKey;
    m_featureType = other.m_featureType;
    m_showFlags = other.m_showFlags;
    m_labelStyleKey = other.m_labelStyleKey;
    return *this;
}

KaMultiGeometryFeature& KaMultiGeometryFeature::operator=(const KaFeature& other)
{
    if (static_cast<const KaFeature*>(this) == &other)
        return *this;
    // Pending values count even when the feature parts match; otherwise a later Flush would write
    // the old values over what was assigned. The node part is left alone, so the feature keeps its
    // place in the tree.
    if (!KaFeature::operator==(other) || !m_pendingValues.isEmpty()) {
        KaFeature::operator=(other);
        m_pendingValues.clear();
    }
    return *this;
}

bool KaMultiGeometryFeature::operator==(const KaMultiGeometryFeature& other) const
{
    // QMap compares size, then keys and values in key order.
    return KaNode::operator==(other) && KaFeature::operator==(static_cast<const KaFeature&>(other))
           && m_pendingValues == other.m_pendingValues && m_featureType == other.m_featureType;
}

bool KaMultiGeometryFeature::operator==(const KaFeature& other) const
{
    return KaFeature::operator==(other) && m_pendingValues.isEmpty();
}

const KaStyleContext::KaStyleContent& KaMultiGeometryFeature::GetStyleContent() const
{
    // Returned by reference, so the fallback has to outlive the call.
    static const KaStyleContext::KaStyleContent empty;
    return m_styleContent ? *m_styleContent : empty;
}

void KaMultiGeometryFeature::SetStyleContent(const KaStyleContext::KaStyleContent& content)
{
    // A new object rather than a change in place: features sharing the former content keep it.
    m_styleContent = std::make_shared<const KaStyleContext::KaStyleContent>(content);
}

void KaMultiGeometryFeature::AddField(const QString& name, const QVariant& value)
{
    m_pendingValues.insert(name, value);
}

bool KaMultiGeometryFeature::Flush()
{
    if (m_pendingValues.isEmpty() || !hasFeatureDefn())
        return true;
    const KaFeatureDefn* defn = defnRef();
    // With a, b and c pending and a definition that has a and c, b is skipped and all three are
    // then dropped. If c fails, a is already written but stays pending, so the next Flush writes
    // it again.
    for (auto it = m_pendingValues.cbegin(); it != m_pendingValues.cend(); ++it) {
        if (!defn->contains(it.key()))
            continue;
        if (!setField(it.key(), it.value()))
            return false;
    }
    m_pendingValues.clear();
    return true;
}

KaRectangle KaMultiGeometryFeature::ComputeExtent() const
{
    if (!isValid() || !geometry())
        return KaRectangle();
    return geometry()->envelope();
}
