/*
 * Places prepared updates in a program folder, starts the launcher and checks that the program
 * ends up either wholly updated or unchanged. init rebuilds the v1 folder before each test,
 * prepareUpdate fills data/update with new copies and a manifest, and expectedAfter works out the
 * resulting folder from a snapshot. expectedAfter has to run after prepareUpdate and before the
 * launch, because it digests the downloaded copies, which a successful installation removes. The
 * version line of the fake application then shows which library that same start loaded.
 */
#include "KaLauncherTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/file.h>

using namespace LauncherTest;

namespace
{
// name and target differ where the manifest uses another spelling: "tools\run.sh" lands in
// tools/run.sh and "./share/new/data.txt" in share/new/data.txt. When source is set, contents is
// not used.
struct NewFile
{
    QString name;   // as the manifest writes it
    QString target; // where it lands, relative to the program folder
    QString source; // file to copy, or empty for contents
    QByteArray contents;
};

// Creates missing folders and replaces earlier contents. The closing chmod gives the file exactly
// this mode, whatever the umask or an existing file's mode was.
void writeFile(const QString& path, const QByteArray& data, int mode = 0644)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(data);
    file.close();
    ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
}

// A negative count means the true number of files. Passing one makes the manifest contradict
// itself: 2 with three entries writes "count": 2 above a list of three.
QByteArray manifestText(const QJsonArray& files, int count = -1)
{
    QJsonObject root;
    root.insert(QStringLiteral("version"), QStringLiteral("5.4.0"));
    root.insert(QStringLiteral("finish"), true);
    root.insert(QStringLiteral("count"), count < 0 ? files.size() : count);
    root.insert(QStringLiteral("files"), files);
    // The default indented format puts one blank after a colon. Tests that damage the manifest by
    // replacing text such as "count": 3 depend on it.
    return QJsonDocument(root).toJson();
}
}

class TestLauncherUpdate : public QObject
{
    Q_OBJECT
    QTemporaryDir m_root;
    QString m_program;
    // A folder beside the program that symbolic links in the tests point to. The launcher must
    // leave it as it was.
    QString m_outside;

    QString updateDir() const { return m_program + QStringLiteral("/data/update"); }
    QString backupDir() const { return m_program + QStringLiteral("/data/backup"); }

    // The installed program (v1): the launcher, its libraries, a script that
    // must stay executable and a text file.
    void makeProgram()
    {
        // The old folder is deleted as a whole, so no pending update, backup or journal survives
        // from an earlier run.
        m_program = makeProgramFolder(m_root.filePath(QStringLiteral("Kalmora 5")));
        writeFile(m_program + QStringLiteral("/tools/run.sh"), "#!/bin/sh\necho v1\n", 0755);
        writeFile(m_program + QStringLiteral("/readme.txt"), "v1 readme\n");
        m_outside = m_root.filePath(QStringLiteral("outside"));
        QDir(m_outside).removeRecursively();
        QDir().mkpath(m_outside);
    }

    // The standard update: the linked library (a replacement), the script
    // (named with a backslash, keeps its mode) and a new file in new folders.
    QList<NewFile> standardFiles() const
    {
        // The order matters. The new file comes last, so an obstacle at its target lets the two
        // replacements go ahead first, and the manifest tests address it as entry 2.
        return {{QStringLiteral("bin/libKaFakeVersion.so"),
                 QStringLiteral("bin/libKaFakeVersion.so"),
                 fakeDir("v2") + QStringLiteral("/libKaFakeVersion.so"),
                 {}},
                {QStringLiteral("tools\\run.sh"), QStringLiteral("tools/run.sh"), {}, "#!/bin/sh\necho v2\n"},
                {QStringLiteral("./share/new/data.txt"), QStringLiteral("share/new/data.txt"), {}, "new data\n"}};
    }

