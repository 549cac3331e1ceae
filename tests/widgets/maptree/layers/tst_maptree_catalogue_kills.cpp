#include "TstMapTree.h"

#include "KaCore.h"
#include "KaItemAddCommand.h"
#include "KaLayerDataMetadata.h"
#include "KaMapLayerFolderItem.h"
#include "KaMapTreeItemKinds.h"
#include "KaProviderRegister.h"
#include "KaTestSupport.h"
#include "KaUndoCycles.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>

#include <sys/prctl.h>

using namespace TstMapTree;

namespace
{
// Folders F0 .. F39, each holding two folders, beside an empty folder T.
const int kFolders = 40;

QString folders(const QString& prefix, bool withChildren)
{
    QStringList parts;
    for (int i = 0; i < kFolders; ++i)
        parts << (withChildren ? QStringLiteral("%1%2[a%2,b%2]") : QStringLiteral("%1%2")).arg(prefix).arg(i);
    return parts.join(QLatin1Char(','));
}

void initialize()
{
    KaCore::initialize();
    KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
    KaMapTreeItemKinds::registerMetaTypes();
}

// The child of changesAreNeverHalfDone: in the tree over the catalogue of
// its program folder, cuts F0 .. F39 into T (KA_CATALOGUE_CHILD=cut) or adds
// forty new folders to T in one step (=add), then undoes and redoes that
// for ever, telling its parent when each step starts and how long it took.
// It dies with its parent.
int catalogueChild(int argc, char** argv)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    QApplication app(argc, argv);
    initialize();
    KaConfigIni::setConfigPath(qEnvironmentVariable("KALMORA_PROGRAM_DIR") + QStringLiteral("/config.ini"));
    std::unique_ptr<TstTreeWidget> widget = newWidget();
    KaMapTreeModel* model = widget->mapTreeModel();
    KaMapTreeDataItem* target = findItem(model, QStringLiteral("T"));
    if (!target)
        return 2;
    std::printf("stepping\n");
    std::fflush(stdout);
    if (qEnvironmentVariable("KA_CATALOGUE_CHILD") == QLatin1String("cut")) {
        QModelIndexList rows;
        for (int i = 0; i < kFolders; ++i)
            rows << findItem(model, QStringLiteral("F%1").arg(i))->index();
        if (!widget->cut(rows) || !widget->paste({target->index()}))
            return 3;
    } else {
        QVector<KaMapTreeDataItem*> made;
        for (int i = 0; i < kFolders; ++i)
            made << new KaMapLayerFolderItem(-1, QStringLiteral("N%1").arg(i));
        KaCoreModule::undoStackInstance()->push(new KaItemAddCommand(target, -1, made));
    }
    QUndoStack* stack = KaCoreModule::undoStackInstance();
    if (stack->count() != 1)
        return 4;
    std::printf("stepped\n");
    std::fflush(stdout);
    KaTest::undoAndRedoUntilKilled(stack);
}
}

