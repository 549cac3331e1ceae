#pragma once

#include "KaFeature.h"
#include "KaVectorDataProvider.h"

#include <QMap>
#include <mutex>
#include <shared_mutex>

class KaSpatialReference;

// Provider key "memory": features held in memory, ids from 1 upward.
// URI: "?geometry=Point&field=name:string(20,0)&srs=EPSG:4326&index=no"
// (a field parameter per field). Exported so tests and tools can build on
// it. Sources snapshot the feature map when made,
// so they read undisturbed while the provider changes.
class KACORE_EXPORT KaMemoryProvider : public KaVectorDataProvider
{
    Q_OBJECT
public:
    static const char* const providerKey;

    explicit KaMemoryProvider(const QString& uri, ReadFlags flags = NoReadFlags);
    ~KaMemoryProvider() override;

    QString name() const override;
    QString description() const override;
    bool isValid() const override;
    KaSpatialReference* spatialReference() const override;
    KaRectangle extent() const override;
    void updateExtents() override;
    int capabilities() const override;
    QString storageType() const override;
    KaVectorDataProvider* clone() const override;

    KaIteratorFeatureSource* iteratorFeatureSource() override;
    KaWkbTypes::Type wkbType() const override;
    qint64 featureCount() const override;

    bool addFeature(KaFeature& feature, Flags flags = NoFlags) override;
    // All or nothing: nothing is stored when one feature is refused.
    bool addFeatures(QList<KaFeature>& features, Flags flags = NoFlags) override;
    bool addFeatureDefn(const KaFeatureDefn& newFields) override;
    bool deleteFields(const QSet<int>& indexes) override;
    bool changeFieldValues(const KaFeatureChangedFieldsMap& values) override;
    bool changeGeometryValues(const QMap<qint64, KaGeometry*>& geometries) override;
    bool deleteFeatures(const QSet<qint64>& ids) override;
    qint64 dataVersion() override;

    // Parses "name:type(length,precision)"; false for an unknown type.
    static bool parseFieldText(const QString& text, KaFieldDefn* field);
    // Converts a value to a field's type; false when it does not read as one.
    static bool convertValue(const QVariant& value, const KaFieldDefn& field, QVariant* out);

private:
    bool checkGeometry(const KaGeometry* geometry, QString* error) const;

    bool m_valid = false;
    KaWkbTypes::Type m_wkbType = KaWkbTypes::Unknown;
    KaSpatialReference* m_srs = nullptr;
    // Guards m_features, m_nextId and m_dataVersion.
    mutable std::shared_mutex m_storeLock;
    QMap<qint64, KaFeature> m_features;
    // A number never given before after every write (see
    // KaAbsFeatureIterator::dataVersion); sources take it with their
    // snapshot.
    qint64 m_dataVersion = 0;
    // The extent of m_features; written under m_extentLock while the store
    // is read, reset by every write.
    mutable std::mutex m_extentLock;
    mutable KaRectangle m_extent;
    mutable bool m_extentValid = false;
    qint64 m_nextId = 1;
};