    // Puts the downloaded copies and a finished manifest (digests from
    // md5sum) into the update folder.
    QJsonArray prepareUpdate(const QList<NewFile>& files)
    {
        QJsonArray entries;
        for (const NewFile& file : files) {
            // The copy is stored under its plain target path while the manifest keeps the other
            // spelling, so the launcher has to map one to the other to find it.
            const QString path = updateDir() + QLatin1Char('/') + file.target;
            if (file.source.isEmpty())
                writeFile(path, file.contents);
            else
                copyFile(file.source, path);
            QJsonObject entry;
            entry.insert(QStringLiteral("file"), file.name);
            // The digest is taken from the copy as it now lies in the update folder, whether it
            // was written or copied there.
            entry.insert(QStringLiteral("md5"), md5sum(path));
            entries.append(entry);
        }
        // Tests that need a defective manifest change the returned entries and overwrite this
        // file.
        writeFile(updateDir() + QStringLiteral("/update.bin"), manifestText(entries));
        return entries;
    }

    // What the program folder must look like once files are installed: the
    // new contents, with the permission bits of the files they replace.
    // The update folder's names and contents (a staged copy is a hard link
    // of the downloaded one, so its permission bits may change).
    static QMap<QString, QString> contents(const QString& dir)
    {
        // Cuts the second word out of each value: "file 644" followed by a digest becomes "file"
        // and the digest, and "dir 755" becomes "dir" with a trailing blank. The empty skip list
        // keeps a top-level "data" entry in the result.
        QMap<QString, QString> entries = snapshot(dir, {});
        for (QString& value : entries)
            value = value.section(QLatin1Char(' '), 0, 0) + QLatin1Char(' ') + value.section(QLatin1Char(' '), 2);
        return entries;
    }

