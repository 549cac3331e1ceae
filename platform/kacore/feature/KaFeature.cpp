/*
 * Implements a record of id, field definition, attribute values and geometry behind a data block
 * that copies of a feature share. Values belong to fields by position, so methods that write them
 * match the list to the definition, and readers check the index. Access by name first asks the
 * definition for the index and then goes the same way as access by index.
 */
#include "KaFeature.h"

#include "KaGeometry.h"

#include <QSharedData>

#include <memory>

class KaFeatureData : public QSharedData
{
public:
    KaFeatureData() = default;
    // QSharedData(other) gives the copy a fresh reference count. The unique_ptr cannot be copied,
    // so the geometry is cloned and each block owns its own.
    KaFeatureData(const KaFeatureData& other)
        : QSharedData(other)
        , fid(other.fid)
        , defn(other.defn)
        , isValid(other.isValid)
        , values(other.values)
        , geometry(other.geometry ? other.geometry->clone() : nullptr)
    {
    }

    qint64 fid = KA_NULL_FID;
    KaFeatureDefn defn;
    bool isValid = false;
    QVector<QVariant> values;
    std::unique_ptr<KaGeometry> geometry;
};

KaFeature::KaFeature(qint64 fid)
    : d(new KaFeatureData)
{
    d->fid = fid;
}

KaFeature::KaFeature(const KaFeatureDefn& defn, qint64 fid)
    : d(new KaFeatureData)
{
    d->fid = fid;
    d->defn = defn;
    d->isValid = true;
    d->values.resize(defn.count());
}

KaFeature::KaFeature(const KaFeature& other) = default;

KaFeature& KaFeature::operator=(const KaFeature& other)
{
    d = other.d;
    return *this;
}

KaFeature::~KaFeature() = default;

bool KaFeature::operator==(const KaFeature& other) const
{
    if (d == other.d)
        return true;
    if (d->fid != other.d->fid || d->isValid != other.d->isValid || d->defn != other.d->defn
        || d->values != other.d->values)
        return false;
    const KaGeometry* a = d->geometry.get();
    const KaGeometry* b = other.d->geometry.get();
    // A feature without a geometry equals only another one without: it differs from a feature that
    // holds an empty geometry.
    if (!a || !b)
        return !a && !b;
    return a->wkbType() == b->wkbType() && a->asWKB() == b->asWKB();
}

qint64 KaFeature::FID() const
{
    return d->fid;
}

void KaFeature::setFID(qint64 fid)
{
    if (d->fid != fid)
        d->fid = fid;
}

bool KaFeature::isValid() const
{
    return d->isValid;
}

void KaFeature::setValid(bool valid)
{
    if (d->isValid != valid)
        d->isValid = valid;
}

void KaFeature::setFeatureDefn(const KaFeatureDefn& defn, bool reset)
{
    // Built aside because the loop still needs the old definition to find each value by name.
    // Without reset, fields a, b with values 1, 2 changed to b, c end up with 2 and null.
    QVector<QVariant> values(defn.count());
    if (!reset) {
        for (int i = 0; i < defn.count(); ++i) {
            const int old = d->defn.indexOf(defn.at(i).name());
            if (old >= 0 && old < d->values.size())
                values[i] = d->values[old];
        }
    }
    d->defn = defn;
    d->values = values;
    d->isValid = true;
}

const KaFeatureDefn* KaFeature::defnRef() const
{
    return &d->defn;
}

KaFeatureDefn KaFeature::featureDefn() const
{
    return d->defn;
}

bool KaFeature::hasFeatureDefn() const
{
    return d->isValid;
}

KaFields KaFeature::fields() const
{
    KaFields result;
    for (int i = 0; i < d->defn.count(); ++i)
        result.append(KaField(d->defn.at(i), d->values.value(i)));
    return result;
}

void KaFeature::setFields(const KaFields& fields)
{
    // An invalid feature takes its definition from the given fields. A valid one keeps its own,
    // and fields it does not know are skipped, as the result of setField() is not used.
    if (!d->isValid) {
        KaFeatureDefn defn;
        for (const KaField& field : fields)
            defn.addFieldDefn(field.defn());
        setFeatureDefn(defn);
    }
    for (const KaField& field : fields)
        setField(field.name(), field.value());
}

int KaFeature::fieldCount() const
{
    return d->defn.count();
}

KaField KaFeature::field(const QString& name) const
{
    return field(d->defn.indexOf(name));
}

KaField KaFeature::field(int index) const
{
    if (index < 0 || index >= d->defn.count())
        return KaField();
    return KaField(d->defn.at(index), d->values.value(index));
}

QVariant KaFeature::attribute(const QString& name) const
{
    return attribute(d->defn.indexOf(name));
}

QVariant KaFeature::attribute(int index) const
{
    return (index >= 0 && index < d->values.size()) ? d->values.at(index) : QVariant();
}

const QVariant& KaFeature::attributeAt(int index) const
{
    // A reference needs something lasting to refer to, so an index out of range gets this shared
    // null value.
    static const QVariant null;
    return (index >= 0 && index < d->values.size()) ? d->values.at(index) : null;
}

bool KaFeature::setField(const QString& name, const QVariant& value)
{
    return setField(d->defn.indexOf(name), value);
}

bool KaFeature::setField(int index, const QVariant& value)
{
    if (index < 0 || index >= d->defn.count())
        return false;
    if (d->values.size() != d->defn.count())
        d->values.resize(d->defn.count());
    d->values[index] = value;
    return true;
}

QVector<QVariant> KaFeature::attributes() const
{
    return d->values;
}

QVariant* KaFeature::attributesForWriting()
{
    KaFeatureData* data = d.data(); // detaches once
    if (data->values.size() != data->defn.count())
        data->values.resize(data->defn.count());
    // Writes through this pointer do not detach again, so a copy of the feature made in the
    // meantime would see them. Replacing the definition or the values ends its validity.
    return data->values.data();
}

bool KaFeature::setAttributes(const QVector<QVariant>& values)
{
    if (values.size() != d->defn.count())
        return false;
    d->values = values;
    return true;
}

KaGeometry* KaFeature::geometryRef()
{
    // Only detach when there is something to hand out for changing.
    if (!d->geometry)
        return nullptr;
    return d->geometry.get();
}

const KaGeometry* KaFeature::geometry() const
{
    return d->geometry.get();
}

bool KaFeature::hasGeometry() const
{
    return d->geometry != nullptr;
}

// An existing but empty geometry counts as null here, although hasGeometry() returns true for it.
bool KaFeature::geometryIsNull() const
{
    return !d->geometry || d->geometry->isEmpty();
}

void KaFeature::setGeometry(const KaGeometry* geometry)
{
    // The clone exists before the old geometry is released, so a feature's own geometry() can be
    // passed in.
    setGeometryDirectly(geometry ? geometry->clone() : nullptr);
}

// Takes ownership and deletes the geometry held before; nullptr just clears it.
void KaFeature::setGeometryDirectly(KaGeometry* geometry)
{
    d->geometry.reset(geometry);
}

void KaFeature::clearGeometry()
{
    if (d->geometry)
        d->geometry.reset();
}
