#include "KaSingleApplication.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTextStream>
#include <QWidget>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A folder only this user can enter: ours, a directory, no access for group
// or others. followLinks is false for a folder we name ourselves, so a link
// planted under that name is refused.
bool isPrivateFolder(const QByteArray& path, bool followLinks)
{
    struct stat info {};
    const int result = followLinks ? ::stat(path.constData(), &info) : ::lstat(path.constData(), &info);
    return result == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}
}

KaSingleApplication::KaSingleApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    m_serverName = channelPath(QFileInfo(applicationFilePath()).fileName());
    connectToRunningInstance();
}

QString KaSingleApplication::channelName(const QString& programFileName)
{
    return programFileName + QLatin1Char('-') + QString::number(::getuid());
}

QString KaSingleApplication::channelFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && runtime.startsWith('/') && isPrivateFolder(runtime, true))
        return QFile::decodeName(runtime);
    const QString fallback = QDir::tempPath() + QStringLiteral("/kalmora-") + QString::number(::getuid());
    const QByteArray encoded = QFile::encodeName(fallback);
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    if (!isPrivateFolder(encoded, false)) {
        qWarning().noquote() << QStringLiteral("[SingleApplication]:%1 is not a private folder of this user, "
                                               "no single-instance channel")
                                    .arg(fallback);
        return QString();
    }
    return fallback;
}

QString KaSingleApplication::channelPath(const QString& programFileName)
{
    const QString folder = channelFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + channelName(programFileName);
}

bool KaSingleApplication::isRunning() const
{
    return m_running;
}

void KaSingleApplication::setWindow(QWidget* window)
{
    m_window = window;
}

bool KaSingleApplication::isPeerOfThisUser(qintptr descriptor)
{
    struct ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof(credentials))
        return false;
    return credentials.uid == ::getuid();
}

bool KaSingleApplication::handOver()
{
    if (m_serverName.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(m_serverName, QIODevice::ReadWrite);
    if (!socket.waitForConnected(500))
        return false;
    // The arguments name the user's files: they go to a process of this user
    // only. Any other listener counts as no instance at all.
    if (!isPeerOfThisUser(socket.socketDescriptor())) {
        qWarning().noquote() << QStringLiteral("[SingleApplication]:%1 is served by another user, ignored")
                                    .arg(m_serverName);
        socket.abort();
        return false;
    }
    m_running = true;
    const QStringList args = arguments();
    QTextStream stream(&socket);
    stream << (args.size() >= 2 ? args.last() : QString());
    stream.flush();
    socket.waitForBytesWritten(30000);
    return true;
}

bool KaSingleApplication::listen()
{
    return m_server->listen(m_serverName);
}

void KaSingleApplication::connectToRunningInstance()
{
    m_running = false;
    if (m_serverName.isEmpty())
        return;
    if (handOver())
        return;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &KaSingleApplication::slotNewConnection);
    if (listen())
        return;
    if (m_server->serverError() != QAbstractSocket::AddressInUseError)
        return;
    // The name is taken. A socket no server of this user answers on is left
    // over from a process that ended abnormally (or is not ours); a live one
    // of ours means another instance started meanwhile, and this process
    // hands over to it.
    if (handOver())
        return;
    QLocalServer::removeServer(m_serverName);
    listen();
}

void KaSingleApplication::slotNewConnection()
{
    QLocalSocket* socket = m_server->nextPendingConnection();
    if (!socket)
        return;
    socket->waitForReadyRead(1000);
    delete socket;
    if (m_window) {
        m_window->setWindowState((m_window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        m_window->activateWindow();
        m_window->show();
    }
}
