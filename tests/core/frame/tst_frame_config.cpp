/*
 * Tests the INI settings behind KaConfigIni and the wording KaFailureNotice gives to failed file
 * operations. Values are written and read back through the static calls, and in some tests the
 * file is also read directly or through a separate QSettings. The tests share one program folder,
 * one settings file and one log, so they use different group names where leftovers could matter.
 * The log is loaded once at the start, because several tests look for their messages in it.
 */
#include "KaConfigIni.h"
#include "KaFailureNotice.h"
#include "KaLogSystem.h"
#include "KaTestSupport.h"

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRect>
#include <QSettings>
#include <QTemporaryDir>
#include <QTranslator>
#include <QTest>

#include <cerrno>
#include <cstring>

class TestFrameConfig : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_dir = KaTest::resetProgramDir();
        QVERIFY(!m_dir.isEmpty());
        QVERIFY(
            KaLogSystem::instance()->load(m_dir + QStringLiteral("/log/"), KaMapCore::E_KALOG_LEVEL_TYPE(31), 5, 0));
    }

    // Runs before each test function and each data row, which undoes the path changes of the tests
    // that point it elsewhere.
    void init() { KaConfigIni::setConfigPath(m_dir + QStringLiteral("/config.ini")); }

    void valuesRoundTrip_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("text") << QVariant(QStringLiteral("plain text"));
        QTest::newRow("chinese text") << QVariant(QStringLiteral("新建图层 测试"));
        // These characters have a meaning of their own in INI files, so they must be escaped on
        // writing.
        QTest::newRow("text with separators") << QVariant(QStringLiteral("a=b; c,d [e] \"f\" \\g"));
        QTest::newRow("empty text") << QVariant(QString(""));
        QTest::newRow("int") << QVariant(3);
        QTest::newRow("negative int") << QVariant(-42);
        QTest::newRow("double") << QVariant(0.1234567891);
        QTest::newRow("bool") << QVariant(true);
        // The length is given because the first byte is zero and would otherwise end the text:
        // three raw bytes and the seven characters of " binary" make 10.
        QTest::newRow("bytes") << QVariant(QByteArray("\x00\x01\xff binary", 10));
        QTest::newRow("string list") << QVariant(QStringList{"one", "двa", "三"});
        QTest::newRow("rect") << QVariant(QRect(1, 2, 300, 400));
        QTest::newRow("size") << QVariant(QSize(640, 480));
        QTest::newRow("point") << QVariant(QPoint(-5, 7));
        QTest::newRow("colour") << QVariant(QColor(10, 20, 30, 40));
        QTest::newRow("date time") << QVariant(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58)));
        QTest::newRow("map") << QVariant(QVariantMap{{"k", 1}, {"text", "v"}});
    }

    void valuesRoundTrip()
    {
        QFETCH(QVariant, value);
        KaConfigIni::setConfig(QStringLiteral("RoundTrip"), QStringLiteral("Value"), value);
        // The default is an invalid value, so a lost setting cannot pass for the stored one.
        const QVariant read = KaConfigIni::config(QStringLiteral("RoundTrip"), QStringLiteral("Value"), QVariant());
        if (value.userType() == QMetaType::Int || value.userType() == QMetaType::Double
            || value.userType() == QMetaType::Bool) {
            // Numbers and booleans come back as text, as with any INI file.
            QCOMPARE(read.toString(), value.toString());
        } else {
            QCOMPARE(read, value);
        }
    }

    void missingKeyGivesDefault()
    {
        const QVariant fallback(QStringList{"a", "b"});
        QCOMPARE(KaConfigIni::config(QStringLiteral("Search"), QStringLiteral("History"), fallback), fallback);
        // A missing file must behave like a missing key. The 7 is the default handed back, so it
        // is still an int and not text.
        QFile::remove(KaConfigIni::configPath());
        QCOMPARE(KaConfigIni::config(QStringLiteral("Search"), QStringLiteral("History"), 7), QVariant(7));
    }

    void changeIsOnDiskAtOnce()
    {
        KaConfigIni::setConfig(QStringLiteral("TempLayer"), QStringLiteral("OpenNumber"), 3);
        // The file is read directly, with no sync call in between, so a change that was only held
        // in memory would be missed.
        QFile file(KaConfigIni::configPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // The key must follow its group line directly, so no other key may be stored before it in
        // this group.
        QVERIFY2(text.contains(QStringLiteral("[TempLayer]\nOpenNumber=3\n")), qPrintable(text));
        QCOMPARE(KaConfigIni::config(QStringLiteral("TempLayer"), QStringLiteral("OpenNumber"), 0).toInt(), 3);
        // Another settings object on the same file sees it too.
        QSettings other(KaConfigIni::configPath(), QSettings::IniFormat);
        QCOMPARE(other.value(QStringLiteral("TempLayer/OpenNumber")).toInt(), 3);
    }

    void removeKeyAndGroup()
    {
        // Two keys in one group and one in another show that each removal takes no more than it
        // was asked to.
        KaConfigIni::setConfig(QStringLiteral("Style"), QStringLiteral("point_symbol"), QStringLiteral("{}"));
        KaConfigIni::setConfig(QStringLiteral("Style"), QStringLiteral("line_symbol"), QStringLiteral("{}"));
        KaConfigIni::setConfig(QStringLiteral("Other"), QStringLiteral("keep"), 1);

        KaConfigIni::removeKey(QStringLiteral("Style"), QStringLiteral("point_symbol"));
        // The default "d" differs from the stored "{}", so getting it back means that the key is
        // gone.
        QCOMPARE(KaConfigIni::config(QStringLiteral("Style"), QStringLiteral("point_symbol"), QStringLiteral("d")),
                 QVariant(QStringLiteral("d")));
        QCOMPARE(KaConfigIni::config(QStringLiteral("Style"), QStringLiteral("line_symbol"), QStringLiteral("d")),
                 QVariant(QStringLiteral("{}")));

        KaConfigIni::removeGrorup(QStringLiteral("Style"));
        QCOMPARE(KaConfigIni::config(QStringLiteral("Style"), QStringLiteral("line_symbol"), QStringLiteral("d")),
                 QVariant(QStringLiteral("d")));
        QCOMPARE(KaConfigIni::config(QStringLiteral("Other"), QStringLiteral("keep"), 0).toInt(), 1);
    }

    void slashInGroupNestsIt()
    {
        KaConfigIni::setConfig(QStringLiteral("Outer/Inner"), QStringLiteral("Key"), QStringLiteral("v"));
        // Group and key are joined with a slash, so "Outer/Inner" with "Key" and "Outer" with
        // "Inner/Key" both name Outer/Inner/Key.
        QCOMPARE(KaConfigIni::config(QStringLiteral("Outer"), QStringLiteral("Inner/Key"), QVariant()),
                 QVariant(QStringLiteral("v")));
        QSettings other(KaConfigIni::configPath(), QSettings::IniFormat);
        other.beginGroup(QStringLiteral("Outer"));
        // QSettings sees a real subgroup here, not a group with a slash in its name.
        QCOMPARE(other.childGroups(), QStringList{QStringLiteral("Inner")});
    }

    void unwritableFileLosesChangeAndLogs()
    {
        // A folder where the file should be: nothing can be written there.
        const QString blocked = m_dir + QStringLiteral("/blocked.ini");
        // A folder in the way stops the writing even for root, whom file permissions would not
        // hold back.
        QVERIFY(QDir().mkpath(blocked));
        KaConfigIni::setConfigPath(blocked);
        KaConfigIni::setConfig(QStringLiteral("Group"), QStringLiteral("Key"), 5);
        KaConfigIni::removeKey(QStringLiteral("Group"), QStringLiteral("Key"));
        // The answer is the default 9 and not 5, so a change that could not be written is not kept
        // in memory either.
        QCOMPARE(KaConfigIni::config(QStringLiteral("Group"), QStringLiteral("Key"), 9).toInt(), 9);
        // The failed write must not have replaced the folder with a file.
        QVERIFY(QFileInfo(blocked).isDir());
        QVERIFY(logText().contains(QStringLiteral("[WARN]  [KaConfigIni::setConfig]:cannot write the settings file: ")
                                   + blocked));
    }

    // What a failed call reported, in our words: SQLite's message (also as
    // GDAL passes it on), the system's error number or its text, or the
    // file's state where the call named no sure cause; in Chinese under the
    // shipped Chinese translation.
    void refusalsNameTheReportedCause_data()
    {
        // The inputs are a file name, the reported message and a system error number, where 0
        // means none. The last two columns are the expected texts without and with the Chinese
        // translation.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("systemError");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        // The test makes sure that the first of these files exists and the second does not, as the
        // reason can depend on it.
        const QString here = QStringLiteral("config.ini");
        const QString never = QStringLiteral("never-made.ini");
        const QString locked = QStringLiteral("another program holds the file locked");
        const QString full = QStringLiteral("the disk is full");
        QTest::newRow("locked") << here << "database is locked" << 0 << locked << "另一程序锁定了该文件";
        QTest::newRow("locked, through GDAL")
            << here << "sqlite3_exec(BEGIN) failed: database is locked" << 0 << locked << "另一程序锁定了该文件";
        QTest::newRow("table locked") << here << "database table is locked" << 0 << locked << "另一程序锁定了该文件";
        QTest::newRow("full") << here << "database or disk is full" << 0 << full << "磁盘已满";
        QTest::newRow("full, a file never made") << never << "database or disk is full" << 0 << full << "磁盘已满";
        // The message says nothing about space, so the error number has to decide.
        QTest::newRow("ENOSPC, a file never made")
            << never << "the file cannot be written" << ENOSPC << full << "磁盘已满";
        // The text is taken from strerror at run time, since its wording depends on the system and
        // its locale.
        QTest::newRow("ENOSPC as text") << here << QString::fromLocal8Bit(std::strerror(ENOSPC)) << 0 << full
                                        << "磁盘已满";
        QTest::newRow("read-only database")
            << here << "attempt to write a readonly database" << 0 << "the file is read-only"
            << "文件为只读";
        QTest::newRow("read-only system") << here << QString() << EROFS << "the file is read-only"
                                          << "文件为只读";
        QTest::newRow("I/O error") << here << "disk I/O error" << 0 << "the disk failed to read or write the file"
                                   << "磁盘读写该文件时出错";
        QTest::newRow("damaged") << here << "database disk image is malformed" << 0 << "the file is damaged"
                                 << "文件已损坏";
        // This row and the next have the same message; only the presence of the file changes the
        // reason.
        QTest::newRow("cannot open, file gone")
            << never << "unable to open database file" << 0 << "the file is no longer on disk"
            << "文件已不在磁盘上";
        QTest::newRow("cannot open, file there")
            << here << "unable to open database file" << 0 << "the file cannot be opened"
            << "无法打开该文件";
        // A message in SQLite's wording with no cause of its own gives the general refusal, and
        // its technical text is not shown.
        QTest::newRow("SQLite's own words")
            << here << "UNIQUE constraint failed: feature.fid" << 0 << "the file refused the change"
            << "文件拒绝了此更改";
        // The table name is taken out of the message and put into the sentence, in both languages.
        QTest::newRow("a table gone") << here << "no such table: attribute" << 0
                                      << "the file has no table \"attribute\""
                                      << "文件缺少表“attribute”";
        // Text that a trigger supplies is passed on unchanged, so it is the same in both
        // languages.
        QTest::newRow("another program's trigger") << here << "refused by the owner" << 0 << "refused by the owner"
                                                   << "refused by the owner";
        QTest::newRow("nothing reported, file there") << here << QString() << 0 << "the file refused the change"
                                                      << "文件拒绝了此更改";
    }

    void refusalsNameTheReportedCause()
    {
        QFETCH(QString, file);
        QFETCH(QString, message);
        QFETCH(int, systemError);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        const QString path = m_dir + QLatin1Char('/') + file;
        // Opening for append creates a missing file and leaves the content of an existing one
        // alone. It also creates never-made.ini when that is the path, which is why the next line
        // removes it.
        QFile(path).open(QIODevice::Append);
        QFile::remove(m_dir + QStringLiteral("/never-made.ini"));
        // Checked before the translator is installed, so the source texts come back.
        QCOMPARE(KaFailureNotice::fileReason(path, message, systemError), english);

        QTemporaryDir compiled;
        const QString qm = compiled.filePath(QStringLiteral("core_zh_CN.qm"));
        // KA_TEST_SOURCE_DIR must name this test's source folder, as the .ts file is found three
        // levels above it. If the tool fails there is no .qm file, and the load below fails the
        // test.
        KaTest::runTool(QStringLiteral("lrelease"), {QString::fromLocal8Bit(qgetenv("KA_TEST_SOURCE_DIR"))
                                                         + QStringLiteral("/../../../translations/core_zh_CN.ts"),
                                                     QStringLiteral("-qm"), qm});
        QTranslator translator;
        QVERIFY(translator.load(qm));
        QCoreApplication::installTranslator(&translator);
        const QString translated = KaFailureNotice::fileReason(path, message, systemError);
        // Removed right after the call, so only this one lookup runs under the translation.
        QCoreApplication::removeTranslator(&translator);
        QCOMPARE(translated, chinese);
    }

    // A raw message no cause of ours names reaches the user as a refusal in
    // our words, and the log keeps it.
    void unknownMessageIsARefusalInOurWords()
    {
        // The time in milliseconds makes the message unique, so the search in the log cannot match
        // an older entry.
        const QString raw = QStringLiteral("unrecognized token: \"x%1\"").arg(QDateTime::currentMSecsSinceEpoch());
        QCOMPARE(KaFailureNotice::reportedReason(raw), QStringLiteral("the file refused the change"));
        QCOMPARE(KaFailureNotice::reportedReason(QStringLiteral("database is locked")),
                 QStringLiteral("another program holds the file locked"));
        QVERIFY(logText().contains(raw));
    }

    void noPathSetKeepsDefaults()
    {
        // An empty path means that there is no settings file: the write is dropped with a log
        // entry, and the read gives the default.
        KaConfigIni::setConfigPath(QString());
        KaConfigIni::setConfig(QStringLiteral("Group"), QStringLiteral("Key"), 5);
        QCOMPARE(KaConfigIni::config(QStringLiteral("Group"), QStringLiteral("Key"), 9).toInt(), 9);
        QVERIFY(logText().contains(QStringLiteral("[KaConfigIni::setConfig]:no settings file set")));
    }

private:
    // Returns the log as it is on disk at this moment. Callers search it right after the call
    // under test, so messages must reach the file without delay.
    QString logText() const
    {
        const QStringList files = QDir(m_dir + QStringLiteral("/log")).entryList({"*.log"}, QDir::Files);
        // The name of the log file is not known here, so exactly one is expected. With none or
        // several the text is empty, and the searches in it fail.
        if (files.size() != 1)
            return QString();
        QFile file(m_dir + QStringLiteral("/log/") + files.first());
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    }

    // The program folder, set in initTestCase. Paths are built by adding "/name" to it.
    QString m_dir;
};

QTEST_GUILESS_MAIN(TestFrameConfig)
#include "tst_frame_config.moc"
