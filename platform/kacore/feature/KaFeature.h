#pragma once

#include "KaCoreGlobal.h"
#include "KaFeatureDefn.h"
#include "KaFeatureID.h"
#include "KaField.h"
#include "KaFields.h"

#include <QList>
#include <QMetaType>
#include <QSharedDataPointer>
#include <QVariant>
#include <QVector>

class KaFeatureData;
class KaGeometry;

// A feature: id, field definition, values and an owned geometry. Implicitly
// shared (copy-on-write), so copies are cheap and distinct copies may live on
// distinct threads. Lists of features hold plain KaFeature values.
class KACORE_EXPORT KaFeature
{
public:
    KaFeature(qint64 fid = KA_NULL_FID);
    KaFeature(const KaFeatureDefn& defn, qint64 fid = KA_NULL_FID);
    KaFeature(const KaFeature& other);
    virtual KaFeature& operator=(const KaFeature& other);
    virtual ~KaFeature();
    // Exchanges id, definition, values and geometry with other, without a
    // copy; a reader hands out what it read and fills the other in place.
    void swap(KaFeature& other) noexcept { d.swap(other.d); }

    // Id, definition, values and geometry (compared by WKB) all equal.
    virtual bool operator==(const KaFeature& other) const;
    bool operator!=(const KaFeature& other) const { return !(*this == other); }

    qint64 FID() const;
    qint64 id() const { return FID(); }
    void setFID(qint64 fid);
    void setId(qint64 fid) { setFID(fid); }

    // True once the feature has a definition.
    bool isValid() const;
    void setValid(bool valid);

    // reset true: every value null; false: values kept by field name.
    void setFeatureDefn(const KaFeatureDefn& defn, bool reset = true);
    const KaFeatureDefn* defnRef() const;
    KaFeatureDefn featureDefn() const;
    bool hasFeatureDefn() const;

    KaFields fields() const;
    // Values by field name; fields the definition lacks are ignored. A
    // feature without definition takes the fields' definitions.
    void setFields(const KaFields& fields);
    int fieldCount() const;
    // An invalid field when the name or index is unknown.
    KaField field(const QString& name) const;
    KaField field(int index) const;
    QVariant attribute(const QString& name) const;
    QVariant attribute(int index) const;
    // The value at a field index without a copy; a null value for an index
    // outside the values. Valid until the feature changes.
    const QVariant& attributeAt(int index) const;
    // False and no effect for an unknown name or index.
    bool setField(const QString& name, const QVariant& value);
    bool setField(int index, const QVariant& value);
    QVector<QVariant> attributes() const;
    // The values in field order (fieldCount() of them), for readers that fill
    // a feature in place; valid until the definition changes.
    QVariant* attributesForWriting();
    // Values in field order; false when the count differs from the definition.
    bool setAttributes(const QVector<QVariant>& values);

    // Owned by the feature; null when it has none.
    KaGeometry* geometryRef();
    const KaGeometry* geometry() const;
    bool hasGeometry() const;
    bool geometryIsNull() const;
    // Stores a clone; null clears.
    void setGeometry(const KaGeometry* geometry);
    // Takes the geometry.
    void setGeometryDirectly(KaGeometry* geometry);
    void clearGeometry();

private:
    QSharedDataPointer<KaFeatureData> d;
};

typedef QList<KaFeature> KaFeatureList;

Q_DECLARE_METATYPE(KaFeature)
Q_DECLARE_METATYPE(KaFeatureList)
