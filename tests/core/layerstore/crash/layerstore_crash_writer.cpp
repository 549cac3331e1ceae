// Opens a layer file and writes one big batch of point features in a single
// store transaction, telling its parent when it starts and when it is done.

#include "KaFeature.h"
#include "KaGeometry.h"
#include "KaGeometryFactory.h"
#include "KaLayerSpatialiteDB.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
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
