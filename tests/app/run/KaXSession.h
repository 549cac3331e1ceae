#pragma once

// The program as a user starts it, under a virtual X server of the test's
// own: the real launcher, started with a home, cache, runtime and program
// folder of its own, and its windows read from the X server.

#include "KaTestSupport.h"
#include "KaXServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QtEndian>

#include <csignal>

namespace KaRun
{
// Folders of one user; parallel tests never hand over to each other.
struct Home
{
    QString root;
    QString display;

    QString programDir() const { return root + QStringLiteral("/program"); }
    QString configPath() const { return programDir() + QStringLiteral("/config/config.ini"); }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
        env.insert(QStringLiteral("TMPDIR"), root + QStringLiteral("/tmp"));
        env.insert(QStringLiteral("KALMORA_PROGRAM_DIR"), programDir());
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        return env;
    }
    // The same under locale (LANG and LC_ALL): the program takes its
    // language from it.
    QProcessEnvironment environment(const QString& locale) const
    {
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("LANG"), locale);
        env.insert(QStringLiteral("LC_ALL"), locale);
        return env;
    }
    // The .qm files of builtDir where the installed program looks for its
    // translations.
    void copyTranslations(const QString& builtDir) const
    {
        const QString translations = programDir() + QStringLiteral("/bin/translations");
        QDir().mkpath(translations);
        for (const QFileInfo& qm : QDir(builtDir).entryInfoList({QStringLiteral("*.qm")}))
            QFile::copy(qm.absoluteFilePath(), translations + QLatin1Char('/') + qm.fileName());
    }
    // text, and the basemap list and tiles at a closed port on this machine
    // unless a test serves them: no start reaches another address, whose name
    // lookups would hold the program's start and end.
    void writeConfig(const QByteArray& text) const
    {
        QFile config(configPath());
        config.open(QIODevice::WriteOnly);
        config.write(text);
        config.write("[BaseMapService]\nListServer=http://127.0.0.1:1\nMosaicOrigin=http://127.0.0.1:1\n"
                     "WmtsOrigin=http://127.0.0.1:1\nCloudDomain=127.0.0.1:1\n");
    }
};

// The folders of name under folder, by default the test's program folder.
inline Home makeHome(const QString& name, const QString& display, const QString& folder = QString())
{
    const QString under = folder.isEmpty() ? QString::fromLocal8Bit(qgetenv("KALMORA_PROGRAM_DIR")) : folder;
    Home home{under + QLatin1Char('/') + name, display};
    QDir(home.root).removeRecursively();
    for (const char* sub : {"home", "cache", "config", "run", "tmp", "program/config"})
        QDir().mkpath(home.root + QLatin1Char('/') + QLatin1String(sub));
    QFile::setPermissions(home.root + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The update check asks a closed port on this machine unless a test serves it.
    home.writeConfig("[Update]\nAddress=http://127.0.0.1:1/update\n");
    return home;
}

inline void startProgram(QProcess& process, const QProcessEnvironment& env)
{
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(KA_LAUNCHER_PATH), QStringList());
    process.waitForStarted(KaTest::patienceMs());
}

inline void startProgram(QProcess& process, const Home& home)
{
    startProgram(process, home.environment());
}

// Exit code, -1 when it did not end in time, -2 when it crashed or was killed.
inline int finished(QProcess& process, int timeoutMs)
{
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(timeoutMs))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
}

// The rows of a test run in each language the program speaks: a column
// "locale", English under C.UTF-8 and Chinese under zh_CN.UTF-8.
inline void addLocaleRows()
{
    QTest::addColumn<QString>("locale");
    QTest::newRow("English") << QStringLiteral("C.UTF-8");
    QTest::newRow("Chinese") << QStringLiteral("zh_CN.UTF-8");
}

// Ends a running program as a session's end does (SIGTERM), killed when
// it is not gone in 15 s.
inline void stopProgram(QProcess& process)
{
    if (process.state() != QProcess::Running)
        return;
    ::kill(pid_t(process.processId()), SIGTERM);
    if (finished(process, 15000) < 0) {
        process.kill();
        process.waitForFinished();
    }
}

// Files the process holds open (targets of /proc/<pid>/fd).
inline QStringList openFiles(qint64 pid)
{
    QStringList files;
    const QString dir = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& entry : QDir(dir).entryList(QDir::System | QDir::NoDotAndDotDot))
        files << QFile::symLinkTarget(dir + QLatin1Char('/') + entry);
    return files;
}
}
