/*
 * Sends GET and POST requests along two paths. A blocking request uses the calling thread's access
 * manager, waits in waitFor and hands back the reply, its body or the result of saving it. An
 * asynchronous request uses the shared manager and is entered in a table by registerReply;
 * onDownloadProgress and onFinished later look the reply up there and call its observer. Both
 * paths judge the outcome with succeeded and write files with saveBody. The overloads taking a URL
 * as text refuse an empty one and forward to those taking a request.
 */
#include "KaNetworkManager.h"

#include "KaNetworkManager_p.h"
#include "KaNetworkObserver.h"

#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>
#include <QTimer>

KaNetworkManager* KaNetworkManager::m_pInstance = nullptr;

namespace
{
int statusOf(QNetworkReply* reply)
{
    // The attribute is unset when no HTTP answer arrived, for example after a failed name lookup,
    // and then converts to 0. Observers get that 0 as the status of such an error.
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

bool succeeded(QNetworkReply* reply)
{
    // The finished check matters after a time-out: a reply that is still running may already show
    // status 200 and no error while its body is incomplete. Other success codes, such as 204,
    // count as failure here.
    return reply->isFinished() && reply->error() == QNetworkReply::NoError && statusOf(reply) == 200;
}

// Runs a local event loop until the reply finishes or the time-out passes.
// With restartOnData the time-out counts from the last data received.
void waitFor(QNetworkReply* reply, int seconds, bool restartOnData = false)
{
    // finished is not emitted a second time, so waiting on a completed reply would last until the
    // time-out, or without end when there is none.
    if (reply->isFinished())
        return;
    // Other events of this thread are handled while the loop runs, so timers and slots of the
    // caller's objects can run before the blocking call returns.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer timer;
    if (seconds > 0) {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        if (restartOnData) {
            // Each progress signal starts the timer afresh: with 30 seconds and data arriving at
            // second 25, the limit moves to second 55. The timer is also the context object, so
            // the connection ends with it and a reply that outlives this wait cannot reach the
            // destroyed local.
            QObject::connect(reply, &QNetworkReply::downloadProgress, &timer,
                             [&timer, seconds]() { timer.start(seconds * 1000); });
        }
        timer.start(seconds * 1000);
    }
    // A worker asked to stop (a quitting program) does not wait for a name
    // lookup or a slow server.
    QTimer stopPoll;
    // An interruption request emits no signal, so the flag is polled every 100 ms. The lambda runs
    // in the waiting thread, which makes currentThread() the right one to ask. The reply is then
    // left running, which callers see just as they see a time-out.
    QObject::connect(&stopPoll, &QTimer::timeout, &loop, [&loop]() {
        if (QThread::currentThread()->isInterruptionRequested())
            loop.quit();
    });
    stopPoll.start(100);
    loop.exec();
}

// A finished reply is released through deleteLater. One still running is
// stopped and deleted at once: an answer the network thread already posted to
// it would otherwise arrive after abort() and report a second error.
void release(QNetworkReply* reply)
{
    if (reply->isFinished()) {
        reply->deleteLater();
        return;
    }
    reply->abort();
    delete reply;
}

bool saveBody(const QString& path, const QByteArray& body)
{
    // Checked before the file is opened, because opening truncates it: an empty body returns false
    // and leaves an existing file as it was.
    if (path.isEmpty() || body.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qDebug().noquote() << QStringLiteral("无法打开文件：") + file.errorString();
        return false;
    }
    if (file.write(body) != body.size()) {
        qDebug().noquote() << QStringLiteral("写入文件时发生错误：") + file.errorString();
        file.close();
        return false;
    }
    file.close();
    // Writes are buffered, so a full disk may show only when close() flushes the rest. The error
    // is therefore read again after closing, although write() accepted every byte.
    if (file.error() != QFileDevice::NoError) {
        qDebug().noquote() << QStringLiteral("写入文件时发生错误：") + file.errorString();
        return false;
    }
    qDebug().noquote() << QStringLiteral("文件保存成功：") + path;
    return true;
}

QString failureText(QNetworkReply* reply)
{
    // A reply that is still running has no error text of its own, so it is described as timed out,
    // also when an interruption ended the wait. The reply must still exist here, so callers build
    // this text before they release it.
    const QString error = reply->isFinished() ? reply->errorString() : QStringLiteral("timed out");
    return KaNetworkManager::errorForLog(error, reply->request().url());
}
}

KaNetworkManagerPrivate::KaNetworkManagerPrivate(QObject* managerParent)
    : manager(new QNetworkAccessManager(managerParent))
{
}

KaNetworkManagerPrivate::~KaNetworkManagerPrivate()
{
    delete manager;
}

QNetworkAccessManager* KaNetworkManagerPrivate::threadManager()
{
    // The manager belongs to the thread that created this object, and only that thread may use it.
    // A reply belongs to the thread whose manager made it, so a caller of the blocking methods
    // must also read and release it there.
    if (QThread::currentThread() == manager->thread())
        return manager;
    // Replies and their waiting loops must live in the calling thread; the
    // access manager of that thread is deleted when the thread ends.
    if (!threadManagers.hasLocalData())
        threadManagers.setLocalData(new QNetworkAccessManager);
    return threadManagers.localData();
}

void KaNetworkManagerPrivate::registerReply(QNetworkReply* reply, const Pending& entry)
{
    {
        QMutexLocker lock(&mutex);
        // The entry goes in before the signals are connected, so that a slot always finds it. The
        // lock covers only the insertion.
        pending.insert(reply, entry);
    }
    connect(reply, &QNetworkReply::finished, this, &KaNetworkManagerPrivate::onFinished);
    connect(reply, &QNetworkReply::downloadProgress, this, &KaNetworkManagerPrivate::onDownloadProgress);
}

void KaNetworkManagerPrivate::onDownloadProgress(qint64 received, qint64 total)
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    // The observer is called with the mutex held, the same one registerReply takes. An observer
    // that starts another asynchronous request from a callback enters that lock again.
    QMutexLocker lock(&mutex);
    const auto it = pending.constFind(reply);
    if (it != pending.constEnd() && it->observer)
        it->observer->OnDownloadProgress(received, total);
}

