#pragma once

#include "KaCoreModuleGlobal.h"

#include <QApplication>

class QLocalServer;

// The application object with a local-socket channel between a newly
// started process and a running one: the new process connects, hands over
// its last argument and learns that another instance runs; the running one
// raises its window. The channel is private to the user (its name carries the
// user id and the socket is only accessible to that user).
class KACOREMODULE_EXPORT KaSingleApplication : public QApplication
{
    Q_OBJECT
public:
    KaSingleApplication(int& argc, char** argv);

    bool isRunning() const;
    void setWindow(QWidget* window);

    // The channel's name for a program file name: "<file name>-<user id>".
    static QString channelName(const QString& programFileName);

private slots:
    void slotNewConnection();

private:
    void connectToRunningInstance();
    bool handOver();
    bool listen();

    bool m_running = false;
    QLocalServer* m_server = nullptr;
    QString m_serverName;
    QWidget* m_window = nullptr;
};
