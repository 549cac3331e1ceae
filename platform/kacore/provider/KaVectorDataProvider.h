#pragma once

#include "KaDataProvider.h"
#include "KaFeature.h"
#include "KaFeatureDefn.h"
#include "KaFeatureSink.h"
#include "KaFeatureSource.h"

#include <QList>
#include <QMap>
#include <mutex>
#include <shared_mutex>
#include <QSet>
#include <QStringList>

class KaGeometry;
class KaIteratorFeatureSource;

// Base of vector providers: a feature source, a feature sink and the write
// operations the edit buffer of a layer commits through. Feature sources
// made by iteratorFeatureSource() may be read on other threads while the
// provider writes; each provider locks its own storage.
class KACORE_EXPORT KaVectorDataProvider : public KaDataProvider, public KaFeatureSource, public KaFeatureSink
{
    Q_OBJECT
public:
    enum Capability
    {
        NoCapabilities = 0,
        AddFeatures = 0x1,
        DeleteFeatures = 0x2,
        ChangeAttributeValues = 0x4,
        AddAttributes = 0x8,
        DeleteAttributes = 0x10,
        CreateSpatialIndex = 0x20,
        SelectAtId = 0x40,
        ChangeGeometries = 0x80,
        RenameAttributes = 0x100,
        UndeleteFeatures = 0x800
    };

    // A field type the provider can store.
    struct KACORE_EXPORT NativeType
    {
        NativeType(const QString& description, const QString& typeName, KaFieldType type, int minLen = 0,
                   int maxLen = 0, int minPrec = 0, int maxPrec = 0);
        QString mTypeDesc;
        QString mTypeName;
        KaFieldType mType;
        int mMinLen;
        int mMaxLen;
        int mMinPrec;
        int mMaxPrec;
    };

    explicit KaVectorDataProvider(const QString& uri = QString(), ReadFlags flags = NoReadFlags);
    ~KaVectorDataProvider() override;

    virtual int capabilities() const;

    // Base: a source from iteratorFeatureSource(), kept alive by the returned
    // iterator, with the request's order and limit applied.
    KaFeatureIterator features(const KaFeatureRequest& request = KaFeatureRequest()) override;
    // New source, caller owns; base null.
    virtual KaIteratorFeatureSource* iteratorFeatureSource();

    KaWkbTypes::Type wkbType() const override;
    qint64 featureCount() const override;
    // Base: the definition kept by setFeatureDefn/addFieldDefns.
    KaFeatureDefn featureDefn() const override;

    virtual KaFieldIndexes fieldIndexes() const;
    int fieldIndex(const QString& name) const;
    // Each field's name as the data itself gives it, in field order: where
    // the data has two fields of one name, the provider gives the later one
    // another (featureDefn()). Base: featureDefn()'s names.
    virtual QStringList dataFieldNames() const;

    virtual void setFeatureDefn(const KaFeatureDefn& defn);
    virtual bool addFieldDefns(const QList<KaFieldDefn>& fields);
    // Stores new fields; base false.
    virtual bool addFeatureDefn(const KaFeatureDefn& newFields);
    virtual bool deleteFields(const QSet<int>& indexes);
    virtual bool changeFieldValues(const KaFeatureChangedFieldsMap& values);
    // Geometries are borrowed.
    virtual bool changeGeometryValues(const QMap<qint64, KaGeometry*>& geometries);
    virtual bool deleteFeatures(const QSet<qint64>& ids);
    // The ids among ids that name features of the source; base: one request for them.
    virtual QSet<qint64> existingFeatureIds(const QSet<qint64>& ids);
    // A number naming the state of the stored data, asked without reading
    // it, for a reader that keeps what it drew (a map view keeping a layer's
    // image): any later change of the data, whoever made it, gives another
    // number. -1: unknown (the base), such a reader relies on the layer's
    // signals alone. GUI thread.
    virtual qint64 dataVersion();

    QString lastError() const override;
    QStringList errors() const;
    void clearErrors();

    QString encoding() const;
    virtual void setEncoding(const QString& encoding);
    // The text encoding the data names for itself (a shapefile's .cpg, else
    // the code page byte of its .dbf); empty where it names none (the base).
    virtual QString declaredEncoding() const;

    void setNativeTypes(const QList<NativeType>& types);
    QList<NativeType> nativeTypes() const;
    // True when the field's type is a declared native type; without
    // declarations the common scalar types.
    bool isSupportedFiledType(const KaFieldDefn& field) const;

    KaSpatialReference* sourceSRS() const { return spatialReference(); }
    KaRectangle sourceExtent() const { return extent(); }
    virtual QString storageType() const;
    // New provider on the same data, caller owns; base null.
    virtual KaVectorDataProvider* clone() const;

protected:
    void pushError(const QString& error);

private:
    mutable std::shared_mutex m_lock;
    KaFeatureDefn m_featureDefn;
    QStringList m_errors;
    QString m_encoding;
    QList<NativeType> m_nativeTypes;
};
