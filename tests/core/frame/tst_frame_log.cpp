/*
 * Tests the shared KaLogSystem instance by loading it into folders under a common root, logging
 * through the KaLog macros or writeLogThreadSafe, and reading back the file that results. The
 * private helpers carry that path: newFolder makes the place, onlyLogFile finds the single log in
 * it, and readLines turns it into lines to compare. The instance outlives a single test function,
 * so cleanup releases it after each one and the next starts unloaded. LogWriter threads add the
 * concurrent case.
 */
#include "KaLogSystem.h"
#include "KaTestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QRegularExpressionMatch>
#include <QSet>
#include <QThread>
#include <QTest>

#include <memory>
#include <vector>

namespace
{
// Group 1 is the 19-character time, group 2 the tag with its spaces, group 3 the bare level and
// group 4 the text. One or two spaces are allowed after the bracket because four-letter levels get
// a second one.
const QRegularExpression kLinePattern(
    QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2})( \\[(INFO|DEBUG|WARN|ERROR|FATAL)\\] {1,2})(.*)$"));

// The cast lets a test pass sums of level bits, such as 4 | 8 or 31, where load() and KaLogObject
// take the enum type.
KaMapCore::E_KALOG_LEVEL_TYPE mask(int bits)
{
    return KaMapCore::E_KALOG_LEVEL_TYPE(bits);
}

// Leaves an empty file with a chosen modification time, so a test can decide which logs count as
// oldest. A failed QVERIFY in here returns from this helper, not from the test that called it.
void touchLog(const QString& path, const QDateTime& modified)
{
    // setFileTime() works on an open file, so the time is set before the destructor closes it.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

// Writes a numbered run of warnings from its own thread; the thread and line numbers in the text
// let the reader detect a lost, repeated or reordered line.
class LogWriter : public QThread
{
public:
    LogWriter(int thread, int lines)
        : m_thread(thread)
        , m_lines(lines)
    {
    }

protected:
    void run() override
    {
        // The line is built from five pieces, so two threads could mix inside a line if pieces
        // were written one by one. The non-ASCII ending also puts multi-byte characters through
        // the concurrent path.
        for (int i = 0; i < m_lines; ++i)
            KaLogWarn() << QStringLiteral("thread ") << QString::number(m_thread) << QStringLiteral(" line ")
                        << QString::number(i) << QStringLiteral(" 线程");
    }

private:
    int m_thread;
    int m_lines;
};
}

