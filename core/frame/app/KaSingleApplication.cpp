#include "KaSingleApplication.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QWidget>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The running instance's answer to a hand-over.
const char kAcknowledge = '\x06';
// An argument is a path or a URL; anything longer is not one of ours.
const qint64 kMaxArgumentBytes = 64 * 1024;

// A folder only this user can enter: ours, a directory, no access for group
// or others. followLinks is false for a folder we name ourselves, so a link
// planted under that name is refused.
bool isPrivateFolder(const QByteArray& path, bool followLinks)
{
    struct stat info
    {
    };
    const int result = followLinks ? ::stat(path.constData(), &info) : ::lstat(path.constData(), &info);
    return result == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

bool isPeerOfThisUser(qintptr descriptor)
{
    struct ucred credentials
    {
    };
    socklen_t length = sizeof(credentials);
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
        || length != sizeof(credentials))
        return false;
    return credentials.uid == ::getuid();
}
}

// The listening end of the channel. Lives in a thread of its own, so a later
// start is acknowledged while the main thread is still busy; the window is
// raised on the GUI thread through sigActivated.
class KaInstanceChannel : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE bool listen(const QString& name)
    {
        if (!m_server) {
            m_server = new QLocalServer(this);
            m_server->setSocketOptions(QLocalServer::UserAccessOption);
            connect(m_server, &QLocalServer::newConnection, this, &KaInstanceChannel::slotNewConnection);
        }
        if (m_server->listen(name))
            return true;
        m_addressInUse = m_server->serverError() == QAbstractSocket::AddressInUseError;
        return false;
    }
    Q_INVOKABLE bool addressInUse() const { return m_addressInUse; }
    Q_INVOKABLE bool isListening() const { return m_server && m_server->isListening(); }
    Q_INVOKABLE void close()
    {
        if (m_server)
            m_server->close();
    }

signals:
    void sigActivated(const QString& argument);

private slots:
    void slotNewConnection()
    {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            if (!isPeerOfThisUser(socket->socketDescriptor())) {
                delete socket;
                continue;
            }
            // The argument ends with a line feed; a peer that sends nothing
            // useful within the wait is dropped unanswered.
            QByteArray line;
            while (!line.endsWith('\n') && line.size() < kMaxArgumentBytes
                   && (socket->bytesAvailable() > 0 || socket->waitForReadyRead(KaSingleApplication::kAcknowledgeMs)))
                line += socket->read(kMaxArgumentBytes - line.size());
            if (!line.endsWith('\n')) {
                delete socket;
                continue;
            }
            socket->write(&kAcknowledge, 1);
            socket->waitForBytesWritten(KaSingleApplication::kAcknowledgeMs);
            socket->disconnectFromServer();
            delete socket;
            line.chop(1);
            emit sigActivated(QString::fromUtf8(line));
        }
    }

private:
    QLocalServer* m_server = nullptr;
    bool m_addressInUse = false;
};

KaSingleApplication::KaSingleApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    m_serverName = channelPath(QFileInfo(applicationFilePath()).fileName());
    connectToRunningInstance();
}

KaSingleApplication::~KaSingleApplication()
{
    closeChannel();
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

bool KaSingleApplication::isUnresponsive() const
{
    return m_unresponsive;
}

void KaSingleApplication::setWindow(QWidget* window)
{
    m_window = window;
}

KaSingleApplication::HandOver KaSingleApplication::handOver()
{
    if (m_serverName.isEmpty())
        return HandOver::NoInstance;
    QLocalSocket socket;
    socket.connectToServer(m_serverName, QIODevice::ReadWrite);
    if (!socket.waitForConnected(500))
        return HandOver::NoInstance;
    // The arguments name the user's files: they go to a process of this user
    // only. Any other listener counts as no instance at all.
    if (!isPeerOfThisUser(socket.socketDescriptor())) {
        qWarning().noquote()
            << QStringLiteral("[SingleApplication]:%1 is served by another user, ignored").arg(m_serverName);
        socket.abort();
        return HandOver::NoInstance;
    }
    const QStringList args = arguments();
    QByteArray line = (args.size() >= 2 ? args.last() : QString()).toUtf8();
    line.replace('\n', ' ');
    socket.write(line + '\n');
    socket.waitForBytesWritten(kAcknowledgeMs);
    // Only an answer shows that an instance lives behind the socket: a
    // listener that never accepts (or whose loop has ended) counts as silent.
    QByteArray answer;
    if (socket.waitForReadyRead(kAcknowledgeMs))
        answer = socket.read(1);
    socket.abort();
    return answer.size() == 1 && answer.at(0) == kAcknowledge ? HandOver::Acknowledged : HandOver::Silent;
}

bool KaSingleApplication::listen()
{
    if (!m_channel) {
        m_channelThread = new QThread(this);
        m_channelThread->setObjectName(QStringLiteral("KaInstanceChannel"));
        m_channel = new KaInstanceChannel;
        m_channel->moveToThread(m_channelThread);
        connect(m_channelThread, &QThread::finished, m_channel, &QObject::deleteLater);
        connect(m_channel, &KaInstanceChannel::sigActivated, this, &KaSingleApplication::slotActivated,
                Qt::QueuedConnection);
        m_channelThread->start();
    }
    bool listening = false;
    QMetaObject::invokeMethod(m_channel, "listen", Qt::BlockingQueuedConnection, Q_RETURN_ARG(bool, listening),
                              Q_ARG(QString, m_serverName));
    return listening;
}

void KaSingleApplication::connectToRunningInstance()
{
    m_running = false;
    m_unresponsive = false;
    if (m_serverName.isEmpty())
        return;
    // Starts at the same moment take turns: between one start's bind and its
    // listen a second would see a dead socket, remove it and listen too. The
    // lock goes with the process, also when it is killed.
    const int turn = ::open(QFile::encodeName(m_serverName + QStringLiteral(".lock")).constData(),
                            O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (turn >= 0)
        ::flock(turn, LOCK_EX);
    HandOver result = handOver();
    if (result == HandOver::NoInstance && !listen()) {
        bool inUse = false;
        QMetaObject::invokeMethod(m_channel, "addressInUse", Qt::BlockingQueuedConnection, Q_RETURN_ARG(bool, inUse));
        if (!inUse) {
            if (turn >= 0)
                ::close(turn);
            return;
        }
        // The name is taken. A socket no server of this user answers on is
        // left over from a process that ended abnormally (or is not ours); a
        // live one of ours means another instance started meanwhile.
        result = handOver();
        if (result == HandOver::NoInstance) {
            QLocalServer::removeServer(m_serverName);
            listen();
        }
    }
    m_running = result == HandOver::Acknowledged;
    m_unresponsive = result == HandOver::Silent;
    if (turn >= 0)
        ::close(turn);
}

void KaSingleApplication::retryChannel()
{
    if (!m_running)
        connectToRunningInstance();
}

void KaSingleApplication::closeChannel()
{
    if (!m_channelThread)
        return;
    QMetaObject::invokeMethod(m_channel, "close", Qt::BlockingQueuedConnection);
    m_channelThread->quit();
    m_channelThread->wait();
    delete m_channelThread;
    m_channelThread = nullptr;
    m_channel = nullptr;
}

void KaSingleApplication::slotActivated(const QString& argument)
{
    emit sigActivated(argument);
    if (m_window) {
        m_window->setWindowState((m_window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
    }
}

#include "KaSingleApplication.moc"
