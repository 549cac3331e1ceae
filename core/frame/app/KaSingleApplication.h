#pragma once

#include "KaCoreModuleGlobal.h"

#include <QApplication>

class QLocalServer;

// The application object with a local-socket channel between a newly
// started process and a running one: the new process connects, hands over
// its last argument and learns that another instance runs; the running one
// raises its window. The channel is private to the user: its socket lives in
// the user's runtime folder (or a private folder of ours), only that user
// may connect, and a listener of another user is never handed anything.
class KACOREMODULE_EXPORT KaSingleApplication : public QApplication
{
    Q_OBJECT
public:
    KaSingleApplication(int& argc, char** argv);

    bool isRunning() const;
    void setWindow(QWidget* window);

    // The channel's name for a program file name: "<file name>-<user id>".
    static QString channelName(const QString& programFileName);
    // The folder the channel lives in: XDG_RUNTIME_DIR when it is a folder of
    // this user closed to everyone else, otherwise "kalmora-<user id>" in the
    // temporary folder, made with mode 0700. Empty when that name is taken by
    // anything but such a folder (no channel then).
    static QString channelFolder();
    // The socket's full path; empty when there is no channel folder.
    static QString channelPath(const QString& programFileName);

private slots:
    void slotNewConnection();

private:
    void connectToRunningInstance();
    bool handOver();
    static bool isPeerOfThisUser(qintptr descriptor);
    bool listen();

    bool m_running = false;
    QLocalServer* m_server = nullptr;
    QString m_serverName;
    QWidget* m_window = nullptr;
};
