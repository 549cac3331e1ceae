#pragma once

#include "KaFeature.h"
#include "KaFeatureDefn.h"
#include "KaFields.h"
#include "KaLayer_Spatialite.h"
#include "KaRectangle.h"
#include "KaShownLack.h"
#include "KaSqliteConnection.h"
#include "KaWkbTypes.h"

#include <QMap>
#include <QMutex>
#include <QSet>

#include <memory>

class KaGeometry;
class KaSpatialReference;

// The store of one single-geometry ("pro") layer file "ka_layer.db": features
// of one geometry kind with a flat field list, soft delete, one layer-wide
// symbol and label style. Fields are numbered by attribute_field.id, carried
// as each field definition's user type name; the column of field id N is
// "field_N". Used by one thread at a time; every feature source is a store of
// its own on a read-only connection.
class KaLayerDb
{
public:
    // The columns buildSelect adds.
    enum SelectFlag
    {
        SelectGeometry = 1,
        SelectAttributes = 2
    };

    explicit KaLayerDb(const QString& path);
    virtual ~KaLayerDb();

    KaLayerDb(const KaLayerDb&) = delete;
    KaLayerDb& operator=(const KaLayerDb&) = delete;

    // Opens an existing layer file; a file that is not one is refused unchanged.
    bool open(bool readOnly);
    // Opens the file now at the path in place of the one another program
    // replaced, for writing. The log beside the path is the old file's: it
    // is emptied first, so that it is never read with the file now there.
    bool reopenReplaced();
    // The live features by id, each with the time its row was made: what
    // tells whether a feature read of one file is in another.
    KaShownLack::Entries featureEntries();
    // Creates the file's schema for the properties in one transaction.
    bool initKaLayerDbOnCreate(const KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES& properties);
    bool isOpen() const { return m_connection && m_connection->isOpen(); }
    QString path() const { return m_path; }

    const KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES& properties() const { return m_properties; }
    // The layer's geometry type (the file stores its number as layerType).
    KaWkbTypes::Type wkbType() const { return static_cast<KaWkbTypes::Type>(m_properties.layerType); }
    bool setNameField(const QString& name);
    bool setLabelingField(const QString& name);
    bool setLayerName(const QString& name);
    bool setIsAlwaysVisible(bool visible);
    bool setIsLabelVisible(bool visible);
    bool setMaxLevel(int level);
    bool setMinLevel(int level);
    QString labelingField() const { return m_properties.labelField; }
    QString version() const;

    KaFeatureDefn attributeDefn();
    bool addFeatureDefn(const KaFeatureDefn& fields);
    bool deleteFields(const QList<KaFieldDefn>& fields);
    bool undoDeleteFields(const QList<KaFieldDefn>& fields);
    // Deletes the fields of hide, brings back those of show and adds those
    // of add in one transaction; refused when no field would be left.
    bool changeFields(const QList<KaFieldDefn>& hide, const QList<KaFieldDefn>& show, const KaFeatureDefn& add);

    // Writes one feature with its attribute row; the feature gets its id.
    bool addFeature(KaFeature& feature);
    // New values by field index per feature id, in batches of 500 features.
    bool changeFieldValues(const QMap<qint64, QMap<int, QVariant>>& changes);
    // All or nothing: a geometry the layer cannot hold fails the whole change.
    bool changeGeometryValues(const QMap<qint64, KaGeometry*>& geometries);
    bool deleteFeatures(const QSet<qint64>& fids);
    bool undoDeleteFeatures(const QSet<qint64>& fids);
    bool exist(qint64 fid, bool& deleted);
    KaRectangle extent();
    qint64 featureCount();

    // The live features (soft-deleted ones never), alias f for the feature
    // table; attributes come from a left join so features older than the
    // first field are read too. Callers append " AND (…)" conditions.
    QString buildSelect(int flags);
    // Steps a statement made from buildSelect(flags) once and fills the feature.
    bool readFeature(KaFeature& feature, sqlite3_stmt* statement, int flags);
    KaFields featureFields(qint64 fid);
    static QString joinFids(const QSet<qint64>& fids);

    KaSpatialReference* spatialReference() const { return m_srs; }
    void setExtentChanged(bool changed) { m_extentChanged = changed; }
    QMutex& storeMutex() { return m_storeMutex; }
    KaSqliteConnection* connection() const { return m_connection.get(); }

protected:
    bool readProperties();
    bool loadFieldDefns();
    bool updateProperty(const char* column, const QVariant& value);
    bool createFeatureTable(int layerType);
    bool insertProperties();
    bool insertAttributes(qint64 fid, const KaFeature& feature);
    bool bindFieldValue(sqlite3_stmt* statement, int position, const KaFieldDefn& field, const QVariant& value);
    QVariant readFieldValue(sqlite3_stmt* statement, int column, const KaFieldDefn& field) const;
    bool changeFeatureValues(qint64 fid, const QMap<int, QVariant>& values);
    sqlite3_stmt* cached(sqlite3_stmt*& slot, const char* sql);
    void finalizeStatements();

    bool m_extentChanged = true;
    QString m_path;
    KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES m_properties;
    std::unique_ptr<KaSqliteConnection> m_connection;
    KaSpatialReference* m_srs = nullptr; // released by the destructor
    QMutex m_storeMutex;
    QMutex m_featureFieldsMutex;
    sqlite3_stmt* m_insertStatement = nullptr;
    sqlite3_stmt* m_geometryStatement = nullptr;
    sqlite3_stmt* m_deletedStatement = nullptr;
};