void KaNetworkManagerPrivate::onFinished()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    QMutexLocker lock(&mutex);
    const auto it = pending.find(reply);
    if (it == pending.end())
        return;
    if (KaNetworkObserver* observer = it->observer) {
        // An observer hears either OnDownloadError alone or OnDownloadFinished, followed by
        // OnSaveFile when the entry asks for a file. A body that arrived but could not be saved
        // thus gives OnDownloadFinished and then OnSaveFile with false.
        if (!succeeded(reply)) {
            observer->OnDownloadError(statusOf(reply), failureText(reply));
        } else {
            // readAll() consumes the data, so the body is read once and shared by the observer and
            // the file.
            const QByteArray body = reply->readAll();
            observer->OnDownloadFinished(body);
            if (it->saveToFile)
                observer->OnSaveFile(it->path, saveBody(it->path, body));
        }
    }
    // The entry is removed before the reply is scheduled for deletion, so the table never keeps a
    // key to a deleted reply, whose address a later reply could get.
    pending.erase(it);
    reply->deleteLater();
}

KaNetworkManager::KaNetworkManager(QObject* parent)
    : d(new KaNetworkManagerPrivate(parent))
{
}

KaNetworkManager::~KaNetworkManager() = default;

KaNetworkManager* KaNetworkManager::Instance()
{
    if (!m_pInstance)
        m_pInstance = new KaNetworkManager(nullptr);
    return m_pInstance;
}

void KaNetworkManager::Release()
{
    // Pointers obtained from Instance() are invalid from here on. Clearing the member lets a later
    // Instance() create a new object.
    delete m_pInstance;
    m_pInstance = nullptr;
}

