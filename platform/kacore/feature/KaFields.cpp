/*
 * Looks fields up by position or by a linear scan of names, which leaves no index to update when
 * operator[] changes a field.
 */
#include "KaFields.h"

KaField KaFields::at(int index) const
{
    return (index >= 0 && index < m_fields.size()) ? m_fields.at(index) : KaField();
}

int KaFields::indexOf(const QString& name) const
{
    for (int i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].name() == name)
            return i;
    }
    return -1;
}

QStringList KaFields::names() const
{
    QStringList result;
    for (const KaField& field : m_fields)
        result.append(field.name());
    return result;
}
