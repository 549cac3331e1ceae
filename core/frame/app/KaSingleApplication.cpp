#include "KaSingleApplication.h"

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTextStream>
#include <QWidget>

#include <unistd.h>

KaSingleApplication::KaSingleApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    m_serverName = channelName(QFileInfo(applicationFilePath()).fileName());
    connectToRunningInstance();
}

QString KaSingleApplication::channelName(const QString& programFileName)
{
    return programFileName + QLatin1Char('-') + QString::number(::getuid());
}

bool KaSingleApplication::isRunning() const
{
    return m_running;
}

void KaSingleApplication::setWindow(QWidget* window)
{
    m_window = window;
}

bool KaSingleApplication::handOver()
{
    QLocalSocket socket;
    socket.connectToServer(m_serverName, QIODevice::ReadWrite);
    if (!socket.waitForConnected(500))
        return false;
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
    if (handOver())
        return;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &KaSingleApplication::slotNewConnection);
    if (listen())
        return;
    if (m_server->serverError() != QAbstractSocket::AddressInUseError)
        return;
    // The name is taken. Only a socket that no server answers on is left over
    // from a process that ended abnormally; a live one means another instance
    // started meanwhile, and this process hands over to it.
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