class TestFrameLog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_root = KaTest::resetProgramDir();
        QVERIFY(!m_root.isEmpty());
    }

    // Qt Test runs this after each test function and each data row, also when a check failed
    // halfway, so a loaded log does not leak into the next case.
    void cleanup() { KaLogSystem::release(); }

    // An unloaded system already reports level 1, so KaLogInfo passes the level mask here and must
    // still be harmless without a file.
    void linesBeforeLoadAreDropped()
    {
        QVERIFY(!KaLogSystem::instance()->isLoad());
        QCOMPARE(KaLogSystem::instance()->logLevel(), 1);
        QVERIFY(!KaLogSystem::instance()->writeLogThreadSafe(QStringLiteral("nowhere")));
        KaLogInfo() << QStringLiteral("dropped");
    }

    // Level 1 lets INFO through and holds DEBUG back, so three calls leave two lines.
    void fileNameAndLineFormat()
    {
        const QString folder = newFolder(QStringLiteral("format"));
        // One second of slack below the time in the file name, which is compared with this value.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        // The last argument is the character count that triggers a flush; with 0 the lines can be
        // read back while the log is still loaded.
        QVERIFY(KaLogSystem::instance()->load(folder, mask(1), 20, 0));
        QVERIFY(KaLogSystem::instance()->isLoad());
        KaLogInfo() << QStringLiteral("x");
        KaLogInfo() << QStringLiteral("a") << QStringLiteral("b") << QStringLiteral(" c");
        KaLogDebug() << QStringLiteral("not written");

        const QStringList files = QDir(folder).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        // The 17 digits are yyyyMMddhhmmsszzz: 8 for the date, 6 for the time and 3 for
        // milliseconds.
        const QRegularExpressionMatch name =
            QRegularExpression(QStringLiteral("^Kalmora-(\\d{17})\\.log$")).match(files.first());
        QVERIFY2(name.hasMatch(), qPrintable(files.first()));
        const QDateTime stamp = QDateTime::fromString(name.captured(1), QStringLiteral("yyyyMMddhhmmsszzz"));
        QVERIFY(stamp.isValid());
        QVERIFY(stamp >= before && stamp <= QDateTime::currentDateTime());

        const QStringList lines = readLines(folder + files.first());
        QCOMPARE(lines.size(), 2);
        const QRegularExpressionMatch line = kLinePattern.match(lines.at(0));
        QVERIFY2(line.hasMatch(), qPrintable(lines.at(0)));
        QVERIFY(QDateTime::fromString(line.captured(1), Qt::ISODate).isValid());
        QCOMPARE(line.captured(2), QStringLiteral(" [INFO]  "));
        QCOMPARE(line.captured(4), QStringLiteral("x"));
        // Streamed pieces are joined without a separator: "a", "b" and " c" give "ab c".
        QVERIFY(lines.at(1).endsWith(QStringLiteral(" [INFO]  ab c")));
    }

    void levelMask_data()
    {
        QTest::addColumn<int>("levelMask");
        QTest::addColumn<QStringList>("tags");
        // Each tag is padded to 9 characters, so the text starts at column 28 whatever the level.
        // The order matches the order in which levelMask() logs.
        const QStringList all = {" [INFO]  ", " [DEBUG] ", " [WARN]  ", " [ERROR] ", " [FATAL] "};
        QTest::newRow("information only") << 1 << QStringList{all.at(0)};
        QTest::newRow("all") << 31 << all;
        QTest::newRow("warnings and errors") << (4 | 8) << QStringList{all.at(2), all.at(3)};
        QTest::newRow("none") << 0 << QStringList();
    }

    // Logs one line at each of the five levels and expects just those whose bit is in the mask, in
    // the order of the calls.
    void levelMask()
    {
        QFETCH(int, levelMask);
        QFETCH(QStringList, tags);
        // The mask is part of the folder name, so the rows do not find each other's log files.
        const QString folder = newFolder(QStringLiteral("mask%1").arg(levelMask));
        QVERIFY(KaLogSystem::instance()->load(folder, mask(levelMask), 20, 0));
        QCOMPARE(KaLogSystem::instance()->logLevel(), levelMask);
        KaLogInfo() << QStringLiteral("text");
        KaLogDebug() << QStringLiteral("text");
        KaLogWarn() << QStringLiteral("text");
        KaLogCritical() << QStringLiteral("text");
        KaLogFatal() << QStringLiteral("text");

        // For mask 0 the file must exist and be empty: a missing file would come back as the one
        // line "<no file>" and fail the size check.
        const QStringList lines = readLines(onlyLogFile(folder));
        QCOMPARE(lines.size(), tags.size());
        // mid(19) cuts the time, 10 characters of date, the T and 8 of clock, leaving tag and
        // text.
        for (int i = 0; i < lines.size(); ++i)
            QCOMPARE(lines.at(i).mid(19), tags.at(i) + QStringLiteral("text"));
    }

    // Mask 3 combines two level bits. The line passes the filter of 31, but as no single level
    // matches, the text follows the time directly.
    void lineOfNoSingleLevelHasNoTag()
    {
        const QString folder = newFolder(QStringLiteral("notag"));
        QVERIFY(KaLogSystem::instance()->load(folder, mask(31), 20, 0));
        KaLogObject(mask(3)) << QStringLiteral("untagged");
        const QStringList lines = readLines(onlyLogFile(folder));
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first().mid(19), QStringLiteral("untagged"));
    }

    // Compares raw bytes, since readLines() decodes the text and would hide a byte order mark or a
    // change of encoding.
    void textIsUtf8WithLineFeeds()
    {
        const QString folder = newFolder(QStringLiteral("utf8"));
        QVERIFY(KaLogSystem::instance()->load(folder, mask(1), 20, 0));
        KaLogInfo() << QStringLiteral("图层 ünïcødé 🌍");
        // Released before reading, so that the bytes are those of a finished file.
        KaLogSystem::release();
        QFile file(onlyLogFile(folder));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
        QVERIFY(bytes.endsWith(QStringLiteral(" [INFO]  图层 ünïcødé 🌍\n").toUtf8()));
        // A carriage return would show that line ends were translated, as a file opened in text
        // mode does on Windows.
        QVERIFY(!bytes.contains('\r'));
    }

    // The limit of 10 counts the new log too: 12 old files and 1 new make 13, so the three oldest,
    // old00 to old02, must go and nine old ones stay.
    void oldFilesAreCleanedUp()
    {
        const QString folder = newFolder(QStringLiteral("cleanup"));
        const QDateTime base = QDateTime::currentDateTime().addDays(-30);
        // The files are one minute apart, so their order by age is certain; two-digit numbers keep
        // the names in the same order.
        for (int i = 0; i < 12; ++i)
            touchLog(folder + QStringLiteral("Kalmora-old%1.log").arg(i, 2, 10, QLatin1Char('0')),
                     base.addSecs(i * 60));
        // These two are older than the logs and would go first if clean-up looked at age alone.
        // Each misses one half of the name pattern, the prefix or the suffix.
        touchLog(folder + QStringLiteral("Other-1.log"), base.addDays(-10));
        touchLog(folder + QStringLiteral("Kalmora-notes.txt"), base.addDays(-10));
        // A folder whose name fits the pattern must neither be removed nor counted.
        QVERIFY(QDir().mkpath(folder + QStringLiteral("Kalmora-folder.log")));

        QVERIFY(KaLogSystem::instance()->load(folder, mask(1), 10, 0));
        const QStringList logs = QDir(folder).entryList({"Kalmora*.log"}, QDir::Files, QDir::Name);
        QCOMPARE(logs.size(), 10);
        for (int i = 0; i < 3; ++i)
            QVERIFY(!logs.contains(QStringLiteral("Kalmora-old%1.log").arg(i, 2, 10, QLatin1Char('0'))));
        for (int i = 3; i < 12; ++i)
            QVERIFY(logs.contains(QStringLiteral("Kalmora-old%1.log").arg(i, 2, 10, QLatin1Char('0'))));
        QVERIFY(QFile::exists(folder + QStringLiteral("Other-1.log")));
        QVERIFY(QFile::exists(folder + QStringLiteral("Kalmora-notes.txt")));
        QVERIFY(QFileInfo(folder + QStringLiteral("Kalmora-folder.log")).isDir());
    }

    // A limit of 0 switches clean-up off: 3 old files and the new one make 4.
    void noCleanUpWithoutLimit()
    {
        const QString folder = newFolder(QStringLiteral("nolimit"));
        for (int i = 0; i < 3; ++i)
            touchLog(folder + QStringLiteral("Kalmora-old%1.log").arg(i), QDateTime::currentDateTime().addDays(-1));
        QVERIFY(KaLogSystem::instance()->load(folder, mask(1), 0, 0));
        QCOMPARE(QDir(folder).entryList({"Kalmora*.log"}, QDir::Files).size(), 4);
    }

    void missingFolderIsCreated()
    {
        // Neither "created" nor "log" exists yet, so load() has to make both levels.
        const QString folder = m_root + QStringLiteral("/created/log/");
        QVERIFY(KaLogSystem::instance()->load(folder, mask(1), 20, 0));
        QVERIFY(QFileInfo(folder).isDir());
    }

    // A plain file stands where a parent folder is needed, which makes creation fail without
    // relying on permissions.
    void folderThatCannotBeCreatedFailsLoad()
    {
        QFile blocker(m_root + QStringLiteral("/blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        KaLogSystem* log = KaLogSystem::instance();
        QVERIFY(!log->load(blocker.fileName() + QStringLiteral("/log/"), mask(31), 20, 0));
        QVERIFY(!log->isLoad());
        // The requested level is kept although the load failed, so KaLogFatal below passes the
        // mask and meets the missing file.
        QCOMPARE(log->logLevel(), 31);
        QVERIFY(!log->writeLogThreadSafe(QStringLiteral("lost")));
        KaLogFatal() << QStringLiteral("lost");
        // A later load tries again.
        const QString folder = newFolder(QStringLiteral("retry"));
        QVERIFY(log->load(folder, mask(1), 20, 0));
        QVERIFY(log->isLoad());
    }

    // Text handed straight to writeLogThreadSafe() gets no time or tag, so 40 characters take 41
    // bytes with the line feed. Two lines stay buffered at 80 characters, the third makes 120 and
    // all 123 bytes reach the file.
    void flushFollowsCharacterCount()
    {
        const QString folder = newFolder(QStringLiteral("flush"));
        QVERIFY(KaLogSystem::instance()->load(folder, mask(1), 20, 100));
        const QString file = onlyLogFile(folder);
        const QString forty(40, QLatin1Char('x'));
        KaLogSystem::instance()->writeLogThreadSafe(forty);
        KaLogSystem::instance()->writeLogThreadSafe(forty);
        // A new QFileInfo is made for each look because one object may go on reporting a cached
        // size.
        QCOMPARE(QFileInfo(file).size(), 0);
        KaLogSystem::instance()->writeLogThreadSafe(forty); // 120 > 100
        QCOMPARE(QFileInfo(file).size(), 3 * 41);
        // The count started again at 0.
        KaLogSystem::instance()->writeLogThreadSafe(forty);
        KaLogSystem::instance()->writeLogThreadSafe(forty);
        QCOMPARE(QFileInfo(file).size(), 3 * 41);
        KaLogSystem::instance()->writeLogThreadSafe(forty);
        QCOMPARE(QFileInfo(file).size(), 6 * 41);
    }

    // A load on a loaded system reports success but changes nothing: the level stays 1 and the
    // second folder gets no file.
    void secondLoadKeepsFirst()
    {
        const QString folder = newFolder(QStringLiteral("second"));
        QVERIFY(KaLogSystem::instance()->load(folder, mask(1), 20, 0));
        const QString other = newFolder(QStringLiteral("second-other"));
        QVERIFY(KaLogSystem::instance()->load(other, mask(31), 20, 0));
        QCOMPARE(KaLogSystem::instance()->logLevel(), 1);
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);
        QVERIFY(QDir(other).entryList(QDir::Files).isEmpty());
    }

    // Unlike release(), unLoad() is called on the instance itself, and later lines are dropped
    // without an error.
    void unLoadStopsWriting()
    {
        const QString folder = newFolder(QStringLiteral("unload"));
        QVERIFY(KaLogSystem::instance()->load(folder, mask(1), 20, 0));
        KaLogInfo() << QStringLiteral("kept");
        KaLogSystem::instance()->unLoad();
        QVERIFY(!KaLogSystem::instance()->isLoad());
        KaLogInfo() << QStringLiteral("dropped");
        QCOMPARE(readLines(onlyLogFile(folder)).size(), 1);
    }

    // Eight threads write 2000 lines each, so 16000 whole lines must come back. The flush limit of
    // 4096 keeps text buffered while the threads compete.
    void manyThreadsLoseAndMixNothing()
    {
        const QString folder = newFolder(QStringLiteral("threads"));
        QVERIFY(KaLogSystem::instance()->load(folder, mask(31), 20, 4096));
        const int threads = 8;
        const int lines = 2000;
        std::vector<std::unique_ptr<LogWriter>> writers;
        for (int t = 0; t < threads; ++t)
            writers.push_back(std::make_unique<LogWriter>(t, lines));
        for (auto& writer : writers)
            writer->start();
        for (auto& writer : writers)
            QVERIFY(writer->wait(KaTest::patienceMs()));
        // The last characters may not have reached the flush limit, so the log is released before
        // the file is read.
        KaLogSystem::release();

        const QStringList written = readLines(onlyLogFile(folder));
        QCOMPARE(written.size(), threads * lines);
        QSet<QString> seen;
        // Holds the line number expected next from each thread. If thread 3 wrote 0 and then 2,
        // the entry would be 1 and the comparison would fail.
        QVector<int> nextOfThread(threads, 0);
        const QRegularExpression text(QStringLiteral("^thread (\\d+) line (\\d+) 线程$"));
        for (const QString& line : written) {
            const QRegularExpressionMatch whole = kLinePattern.match(line);
            QVERIFY2(whole.hasMatch(), qPrintable(line));
            QCOMPARE(whole.captured(2), QStringLiteral(" [WARN]  "));
            const QRegularExpressionMatch parts = text.match(whole.captured(4));
            QVERIFY2(parts.hasMatch(), qPrintable(line));
            const int thread = parts.captured(1).toInt();
            // Each thread's lines arrive whole and in its own order.
            QCOMPARE(parts.captured(2).toInt(), nextOfThread[thread]);
            ++nextOfThread[thread];
        }
        for (int t = 0; t < threads; ++t)
            QCOMPARE(nextOfThread.at(t), lines);
    }

private:
    // The returned path ends in a slash, which callers rely on when they append a file name
    // directly.
    QString newFolder(const QString& name)
    {
        const QString folder = m_root + QLatin1Char('/') + name + QLatin1Char('/');
        QDir().mkpath(folder);
        return folder;
    }

    // Gives an empty path when there is no log or more than one; readLines() then fails to open it
    // and returns its marker line.
    static QString onlyLogFile(const QString& folder)
    {
        const QStringList files = QDir(folder).entryList({"Kalmora*.log"}, QDir::Files);
        return files.size() == 1 ? folder + files.first() : QString();
    }

    // Removes just the final line feed, as "a\nb\n" would otherwise split into three entries.
    // Empty text returns an empty list because split() would give one empty string.
    static QStringList readLines(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {QStringLiteral("<no file>")};
        QString text = QString::fromUtf8(file.readAll());
        if (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }

    // Set once in initTestCase() and kept without a closing slash; users of it add their own.
    QString m_root;
};

// Nothing here needs a window, so the test runs on a QCoreApplication.
QTEST_GUILESS_MAIN(TestFrameLog)
#include "tst_frame_log.moc"
