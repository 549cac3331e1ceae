// The layer tree as a user sees it beside the map: folders, a point, a line
// and a polygon layer, an expanded mixed layer with its sub-folders and the
// symbol icons of its features, and one layer unchecked and so absent from
// the map. Writes <output folder>/maptree.png; then, with a shapefile opened
// as a temporary layer and the context menu of the mixed layer open,
// <output folder>/maptree_menu.png.
//   ka_maptree_screenshot <output folder>

#include "TstMapTree.h"

#include "KaBaseMapServices.h"
#include "KaCore.h"
#include "KaLayerDataMetadata.h"
#include "KaMapGraphicsView.h"
#include "KaMapManager.h"
#include "KaMapSwitchWidget.h"
#include "KaMapViewManager.h"
#include "KaMapWidget.h"
#include "KaProviderRegister.h"
#include "KaScreenshotTiles.h"
#include "KaTestHttpServer.h"
#include "KaTileUrlTemplate.h"
#include "KaTokenGenerator.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMimeData>
#include <QUrl>
#include <QScreen>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QTemporaryDir programDir;
    qputenv("KALMORA_PROGRAM_DIR", programDir.path().toLocal8Bit());
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(out);
    KaCore::initialize();
    KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
    KaConfigIni::setConfigPath(programDir.path() + QStringLiteral("/config.ini"));
    QDir().mkpath(QFileInfo(TstMapTree::catalogue()).absolutePath());

    KaTest::HttpServer server;
    const QString group = QString::fromLatin1(KaBaseMapServices::kGroup);
    for (const char* key : {"ListServer", "WmtsOrigin", "MosaicOrigin"})
        KaConfigIni::setConfig(group, QString::fromLatin1(key), server.baseUrl());
    const KaMapInfo map = KaMapManager::instance()->mapInfo(3);
    const int type = 2;
    KaScreenshotTiles::serveTemplate(server,
                                     KaTileUrlTemplate(map.url(type), map.urlSubDomain(type),
                                                       KaTokenGenerator::GetGenerateTokenFun(map, type, false)),
                                     6, false);

    const QHash<QString, int> ids =
        TstMapTree::buildCatalogue(QStringLiteral("城市[p:水井,l:道路],边界[g:湖泊],m:调查点,p:旧站点-"));
    bool ok =
        TstMapTree::fillLayer(ids.value("水井"), KaMapCore::E_KA_LAYERS_POINT, "w1,w2,w3,w4", "水井")
        && TstMapTree::fillLayer(ids.value("道路"), KaMapCore::E_KA_LAYERS_LINE, "r1,r2,r3", "道路")
        && TstMapTree::fillLayer(ids.value("湖泊"), KaMapCore::E_KA_LAYERS_POLYGON, "k1,k2", "湖泊")
        && TstMapTree::fillLayer(ids.value("调查点"), KaMapCore::E_KA_LAYERS_MIXED,
                                 QStringLiteral("北区[A-1,A-2,line 河岸],南区[B-1,poly 林地],C-1,C-2"), "调查点")
        && TstMapTree::fillLayer(ids.value("旧站点"), KaMapCore::E_KA_LAYERS_POINT, "s1,s2,s3,s4,s5,s6", "旧站点");
    if (!ok) {
        std::fprintf(stderr, "cannot write the layer files\n");
        return 1;
    }
    // The stored unchecked state reaches the layer's features as the tree
    // would have written it.
    TstMapTree::sql(TstMapTree::layerFile(ids.value("旧站点")),
                    QStringLiteral("UPDATE feature SET status = status & ~1073741824"));

    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* tree = new KaMapTreeWidget(&window);
    tree->setFixedWidth(300);
    layout->addWidget(tree);
    KaMapViewManager* manager = KaMapViewManager::instance();
    KaMapWidget* mapWidget = manager->createMapWidget(&window);
    layout->addWidget(mapWidget, 1);
    window.resize(1100, 700);
    window.move(0, 0);
    window.show();
    tree->initialize();
    // As the application shell wires it: the checked layers on the map, and
    // a repaint when a check box or name changes.
    manager->setLayers(tree->layers(true));
    QObject::connect(tree, &KaMapTreeWidget::sigItemDataChange, manager, [manager, tree] {
        manager->setLayers(tree->layers(true));
        manager->refresh();
    });
    mapWidget->switchWidget()->setCurrentMap(3, type);
    tree->expandAll();
    KaMapGraphicsView* view = mapWidget->view();
    view->setExtent(KaRectangle(-2.0e5, -2.0e5, 1.3e6, 1.0e6));
    KaScreenshotTiles::waitForTiles(*view, server);
    QEventLoop settle;
    QTimer::singleShot(800, &settle, &QEventLoop::quit);
    settle.exec();

    const QPixmap picture = window.grab();
    const QString file = QDir(out).filePath(QStringLiteral("maptree.png"));
    if (picture.isNull() || !picture.save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return 1;
    }
    std::printf("%s\n", qPrintable(file));

    // A shapefile written by ogr2ogr, dropped on the temporary root.
    const QString json = programDir.filePath(QStringLiteral("临时点.geojson"));
    QFile points(json);
    if (!points.open(QIODevice::WriteOnly))
        return 1;
    QStringList features;
    for (int i = 0; i < 12; ++i)
        features << QStringLiteral("{\"type\":\"Feature\",\"properties\":{\"NAME\":\"临时%1\"},\"geometry\":"
                                   "{\"type\":\"Point\",\"coordinates\":[%2,%3]}}")
                        .arg(i + 1)
                        .arg(1.0 + (i % 4) * 2.4)
                        .arg(1.5 + (i / 4) * 2.2);
    points.write(QStringLiteral("{\"type\":\"FeatureCollection\",\"features\":[%1]}").arg(features.join(',')).toUtf8());
    points.close();
    const QString shp = programDir.filePath(QStringLiteral("临时点.shp"));
    KaTest::runTool(QStringLiteral("ogr2ogr"), {shp, json, QStringLiteral("-lco"), QStringLiteral("ENCODING=UTF-8")});
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(shp)});
    KaMapTreeDataItem* tempRoot = tree->mapTreeModel()->rootItems().value(1);
    if (!tempRoot || !tempRoot->dropData(&dropped, -1, Qt::CopyAction)) {
        std::fprintf(stderr, "cannot open the temporary layer\n");
        return 1;
    }
    // The tree selects the new rows on its next turn; then the menu's row.
    QApplication::processEvents();
    manager->setLayers(tree->layers(true));
    manager->refresh();
    tree->expandAll();
    const QModelIndex mixed =
        tree->mapTreeModel()->indexFromItem(TstMapTree::findItem(tree->mapTreeModel(), QStringLiteral("调查点")));
    tree->setCurrentIndex(mixed);
    emit tree->customContextMenuRequested(tree->visualRect(mixed).center());
    QEventLoop shown;
    QTimer::singleShot(800, &shown, &QEventLoop::quit);
    shown.exec();
    // The menu is a window of its own: the screen holds both.
    const QPixmap withMenu = window.screen()->grabWindow(0, window.x(), window.y(), window.width(), window.height());
    const QString menuFile = QDir(out).filePath(QStringLiteral("maptree_menu.png"));
    if (withMenu.isNull() || !withMenu.save(menuFile)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(menuFile));
        return 1;
    }
    std::printf("%s\n", qPrintable(menuFile));
    KaCoreModule::undoStackRelease();
    return 0;
}
