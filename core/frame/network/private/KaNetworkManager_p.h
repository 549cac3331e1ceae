#pragma once

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThreadStorage>

class QNetworkAccessManager;
class QNetworkReply;
class KaNetworkObserver;

// State of KaNetworkManager: the GUI thread's access manager, the access
// managers of other threads that make blocking calls, and the pending
// asynchronous replies (guarded by mutex).
class KaNetworkManagerPrivate : public QObject
{
    Q_OBJECT
public:
    struct Pending
    {
        bool saveToFile = false;
        QString path;
        KaNetworkObserver* observer = nullptr;
    };

    explicit KaNetworkManagerPrivate(QObject* managerParent);
    ~KaNetworkManagerPrivate() override;

    // The access manager that belongs to the calling thread.
    QNetworkAccessManager* threadManager();
    void registerReply(QNetworkReply* reply, const Pending& pending);

    QNetworkAccessManager* manager = nullptr;
    QMutex mutex;
    QMap<QNetworkReply*, Pending> pending;
    QThreadStorage<QNetworkAccessManager*> threadManagers;

public slots:
    void onDownloadProgress(qint64 received, qint64 total);
    void onFinished();
};
