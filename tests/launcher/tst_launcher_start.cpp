/*
 * Starts the launcher in a temporary program folder and checks what reaches the loaded library,
 * which status comes back and how a start ends when a library or its entry is absent. The intact
 * folder is built once in initTestCase and shared; the test that needs damaged folders builds them
 * beside it. One test launches nothing and reads the dynamic sections of the built binaries with
 * readelf instead.
 */
#include "KaLauncherTestSupport.h"

#include <QRegularExpression>
#include <QTemporaryDir>

using namespace LauncherTest;

class TestLauncherStart : public QObject
{
    Q_OBJECT
    QTemporaryDir m_root;
    // The shared, intact folder. Tests must not remove or replace its files, since it is not
    // rebuilt between them.
    QString m_program;

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // The blank in the name makes launches from this folder cover a path with a space.
        m_program = makeProgramFolder(m_root.filePath(QStringLiteral("Kalmora 5")));
    }

    void handsOverArgumentsAndReturnsTheResult_data()
    {
        QTest::addColumn<QList<QByteArray>>("args");
        // Kept apart from exitCode because the two can differ: for "-1" the launcher prints -1 as
        // the function's result, while the parent process sees 255.
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("no arguments, 0") << QList<QByteArray>{} << QByteArray("0") << 0;
        QTest::newRow("7") << QList<QByteArray>{"--open", "map one.kml"} << QByteArray("7") << 7;
        // Linux keeps the low 8 bits of the status.
        QTest::newRow("-1") << QList<QByteArray>{"a"} << QByteArray("-1") << 255;
        // Outer and double blanks and a trailing empty argument would be lost if the arguments
        // were joined and split again on the way.
        QTest::newRow("blanks, Chinese, empty")
            << QList<QByteArray>{"  two  blanks ", "地图 图层.shp", ""} << QByteArray("0") << 0;
    }
    void handsOverArgumentsAndReturnsTheResult()
    {
        QFETCH(QList<QByteArray>, args);
        QFETCH(QByteArray, code);
        QFETCH(int, exitCode);
        const Run run = runLauncher(m_program, args, {"KA_FAKE_EXIT=" + code});
        QVERIFY2(run.exited, qPrintable(run.describe()));
        QCOMPARE(run.exitCode, exitCode);
        // argc counts the program name too, so two arguments give 3.
        QCOMPARE(run.line("argc: "), QByteArray::number(args.size() + 1));
        // The brackets tell an empty argument, printed as "[]", from a line that is missing.
        for (int i = 0; i < args.size(); ++i)
            QCOMPARE(run.line("arg " + QByteArray::number(i + 1) + ": "), "[" + args.at(i) + "]");
        const QByteArray bin = QFile::encodeName(m_program) + "/bin";
        QCOMPARE(run.line("QT_PLUGIN_PATH: "), bin);
        // The colon proves that bin is a complete first entry with the inherited PATH behind it.
        QVERIFY(run.line("PATH: ").startsWith(bin + ':'));
        QCOMPARE(run.line("version: "), QByteArray("v1"));
        // The launcher's own line must come last and show the full value of code, not the
        // shortened status.
        QVERIFY2(run.out.endsWith("Function returned: " + QByteArray::number(code.toInt()) + "\n"),
                 qPrintable(run.describe()));
    }

    // The run paths are DT_RPATH, searched before LD_LIBRARY_PATH: a decoy of
    // a program library there is never loaded.
    void inheritedLibraryPathDoesNotGoFirst()
    {
        // runLauncher drops an inherited LD_LIBRARY_PATH, so this entry is the one the loader
        // gets.
        const Run run = runLauncher(m_program, {}, {"LD_LIBRARY_PATH=" + QFile::encodeName(fakeDir("decoy"))});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.line("version: "), QByteArray("v1"));
    }

    void missingLibraryOrEntryEndsWithOne_data()
    {
        QTest::addColumn<QString>("application");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("no library") << QString()
                                    << QByteArray("libKalmoraApplication.so: cannot open shared object file");
        QTest::newRow("no main") << QStringLiteral("noentry") << QByteArray("Failed to get function address.");
        // Here the application library is present but cannot be loaded, and the message names the
        // library it needs.
        QTest::newRow("missing dependency") << QStringLiteral("app") << QByteArray("libKaFakeVersion.so");
    }
    void missingLibraryOrEntryEndsWithOne()
    {
        QFETCH(QString, application);
        QFETCH(QByteArray, message);
        // The rows share one folder. makeProgramFolder empties and refills it, so a library
        // removed for one row is back for the next.
        const QString program = makeProgramFolder(m_root.filePath(QStringLiteral("broken")),
                                                  application.isEmpty() ? "app" : qPrintable(application));
        if (application.isEmpty())
            QFile::remove(program + QStringLiteral("/bin/libKalmoraApplication.so"));
        // The tag selects this case because its application column, "app", describes an otherwise
        // intact folder.
        if (QTest::currentDataTag() == QByteArray("missing dependency"))
            QFile::remove(program + QStringLiteral("/bin/libKaFakeVersion.so"));
        const Run run = runLauncher(program);
        QVERIFY2(run.exited, qPrintable(run.describe()));
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(message), qPrintable(run.describe()));
        // This line would mean that an entry function had been called and had returned.
        QVERIFY(!run.out.contains("Function returned"));
    }

    // Only run paths relative to the binary itself, as DT_RPATH: no build
    // folder, and nothing an inherited LD_LIBRARY_PATH could precede.
    void programBinariesCarryOnlyOriginRunPaths()
    {
        QStringList binaries{QStringLiteral(KA_LAUNCHER_PATH)};
        const QDir bin(QStringLiteral(KA_PROGRAM_BIN_DIR));
        for (const QString& name : bin.entryList({QStringLiteral("*.so")}, QDir::Files))
            binaries << bin.filePath(name);
        binaries << fakeDir("app") + QStringLiteral("/libKalmoraApplication.so");
        // The launcher and the fake library make two, so this demands at least four libraries from
        // the folder. An empty or wrong folder would otherwise pass the loop unnoticed.
        QVERIFY(binaries.size() > 5);
        for (const QString& binary : binaries) {
            const QString dynamic = KaTest::runTool(QStringLiteral("readelf"), {QStringLiteral("-d"), binary});
            QVERIFY2(!dynamic.isNull(), qPrintable(binary));
            // A RUNPATH is searched after LD_LIBRARY_PATH and makes the loader ignore an RPATH in
            // the same binary.
            QVERIFY2(!dynamic.contains(QStringLiteral("RUNPATH")), qPrintable(binary + dynamic));
            const QRegularExpression rpath(QStringLiteral("\\(RPATH\\)\\s+Library rpath: \\[([^\\]]*)\\]"));
            const QRegularExpressionMatch match = rpath.match(dynamic);
            // A binary without any run path is acceptable here; the launcher, which needs one, is
            // checked after the loop.
            if (!match.hasMatch())
                continue;
            for (const QString& entry : match.captured(1).split(QLatin1Char(':')))
                QVERIFY2(entry == QLatin1String("$ORIGIN") || entry == QLatin1String("$ORIGIN/bin"),
                         qPrintable(binary + QStringLiteral(": ") + match.captured(1)));
        }
        const QString launcher =
            KaTest::runTool(QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral(KA_LAUNCHER_PATH)});
        // Compared as exact text because the order counts: bin is searched before the launcher's
        // own folder.
        QVERIFY(launcher.contains(QStringLiteral("Library rpath: [$ORIGIN/bin:$ORIGIN]")));
    }
};

QTEST_GUILESS_MAIN(TestLauncherStart)
#include "tst_launcher_start.moc"
