#pragma once

// Layer files for the attribute table tests: a native layer and the same rows as a
// shapefile written by GDAL's own ogr2ogr.

#include "KaCore.h"
#include "KaLayerVectorLayer.h"
#include "KaTestSupport.h"
#include "LayerstoreTestUtil.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

namespace TableTest
{
using namespace LayerstoreTest;

// Field names a user may give: blanks, quotes and SQL words.
inline QStringList oddNames()
{
    return {QStringLiteral("a b"), QStringLiteral("x\"y'z"), QStringLiteral("select")};
}

// Values of feature n (1-based): i spread over negatives, r with NULLs every 7th,
// t with Chinese, emoji, empty texts and NULLs, d a date-time with NULLs.
inline QVariantMap valuesOf(int n)
{
    QVariantMap v;
    v.insert("i", qint64((n * 37) % 101) - 50);
    if (n % 7 != 0)
        v.insert("r", (n % 3 == 0) ? double(n % 5) : n * 0.1234567);
    static const QStringList words = {QStringLiteral("北京"),
                                      QStringLiteral("abc"),
                                      QStringLiteral("Zeta"),
                                      QStringLiteral("上海"),
                                      QStringLiteral("😀x"),
                                      QStringLiteral("～"),
                                      QString(),
                                      QStringLiteral("abd"),
                                      QStringLiteral("")};
    const QString word = words.at(n % words.size());
    if (!word.isNull())
        v.insert("t", word + (n % 2 ? QString() : QString::number(n % 4)));
    if (n % 5 != 0)
        v.insert("d", QDateTime(QDate(2020, 1 + n % 12, 1 + n % 28), QTime(n % 24, n % 60, 0)));
    v.insert(oddNames().at(0), qint64(n % 4));
    v.insert(oddNames().at(1), QStringLiteral("q%1").arg(n % 9));
    v.insert(oddNames().at(2), double(n % 6) / 4);
    return v;
}

inline KaFeatureDefn tableFields()
{
    return fields({field("i", KaFieldInteger64), field("r", KaFieldReal), field("t", KaFieldString),
                   field("d", KaFieldDateTime), field(oddNames().at(0), KaFieldInteger64),
                   field(oddNames().at(1), KaFieldString), field(oddNames().at(2), KaFieldReal)});
}

// A native point layer with count features made by valuesOf. Each kind is
// made once a process and copied after: a new layer file costs a score of
// waits for the disk, long ones on a busy machine.
inline std::unique_ptr<KaLayerVectorLayer> makeNativeLayer(const QString& dir, int count,
                                                           const QString& name = QStringLiteral("layer"))
{
    static QTemporaryDir made;
    const QString kind = made.path() + QStringLiteral("/%1").arg(count);
    if (!QFileInfo::exists(layerPath(kind, name))) {
        auto store = createLayer(kind, 1, tableFields(), name);
        if (!store)
            return nullptr;
        QList<KaFeature> features;
        for (int n = 1; n <= count; ++n)
            features.append(feature(*store, QStringLiteral("POINT(%1 %2)").arg(n % 170).arg(n % 80), valuesOf(n)));
        if (!features.isEmpty() && !store->addFeatures(features)) {
            store.reset();
            QDir(kind).removeRecursively();
            return nullptr;
        }
    }
    QDir(dir).mkpath(name);
    const QDir from(QFileInfo(layerPath(kind, name)).absolutePath());
    for (const QString& file : from.entryList(QDir::Files | QDir::Hidden)) {
        if (!QFile::copy(from.filePath(file), QDir(dir).filePath(name + QLatin1Char('/') + file)))
            return nullptr;
    }
    auto layer = std::make_unique<KaLayerVectorLayer>(layerPath(dir, name), name);
    return layer->isValid() ? std::move(layer) : nullptr;
}

// A mixed layer of count features, filed in two folders so that its tree runs
// against its ids: the second half (higher ids) in the first folder, the first half
// in the second.
inline std::unique_ptr<KaLayerVectorLayer> makeMixedLayer(const QString& dir, int count)
{
    {
        auto store = createLayer(dir, KaWkbTypes::GeometryCollection, tableFields());
        if (!store)
            return nullptr;
        qint64 first = -1;
        qint64 second = -1;
        if (!addFolder(*store, QStringLiteral("first"), -1, -1, &first)
            || !addFolder(*store, QStringLiteral("second"), -1, -1, &second))
            return nullptr;
        QList<KaFeature> low;
        QList<KaFeature> high;
        for (int n = 1; n <= count; ++n)
            (n <= count / 2 ? low : high)
                .append(feature(*store, QStringLiteral("POINT(%1 %2)").arg(n % 170).arg(n % 80), valuesOf(n)));
        if ((!low.isEmpty() && !store->addFeatures(low, second))
            || (!high.isEmpty() && !store->addFeatures(high, first)))
            return nullptr;
    }
    auto layer = std::make_unique<KaLayerVectorLayer>(layerPath(dir), QStringLiteral("layer"));
    return layer->isValid() ? std::move(layer) : nullptr;
}

// The same rows as a shapefile (GeoJSON written here, converted by ogr2ogr); feature
// n gets the shapefile id n - 1. Odd names are left out: the format shortens names.
inline QString makeShapefile(const QString& dir, int count)
{
    QJsonArray features;
    for (int n = 1; n <= count; ++n) {
        const QVariantMap v = valuesOf(n);
        QJsonObject properties;
        properties.insert("i", v.value("i").toLongLong());
        properties.insert("r", v.contains("r") ? QJsonValue(v.value("r").toDouble()) : QJsonValue());
        properties.insert("t", v.value("t").toString());
        properties.insert("d", v.contains("d") ? QJsonValue(v.value("d").toDateTime().date().toString(Qt::ISODate))
                                               : QJsonValue());
        QJsonObject geometry{{"type", "Point"}, {"coordinates", QJsonArray{n % 170, n % 80}}};
        features.append(QJsonObject{{"type", "Feature"}, {"properties", properties}, {"geometry", geometry}});
    }
    const QString json = QDir(dir).filePath("points.geojson");
    QFile file(json);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(QJsonDocument(QJsonObject{{"type", "FeatureCollection"}, {"features", features}}).toJson());
    file.close();
    const QString shp = QDir(dir).filePath("points.shp");
    KaTest::runTool("ogr2ogr", {"-f", "ESRI Shapefile", shp, json});
    return QFileInfo::exists(shp) ? shp : QString();
}

inline std::unique_ptr<KaVectorLayer> openShapefile(const QString& path, bool readOnly)
{
    auto layer = std::make_unique<KaVectorLayer>(path, QStringLiteral("points"), QStringLiteral("OGR"));
    if (!layer->isValid())
        return nullptr;
    layer->setReadOnly(readOnly);
    return layer;
}

// The stored column of a native field, for sqlite3.
inline QString columnOf(const QString& path, const QString& name)
{
    QString quoted = name;
    quoted.replace("'", "''");
    return QStringLiteral("field_")
           + sqlite(path, QStringLiteral("SELECT mapping FROM attribute_field WHERE name = '%1' AND NOT field_deleted;")
                              .arg(quoted));
}
} // namespace TableTest

namespace TableTest
{
inline qint64 firstFid(const QString& path)
{
    return LayerstoreTest::sqlite(path, QStringLiteral("SELECT min(fid) FROM attribute;")).toLongLong();
}
} // namespace TableTest
