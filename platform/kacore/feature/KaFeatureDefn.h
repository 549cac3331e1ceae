#pragma once

#include "KaCoreGlobal.h"
#include "KaFieldDefn.h"

#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>

class KaFeatureDefnData;

// The ordered field list of a layer or feature. Implicitly shared: copies are
// cheap and distinct copies may be used on distinct threads.
class KACORE_EXPORT KaFeatureDefn
{
public:
    KaFeatureDefn(const QString& name = QString());
    KaFeatureDefn(const KaFeatureDefn& other);
    KaFeatureDefn& operator=(const KaFeatureDefn& other);
    ~KaFeatureDefn();

    QString name() const;
    void setName(const QString& name);

    int count() const;
    bool isEmpty() const;
    // A default KaFieldDefn when out of range or absent.
    KaFieldDefn at(int index) const;
    KaFieldDefn at(const QString& name) const;
    // Exact name comparison; the first field of that name; -1 when absent.
    int indexOf(const QString& name) const;
    bool contains(const QString& name) const;
    QStringList names() const;
    KaFieldDefnList fields() const;

    // Appends; a duplicate name is allowed (lookups find the first).
    void addFieldDefn(const KaFieldDefn& field);
    bool removeFieldDefn(const QString& name);
    bool removeFieldDefn(int index);
    // Replaces the field at index; false when out of range.
    bool setFieldDefn(int index, const KaFieldDefn& field);
    void clear();

    // Same names, types and order; the definition's own name is not compared.
    bool operator==(const KaFeatureDefn& other) const;
    bool operator!=(const KaFeatureDefn& other) const { return !(*this == other); }

private:
    QSharedDataPointer<KaFeatureDefnData> d;
};

Q_DECLARE_METATYPE(KaFeatureDefn)
