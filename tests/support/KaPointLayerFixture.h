#pragma once

// A native point layer of many points as the program keeps it: a catalogue
// under a program folder's data/user/temp naming one point layer. Large ones
// take seconds to write: a test writes one per run and copies it per case.
// Header only: the test links the core module.

#include "KaCoreModule.h"
#include "KaFeature.h"
#include "KaGeometryFactory.h"
#include "KaLayerSpatialiteDB.h"
#include "KaLayerDataMetadata.h"
#include "KaLayerVectorLayer.h"
#include "KaProviderRegister.h"
#include "KaMapKaLayersProvider.h"

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QString>

#include <algorithm>

namespace KaTest
{
// Writes the catalogue with the layer name of count points spread over the
// world; the layer file's path, empty on failure.
inline QString writePointCatalogue(const QString& programDir, const QString& name, int count)
{
    const QString cataloguePath = programDir + QStringLiteral("/data/user/temp/ka_layers.db");
    QDir().mkpath(QFileInfo(cataloguePath).absolutePath());
    QString layerPath;
    {
        KaMapKaLayersProvider catalogue(cataloguePath);
        const int id = catalogue.insert(name, KaMapCore::E_KA_LAYERS_POINT, -1, -1);
        if (id < 0)
            return QString();
        layerPath = catalogue.GetPath(id) + QStringLiteral("/ka_layer.db");
    }
    QDir().mkpath(QFileInfo(layerPath).absolutePath());
    {
        KaLayerSpatialiteDB store(layerPath);
        KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES properties;
        properties.name = name;
        properties.layerType = KaMapCore::E_KA_LAYERS_POINT;
        properties.fields = KaCoreModule::defaultSystemFeatureDefn(KaMapCore::E_KA_LAYERS_POINT);
        if (!store.isValid() || !store.InitKaLayerDbOnCreate(properties))
            return QString();
        const KaFeatureDefn defn = store.featureDefn();
        for (int from = 0; from < count; from += 50000) {
            QList<KaFeature> batch;
            for (int n = from; n < std::min(count, from + 50000); ++n) {
                KaFeature feature(defn);
                KaGeometry* point = KaGeometryFactory::fromWKT(
                    QStringLiteral("POINT(%1 %2)").arg(-170 + (n % 3400) * 0.1).arg(-80 + (n / 3400) % 3200 * 0.05));
                feature.setGeometry(point);
                KaGeometryFactory::destroyGeometry(point);
                feature.setField(QStringLiteral("ka_name"), QStringLiteral("point %1").arg(n));
                batch.append(feature);
            }
            if (!store.addFeatures(batch, -1))
                return QString();
        }
    }
    // Opened once as the program opens it: the layer's first opening stores
    // its default style and label for every feature, as a layer in use has.
    if (!KaProviderRegister::instance()->providerMetadata(QStringLiteral("KA_LAYER")))
        KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
    KaLayerVectorLayer layer(layerPath, name, QStringLiteral("KA_LAYER"), KaVectorLayer::LayerOptions(true));
    return layer.isValid() ? layerPath : QString();
}

// The file an export into target is writing in its staging folder beside
// the target, once it holds at least minBytes; empty until then.
inline QString stagedExportFile(const QString& target, qint64 minBytes)
{
    const QFileInfo info(target);
    const QDir folder(info.path());
    for (const QString& staging : folder.entryList({QStringLiteral(".kaexport-*")}, QDir::Dirs | QDir::Hidden)) {
        const QFileInfo staged(folder.filePath(staging) + QLatin1Char('/') + info.fileName());
        if (staged.exists() && staged.size() >= minBytes)
            return staged.filePath();
    }
    return QString();
}

// Copies a folder with everything in it (cp -a: a large layer in moments).
inline bool copyFolder(const QString& from, const QString& to)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    QDir(to).removeRecursively();
    return QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), from, to}) == 0;
}
}
