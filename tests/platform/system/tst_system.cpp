/*
 * Checks the program's own path, the refusal to open what is not a folder, the rules for relative
 * paths, and the lock that keeps an installer and a running application apart. The path rules are
 * a table of names and verdicts; the lock test is one sequence in which each step relies on the
 * locks held after the step before.
 */
#include "KaInstanceLock.h"
#include "KaSystem.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class TestSystem : public QObject
{
    Q_OBJECT
private slots:
    void executablePathIsThisProgram()
    {
        const QString path = KaSystem::executablePath();
        QVERIFY(QFileInfo(path).isAbsolute());
        // Canonical paths resolve symbolic links, so two spellings of the same program compare
        // equal.
        QCOMPARE(QFileInfo(path).canonicalFilePath(),
                 QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    }

    void openFolderRefusesWhatIsNoFolder()
    {
        QVERIFY(!KaSystem::openFolder(QStringLiteral("/nonexistent/folder")));
        // This path exists but is a file, so existence alone is not enough to be opened.
        QVERIFY(!KaSystem::openFolder(QCoreApplication::applicationFilePath()));
    }

    void safeRelativePaths_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("safe");
        QTest::newRow("file") << "readme.txt" << true;
        QTest::newRow("sub-folder") << "bin/lib.so" << true;
        QTest::newRow("leading ./") << "./bin/lib.so" << true;
        // Two dots count only as a whole path part; here they merely belong to longer names.
        QTest::newRow("dots in a name") << "a..b/..c" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("parent") << "../x" << false;
        // The first ".." undoes "bin" and the second climbs above the starting folder.
        QTest::newRow("nested parent") << "bin/../../x" << false;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        QTest::newRow("backslash") << "..\\x" << false;
        QTest::newRow("drive") << "C:/x" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot slash") << "./" << false;
        QTest::newRow("dot dot slash") << ".//." << false;
        // A name ending in a slash or a dot part means a folder and is refused, while a dot part
        // in the middle is accepted, as in "bin/./lib.so".
        QTest::newRow("folder with a slash") << "bin/" << false;
        QTest::newRow("folder's dot") << "bin/." << false;
        QTest::newRow("dot part inside") << "bin/./lib.so" << true;
    }
    void safeRelativePaths()
    {
        QFETCH(QString, name);
        QFETCH(bool, safe);
        QCOMPARE(KaSystem::isSafeRelativePath(name), safe);
    }

    // flock locks belong to open files, so two lock objects in one process
    // exclude each other as two processes would.
    void instanceLockKeepsTheInstallerOut()
    {
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("data"));
        KaInstanceLock running(data);
        KaInstanceLock installer(data);
        QVERIFY(running.lockShared());
        // The test never creates the data folder, so after lockShared() both the folder and the
        // lock file in it must exist.
        QVERIFY(QFileInfo::exists(data + QLatin1Char('/') + KaInstanceLock::fileName()));
        QVERIFY(!installer.tryLockExclusive());
        running.unlock();
        QVERIFY(installer.tryLockExclusive());
        QVERIFY(!running.tryLockExclusive());
        // The installer hands over to its own application: exclusive turns shared.
        QVERIFY(installer.lockShared());
        // This succeeds only because the installer now holds a shared lock; an exclusive one would
        // still keep it out.
        QVERIFY(running.lockShared());
    }
};

QTEST_GUILESS_MAIN(TestSystem)
#include "tst_system.moc"
