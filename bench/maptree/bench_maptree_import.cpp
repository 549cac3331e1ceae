// Importing a shapefile of points (5 fields) from the layer tree (the import
// command on the native root: its dialog confirmed at once, a new point layer
// item with its layer file, the task, the reload and the undo step) against
// the import task alone writing the same file into a new point layer file of
// the same fields. Rounds alternate which goes first; the median of five of
// each is printed with the ratio and the machine's load.
//
//   bench_maptree_import [points]

#include "KaBenchStats.h"
#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaImportPropertyDialog.h"
#include "KaImportTask.h"
#include "KaLayerDataMetadata.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"
#include "KaMapTreeDataItem.h"
#include "KaMapTreeModel.h"
#include "KaMapTreeWidget.h"
#include "KaMapVectorRootItem.h"
#include "KaProviderRegister.h"
#include "KaVectorDataProvider.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace
{
// Also serves as the warm-up's index in peer(), one past the measured rounds 0 to 4, so the
// warm-up gets a folder of its own, peer5.
const int kRounds = 5;

// Writes the rows as CSV with a WKT column and has ogr2ogr turn them into a shapefile. False when
// the CSV can't be opened or ogr2ogr fails, which includes not being found, since execute() then
// returns a negative code.
bool makeSource(const QString& shp, int rows)
{
    const QString csv = QFileInfo(shp).absolutePath() + QStringLiteral("/source.csv");
    QFile file(csv);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QTextStream text(&file);
    text << "WKT,name,code,value,big,note\n";
    // Points fill a grid 1,000 wide: row 1234 lies at (2.34, 0.01) with code 70, value 617 and big
    // 1234000. The 64-bit cast keeps big from overflowing an int once there are more than about
    // 2.1 million rows.
    for (int i = 0; i < rows; ++i)
        text << "\"POINT (" << (i % 1000) * 0.01 << ' ' << (i / 1000) * 0.01 << ")\",point " << i << ',' << i % 97
             << ',' << i * 0.5 << ',' << qint64(i) * 1000 << ",n\n";
    text.flush();
    file.close();
    // CSV columns would all arrive as text without AUTODETECT_TYPE; with it the number columns
    // become number fields. The call blocks until the conversion has ended.
    const int code =
        QProcess::execute(QStringLiteral("ogr2ogr"),
                          {shp, csv, QStringLiteral("-a_srs"), QStringLiteral("EPSG:4326"), QStringLiteral("-nlt"),
                           QStringLiteral("POINT"), QStringLiteral("-oo"), QStringLiteral("AUTODETECT_TYPE=YES"),
                           QStringLiteral("-lco"), QStringLiteral("ENCODING=UTF-8")});
    QFile::remove(csv);
    return code == 0;
}
}

