#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaFeature.h"
#include "KaLayer_Spatialite.h"
#include "KaMapCore.h"
#include "KaNode.h"
#include "KaStyleContext.h"

#include <QMap>
#include <QString>
#include <QVariant>

#include <memory>

// A feature of a mixed-geometry layer: a leaf of the feature tree and a
// feature at once, with the show flags, style and label keys and stored type
// that the layer file keeps beside attributes and geometry. A KaFeature& that
// is really one of these is recognised by dynamic_cast. A value with one
// owner; a folder holding it deletes it.
class KACOREMODULE_EXPORT KaMultiGeometryFeature : public KaNode, public KaFeature
{
public:
    explicit KaMultiGeometryFeature(qint64 fid = KA_NULL_FID);
    // The stored type follows the geometry: its WKB type, 1 without one.
    explicit KaMultiGeometryFeature(const KaFeature& feature);
    KaMultiGeometryFeature(const KaMultiGeometryFeature& other);
    // Show flags and both keys start afresh.
    KaMultiGeometryFeature(const KaMultiGeometryFeature& other, const KaNode::E_COPY_OPTIONS& options);
    ~KaMultiGeometryFeature() override;

    // Name and description stay; nothing happens when both already compare
    // equal.
    KaMultiGeometryFeature& operator=(const KaMultiGeometryFeature& other);
    // Takes the feature part and drops pending values, unless nothing would
    // change.
    KaMultiGeometryFeature& operator=(const KaFeature& other) override;

    // Node parts, feature parts, pending values and stored type; flags, keys
    // and style do not take part.
    bool operator==(const KaMultiGeometryFeature& other) const;
    bool operator!=(const KaMultiGeometryFeature& other) const { return !(*this == other); }
    // The feature part equals and nothing is pending.
    bool operator==(const KaFeature& other) const override;
    bool operator!=(const KaFeature& other) const { return !(*this == other); }

    // Values by field name, written into the feature by Flush.
    void AddField(const QString& name, const QVariant& value);
    // Writes the pending values the definition knows, in name order, and
    // drops the rest. Without a definition they stay pending. False at the
    // first failed write, with the map untouched.
    bool Flush();
    QMap<QString, QVariant> pendingValues() const { return m_pendingValues; }

    KaLayer_Spatialite::E_FEATURE_TYPE GetFeatureType() const { return m_featureType; }
    void SetFeatureType(KaLayer_Spatialite::E_FEATURE_TYPE type) { m_featureType = type; }
    QString GetStyleKey() const { return m_styleKey; }
    void SetStyleKey(const QString& key) { m_styleKey = key; }
    // Empty when none was set.
    const KaStyleContext::KaStyleContent& GetStyleContent() const;
    void SetStyleContent(const KaStyleContext::KaStyleContent& content);
    // Styles never change once set, so features (and their copies, also on
    // other threads) share one object instead of a copy each.
    void SetStyleContent(std::shared_ptr<const KaStyleContext::KaStyleContent> content)
    {
        m_styleContent = std::move(content);
    }
    std::shared_ptr<const KaStyleContext::KaStyleContent> sharedStyleContent() const { return m_styleContent; }
    qint64 labelStyleKey() const { return m_labelStyleKey; }
    void setLabelStyleKey(qint64 key) { m_labelStyleKey = key; }

    int showFlags() const { return m_showFlags; }
    void setShowFlags(int flags) { m_showFlags = flags; }
    void setShowFlags(KaMapCore::E_KA_FEATURE_SHOW_FLAGS flag) { m_showFlags |= int(flag); }
    void clearShowFlags(KaMapCore::E_KA_FEATURE_SHOW_FLAGS flag) { m_showFlags &= ~int(flag); }
    void toggleShowFlags(KaMapCore::E_KA_FEATURE_SHOW_FLAGS flag) { m_showFlags ^= int(flag); }
    bool isShowFlags(KaMapCore::E_KA_FEATURE_SHOW_FLAGS flag) const { return (m_showFlags & int(flag)) != 0; }

    E_COPY_OPTIONS CloneType() const override { return E_COPY_NEW_IDENTITY; }
    // Features are not cloned through the node interface.
    KaNode* Clone(const E_COPY_OPTIONS&) const override { return nullptr; }
    E_NODE_TYPE NodeType() const override { return E_NODE_FEATURE; }
    KaMultiGeometryFeature* AsFeature() override { return this; }
    KaRectangle ComputeExtent() const override;

private:
    int m_showFlags = KaMapCore::E_KA_FEATURE_SHOW_NEW;
    qint64 m_labelStyleKey = -1;
    KaLayer_Spatialite::E_FEATURE_TYPE m_featureType = KaLayer_Spatialite::KA_FEATURE_UNKNOWN;
    QMap<QString, QVariant> m_pendingValues;
    std::shared_ptr<const KaStyleContext::KaStyleContent> m_styleContent;
    QString m_styleKey;
};
