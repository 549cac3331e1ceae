// Redraws of GeoPackage and shapefile layers, which draw what an earlier
// read of the file kept while the file stays as it was, against a layer
// opened afresh on the file: the same features, extent, count and picture
// after every kind of change, by the program's edits and their undo and redo
// as by other programs (a file renamed over it, one copied over it keeping
// the times), both at once and once the change has settled.

#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaFeature.h"
#include "KaFeatureIterator.h"
#include "KaFeatureRequest.h"
#include "KaFillSymbol.h"
#include "KaMapMoveFeatureCommand.h"
#include "KaMapView.h"
#include "KaMarkerSymbol.h"
#include "KaSimpleFillSymbolLayer.h"
#include "KaSimpleMarkerSymbolLayer.h"
#include "KaSingleSymbolRenderer.h"
#include "KaSpatialReference.h"
#include "KaTestSupport.h"
#include "KaVectorDataProvider.h"
#include "KaVectorLayer.h"
#include "ToolsTestUtil.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <cstdio>
#include <memory>

#include <sys/stat.h>

namespace
{
const QString kLayerName = QStringLiteral("data");

// Points or small squares at random places of (0, 0)-(400, 300), written by
// ogr2ogr into <name>.gpkg or <name>.shp (and its files) of the folder.
bool writeLayerFile(const QString& folder, const QString& name, bool gpkg, bool points, quint32 seed)
{
    QFile csv(QDir(folder).filePath(name + QStringLiteral(".csv")));
    if (!csv.open(QIODevice::WriteOnly))
        return false;
    QByteArray text("WKT,name\n");
    QRandomGenerator random(seed);
    for (int i = 0; i < 400; ++i) {
        const double x = random.bounded(380.0), y = random.bounded(280.0);
        text += points ? QStringLiteral("\"POINT (%1 %2)\",p%3\n").arg(x).arg(y).arg(i).toUtf8()
                       : QStringLiteral("\"POLYGON ((%1 %2,%3 %2,%3 %4,%1 %2))\",p%5\n")
                             .arg(x)
                             .arg(y)
                             .arg(x + 12)
                             .arg(y + 12)
                             .arg(i)
                             .toUtf8();
    }
    csv.write(text);
    csv.close();
    const QString out = QDir(folder).filePath(name + (gpkg ? QStringLiteral(".gpkg") : QStringLiteral(".shp")));
    KaTest::runTool(QStringLiteral("ogr2ogr"),
                    {QStringLiteral("-f"), gpkg ? QStringLiteral("GPKG") : QStringLiteral("ESRI Shapefile"), out,
                     csv.fileName(), QStringLiteral("-nln"), kLayerName, QStringLiteral("-oo"),
                     QStringLiteral("GEOM_POSSIBLE_NAMES=WKT"), QStringLiteral("-oo"),
                     QStringLiteral("KEEP_GEOM_COLUMNS=NO"), QStringLiteral("-a_srs"), QStringLiteral("EPSG:3857")});
    QFile::remove(csv.fileName());
    return QFileInfo::exists(out);
}

// The layer's files (a shapefile's .shp, .shx, .dbf, .prj).
QStringList filesOf(const QString& folder, const QString& name)
{
    QStringList files;
    for (const QString& file : QDir(folder).entryList({name + QStringLiteral(".*")}, QDir::Files))
        files << QDir(folder).filePath(file);
    return files;
}

// True once every file was last changed more than the read handles'
// settling time (two seconds) ago: what is read of it then may be kept.
bool settled(const QStringList& files)
{
    const qint64 before = QDateTime::currentMSecsSinceEpoch() - 2500;
    for (const QString& file : files) {
        struct stat info;
        if (::stat(QFile::encodeName(file).constData(), &info) != 0)
            return false;
        if (qMax(qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000,
                 qint64(info.st_ctim.tv_sec) * 1000 + info.st_ctim.tv_nsec / 1000000)
            > before)
            return false;
    }
    return true;
}

KaFeatureRenderer* rendererFor(bool points)
{
    if (points)
        return new KaSingleSymbolRenderer(new KaMarkerSymbol({new KaSimpleMarkerSymbolLayer(
            KaSimpleMarkerSymbolLayerBase::Circle, 6, 0, KaMapping::DEFAULT_SCALE_METHOD, Qt::red, Qt::red)}));
    return new KaSingleSymbolRenderer(
        new KaFillSymbol({new KaSimpleFillSymbolLayer(QColor(0, 0, 255), Qt::SolidPattern, QColor(0, 0, 90), 1)}));
}

// Every feature as its id and geometry text.
QMap<qint64, QString> featuresOf(KaVectorLayer& layer)
{
    QMap<qint64, QString> features;
    KaFeatureIterator it = layer.features(KaFeatureRequest());
    KaFeature feature;
    while (it.next(feature))
        features.insert(feature.FID(), feature.geometry() ? feature.geometry()->asWkt() : QString());
    return features;
}

// An offscreen view of (0, 0)-(400, 300) that keeps no image between draws.
std::unique_ptr<KaMapView> makeView()
{
    auto view = std::make_unique<KaMapView>();
    view->resize(400, 300);
    view->show();
    KaSpatialReference* srs = KaSpatialReference::fromEPSG(3857);
    view->setSpatialReference(srs);
    srs->release();
    view->setCachingEnabled(false);
    view->setExtent(KaRectangle(0, 0, 400, 300));
    return view;
}

QImage draw(KaMapView& view, KaVectorLayer& layer)
{
    view.setLayers({&layer});
    QSignalSpy finished(&view, &KaMapView::renderFinished);
    view.refresh();
    if (!finished.wait(KaTest::patienceMs()))
        return QImage();
    return view.renderedImage();
}

// One layer file, drawn by a view that stays open.
struct Case
{
    QString label;
    bool gpkg = false;
    bool points = false;
    QString path;
    std::unique_ptr<KaVectorLayer> layer;
    std::unique_ptr<KaMapView> view;
};

QUndoStack* stack()
{
    return KaCoreModule::undoStackInstance();
}
}