int main(int argc, char** argv)
{
    // Must be set before the QApplication exists, as its constructor picks the platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Declared ahead of the application and the widget, so it is destroyed after them and the
    // folder is removed last.
    QTemporaryDir programDir;
    qputenv("KALMORA_PROGRAM_DIR", programDir.path().toLocal8Bit());
    QApplication app(argc, argv);
    // Keeps debug output from being printed within the timed parts.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    KaCore::initialize();
    KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
    const int points = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    QTextStream out(stdout);

    QDir().mkpath(QFileInfo(KaMapVectorRootItem::cataloguePath()).absolutePath());
    const QString shp = programDir.filePath(QStringLiteral("points.shp"));
    if (!makeSource(shp, points)) {
        out << "could not write the source shapefile\n";
        return 1;
    }

    KaMapTreeWidget widget;
    widget.resize(360, 900);
    widget.show();
    widget.initialize();
    QApplication::processEvents();
    KaMapTreeDataItem* root = widget.mapTreeModel()->rootItems().value(0);

    // The dialog is confirmed as soon as it shows.
    QTimer confirm;
    // With interval 0 it fires on each pass of the event loop, including the one the modal dialog
    // runs while the import call is still blocked in it.
    confirm.setInterval(0);
    QObject::connect(&confirm, &QTimer::timeout, [&confirm]() {
        auto* dialog = qobject_cast<KaImportPropertyDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped before the click, so that events run by the click can't press the button a
        // second time; ours() starts it again for each import.
        confirm.stop();
        dialog->findChild<QPushButton*>(QStringLiteral("pushButton_Ok"))->click();
    });

    // One import through the tree, in ms, with the dialog's appearance and confirmation counted
    // in. Success means the root gained exactly one child; otherwise -1, which shows up as such
    // among the printed runs.
    auto ours = [&]() {
        const int before = root->childCount();
        QElapsedTimer timer;
        timer.start();
        confirm.start();
        widget.slotImportLayerActionTriggered(root, -1, {shp});
        const double ms = timer.nsecsElapsed() / 1e6;
        return root->childCount() == before + 1 ? ms : -1.0;
    };
    // The import task alone, in ms, or -1 on failure. Opening the shapefile and making the folder
    // stay outside the timing; creating the layer file is inside, as the tree's import has to
    // create one too.
    auto peer = [&](int round) {
        std::unique_ptr<KaVectorDataProvider> source(qobject_cast<KaVectorDataProvider*>(
            KaProviderRegister::instance()->createProvider(QStringLiteral("OGR"), shp)));
        const QString folder = programDir.filePath(QStringLiteral("peer%1").arg(round));
        QDir().mkpath(folder);
        const QString layerFile = folder + QStringLiteral("/ka_layer.db");
        QElapsedTimer timer;
        timer.start();
        {
            // Scoped so that this store is closed before the provider below opens the same file.
            KaLayerSpatialiteDB store(layerFile);
            KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES properties;
            properties.name = QStringLiteral("peer");
            properties.layerType = 1;
            properties.nameField = QStringLiteral("name");
            properties.labelField = properties.nameField;
            // The system fields come first, then the source's own are appended.
            properties.fields = KaCoreModule::defaultSystemFeatureDefn(KaMapCore::E_KA_LAYERS_POINT);
            for (const KaFieldDefn& field : source->featureDefn().fields())
                properties.fields.addFieldDefn(field);
            if (!store.InitKaLayerDbOnCreate(properties))
                return -1.0;
        }
        KaLayerDataProvider provider(layerFile);
        // Lives in the main thread and is the context of the finish handler, which therefore runs
        // there and not in the pool's thread.
        QObject receiver;
        KaFeatureIdRanges ids;
        auto* task = new KaImportTask(&receiver);
        task->setTargetProvider(&provider);
        task->setSourceProvider(source.get());
        task->setImportEpsg(-1);
        task->setImportFeatures(&ids);
        bool ok = false;
        QEventLoop loop;
        // Queued, so a task that finishes before loop.exec() starts isn't missed: the handler
        // waits as an event until the loop runs. Called directly, loop.exit() could come too early
        // and have no effect, leaving exec() waiting.
        QObject::connect(
            task->kaSignals(), &KaTaskSignalEmitter::sigOnFinish, &receiver,
            [&](bool done) {
                ok = done;
                loop.exit(0);
            },
            Qt::QueuedConnection);
        QThreadPool::globalInstance()->start(task, 0);
        // Also keeps the locals the task holds pointers to (provider, source, ids) alive until its
        // finish signal has been handled.
        loop.exec();
        provider.reloadDB();
        const double ms = timer.nsecsElapsed() / 1e6;
        // The task has to report success and as many feature ids as there are points.
        return ok && ids.size() == points ? ms : -1.0;
    };

    // Warm-up of both.
    ours();
    peer(kRounds);
    QVector<double> oursMs, peerMs;
    // Read after the warm-up, so it describes the machine as the measured rounds begin.
    const QString loadBefore = kaBenchLoad();
    for (int r = 0; r < kRounds; ++r) {
        // Rounds 0, 2 and 4 start with the tree, 1 and 3 with the task, so a slow drift of the
        // machine doesn't always hit the same side.
        if (r % 2 == 0) {
            oursMs << ours();
            peerMs << peer(r);
        } else {
            peerMs << peer(r);
            oursMs << ours();
        }
    }
    const double a = kaBenchMedian(oursMs);
    const double b = kaBenchMedian(peerMs);
    out << "import of " << points << " points, median of " << kRounds << " (ms)\n";
    out << "  from the tree      " << QString::number(a, 'f', 1) << "  runs";
    for (double v : oursMs)
        out << ' ' << QString::number(v, 'f', 0);
    out << "\n  import task alone  " << QString::number(b, 'f', 1) << "  runs";
    for (double v : peerMs)
        out << ' ' << QString::number(v, 'f', 0);
    // Above 1 the tree is slower: 110 ms against 100 ms gives 1.100. The goal is only printed;
    // missing it doesn't change the exit code.
    out << "\n  ratio " << QString::number(a / b, 'f', 3) << " (goal <= 1.1)\n";
    out << "  load " << loadBefore << " -> " << kaBenchLoad() << "\n";
    return 0;
}
