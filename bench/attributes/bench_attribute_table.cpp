// The attribute table model on a native layer and a shapefile of the same points
// (5 fields) against plain reads in the same run:
// - first screen: load until the first window is shown, then 30 rows of every column,
//   against a plain provider iterator reading its first 30 rows;
// - page scroll after the background pass: 30 uncached rows, against reading the same
//   ids through the provider;
// - jump to the last page right after the first screen, against reading those ids;
// - the background pass (row order of every row known) against a plain iterator over
//   all rows;
// - a text-field sort until the order of every row is known, against
//   SELECT fid ... ORDER BY through the SQLite C API (native layer);
// - peak memory after scrolling through the whole table.
// Runs are interleaved; prints the median of five (of ten for the first screen and
// the page scroll, run in both orders) and the ratios.
//
//   bench_attribute_table [rows] [folder]
// The folder keeps the layer files for later runs. KA_BENCH_SCROLL_ONLY=1 only scrolls
// through both tables (memory of scrolling alone); KA_BENCH_FIRST_ONLY=native|shp loads
// the first screen 200 times (for a profiler); KA_BENCH_DETAIL=1 prints the first
// screen's phases and the memory at each step.

#include "KaAttributeTableModel.h"
#include "KaAttributesTestSeam.h"
#include "KaCore.h"
#include "KaFeature.h"
#include "KaFeatureIterator.h"
#include "KaFeatureRequest.h"
#include "KaGeometry.h"
#include "KaGeometryFactory.h"
#include "KaLayerDataMetadata.h"
#include "KaLayerSpatialiteDB.h"
#include "KaLayerVectorLayer.h"
#include "KaProviderRegister.h"
#include "KaVectorDataProvider.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <sqlite3.h>
#include <sys/resource.h>
#include <malloc.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace
{
const int kScreenRows = 30;

long peakMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

QString nameOf(int n)
{
    static const char* words[] = {"北京", "alpha", "Zeta", "上海", "omega", "delta", "广州", "beta"};
    return QStringLiteral("%1-%2").arg(QString::fromUtf8(words[n % 8])).arg((n * 7919) % 100003);
}

KaFeatureDefn userFields()
{
    KaFeatureDefn defn;
    defn.addFieldDefn(KaFieldDefn(QStringLiteral("code"), KaFieldInteger64));
    defn.addFieldDefn(KaFieldDefn(QStringLiteral("name"), KaFieldString));
    defn.addFieldDefn(KaFieldDefn(QStringLiteral("value"), KaFieldReal));
    defn.addFieldDefn(KaFieldDefn(QStringLiteral("kind"), KaFieldInteger));
    defn.addFieldDefn(KaFieldDefn(QStringLiteral("memo"), KaFieldString));
    return defn;
}

bool createNative(const QString& path, int rows)
{
    KaLayerSpatialiteDB store(path);
    KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES properties;
    properties.name = QStringLiteral("points");
    properties.layerType = 1;
    properties.fields = userFields();
    if (!store.isValid() || !store.InitKaLayerDbOnCreate(properties))
        return false;
    const KaFeatureDefn defn = store.featureDefn();
    for (int from = 0; from < rows; from += 20000) {
        QList<KaFeature> batch;
        for (int n = from; n < std::min(rows, from + 20000); ++n) {
            KaFeature f(defn);
            KaGeometry* point = KaGeometryFactory::fromWKT(
                QStringLiteral("POINT(%1 %2)").arg(-170 + (n % 3400) * 0.1).arg(-80 + (n / 3400) * 0.05));
            f.setGeometry(point);
            KaGeometryFactory::destroyGeometry(point);
            f.setField(QStringLiteral("code"), qint64(n) * 3);
            f.setField(QStringLiteral("name"), nameOf(n));
            f.setField(QStringLiteral("value"), n * 0.25);
            f.setField(QStringLiteral("kind"), n % 17);
            f.setField(QStringLiteral("memo"), QStringLiteral("memo %1").arg(n % 1000));
            batch.append(f);
        }
        if (!store.addFeatures(batch))
            return false;
    }
    return true;
}

bool createShapefile(const QString& path, int rows)
{
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    GDALDataset* ds = driver ? driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr;
    if (!ds)
        return false;
    OGRSpatialReference srs;
    srs.importFromEPSG(4326);
    char** options = CSLSetNameValue(nullptr, "ENCODING", "UTF-8");
    OGRLayer* layer = ds->CreateLayer("points", &srs, wkbPoint, options);
    CSLDestroy(options);
    OGRFieldDefn code("code", OFTInteger64), name("name", OFTString), value("value", OFTReal), kind("kind", OFTInteger),
        memo("memo", OFTString);
    name.SetWidth(40);
    memo.SetWidth(20);
    bool ok = layer != nullptr;
    for (OGRFieldDefn* f : {&code, &name, &value, &kind, &memo})
        ok = ok && layer->CreateField(f) == OGRERR_NONE;
    ok = ok && layer->StartTransaction() == OGRERR_NONE;
    for (int n = 0; ok && n < rows; ++n) {
        OGRFeature feature(layer->GetLayerDefn());
        feature.SetField(0, GIntBig(n) * 3);
        feature.SetField(1, nameOf(n).toUtf8().constData());
        feature.SetField(2, n * 0.25);
        feature.SetField(3, n % 17);
        feature.SetField(4, QStringLiteral("memo %1").arg(n % 1000).toUtf8().constData());
        OGRPoint point(-170 + (n % 3400) * 0.1, -80 + (n / 3400) * 0.05);
        feature.SetGeometry(&point);
        ok = layer->CreateFeature(&feature) == OGRERR_NONE;
    }
    ok = ok && layer->CommitTransaction() == OGRERR_NONE;
    GDALClose(ds);
    return ok;
}

// Waits in the event loop until ready() holds.
void waitFor(const std::function<bool()>& ready)
{
    // A short timer wakes the loop when ready() turns true without an event.
    QTimer tick;
    tick.start(1);
    while (!ready())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

double readScreen(KaAttributeTableModel& model, int first)
{
    double sum = 0;
    for (int row = first; row < first + kScreenRows; ++row)
        for (int c = 0; c < model.columnCount(); ++c)
            sum += model.data(model.index(row, c)).toString().size();
    return sum;
}

// A plain iterator's read of a feature: every attribute and the geometry type.
double readFeature(const KaFeature& f)
{
    double sum = double(f.FID());
    for (const QVariant& v : f.attributes())
        sum += v.toString().size();
    if (const KaGeometry* g = f.geometry())
        sum += g->geometryTypeStr().size();
    return sum;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Figures
{
    std::vector<double> firstOurs, firstPlain, scrollOurs, scrollPlain, jumpOurs, jumpPlain, jumpById, passOurs,
        passPlain, sortOurs, sortThaw, sortPeer;
};

QString loadDetail;

std::unique_ptr<KaAttributeTableModel> loaded(KaVectorLayer* layer)
{
    QElapsedTimer t;
    t.start();
    auto model = std::make_unique<KaAttributeTableModel>(layer);
    const double made = t.nsecsElapsed() / 1e6;
    bool thawed = false;
    const auto connection =
        QObject::connect(model.get(), &KaAttributeTableModel::sigFrozenEnd, [&thawed]() { thawed = true; });
    model->setCacheStartRow(0);
    model->startLoading();
    const double started = t.nsecsElapsed() / 1e6;
    waitFor([&]() { return thawed; });
    QObject::disconnect(connection);
    // Printed by the caller once its timing is done.
    loadDetail = QStringLiteral("model made in %1 ms, loading started after %2 ms, thawed after %3 ms")
                     .arg(made)
                     .arg(started)
                     .arg(t.nsecsElapsed() / 1e6);
    return model;
}

void runOnce(KaVectorLayer* layer, const QString& nativePath, const QString& sortColumn, int round, Figures& f,
             int rows)
{
    KaVectorDataProvider* provider = layer->dataProvider();
    QElapsedTimer t;
    double sink = 0;

    auto phase = [](const char* name) {
        if (qEnvironmentVariableIsSet("KA_BENCH_DETAIL")) {
            // Memory held free in the heaps shows creep between rounds.
            const struct mallinfo2 heap = mallinfo2();
            QTextStream(stderr) << name << " (peak so far " << peakMb() << " MB; heap in use "
                                << heap.uordblks / 1048576 << " MB, free in heaps " << heap.fordblks / 1048576
                                << " MB)\n";
        }
    };
    phase("first screen");
    // First screen. Whichever runs second finds the file's pages and the reading
    // code warm, so each round runs both orders, and rounds swap which comes first
    // (ours, plain, plain, ours; then plain, ours, ours, plain): the median is over
    // ten runs of each.
    auto firstOurs = [&]() {
        t.start();
        auto model = loaded(layer);
        const double thawAt = t.nsecsElapsed() / 1e6;
        sink += readScreen(*model, 0);
        f.firstOurs.push_back(t.nsecsElapsed() / 1e6);
        if (qEnvironmentVariableIsSet("KA_BENCH_DETAIL"))
            QTextStream(stderr) << "first screen: thaw after " << thawAt << " ms, screen read after "
                                << f.firstOurs.back() << " ms (" << loadDetail << ")\n";
    };
    auto firstPlain = [&]() {
        t.start();
        KaFeatureIterator it = provider->features(KaFeatureRequest());
        KaFeature feature;
        for (int i = 0; i < kScreenRows && it.next(feature); ++i)
            sink += readFeature(feature);
        f.firstPlain.push_back(t.nsecsElapsed() / 1e6);
    };
    if (round % 2 == 0) {
        firstOurs();
        firstPlain();
        firstPlain();
        firstOurs();
    } else {
        firstPlain();
        firstOurs();
        firstOurs();
        firstPlain();
    }

    phase("jump");
    // Jump to the last page right after the first screen, then the pass, then a scroll.
    auto model = loaded(layer);
    const int last = model->rowCount() - kScreenRows;
    t.start();
    sink += readScreen(*model, last);
    f.jumpOurs.push_back(t.nsecsElapsed() / 1e6);
    QSet<qint64> lastIds;
    for (int row = last; row < last + kScreenRows; ++row)
        lastIds.insert(model->data(model->index(row, 0)).toLongLong());
    t.start();
    {
        KaFeatureRequest request;
        request.setFilterFIDs(lastIds);
        KaFeatureIterator it = provider->features(request);
        KaFeature feature;
        while (it.next(feature))
            sink += readFeature(feature);
    }
    f.jumpById.push_back(t.nsecsElapsed() / 1e6);
    t.start();
    {
        // A plain reader reaches the last page only by reading every row before it.
        KaFeatureIterator it = provider->features(KaFeatureRequest());
        KaFeature feature;
        while (it.next(feature))
            sink += readFeature(feature);
    }
    f.jumpPlain.push_back(t.nsecsElapsed() / 1e6);

    phase("pass");
    // The pass, timed from the start of loading until every row's id is known.
    {
        t.start();
        KaAttributeTableModel fresh(layer);
        fresh.setCacheStartRow(0);
        fresh.startLoading();
        waitFor([&]() { return KaAttributesTestSeam::isListingDone(fresh); });
        f.passOurs.push_back(t.nsecsElapsed() / 1e6);
    }
    t.start();
    {
        KaFeatureIterator it = provider->features(KaFeatureRequest());
        KaFeature feature;
        while (it.next(feature))
            sink += readFeature(feature);
    }
    f.passPlain.push_back(t.nsecsElapsed() / 1e6);

    phase("scroll");
    waitFor([&]() { return KaAttributesTestSeam::isListingDone(*model); });
    // Two uncached screens, each against the ids of the screen after it, in both
    // orders (as the first screen).
    auto scrollOurs = [&](int at) {
        t.start();
        sink += readScreen(*model, at);
        f.scrollOurs.push_back(t.nsecsElapsed() / 1e6);
    };
    auto scrollPlain = [&](int at) {
        QSet<qint64> ids;
        for (int row = at + kScreenRows; row < at + 2 * kScreenRows; ++row)
            ids.insert(KaAttributesTestSeam::rowFeatureId(*model, row));
        t.start();
        KaFeatureRequest request;
        request.setFilterFIDs(ids);
        KaFeatureIterator it = provider->features(request);
        KaFeature feature;
        while (it.next(feature))
            sink += readFeature(feature);
        f.scrollPlain.push_back(t.nsecsElapsed() / 1e6);
    };
    const int span = std::max(1, rows - 8 * kScreenRows);
    const int at = (rows / 7 * (round + 1)) % span;
    const int then = (at + rows / 3) % span;
    if (round % 2 == 0) {
        scrollOurs(at);
        scrollPlain(at);
        scrollPlain(then);
        scrollOurs(then);
    } else {
        scrollPlain(at);
        scrollOurs(at);
        scrollOurs(then);
        scrollPlain(then);
    }

    phase("sort");
    // Sort on the text field "name": thaw (first window) and the whole order.
    {
        int column = -1;
        for (int c = 0; c < model->columnCount(); ++c)
            if (model->headerData(c, Qt::Horizontal).toString() == QLatin1String("name"))
                column = c;
        bool thawed = false;
        const auto connection =
            QObject::connect(model.get(), &KaAttributeTableModel::sigFrozenEnd, [&thawed]() { thawed = true; });
        t.start();
        model->sort(column, round % 2 ? Qt::DescendingOrder : Qt::AscendingOrder);
        waitFor([&]() { return thawed; });
        QObject::disconnect(connection);
        f.sortThaw.push_back(t.nsecsElapsed() / 1e6);
        waitFor([&]() { return KaAttributesTestSeam::isListingDone(*model); });
        f.sortOurs.push_back(t.nsecsElapsed() / 1e6);
    }
    if (!nativePath.isEmpty()) {
        t.start();
        sqlite3* db = nullptr;
        sqlite3_open_v2(nativePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* stmt = nullptr;
        const QByteArray sql = QStringLiteral("SELECT fid FROM attribute ORDER BY \"%1\" %2;")
                                   .arg(sortColumn, round % 2 ? "DESC" : "ASC")
                                   .toUtf8();
        sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
        std::vector<qint64> order;
        while (sqlite3_step(stmt) == SQLITE_ROW)
            order.push_back(sqlite3_column_int64(stmt, 0));
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        f.sortPeer.push_back(t.nsecsElapsed() / 1e6);
        sink += order.size();
    }
    if (sink < 0)
        QTextStream(stdout) << sink;
}

void report(const QString& what, const Figures& f)
{
    QTextStream out(stdout);
    auto line = [&](const char* name, const std::vector<double>& ours, const std::vector<double>& peer,
                    const char* goal) {
        const double a = median(ours), b = median(peer);
        out << QStringLiteral("%1 %2: ours %3 ms, peer %4 ms, ratio %5 (goal %6)\n")
                   .arg(what, QString::fromLatin1(name))
                   .arg(a, 0, 'f', 2)
                   .arg(b, 0, 'f', 2)
                   .arg(a / b, 0, 'f', 2)
                   .arg(QString::fromLatin1(goal));
    };
    line("first screen", f.firstOurs, f.firstPlain, "<= 2");
    line("page scroll after the pass", f.scrollOurs, f.scrollPlain, "<= 1.5");
    line("jump to the last page (peer: plain iterator up to it)", f.jumpOurs, f.jumpPlain, "<= 1.3");
    line("jump to the last page (peer: those ids read by id)", f.jumpOurs, f.jumpById, "none");
    const double ours = median(f.passOurs), plain = median(f.passPlain);
    out << QStringLiteral("%1 pass: ours %2 ms, plain iterator %3 ms, rate %4 % of plain (goal >= 70)\n")
               .arg(what)
               .arg(ours, 0, 'f', 1)
               .arg(plain, 0, 'f', 1)
               .arg(100.0 * plain / ours, 0, 'f', 1);
    if (!f.sortPeer.empty())
        line("text sort, whole order", f.sortOurs, f.sortPeer, "<= 2");
    out << QStringLiteral("%1 text sort: first window after %2 ms, whole order after %3 ms\n")
               .arg(what)
               .arg(median(f.sortThaw), 0, 'f', 1)
               .arg(median(f.sortOurs), 0, 'f', 1);
    out.flush();
}
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000000;
    QTemporaryDir temp;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temp.path();
    KaCore::initialize();
    KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
    QDir(folder).mkpath(QStringLiteral("native"));
    const QString nativePath = QDir(folder).filePath(QStringLiteral("native/ka_layer.db"));
    const QString shpPath = QDir(folder).filePath(QStringLiteral("points.shp"));
    QTextStream out(stdout);
    if (!QFileInfo::exists(nativePath) && !createNative(nativePath, rows))
        return 1;
    if (!QFileInfo::exists(shpPath) && !createShapefile(shpPath, rows))
        return 1;
    out << "rows " << rows << ", files ready, peak " << peakMb() << " MB\n";
    out.flush();

    KaLayerVectorLayer native(nativePath, QStringLiteral("points"));
    KaVectorLayer shapefile(shpPath, QStringLiteral("points"), QStringLiteral("OGR"));
    if (!native.isValid() || !shapefile.isValid())
        return 1;
    QString sortColumn;
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2(nativePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT mapping FROM attribute_field WHERE name = 'name' AND NOT field_deleted;", -1,
                           &stmt, nullptr);
        if (sqlite3_step(stmt) == SQLITE_ROW)
            sortColumn = QStringLiteral("field_%1").arg(sqlite3_column_int64(stmt, 0));
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }
    if (qEnvironmentVariableIsSet("KA_BENCH_SCROLL_ONLY")) {
        // Memory of scrolling alone, in a process that did nothing else.
        for (KaVectorLayer* layer : {static_cast<KaVectorLayer*>(&native), static_cast<KaVectorLayer*>(&shapefile)}) {
            auto model = loaded(layer);
            waitFor([&]() { return KaAttributesTestSeam::isListingDone(*model); });
            QElapsedTimer t;
            t.start();
            double sink = 0;
            for (int row = 0; row + kScreenRows <= model->rowCount(); row += kScreenRows * 10)
                sink += readScreen(*model, row);
            out << "scrolled through " << model->rowCount() << " rows (every 10th screen) in " << t.elapsed()
                << " ms, peak " << peakMb() << " MB" << (sink < 0 ? "" : "") << "\n";
        }
        return 0;
    }
    if (qEnvironmentVariableIsSet("KA_BENCH_FIRST_ONLY")) {
        KaVectorLayer* layer =
            qgetenv("KA_BENCH_FIRST_ONLY") == "shp" ? static_cast<KaVectorLayer*>(&shapefile) : &native;
        std::vector<double> made, thaw, screen;
        QElapsedTimer t;
        for (int i = 0; i < 200; ++i) {
            t.start();
            {
                KaAttributeTableModel bare(layer);
                made.push_back(t.nsecsElapsed() / 1e6);
            }
            t.start();
            auto model = loaded(layer);
            thaw.push_back(t.nsecsElapsed() / 1e6);
            readScreen(*model, 0);
            screen.push_back(t.nsecsElapsed() / 1e6);
        }
        out << "first screen: model made in " << median(made) << " ms; thaw after " << median(thaw)
            << " ms, screen read after " << median(screen) << " ms (median of 200)\n";
        return 0;
    }
    Figures nativeFigures, shapeFigures;
    const long before = peakMb();
    for (int round = 0; round < 5; ++round) {
        runOnce(&native, nativePath, sortColumn, round, nativeFigures, rows);
        runOnce(&shapefile, QString(), QString(), round, shapeFigures, rows);
    }
    report(QStringLiteral("native"), nativeFigures);
    report(QStringLiteral("shapefile"), shapeFigures);
    out << "peak after the timed runs " << peakMb() << " MB (before them " << before << " MB)\n";

    // Scrolling through the whole table a screen at a time, every 50th screen read.
    for (KaVectorLayer* layer : {static_cast<KaVectorLayer*>(&native), static_cast<KaVectorLayer*>(&shapefile)}) {
        auto model = loaded(layer);
        waitFor([&]() { return KaAttributesTestSeam::isListingDone(*model); });
        QElapsedTimer t;
        t.start();
        double sink = 0;
        for (int row = 0; row + kScreenRows <= model->rowCount(); row += kScreenRows * 50)
            sink += readScreen(*model, row);
        out << "scrolled through " << model->rowCount() << " rows in " << t.elapsed() << " ms, peak " << peakMb()
            << " MB" << (sink < 0 ? "" : "") << "\n";
    }
    return 0;
}
