// The main window as a user sees it: at start, with each permanent category
// open, and with a layer and a feature of the tree current (each contextual
// category of the layer open). Tiles come from a local server. Writes shell-*.png into
// the output folder.
//   ka_shell_screenshot <output folder>

#include "TstMapTree.h"

#include "KaBaseMapServices.h"
#include "KaCore.h"
#include "KaMapAppWindow.h"
#include "KaMapGraphicsView.h"
#include "KaMapManager.h"
#include "KaMapSwitchWidget.h"
#include "KaMapViewManager.h"
#include "KaMapWidget.h"
#include "KaScreenshotTiles.h"
#include "KaTestHttpServer.h"
#include "KaTileUrlTemplate.h"
#include "KaTokenGenerator.h"
#include "SARibbonBar.h"
#include "SARibbonCategory.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>

namespace
{
// Waits by running a nested event loop rather than sleeping, so timers, painting and replies from
// the local tile server go on meanwhile.
void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Lets pending layout and painting finish before the picture is taken. A failed write is reported
// on stderr and returned as false, while a good one prints its path.
bool save(QWidget* window, const QString& folder, const QString& name)
{
    settle(300);
    const QString file = QDir(folder).filePath(QStringLiteral("shell-%1.png").arg(name));
    if (!window->grab().save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}
}

int main(int argc, char** argv)
{
    QTemporaryDir programDir;
    // Set before the application and the core start, so whatever reads the variable at start finds
    // the temporary folder, which is removed with programDir at exit.
    qputenv("KALMORA_PROGRAM_DIR", programDir.path().toLocal8Bit());
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(out);
    KaCore::initialize();
    KaConfigIni::setConfigPath(KaCoreModule::GetConfigDir() + QStringLiteral("/config.ini"));
    QDir().mkpath(QFileInfo(TstMapTree::catalogue()).absolutePath());

    KaTest::HttpServer server;
    const QString group = QString::fromLatin1(KaBaseMapServices::kGroup);
    for (const char* key : {"ListServer", "WmtsOrigin", "MosaicOrigin"})
        KaConfigIni::setConfig(group, QString::fromLatin1(key), server.baseUrl());
    // This setting takes host and port without a scheme, unlike the three origins above, which
    // take the server's whole base URL.
    KaConfigIni::setConfig(group, QStringLiteral("CloudDomain"), QStringLiteral("127.0.0.1:%1").arg(server.port()));
    const KaMapInfo map = KaMapManager::instance()->mapInfo(3);
    const int type = 2;
    // Built from the same map and type that are made current further down. If the two differ, the
    // view asks for addresses the server was not given.
    KaScreenshotTiles::serveTemplate(server,
                                     KaTileUrlTemplate(map.url(type), map.urlSubDomain(type),
                                                       KaTokenGenerator::GetGenerateTokenFun(map, type, false)),
                                     6, false);

    // The catalogue and the layer files are written before the window exists, because the tree is
    // filled from them at start-up. The hash gives the id of each layer by its name.
    const QHash<QString, int> ids =
        TstMapTree::buildCatalogue(QStringLiteral("城市[p:水井,l:道路],边界[g:湖泊],m:调查点"));
    const bool ok =
        TstMapTree::fillLayer(ids.value("水井"), KaMapCore::E_KA_LAYERS_POINT, "w1,w2,w3,w4", "水井")
        && TstMapTree::fillLayer(ids.value("道路"), KaMapCore::E_KA_LAYERS_LINE, "r1,r2,r3", "道路")
        && TstMapTree::fillLayer(ids.value("湖泊"), KaMapCore::E_KA_LAYERS_POLYGON, "k1,k2", "湖泊")
        && TstMapTree::fillLayer(ids.value("调查点"), KaMapCore::E_KA_LAYERS_MIXED,
                                 QStringLiteral("北区[A-1,A-2,line 河岸],南区[B-1,poly 林地],C-1,C-2"), "调查点");
    if (!ok) {
        std::fprintf(stderr, "cannot write the layer files\n");
        return 1;
    }

    KaMapAppWindow window;
    if (!window.buildError().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(window.buildError()));
        return 1;
    }
    window.show();
    // Leaves time for the deferred start-up, which sets an extent of its own. An extent set
    // earlier could be replaced by it.
    settle(800);
    KaMapWidget* mapWidget = KaMapViewManager::instance()->views().value(0);
    mapWidget->switchWidget()->setCurrentMap(3, type);
    KaMapGraphicsView* view = mapWidget->view();
    view->setExtent(KaRectangle(-2.0e5, -2.0e5, 1.3e6, 1.0e6));
    KaScreenshotTiles::waitForTiles(*view, server);

    SARibbonBar* bar = window.ribbonBar();
    bool saved = save(&window, out, QStringLiteral("start"));
    const QStringList names{QStringLiteral("map"), QStringLiteral("widget"), QStringLiteral("helps")};
    for (int i = 0; i < names.size(); ++i) {
        bar->setCurrentIndex(i);
        // The picture is taken before the old result is looked at, so one failed write does not
        // skip the pictures after it but still makes the exit code 1.
        saved = save(&window, out, names.at(i)) && saved;
    }
    auto* tree = window.findChild<KaMapTreeWidget*>(QStringLiteral("TreeView"));
    if (tree) {
        tree->expandAll();
        if (KaMapTreeDataItem* layer = TstMapTree::itemNamed(tree->mapTreeModel(), QStringLiteral("水井"))) {
            tree->setCurrentItem(layer);
            settle(100);
            saved = save(&window, out, QStringLiteral("point-layer")) && saved;
            // Each category the layer brings, open.
            const QList<SARibbonCategory*> categories = bar->categoryPages(false);
            // The permanent tabs take indices 0 to 2, so the tabs brought by the layer start at
            // names.size(), which is 3.
            for (int i = names.size(); i < categories.size(); ++i) {
                bar->raiseCategory(categories.at(i));
                // The object name becomes part of the file name, without the mnemonic marker and
                // in lower case: "Labeling" gives shell-point-layer-labeling.png.
                const QString name = categories.at(i)->objectName().remove(QLatin1Char('&')).toLower();
                saved = save(&window, out, QStringLiteral("point-layer-%1").arg(name)) && saved;
            }
        }
        if (KaMapTreeDataItem* feature = TstMapTree::itemNamed(tree->mapTreeModel(), QStringLiteral("line 河岸"))) {
            tree->setCurrentItem(feature);
            settle(100);
            // Without a Labeling tab the picture is still taken, with whichever tab is open.
            if (SARibbonCategory* labeling = bar->categoryByObjectName(QStringLiteral("Labeling")))
                bar->raiseCategory(labeling);
            saved = save(&window, out, QStringLiteral("line-feature")) && saved;
        }
    }
    return saved ? 0 : 1;
}