    QMap<QString, QString> expectedAfter(const QMap<QString, QString>& before, const QList<NewFile>& files) const
    {
        QMap<QString, QString> after = before;
        for (const NewFile& file : files) {
            const QString md5 = md5sum(updateDir() + QLatin1Char('/') + file.target);
            // A replaced file keeps its old mode: tools/run.sh stays 755 although its downloaded
            // copy is 644. A file that was not there before gets 644.
            const QString mode = before.contains(file.target)
                                     ? before.value(file.target).section(QLatin1Char(' '), 1, 1)
                                     : QStringLiteral("644");
            after.insert(file.target, QStringLiteral("file %1 %2").arg(mode, md5));
            // Walks up through the parent folders: share/new/data.txt gives share/new, then share,
            // and stops when the path becomes ".".
            for (QString folder = QFileInfo(file.target).path(); folder != QLatin1String(".");
                 folder = QFileInfo(folder).path()) {
                // A folder that already exists keeps its recorded mode; the others are expected as
                // new folders.
                if (!after.contains(folder))
                    after.insert(folder, QStringLiteral("dir 755"));
            }
        }
        return after;
    }

private slots:
    // The launcher inherits the umask set here. With 022 a folder created with mode 0777 comes out
    // as 755, which expectedAfter takes for granted whatever the shell had set.
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        ::umask(022);
    }

    // Qt Test calls this before each test function and each data row, so a row never sees what the
    // previous one installed.
    void init() { makeProgram(); }

    void installsAndKeepsBackups()
    {
        // The default skip leaves out data/, so this and the later comparison cover the program
        // without its update and backup folders.
        const QMap<QString, QString> before = snapshot(m_program);
        const QList<NewFile> files = standardFiles();
        prepareUpdate(files);
        const QMap<QString, QString> expected = expectedAfter(before, files);
        const Run run = runLauncher(m_program);
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        // The new library is already in use in the start that installed it, so the installation
        // must come before the application is loaded.
        QCOMPARE(run.line("version: "), QByteArray("v2"));
        QCOMPARE(describe(snapshot(m_program)), describe(expected));
        // A successful installation removes the whole update folder, which is why expected was
        // computed before the launch.
        QVERIFY(!QFileInfo::exists(updateDir()));
        // The replaced copies wait in the backup folder; new files have none.
        const QMap<QString, QString> backups = snapshot(backupDir(), {});
        // Comparing whole entries checks the mode as well as the digest of the backup.
        QCOMPARE(backups.value(QStringLiteral("bin/libKaFakeVersion.so")),
                 before.value(QStringLiteral("bin/libKaFakeVersion.so")));
        QCOMPARE(backups.value(QStringLiteral("tools/run.sh")), before.value(QStringLiteral("tools/run.sh")));
        QVERIFY(!backups.contains(QStringLiteral("share/new/data.txt")));

        // The next installation starts from an empty backup folder.
        writeFile(updateDir() + QStringLiteral("/readme.txt"), "v3 readme\n");
        QJsonArray entries;
        entries.append(QJsonObject{{QStringLiteral("file"), QStringLiteral("readme.txt")},
                                   {QStringLiteral("md5"), md5sum(updateDir() + QStringLiteral("/readme.txt"))}});
        writeFile(updateDir() + QStringLiteral("/update.bin"), manifestText(entries));
        QCOMPARE(runLauncher(m_program).exitCode, 0);
        QCOMPARE(readAll(m_program + QStringLiteral("/readme.txt")), QByteArray("v3 readme\n"));
        // readme.txt must be the sole entry: the library and script saved by the first
        // installation are gone, along with their folders.
        QCOMPARE(snapshot(backupDir(), {}).keys(), QStringList{QStringLiteral("readme.txt")});
    }

    void theLauncherUpdatesItself()
    {
        // Bytes appended behind the executable's image do not affect how it loads, so the result
        // still runs but has a different digest.
        QByteArray launcher = readAll(m_program + QStringLiteral("/kalmora"));
        const QString oldMd5 = md5sum(m_program + QStringLiteral("/kalmora"));
        launcher += "\nnew launcher build\n";
        prepareUpdate({{QStringLiteral("kalmora"), QStringLiteral("kalmora"), {}, launcher}});
        const QString newMd5 = md5sum(updateDir() + QStringLiteral("/kalmora"));
        // KA_FAKE_EXE makes the fake application print the digest of the binary the process is
        // running from.
        const Run first = runLauncher(m_program, {}, {"KA_FAKE_EXE=1"});
        QCOMPARE(first.exitCode, 0);
        // The first start goes on running the old binary although its path holds the new one by
        // then. The second start prints the new digest.
        QCOMPARE(QString::fromLatin1(first.line("exe: ")), oldMd5);
        QCOMPARE(md5sum(m_program + QStringLiteral("/kalmora")), newMd5);
        // The downloaded copy was written with mode 644, so the execute bit must have come from
        // the file it replaced.
        QVERIFY(QFileInfo(m_program + QStringLiteral("/kalmora")).isExecutable());
        const Run second = runLauncher(m_program, {}, {"KA_FAKE_EXE=1"});
        QCOMPARE(second.exitCode, 0);
        QCOMPARE(QString::fromLatin1(second.line("exe: ")), newMd5);
    }

    void defectiveOrTamperedManifestInstallsNothing_data()
    {
        // fault selects the branch that damages the update. message is a fragment expected on
        // stderr, and an empty one means that the launcher must not mention the update.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("count 2 of 3") << "count 2" << QByteArray("\"count\" is 2 but \"files\" holds 3");
        QTest::newRow("count 0, no files") << "count 0" << QByteArray("\"count\" is 0");
        // The value still equals the number of files; the spelling with a fraction is what gets it
        // refused.
        QTest::newRow("count 3.0") << "count 3.0" << QByteArray("\"count\" is missing or not a 32-bit whole number");
        // An update not yet marked as finished is passed over without a message, unlike the
        // defects in the other rows.
        QTest::newRow("finish false") << "finish false" << QByteArray();
        QTest::newRow("empty version") << "empty version" << QByteArray("\"version\" is missing, empty");
        // The digits have the right value, so this row shows that the comparison is
        // case-sensitive.
        QTest::newRow("uppercase digest") << "uppercase" << QByteArray("does not match its MD5 digest");
        QTest::newRow("malformed JSON") << "malformed" << QByteArray("the manifest is not JSON");
        QTest::newRow("file not a string") << "file number" << QByteArray("not a string");
        QTest::newRow("md5 not a string") << "md5 null" << QByteArray("not a string");
        QTest::newRow("copy missing") << "copy missing" << QByteArray("missing or not a regular file");
        QTest::newRow("../x") << "../x" << QByteArray("leaves the program folder");
        QTest::newRow("absolute") << "absolute" << QByteArray("leaves the program folder");
        QTest::newRow("sub/../../x") << "sub/../../x" << QByteArray("leaves the program folder");
        // Backslashes count as separators, and a drive prefix is refused although it would be an
        // ordinary name on Linux.
        QTest::newRow("C:\\x") << "C:\\x" << QByteArray("leaves the program folder");
        QTest::newRow("..\\x") << "..\\x" << QByteArray("leaves the program folder");
        QTest::newRow("symlinked copy") << "symlinked copy" << QByteArray("missing or not a regular file");
        QTest::newRow("symlinked folder in program") << "symlinked folder" << QByteArray("outside the program folder");
        QTest::newRow("symlinked folder in update")
            << "symlinked update folder" << QByteArray("missing or not a regular file");
        QTest::newRow("listed twice") << "twice" << QByteArray("is listed twice");
    }
    void defectiveOrTamperedManifestInstallsNothing()
    {
        QFETCH(QString, fault);
        QFETCH(QByteArray, message);
        const QList<NewFile> files = standardFiles();
        QJsonArray entries = prepareUpdate(files);
        auto setManifest = [this](const QByteArray& text) {
            writeFile(updateDir() + QStringLiteral("/update.bin"), text);
        };
        // Adds a fourth entry with a matching digest and count, so that the name or the place it
        // leads to is what gets the manifest refused.
        auto addEntry = [&](const QString& name, const QString& copyPath) {
            writeFile(copyPath, "intruder\n");
            entries.append(QJsonObject{{QStringLiteral("file"), name}, {QStringLiteral("md5"), md5sum(copyPath)}});
            setManifest(manifestText(entries));
        };
        // Starts from the valid manifest that prepareUpdate wrote, so a branch changes one thing
        // and leaves the rest correct.
        QJsonObject manifest = QJsonDocument::fromJson(readAll(updateDir() + QStringLiteral("/update.bin"))).object();
        if (fault == QLatin1String("count 2")) {
            setManifest(manifestText(entries, 2));
        } else if (fault == QLatin1String("count 0")) {
            setManifest(manifestText(QJsonArray(), 0));
        } else if (fault == QLatin1String("count 3.0")) {
            // Done on the text because the JSON writer prints the number 3.0 as 3.
            setManifest(manifestText(entries).replace("\"count\": 3", "\"count\": 3.0"));
        } else if (fault == QLatin1String("finish false")) {
            manifest.insert(QStringLiteral("finish"), false);
            setManifest(QJsonDocument(manifest).toJson());
        } else if (fault == QLatin1String("empty version")) {
            manifest.insert(QStringLiteral("version"), QString());
            setManifest(QJsonDocument(manifest).toJson());
        } else if (fault == QLatin1String("uppercase")) {
            QJsonObject first = entries.at(0).toObject();
            first.insert(QStringLiteral("md5"), first.value(QStringLiteral("md5")).toString().toUpper());
            entries.replace(0, first);
            setManifest(manifestText(entries));
        } else if (fault == QLatin1String("malformed")) {
            // Forty bytes end inside the document, before its brackets are closed.
            setManifest(manifestText(entries).left(40));
        } else if (fault == QLatin1String("file number")) {
            // Replaces the third file name with a bare number and keeps the document valid JSON.
            setManifest(manifestText(entries).replace("\"./share/new/data.txt\"", "5"));
        } else if (fault == QLatin1String("md5 null")) {
            QJsonObject last = entries.at(2).toObject();
            last.insert(QStringLiteral("md5"), QJsonValue::Null);
            entries.replace(2, last);
            setManifest(manifestText(entries));
        } else if (fault == QLatin1String("copy missing")) {
            // The manifest remains correct, and one listed file is simply not there.
            QFile::remove(updateDir() + QStringLiteral("/share/new/data.txt"));
        } else if (fault == QLatin1String("../x") || fault == QLatin1String("..\\x")) {
            // Seen from the program folder, ../x leads to this file beside it.
            addEntry(fault, m_root.filePath(QStringLiteral("x")));
        } else if (fault == QLatin1String("sub/../../x")) {
            // Seen from the update folder, the name goes into sub, up twice and ends at data/x.
            addEntry(fault, m_program + QStringLiteral("/data/x"));
        } else if (fault == QLatin1String("C:\\x")) {
            // With the backslash read as a separator the copy is found inside the update folder,
            // so a missing file cannot be the reason for the refusal.
            addEntry(fault, updateDir() + QStringLiteral("/C:/x"));
        } else if (fault == QLatin1String("absolute")) {
            // The absolute path is repeated below the update folder, so a copy is found if the two
            // are simply joined.
            addEntry(m_outside + QStringLiteral("/x"), updateDir() + m_outside + QStringLiteral("/x"));
        } else if (fault == QLatin1String("symlinked copy")) {
            // Same contents and digest, but a link: it could point anywhere.
            const QString copy = updateDir() + QStringLiteral("/bin/libKaFakeVersion.so");
            const QString real = m_outside + QStringLiteral("/libKaFakeVersion.so");
            QFile::rename(copy, real);
            QVERIFY(QFile::link(real, copy));
        } else if (fault == QLatin1String("symlinked folder")) {
            // Written through this link, plugins/x.so would land in the outside folder although
            // its name looks harmless.
            QVERIFY(QFile::link(m_outside, m_program + QStringLiteral("/plugins")));
            addEntry(QStringLiteral("plugins/x.so"), updateDir() + QStringLiteral("/plugins/x.so"));
        } else if (fault == QLatin1String("symlinked update folder")) {
            // The third copy can still be read through the link and its digest matches, so the
            // linked folder alone makes it unacceptable.
            const QString folder = updateDir() + QStringLiteral("/share");
            QDir(folder).removeRecursively();
            writeFile(m_outside + QStringLiteral("/new/data.txt"), "new data\n");
            QVERIFY(QFile::link(m_outside, folder));
        } else if (fault == QLatin1String("twice")) {
            // The first entry for this file is spelled "./share/new/data.txt", so the repetition
            // shows only once both names are brought to the same form.
            entries.append(
                QJsonObject{{QStringLiteral("file"), QStringLiteral("share/new/data.txt")},
                            {QStringLiteral("md5"), md5sum(updateDir() + QStringLiteral("/share/new/data.txt"))}});
            setManifest(manifestText(entries));
        }
        // The snapshots have to follow the damage done above, since the links and extra files made
        // there belong to the state that must not change.
        const QMap<QString, QString> before = snapshot(m_program);
        const QMap<QString, QString> pending = snapshot(updateDir(), {});
        const QMap<QString, QString> outside = snapshot(m_outside, {});
        // Names beside the program folder, to catch a file that a path such as ../x would create
        // there.
        const QStringList rootBefore = QDir(m_root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        const Run run = runLauncher(m_program);
        // A refused update must not keep the program from starting; it runs with the old library.
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        QCOMPARE(run.line("version: "), QByteArray("v1"));
        if (message.isEmpty())
            QVERIFY2(!run.err.contains("update"), qPrintable(run.describe()));
        else
            QVERIFY2(run.err.contains(message), qPrintable(run.describe()));
        QCOMPARE(describe(snapshot(m_program)), describe(before));
        QCOMPARE(describe(snapshot(updateDir(), {})), describe(pending));
        QCOMPARE(describe(snapshot(m_outside, {})), describe(outside));
        QCOMPARE(QDir(m_root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), rootBefore);
        // The refusal has to come before anything is backed up.
        QVERIFY(!QFileInfo::exists(backupDir()));
    }

    // A folder where the third file goes: the first two are undone, the
    // update stays pending and installs once the obstacle is gone.
    void failingThirdFileRollsBack()
    {
        const QList<NewFile> files = standardFiles();
        prepareUpdate(files);
        // A file cannot be renamed onto a folder, so putting the third file in place fails after
        // the library and the script have been replaced.
        QDir().mkpath(m_program + QStringLiteral("/share/new/data.txt/inner"));
        const QMap<QString, QString> before = snapshot(m_program);
        // Compared without modes, because staging may change the permission bits of the downloaded
        // copies even when the installation is undone.
        const QMap<QString, QString> pending = contents(updateDir());
        const Run run = runLauncher(m_program);
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        // The rollback is complete before the application is loaded, so this start already uses
        // the restored library.
        QCOMPARE(run.line("version: "), QByteArray("v1"));
        QVERIFY2(run.err.contains("cannot put the new copy of \"share/new/data.txt\" in place"),
                 qPrintable(run.describe()));
        QVERIFY(run.err.contains("the update stays pending"));
        QCOMPARE(describe(snapshot(m_program)), describe(before));
        QCOMPARE(describe(contents(updateDir())), describe(pending));

        QDir(m_program + QStringLiteral("/share")).removeRecursively();
        // Computed again because removing the obstacle took share/ away, and both of its folders
        // now count as new.
        const QMap<QString, QString> expected = expectedAfter(snapshot(m_program), files);
        const Run again = runLauncher(m_program);
        QCOMPARE(again.line("version: "), QByteArray("v2"));
        QCOMPARE(describe(snapshot(m_program)), describe(expected));
    }

    // Killed after any step, the next start leaves the program wholly new (an
    // installation that could go through) or wholly old (one that fails).
    void killAtEveryStep_data()
    {
        QTest::addColumn<bool>("obstacle");
        QTest::newRow("installation") << false;
        QTest::newRow("failing installation") << true;
    }
    void killAtEveryStep()
    {
        QFETCH(bool, obstacle);
        const QList<NewFile> files = standardFiles();
        int step = 1;
        // The loop has no fixed end. It stops at the first number the launcher does not reach, so
        // if the last stop is 15, step ends as 16.
        for (;; ++step) {
            // The previous round left the folder installed or rolled back, so each step needs a
            // new program and a new update.
            makeProgram();
            prepareUpdate(files);
            if (obstacle)
                QDir().mkpath(m_program + QStringLiteral("/share/new/data.txt"));
            const QMap<QString, QString> before = snapshot(m_program);
            const QMap<QString, QString> after = expectedAfter(before, files);
            // The launcher stops itself at the step with this number, which leaves the disk
            // exactly as a kill at that point would.
            Run stopped = runLauncher(m_program, {}, {"KA_UPDATE_STOP_AT=" + QByteArray::number(step)});
            // No stop means that the run went through undisturbed, and it has to end normally.
            if (!stopped.stopped) {
                QVERIFY2(stopped.exitCode == 0, qPrintable(stopped.describe()));
                break;
            }
            killStopped(stopped);
            // Started without the stop variable, so this run has to recover from the interrupted
            // one by itself.
            const Run next = runLauncher(m_program);
            const QString context = QStringLiteral("killed after step %1\n").arg(step) + stopped.describe()
                                    + QLatin1Char('\n') + next.describe();
            QVERIFY2(next.exitCode == 0, qPrintable(context));
            QCOMPARE(next.line("version: "), obstacle ? QByteArray("v1") : QByteArray("v2"));
            QCOMPARE(describe(snapshot(m_program)), describe(obstacle ? before : after));
            // The manifest must remain exactly when the installation cannot succeed, so that a
            // later start can try again.
            QCOMPARE(QFileInfo::exists(updateDir() + QStringLiteral("/update.bin")), obstacle);
            // A leftover journal would make a later start treat the finished work as interrupted.
            QVERIFY(!QFileInfo::exists(updateDir() + QStringLiteral("/update.journal")));
        }
        // Every step was reached: backups, copies, renames (and their undoing).
        QVERIFY2(step > (obstacle ? 16 : 15), qPrintable(QString::number(step)));
    }

    void runningInstanceKeepsTheUpdatePending()
    {
        const QList<NewFile> files = standardFiles();
        prepareUpdate(files);
        const QMap<QString, QString> before = snapshot(m_program);
        const QMap<QString, QString> expected = expectedAfter(before, files);
        // prepareUpdate has already created data/, so the lock file can be made here.
        const int fd = ::open(QFile::encodeName(m_program + QStringLiteral("/data/kalmora.lock")).constData(),
                              O_RDWR | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        // A shared lock stands for a running instance. Others may share it, but an exclusive lock
        // is refused while it is held.
        QCOMPARE(::flock(fd, LOCK_SH), 0);
        const Run run = runLauncher(m_program);
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        // The second instance still starts, with the old files, and leaves the installation to a
        // later start.
        QCOMPARE(run.line("version: "), QByteArray("v1"));
        QVERIFY(run.err.contains("another instance is running"));
        QCOMPARE(describe(snapshot(m_program)), describe(before));
        ::close(fd);
        // With the descriptor closed and the first launcher ended, nobody holds the lock, and the
        // untouched update goes through.
        QCOMPARE(runLauncher(m_program).line("version: "), QByteArray("v2"));
        QCOMPARE(describe(snapshot(m_program)), describe(expected));
    }
};

QTEST_GUILESS_MAIN(TestLauncherUpdate)
#include "tst_launcher_update.moc"
