/*
 * Checks how KaCoreModule::SetLanguage picks translation files by locale or by name, and what it
 * does with the translators already installed. Small .qm files are compiled with lrelease into the
 * translations folder, and the results are read back as looked-up texts and as the number of
 * translators. The test functions depend on their order: the files and translators left by one are
 * the starting point of the next.
 */
#include "KaCoreModule.h"
#include "KaTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTranslator>
#include <QTest>

namespace
{
// Builds <folder>/<file> from a one-message translation with lrelease.
bool makeQm(const QString& folder, const QString& file, const QString& context, const QString& source,
            const QString& translation)
{
    // The .ts source gets the same base name: app_zh_CN.qm is built from app_zh_CN.ts, which is
    // removed again afterwards.
    const QString ts = folder + QLatin1Char('/') + QFileInfo(file).completeBaseName() + QStringLiteral(".ts");
    QFile out(ts);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // The texts go into the XML unescaped, so they must not hold characters such as < or &. The
    // bytes are UTF-8 to agree with the XML header.
    out.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n"
                             "<TS version=\"2.1\" language=\"zh_CN\"><context><name>%1</name>"
                             "<message><source>%2</source><translation>%3</translation></message>"
                             "</context></TS>\n")
                  .arg(context, source, translation)
                  .toUtf8());
    // Closing writes out the buffered text before lrelease reads the file.
    out.close();
    KaTest::runTool(QStringLiteral("lrelease"), {ts, QStringLiteral("-qm"), folder + QLatin1Char('/') + file});
    QFile::remove(ts);
    // Success is judged by the output file alone, not by the result of the tool.
    return QFile::exists(folder + QLatin1Char('/') + file);
}

// Counts translators that are children of the application object, at any depth. One installed with
// another parent or none would be missed.
int installedCount()
{
    return QCoreApplication::instance()->findChildren<QTranslator*>().size();
}
}

class TestAppLanguage : public QObject
{
    Q_OBJECT
    QString m_folder;

    // When no installed translator knows the text, the source text itself comes back, which is how
    // the last test sees that a translation is gone.
    static QString translated(const char* context, const char* text)
    {
        return QCoreApplication::translate(context, text);
    }

private slots:
    void initTestCase()
    {
        KaTest::resetProgramDir();
        // Must come before the files are made: with nothing to install, the call has to report
        // false.
        QVERIFY(!KaCoreModule::SetLanguage(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China));
        m_folder = KaCoreModule::GetTranslationsDir();
        QVERIFY(QDir().mkpath(m_folder));
        QVERIFY(makeQm(m_folder, QStringLiteral("app_zh_CN.qm"), QStringLiteral("App"), QStringLiteral("Open"),
                       QStringLiteral("打开")));
        // The upper-case name checks that files are matched without regard to case.
        QVERIFY(makeQm(m_folder, QStringLiteral("CORE_ZH_CN.QM"), QStringLiteral("Core"), QStringLiteral("Close"),
                       QStringLiteral("关闭")));
        QVERIFY(makeQm(m_folder, QStringLiteral("extra_zh_CN.qm"), QStringLiteral("Extra"), QStringLiteral("Save"),
                       QStringLiteral("保存")));
        QVERIFY(makeQm(m_folder, QStringLiteral("app_de_DE.qm"), QStringLiteral("App"), QStringLiteral("Open"),
                       QStringLiteral("Öffnen")));
        // extra_ is only installed by name below.
        QVERIFY(QFile::rename(m_folder + QStringLiteral("/extra_zh_CN.qm"),
                              m_folder + QStringLiteral("/extra_zh_CN.qm.off")));
    }

    void localeInstallsAllMatchingFiles()
    {
        QVERIFY(KaCoreModule::SetLanguage(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China));
        // The two are app_zh_CN.qm and CORE_ZH_CN.QM; the German file has another locale and the
        // extra file still ends in .off.
        QCOMPARE(installedCount(), 2);
        QCOMPARE(translated("App", "Open"), QStringLiteral("打开"));
        QCOMPARE(translated("Core", "Close"), QStringLiteral("关闭"));
        // A second call replaces both with fresh ones.
        QVERIFY(KaCoreModule::SetLanguage(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China));
        // Had the old translators been kept, this would be 4.
        QCOMPARE(installedCount(), 2);
        QCOMPARE(translated("App", "Open"), QStringLiteral("打开"));
    }

    void localeWithoutFilesKeepsTheCurrentOnes()
    {
        // No French file exists, so the call fails and the two Chinese translators stay in use.
        QVERIFY(!KaCoreModule::SetLanguage(QLocale::French, QLocale::LatinScript, QLocale::France));
        QCOMPARE(installedCount(), 2);
        QCOMPARE(translated("App", "Open"), QStringLiteral("打开"));
    }

    void nameInstallsOneFileBesideTheOthers()
    {
        // The file is still named .off here, so the same call first fails and then succeeds after
        // the rename.
        QVERIFY(!KaCoreModule::SetLanguage(QStringLiteral("extra"), QLocale::Chinese, QLocale::SimplifiedChineseScript,
                                           QLocale::China));
        QVERIFY(QFile::rename(m_folder + QStringLiteral("/extra_zh_CN.qm.off"),
                              m_folder + QStringLiteral("/extra_zh_CN.qm")));
        QVERIFY(KaCoreModule::SetLanguage(QStringLiteral("extra"), QLocale::Chinese, QLocale::SimplifiedChineseScript,
                                          QLocale::China));
        // The two from the locale call plus the named one.
        QCOMPARE(installedCount(), 3);
        QCOMPARE(translated("Extra", "Save"), QStringLiteral("保存"));
        QCOMPARE(translated("App", "Open"), QStringLiteral("打开"));
        // Switching the locale replaces every translator the facade installed.
        QVERIFY(KaCoreModule::SetLanguage(QLocale::German, QLocale::LatinScript, QLocale::Germany));
        // Only app_de_DE.qm matches, so three translators give way to one, the named one included.
        QCOMPARE(installedCount(), 1);
        QCOMPARE(translated("App", "Open"), QStringLiteral("Öffnen"));
        QCOMPARE(translated("Extra", "Save"), QStringLiteral("Save"));
    }
};

QTEST_GUILESS_MAIN(TestAppLanguage)
#include "tst_app_language.moc"