QString KaNetworkManager::urlForLog(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

QString KaNetworkManager::errorForLog(const QString& errorString, const QUrl& url)
{
    QString text = errorString;
    const QString safe = urlForLog(url);
    // An error text may quote the URL decoded, percent-encoded or without its password, so each
    // form is replaced. The empty check is needed because replacing an empty string would insert
    // the replacement between all characters.
    for (const QString& spelling : {url.toString(), QString::fromUtf8(url.toEncoded()), url.toDisplayString()}) {
        if (!spelling.isEmpty() && spelling != safe)
            text.replace(spelling, safe);
    }
    return text;
}

QNetworkReply* KaNetworkManager::GetBlockingRequest(const QNetworkRequest& request, int seconds)
{
    QNetworkAccessManager* manager = d->threadManager();
    if (!manager)
        return nullptr;
    QNetworkReply* reply = manager->get(request);
    if (!reply)
        return nullptr;
    // The result of the wait is not examined: a reply comes back after success, an error or a
    // time-out alike, and the caller has to tell them apart.
    waitFor(reply, seconds);
    return reply;
}

QNetworkReply* KaNetworkManager::GetBlockingRequest(const QString& url, int seconds)
{
    if (url.isEmpty())
        return nullptr;
    return GetBlockingRequest(QNetworkRequest(QUrl(url)), seconds);
}

QNetworkReply* KaNetworkManager::PostBlockingRequest(const QNetworkRequest& request, const QByteArray& body,
                                                     int seconds)
{
    QNetworkAccessManager* manager = d->threadManager();
    if (!manager)
        return nullptr;
    QNetworkReply* reply = manager->post(request, body);
    if (!reply)
        return nullptr;
    waitFor(reply, seconds);
    return reply;
}

QNetworkReply* KaNetworkManager::PostBlockingRequest(const QString& url, const QByteArray& body, int seconds)
{
    if (url.isEmpty())
        return nullptr;
    return PostBlockingRequest(QNetworkRequest(QUrl(url)), body, seconds);
}

QByteArray KaNetworkManager::GetBlockingRequestData(const QNetworkRequest& request, int seconds)
{
    QNetworkReply* reply = GetBlockingRequest(request, seconds);
    if (!reply)
        return QByteArray();
    QByteArray body;
    // An empty result does not prove failure, since a 200 answer without a body gives the same.
    // Only failures are logged.
    if (succeeded(reply)) {
        body = reply->readAll();
    } else {
        qDebug().noquote() << "[GetBlockingRequestData]" << urlForLog(request.url()) << "Error:" << failureText(reply);
    }
    // Comes last because both the body and the failure text are read from the reply.
    release(reply);
    return body;
}

QByteArray KaNetworkManager::GetBlockingRequestData(const QString& url, int seconds)
{
    if (url.isEmpty())
        return QByteArray();
    return GetBlockingRequestData(QNetworkRequest(QUrl(url)), seconds);
}

QByteArray KaNetworkManager::PostBlockingRequestData(const QNetworkRequest& request, const QByteArray& body,
                                                     int seconds)
{
    QNetworkReply* reply = PostBlockingRequest(request, body, seconds);
    if (!reply)
        return QByteArray();
    QByteArray answer;
    if (succeeded(reply)) {
        answer = reply->readAll();
    } else {
        qDebug().noquote() << "[PostBlockingRequestData]" << urlForLog(request.url()) << "Error:" << failureText(reply);
    }
    release(reply);
    return answer;
}

QByteArray KaNetworkManager::PostBlockingRequestData(const QString& url, const QByteArray& body, int seconds)
{
    if (url.isEmpty())
        return QByteArray();
    return PostBlockingRequestData(QNetworkRequest(QUrl(url)), body, seconds);
}

namespace
{
bool finishDownload(QNetworkReply* reply, const QString& path, KaNetworkObserver* observer, int idleSeconds)
{
    if (observer) {
        // Connected before the wait, as progress is delivered while the loop in waitFor runs. The
        // observer is called in the thread that started the download.
        QObject::connect(reply, &QNetworkReply::downloadProgress,
                         [observer](qint64 received, qint64 total) { observer->OnDownloadProgress(received, total); });
    }
    waitFor(reply, idleSeconds, true);
    bool saved = false;
    if (!succeeded(reply)) {
        // Reached when the idle limit passed or the thread was asked to stop. It is logged even
        // without an observer; a reply that finished with an error is reported only through the
        // observer and the false result.
        if (!reply->isFinished()) {
            qDebug().noquote() << "[BlockingDownloadFile]" << KaNetworkManager::urlForLog(reply->request().url())
                               << "Error: no data for" << idleSeconds << "s";
        }
        if (observer)
            observer->OnDownloadError(statusOf(reply), failureText(reply));
    } else {
        // The whole body is held in memory and the file is opened only after success, so a failed
        // transfer leaves an existing file at the path untouched.
        const QByteArray body = reply->readAll();
        if (observer)
            observer->OnDownloadFinished(body);
        saved = saveBody(path, body);
        if (observer)
            observer->OnSaveFile(path, saved);
    }
    release(reply);
    return saved;
}
}

bool KaNetworkManager::GetBlockingDownloadFile(const QNetworkRequest& request, const QString& path,
                                               KaNetworkObserver* observer, int idleSeconds)
{
    QNetworkAccessManager* manager = d->threadManager();
    // An empty path is refused before anything is sent, since the body could not be saved. The
    // observer is not told about this case.
    if (!manager || path.isEmpty())
        return false;
    QNetworkReply* reply = manager->get(request);
    if (!reply)
        return false;
    return finishDownload(reply, path, observer, idleSeconds);
}

bool KaNetworkManager::GetBlockingDownloadFile(const QString& url, const QString& path, KaNetworkObserver* observer,
                                               int idleSeconds)
{
    if (url.isEmpty())
        return false;
    return GetBlockingDownloadFile(QNetworkRequest(QUrl(url)), path, observer, idleSeconds);
}

bool KaNetworkManager::PostBlockingDownloadFile(const QNetworkRequest& request, const QByteArray& body,
                                                const QString& path, KaNetworkObserver* observer, int idleSeconds)
{
    QNetworkAccessManager* manager = d->threadManager();
    if (!manager || path.isEmpty())
        return false;
    QNetworkReply* reply = manager->post(request, body);
    if (!reply)
        return false;
    return finishDownload(reply, path, observer, idleSeconds);
}

bool KaNetworkManager::PostBlockingDownloadFile(const QString& url, const QByteArray& body, const QString& path,
                                                KaNetworkObserver* observer, int idleSeconds)
{
    if (url.isEmpty())
        return false;
    return PostBlockingDownloadFile(QNetworkRequest(QUrl(url)), body, path, observer, idleSeconds);
}

bool KaNetworkManager::GetNetworkByteArrayData(const QNetworkRequest& request, KaNetworkObserver* observer)
{
    // The shared manager is used directly, not threadManager(), because the reply needs the event
    // loop of a thread that keeps running after this call returns. Without an observer nobody
    // would receive the answer, so nothing is sent.
    if (!d->manager || !observer)
        return false;
    QNetworkReply* reply = d->manager->get(request);
    if (!reply)
        return false;
    // The entry's values are the save flag, the path and the observer, in that order. True only
    // says that the request was started; its outcome reaches the observer later.
    d->registerReply(reply, {false, QString(), observer});
    return true;
}

bool KaNetworkManager::GetNetworkByteArrayData(const QString& url, KaNetworkObserver* observer)
{
    if (url.isEmpty())
        return false;
    return GetNetworkByteArrayData(QNetworkRequest(QUrl(url)), observer);
}

bool KaNetworkManager::PostNetworkByteArrayData(const QNetworkRequest& request, const QByteArray& body,
                                                KaNetworkObserver* observer)
{
    if (!d->manager || !observer)
        return false;
    QNetworkReply* reply = d->manager->post(request, body);
    if (!reply)
        return false;
    d->registerReply(reply, {false, QString(), observer});
    return true;
}

bool KaNetworkManager::PostNetworkByteArrayData(const QString& url, const QByteArray& body, KaNetworkObserver* observer)
{
    if (url.isEmpty())
        return false;
    return PostNetworkByteArrayData(QNetworkRequest(QUrl(url)), body, observer);
}

bool KaNetworkManager::GetNetworkDataFile(const QString& path, const QNetworkRequest& request,
                                          KaNetworkObserver* observer)
{
    if (!d->manager || !observer || path.isEmpty())
        return false;
    QNetworkReply* reply = d->manager->get(request);
    if (!reply)
        return false;
    // The flag makes onFinished save the body to this path. The file is not opened until then, so
    // an unwritable path still returns true here and shows up as OnSaveFile with false.
    d->registerReply(reply, {true, path, observer});
    return true;
}

bool KaNetworkManager::GetNetworkDataFile(const QString& path, const QString& url, KaNetworkObserver* observer)
{
    if (url.isEmpty())
        return false;
    return GetNetworkDataFile(path, QNetworkRequest(QUrl(url)), observer);
}

bool KaNetworkManager::PostNetworkDataFile(const QString& path, const QNetworkRequest& request, const QByteArray& body,
                                           KaNetworkObserver* observer)
{
    if (!d->manager || !observer || path.isEmpty())
        return false;
    QNetworkReply* reply = d->manager->post(request, body);
    if (!reply)
        return false;
    // The method matters only up to this point: progress, errors and saving run through the same
    // slots as for a GET.
    d->registerReply(reply, {true, path, observer});
    return true;
}

bool KaNetworkManager::PostNetworkDataFile(const QString& path, const QString& url, const QByteArray& body,
                                           KaNetworkObserver* observer)
{
    if (url.isEmpty())
        return false;
    return PostNetworkDataFile(path, QNetworkRequest(QUrl(url)), body, observer);
}
