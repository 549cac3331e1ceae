// The first draw of a point layer file reads each stored geometry once: the
// layer's extent, asked before the draw, comes from the same read as the
// points drawn, not from a read of its own. Polygons read once are drawn
// again, in a moved view, without a row read, until the file changes.

#include "KaRenderTestLayers.h"
#include "LayerstoreTestUtil.h"

#include "KaCore.h"
#include "KaLayerDataMetadata.h"
#include "KaLayerVectorLayer.h"
#include "KaProviderRegister.h"
#include "KaSingleSymbolRenderer.h"
#include "KaSymbol.h"

#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <functional>

using namespace LayerstoreTest;

namespace
{
// Rows of feature geometries that any connection of this process stepped
// over, counted as SQLite hands them out.
std::atomic<int> g_geometryRows{0};

int watch(sqlite3* db, char**, const sqlite3_api_routines*);

int onRow(unsigned, void*, void* statement, void*)
{
    // SpatiaLite's clean-up at a close drops every automatic extension: the
    // watch is set again for the connections opened later.
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(watch));
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    if (sql && std::strstr(sql, "FROM feature") && std::strstr(sql, "geom"))
        ++g_geometryRows;
    return 0;
}

// Called for every connection the process opens.
int watch(sqlite3* db, char**, const sqlite3_api_routines*)
{
    sqlite3_trace_v2(db, SQLITE_TRACE_ROW, onRow, nullptr);
    return SQLITE_OK;
}

// A layer file of the given type in dir with count features, the i-th of
// the shape wkt(i) gives.
bool fillLayer(const QString& dir, int type, int count, const std::function<QString(int)>& wkt)
{
    auto store = createLayer(dir, type);
    if (!store)
        return false;
    QList<KaFeature> added;
    for (int i = 0; i < count; ++i)
        added << feature(*store, wkt(i));
    return store->addFeatures(added);
}
}

class TestLayerstoreFirstDraw : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KaTest::resetProgramDir();
        KaCore::initialize();
        KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
    }

    void firstDrawReadsEachPointOnce()
    {
        QTemporaryDir dir;
        const int count = 30000;
        QVERIFY(fillLayer(dir.path(), 1, count, [](int i) {
            return QStringLiteral("POINT (%1 %2)").arg(0.001 * (i % 300)).arg(0.001 * (i / 300));
        }));
        auto view = katest::makeView();
        QVERIFY(view);
        // The whole layer in view (0.3 by 0.1 degrees, in metres).
        view->setExtent(KaRectangle(-1000, -1000, 34000, 12000));
        // SpatiaLite's clean-up at a close drops every automatic extension:
        // the watch is set just before the layer opens its connections.
        QVERIFY(sqlite3_auto_extension(reinterpret_cast<void (*)()>(watch)) == SQLITE_OK);
        g_geometryRows = 0;
        KaLayerVectorLayer layer(layerPath(dir.path()), QStringLiteral("points"));
        QVERIFY(layer.isValid());
        layer.setRenderer(new KaSingleSymbolRenderer(KaSymbol::defaultSymbol(KaWkbTypes::PointGeometry)));
        view->setLayers({&layer});
        QVERIFY(katest::renderNow(*view));
        // A second whole read would be twice as many.
        QVERIFY2(g_geometryRows <= count + count / 20, qPrintable(QString::number(g_geometryRows)));
        // The extent is that of the points all the same.
        const KaRectangle extent = layer.dataProvider()->extent();
        QCOMPARE(extent.xMin(), 0.0);
        QCOMPARE(extent.yMin(), 0.0);
        QCOMPARE(extent.xMax(), 0.299);
        QCOMPARE(extent.yMax(), 0.099);
        // Drawn again: the points the map keeps, no row read.
        g_geometryRows = 0;
        QVERIFY(katest::renderNow(*view));
        QCOMPARE(g_geometryRows.load(), 0);
        sqlite3_reset_auto_extension();
    }

    void polygonsAreReadAgainOnlyAfterAChange()
    {
        QTemporaryDir dir;
        const int count = 2000;
        QVERIFY(fillLayer(dir.path(), 3, count, [](int i) {
            const double x = 0.005 * (i % 50);
            const double y = 0.005 * (i / 50);
            return QStringLiteral("POLYGON ((%1 %2, %3 %2, %3 %4, %1 %4, %1 %2))")
                .arg(x)
                .arg(y)
                .arg(x + 0.004)
                .arg(y + 0.004);
        }));
        auto view = katest::makeView();
        QVERIFY(view);
        QVERIFY(sqlite3_auto_extension(reinterpret_cast<void (*)()>(watch)) == SQLITE_OK);
        KaLayerVectorLayer layer(layerPath(dir.path()), QStringLiteral("polygons"));
        QVERIFY(layer.isValid());
        layer.setRenderer(new KaSingleSymbolRenderer(KaSymbol::defaultSymbol(KaWkbTypes::PolygonGeometry)));
        view->setLayers({&layer});
        // The whole layer in view (0.25 by 0.2 degrees, in metres), then
        // moved a little each time, so that every draw draws the layer.
        auto drawAt = [&](double shift) {
            g_geometryRows = 0;
            view->setExtent(KaRectangle(-1000 + shift, -1000, 30000 + shift, 24000));
            return katest::renderNow(*view);
        };
        QVERIFY(drawAt(0));
        QVERIFY2(g_geometryRows >= count, qPrintable(QString::number(g_geometryRows)));
        QVERIFY(drawAt(100));
        QCOMPARE(g_geometryRows.load(), 0);
        sqlite(layerPath(dir.path()), QStringLiteral("UPDATE feature SET deleted = 1 WHERE fid = 7;"));
        QVERIFY(drawAt(200));
        QVERIFY2(g_geometryRows >= count - 1, qPrintable(QString::number(g_geometryRows)));
        QVERIFY(drawAt(300));
        QCOMPARE(g_geometryRows.load(), 0);
        sqlite3_reset_auto_extension();
    }
};

QTEST_MAIN(TestLayerstoreFirstDraw)
#include "tst_layerstore_first_draw.moc"