class TestFileLayerRedraws : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<Case>> m_cases;

    // The case's layer as a fresh one reads and draws its file now.
    void compareWithFresh(Case& c, const QString& when)
    {
        const QString what = c.label + QStringLiteral(", ") + when;
        KaVectorLayer fresh(c.path, kLayerName, QStringLiteral("OGR"));
        QVERIFY2(fresh.isValid(), qPrintable(what));
        fresh.setRenderer(rendererFor(c.points));
        const QMap<qint64, QString> expected = featuresOf(fresh);
        QVERIFY2(!expected.isEmpty(), qPrintable(what));
        QVERIFY2(featuresOf(*c.layer) == expected, qPrintable(what));
        QVERIFY2(c.layer->dataProvider()->featureCount() == fresh.dataProvider()->featureCount(), qPrintable(what));
        QVERIFY2(c.layer->dataProvider()->extent() == fresh.dataProvider()->extent(), qPrintable(what));
        auto view = makeView();
        const QImage picture = draw(*view, fresh);
        QVERIFY2(!picture.isNull(), qPrintable(what));
        // Twice: the second draw is drawn from what the first kept.
        for (int i = 0; i < 2; ++i) {
            const QImage redrawn = draw(*c.view, *c.layer);
            QVERIFY2(redrawn == picture, qPrintable(what + QStringLiteral(", redraw %1").arg(i + 1)));
        }
    }

    // Checks every case at once after a change, and again once its files
    // have settled.
    void compareAll(const QString& change)
    {
        for (auto& c : m_cases) {
            compareWithFresh(*c, change);
            if (QTest::currentTestFailed())
                return;
        }
        for (auto& c : m_cases)
            QTRY_VERIFY_WITH_TIMEOUT(settled(filesOf(m_dir.path(), QFileInfo(c->path).completeBaseName())), 15000);
        for (auto& c : m_cases) {
            compareWithFresh(*c, change + QStringLiteral(", settled"));
            if (QTest::currentTestFailed())
                return;
        }
    }

    // Renames the files of another layer file (name other) over the case's.
    bool renameOver(Case& c, const QString& other)
    {
        const QString own = QFileInfo(c.path).completeBaseName();
        for (const QString& from : filesOf(m_dir.path(), other)) {
            const QString to = QDir(m_dir.path()).filePath(own + QLatin1Char('.') + QFileInfo(from).suffix());
            if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
                return false;
        }
        return true;
    }

