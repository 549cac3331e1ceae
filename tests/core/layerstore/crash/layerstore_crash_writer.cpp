// Opens a layer file and writes one big batch of point features in a single
// store transaction, telling its parent when it starts and when it is done.
// With "create", creates new layer files one after another instead, telling
// its parent before and after each.

#include "KaFeature.h"
#include "KaFieldDefn.h"
#include "KaGeometry.h"
#include "KaGeometryFactory.h"
#include "KaLayerSpatialiteDB.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTextStream>

namespace
{
int createLayers(const QString& folder, int count)
{
    QTextStream out(stdout);
    KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES properties;
    properties.name = QStringLiteral("created");
    properties.layerType = 7;
    properties.fields.addFieldDefn(KaFieldDefn(QStringLiteral("name"), KaFieldString));
    for (int i = 0; i < count; ++i)
    {
        const QString dir = QDir(folder).filePath(QString::number(i));
        QDir().mkpath(dir);
        out << "creating " << i << Qt::endl;
        QElapsedTimer timer;
        timer.start();
        KaLayerSpatialiteDB store(dir + QStringLiteral("/ka_layer.db"));
        if (!store.isValid() || !store.InitKaLayerDbOnCreate(properties))
            return 1;
        out << "created " << i << " " << timer.nsecsElapsed() / 1000 << Qt::endl;
    }
    return 0;
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == QLatin1String("create"))
        return createLayers(args.at(2), args.at(3).toInt());
    if (args.size() < 3)
        return 2;
    KaLayerSpatialiteDB store(args.at(1));
    if (!store.isValid())
        return 3;
    const int count = args.at(2).toInt();
    const KaFeatureDefn defn = store.featureDefn();
    QList<KaFeature> batch;
    batch.reserve(count);
    for (int i = 0; i < count; ++i)
    {
        KaFeature f(defn);
        KaGeometry* point = KaGeometryFactory::fromWKT(QStringLiteral("POINT (%1 %2)").arg(i % 360 - 180).arg(i % 170 - 85));
        f.setGeometry(point);
        KaGeometryFactory::destroyGeometry(point);
        f.setField(QStringLiteral("n"), i);
        batch.append(f);
    }
    QTextStream out(stdout);
    out << "writing" << Qt::endl;
    const bool ok = store.addFeatures(batch);
    out << (ok ? "done" : "failed") << Qt::endl;
    return ok ? 0 : 1;
}
