#include "KaFailureNotice.h"
#include "KaFileReplacements.h"
#include "KaMapKaLayersProvider.h"
#include "KaMessageBoxWatcher.h"
#include "KaOrdinaryUserChild.h"
#include "KaSqliteShell.h"
#include "KaTestSupport.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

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

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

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
