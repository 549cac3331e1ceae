#pragma once

#include "KaCoreModuleGlobal.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <memory>

class QNetworkReply;
class QObject;
class KaNetworkObserver;
class KaNetworkManagerPrivate;

// The one access point for web requests. Blocking requests wait in a local
// event loop of the calling thread (any thread: each thread gets its own
// access manager); asynchronous requests report to an observer and are made
// from the GUI thread. A request succeeds when the reply has no network error
// and HTTP status 200. Created on first use, lives until Release().
class KACOREMODULE_EXPORT KaNetworkManager
{
public:
    static KaNetworkManager* Instance();
    static void Release();

    // --- Blocking; seconds <= 0 waits without limit --------------------------
    // The reply after it finished or the time-out passed (still running then);
    // the caller owns it.
    QNetworkReply* GetBlockingRequest(const QNetworkRequest& request, int seconds = 0);
    QNetworkReply* GetBlockingRequest(const QString& url, int seconds = 0);
    QNetworkReply* PostBlockingRequest(const QNetworkRequest& request, const QByteArray& body, int seconds = 0);
    QNetworkReply* PostBlockingRequest(const QString& url, const QByteArray& body, int seconds = 0);
    // The body on success, else an empty array.
    QByteArray GetBlockingRequestData(const QNetworkRequest& request, int seconds = 0);
    QByteArray GetBlockingRequestData(const QString& url, int seconds = 0);
    QByteArray PostBlockingRequestData(const QNetworkRequest& request, const QByteArray& body, int seconds = 0);
    QByteArray PostBlockingRequestData(const QString& url, const QByteArray& body, int seconds = 0);
    // True when the body was received and saved to path. idleSeconds > 0 gives
    // up when no data arrived for that long (a stalled server); 0 waits without
    // limit.
    bool GetBlockingDownloadFile(const QNetworkRequest& request, const QString& path,
                                 KaNetworkObserver* observer = nullptr, int idleSeconds = 0);
    bool GetBlockingDownloadFile(const QString& url, const QString& path, KaNetworkObserver* observer = nullptr,
                                 int idleSeconds = 0);
    bool PostBlockingDownloadFile(const QNetworkRequest& request, const QByteArray& body, const QString& path,
                                  KaNetworkObserver* observer = nullptr, int idleSeconds = 0);
    bool PostBlockingDownloadFile(const QString& url, const QByteArray& body, const QString& path,
                                  KaNetworkObserver* observer = nullptr, int idleSeconds = 0);

    // --- Asynchronous (GUI thread); false when nothing was sent ------------------
    bool GetNetworkByteArrayData(const QNetworkRequest& request, KaNetworkObserver* observer);
    bool GetNetworkByteArrayData(const QString& url, KaNetworkObserver* observer);
    bool PostNetworkByteArrayData(const QNetworkRequest& request, const QByteArray& body, KaNetworkObserver* observer);
    bool PostNetworkByteArrayData(const QString& url, const QByteArray& body, KaNetworkObserver* observer);
    bool GetNetworkDataFile(const QString& path, const QNetworkRequest& request, KaNetworkObserver* observer);
    bool GetNetworkDataFile(const QString& path, const QString& url, KaNetworkObserver* observer);
    bool PostNetworkDataFile(const QString& path, const QNetworkRequest& request, const QByteArray& body,
                             KaNetworkObserver* observer);
    bool PostNetworkDataFile(const QString& path, const QString& url, const QByteArray& body,
                             KaNetworkObserver* observer);

    // A URL as it may be logged: without query, fragment and user info, which
    // can carry keys and passwords.
    static QString urlForLog(const QUrl& url);
    // An error text with every spelling of the URL replaced by urlForLog(url).
    static QString errorForLog(const QString& errorString, const QUrl& url);

private:
    explicit KaNetworkManager(QObject* parent = nullptr);
    ~KaNetworkManager();

    std::unique_ptr<KaNetworkManagerPrivate> d;
    static KaNetworkManager* m_pInstance;
};
