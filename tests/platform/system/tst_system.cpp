#include "KaSystem.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QtTest>

class TestSystem : public QObject
{
    Q_OBJECT
private slots:
    void executablePathIsThisProgram()
    {
        const QString path = KaSystem::executablePath();
        QVERIFY(QFileInfo(path).isAbsolute());
        QCOMPARE(QFileInfo(path).canonicalFilePath(),
                 QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    }

    void openFolderRefusesWhatIsNoFolder()
    {
        QVERIFY(!KaSystem::openFolder(QStringLiteral("/nonexistent/folder")));
        QVERIFY(!KaSystem::openFolder(QCoreApplication::applicationFilePath()));
    }
};

QTEST_GUILESS_MAIN(TestSystem)
#include "tst_system.moc"
