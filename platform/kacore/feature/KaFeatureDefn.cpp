/*
 * Keeps an ordered field list next to a hash from field name to position, so that lookups by name
 * need no scan. Both live in one shared block, and a changing method detaches it first, so other
 * copies keep their old fields. Whatever changes the list must bring the hash into step before it
 * returns: appending patches it, removing and replacing rebuild it, clearing empties both.
 */
#include "KaFeatureDefn.h"

#include <QHash>
#include <QSharedData>
#include <QVector>

class KaFeatureDefnData : public QSharedData
{
public:
    // Needed after a removal or replacement, as positions behind a removed field shift and names
    // may change. With fields A, B, A the inserts run 2, 1, 0, and the last one overwrites A's 2
    // with 0.
    void rebuildIndex()
    {
        index.clear();
        // Insert backwards so the first field of a name wins.
        for (int i = fields.size() - 1; i >= 0; --i)
            index.insert(fields[i].name(), i);
    }

    QString name;
    QVector<KaFieldDefn> fields;
    QHash<QString, int> index;
};

KaFeatureDefn::KaFeatureDefn(const QString& name)
    : d(new KaFeatureDefnData)
{
    d->name = name;
}

KaFeatureDefn::KaFeatureDefn(const KaFeatureDefn& other) = default;
KaFeatureDefn& KaFeatureDefn::operator=(const KaFeatureDefn& other) = default;
KaFeatureDefn::~KaFeatureDefn() = default;

QString KaFeatureDefn::name() const
{
    return d->name;
}

void KaFeatureDefn::setName(const QString& name)
{
    d->name = name;
}

int KaFeatureDefn::count() const
{
    return d->fields.size();
}

bool KaFeatureDefn::isEmpty() const
{
    return d->fields.isEmpty();
}

KaFieldDefn KaFeatureDefn::at(int index) const
{
    return (index >= 0 && index < d->fields.size()) ? d->fields.at(index) : KaFieldDefn();
}

KaFieldDefn KaFeatureDefn::at(const QString& name) const
{
    // An unknown name gives -1, which the index overload answers with a default field.
    return at(indexOf(name));
}

int KaFeatureDefn::indexOf(const QString& name) const
{
    return d->index.value(name, -1);
}

bool KaFeatureDefn::contains(const QString& name) const
{
    return d->index.contains(name);
}

QStringList KaFeatureDefn::names() const
{
    QStringList result;
    result.reserve(d->fields.size());
    for (const KaFieldDefn& field : d->fields)
        result.append(field.name());
    return result;
}

KaFieldDefnList KaFeatureDefn::fields() const
{
    return d->fields.toList();
}

void KaFeatureDefn::addFieldDefn(const KaFieldDefn& field)
{
    d->fields.append(field);
    // A later field of the same name must not take over the entry, or lookups would stop finding
    // the first.
    if (!d->index.contains(field.name()))
        d->index.insert(field.name(), d->fields.size() - 1);
}

bool KaFeatureDefn::removeFieldDefn(const QString& name)
{
    return removeFieldDefn(indexOf(name));
}

bool KaFeatureDefn::removeFieldDefn(int index)
{
    if (index < 0 || index >= d->fields.size())
        return false;
    d->fields.remove(index);
    d->rebuildIndex();
    return true;
}

bool KaFeatureDefn::setFieldDefn(int index, const KaFieldDefn& field)
{
    if (index < 0 || index >= d->fields.size())
        return false;
    d->fields[index] = field;
    d->rebuildIndex();
    return true;
}

void KaFeatureDefn::clear()
{
    d->fields.clear();
    d->index.clear();
}

bool KaFeatureDefn::operator==(const KaFeatureDefn& other) const
{
    // Copies that still share one block are equal without comparing fields.
    if (d == other.d)
        return true;
    if (d->fields.size() != other.d->fields.size())
        return false;
    for (int i = 0; i < d->fields.size(); ++i) {
        if (d->fields[i].name() != other.d->fields[i].name() || d->fields[i].type() != other.d->fields[i].type())
            return false;
    }
    return true;
}
