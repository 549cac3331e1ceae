#include "KaCore.h"
#include "KaFailureNotice.h"
#include "KaFeatureIterator.h"
#include "KaFileReplacements.h"
#include "KaGeometry.h"
#include "KaGeometryFactory.h"
#include "KaIteratorFeatureSource.h"
#include "KaMapKaLayersProvider.h"
#include "KaMessageBoxWatcher.h"
#include "KaOrdinaryUserChild.h"
#include "KaProDbDataProvider.h"
#include "KaProVectorLayer.h"
#include "KaProviderRegister.h"
#include "KaSqliteShell.h"
#include "KaTestSupport.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <cstdio>
#include <memory>
#include <thread>

#include <sys/stat.h>

namespace
{
QString sql(const QString& path, const QString& statement)
{
    return KaTest::sqliteTool(path, statement).trimmed();
}

QString liveNames(const QString& path)
{
    return sql(path, QStringLiteral("SELECT group_concat(name, ',') FROM (SELECT name FROM layers WHERE deleted = 0 "
                                    "ORDER BY id)"));
}

QString boxText(const QString& reason)
{
    return KaFailureNotice::text(QStringLiteral("The change to the layer list"), QStringLiteral("ka_layers.db"),
                                 reason);
}

// The child of aListWritableAgainTakesTheNextChange, run as an ordinary
// user: the layer list KA_CATALOGUE_CHILD takes a new folder at each line
// its parent writes, and it prints what came of it, with the boxes shown.
int catalogueChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    KaMapKaLayersProvider catalogue(qEnvironmentVariable("KA_CATALOGUE_CHILD"));
    std::printf("count %d\n", catalogue.layers(-1).size());
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        KaTest::MessageBoxWatcher boxes;
        if (catalogue.addFolder(QStringLiteral("new"), -1) > 0) {
            std::printf("added, count %d\n", catalogue.layers(-1).size());
        } else {
            QDeadlineTimer deadline(60000);
            while (boxes.texts.isEmpty() && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            std::printf("refused: %s\n", qPrintable(boxes.texts.join(QLatin1Char('|'))));
        }
        std::fflush(stdout);
    }
    return 0;
}
}

