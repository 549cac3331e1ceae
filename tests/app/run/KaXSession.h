#pragma once

// The program as a user starts it, under a virtual X server of the test's
// own: the real launcher, started with a home, cache, runtime and program
// folder of its own, and its windows read with xdotool and xwininfo.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QtEndian>

#include <csignal>

namespace KaRun
{
inline QString runTool(const QString& program, const QStringList& arguments, const QString& display,
                       int* exitCode = nullptr)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    tool.setProcessEnvironment(env);
    tool.start(program, arguments);
    tool.waitForFinished(10000);
    if (exitCode)
        *exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// One Xvfb for the whole test executable; it picks a free display itself.
class XServer
{
public:
    bool start()
    {
        m_process.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                 QStringLiteral("-screen"), QStringLiteral("0"),
                                                 QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"),
                                                 QStringLiteral("tcp")});
        if (!m_process.waitForStarted(5000))
            return false;
        QElapsedTimer clock;
        clock.start();
        QByteArray number;
        while (!number.contains('\n') && clock.elapsed() < 15000) {
            m_process.waitForReadyRead(500);
            number += m_process.readAllStandardOutput();
        }
        if (!number.contains('\n'))
            return false;
        m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
        return true;
    }
    ~XServer()
    {
        m_process.terminate();
        m_process.waitForFinished(3000);
    }
    QString display() const { return m_display; }

    // Visible windows whose title is exactly title.
    QStringList windows(const QString& title) const
    {
        return runTool(QStringLiteral("xdotool"),
                       {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                        QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')},
                       m_display)
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Titles of the mapped top-level windows, lowest first.
    QStringList stacking() const
    {
        QStringList titles;
        const QString tree = runTool(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")},
                                     m_display);
        const QRegularExpression line(QStringLiteral("^\\s+0x[0-9a-f]+ \"([^\"]*)\""),
                                      QRegularExpression::MultilineOption);
        auto it = line.globalMatch(tree);
        while (it.hasNext())
            titles.prepend(it.next().captured(1));
        return titles;
    }
    // The whole screen (xwd's ZPixmap, 24 or 32 bits per pixel, true colour).
    QImage grab() const
    {
        QProcess xwd;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        xwd.setProcessEnvironment(env);
        xwd.start(QStringLiteral("xwd"), {QStringLiteral("-root"), QStringLiteral("-silent")});
        xwd.waitForFinished(20000);
        const QByteArray data = xwd.readAllStandardOutput();
        auto field = [&data](int index) {
            return qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(data.constData()) + 4 * index);
        };
        if (data.size() < 100 || (field(11) != 32 && field(11) != 24))
            return QImage();
        const int width = int(field(4));
        const int height = int(field(5));
        const int stride = int(field(12));
        const qint64 pixels = qint64(field(0)) + qint64(field(19)) * 12;
        if (data.size() < pixels + qint64(stride) * height)
            return QImage();
        QImage image(width, height, QImage::Format_RGB32);
        const bool little = field(7) == 0;
        const int bytes = int(field(11)) / 8;
        for (int y = 0; y < height; ++y) {
            const uchar* row = reinterpret_cast<const uchar*>(data.constData() + pixels + qint64(y) * stride);
            auto* out = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                const uchar* p = row + bytes * x;
                quint32 value = 0;
                for (int b = 0; b < bytes; ++b)
                    value |= quint32(p[little ? b : bytes - 1 - b]) << (8 * b);
                out[x] = value | 0xff000000u;
            }
        }
        return image;
    }

private:
    QProcess m_process;
    QString m_display;
};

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
    void writeConfig(const QByteArray& text) const
    {
        QFile config(configPath());
        config.open(QIODevice::WriteOnly);
        config.write(text);
    }
};

inline Home makeHome(const QString& name, const QString& display)
{
    Home home{QString::fromLocal8Bit(qgetenv("KALMORA_PROGRAM_DIR")) + QLatin1Char('/') + name, display};
    QDir(home.root).removeRecursively();
    for (const char* sub : {"home", "cache", "config", "run", "tmp", "program/config"})
        QDir().mkpath(home.root + QLatin1Char('/') + QLatin1String(sub));
    QFile::setPermissions(home.root + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The update check asks a closed port on this machine unless a test serves it.
    home.writeConfig("[Update]\nAddress=http://127.0.0.1:1/update\n");
    return home;
}

inline void startProgram(QProcess& process, const Home& home)
{
    process.setProcessEnvironment(home.environment());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(KA_LAUNCHER_PATH), QStringList());
    process.waitForStarted(10000);
}

// Exit code, -1 when it did not end in time, -2 when it crashed or was killed.
inline int finished(QProcess& process, int timeoutMs)
{
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(timeoutMs))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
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
