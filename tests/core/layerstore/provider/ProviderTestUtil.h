#pragma once

// Helpers of the native provider tests: providers on real layer files made
// in a temporary folder, and id lists read back with the outside tools.

#include "KaLayerDataProvider.h"
#include "LayerstoreTestUtil.h"

#include <QList>
#include <QStringList>

#include <algorithm>
#include <memory>

namespace ProviderTest
{
// A new layer file of the given type; the provider on it.
inline std::unique_ptr<KaLayerDataProvider> createProvider(const QString& dir, int layerType,
                                                           const KaFeatureDefn& userFields = KaFeatureDefn(),
                                                           const QString& name = QStringLiteral("layer"))
{
    if (!LayerstoreTest::createLayer(dir, layerType, userFields, name))
        return nullptr;
    std::unique_ptr<KaLayerDataProvider> provider(new KaLayerDataProvider(LayerstoreTest::layerPath(dir, name)));
    if (!provider->isValid())
        return nullptr;
    return provider;
}

// The ids a tool printed, one per line, sorted.
inline QList<qint64> idsOf(const QString& output)
{
    QList<qint64> ids;
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        ids.append(line.trimmed().toLongLong());
    std::sort(ids.begin(), ids.end());
    return ids;
}

inline QList<qint64> sorted(QList<qint64> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The attribute column that holds a field.
inline QString columnOf(const QString& path, const QString& field)
{
    return QStringLiteral("field_")
           + LayerstoreTest::sqlite(
               path, QStringLiteral("SELECT mapping FROM attribute_field WHERE name = '%1';").arg(field));
}

inline KaFeature featureOf(const KaFeatureDefn& defn, const QString& wkt, const QVariantMap& values = QVariantMap())
{
    KaFeature f(defn);
    std::unique_ptr<KaGeometry> geometry(KaGeometryFactory::fromWKT(wkt));
    f.setGeometry(geometry.get());
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        f.setField(it.key(), it.value());
    return f;
}
}