private slots:
    void initTestCase()
    {
        ToolsTest::initialize();
        QVERIFY(m_dir.isValid());
        int seed = 1;
        for (const bool gpkg : {true, false}) {
            for (const bool points : {true, false}) {
                auto c = std::make_unique<Case>();
                c->gpkg = gpkg;
                c->points = points;
                c->label =
                    QStringLiteral("%1 %2").arg(gpkg ? "GeoPackage" : "shapefile", points ? "points" : "polygons");
                const QString name = QStringLiteral("%1_%2").arg(gpkg ? "gpkg" : "shp", points ? "points" : "polygons");
                QVERIFY(writeLayerFile(m_dir.path(), name, gpkg, points, quint32(seed++)));
                QVERIFY(writeLayerFile(m_dir.path(), QStringLiteral("renamed_") + name, gpkg, points, quint32(seed++)));
                QVERIFY(writeLayerFile(m_dir.path(), QStringLiteral("copied_") + name, gpkg, points, quint32(seed++)));
                c->path = QDir(m_dir.path()).filePath(name + (gpkg ? QStringLiteral(".gpkg") : QStringLiteral(".shp")));
                m_cases.push_back(std::move(c));
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(settled(filesOf(m_dir.path(), QStringLiteral("*"))), 15000);
        for (auto& c : m_cases) {
            c->layer = std::make_unique<KaVectorLayer>(c->path, kLayerName, QStringLiteral("OGR"));
            QVERIFY2(c->layer->isValid(), qPrintable(c->layer->lastError()));
            c->layer->setRenderer(rendererFor(c->points));
            ToolsTest::commitOnChange(c->layer.get());
            c->view = makeView();
        }
    }
    void cleanupTestCase()
    {
        stack()->clear();
        m_cases.clear();
    }

    // In this order: each change starts from what the one before left.
    void unchanged() { compareAll(QStringLiteral("unchanged")); }

    void replacedByRename()
    {
        for (auto& c : m_cases)
            QVERIFY(renameOver(*c, QStringLiteral("renamed_") + QFileInfo(c->path).completeBaseName()));
        compareAll(QStringLiteral("replaced by a rename"));
    }

    void copiedOverKeepingTheTimes()
    {
        for (auto& c : m_cases) {
            const QString own = QFileInfo(c->path).completeBaseName();
            for (const QString& from : filesOf(m_dir.path(), QStringLiteral("copied_") + own)) {
                const QString to = QDir(m_dir.path()).filePath(own + QLatin1Char('.') + QFileInfo(from).suffix());
                QVERIFY(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-p"), from, to}) == 0);
                struct stat a, b;
                QVERIFY(::stat(QFile::encodeName(from).constData(), &a) == 0);
                QVERIFY(::stat(QFile::encodeName(to).constData(), &b) == 0);
                QCOMPARE(qint64(b.st_mtim.tv_sec), qint64(a.st_mtim.tv_sec));
            }
        }
        compareAll(QStringLiteral("copied over keeping the times"));
    }

    void movedThroughTheProgram()
    {
        for (auto& c : m_cases) {
            const QMap<qint64, QString> before = featuresOf(*c->layer);
            const qint64 fid = before.firstKey();
            stack()->push(new KaMapMoveFeatureCommand(c->layer.get(), fid, KaPointXY(30, 20), KaPointXY(0, 0)));
            QVERIFY(featuresOf(*c->layer).value(fid) != before.value(fid));
        }
        QCOMPARE(stack()->count(), int(m_cases.size()));
        compareAll(QStringLiteral("a feature moved"));
    }

    void undone()
    {
        for (size_t i = 0; i < m_cases.size(); ++i)
            stack()->undo();
        QCOMPARE(stack()->index(), 0);
        compareAll(QStringLiteral("the move undone"));
    }

    void redone()
    {
        for (size_t i = 0; i < m_cases.size(); ++i)
            stack()->redo();
        QCOMPARE(stack()->index(), int(m_cases.size()));
        compareAll(QStringLiteral("the move redone"));
    }

    void deletedThroughTheProgram()
    {
        for (auto& c : m_cases) {
            const qint64 fid = featuresOf(*c->layer).lastKey();
            QVERIFY(c->layer->isEditable() || c->layer->startEditing());
            QVERIFY(c->layer->deleteFeature(fid));
            QVERIFY(!featuresOf(*c->layer).contains(fid));
        }
        compareAll(QStringLiteral("a feature deleted"));
    }
};

QTEST_MAIN(TestFileLayerRedraws)
#include "tst_file_layer_redraws.moc"
