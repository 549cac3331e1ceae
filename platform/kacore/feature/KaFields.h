#pragma once

#include "KaCoreGlobal.h"
#include "KaField.h"

#include <QStringList>
#include <QVector>

// An ordered list of fields with their values.
class KACORE_EXPORT KaFields
{
public:
    KaFields() = default;

    void append(const KaField& field) { m_fields.append(field); }
    void reserve(int size) { m_fields.reserve(size); }
    // A default (invalid) field when out of range.
    KaField at(int index) const;
    KaField& operator[](int index) { return m_fields[index]; }
    const KaField& operator[](int index) const { return m_fields[index]; }
    int count() const { return m_fields.size(); }
    int size() const { return m_fields.size(); }
    bool isEmpty() const { return m_fields.isEmpty(); }
    void clear() { m_fields.clear(); }
    // -1 when absent; the first field of that name.
    int indexOf(const QString& name) const;
    QStringList names() const;

    QVector<KaField>::const_iterator begin() const { return m_fields.begin(); }
    QVector<KaField>::const_iterator end() const { return m_fields.end(); }

    bool operator==(const KaFields& other) const { return m_fields == other.m_fields; }
    bool operator!=(const KaFields& other) const { return !(*this == other); }

private:
    QVector<KaField> m_fields;
};
