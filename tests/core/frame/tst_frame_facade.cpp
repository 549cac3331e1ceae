/*
 * Tests the parts of KaCoreModule that the rest of the program asks for basic facts: program
 * folders, version and product names, settings held by the single instance, and built-in image
 * resources. It also checks how KaDragEvent is copied and moved. The program folder follows the
 * environment variable KALMORA_PROGRAM_DIR, so main() takes one reading without it before any test
 * runs. After that initTestCase prepares a fresh folder, and the folder tests compare their paths
 * with it.
 */
#include "KaCoreModule.h"
#include "KaDragEvent.h"
#include "KaTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSvgRenderer>
#include <QTest>

namespace
{
// Taken in main() before the application object exists and without the
// program-folder override.
QString g_dirWithoutApplication;
}

// Qt Test runs the slots in the order of declaration, and that order matters here. createDir
// leaves a plain file behind that folderUnderAFileIsStillReturned needs, so the second cannot run
// alone.
class TestFrameFacade : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A failed QVERIFY in initTestCase makes Qt Test skip all the tests, so none of them works
        // with an empty base path.
        m_programDir = KaTest::resetProgramDir();
        QVERIFY(!m_programDir.isEmpty());
    }

    void programFolderWithoutApplicationIsExecutableFolder()
    {
        // The reading on the left was taken with neither an application object nor the override.
        // Qt can be asked for the executable's path only now that the application exists.
        QCOMPARE(g_dirWithoutApplication, QFileInfo(QCoreApplication::applicationFilePath()).absolutePath());
    }

    void programFolderFollowsOverride()
    {
        // Paths are compared as text, so the expected one is cleaned of doubled and trailing
        // separators first.
        QCOMPARE(KaCoreModule::applicationDirPath(), QDir::cleanPath(m_programDir));
        QCOMPARE(KaCoreModule::GetProductDir(), KaCoreModule::applicationDirPath());
    }

    void createdFolders_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("path");
        // The getters run while the table is being built, after initTestCase. The folders must
        // therefore exist before the first row of createdFolders is checked.
        QTest::newRow("cache") << "cache" << KaCoreModule::GetCacheDir();
        QTest::newRow("config") << "config" << KaCoreModule::GetConfigDir();
        QTest::newRow("plugins") << "plugins" << KaCoreModule::GetPluginsDir();
        QTest::newRow("temp") << "temp" << KaCoreModule::GetTempDir();
        QTest::newRow("update") << "data/update" << KaCoreModule::GetUpdateDir();
        // On a fresh folder this one call creates data, data/user and the icon folder.
        QTest::newRow("map icons") << "data/user/map_icon" << KaCoreModule::GetUserCustomMapIconDir();
    }

    void createdFolders()
    {
        QFETCH(QString, relative);
        QFETCH(QString, path);
        QCOMPARE(path, QDir::cleanPath(m_programDir) + QLatin1Char('/') + relative);
        // Nothing in this test creates the folder, so its presence shows that the getter did.
        QVERIFY(QFileInfo(path).isDir());
    }

    void translationsFolderIsNeverCreated()
    {
        const QString path = KaCoreModule::GetTranslationsDir();
        QCOMPARE(path, QDir::cleanPath(m_programDir) + QStringLiteral("/bin/translations"));
        // Asking for the path must not create the folder, nor its parent bin, which the next check
        // covers.
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!QFileInfo::exists(QDir::cleanPath(m_programDir) + QStringLiteral("/bin")));
    }

    void createDir()
    {
        // None of the three levels exists yet, so CreateDir has to make the parents as well.
        const QString deep = m_programDir + QStringLiteral("/a/b/c");
        QVERIFY(KaCoreModule::CreateDir(deep));
        QVERIFY(QFileInfo(deep).isDir());
        // A folder that is already there counts as success, so callers need not check first.
        QVERIFY(KaCoreModule::CreateDir(deep));
        QFile file(m_programDir + QStringLiteral("/plain"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // A folder cannot be made below a plain file, so this must report false.
        QVERIFY(!KaCoreModule::CreateDir(file.fileName() + QStringLiteral("/below")));
    }

    void folderUnderAFileIsStillReturned()
    {
        // Points the program folder at the plain file left by createDir, so that the cache folder
        // cannot be created.
        qputenv("KALMORA_PROGRAM_DIR", QFile::encodeName(m_programDir + QStringLiteral("/plain")));
        const QString path = KaCoreModule::GetCacheDir();
        // The override is put back before the comparisons, because a failing QCOMPARE leaves the
        // function at once and later tests would then run with the wrong folder.
        qputenv("KALMORA_PROGRAM_DIR", QFile::encodeName(m_programDir));
        QCOMPARE(path, m_programDir + QStringLiteral("/plain/cache"));
        // The getter returns the path even when creating it failed, so a caller that needs the
        // folder has to check for it.
        QVERIFY(!QFileInfo::exists(path));
    }

    void identity()
    {
        QCOMPARE(KaCoreModule::GetVersion(), QStringLiteral("5.3.0"));
        // The parts 5, 3 and 0 joined with dots must give the same text as GetVersion(), so the
        // string and the three numbers have to be changed together.
        QCOMPARE(QStringLiteral("%1.%2.%3")
                     .arg(KaCoreModule::GetMajorVersion())
                     .arg(KaCoreModule::GetMinorVersion())
                     .arg(KaCoreModule::GetPatchVersion()),
                 KaCoreModule::GetVersion());
        QCOMPARE(KaCoreModule::GetRelease(), QStringLiteral("release"));
        QCOMPARE(KaCoreModule::GetReleaseVersion(), QStringLiteral("release"));
        QCOMPARE(KaCoreModule::GetReleaseType(), 2);
        QCOMPARE(KaCoreModule::GetReleaseVersionNumber(), 1);
        QCOMPARE(KaCoreModule::GetPlatform(), QStringLiteral("x64"));
        QCOMPARE(KaCoreModule::GetProductName(), QStringLiteral("Kalmora"));
        QCOMPARE(KaCoreModule::GetSeparator(), QDir::separator());
    }

    void instanceState()
    {
        KaCoreModule* module = KaCoreModule::Instance();
        QCOMPARE(KaCoreModule::Instance(), module);
        // Only the end of the default address is fixed, which leaves the host open.
        QVERIFY(module->GetUpdateAddress().endsWith(QStringLiteral("/kalmora/pc/update")));
        // Checks the default, so nothing earlier in this process may have switched the console log
        // on.
        QVERIFY(!module->GetEnableConsoleLog());
        module->SetEnableConsoleLog(true);
        // Fetching the instance again shows that the value is kept in the shared object. Neither
        // setting is restored, so a later test in this program would see the changed values.
        QVERIFY(KaCoreModule::Instance()->GetEnableConsoleLog());
        const QString address = QStringLiteral("http://127.0.0.1:8080/kalmora/pc/update");
        module->SetUpdateAddress(address);
        QCOMPARE(KaCoreModule::Instance()->GetUpdateAddress(), address);
        // isValid() checks only the form of the address, and nothing is sent over the network.
        QVERIFY(QUrl(KaCoreModule::GetKaMapWebUrl()).isValid());
        QVERIFY(QUrl(KaCoreModule::GetKaOfficialWebsiteUrl()).isValid());
    }

    void resources_data()
    {
        QTest::addColumn<QString>("path");
        const QStringList mapIcons = {"Map",
                                      "Map_grey",
                                      "Satellite",
                                      "Satellite_grey",
                                      "Terrain",
                                      "Terrain_grey",
                                      "CustomMap",
                                      "maps_close",
                                      "map_sat1",
                                      "map_satmosaic",
                                      "map_satmosaic_2023",
                                      "map_tianditu",
                                      "map_gve",
                                      "KaLayersManager",
                                      "KaLayersManager_hover"};
        // Each name becomes its own row, so one missing image is reported by name and the others
        // are still checked.
        for (const QString& name : mapIcons)
            QTest::newRow(qPrintable(name)) << QStringLiteral(":/map/MapIcon/%1.png").arg(name);
        for (const char* name : {"prompting.png", "warning.png", "error.png", "question.png", "WeChat.png"})
            QTest::newRow(name) << QStringLiteral(":/Resource/DlgMessageIcon/") + QLatin1String(name);
        for (const char* name :
             {"ruler.cur", "measure_vertex.svg", "measure_snapped_vertex.svg", "measure_snapped_midpoint.svg",
              "measure_delete.png", "format_painter_cursor_9_16.svg"})
            QTest::newRow(name) << QStringLiteral(":/Resource/KalmoraAction/") + QLatin1String(name);
        QStringList search = {"search_btn.png",       "search_btn_hover.png", "lineeditclearaction.png",
                              "search_item_icon.png", "search_history.png",   "poi_maker.png"};
        // Adds search_detail_1.png to search_detail_10.png, with both ends included.
        for (int i = 1; i <= 10; ++i)
            search << QStringLiteral("search_detail_%1.png").arg(i);
        for (const QString& name : search)
            QTest::newRow(qPrintable(name)) << QStringLiteral(":/Resource/Search/") + name;
        for (const char* name : {"KaLogo.png", "WinMax.png", "KaReMax.png", "WinClose.png", "WinClose_hover.png"})
            QTest::newRow(name) << QStringLiteral(":/Resource/TilebarIcon/") + QLatin1String(name);
        for (const char* name : {"empty.svg", "move.svg"})
            QTest::newRow(name) << QStringLiteral(":/Resource/Command/") + QLatin1String(name);
        for (const char* name : {"default_line_icon.svg", "default_polygon_icon.svg"})
            QTest::newRow(name) << QStringLiteral(":/Resource/FeatureIcon/") + QLatin1String(name);
    }

    void resources()
    {
        QFETCH(QString, path);
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        // Existence alone does not prove that a file is usable, so images are decoded and drawings
        // parsed. For any other type, here the .cur cursor, only a size above zero is required.
        if (path.endsWith(QLatin1String(".png")))
            QVERIFY(!QImage(path).isNull());
        else if (path.endsWith(QLatin1String(".svg")))
            QVERIFY(QSvgRenderer(path).isValid());
        else
            QVERIFY(QFileInfo(path).size() > 0);
    }

    void dragEventCarriesItsEvent()
    {
        QEvent inner(QEvent::DragEnter);
        // The event keeps the bare pointer it is given, so inner has to outlive every copy made
        // below.
        KaDragEvent event(QEvent::User, &inner);
        // 1000 is the value of QEvent::User, the first number Qt leaves to applications.
        QCOMPARE(int(event.type()), 1000);
        QCOMPARE(event.m_pEvent, &inner);
        KaDragEvent copy(event);
        QCOMPARE(copy.type(), QEvent::User);
        // The copy points to the same inner event, not to a duplicate of it.
        QCOMPARE(copy.m_pEvent, &inner);
        // Starts with another type and a null pointer, so the assignment must visibly replace
        // both.
        KaDragEvent other(QEvent::Type(QEvent::User + 1), nullptr);
        other = copy;
        QCOMPARE(other.type(), QEvent::User);
        QCOMPARE(other.m_pEvent, &inner);
        KaDragEvent moved(std::move(other));
        QCOMPARE(moved.m_pEvent, &inner);
    }

private:
    // The fresh folder made by initTestCase, used as the base of the expected paths.
    QString m_programDir;
};

// Written by hand because the QTEST macros create the application object themselves and leave no
// room for code before it.
int main(int argc, char* argv[])
{
    const QByteArray programDir = qgetenv("KALMORA_PROGRAM_DIR");
    // The variable has to be gone for the reading, since it would take precedence over the
    // executable's folder. It is put back right after, before any test starts.
    qunsetenv("KALMORA_PROGRAM_DIR");
    g_dirWithoutApplication = KaCoreModule::applicationDirPath();
    qputenv("KALMORA_PROGRAM_DIR", programDir);

    QCoreApplication app(argc, argv);
    TestFrameFacade test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_frame_facade.moc"
