// Opens a layer file and writes one big batch of point features in a single
// store transaction, telling its parent when it starts and when it is done.
// With "create", creates new layer files one after another instead, telling
// its parent before and after each. With "open", opens many copies of one
// layer file at once under a soft limit of 1,024 open files (the hard limit
// too with "hard", and nearly all of them taken with "starved"), raised as
// the program raises it at start, writes into each, reads each, and tells
// how many opened and why the others did not, with a "step" line every 50
// layers on the way, so that its parent tells a slow run from a stalled one.
// It dies with its parent, so a test cut off leaves no writer behind.

#include "KaFeature.h"
#include "KaFieldDefn.h"
#include "KaGeometry.h"
#include "KaGeometryFactory.h"
#include "KaLayerSpatialiteDB.h"
#include "KaMultiGeometryFeature.h"
#include "KaRectangle.h"

#include "KaSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QElapsedTimer>
#include <QTextStream>

#include <memory>
#include <vector>

#include <signal.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
int createLayers(const QString& folder, int count)
{
    QTextStream out(stdout);
    KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES properties;
    properties.name = QStringLiteral("created");
    properties.layerType = 7;
    properties.fields.addFieldDefn(KaFieldDefn(QStringLiteral("name"), KaFieldString));
    for (int i = 0; i < count; ++i) {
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

// Tells the parent how far a long run got: "step <what> <layers done>".
void step(const char* what, int done)
{
    if (done % 50 == 0) {
        QTextStream out(stdout);
        out << "step " << what << ' ' << done << Qt::endl;
    }
}

int openLayers(const QString& folder, int count, const QString& limits)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 4;
    limit.rlim_cur = 1024;
    if (limits != QLatin1String("soft"))
        limit.rlim_max = 1024;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 4;
    KaSystem::raiseOpenFileLimit();
    // "starved": all but a few descriptors taken before the first layer opens.
    std::vector<int> taken;
    if (limits == QLatin1String("starved")) {
        for (int fd = ::dup(0); fd >= 0; fd = ::dup(0))
            taken.push_back(fd);
        for (int i = 0; i < 40 && !taken.empty(); ++i) {
            ::close(taken.back());
            taken.pop_back();
        }
    }
    const QString first = folder + QStringLiteral("/0/ka_layer.db");
    {
        QDir().mkpath(folder + QStringLiteral("/0"));
        KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES properties;
        properties.name = QStringLiteral("copied");
        properties.layerType = 7;
        KaLayerSpatialiteDB store(first);
        if (!store.InitKaLayerDbOnCreate(properties))
            return 5;
        QList<KaFeature> points;
        for (int i = 0; i < 3; ++i) {
            KaFeature point(store.featureDefn());
            KaGeometry* geometry = KaGeometryFactory::fromWKT(QStringLiteral("POINT (%1 1)").arg(i));
            point.setGeometry(geometry);
            KaGeometryFactory::destroyGeometry(geometry);
            points << point;
        }
        if (!store.addFeatures(points))
            return 5;
    }
    // The spatial reference table is nearly all of a new layer file (6.7 MB):
    // the copies keep the layer's own reference only, so 2,000 of them take
    // 600 MB instead of 13 GB. Still a whole layer file, as small as other
    // programs write them.
    sqlite3* db = nullptr;
    const bool trimmed = sqlite3_open(QFile::encodeName(first).constData(), &db) == SQLITE_OK
                         && sqlite3_exec(db,
                                         "DELETE FROM spatial_ref_sys_aux WHERE srid <> 4326;"
                                         "DELETE FROM spatial_ref_sys WHERE srid <> 4326; VACUUM;",
                                         nullptr, nullptr, nullptr)
                                == SQLITE_OK;
    sqlite3_close(db);
    if (!trimmed)
        return 5;
    for (int i = 1; i < count; ++i) {
        const QString dir = QStringLiteral("%1/%2").arg(folder).arg(i);
        if (!QDir().mkpath(dir) || !QFile::copy(first, dir + QStringLiteral("/ka_layer.db")))
            return 6;
        step("copying", i);
    }
    std::vector<std::unique_ptr<KaLayerSpatialiteDB>> stores;
    int valid = 0;
    QSet<QString> errors;
    for (int i = 0; i < count; ++i) {
        stores.emplace_back(new KaLayerSpatialiteDB(QStringLiteral("%1/%2/ka_layer.db").arg(folder).arg(i)));
        if (stores.back()->isValid() && stores.back()->layerName() == QLatin1String("copied"))
            ++valid;
        else
            errors.insert(stores.back()->openError());
        step("opening", i);
    }
    // Every layer written, then read and drawn: its count, its ids in view
    // and its features as a map reads them, all of them open at the same time.
    int written = 0;
    int done = 0;
    for (const auto& store : stores) {
        step("writing", done++);
        if (!store->isValid())
            continue;
        KaFeature point(store->featureDefn());
        KaGeometry* geometry = KaGeometryFactory::fromWKT(QStringLiteral("POINT (3 1)"));
        point.setGeometry(geometry);
        KaGeometryFactory::destroyGeometry(geometry);
        QList<KaFeature> one{point};
        if (store->addFeatures(one))
            ++written;
    }
    int drawn = 0;
    done = 0;
    for (const auto& store : stores) {
        step("reading", done++);
        if (!store->isValid())
            continue;
        QVector<KaMultiGeometryFeature> page;
        QVector<int> read;
        qint64 last = 0;
        const QList<qint64> ids = store->featureIds(KaRectangle(-1, 0, 5, 2));
        if (store->featureCount() == 4 && ids.size() == 4 && store->readFeatures(ids, 0, 4, page, read) == 4
            && store->readFeaturesAfter(0, 10, page, last) == 4)
            ++drawn;
    }
    QTextStream out(stdout);
    out << "valid " << valid << Qt::endl;
    out << "written " << written << Qt::endl;
    out << "drawn " << drawn << Qt::endl;
    out << "files " << QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size() << Qt::endl;
    for (const QString& error : qAsConst(errors))
        out << "error " << error << Qt::endl;
    return 0;
}
}

int main(int argc, char** argv)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == QLatin1String("create"))
        return createLayers(args.at(2), args.at(3).toInt());
    if (args.size() == 5 && args.at(1) == QLatin1String("open"))
        return openLayers(args.at(2), args.at(3).toInt(), args.at(4));
    if (args.size() < 3)
        return 2;
    KaLayerSpatialiteDB store(args.at(1));
    if (!store.isValid())
        return 3;
    const int count = args.at(2).toInt();
    const KaFeatureDefn defn = store.featureDefn();
    QList<KaFeature> batch;
    batch.reserve(count);
    for (int i = 0; i < count; ++i) {
        KaFeature f(defn);
        KaGeometry* point =
            KaGeometryFactory::fromWKT(QStringLiteral("POINT (%1 %2)").arg(i % 360 - 180).arg(i % 170 - 85));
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