// The layer list changed by another program while the program has it open
// (its mode, a copy put over it, an older copy renamed over it) follows the
// rules of layer files; sqlite3 reads the file back.
class tst_catalogue_outside_changes : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_case = 0;

    QString newCataloguePath()
    {
        const QString folder = m_dir.filePath(QStringLiteral("case%1").arg(++m_case));
        QDir().mkpath(folder);
        return folder + QStringLiteral("/ka_layers.db");
    }

    // A new single-geometry point layer file named name; its path.
    QString newPointLayer(const QString& name)
    {
        const QString folder = m_dir.filePath(QStringLiteral("case%1").arg(++m_case));
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/ka_layer.db");
        KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES properties;
        properties.name = name;
        properties.layerType = 1;
        properties.fields.addFieldDefn(KaFieldDefn(QStringLiteral("ka_name"), KaFieldString));
        KaProDbDataProvider provider(path);
        return provider.initKaLayerDbOnCreate(properties) ? path : QString();
    }

    // A point at each x (y: 1) added through the layer, as the map's tool
    // adds them: they sit in the file's log.
    static bool addPoints(KaVectorLayer& layer, const QList<int>& xs)
    {
        for (int x : xs) {
            KaFeature feature(layer.dataProvider()->featureDefn());
            KaGeometry* geometry = KaGeometryFactory::fromWKT(QStringLiteral("POINT (%1 1)").arg(x));
            feature.setGeometry(geometry);
            KaGeometryFactory::destroyGeometry(geometry);
            feature.setField(QStringLiteral("ka_name"), QStringLiteral("p%1").arg(x));
            feature.setValid(true);
            if (!layer.dataProvider()->addFeature(feature))
                return false;
        }
        return true;
    }

    // The core's Chinese translation, compiled from its source, installed
    // while the guard lives.
    static bool installChinese(QTranslator& translator, const QTemporaryDir& compiled)
    {
        const QString qm = compiled.filePath(QStringLiteral("core_zh_CN.qm"));
        KaTest::runTool(QStringLiteral("lrelease"), {QString::fromLocal8Bit(qgetenv("KA_TEST_SOURCE_DIR"))
                                                         + QStringLiteral("/../../../translations/core_zh_CN.ts"),
                                                     QStringLiteral("-qm"), qm});
        return translator.load(qm) && QCoreApplication::installTranslator(&translator);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        KaCore::initialize();
        KaProviderRegister::instance()->registerMetadata(new KaProDbMetadata());
    }

    // Read-only when the program opened it, then made writable: the next
    // change goes in, whether the program runs on or starts again (when the
    // side files the read-only start left keep the file's mode of then).
    void aListWritableAgainTakesTheNextChange_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::newRow("while it runs") << false;
        QTest::newRow("at the next start") << true;
    }

    void aListWritableAgainTakesTheNextChange()
    {
        QFETCH(bool, restart);
        KaTest::OrdinaryUserChild runner;
        if (runner.skipReason())
            QSKIP(runner.skipReason());
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = QDir(dir.path()).filePath(QStringLiteral("user"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = QDir(folder).filePath(QStringLiteral("ka_layers.db"));
        {
            KaMapKaLayersProvider catalogue(path);
            QVERIFY(catalogue.addFolder(QStringLiteral("A"), -1) > 0);
        }
        QVERIFY(runner.hand({dir.path(), folder, path}));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0444) == 0);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KA_CATALOGUE_CHILD"), path);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        runner.start(child, environment);
        QVERIFY(child.waitForStarted());
        QCOMPARE(KaTest::childLine(child, "count"), QByteArray("count 1"));
        child.write("add\n");
        QCOMPARE(KaTest::childLine(child, ""),
                 QByteArray("refused: ") + boxText(QStringLiteral("the file is read-only")).toUtf8());
        if (restart) {
            child.closeWriteChannel();
            QVERIFY(child.waitForFinished(KaTest::patienceMs()));
            QCOMPARE(child.exitCode(), 0);
        }
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
        if (restart) {
            runner.start(child, environment);
            QVERIFY(child.waitForStarted());
            QCOMPARE(KaTest::childLine(child, "count"), QByteArray("count 1"));
        }
        child.write("add\n");
        QCOMPARE(KaTest::childLine(child, ""), QByteArray("added, count 2"));
        child.closeWriteChannel();
        QVERIFY(child.waitForFinished(KaTest::patienceMs()));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(sql(path, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        QCOMPARE(liveNames(path), QStringLiteral("A,new"));
    }

    // Another program renames a copy of the layer list over it (a sync tool,
    // a restore): the first change after it is refused, told once with that
    // reason, and the next goes into the file now there.
    void aReplacedListIsFollowedAndToldOnce_data()
    {
        QTest::addColumn<bool>("older");
        QTest::newRow("identical copy") << false;
        QTest::newRow("older copy") << true;
    }

    void aReplacedListIsFollowedAndToldOnce()
    {
        QFETCH(bool, older);
        const QString path = newCataloguePath();
        const QString copy = path + QStringLiteral(".copy");
        {
            KaMapKaLayersProvider catalogue(path);
            QVERIFY(catalogue.addFolder(QStringLiteral("A"), -1) > 0);
            QCOMPARE(QProcess::execute(QStringLiteral("sqlite3"), {path, QStringLiteral(".backup '%1'").arg(copy)}), 0);
            if (older)
                QVERIFY(catalogue.addFolder(QStringLiteral("made before"), -1) > 0);
            QCOMPARE(QProcess::execute(QStringLiteral("mv"), {copy, path}), 0);

            KaTest::MessageBoxWatcher boxes;
            QCOMPARE(catalogue.addFolder(QStringLiteral("B"), -1), -1);
            QTRY_COMPARE(boxes.texts, QStringList{boxText(QStringLiteral("another program replaced the file"))});
            // A new entry takes no id the tree may still show for another.
            QCOMPARE(catalogue.addFolder(QStringLiteral("B"), -1), older ? 3 : 2);
            QVERIFY(catalogue.setCheckState(1, Qt::Unchecked));
            QCoreApplication::processEvents();
            QCOMPARE(boxes.texts.size(), 1);
        }
        QCOMPARE(sql(path, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        QCOMPARE(liveNames(path), QStringLiteral("A,B"));
        QCOMPARE(sql(path, QStringLiteral("SELECT visible FROM layers WHERE id = 1")), QStringLiteral("0"));
    }

    // Two providers of the layer list (a tree built again beside the old
    // one) when another program renames an older copy over it: the change
    // of the first finds it, is refused and told once. The second meets the
    // same replacement: no number of its own, no second box, and its change
    // goes into the file now there, by an id no tree shows for another
    // entry.
    void aReplacementFoundByOneListIsTheOthersToo()
    {
        const QString path = newCataloguePath();
        const QString copy = path + QStringLiteral(".copy");
        KaMapKaLayersProvider first(path);
        QVERIFY(first.addFolder(QStringLiteral("A"), -1) > 0);
        QCOMPARE(QProcess::execute(QStringLiteral("sqlite3"), {path, QStringLiteral(".backup '%1'").arg(copy)}), 0);
        QVERIFY(first.addFolder(QStringLiteral("made before"), -1) > 0);
        KaMapKaLayersProvider second(path);
        QCOMPARE(second.layers(-1).size(), 2);
        QCOMPARE(QProcess::execute(QStringLiteral("mv"), {copy, path}), 0);
        const quint64 numbered = KaFileReplacements::current();

        KaTest::MessageBoxWatcher boxes;
        QCOMPARE(first.addFolder(QStringLiteral("B"), -1), -1);
        QTRY_COMPARE(boxes.texts, QStringList{boxText(QStringLiteral("another program replaced the file"))});
        QCOMPARE(KaFileReplacements::current(), numbered + 1);
        QCOMPARE(second.addFolder(QStringLiteral("C"), -1), 3);
        QCoreApplication::processEvents();
        QCOMPARE(boxes.texts.size(), 1);
        QCOMPARE(KaFileReplacements::current(), numbered + 1);
        QCOMPARE(sql(path, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        QCOMPARE(liveNames(path), QStringLiteral("A,C"));
    }

    // A single-geometry layer "Three2" of three points, shown, when another
    // program puts the file of another point layer (two points elsewhere,
    // open in the program too) over its file: a copy made by sqlite3 renamed
    // over it, or a copy over it in place right after sqlite3 copied its log
    // into it. The first read, on the map's thread or the layer's, shows the
    // file as it now stands, and one box tells it in the user's language:
    // renamed over, with how many of the features shown the file lacks, as
    // for a mixed layer; copied over in place, the old file is no longer
    // there to count from.
    void aReplacedSingleGeometryLayerIsToldWithWhatItLacks_data()
    {
        QTest::addColumn<bool>("renamed");
        QTest::addColumn<bool>("drawnFirst");
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("told");
        const QString english = QStringLiteral("Another program replaced the file of \"Three2\", which is shown as it "
                                               "now stands; it lacks 3 of the features shown.");
        const QString chinese =
            QStringLiteral("另一程序替换了“Three2”的文件，现按其当前内容显示；新文件缺少所显示要素中的 3 个。");
        const QString englishInPlace =
            QStringLiteral("Another program replaced the file of \"Three2\", which is shown as it now stands.");
        const QString chineseInPlace = QStringLiteral("另一程序替换了“Three2”的文件，现按其当前内容显示。");
        for (const bool renamed : {true, false})
            for (const bool drawnFirst : {false, true})
                for (const bool inChinese : {false, true})
                    QTest::addRow("%s%s%s", renamed ? "renamed over" : "copied over in place",
                                  drawnFirst ? ", drawn first" : "", inChinese ? ", Chinese" : "")
                        << renamed << drawnFirst << inChinese
                        << (renamed ? (inChinese ? chinese : english) : (inChinese ? chineseInPlace : englishInPlace));
    }

    void aReplacedSingleGeometryLayerIsToldWithWhatItLacks()
    {
        QFETCH(bool, renamed);
        QFETCH(bool, drawnFirst);
        QFETCH(bool, chinese);
        QFETCH(QString, told);
        QTemporaryDir compiled;
        QTranslator translator;
        if (chinese)
            QVERIFY(installChinese(translator, compiled));
        const auto untranslate = qScopeGuard([&translator] { QCoreApplication::removeTranslator(&translator); });
        const QString path = newPointLayer(QStringLiteral("Three2"));
        const QString other = newPointLayer(QStringLiteral("Two"));
        QVERIFY(!path.isEmpty() && !other.isEmpty());
        KaProVectorLayer layer(path, QStringLiteral("Three2"));
        KaProVectorLayer shownBeside(other, QStringLiteral("Two"));
        QVERIFY(layer.isValid() && shownBeside.isValid());
        QVERIFY(addPoints(layer, {1, 2, 3}));
        QVERIFY(addPoints(shownBeside, {7, 8}));
        QCOMPARE(layer.featureCount(), qint64(3));
        QCOMPARE(shownBeside.featureCount(), qint64(2));
        QCoreApplication::processEvents();

        KaTest::MessageBoxWatcher boxes;
        // By other processes: a file of this one closed on the layer file
        // would drop the locks its connections hold.
        const QString copy = path + QStringLiteral(".copy");
        if (renamed) {
            QCOMPARE(QProcess::execute(QStringLiteral("sqlite3"), {other, QStringLiteral(".backup '%1'").arg(copy)}),
                     0);
            QCOMPARE(QProcess::execute(QStringLiteral("mv"), {copy, path}), 0);
        } else {
            const QString checkpoint = QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)");
            QCOMPARE(QProcess::execute(QStringLiteral("sqlite3"), {other, checkpoint}), 0);
            // Nothing of the program reads the file between the two, a tick
            // of the file's clock apart.
            QCOMPARE(QProcess::execute(QStringLiteral("sh"),
                                       {QStringLiteral("-c"),
                                        QStringLiteral("sqlite3 \"$1\" \"$2\" && sleep 0.02 && cp \"$3\" \"$1\""),
                                        QStringLiteral("sh"), path, checkpoint, other}),
                     0);
        }
        if (drawnFirst) {
            // The map's drawing reads the path on a thread of its own.
            int drawn = -1;
            std::thread drawing([&] {
                std::unique_ptr<KaIteratorFeatureSource> source(layer.dataProvider()->iteratorFeatureSource());
                KaFeatureIterator it = source->features(KaFeatureRequest());
                KaFeature feature;
                for (drawn = 0; it.next(feature);)
                    ++drawn;
            });
            drawing.join();
            QVERIFY(drawn >= 0);
        }
        QCOMPARE(layer.featureCount(), qint64(2));
        QTRY_COMPARE(boxes.texts, QStringList{told});
        QCOMPARE(layer.dataProvider()->featureCount(), qint64(2));
        QCoreApplication::processEvents();
        QCOMPARE(boxes.texts, QStringList{told});
    }

    // An older copy renamed over the layer list while the program runs and
    // writes nothing more: at the next start the file holds its own rows,
    // never the log of the file it replaced.
    void anOlderCopyKeepsItsOwnRows()
    {
        const QString path = newCataloguePath();
        const QString copy = path + QStringLiteral(".copy");
        {
            KaMapKaLayersProvider catalogue(path);
            QVERIFY(catalogue.addFolder(QStringLiteral("A"), -1) > 0);
            QCOMPARE(QProcess::execute(QStringLiteral("sqlite3"), {path, QStringLiteral(".backup '%1'").arg(copy)}), 0);
            QVERIFY(catalogue.addFolder(QStringLiteral("made before"), -1) > 0);
            QVERIFY(QFileInfo(path + QStringLiteral("-wal")).size() > 0);
            QCOMPARE(QProcess::execute(QStringLiteral("mv"), {copy, path}), 0);
        }
        QCOMPARE(sql(path, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        QCOMPARE(liveNames(path), QStringLiteral("A"));
        KaMapKaLayersProvider restarted(path);
        QCOMPARE(restarted.layers(-1).size(), 1);
    }
};

KA_TEST_MAIN_WITH_CHILD(tst_catalogue_outside_changes, "KA_CATALOGUE_CHILD", catalogueChild)
#include "tst_catalogue_outside_changes.moc"
