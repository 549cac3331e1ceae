#pragma once

// Helpers shared by the layer store tests: real layer files in a temporary
// folder, features made from WKT, and the sqlite3 tool as an outside reader.

#include "KaFeature.h"
#include "KaFieldDefn.h"
#include "KaFolder.h"
#include "KaGeometry.h"
#include "KaGeometryFactory.h"
#include "KaLayerSpatialiteDB.h"
#include "KaSqliteShell.h"
#include "KaTestSupport.h"

#include <QDir>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace LayerstoreTest
{
inline KaFieldDefn field(const QString& name, KaFieldType type, const QVariant& defaultValue = QVariant())
{
    KaFieldDefn defn(name, type);
    if (defaultValue.isValid())
        defn.setDefaultValue(defaultValue);
    return defn;
}

inline KaFeatureDefn fields(const QList<KaFieldDefn>& list)
{
    KaFeatureDefn defn;
    for (const KaFieldDefn& f : list)
        defn.addFieldDefn(f);
    return defn;
}

// A new layer file of the given type at dir/name/ka_layer.db.
inline std::unique_ptr<KaLayerSpatialiteDB> createLayer(const QString& dir, int layerType,
                                                        const KaFeatureDefn& userFields = KaFeatureDefn(),
                                                        const QString& name = QStringLiteral("layer"))
{
    QDir(dir).mkpath(name);
    const QString path = QDir(dir).filePath(name + QStringLiteral("/ka_layer.db"));
    std::unique_ptr<KaLayerSpatialiteDB> store(new KaLayerSpatialiteDB(path));
    KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES properties;
    properties.name = name;
    properties.layerType = layerType;
    properties.fields = userFields;
    if (!store->isValid() || !store->InitKaLayerDbOnCreate(properties))
        return nullptr;
    return store;
}

inline QString layerPath(const QString& dir, const QString& name = QStringLiteral("layer"))
{
    return QDir(dir).filePath(name + QStringLiteral("/ka_layer.db"));
}

// A feature with the store's definition, a geometry from WKT and values by name.
inline KaFeature feature(KaLayerSpatialiteDB& store, const QString& wkt, const QVariantMap& values = QVariantMap())
{
    KaFeature f(store.featureDefn());
    KaGeometry* geometry = KaGeometryFactory::fromWKT(wkt);
    f.setGeometry(geometry);
    KaGeometryFactory::destroyGeometry(geometry);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        f.setField(it.key(), it.value());
    return f;
}

// Writes a folder named name; id receives the new folder's id.
inline bool addFolder(KaLayerSpatialiteDB& store, const QString& name, qint64 parentId, qint64 index,
                      qint64* id = nullptr)
{
    KaFolder folder;
    folder.SetName(name);
    const bool ok = store.AddFolder(&folder, parentId, index);
    if (id)
        *id = folder.FolderId();
    return ok;
}

// Three points along y = 1, not yet written.
inline QList<KaFeature> threePoints(KaLayerSpatialiteDB& store)
{
    QList<KaFeature> points;
    for (int i = 0; i < 3; ++i)
        points << feature(store, QStringLiteral("POINT (%1 1)").arg(i));
    return points;
}

inline QString wktOf(const KaFeature& f)
{
    return f.geometry() ? f.geometry()->asWkt() : QString();
}

// Runs SQL on the file with the sqlite3 tool; rows joined by newlines.
inline QString sqlite(const QString& path, const QString& sql)
{
    return KaTest::sqliteTool(path, sql).trimmed();
}

// The same with SpatiaLite's own tool, which knows the spatial functions.
inline QString spatialite(const QString& path, const QString& sql)
{
    return KaTest::runTool(QStringLiteral("spatialite"), {QStringLiteral("-silent"), path, sql}).trimmed();
}

// The spatial index checked from outside, beyond SpatiaLite's own check
// (which passed an index shifted by 500 degrees): SQLite's rtreecheck of the
// tree's structure, then one entry per row with a geometry, each holding its
// geometry's bounds (stored as floats, rounded outwards). "ok" when sound.
inline QString spatialIndexCheck(const QString& path)
{
    const QString structure = sqlite(path, QStringLiteral("SELECT rtreecheck('idx_feature_geom')"));
    if (structure != QLatin1String("ok"))
        return structure;
    const QString entries = spatialite(
        path,
        QStringLiteral(
            "SELECT ((SELECT COUNT(*) FROM feature WHERE geom IS NOT NULL) - (SELECT COUNT(*) FROM idx_feature_geom)) "
            "|| ' missing, ' || (SELECT COUNT(*) FROM feature AS f JOIN idx_feature_geom AS i ON i.pkid = f.fid "
            "WHERE i.xmin > MbrMinX(f.geom) OR i.xmax < MbrMaxX(f.geom) OR i.ymin > MbrMinY(f.geom) "
            "OR i.ymax < MbrMaxY(f.geom) OR MbrMinX(f.geom) - i.xmin > 0.001 OR i.xmax - MbrMaxX(f.geom) > 0.001 "
            "OR MbrMinY(f.geom) - i.ymin > 0.001 OR i.ymax - MbrMaxY(f.geom) > 0.001) || ' wrong'"));
    return entries == QLatin1String("0 missing, 0 wrong") ? QStringLiteral("ok") : entries;
}
}
