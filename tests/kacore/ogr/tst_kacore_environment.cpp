/*
 * Checks how the variable KA_PROJ_SEARCH_PATHS changes PROJ's search paths through KaEnvionment. A
 * folder without proj.db must leave the paths alone, while one that has it must come first and be
 * listed once. Both tests then create a spatial reference by EPSG code, since that needs a
 * database PROJ can find.
 */
#include "KaCore.h"
#include "KaEnvionment.h"
#include "KaSpatialReference.h"
#include "KaTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <cpl_string.h>
#include <ogr_srs_api.h>

#include <memory>

namespace
{
QStringList projSearchPaths()
{
    QStringList result;
    char** paths = OSRGetPROJSearchPaths();
    for (char** it = paths; it && *it; ++it)
        result << QString::fromUtf8(*it);
    // OSRGetPROJSearchPaths() returns a list the caller owns, so it is freed once the strings are
    // copied.
    CSLDestroy(paths);
    return result;
}
} // namespace

class TestKaCoreEnvironment : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        KaCore::initialize();
        KaCore::setLoggerLevel(KaLogFatal);
    }

    void folderWithoutProjDbKeepsSystemData()
    {
        const QStringList before = projSearchPaths();
        const QString empty = QDir(KaTest::resetProgramDir()).filePath(QStringLiteral("noproj"));
        QVERIFY(QDir().mkpath(empty));
        KaEnvionment::instance()->setEnv(QStringLiteral("KA_PROJ_SEARCH_PATHS"), empty);
        QCOMPARE(projSearchPaths(), before);
        std::unique_ptr<KaSpatialReference> srs(KaSpatialReference::fromEPSG(3857));
        QVERIFY(srs);
    }

    void folderWithProjDbComesFirst()
    {
        const QString folder = QDir(KaTest::resetProgramDir()).filePath(QStringLiteral("proj"));
        QVERIFY(QDir().mkpath(folder));
        // Needs the system's proj.db at this path; without it the test stops here.
        QVERIFY(
            QFile::copy(QStringLiteral("/usr/share/proj/proj.db"), QDir(folder).filePath(QStringLiteral("proj.db"))));
        KaEnvionment::instance()->setEnv(QStringLiteral("KA_PROJ_SEARCH_PATHS"), folder);
        const QStringList paths = projSearchPaths();
        QVERIFY(!paths.isEmpty());
        // Canonical paths are compared so that symbolic links or a trailing slash don't matter.
        QCOMPARE(QDir(paths.first()).canonicalPath(), QDir(folder).canonicalPath());
        // Setting it again does not list the folder twice.
        KaEnvionment::instance()->setEnv(QStringLiteral("KA_PROJ_SEARCH_PATHS"), folder);
        QCOMPARE(projSearchPaths().size(), paths.size());
        std::unique_ptr<KaSpatialReference> srs(KaSpatialReference::fromEPSG(4490));
        QVERIFY(srs);
    }
};

QTEST_GUILESS_MAIN(TestKaCoreEnvironment)
#include "tst_kacore_environment.moc"