// Folders cut into another folder or added in one step, and their undo and
// redo, killed part way in a child process; the catalogue read with sqlite3
// afterwards.
class TestMapTreeCatalogueKills : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initialize(); }

    void changesAreNeverHalfDone_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("moment");
        QTest::addColumn<int>("runs");
        for (const char* change : {"cut", "add"}) {
            QTest::addRow("%s, killed in the change", change) << change << QStringLiteral("change") << 3;
            QTest::addRow("%s, killed in an undo", change) << change << QStringLiteral("undo") << 6;
            QTest::addRow("%s, killed in a redo", change) << change << QStringLiteral("redo") << 6;
        }
    }

    // Killed while the change writes the catalogue, or at random moments in
    // an undo or redo: the catalogue is sound (its links neither loop nor
    // lead nowhere, every folder is listed once with what it holds) and
    // holds the whole change or none of it, never a folder lost to a
    // removal whose putting back never came.
    void changesAreNeverHalfDone()
    {
        QFETCH(QString, change);
        QFETCH(QString, moment);
        QFETCH(int, runs);
        resetProgram();
        buildCatalogue(QStringLiteral("T,") + folders(QStringLiteral("F"), false));
        {
            KaMapKaLayersProvider provider(catalogue());
            for (int i = 0; i < kFolders; ++i) {
                const QList<KaMapKaLayers> top = provider.layers(-1);
                const int id = top.at(i + 1).FID();
                QVERIFY(provider.insert(QStringLiteral("a%1").arg(i), KaMapCore::E_KA_LAYERS_FOLDER, id, -1) > 0);
                QVERIFY(provider.addFolder(QStringLiteral("b%1").arg(i), id) > 0);
            }
        }
        const QString before = QStringLiteral("T,") + folders(QStringLiteral("F"), true);
        QCOMPARE(catalogueDump(), before);
        const QString after = change == QLatin1String("cut")
                                  ? QStringLiteral("T[%1]").arg(folders(QStringLiteral("F"), true))
                                  : QStringLiteral("T[%1],%2")
                                        .arg(folders(QStringLiteral("N"), false), folders(QStringLiteral("F"), true));
        const QString relative = QDir(KaCoreModule::applicationDirPath()).relativeFilePath(catalogue());

        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        int inside = 0;
        // A busy machine wakes this process late and some kills miss the
        // step: more runs until most have landed inside, within a bound.
        const int wanted = (runs + 1) / 2;
        for (int run = 0; run < runs || (inside < wanted && run < 3 * runs); ++run) {
            const QString where = QStringLiteral("seed %1 run %2").arg(seed).arg(run);
            QTemporaryDir program(KaCoreModule::applicationDirPath() + QStringLiteral("/run-XXXXXX"));
            const QString file = program.filePath(relative);
            QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
            QVERIFY(QFile::copy(catalogue(), file));
            KaTest::KilledChild child;
            QVERIFY(child.start({{QStringLiteral("KA_CATALOGUE_CHILD"), change},
                                 {QStringLiteral("KALMORA_PROGRAM_DIR"), program.path()},
                                 {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}}));
            // The catalogue writes through its log, which grows only as a
            // write commits: a change has begun writing once it grows past
            // what it held when the wait began.
            qint64 logAtStart = -1;
            const auto writing = [&]() {
                const qint64 log = QFileInfo(file + QStringLiteral("-wal")).size();
                if (logAtStart < 0)
                    logAtStart = log;
                return log != logAtStart;
            };
            QByteArray done = "stepped\n";
            quint64 killAfter = 0;
            if (moment == QLatin1String("change")) {
                // Killed as soon as the change starts writing the catalogue.
                QVERIFY2(child.waitFor("stepping\n"), child.output().constData());
                child.waitFor(done, writing);
            } else {
                // One whole undo and redo first, to learn how long a step
                // takes; then a kill anywhere in the second undo or redo:
                // its commit shows in the log only once it is over.
                const bool undoing = moment == QLatin1String("undo");
                const qint64 took = KaTest::secondStepBegun(child, undoing);
                QVERIFY2(took >= 0, child.output().constData());
                done = KaTest::secondStepDone(undoing);
                killAfter = random.bounded(quint32(took + 1));
            }
            const bool killed = child.killAfter(killAfter);
            if (!child.output().contains(done))
                ++inside;
            QVERIFY2(killed, qPrintable(where + QLatin1Char(' ') + child.output()));

            QCOMPARE(sql(file, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
            const QString dump = catalogueDump(file);
            QVERIFY2(dump == before || dump == after, qPrintable(where + QStringLiteral(": ") + dump));
        }
        // Most kills must land inside the step, or the runs prove little.
        QVERIFY2(inside >= wanted,
                 qPrintable(QStringLiteral("%1 of %2 kills inside the step").arg(inside).arg(3 * runs)));
    }
};

KA_TEST_MAIN_WITH_CHILD(TestMapTreeCatalogueKills, "KA_CATALOGUE_CHILD", catalogueChild)
#include "tst_maptree_catalogue_kills.moc"
