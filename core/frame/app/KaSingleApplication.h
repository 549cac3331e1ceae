#pragma once

#include "KaCoreModuleGlobal.h"

#include <QApplication>

class QThread;
class KaInstanceChannel;

// The application object with a local-socket channel between a newly
// started process and a running one: the new process connects, hands over
// its last argument and waits for the running one to acknowledge; the
// running one answers from a thread of its own (so it answers while its main
// thread is busy starting up) and raises its window. The channel is private
// to the user: its socket lives in the user's runtime folder (or a private
// folder of ours), only that user may connect, and a listener of another user
// is never handed anything.
class KACOREMODULE_EXPORT KaSingleApplication : public QApplication
{
    Q_OBJECT
public:
    KaSingleApplication(int& argc, char** argv);
    ~KaSingleApplication() override;

    // Another instance of this user acknowledged the hand-over.
    bool isRunning() const;
    // A listener of this user holds the channel but did not acknowledge (a
    // hung instance): this process neither handed over nor took the channel.
    bool isUnresponsive() const;
    // Tries the channel once more (after an unresponsive peer).
    void retryChannel();
    // Stops answering and removes the socket: a new start then runs normally.
    void closeChannel();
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

    // How long a starting process waits for a running one to acknowledge.
    static constexpr int kAcknowledgeMs = 1000;

signals:
    // A later start handed over its last argument (GUI thread).
    void sigActivated(const QString& argument);

private slots:
    void slotActivated(const QString& argument);

private:
    enum class HandOver
    {
        Acknowledged,
        NoInstance,
        Silent
    };
    void connectToRunningInstance();
    HandOver handOver();
    bool listen();

    bool m_running = false;
    bool m_unresponsive = false;
    QThread* m_channelThread = nullptr;
    KaInstanceChannel* m_channel = nullptr;
    QString m_serverName;
    QWidget* m_window = nullptr;
};
