/*
 * Builds a throwaway program folder, runs the launcher in it as a child process and turns folder
 * contents into comparable text. A test calls makeProgramFolder, then runLauncher, and reads the
 * returned Run; a Run that stopped itself has to go through killStopped before the folder is used
 * again. snapshot maps each path to its kind, mode and digest, and describe flattens such a map
 * into text so that a failed comparison shows every entry. The functions share nothing but the
 * disk and the test's environment.
 */
#pragma once

#include "KaTestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryFile>
#include <QThread>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// Runs the real launcher in temporary program folders holding a fake
// application library, and describes folders for before/after comparisons.
namespace LauncherTest
{
struct Run
{
    // May be signalled only while stopped is true: after a normal end the child is already reaped,
    // and kill with pid 0 would reach the test's own process group.
    pid_t pid = 0;
    // Stays -1 if the launch failed, the process stopped itself or the time ran out. A process
    // ended by a signal gets 128 plus its number, so signal 9 gives 137.
    int exitCode = -1;
    bool stopped = false; // stopped itself (SIGSTOP); the caller must kill it
    bool exited = false;
    QByteArray out;
    QByteArray err;

    // Returns the rest of the first output line that begins with prefix: "argc: " on "argc: 3"
    // gives "3". With no such line the result is a null array, which compares equal to an empty
    // one.
    QByteArray line(const QByteArray& prefix) const
    {
        for (const QByteArray& l : out.split('\n')) {
            if (l.startsWith(prefix))
                return l.mid(prefix.size());
        }
        return QByteArray();
    }
    QString describe() const
    {
        return QStringLiteral("exit %1 stopped %2\nstdout:\n%3\nstderr:\n%4")
            .arg(exitCode)
            .arg(stopped)
            .arg(QString::fromUtf8(out), QString::fromUtf8(err));
    }
};

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Starts programDir/kalmora with exact argument bytes; env entries
// ("NAME=value") are added to the test's own environment, from which any
// display and library path are removed. Waits until it ends or stops itself.
inline Run runLauncher(const QString& programDir, const QList<QByteArray>& args = {}, const QList<QByteArray>& env = {},
                       const QString& program = QString())
{
    Run run;
    const QByteArray exe = QFile::encodeName(program.isEmpty() ? programDir + QStringLiteral("/kalmora") : program);
    // argv keeps raw pointers into these arrays, so the list must be complete before they are
    // taken and must outlive the spawn. envStore follows the same rule.
    QList<QByteArray> argStore{exe};
    argStore += args;
    std::vector<char*> argv;
    for (QByteArray& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    QList<QByteArray> envStore;
    for (char** e = environ; *e; ++e) {
        const QByteArray entry(*e);
        const QByteArray name = entry.left(entry.indexOf('='));
        // Dropping KA_ names keeps test switches set in the outer shell from steering the
        // launcher; a test passes the ones it wants through env.
        if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "LD_LIBRARY_PATH" || name.startsWith("KA_"))
            continue;
        bool overridden = false;
        for (const QByteArray& extra : env)
            overridden = overridden || extra.startsWith(name + '=');
        // An inherited entry gives way to one of the same name in env, because with duplicates it
        // would be open which one getenv finds.
        if (!overridden)
            envStore << entry;
    }
    envStore += env;
    std::vector<char*> envp;
    for (QByteArray& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    // Files instead of pipes: the loop below polls the state and reads nothing, so a child filling
    // a pipe would block for good.
    QTemporaryFile outFile;
    QTemporaryFile errFile;
    outFile.open();
    errFile.open();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFile.handle(), 1);
    posix_spawn_file_actions_adddup2(&actions, errFile.handle(), 2);
    const int spawned = posix_spawn(&run.pid, exe.constData(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself. The Run then has both flags false, which a
    // check of exited catches.
    if (spawned != 0)
        return run;
    // Nothing the launcher does here takes long; a hang fails the test.
    for (int waited = 0; waited < 120000; waited += 2) {
        int status = 0;
        // WUNTRACED also reports a child stopped by SIGSTOP. WNOHANG returns 0 while nothing has
        // changed, so the loop sleeps 2 ms up to 60,000 times, at least two minutes.
        const pid_t done = waitpid(run.pid, &status, WNOHANG | WUNTRACED);
        if (done == run.pid) {
            if (WIFSTOPPED(status)) {
                run.stopped = true;
            } else {
                run.exited = true;
                run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            break;
        }
        QThread::msleep(2);
    }
    // Time ran out. The child is killed and reaped, but both flags stay false so that the caller
    // sees a hang and not a result.
    if (!run.exited && !run.stopped) {
        ::kill(run.pid, SIGKILL);
        waitpid(run.pid, nullptr, 0);
    }
    // Opened anew by name, because the child shares the file offset of the temporary file's
    // handle, which now stands after the written text.
    run.out = readAll(outFile.fileName());
    run.err = readAll(errFile.fileName());
    return run;
}

// Ends a launcher that stopped itself, as a crash or power cut would.
inline void killStopped(Run& run)
{
    ::kill(run.pid, SIGKILL);
    // Waiting for the end makes sure that the process has given up its open files and locks before
    // the next launch.
    waitpid(run.pid, nullptr, 0);
}

inline QString fakeDir(const char* which)
{
    return QStringLiteral(KA_FAKE_DIR "/") + QLatin1String(which);
}

inline bool copyFile(const QString& from, const QString& to)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    // QFile::copy refuses to overwrite, so an existing target has to go first. The copy takes over
    // the permissions, which keeps the launcher executable.
    QFile::remove(to);
    return QFile::copy(from, to);
}

// A program folder as installed: the launcher, the fake application library
// and the v1 library it links, all under bin/.
inline QString makeProgramFolder(const QString& root, const char* application = "app")
{
    // Removes whatever an earlier test left under the same name, including its data folder.
    QDir(root).removeRecursively();
    QDir().mkpath(root + QStringLiteral("/bin"));
    copyFile(QStringLiteral(KA_LAUNCHER_PATH), root + QStringLiteral("/kalmora"));
    copyFile(fakeDir(application) + QStringLiteral("/libKalmoraApplication.so"),
             root + QStringLiteral("/bin/libKalmoraApplication.so"));
    copyFile(fakeDir("v1") + QStringLiteral("/libKaFakeVersion.so"), root + QStringLiteral("/bin/libKaFakeVersion.so"));
    return root;
}

// Every entry below dir (names, kinds, permission bits and, for files, the
// MD5 that md5sum reports), skipping the given top-level names.
inline QMap<QString, QString> snapshot(const QString& dir, const QStringList& skip = {QStringLiteral("data")})
{
    QMap<QString, QString> entries;
    QStringList files;
    // Without FollowSymlinks a linked folder is listed as an entry but not entered.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QDir(dir).relativeFilePath(path);
        // The first path component decides: skipping "data" drops data/update/update.bin as well
        // but keeps share/new/data.txt.
        if (skip.contains(name.section(QLatin1Char('/'), 0, 0)))
            continue;
        struct stat info;
        // lstat describes a link itself, where stat would report its target.
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            continue;
        // Permission bits in octal, so a regular file with mode 0100755 gives "755".
        const QString mode = QString::number(info.st_mode & 07777, 8);
        if (S_ISLNK(info.st_mode)) {
            entries.insert(name, QStringLiteral("link -> ") + QFileInfo(path).symLinkTarget());
        } else if (S_ISDIR(info.st_mode)) {
            entries.insert(name, QStringLiteral("dir ") + mode);
        } else {
            entries.insert(name, QStringLiteral("file ") + mode);
            files << name;
        }
    }
    if (!files.isEmpty()) {
        QProcess md5sum;
        md5sum.setWorkingDirectory(dir);
        md5sum.start(QStringLiteral("md5sum"), QStringList{QStringLiteral("--")} + files);
        md5sum.waitForFinished(KaTest::patienceMs());
        for (const QByteArray& line : md5sum.readAllStandardOutput().split('\n')) {
            // A line holds 32 hex digits, two separator characters and the name from index 34. The
            // empty piece after the last newline is skipped here.
            if (line.size() < 34)
                continue;
            // md5sum ran inside dir with relative names, so the name it prints is the key inserted
            // above.
            const QString name = QString::fromUtf8(line.mid(34));
            entries[name] += QLatin1Char(' ') + QString::fromLatin1(line.left(32));
        }
    }
    return entries;
}

inline QString md5sum(const QString& path)
{
    return KaTest::runTool(QStringLiteral("md5sum"), {path}).left(32);
}

// QMap iterates in key order, so equal maps give equal text.
inline QString describe(const QMap<QString, QString>& entries)
{
    QStringList lines;
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
        lines << it.key() + QStringLiteral(": ") + it.value();
    return lines.join(QLatin1Char('\n'));
}
}
