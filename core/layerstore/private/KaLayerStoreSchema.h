#pragma once

#include "KaLayer_Spatialite.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class KaFeatureDefn;
class KaLayerStoreConnection;
class KaLayerStoreFields;

// The tables, triggers and indexes of a layer file, the version it is
// written in and the steps that bring an older file up to it. Built on the
// connection and Fields (the field list it creates and reads back). Locks:
// every call runs under the caller's operation mutex; no other lock.
// Transactions: bringUpToDate opens one per step; createSchema and
// keepSpatialIndex run inside the caller's.
class KaLayerStoreSchema
{
public:
    KaLayerStoreSchema(KaLayerStoreConnection& connection, KaLayerStoreFields& fields)
        : d(&connection)
        , m_fields(fields)
    {
    }

    // The version this program writes; a newer file is refused.
    static constexpr const char* kCurrentVersion = "1.0.3";
    static bool versionLower(const QString& a, const QString& b);

    bool createSchema(const KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES& properties);
    // Brings a layer file just opened up to this version, each step in a
    // transaction of its own: the version's upgrades and the index the tree
    // reads children by, the stored counts, the spatial index, the index
    // of hidden nodes and the index of names. A step that cannot be written leaves the file as it
    // was and the store reading it the slower way.
    void bringUpToDate();
    QString readVersion();
    // Before a write: makes sure the file's spatial index is there, looked
    // at again only once the file's schema moved since the last look
    // (another program may change it any time).
    void keepSpatialIndex();
    // Makes sure a mixed layer's file holds the index of its features' names
    // on the column of its name field (see kaNameIndexSql), in a transaction
    // of its own (a savepoint in a caller's); one that cannot be written
    // keeps the file as it is.
    void keepNameIndex();

private:
    bool checkAndUpgradeVersion();
    bool columnExists(const QString& table, const QString& column);
    // Makes sure the file keeps its live-feature counts in feature_count, kept
    // by triggers on every write; creates and fills it in files that lack it.
    bool ensureStoredCounts();
    // Whether feature_count holds the live rows of each type as they are.
    bool storedCountsMatchRows();
    bool recountStoredCounts();
    // Makes sure a mixed layer's file holds the index of its hidden live
    // nodes (see kKaHiddenIndexSql); true when it does.
    bool ensureHiddenIndex();
    // The index of names a mixed layer's file should hold: true when it does
    // (none when the name field is no text field).
    bool ensureNameIndex();
    // Whether the file holds the index of names it should, wanted receiving
    // its text (empty: none).
    bool hasWantedNameIndex(QByteArray& wanted);
    // The attribute column of the name field, read from the file; empty when
    // that is no text field.
    QString nameIndexColumn();
    // Makes sure the file's spatial index is there and kept by its triggers;
    // one another program disabled or dropped is built anew from the rows
    // (drawing and selection read through it). True when it is there.
    bool ensureSpatialIndex();
    // Phases of createSchema, each false when a statement fails: the
    // feature table with its geometry column and spatial index; the field
    // list and the attribute table; the properties row; the style and label
    // tables; a mixed layer's folders and order.
    bool createFeatureTable(KaWkbTypes::Type layerType);
    bool createFieldTables(const KaFeatureDefn& fields);
    bool createPropertiesTable(const KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES& p);
    bool createStyleTables();
    bool createTreeTables();
    // Whether feature_count and all of its triggers, as this version writes
    // them, are in the file.
    bool hasStoredCounts();
    QStringList tableColumns(const QString& table);
    bool createAttributeTable(const KaFeatureDefn& fields);
    bool upgradeTo101();
    bool upgradeTo102();
    bool upgradeTo103();

    KaLayerStoreConnection* const d;
    KaLayerStoreFields& m_fields;
};
