/*
 * Tests the file helpers of KaCoreModule: cleaning file names, finding a free name, turning values
 * into display text, and opening a folder in the desktop's file manager. The work is done on real
 * files below a fresh program folder. To see what the open functions start, initTestCase puts a
 * shell script named xdg-open first on PATH. The script writes its arguments to the file named by
 * KA_FAKE_OPEN_LOG, and the tests wait for that file and compare its content.
 */
#include "KaCoreModule.h"
#include "KaTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace
{
// Creates an empty file, or empties an existing one. A failing check here marks the test as failed
// but returns only from this helper, so the caller carries on.
void touch(const QString& path)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
}
}

class TestFrameFiles : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_dir = KaTest::resetProgramDir();
        QVERIFY(!m_dir.isEmpty());
        // A stand-in file manager that records its arguments, found first on PATH.
        const QString bin = m_dir + QStringLiteral("/fakebin");
        QVERIFY(QDir().mkpath(bin));
        QFile script(bin + QStringLiteral("/xdg-open"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // printf repeats its format for each argument, so the log holds the argument count and
        // then one argument per line. The text goes to a .tmp name first and is then moved, so a
        // waiting test never sees a half-written log.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$KA_FAKE_OPEN_LOG.tmp\"\n"
                     "mv \"$KA_FAKE_OPEN_LOG.tmp\" \"$KA_FAKE_OPEN_LOG\"\n");
        script.close();
        // A newly created file is not executable, and without this bit the script could not be
        // started.
        QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
        // The old PATH stays behind the new entry, because the script itself still needs mv.
        qputenv("PATH", QFile::encodeName(bin) + ':' + qgetenv("PATH"));
        m_openLog = m_dir + QStringLiteral("/opened.txt");
        qputenv("KA_FAKE_OPEN_LOG", QFile::encodeName(m_openLog));
    }

    void sanitizeFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("reserved characters") << "a:b*c?.shp"
                                             << "abc.shp";
        QTest::newRow("all nine") << "\\/:*?\"<>|x"
                                  << "x";
        QTest::newRow("clean name unchanged") << "roads 2024 (final).shp"
                                              << "roads 2024 (final).shp";
        QTest::newRow("several dots kept") << "my.roads.v2.shp"
                                           << "my.roads.v2.shp";
        QTest::newRow("chinese kept") << "道路<新>.csv"
                                      << "道路新.csv";
        // Nothing is put in place of removed characters, so the result can be empty and the caller
        // has to be ready for that.
        QTest::newRow("only reserved") << "<>|"
                                       << "";
    }

    void sanitizeFileName()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(KaCoreModule::sanitizeFileName(name), expected);
    }

    void generateUniqueFileName_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free") << QStringList() << "roads.shp"
                              << "roads.shp";
        // Numbering starts at 2. With roads.shp and roads(2).shp both taken, the next candidate is
        // roads(3).shp.
        QTest::newRow("taken twice") << QStringList{"roads.shp", "roads(2).shp"} << "roads.shp"
                                     << "roads(3).shp";
        QTest::newRow("no extension") << QStringList{"README"} << "README"
                                      << "README(2)";
        // The number goes before the last dot, so only c counts as the extension. The compound
        // suffix below is split the same way.
        QTest::newRow("several dots") << QStringList{"a.b.c"} << "a.b.c"
                                      << "a.b(2).c";
        QTest::newRow("compound suffix") << QStringList{"roads.shp.xml", "roads.shp(2).xml"} << "roads.shp.xml"
                                         << "roads.shp(3).xml";
        // A leading dot does not start an extension, otherwise the result would be (2).settings. A
        // dot at the very end does not start one either, as the next row shows.
        QTest::newRow("hidden file") << QStringList{".settings"} << ".settings"
                                     << ".settings(2)";
        QTest::newRow("trailing dot") << QStringList{"name."} << "name."
                                      << "name.(2)";
        // The first free number is taken, not the highest plus one, so 2 is used although 3
        // exists.
        QTest::newRow("gap is filled") << QStringList{"x.csv", "x(3).csv"} << "x.csv"
                                       << "x(2).csv";
    }

    void generateUniqueFileName()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        // Each row has its own folder, so files from one row cannot take names in another.
        const QString folder = m_dir + QStringLiteral("/unique/") + QString::fromLatin1(QTest::currentDataTag());
        QVERIFY(QDir().mkpath(folder));
        for (const QString& file : existing)
            touch(folder + QLatin1Char('/') + file);
        const QString result = KaCoreModule::generateUniqueFileName(folder + QLatin1Char('/') + name);
        QCOMPARE(result, folder + QLatin1Char('/') + expected);
        QVERIFY(!existing.contains(expected) || expected == name);
        // The function only proposes a name and creates nothing, so the returned path must still
        // be free.
        if (!existing.isEmpty())
            QVERIFY(!QFileInfo::exists(result));
    }

    void convertDisplayText_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("1.5") << QVariant(1.5) << "1.5";
        QTest::newRow("2.0") << QVariant(2.0) << "2";
        QTest::newRow("100.0") << QVariant(100.0) << "100";
        QTest::newRow("0.0") << QVariant(0.0) << "0";
        QTest::newRow("rounded to six") << QVariant(0.1234567) << "0.123457";
        QTest::newRow("negative") << QVariant(-12.25) << "-12.25";
        // Rounded to six decimals this is zero, and the minus sign has to go as well, so "-0" must
        // not appear.
        QTest::newRow("tiny negative") << QVariant(-0.0000001) << "0";
        // Large values stay in plain notation, without an exponent.
        QTest::newRow("large") << QVariant(1234567890.5) << "1234567890.5";
        QTest::newRow("integer") << QVariant(100) << "100";
        // Text is passed through even if it looks like a number, so its trailing zeros are kept.
        QTest::newRow("text stays") << QVariant(QStringLiteral("1.500")) << "1.500";
        QTest::newRow("null") << QVariant() << "";
        QTest::newRow("bool") << QVariant(true) << "true";
    }

    void convertDisplayText()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        QCOMPARE(KaCoreModule::convertDisplayText(value), expected);
    }

    void defaultNameField() { QCOMPARE(KaCoreModule::defaultFeatureNameField(), QStringLiteral("ka_name")); }

    void openFolder_data()
    {
        QTest::addColumn<QString>("relative"); // created below the test folder
        QTest::addColumn<bool>("isFile");
        QTest::addColumn<bool>("selectFile");
        QTest::addColumn<QString>("openedRelative");
        QTest::newRow("folder") << "open me/with space" << false << false << "open me/with space";
        // A shell would expand the $( ) part and split the command at the semicolon, so the logged
        // argument would no longer match the folder name.
        QTest::newRow("file opens its folder")
            << "files/$(touch pwned); x/a b.shp" << true << false << "files/$(touch pwned); x";
        // Even when a file is to be selected, the file manager here receives only the folder that
        // holds it.
        QTest::newRow("select file") << "sel/'quoted' \"name\".csv" << true << true << "sel";
    }

    void openFolder()
    {
        QFETCH(QString, relative);
        QFETCH(bool, isFile);
        QFETCH(bool, selectFile);
        QFETCH(QString, openedRelative);
        const QString path = m_dir + QLatin1Char('/') + relative;
        if (isFile) {
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            touch(path);
        } else {
            QVERIFY(QDir().mkpath(path));
        }
        // Removes the log of the previous row, otherwise the wait below would end at once on old
        // content.
        QFile::remove(m_openLog);
        if (selectFile)
            KaCoreModule::openFolderAndSelectFile(path);
        else
            KaCoreModule::openFolder(path);
        // The script runs as a separate process, so its log appears some time after the call
        // returns. The loop ends as soon as the file exists, and 30 seconds is only the limit.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_openLog), 30000);
        QFile log(m_openLog);
        QVERIFY(log.open(QIODevice::ReadOnly));
        // Skipping empty parts drops the piece after the final line end, which leaves the count
        // and the arguments.
        const QStringList arguments = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // One argument, exactly the folder: no shell ever saw the path.
        QCOMPARE(arguments, QStringList({"1", m_dir + QLatin1Char('/') + openedRelative}));
        QVERIFY(!QFileInfo::exists(m_dir + QStringLiteral("/pwned")));
    }

    void openFolderOfNothingStartsNothing()
    {
        const QString missingLog = m_dir + QStringLiteral("/opened-missing.txt");
        // A separate log catches anything started for the missing paths, so it cannot be mistaken
        // for the record of the real folder.
        qputenv("KA_FAKE_OPEN_LOG", QFile::encodeName(missingLog));
        KaCoreModule::openFolder(m_dir + QStringLiteral("/missing/folder"));
        KaCoreModule::openFolderAndSelectFile(m_dir + QStringLiteral("/missing/folder/file.txt"));
        // A real folder afterwards: by the time its record appears, a process
        // started for the missing paths would have left one too.
        QFile::remove(m_openLog);
        // A process takes its environment when it starts, so this change affects only the call
        // below. One started earlier would still write to the other log.
        qputenv("KA_FAKE_OPEN_LOG", QFile::encodeName(m_openLog));
        KaCoreModule::openFolder(m_dir);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_openLog), 30000);
        QVERIFY(!QFileInfo::exists(missingLog));
    }

private:
    QString m_dir;
    // Path of the log written by the script. A test removes the file before the call whose record
    // it wants to see.
    QString m_openLog;
};

QTEST_GUILESS_MAIN(TestFrameFiles)
#include "tst_frame_files.moc"
