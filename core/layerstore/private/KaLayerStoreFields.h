#pragma once

#include "KaFeatureDefn.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

class KaLayerStoreConnection;

// The user fields of a layer store (their rows, columns and the definition
// every read builds on) and the layer's properties row, with their cached
// copies in the connection. Built on the connection alone. Locks: the
// public calls take the operation mutex (KaOperationGuard), the steps below
// run under the caller's; the properties mutex (a leaf) guards the cached
// copies; a field change then takes the cache lock to drop the cached
// features. Transactions: addFeatureDefn, deleteFields, undoDeleteFields,
// changeFields and GetLayerPropertiesSchema open their own (a savepoint in
// a caller's); the property setters write one statement in the caller's or
// alone. A field change finalizes the statements, so that the concerns
// that read fields prepare theirs anew.
class KaLayerStoreFields
{
public:
    explicit KaLayerStoreFields(KaLayerStoreConnection& connection)
        : d(&connection)
    {
    }

    bool addFeatureDefn(const KaFeatureDefn& defn);
    bool deleteFields(const QSet<int>& indexes);
    bool undoDeleteFields(const QMap<QString, int>& fields);
    bool changeFields(const QMap<QString, int>& hide, const QMap<QString, int>& show, const KaFeatureDefn& add);
    KaFeatureDefn attributeDefn();
    KaFeatureDefn featureDefn();
    QList<int> fieldIndexes();
    QMap<QString, int> filedMapping(const QStringList& names);
    QString layerName();
    void setLayerName(const QString& name);
    QString featureNameField();
    bool setFeatureNameField(const QString& name);
    QString labelNameField();
    bool setLabelNameField(const QString& name);
    bool isAlwaysVisible();
    void setIsAlwaysVisible(bool visible);
    bool isLabelVisible();
    void setIsLabelVisible(bool visible);
    int maxLevel();
    void setMaxLevel(int level);
    int minLevel();
    void setMinLevel(int level);
    QDateTime createTime();

    // Under the operation mutex.
    // Reads the live fields' names and column numbers from the file.
    bool updateFieldMapping();
    // The user fields as the file lists them, read afresh.
    KaFeatureDefn GetFeatureDefn();
    // The user fields from the store's cache, read from the file and kept
    // there when it holds none.
    KaFeatureDefn userFieldsLocked();
    // The same, with the live columns mapped first, for statements that name them.
    KaFeatureDefn mappedUserFieldsLocked();
    // The full definition (system fields, then user fields), the user
    // fields from the store's cache when it holds them.
    KaFeatureDefn featureDefnLocked();
    static KaFeatureDefn fullDefinition(const KaFeatureDefn& user);
    // Reads the properties row into the store's cached properties.
    bool GetLayerPropertiesSchema();

private:
    // Steps of a field change, inside the caller's transaction: new rows
    // and columns for fields (none of them live), and field rows (name →
    // mapping) marked deleted or live.
    bool addFieldsLocked(const KaFeatureDefn& fields, QString& error);
    bool markFieldsDeleted(const QMap<QString, int>& fields, bool deleted, QString& error);

    KaLayerStoreConnection* const d;
};
